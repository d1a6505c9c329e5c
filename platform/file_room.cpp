#include "platform/file_room.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

FileRoom reserveFileRoom(int fd, int64_t size) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return FileRoom::kFailed;
  rlimit limit{};
  if (S_ISREG(info.st_mode) && size > 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && static_cast<uint64_t>(size) > limit.rlim_cur) {
    errno = EFBIG;
    return FileRoom::kNoRoom;
  }
  if (size <= 0) return FileRoom::kReserved;  // a length of 0 is refused by the call
  int result;
  while ((result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size))) != 0 &&
         errno == EINTR) {
  }
  if (result == 0) return FileRoom::kReserved;
  switch (errno) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileRoom::kNoRoom;
    case EOPNOTSUPP:
    case ENODEV:
    case ESPIPE:
    case ENOSYS:
      return FileRoom::kNotReservable;
    default:
      return FileRoom::kFailed;
  }
}
