#include "fmi/binding_support.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "fmi/cosim_interface.h"
#include "fmi/fmi_entry_table.h"
#include "model/model_interface.h"
#include "runtime/declaration_store.h"
#include "runtime/ds_instance.h"
#include "runtime/resources.h"

const ModelInterface *fmiBindingModelInterface(ModelArrayTablesEntry arrayTables) {
  ModelInterface *model = modelInterfaceGet();
  if (model == nullptr) return nullptr;
  arrayTables(&model->arrayTables[0], &model->arrayTables[1]);
  return model;
}

const char *fmiResourceLocationPath(const char *location) {
  if (location == nullptr || std::strncmp(location, "file:", 5) != 0) return location;
  if (std::strncmp(location + 5, "//", 2) != 0) return location + 5;
  // "file://" starts an authority: empty or "localhost" is this machine, and the
  // path behind it keeps its "/". Another host's share is no directory of ours.
  const char *authority = location + 7;
  const char *path = std::strchr(authority, '/');
  if (path == nullptr) path = authority + std::strlen(authority);
  const size_t length = static_cast<size_t>(path - authority);
  if (length == 0 || (length == 9 && strncasecmp(authority, "localhost", 9) == 0)) return path;
  return nullptr;
}

void fmiSetResourceLocation(const char *location) {
  const char *path = fmiResourceLocationPath(location);
  // Without a location the directory is derived from the library's own place.
  if (path != nullptr && path[0] != '\0') resourcesDirectorySet(nullptr, path);
}

void fmiSetIntermediateUpdate(dsInstance *instance, IntermediateUpdateFunction callback,
                              void *environment, int32_t requiredInputs) {
  CosimState &fmi = instance->cosim;
  fmi.intermediateUpdate = callback;
  fmi.intermediateEnvironment = environment;
  fmi.requiredIntermediateInputs = requiredInputs;
}

void fmiSetStateModes(dsInstance *instance, uint32_t modes) {
  if (instance != nullptr) instance->fmuState.acceptedModes = modes;
}

bool fmiIntermediateUpdateRunning(const dsInstance *instance) {
  return instance->cosim.intermediateUpdateBusy != 0;
}

bool fmiValuesChanged(const dsInstance *instance) { return instance->cosim.valuesChanged != 0; }

char *fmiTakeResultFileName(dsInstance *instance) {
  return const_cast<char *>(instance->declarations.resultFileName);
}

void fmiReleaseResultFileName(char *name, int32_t freeResult) {
  // 3: the record stays allocated and keeps the name; 2: there was no record.
  if (freeResult != 3 && freeResult != 2) std::free(name);
}

namespace {

// The first element's reference and the element count of a known array reference.
bool arrayOf(uint32_t reference, uint32_t *first, int64_t *count) {
  return valueReferenceCategory(reference) == kCategoryArray &&
         cosimArrayEntry(modelInterfaceGet(), valueReferenceIndex(reference), first, count);
}

}  // namespace

size_t fmiReferenceValueCount(uint32_t reference) {
  uint32_t first = 0;
  int64_t count = 0;
  if (!arrayOf(reference, &first, &count)) return 1;
  return count > 0 ? static_cast<size_t>(count) : 0;
}

bool fmiReferenceIsInput(uint32_t reference) {
  uint32_t first = 0;
  int64_t count = 0;
  if ((reference >> 28) == 0 && arrayOf(reference, &first, &count)) reference = first;
  // Bits 28 to 31 belong to no field: such a reference names nothing.
  return (reference >> 28) == 0 && valueReferenceCategory(reference) == kCategoryInput;
}
