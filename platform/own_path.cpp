#include "platform/own_path.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "runtime/c_locale.h"

namespace {
char ownPath[1000];

bool lookUpSelf(Dl_info *info) {
  return dladdr(reinterpret_cast<void *>(&ownModuleBase), info) != 0;
}
}  // namespace

const char *ownModulePath() {
  std::memset(ownPath, 0, sizeof ownPath);
  Dl_info info;
  if (!lookUpSelf(&info) || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return ownPath;
  // A library loaded by a relative path is reported that way: anchor it at the
  // working directory (symbolic links are kept, the FMU's layout is around them).
  char cwd[1000];
  if (info.dli_fname[0] != '/' && getcwd(cwd, sizeof cwd) != nullptr) {
    locSprintf(ownPath, "%s/%s", cwd, info.dli_fname);
  } else {
    locSprintf(ownPath, "%s", info.dli_fname);
  }
  return ownPath;
}

void *ownModuleBase() {
  Dl_info info;
  return lookUpSelf(&info) ? info.dli_fbase : nullptr;
}
