#include "runtime/external_libraries.h"

#include <cstdlib>
#include <string>

#include "model/model_data.h"
#include "platform/dynamic_library.h"
#include "runtime/instance.h"

namespace {

size_t countNames(const char *const *list) {
  size_t n = 0;
  while (list != nullptr && list[n] != nullptr) ++n;
  return n;
}

std::string folderOf(const char *path) {
  std::string folder(path != nullptr ? path : "");
  size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

void *loadOne(const char *name, const char *ownPath) {
  std::string file(name);
  if (file.rfind("./", 0) == 0 || file.rfind(".\\", 0) == 0) file.erase(0, 2);
  std::string folder = folderOf(ownPath);
  return dynamicLibraryLoad(file.c_str(), folder.empty() ? nullptr : folder.c_str());
}

}  // namespace

void externalLibrariesLoad(const char *const *list, void ***handles, int32_t load, const char *ownPath) {
  size_t count = countNames(list);
  if (*handles == nullptr) {
    if (load != 1 || count == 0) return;
    *handles = static_cast<void **>(calloc(count, sizeof(void *)));
    if (*handles == nullptr) return;
  }
  for (size_t i = 0; i < count; ++i) {
    void *&handle = (*handles)[i];
    if (load == 1) {
      if (handle == nullptr) handle = loadOne(list[i], ownPath);
    } else {
      dynamicLibraryFree(handle);
      handle = nullptr;
    }
  }
  if (load != 1) {
    free(*handles);
    *handles = nullptr;
  }
}

void externalLibrariesFree() {
  ExternalLibraryState &state = dsCurrentRecord()->externals;
  const char *const *list = state.externals != nullptr ? state.externals->libraryNames : nullptr;
  externalLibrariesLoad(list, &state.handles, 0, nullptr);
}
