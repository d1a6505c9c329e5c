// Process-wide state of the FMI 2.0 binding (one set per loaded library) and its
// logger adapter.
#pragma once
#include <cstdint>

#include "fmi/binding_core.h"
#include "fmi/fmi2/fmi2_api.h"

static_assert(fmi2OK == static_cast<int>(kFmiOK) && fmi2Warning == static_cast<int>(kFmiWarning) &&
                  fmi2Discard == static_cast<int>(kFmiDiscard) &&
                  fmi2Error == static_cast<int>(kFmiError) && fmi2Fatal == static_cast<int>(kFmiFatal),
              "FMI 2.0 statuses are numbered as the shared status codes");

// The state both bindings keep, and the importer's logger with its environment.
struct Fmi2Binding : FmiBindingState {
  fmi2CallbackLogger logger;
  fmi2ComponentEnvironment componentEnvironment;
};
extern Fmi2Binding fmi2Binding;

// Logger adapter and message function of every instance: level 0 is passed on only
// when logging was requested; 0 → OK, 1 → Warning, other → Error; category "Log".
// The FMI 2.0 logger reads its message as a format, so every '%' of the text is
// doubled: the importer shows the text as the run-time wrote it. Not passed to a
// logger already running twice (fmiLoggerCall).
int fmi2Log(int32_t level, const char *text);

// The resource location when it is a "file:/" URI, as FMI 2.0 names the resources;
// null for any other text, which then names no resources directory.
const char *fmi2FileLocation(const char *location);

// The record an importer's handle stands for; null for any but the live one.
inline dsInstance *fmi2Handle(fmi2Component c) { return fmiRecordOf(fmi2Binding, c); }
inline fmi2Status fmi2StatusOf(FmiStatusCode code) { return static_cast<fmi2Status>(code); }
