// The parts of the registry that a road may touch, written in the registry editor's text format
// (the format the simulated PC imports), so that the Wine cases can compare what a prefix holds
// with what the simulated PC predicts for the same start. Plain C++: the Wine cases' Windows helper
// and its native prediction both write listings with it.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/sim_registry_store.h"

namespace fwu::wine {

// "HKEY_LOCAL_MACHINE\System\..." -> the root key and the path below it ("" for the root
// itself). False for a root key other than HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_DYN_DATA.
bool SplitRegistryPath(const std::string& full, Handle& root, std::string& path);

// Every key of each subtree (full paths as above) with its values: one "[full path]" line per
// key, then one "name"=value line per value, keys in path order and values in name order, both
// without regard to case, as the registry compares names. A subtree that does not exist lists
// nothing.
std::string ListRegistry(const sim::SimRegistryStore& store,
                         const std::vector<std::string>& subtrees);

}  // namespace fwu::wine
