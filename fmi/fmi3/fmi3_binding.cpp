/*
 * Holds the one process-wide binding state and its logger adapter, which passes filtered messages
 * to the importer's logMessage callback.
 */
#include "fmi/fmi3/fmi3_binding.h"

Fmi3Binding fmi3Binding = {};

int fmi3Log(int32_t level, const char *text) {
  Fmi3Binding &b = fmi3Binding;
  if (b.logMessage == nullptr || !fmiLogPassed(b, level)) return 0;
  fmiLoggerCall(b, [&] {
    b.logMessage(b.instanceEnvironment, fmi3StatusOf(fmiLogStatus(level)), "Log",
                 text != nullptr ? text : "");
  });
  return 0;
}
