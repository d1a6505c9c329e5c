#include "platform/interruptible_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Installed by the standalone program; none in an FMU.
IoWaitHook waitHook = nullptr;
IoWriteGuard writeGuard = nullptr;

// How often an open of a FIFO looks again for a reader: nothing tells a writer
// that one has come.
constexpr int32_t kReaderLookMs = 50;

// Without a hook a wait is a plain one, as a blocking call would wait (poll
// ignores a descriptor of -1 and waits out the time).
int32_t waitFor(int fd, int16_t events, int32_t timeoutMs, FILE *stream) {
  if (waitHook != nullptr) return waitHook(fd, events, timeoutMs, stream);
  pollfd p{fd, events, 0};
  while (poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
  }
  return 1;
}

// fopen's mode as open flags; false for a mode fopen would refuse.
bool openFlags(const char *mode, int *flags) {
  int access = O_RDONLY, extra = 0;
  switch (mode != nullptr ? mode[0] : '\0') {
    case 'r': break;
    case 'w': access = O_WRONLY; extra = O_CREAT | O_TRUNC; break;
    case 'a': access = O_WRONLY; extra = O_CREAT | O_APPEND; break;
    default: return false;
  }
  for (const char *c = mode + 1; *c != '\0'; ++c) {
    if (*c == '+') access = O_RDWR;
    if (*c == 'e') extra |= O_CLOEXEC;
    if (*c == 'x') extra |= O_EXCL;
  }
  *flags = access | extra;
  return true;
}

// What may keep a read or write waiting for another process.
bool mayWait(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 &&
         (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode));
}

// The descriptor of a waiting stream and the stream, for the hook.
struct Waiting {
  int fd;
  FILE *stream;
  Waiting *previous, *next;  // the open ones
};

// The records of the streams still open, held here until their close: a stream
// the process never closes (the console, a file open when a signal ends the run)
// is no memory lost. Only the standalone program (single-threaded) makes them.
Waiting *openStreams = nullptr;

ssize_t readWaiting(void *cookie, char *buffer, size_t size) {
  const Waiting *w = static_cast<const Waiting *>(cookie);
  for (;;) {
    if (waitFor(w->fd, POLLIN, -1, w->stream) == 0) {
      errno = EINTR;
      return -1;
    }
    const ssize_t n = read(w->fd, buffer, size);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return n;
  }
}

// All of it or a failure: the stream drops what a short write leaves.
ssize_t writeWaiting(void *cookie, const char *data, size_t size) {
  const Waiting *w = static_cast<const Waiting *>(cookie);
  size_t done = 0;
  while (done < size) {
    if (waitFor(w->fd, POLLOUT, -1, w->stream) == 0) {
      errno = EINTR;
      return -1;
    }
    // Once a pipe is ready it takes PIPE_BUF bytes without waiting.
    const size_t part = size - done < PIPE_BUF ? size - done : PIPE_BUF;
    const ssize_t n = write(w->fd, data + done, part);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return -1;
    if (n > 0) done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int seekWaiting(void *cookie, off64_t *offset, int whence) {
  const off_t at = lseek(static_cast<const Waiting *>(cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int closeWaiting(void *cookie) {
  Waiting *w = static_cast<Waiting *>(cookie);
  const int result = close(w->fd);
  if (w->previous != nullptr) w->previous->next = w->next;
  if (w->next != nullptr) w->next->previous = w->previous;
  if (openStreams == w) openStreams = w->next;
  std::free(w);
  return result;
}

// A FIFO opened to be read waits for its first writer (until then the kernel
// reports it as not ready, not as ended); then the descriptor blocks again, as
// open would have given it.
int settled(int fd, int flags) {
  struct stat info {};
  if ((flags & O_ACCMODE) == O_RDONLY && fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) &&
      waitFor(fd, POLLIN, -1, nullptr) == 0) {
    close(fd);
    errno = EINTR;
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// open without its wait for the other end of a FIFO: the waits go through the
// hook instead.
int openWaiting(const char *path, int flags) {
  for (;;) {
    const int fd = open(path, flags | O_NONBLOCK, 0666);
    if (fd >= 0) return settled(fd, flags);
    if (errno == EINTR) continue;
    // ENXIO: a FIFO opened to be written while nobody reads it.
    struct stat info {};
    if (errno != ENXIO || (flags & O_ACCMODE) != O_WRONLY || stat(path, &info) != 0 ||
        !S_ISFIFO(info.st_mode)) {
      return -1;
    }
    if (waitFor(-1, 0, kReaderLookMs, nullptr) == 0) {
      errno = EINTR;
      return -1;
    }
  }
}

// Whether the write guard refuses `path` opened with `flags` (errno EPERM then).
bool guardRefuses(const char *path, int flags) {
  if ((flags & O_ACCMODE) == O_RDONLY || writeGuard == nullptr || writeGuard(path) != 0) return false;
  errno = EPERM;
  return true;
}

}  // namespace

void ioSetWaitHook(IoWaitHook hook) { waitHook = hook; }
void ioSetWriteGuard(IoWriteGuard guard) { writeGuard = guard; }

int32_t ioWaitsCanEnd() { return waitHook != nullptr ? 1 : 0; }

int32_t ioMayWrite(const char *path) {
  return writeGuard == nullptr || path == nullptr ? 1 : writeGuard(path);
}

int ioOpenDescriptor(const char *path, int flags) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (guardRefuses(path, flags)) return -1;
  return waitHook == nullptr ? open(path, flags, 0666) : openWaiting(path, flags);
}

FILE *ioOpen(const char *path, const char *mode) {
  int flags = 0;
  if (path == nullptr || !openFlags(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  if (waitHook == nullptr) return guardRefuses(path, flags) ? nullptr : std::fopen(path, mode);
  const int fd = ioOpenDescriptor(path, flags);
  if (fd < 0) return nullptr;
  FILE *stream = ioStreamOn(fd, mode);
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

FILE *ioStreamOn(int fd, const char *mode) {
  if (!mayWait(fd)) return fdopen(fd, mode);
  Waiting *w = static_cast<Waiting *>(std::malloc(sizeof(Waiting)));
  if (w == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  *w = Waiting{fd, nullptr, nullptr, nullptr};
  FILE *stream = fopencookie(w, mode, cookie_io_functions_t{readWaiting, writeWaiting,
                                                           seekWaiting, closeWaiting});
  if (stream == nullptr) {
    std::free(w);
    return nullptr;
  }
  w->stream = stream;
  w->next = openStreams;
  if (openStreams != nullptr) openStreams->previous = w;
  openStreams = w;
  return stream;
}
