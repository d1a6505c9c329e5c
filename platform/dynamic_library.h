// Loading and unloading shared libraries: the model's external functions, and
// private copies of system libraries whose globals must be ours alone.
#pragma once

// Loads `path` with its own symbols kept local. A relative name is looked for in
// `directory` first (the folder the model's libraries were unpacked to), then by
// the system's search. Null when it cannot be loaded.
void *dynamicLibraryLoad(const char *path, const char *directory);
void dynamicLibraryFree(void *handle);

// Loads the library `name` (found by the system's search) into a namespace of the
// dynamic linker of its own: this copy, with its globals and the libraries it
// needs, is used by no one else in the process, and whoever else loads the same
// library gets another. Null when it cannot be loaded; `why` (if given) then
// holds the loader's reason. Released by dynamicLibraryFree.
void *dynamicLibraryLoadPrivate(const char *name, char *why, unsigned long whySize);
// The address of `symbol` in a loaded library; null when it has none.
void *dynamicLibrarySymbol(void *handle, const char *symbol);
