// Replacing a file so that its previous version stays as it was until the new one
// is complete (a full disk, a write that fails halfway): the new contents go to a
// file created under a temporary name in the same folder, through the descriptor
// of that creation (the name is never opened again, so nothing put in its place
// meanwhile is written), reach the disk (fsync) and are renamed over the old file.
// The new file gets the old one's permission bits, owner and group; extended
// attributes and ACLs are not carried over.
//
// Only a regular file of one name, or a name not taken yet, in a folder in which
// the process can create a file goes that way, unless the process may not write
// that file. Anything else is written in place: a symbolic link (/dev/stdout
// included) or a second hard link (what the name leads to gets the data), a FIFO
// or device, a file in a folder the process cannot write in, a file of another
// owner or group that the new one could not be given (its owner keeps it, and a
// folder with the sticky bit would refuse the rename), a file mounted over the
// name (a bind mount, which no rename can replace: found by the rename's
// failure, after which the contents are written again, in place). In place the
// contents are first written to memory, then room for all of them is reserved
// in the file (platform/file_room.h): a file without room (a full disk or quota,
// a file-size limit below the new size) is left as it was and the write fails;
// only with the room is the file written from its start and then cut to the new
// length. Where nothing can be reserved (a device, pipe, terminal, a file system
// without the call) it is written as it comes; a write that fails there, or
// fails with the room reserved (an I/O error; a full copy-on-write file system,
// which writes the file's own blocks anew), can leave the file cut. Where no
// wait hook is installed (ioWaitsCanEnd, every FMU instance) nothing can end a
// wait for another process, so nothing waits: a FIFO or socket is not written
// (with a reader or without), and a device is written without waiting (a write
// that would wait fails). Where the folder has no room for a new file, a file
// that exists is left as it was and the write fails. A process killed between
// the creation and the rename leaves the temporary file
// ".<file name>-<pid>-<nanoseconds>-<attempt>.tmp" behind; nothing removes it. Of
// a long file name only its start goes into that name, which keeps to the
// folder's limit on a name's length (255 bytes on Linux's usual file systems).
//
// The temporary name is checked to lead to the file created just before the
// rename and before it is removed; POSIX has no rename or removal by descriptor,
// so a process that may change the folder can still swap it in between (as it
// could replace the file itself).
#pragma once
#include <cstdio>
#include <functional>

// Writes the whole contents to `stream` (opened for writing, flushed and closed
// by the caller), naming the file `name` in its messages: 0 success, else 1 with
// its message in amatGetMessage.
using FileContentsWriter = std::function<int(FILE *stream, const char *name)>;

// Writes the file `path` through `write`, which is given `path` as the name (once,
// or twice for a file mounted over the name); `write` may seek in the stream,
// which is not always a file (no descriptor).
// Returns the result of the write, or 1 when the file could not be opened, its
// data not be written out or flushed to the disk, or the new file not be put in
// place; every message names `path`, never the temporary name, and a failed
// write leaves no temporary file behind. The write guard (ioMayWrite) is asked
// about `path` first. *earlierKept (when given): true where the write failed and
// a regular file that was at `path` (or that the name led to) is left as it was;
// false on success, where there was none, and where a failure came while it was
// written in place (it may be cut).
int writeFileWhole(const char *path, const FileContentsWriter &write, bool *earlierKept = nullptr);
