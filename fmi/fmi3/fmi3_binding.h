// Process-wide state of the FMI 3.0 binding (one set per loaded library) and the
// helpers its exports share.
#pragma once
#include <cstdint>

#include "fmi/fmi3/fmi3_api.h"
#include "fmi/fmi_entry_table.h"

struct Fmi3Binding {
  uint32_t FmuMode;                       // FmuModeValue
  bool loggingOn;                         // instantiation argument
  fmi3LogMessageCallback logMessage;      // the importer's logger
  fmi3InstanceEnvironment instanceEnvironment;
  char instanceName[400];                 // at most 399 characters and a NUL
  int32_t eventModeUsed;                  // instantiation argument (0/1)
  int32_t earlyReturnAllowed;             // instantiation argument (0/1)
  int32_t lastStepFlags;                  // bit 0: last step OK/Warning/Discard; bit 1 added at free
  int32_t terminatedFlag;                 // a step ended because the model asked to terminate
  FmiEntryTable table;                    // the run-time's entries
  dsInstance *liveInstance;               // the instance being served; one per loaded library
};
extern Fmi3Binding fmi3Binding;

// Logger adapter and message function of every instance: level 0 is passed on only
// when logging was requested; 0 → OK, 1 → Warning, other → Error; category "Log".
int fmi3Log(int32_t level, const char *text);
// Formats a binding message into a bounded line and hands it to fmi3Log.
void fmi3LogFormat(int32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Lazy initialization of the value getters: in initialization mode the first read
// initializes the simulation. fmi3OK means go on; anything else is the status to return.
fmi3Status fmi3InitializeIfPending(dsInstance *instance);

inline dsInstance *fmi3Handle(fmi3Instance instance) { return static_cast<dsInstance *>(instance); }
