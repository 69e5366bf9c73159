#include "errors/ModuleIdentity.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "errors/ProjectVersion.h"

namespace HuntERR31 {
namespace {

struct Identity {
  std::string appName;
  std::string version;
};

std::mutex identityMutex;
std::optional<Identity> identity;

// The path of the module whose code this function is part of: a shared library's own
// file, or the program file when the framework is linked into the program.
std::filesystem::path FindModuleFile() {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&FindModuleFile), &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) !=
          0 &&
      module != nullptr && module->l_name != nullptr && module->l_name[0] != '\0') {
    std::error_code failed;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(module->l_name, failed);
    return failed ? std::filesystem::path(module->l_name) : canonical;
  }
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

// Looked up once: every report and log entry asks, and the module never moves.
const std::filesystem::path& ModuleFile() {
  static const std::filesystem::path file = FindModuleFile();
  return file;
}

}  // namespace

void SetAppIdentity(std::string_view appName, std::string_view versionText) {
  std::lock_guard lock(identityMutex);
  identity = Identity{std::string(appName), std::string(versionText)};
}

std::string AppName() {
  {
    std::lock_guard lock(identityMutex);
    if (identity) return identity->appName;
  }
  return ModuleFile().stem().string();
}

std::string AppVersion() {
  std::lock_guard lock(identityMutex);
  return identity ? identity->version : std::string(kProjectVersion);
}

std::string ModuleFolder() { return ModuleFile().parent_path().string(); }

}  // namespace HuntERR31
