#include "fmi/binding_support.h"

#include <cstdlib>
#include <cstring>

#include "fmi/fmi_entry_table.h"

const ModelInterface *fmiBindingModelInterface() { return nullptr; }

const char *fmiOwnModulePath() { return ""; }

const char *fmiResourceLocationPath(const char *location) {
  if (location == nullptr || std::strncmp(location, "file:", 5) != 0) return location;
  // "file://" names an (empty) authority; the path behind it keeps its "/".
  return std::strncmp(location + 5, "//", 2) == 0 ? location + 7 : location + 5;
}

void fmiSetResourceLocation(const char *location) { (void)fmiResourceLocationPath(location); }

void fmiSetIntermediateUpdate(dsInstance *, IntermediateUpdateFunction, void *, int32_t) {}

char *fmiTakeResultFileName(dsInstance *) { return nullptr; }

void fmiReleaseResultFileName(char *name, int32_t freeResult) {
  // 3: the record stays allocated and keeps the name; 2: there was no record.
  if (freeResult != 3 && freeResult != 2) std::free(name);
}

size_t fmiReferenceValueCount(uint32_t) { return 1; }
