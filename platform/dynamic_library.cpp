#include "platform/dynamic_library.h"

#include <dlfcn.h>  // dlmopen: _GNU_SOURCE, which g++ defines

#include <cstdio>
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

void *dynamicLibraryLoadPrivate(const char *name, char *why, unsigned long whySize) {
  if (why != nullptr && whySize > 0) *why = '\0';
  if (name == nullptr || *name == '\0') return nullptr;
  void *handle = dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL);
  const char *error = handle == nullptr ? dlerror() : nullptr;
  if (error != nullptr && why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s", error);
  return handle;
}

void *dynamicLibrarySymbol(void *handle, const char *symbol) {
  return handle != nullptr && symbol != nullptr ? dlsym(handle, symbol) : nullptr;
}
