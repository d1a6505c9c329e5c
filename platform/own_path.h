// Where this library's own file lies, found from one of its own functions, so
// the answer does not depend on the file name the importer loaded it under.
#pragma once

// Full path of the file that holds this code (buffer of 1000 bytes, cut when
// longer); empty when it cannot be had.
const char *ownModulePath();
// Base address of the module holding this code; null when unknown.
void *ownModuleBase();
