// Writing a file so that its previous version stays as it was until the new one
// is complete (a full disk, a write that fails halfway): the file is written
// under a temporary name in its own folder and renamed over the old one, which
// takes the old file's permission bits and owner. Only a regular file of one
// name, or a name not taken yet, in a folder in which the process can create a
// file goes that way, unless the process may not write that file. Anything else
// is written in place: a symbolic link (/dev/stdout included) or a second hard
// link (what the name leads to gets the data), a FIFO or device, a file in a
// folder the process cannot write in, a file of another owner or group that the
// new one could not be given (its owner keeps it, and a folder with the sticky
// bit would refuse the rename); a failure there is the writer's own. Where the
// folder has no room for a new file, a file that exists is left as it was and the
// write fails. A signal handler of the program only records a signal, so one that
// comes during the write or the rename leaves the file whole; only a process
// killed outright can leave the temporary file.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>

// Writes the file `path` through `write`, which writes the file at the path it is
// given (0 success, else 1 with its message in amatGetMessage). Returns the
// result of the write, or 1 when the new file could not be put in place; every
// message names `path`, never the temporary name, and a failed write leaves no
// temporary file behind. The write guard (ioMayWrite) is asked about `path`
// first.
int writeFileWhole(const char *path, const std::function<int(const char *)> &write);

// Creates a file of a name nobody else holds, "." `prefix` and a unique ending, in
// the folder of `path`, open for writing; its name in `name`. A new file gets the
// usual permission bits (0666 less the umask), a replacement for `original` (when
// not null) those of the file it replaces. -1 with errno on failure.
int createFileBeside(const std::string &path, const std::string &prefix,
                     const struct stat *original, std::string *name);
