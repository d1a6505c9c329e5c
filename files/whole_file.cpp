#include "files/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "files/amat.h"
#include "files/amat_internal.h"
#include "files/amat_messages.h"
#include "platform/interruptible_io.h"

namespace {

// The part of the temporary name taken from the file's own name `file`: the
// whole name, or its start where the temporary name would be longer than the
// folder allows (`room` bytes for it), cut before a UTF-8 character that would
// not fit whole. A long name is then still replaced by rename, not written in
// place because its temporary name could not be created.
std::string namePart(const std::string &file, size_t room) {
  if (file.size() <= room) return file;
  size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(file[end]) & 0xC0) == 0x80) --end;
  return file.substr(0, end);
}

// Creates a file of a name nobody else holds beside `path`: "." and the file's
// own name (its start, for a long one) with the process id, the clock's
// nanoseconds and the attempt, open for writing; its name in `name`. A new file
// gets the usual permission bits (0666 less the umask), a replacement first its
// owner's alone, so that nobody else opens it before it has the old file's. -1
// with errno on failure.
int createBeside(const std::string &path, bool replacing, std::string *name) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0 || longest > NAME_MAX) longest = NAME_MAX;
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string tail = "-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_nsec) +
                             "-" + std::to_string(attempt) + ".tmp";
    const size_t limit = static_cast<size_t>(longest) - 1;  // after the "."
    const size_t room = limit > tail.size() ? limit - tail.size() : 0;
    *name = folder + "/." + namePart(file, room) + tail;
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Whether `name` still is the file `created` (another process with the right to
// change the folder may have put something else under it).
bool stillNames(const std::string &name, const struct stat &created) {
  struct stat now {};
  return lstat(name.c_str(), &now) == 0 && now.st_dev == created.st_dev && now.st_ino == created.st_ino;
}

// Why a FIFO or socket is not written where nothing can end a wait.
constexpr const char *kMayWaitForEver = "it is a FIFO or socket, which could keep the write waiting for ever";

bool talksToAnotherProcess(const struct stat &info) { return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode); }

// `path` opened in place to be written. Where a signal can end a wait (the
// standalone program's hook) as ioOpen opens it: a FIFO waits for its reader.
// Elsewhere nothing may wait for another process: a FIFO or socket is not
// written at all, with a reader or without (one that stops reading would keep
// the write waiting, and a text cut there is lost), and a device is written
// without waiting (a write that would wait fails). Null with errno, or with
// *reason where a FIFO or socket is refused.
FILE *openInPlace(const char *path, const char **reason) {
  if (ioWaitsCanEnd() != 0) return ioOpen(path, "wb");
  if (ioMayWrite(path) == 0) {
    errno = EPERM;
    return nullptr;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat info {};
  if (fd < 0) {
    // ENXIO: a FIFO nobody reads, or a socket.
    const int error = errno;
    if (error == ENXIO && stat(path, &info) == 0 && talksToAnotherProcess(info)) *reason = kMayWaitForEver;
    errno = error;
    return nullptr;
  }
  if (fstat(fd, &info) == 0 && talksToAnotherProcess(info)) {
    close(fd);
    *reason = kMayWaitForEver;
    return nullptr;
  }
  FILE *stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

// `write` into the file `path` itself, whatever it is; *opened: whether it was
// opened (only then can it have been changed).
int writeInPlace(const char *path, const FileContentsWriter &write, bool *opened) {
  const char *reason = nullptr;
  FILE *stream = path != nullptr ? openInPlace(path, &reason) : nullptr;
  *opened = stream != nullptr;
  if (stream == nullptr) {
    // A FIFO or socket refused is no name or folder to check: the reason alone.
    if (reason != nullptr) {
      amatSetMessage("Error opening file \"%.400s\": %.400s\n", path, reason);
    } else {
      amatSetMessage(AMAT_SLOT_53, path != nullptr ? path : "", amat_internal::errorText(errno));
    }
    return 1;
  }
  int result = write(stream, path);
  if (fclose(stream) != 0 && result == 0) {
    amatSetMessage(AMAT_SLOT_51, path, amat_internal::errorText(errno));
    result = 1;
  }
  return result;
}

// `write` into the new file `fd`, its data then on disk; the stream owns `fd`.
// Each step that fails names itself: the buffered data not written out (as a
// close that fails), or not flushed to the disk.
int writeNewFile(int fd, const char *path, const FileContentsWriter &write) {
  FILE *stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(errno));
    close(fd);
    return 1;
  }
  int result = write(stream, path);
  if (result == 0 && fflush(stream) != 0) {
    amatSetMessage(AMAT_SLOT_51, path, amat_internal::errorText(errno));
    result = 1;
  }
  if (result == 0 && fsync(fd) != 0) {
    amatSetMessage("Error when flushing file \"%.400s\" to the disk:\n%.400s\n", path,
                   amat_internal::errorText(errno));
    result = 1;
  }
  if (fclose(stream) != 0 && result == 0) {
    amatSetMessage(AMAT_SLOT_51, path, amat_internal::errorText(errno));
    result = 1;
  }
  return result;
}

}  // namespace

