#include "platform/base/shared_library.h"

#include <dlfcn.h>

#include "platform/base/error.h"

namespace plat {

// Local: the library's names never stand in for those of another library the
// program links.
SharedLibrary::SharedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::Find(const char* name) {
  void* symbol = handle_ ? dlsym(handle_, name) : nullptr;
  if (!symbol) all_found_ = false;
  return symbol;
}

Result<void> SharedLibrary::Complete() const {
  if (!handle_) return Error(ERROR_MOD_NOT_FOUND, 0, "dlopen");
  if (!all_found_) return Error(ERROR_PROC_NOT_FOUND, 0, "dlsym");
  return {};
}

}  // namespace plat
