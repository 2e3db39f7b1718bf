#pragma once
// A shared library loaded at run time by its wide path, and the functions it exports.

#include <string>

namespace qvplatform {

class dynamicLibrary_t {
 public:
  // Loads the library when the path is not empty.
  explicit dynamicLibrary_t(const std::wstring& path = std::wstring());
  ~dynamicLibrary_t();
  dynamicLibrary_t(const dynamicLibrary_t&) = delete;
  dynamicLibrary_t& operator=(const dynamicLibrary_t&) = delete;

  // Frees a library already held, then loads this one; null when it cannot be loaded.
  // A path without a folder is searched for as the dynamic loader does.
  void* load(const std::wstring& path);
  void free();
  bool isLoaded() const { return module != nullptr; }
  // Null when no library is held or the name is not exported.
  void* getProc(const char* name) const;

 private:
  void* module = nullptr;
};

}  // namespace qvplatform
