#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <string>

void *dynamicLibraryLoad(const char *path, const char *directory) {
  if (path == nullptr || *path == '\0') return nullptr;
  constexpr int kMode = RTLD_NOW | RTLD_LOCAL;
  if (path[0] != '/' && directory != nullptr && *directory != '\0') {
    std::string inFolder(directory);
    if (inFolder.back() != '/') inFolder += '/';
    inFolder += path;
    if (void *handle = dlopen(inFolder.c_str(), kMode)) return handle;
  }
  return dlopen(path, kMode);
}

void dynamicLibraryFree(void *handle) {
  if (handle != nullptr) dlclose(handle);
}
