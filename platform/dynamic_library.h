// Loading and unloading shared libraries: the model's external functions, and
// private copies of system libraries whose globals must be ours alone.
#pragma once

// Loads `path` with its own symbols kept local. A relative name is looked for in
// `directory` first (the folder the model's libraries were unpacked to), then by
// the system's search. Null when it cannot be loaded.
void *dynamicLibraryLoad(const char *path, const char *directory);
void dynamicLibraryFree(void *handle);

// A private copy of a system library, loaded beside everything else in this
// linker namespace. The library's file, as the loader finds it by its name, is
// written into an anonymous memory file and loaded from there: another file to
// the loader, so the copy has globals of its own, while what it needs (the C
// library) is the process's own. Nothing but the copy is loaded, and closing it
// gives everything back, in any order and however many copies were made.
// One entry of the copy's dynamic section changes: its soname becomes
// DT_SYMBOLIC. So the copy answers no one's request for the library by name (a
// later dlopen of the library, or a library that needs it, gets the real one),
// and it binds its references to its own globals and functions first, even where
// the process's global scope has the same names (an importer that links the
// library itself).
// The memory file is sealed once written: no write, shrink or grow reaches the
// copy's code through any descriptor of it.
struct LibraryCopy {
  void *handle = nullptr;
  // The memory file, open while the copy is loaded: the loader knows the copy as
  // /proc/self/fd/<descriptor>, a name no other file may take meanwhile. The
  // device and inode tell whether the number still names it at the close: an
  // importer may have closed the number and opened a file of its own there.
  int descriptor = -1;
  unsigned long long device = 0, inode = 0;
};
// Loads a copy of the library `name` into *copy. False when it cannot be made
// (the library is missing, is no shared library with a soname, or the system
// refuses executable memory files); `why` (if given) then holds the reason.
bool dynamicLibraryLoadCopy(const char *name, LibraryCopy *copy, char *why,
                            unsigned long whySize);
// Closes the copy, then its memory file's descriptor while the number still
// names that file (otherwise the number is left alone); nothing when none is
// loaded.
void dynamicLibraryFreeCopy(LibraryCopy *copy);

// Loads the library `name` (found by the system's search) into a namespace of the
// dynamic linker of its own: this copy, with its globals and the libraries it
// needs, is used by no one else in the process, and whoever else loads the same
// library gets another. Every such namespace loads a C library of its own, which
// takes a block of the C library's static TLS: a process has room for about ten,
// and a block is given back only when it was the last one taken. Null when it
// cannot be loaded; `why` (if given) then holds the loader's reason. Released by
// dynamicLibraryFree.
void *dynamicLibraryLoadPrivate(const char *name, char *why, unsigned long whySize);
// The address of `symbol` in a loaded library; null when it has none.
void *dynamicLibrarySymbol(void *handle, const char *symbol);