int writeFileWhole(const char *path, const FileContentsWriter &write, bool *earlierKept) {
  bool keptFlag = false;
  bool &kept = earlierKept != nullptr ? *earlierKept : keptFlag;
  kept = false;
  bool opened = false;
  if (path == nullptr || path[0] == '\0') return writeInPlace(path, write, &opened);
  struct stat old {};
  const bool exists = lstat(path, &old) == 0;
  const bool earlier = exists && S_ISREG(old.st_mode);
  // Written in place: a failure before the open leaves an earlier file as it was.
  auto inPlace = [&] {
    const int result = writeInPlace(path, write, &opened);
    kept = result != 0 && earlier && !opened;
    return result;
  };
  // A file the process may not write stays refused, as the open in place refuses it.
  if ((exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1 ||
                  faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)) ||
      (!exists && errno != ENOENT)) {
    return inPlace();
  }
  if (ioMayWrite(path) == 0) {
    amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(EPERM));
    kept = earlier;
    return 1;
  }
  std::string temporary;
  const int fd = createBeside(path, exists, &temporary);
  if (fd < 0) {
    // No room for a new file: writing in place would cut the old one first.
    if (exists && (errno == ENOSPC || errno == EDQUOT)) {
      amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(errno));
      kept = true;
      return 1;
    }
    return inPlace();  // a folder it cannot create a file in
  }
  // From here on the temporary name is removed only while it still leads to the
  // file created: another process with the right to change the folder may have
  // put a file of its own there.
  struct stat created {};
  if (fstat(fd, &created) != 0) {
    amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(errno));
    close(fd);
    unlink(temporary.c_str());  // nothing to check it by; just made
    kept = earlier;
    return 1;
  }
  // A file of another owner or group keeps them: where the new file cannot be
  // given them (not run as root), the old one is written in place. The bits come
  // after the owner, whose change clears the set-user-ID and set-group-ID bits.
  if (exists && (((old.st_uid != geteuid() || old.st_gid != getegid()) &&
                  fchown(fd, old.st_uid, old.st_gid) != 0) ||
                 fchmod(fd, old.st_mode & 07777) != 0)) {
    close(fd);
    if (stillNames(temporary, created)) unlink(temporary.c_str());
    return inPlace();
  }
  int result = writeNewFile(fd, path, write);
  bool mountedOver = false;
  if (result == 0) {
    const char *reason = nullptr;
    if (!stillNames(temporary, created)) {
      reason = "its temporary file was replaced by another process";
    } else if (rename(temporary.c_str(), path) != 0) {
      // A file mounted over the name (a bind mount: EBUSY) is no name a rename
      // can replace; it is written in place.
      mountedOver = errno == EBUSY || errno == EXDEV;
      if (!mountedOver) reason = amat_internal::errorText(errno);
    }
    if (reason != nullptr) {
      amatSetMessage("Error when putting the new file \"%.400s\" in place:\n%.400s\n", path, reason);
      result = 1;
    }
  }
  if ((result != 0 || mountedOver) && stillNames(temporary, created)) unlink(temporary.c_str());
  if (mountedOver) return inPlace();
  kept = result != 0 && earlier;
  return result;
}
