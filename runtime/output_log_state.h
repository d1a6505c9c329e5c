// Output and log state of an instance: streams, log-file and program names.
#pragma once
#include <cstdint>
#include <cstdio>

struct OutputLogState {
  FILE *outputStream;       // text of levels other than 1 and 2 (no message function)
  FILE *logStream;          // level 1 and 2 text; the output stream too when a log is open
  const char *logFileName;  // not owned; "nolog": no log file; "?????" after defaults
  const char *programName;  // shown in headers and line prefixes; "?????" after defaults
  char *programNameCopy;    // owned heap copy made by dsLogOpen
  int32_t linePrefix;       // 1: every line written to a stream starts with "name | "
};
