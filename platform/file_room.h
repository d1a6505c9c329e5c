// Room for a file's new contents before they are written over its old ones: a
// writer that writes a file in place, from its start, and cuts it to the new
// length only afterwards asks here first whether all of it fits, so that a file
// that cannot take it is left as it was instead of being cut halfway.
#pragma once
#include <cstdint>

// How asking for room for a file's contents ended; errno holds the reason of
// anything but kReserved.
enum class FileRoom {
  kReserved,       // every byte has room, within the process's file-size limit
  kNoRoom,         // ENOSPC or EDQUOT (the file system or the quota is full),
                   // EFBIG (past the file-size limit RLIMIT_FSIZE, or past the
                   // largest file the file system holds)
  kNotReservable,  // nothing can be reserved on that file (a device, terminal,
                   // pipe, socket, a file system without the call: ENODEV, ESPIPE,
                   // EOPNOTSUPP, ENOSYS); it is written as it would be without
  kFailed,         // the call failed for another reason
};

// Reserves room for `size` bytes from the start of the open file `fd` without
// changing its length or contents (fallocate(2) with FALLOC_FL_KEEP_SIZE: the
// system call itself, never an emulation that writes zeros, which would change
// the file and leave it longer after a failure). Blocks the file already has
// count, so a file at least that long has the room even on a full disk; a regular
// file's `size` is first compared with the file-size limit, which a write past
// it meets even inside a longer file.
FileRoom reserveFileRoom(int fd, int64_t size);
