#include "files/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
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

}  // namespace

int createFileBeside(const std::string &path, const std::string &prefix,
                     const struct stat *original, std::string *name) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *name = folder + "/." + prefix + "-" + std::to_string(getpid()) + "-" +
            std::to_string(now.tv_nsec) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (original != nullptr) fchmod(fd, original->st_mode & 07777);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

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
  std::string temporary;
  const int fd = createFileBeside(name, slash == std::string::npos ? name : name.substr(slash + 1),
                                  exists ? &old : nullptr, &temporary);
  if (fd < 0) {
    // No room for a new file: writing in place would cut the old one first.
    if (exists && (errno == ENOSPC || errno == EDQUOT)) {
      amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(errno));
      return 1;
    }
    return write(path);  // a folder it cannot create a file in
  }
  // A file of another owner or group keeps them: where the new file cannot be
  // given them (not run as root), the old one is written in place.
  if (exists && (old.st_uid != geteuid() || old.st_gid != getegid()) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    close(fd);
    unlink(temporary.c_str());
    return write(path);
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
