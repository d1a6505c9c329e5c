// Loading and unloading shared libraries for the model's external functions.
#pragma once

// Loads `path` with its own symbols kept local. A relative name is looked for in
// `directory` first (the folder the model's libraries were unpacked to), then by
// the system's search. Null when it cannot be loaded.
void *dynamicLibraryLoad(const char *path, const char *directory);
void dynamicLibraryFree(void *handle);
