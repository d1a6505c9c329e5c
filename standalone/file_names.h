// Names of files on the disk as the standalone program compares them before it
// writes or removes anything: whether two names lead to one file, whether a name
// is the very directory entry a file is read through or a symbolic link on the
// way to it, whether a write to one name lands where another name's file is or
// is yet to be made, and whether a name is the only one a file has. "#n" stands
// for the file open as descriptor n (a multi-simulation table); it is no
// directory entry.
#pragma once

// Two names of one file: the same text, or the same file on the disk (each
// followed through its links).
bool frontEndSameFile(const char *a, const char *b);
// Whether `name` is a regular file (followed through its links).
bool frontEndRegularFile(const char *name);
// Whether `name` leads to something other than a regular file: a terminal, pipe,
// device or folder (false where it leads nowhere).
bool frontEndSpecialFile(const char *name);
// True when the directory entry `name` lies on the way to the file `path` leads
// to: that file's own entry, however either is spelled, or one of the symbolic
// links followed to reach it, in any folder of the path or at its end. Removing
// such an entry would take the file away from under `path`; removing a link that
// merely points at the file, or another hard link of it, would not.
bool frontEndOnTheWayTo(const char *name, const char *path);
// `path` is the entry the run reads `read` through (the same text, or as above):
// writing there writes `read`. False for a null `read`.
bool frontEndEntryRead(const char *path, const char *read);
// Writing `path` writes the file `other` names: the same file, or a name whose
// symbolic links end where `other`'s end, also where no file is yet (the first
// write creates the file the other writes over). A terminal, pipe or device is
// none such: it loses nothing to a second writer.
bool frontEndWritesOnto(const char *path, const char *other);
// The directory entry `name` itself (not followed at its end) is the file `read`
// leads to, though not the entry it is read through, and that file has no other
// name: `read` reaches it through a mount of it (both names of a file mounted
// over another) or a descriptor. Removing `name`, or writing a file of its own
// there, would leave the file read without a name of its own; writing through
// it would write the file read.
bool frontEndOnlyNameOf(const char *name, const char *read);
