#include "drive/application_name.h"

#include "platform/system_services.h"

namespace fwu {

std::string FileTitle(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

std::string ModulePath(SystemServices& system) {
  std::string path;
  const uint32_t stored = system.GetModuleFileName(path, kModulePathCapacity);
  if (stored == 0 || stored >= kModulePathCapacity - 1) return {};
  return path;
}

std::string ApplicationName(SystemServices& system) {
  const std::string path = ModulePath(system);
  return path.empty() ? std::string(kBuiltApplicationName) : FileTitle(path);
}

}  // namespace fwu
