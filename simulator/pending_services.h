// Services that the simulation control and the co-simulation interface call and
// whose owning units (result files, timer report, nonlinear-solver summary) are
// not built yet. pending_services.cpp holds the least behaviour of each until the
// owner lands the real one (and then deletes the matching definition there).
#pragma once
#include <cstdint>

// Result file: never opened by an FMU instance.
int32_t dsResultOpen(const char *name, int32_t option);
int32_t dsResultStoreNow();
void dsResultClose();
void dsResultCloseAt(int32_t final, double time);
// Timer report and nonlinear-solver summary: nothing to report without them.
void dsTimersPrint(int32_t kind, double time, int32_t final);
void dsNonlinSummary();
