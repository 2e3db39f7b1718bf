#include "dynamicLibrary.h"

#include <dlfcn.h>

#include "textEncoding.h"

namespace qvplatform {

dynamicLibrary_t::dynamicLibrary_t(const std::wstring& path) {
  if (!path.empty()) load(path);
}

dynamicLibrary_t::~dynamicLibrary_t() { free(); }

void* dynamicLibrary_t::load(const std::wstring& path) {
  free();
  if (path.empty()) return nullptr;
  module = dlopen(utf8FromWide(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  return module;
}

void dynamicLibrary_t::free() {
  if (module == nullptr) return;
  dlclose(module);
  // Forgotten at once: a second free or a look-up would use a library already unloaded.
  module = nullptr;
}

void* dynamicLibrary_t::getProc(const char* name) const {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

}  // namespace qvplatform
