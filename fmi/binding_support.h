// What both FMI bindings need of the run-time besides the entry table: the model
// interface, the resources directory, the FMI 3.0 intermediate-update fields, the
// result-file name and the array tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fmi/cosim_state.h"
#include "model/model_interface.h"

struct dsInstance;
struct ModelInterface;

// The generated model's interface record with the array tables that `arrayTables`
// gives stored into it (modelArrayTables for FMI 3.0, modelArrayTablesFmi2 for
// FMI 2.0); null when the model offers none.
const ModelInterface *fmiBindingModelInterface(ModelArrayTablesEntry arrayTables);
// Sets the resources directory from an importer's resource location: a "file:" URI
// (FMI 2.0 importers) or a plain directory (FMI 3.0 importers). Null is ignored.
void fmiSetResourceLocation(const char *location);
// The path part of a "file:" URI with its leading "/" kept ("file:///tmp/r/",
// "file://localhost/tmp/r/" and "file:/tmp/r/" give "/tmp/r/"); null for a URI of
// another host ("file://host/share/r/"); any other text as it stands.
const char *fmiResourceLocationPath(const char *location);
// Stores the FMI 3.0 intermediate-update fields in the instance.
void fmiSetIntermediateUpdate(dsInstance *instance, IntermediateUpdateFunction callback,
                              void *environment, int32_t requiredInputs);
// The mode words (bit k: mode word k) the binding of the instance can be in: an
// FMU state with any other is refused.
void fmiSetStateModes(dsInstance *instance, uint32_t modes);
// The importer's intermediate-update callback is running (the input evaluation
// asked it for inputs).
bool fmiIntermediateUpdateRunning(const dsInstance *instance);
// A value was changed since the last step: a read first runs the event update.
bool fmiValuesChanged(const dsInstance *instance);
// The result-file name the instance holds, taken before the instance is freed, and
// its release once fmuFreeInstance has released the record (result not 3).
char *fmiTakeResultFileName(dsInstance *instance);
void fmiReleaseResultFileName(char *name, int32_t freeResult);
// Number of values a value reference stands for: the element count of a known
// array reference (category 10), 1 for any other reference.
size_t fmiReferenceValueCount(uint32_t reference);
// The value reference names an input: u, or an array of inputs (an array
// reference stands for its elements). False for any other or no variable.
bool fmiReferenceIsInput(uint32_t reference);
