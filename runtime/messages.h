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

int dsLogOpen(const char *programPath, const char *logName);
void dsLogClose(int32_t mode);
void dsLogPrefixOn();
const char *dsProgramName();
FILE *dsOutputStream();
// The part of path after its last '/' or '\\'.
const char *dsBaseName(const char *path);
