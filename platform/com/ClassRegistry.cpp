#include "platform/com/ClassRegistry.h"

#include <dlfcn.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/com/ComErrors.h"
#include "platform/com/TextForms.h"
#include "platform/err/ErrObject.h"

namespace platform::com {
namespace {

struct Registration {
  uint64_t id;
  ClassFactory factory;
};

// One registry per process: the platform layer is one shared library, so a host and
// the libraries it loads meet here.
struct Registry {
  std::mutex mutex;
  std::map<std::string, Registration> byKey;  // lower-case ProgID, or CLSID without braces
  uint64_t nextId = 1;
};

// Never destroyed: registrars of libraries still loaded at exit unregister after it.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// A CLSID is registered and looked up without its braces; ProgIDs never carry braces.
std::string KeyOf(std::string_view name) {
  if (name.size() >= 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
  return LowerCase(name);
}

}  // namespace

ClassRegistrar::ClassRegistrar(std::string progId, std::string clsid, ClassFactory factory) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  id_ = registry.nextId++;
  for (const std::string& name : {progId, clsid}) {
    if (!name.empty()) registry.byKey.insert_or_assign(KeyOf(name), Registration{id_, factory});
  }
}

ClassRegistrar::~ClassRegistrar() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.byKey, [this](const auto& entry) { return entry.second.id == id_; });
}

ObjectRef CreateObject(std::string_view progIdOrClsid) {
  ClassFactory factory;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.byKey.find(KeyOf(progIdOrClsid));
    if (found != registry.byKey.end()) factory = found->second.factory;
  }
  ObjectRef object = factory ? factory() : nullptr;
  if (!object) RaiseComError(kErrCantCreateObject);
  return object;
}

void LoadClassLibrary(const std::string& path) {
  // Never unloaded: objects of its classes may live as long as the process.
  errno = 0;  // dlopen reports through dlerror; errno then holds only what its own calls left
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  SetLastDllError(library ? 0 : errno);
  if (!library) {
    const char* message = dlerror();
    RaiseComError(kErrDllLoad, "", message ? message : path);
  }
}

}  // namespace platform::com
