// The model's external libraries: loaded at instantiation, unloaded at free.
#pragma once
#include <cstdint>

// load 1: loads every name of the null-terminated list whose handle is still none
// (the handle array is allocated at the first load); a library that cannot be
// loaded is skipped silently. load 0: releases every handle and frees the array.
// A name beginning with "./" (or ".\\") lies in the folder of ownPath (the
// library's own file); other relative names are looked for there first.
void externalLibrariesLoad(const char *const *list, void ***handles, int32_t load, const char *ownPath);
// Unloads the current instance's external libraries and frees its handle array.
void externalLibrariesFree();
