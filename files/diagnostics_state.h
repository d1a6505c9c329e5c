// Result rows, diagnostics and snapshot state of an instance.
#pragma once
#include <cstdint>
#include <cstdio>

struct DiagState;  // files/diagnostics.h; heap record created on first use

struct ResultDiagnosticsState {
  // Per-component step diagnostics: limits step size, dominates error, exceeds 10 %
  // of error (componentCount rows, at least 1; none before dsDiagInit).
  int32_t (*componentCounters)[3];
  int32_t componentCount;
  // "diagnostics.txt".
  int32_t diagnosticsOpened;
  FILE *diagnosticsFile;
  int64_t diagnosticsLastFlush;  // wall-clock second of the last flush
  // "eventlog.txt".
  int32_t eventLogOpened;
  FILE *eventLogFile;
  int64_t eventLogLastFlush;
  int32_t eventIteration;  // current event-iteration number
  int32_t eventMaxima[3];  // largest counts seen by dsEventLogMaxima
  int32_t eventFailed;     // 1 after a failed event iteration
  // Names of the iteration variables from global index iterVarBase on.
  char **iterVarNames;
  double *iterVarNominals;  // 1.0 until set
  int32_t iterVarTotal;     // entries of both tables
  int32_t iterVarNamesStored;
  int32_t iterVarBase;      // -1: none registered
  // Tags of the nonlinear systems for the nonlinear summary.
  char **nonlinearTags;
  int32_t nonlinearCount;   // -1: none
  int32_t nonlinearTagsStored;
  DiagState *diagState;
};
