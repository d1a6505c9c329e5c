// Opening files and streams where a call may wait for another process: a FIFO
// waits in its open until the other end is opened, and a pipe, FIFO, terminal or
// socket waits in a read or write until the other side gives or takes data.
// Those waits go through a hook the standalone program installs (this unit has
// no signal code), so that a signal can end them; the waiting call then fails
// with EINTR and the caller's rule for a file that cannot be opened, read or
// written applies. A regular file is opened and used as fopen gives it.
//
// Without a wait hook (every FMU instance) ioOpen is fopen. A write guard, when
// installed, can refuse to open a file for writing, or remove the name first
// (the standalone program's files that a run reads: it never writes through
// them).
#pragma once
#include <cstdint>
#include <cstdio>

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), at most `timeoutMs`
// milliseconds (-1: no limit); with fd -1 for the time alone. `stream` is the
// stream whose read or write waits; null while a file is being opened. Returns 1
// to go on (ready, or the time passed) and 0 to give up: the waiting call then
// fails with EINTR.
using IoWaitHook = int32_t (*)(int fd, int16_t events, int32_t timeoutMs, FILE *stream);
// Asked before `path` is opened for writing: 1 it may be (the guard may have
// removed the name, so that the open creates the file afresh), 0 it is refused
// (the open fails with EPERM; the guard reports why).
using IoWriteGuard = int32_t (*)(const char *path);

// Process-wide, installed by the standalone program (null removes).
void ioSetWaitHook(IoWaitHook hook);
void ioSetWriteGuard(IoWriteGuard guard);

// Whether a wait hook is installed: 1 where a signal can end a wait (the
// standalone program), 0 where nothing can (every FMU instance).
int32_t ioWaitsCanEnd();

// What the write guard says of `path` (1 without one): asked by a writer that
// writes the file under another name first and renames it over `path`.
int32_t ioMayWrite(const char *path);

// open(2) of `path` with `flags` (mode 0666 where it creates the file): the write
// guard is asked first where it opens for writing (EPERM when it refuses), and
// with a wait hook a FIFO's wait for its other end goes through the hook (EINTR
// when given up; the descriptor then blocks as open would give it). A descriptor,
// or -1 with errno.
int ioOpenDescriptor(const char *path, int flags);
// fopen with fopen's modes ("r", "w", "a", each with "b" or "+"): null with errno
// when the file cannot be opened, or when a wait for the other end of a FIFO was
// given up (EINTR).
FILE *ioOpen(const char *path, const char *mode);
// A stream on the open descriptor `fd` (fdopen's modes), which it then owns. On a
// pipe, FIFO, terminal or socket its reads and writes wait through the hook
// (and without one as any blocking read or write waits).
FILE *ioStreamOn(int fd, const char *mode);
