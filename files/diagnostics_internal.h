// Helpers shared by the diagnostics units.
#pragma once
#include <cstdint>
#include <cstdio>

#include "files/diagnostics_state.h"

namespace diagnostics {

ResultDiagnosticsState &fields();
bool eventLogOn();
bool stepDiagnosticsOn();
// "Could not write to file ..." through the instance's message output.
void reportOpenFailure(const char *name, int error);
// A heap copy of text without newline characters (null when out of memory).
char *strippedCopy(const char *text);
// Flushes the file when the wall-clock second moved on since lastFlush.
void flushOncePerSecond(FILE *file, int64_t &lastFlush);

}  // namespace diagnostics
