// Linked into every program of the sanitizer build (QV_SANITIZE). A system library unloaded
// before the end (the OpenGL driver, D-Bus, Qt's plugins) takes its globals along, and
// LeakSanitizer then counts what they held as leaked, in a module it can no longer name. Kept
// loaded, that memory stays reachable. The program folder's own libraries are still unloaded,
// so that a use of one after its unloading still shows.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

static int (*systemDlclose)(void*);
static char programFolder[PATH_MAX];
static pthread_once_t once = PTHREAD_ONCE_INIT;

static void findOnce(void) {
  systemDlclose = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  ssize_t length = readlink("/proc/self/exe", programFolder, sizeof programFolder - 1);
  if (length < 0) length = 0;
  programFolder[length] = '\0';
  char* slash = strrchr(programFolder, '/');
  if (slash != NULL) slash[1] = '\0';
}

int dlclose(void* handle) {
  pthread_once(&once, findOnce);
  struct link_map* library = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &library) == 0 && library != NULL && programFolder[0] != '\0' &&
      strncmp(library->l_name, programFolder, strlen(programFolder)) == 0) {
    return systemDlclose(handle);
  }
  return 0;
}
