#include "fmi/fmi3/fmi3_binding.h"

#include <cstdarg>

#include "runtime/c_locale.h"

Fmi3Binding fmi3Binding = {};

int fmi3Log(int32_t level, const char *text) {
  const Fmi3Binding &b = fmi3Binding;
  if (b.logMessage == nullptr) return 0;
  if (!b.loggingOn && level <= 0) return 0;
  fmi3Status status = level == 0 ? fmi3OK : (level == 1 ? fmi3Warning : fmi3Error);
  b.logMessage(b.instanceEnvironment, status, "Log", text != nullptr ? text : "");
  return 0;
}

void fmi3LogFormat(int32_t level, const char *format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  locVsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  fmi3Log(level, line);
}

fmi3Status fmi3InitializeIfPending(dsInstance *instance) {
  Fmi3Binding &b = fmi3Binding;
  if (b.FmuMode != kFmuInitializationMode) return fmi3OK;
  if (b.table.initialize == nullptr) return fmi3Fatal;
  fmiHookEnter(&b.table);
  int32_t result = b.table.initialize(instance);
  fmiHookLeave(&b.table);
  if (result != 1) {
    fmi3Log(2, "Initialization Failed");
    return fmi3Error;
  }
  b.FmuMode = kFmuInitialized;
  return fmi3OK;
}
