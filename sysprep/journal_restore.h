// The restore of the change journal: every entry that the configuration changes could have
// produced is written back into its system key under HKEY_LOCAL_MACHINE and then removed.
#pragma once

#include "platform/registry_store.h"
#include "sysprep/change_journal.h"

namespace fwu {

// Restores the entries in the order the registry enumerates them and returns `changeCount`
// less one for each entry written back and removed. A journal that cannot be opened restores
// nothing; an entry that is damaged, names a value no change produces, or whose system value is
// gone stays in the journal.
int RestoreJournal(RegistryStore& registry, const ChangeJournal& journal, bool isNtFamily,
                   int changeCount);

}  // namespace fwu
