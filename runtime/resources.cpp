#include "runtime/resources.h"

#include <cstring>

#include "model/model_data.h"
#include "platform/own_path.h"

namespace {

constexpr int kProcessBufferSize = 1000;
constexpr const char *kFallback = "VelkrunResources/";

char processDirectory[kProcessBufferSize];
const char *directoryInUse = nullptr;
bool deriveOnce = true;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Value of up to two hexadecimal digits, read as far as they are digits.
int escapedByte(const char *two) {
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    int digit = hexValue(two[i]);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return value;
}

// Cuts text at its last '/'; false when it has none.
bool cutAtLastSeparator(char *text, bool keepSeparator) {
  char *last = strrchr(text, '/');
  if (last == nullptr) return false;
  last[keepSeparator ? 1 : 0] = '\0';
  return true;
}

void deriveFromOwnPath() {
  const char *own = ownModulePath();
  if (own == nullptr || *own == '\0') return;
  strncpy(processDirectory, own, kProcessBufferSize - 1);
  processDirectory[kProcessBufferSize - 1] = '\0';
  // File name, platform folder, binaries folder.
  if (cutAtLastSeparator(processDirectory, false) && cutAtLastSeparator(processDirectory, false))
    cutAtLastSeparator(processDirectory, true);
  size_t used = strlen(processDirectory);
  static constexpr const char kResources[] = "resources/";
  if (used + sizeof kResources > kProcessBufferSize) used = kProcessBufferSize - sizeof kResources;
  memcpy(processDirectory + used, kResources, sizeof kResources);
  directoryInUse = processDirectory;
}

}  // namespace

const char *resourcesDirectorySet(ModelData *modelData, const char *location) {
  char *target = modelData != nullptr ? modelData->resourcesDirectory : processDirectory;
  size_t size = modelData != nullptr ? sizeof modelData->resourcesDirectory : kProcessBufferSize;
  target[0] = '\0';
  size_t length = location != nullptr ? strlen(location) : 0;
  if (length == 0 || length >= size - 1) {
    if (modelData == nullptr) directoryInUse = nullptr;
    return nullptr;
  }
  size_t used = 0;
  for (const char *c = location; *c != '\0' && used < size - 2;) {
    if (*c != '%') {
      target[used++] = *c++;
      continue;
    }
    if (c[1] == '\0' || c[2] == '\0') {  // fewer than two characters follow
      ++c;
      continue;
    }
    int byte = escapedByte(c + 1);
    if (byte != 0) target[used++] = static_cast<char>(byte);
    c += 3;
  }
  if (used == 0 || (target[used - 1] != '/' && target[used - 1] != '\\')) target[used++] = '/';
  target[used] = '\0';
  if (modelData == nullptr) directoryInUse = processDirectory;
  return target;
}

const char *resourcesDirectoryFromPath(const char *location) { return resourcesDirectorySet(nullptr, location); }

const char *resourcesDirectory(const ModelData *modelData) {
  if (modelData != nullptr && modelData->resourcesDirectory[0] != '\0') return modelData->resourcesDirectory;
  if (deriveOnce && directoryInUse == nullptr) {
    deriveFromOwnPath();
    deriveOnce = false;
  }
  return directoryInUse != nullptr ? directoryInUse : kFallback;
}

const char *modelResourcesDirectory() { return resourcesDirectory(nullptr); }
