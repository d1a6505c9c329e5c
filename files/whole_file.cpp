#include "files/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/amat.h"
#include "files/amat_internal.h"
#include "files/amat_messages.h"
#include "platform/interruptible_io.h"

namespace {

// The message buffer's text with every `from` replaced by `to`.
void renameInMessage(const std::string &from, const std::string &to) {
  std::string text = amatGetMessage();
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  amatSetMessage("%s", text.c_str());
}

// The permission bits fopen gives a new file: 0666 without the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int writeFileWhole(const char *path, const std::function<int(const char *)> &write) {
  if (path == nullptr) return write(path);
  struct stat old {};
  const bool exists = lstat(path, &old) == 0;
  // A file the process may not write stays refused, as the open in place refuses it.
  if ((exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1 ||
                  faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)) ||
      (!exists && errno != ENOENT)) {
    return write(path);
  }
  if (ioMayWrite(path) == 0) {
    amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(EPERM));
    return 1;
  }
  const std::string name = path;
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string temporary = folder + "." + base + ".XXXXXX";
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return write(path);  // a folder it cannot create a file in
  if (fchmod(fd, exists ? old.st_mode & 07777 : newFileMode()) != 0) {
  }
  // Where the owner cannot be kept (not run as root), the permission bits still are.
  if (exists && (old.st_uid != geteuid() || old.st_gid != getegid()) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
  }
  close(fd);
  int result = write(temporary.c_str());
  if (result != 0) {
    renameInMessage(temporary, name);
  } else if (rename(temporary.c_str(), path) != 0) {
    amatSetMessage("Error when putting the new file \"%.400s\" in place:\n%.400s\n", path,
                   amat_internal::errorText(errno));
    result = 1;
  }
  if (result != 0) unlink(temporary.c_str());
  return result;
}
