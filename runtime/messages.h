// The message sink and the log file. Every text of the run-time leaves through
// dsOutput: to the instance's message function (every FMU instance has one: the
// binding's logger adapter), otherwise, unless the instance is embedded, to the
// log file and standard output; with the line prefix on, to the log file alone,
// each line after the program's name and " | ".
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/ds_types.h"

constexpr MessageLevel kMessageInfo = 0;
constexpr MessageLevel kMessageWarning = 1;
constexpr MessageLevel kMessageError = 2;

int dsOutput(MessageLevel level, const char *text);
// Warnings and errors as three pieces: header naming the program, text, "\n".
int dsMessage(MessageLevel level, const char *text);
int dsMessageAt(MessageLevel level, const char *text);
// Counted text as one level-0 line: at most 998 characters (up to a NUL), then "\n".
fint dsmsg_(const char *TEXT, ftnlen length);
int dsMessageOut(const char *text);
// One call of the message function with the level and the text (no header).
int dsMessageLevel(MessageLevel level, const char *text);

// Opens the log file `logName` (null or "nolog": none) for the program at
// programPath: 1 when a log file was opened; 0 when none was asked for, or when
// it could not be opened (errno says why; output then goes to standard output
// alone).
int dsLogOpen(const char *programPath, const char *logName);
// Whether everything written to the log file so far has reached it (brought up
// to date now): 1, also without a log file. When it has lost output (a full
// disk), the log is closed, an error naming it goes to standard output, and so
// does all later output (the line prefix off): 0.
int32_t dsLogKept();
// Closes the log file (mode 2: leaves the other streams unflushed): 0, or 1 when
// the log lost output (reported as for dsLogKept).
int32_t dsLogClose(int32_t mode);
void dsLogPrefixOn();
const char *dsProgramName();
FILE *dsOutputStream();
// The part of path after its last '/' or '\\'.
const char *dsBaseName(const char *path);
