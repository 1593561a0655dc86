// The application's name: the program file's name without its directory and extension. It names
// the Run value and the program's registry key, and is the caption of the message boxes that
// the ASPI transport shows while it opens.
#pragma once

#include <cstdint>
#include <string>

namespace fwu {

class SystemServices;

// The program's path is read into a buffer of this many characters; a path that fills it was cut
// off and is as good as none.
inline constexpr uint32_t kModulePathCapacity = 1020;
// The name the program's file has when it is built; used only when the path is unavailable.
inline constexpr char kBuiltApplicationName[] = "QKM4806UP";

// The file's name without its directory and extension ("C:\Tools\QKM4806UP.exe" -> "QKM4806UP").
std::string FileTitle(const std::string& path);

// The program's own path, or an empty string when it cannot be had whole.
std::string ModulePath(SystemServices& system);

// FileTitle of the program's path, or kBuiltApplicationName without one.
std::string ApplicationName(SystemServices& system);

}  // namespace fwu
