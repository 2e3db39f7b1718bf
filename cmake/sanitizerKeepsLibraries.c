// Linked into every program of the sanitizer build (QV_SANITIZE). A system library unloaded
// before the end (the OpenGL driver, D-Bus, Qt's plugins) takes its globals along, and
// LeakSanitizer then counts what they held as leaked, in a module it can no longer name. Kept
// loaded, that memory stays reachable. Every other library (ours) is still unloaded, so that a
// use of one after its unloading still shows, and the tests of unloading still hold.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <string.h>

static int isSystemLibrary(const char* path) {
  static const char* const folders[] = {"/usr/", "/lib/", "/lib64/"};
  for (size_t i = 0; i < sizeof folders / sizeof folders[0]; ++i) {
    if (strncmp(path, folders[i], strlen(folders[i])) == 0) return 1;
  }
  return 0;
}

int dlclose(void* handle) {
  struct link_map* library = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &library) == 0 && library != NULL && isSystemLibrary(library->l_name)) {
    return 0;
  }
  static int (*systemDlclose)(void*);
  if (systemDlclose == NULL) systemDlclose = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  return systemDlclose(handle);
}
