// Process-wide state of the FMI 3.0 binding (one set per loaded library) and the
// helpers its exports share.
#pragma once
#include <cstdint>

#include "fmi/binding_core.h"
#include "fmi/fmi3/fmi3_api.h"

static_assert(fmi3OK == static_cast<int>(kFmiOK) && fmi3Warning == static_cast<int>(kFmiWarning) &&
                  fmi3Discard == static_cast<int>(kFmiDiscard) &&
                  fmi3Error == static_cast<int>(kFmiError) && fmi3Fatal == static_cast<int>(kFmiFatal),
              "FMI 3.0 statuses are numbered as the shared status codes");

// The state both bindings keep, and what only FMI 3.0 has.
struct Fmi3Binding : FmiBindingState {
  fmi3LogMessageCallback logMessage;      // the importer's logger
  fmi3InstanceEnvironment instanceEnvironment;
  int32_t eventModeUsed;                  // instantiation argument (0/1)
  int32_t earlyReturnAllowed;             // instantiation argument (0/1)
};
extern Fmi3Binding fmi3Binding;

// Logger adapter and message function of every instance: level 0 is passed on only
// when logging was requested; 0 → OK, 1 → Warning, other → Error; category "Log"
// (fmiLoggerCall: not to a logger already running twice).
int fmi3Log(int32_t level, const char *text);

// The record an importer's handle stands for; null for any but the live one.
inline dsInstance *fmi3Handle(fmi3Instance instance) { return fmiRecordOf(fmi3Binding, instance); }
inline fmi3Status fmi3StatusOf(FmiStatusCode code) { return static_cast<fmi3Status>(code); }
