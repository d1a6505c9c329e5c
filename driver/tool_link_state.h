// Tool-link state of an instance (standalone program only; the embedded flag of
// the instance switches the whole file protocol off).
#pragma once
#include <cstdint>

struct ToolLinkState {
  int32_t disabled;            // set by the standalone front end: no report, no polling
  int32_t statusFileEnabled;   // "status" is written only when set (the result writer sets it)
  int32_t reportAlways;        // skip the report throttle (message mode; set by Poke)
  int32_t stopRequested;       // a "Stop" request line arrived
  int32_t callsSinceReport;    // driver polls since the last report
  int32_t runNumber;           // multi-run number, printed before the progress text when nonzero
  int32_t requestCounter;      // the event body reads "request" while this exceeds 1
  int32_t resultRowMarker;     // -1 after Poke changed a variable (read by the result writer)
  int32_t progressInterval;    // minimum interval of tool-link output in ms; 500 by default
  int64_t lastProgressClock;   // clock reading (ms) of the last driver progress report, -1 none
  double fixedStepsPerSecond;  // 1/MaxFixedStep, or 0
};
