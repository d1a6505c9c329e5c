// File protocol with the modelling tool (standalone program only): progress in
// "status", commands from "request", a "stop" file, and "success"/"failure" (and
// "status%d" in multi-run mode) at the end, all in the working directory. The
// embedded flag of the instance switches the whole protocol off: no routine here
// touches a file in an FMU instance.
#pragma once
#include <cstdint>

// Receives every request line with the time and the state, parameter and
// auxiliary vectors (null when the poll has none).
typedef void (*ToolRequestHook)(const char *line, const double *t, double *x, double *p,
                                double *w);
// Called by the event body before each event evaluation; nonzero counts as a
// parameter change.
typedef int32_t (*ToolStepHook)(const double *t, double *x, double *xd, double *u, double *p);
typedef void (*ToolLineHandler)(const char *line);

// Progress report and stop check; 1 when the run must stop.
int32_t dsToolPoll(const double *t, int32_t fromIntegrator);
int32_t dsToolProgress(const double *t, int32_t type, double *x, double *p, double *w,
                       int32_t fromIntegrator);
// Consumes "request"; returns the stop-requested flag.
int32_t dsToolPollRequest(const double *t, double *x, double *p, double *w);
// Moves name to name+"bak", feeds its lines to hook and handler, removes it.
// 0 when the file could not be moved (absent), else 1.
int32_t dsToolRequestFile(const char *name, const double *t, double *x, double *p, double *w,
                          ToolRequestHook hook, ToolLineHandler lineHandler);
// Consumes a stop file; its first line (at most 100 characters) goes to line,
// which holds at least 101 bytes. 1 when a stop file was consumed.
int32_t dsToolStopFile(const char *name, char *line);
// The built-in request-line handler: "Stop" sets the stop-requested flag.
void dsToolStopLine(const char *line);
// Writes text and "\n" to a file (up to 100 open attempts); 1, or 0 on failure.
int32_t dsWriteLineFile(const char *name, const char *text);
// End of a run: "success" or "failure" and "status" (and "status%d" in multi-run
// mode); nothing when embedded. status: 1 success.
void dsToolFinalStatus(const int32_t *status, int32_t count, int32_t total, int32_t *results,
                       int32_t runNumber, int32_t index, int32_t force);
void dsToolFail(const int32_t *status);
void dsSetStepHook(ToolStepHook hook);
void dsSetRequestHook(ToolRequestHook hook);
ToolStepHook dsStepHook();
// Applies request commands "set <n>[l] <name> <value>", "tscale_=...",
// "realtime_=..." separated by ';' to the state, parameter and auxiliary vectors.
void Poke(const char *text, int32_t haveVectors, double *x, double *p, double *w);

// Whether a progress report is due: the throttle of dsToolProgress. now and last
// are clock readings in ms (now -1: no clock).
bool toolReportDue(int64_t now, int64_t last, bool firstIntegratorCall, int32_t callsSinceReport,
                   int32_t minimumInterval);
