#include "files/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "files/amat.h"
#include "files/amat_internal.h"
#include "files/amat_messages.h"
#include "platform/file_room.h"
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

// A writer's contents held in memory until the file they are for is known to
// have room for them: written and sought like a file (a writer goes back to
// patch a header), a seek past the end leaving zeros, as a file would.
struct Rendered {
  std::string bytes;
  size_t at = 0;
};

ssize_t renderedWrite(void *cookie, const char *data, size_t size) {
  Rendered &r = *static_cast<Rendered *>(cookie);
  try {
    if (r.at > r.bytes.size()) r.bytes.resize(r.at);  // after a seek past the end
    const size_t over = std::min(size, r.bytes.size() - r.at);
    r.bytes.replace(r.at, over, data, over);
    r.bytes.append(data + over, size - over);
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  r.at += size;
  return static_cast<ssize_t>(size);
}

int renderedSeek(void *cookie, off64_t *offset, int whence) {
  Rendered &r = *static_cast<Rendered *>(cookie);
  const off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(r.at)
                       : whence == SEEK_END ? static_cast<off64_t>(r.bytes.size())
                                            : -1;
  if (base < 0 || *offset < -base) {
    errno = EINVAL;
    return -1;
  }
  r.at = static_cast<size_t>(base + *offset);
  *offset = static_cast<off64_t>(r.at);
  return 0;
}

// What `write` gives for `path`, in *text: 0, else 1 with the writer's message.
int render(const char *path, const FileContentsWriter &write, std::string *text) {
  Rendered rendered;
  FILE *stream = fopencookie(&rendered, "wb", cookie_io_functions_t{nullptr, renderedWrite, renderedSeek, nullptr});
  if (stream == nullptr) {
    amatSetMessage(AMAT_SLOT_58, path, amat_internal::errorText(errno));
    return 1;
  }
  // No other thread can reach the stream: each character need not take its lock
  // (which made a final state written in place a fifth dearer).
  __fsetlocking(stream, FSETLOCKING_BYCALLER);
  int result = write(stream, path);
  if (fclose(stream) != 0 && result == 0) {
    amatSetMessage(AMAT_SLOT_51, path, amat_internal::errorText(errno));
    result = 1;
  }
  text->swap(rendered.bytes);
  return result;
}

// `path` opened in place to be written from its start, not cut (created where
// missing). Where a signal can end a wait (the standalone program's hook) a FIFO
// waits for its reader. Elsewhere nothing may wait for another process: a FIFO
// or socket is not written at all, with a reader or without (one that stops
// reading would keep the write waiting, and a text cut there is lost), and a
// device is written without waiting (a write that would wait fails). -1 with
// errno, or with *reason where a FIFO or socket is refused.
int openInPlace(const char *path, const char **reason) {
  const bool waits = ioWaitsCanEnd() != 0;
  const int fd = ioOpenDescriptor(path, O_WRONLY | O_CREAT | O_CLOEXEC | (waits ? 0 : O_NONBLOCK));
  if (waits) return fd;
  struct stat info {};
  if (fd < 0) {
    // ENXIO: a FIFO nobody reads, or a socket.
    const int error = errno;
    if (error == ENXIO && stat(path, &info) == 0 && talksToAnotherProcess(info)) *reason = kMayWaitForEver;
    errno = error;
    return -1;
  }
  if (fstat(fd, &info) == 0 && talksToAnotherProcess(info)) {
    close(fd);
    *reason = kMayWaitForEver;
    return -1;
  }
  return fd;
}

// `text` written over the file open as `fd` from its start, and a regular file
// then cut to the text's length; the stream made here owns `fd`.
int writeOver(int fd, const char *path, const std::string &text, bool regular) {
  FILE *stream = ioWaitsCanEnd() != 0 ? ioStreamOn(fd, "wb") : fdopen(fd, "wb");
  if (stream == nullptr) {
    amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(errno));
    close(fd);
    return 1;
  }
  int result = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    amatSetMessage(AMAT_SLOT_51, path, amat_internal::errorText(errno));
    result = 1;
  } else if (regular && ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    amatSetMessage("Error when cutting file \"%.400s\" to its new length:\n%.400s\n", path,
                   amat_internal::errorText(errno));
    result = 1;
  }
  if (std::fclose(stream) != 0 && result == 0) {
    amatSetMessage(AMAT_SLOT_51, path, amat_internal::errorText(errno));
    result = 1;
  }
  return result;
}

// `write` into the file `path` itself, whatever it is. Its contents are known
// before the file is touched, and a file that has no room for them (a full
// disk, a quota, the file-size limit) is left as it was: only once room is
// reserved is the file written over and cut to the new length. Where nothing can
// be reserved (a device, pipe, terminal, a file system without it) it is written
// as it comes. *kept: the write failed and a regular file the name led to was
// not written to.
int writeInPlace(const char *path, const FileContentsWriter &write, bool *kept) {
  *kept = false;
  if (path == nullptr) {
    amatSetMessage(AMAT_SLOT_53, "", amat_internal::errorText(EINVAL));
    return 1;
  }
  struct stat before {};
  const bool earlier = stat(path, &before) == 0 && S_ISREG(before.st_mode);
  std::string text;
  if (render(path, write, &text) != 0) {
    *kept = earlier;
    return 1;
  }
  const char *reason = nullptr;
  const int fd = openInPlace(path, &reason);
  if (fd < 0) {
    if (reason != nullptr) {
      amatSetMessage("Error opening file \"%.400s\": %.400s\n", path, reason);
    } else {
      amatSetMessage(AMAT_SLOT_53, path, amat_internal::errorText(errno));
    }
    *kept = earlier;
    return 1;
  }
  struct stat opened {};
  const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  const FileRoom room = reserveFileRoom(fd, static_cast<int64_t>(text.size()));
  if (room == FileRoom::kNoRoom || room == FileRoom::kFailed) {
    amatSetMessage("Error when making room for the %lld bytes of file \"%.400s\":\n%.400s\n",
                   static_cast<long long>(text.size()), path, amat_internal::errorText(errno));
    close(fd);
    *kept = earlier && regular && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino;
    return 1;
  }
  return writeOver(fd, path, text, regular);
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
  if (path == nullptr || path[0] == '\0') return writeInPlace(path, write, &kept);
  struct stat old {};
  const bool exists = lstat(path, &old) == 0;
  const bool earlier = exists && S_ISREG(old.st_mode);
  auto inPlace = [&] { return writeInPlace(path, write, &kept); };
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
