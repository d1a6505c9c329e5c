// The realtime interface (grid 5), which this build does not provide.
#pragma once
#include <cstdint>

// Prints that grid 5 is not possible here; returns 1.
int32_t realtimeUnavailable();
void realtimeStop();
// The realtime row exchange and poll of the result writer; both report failure (1).
int32_t realtimeRowExchange(const double *row, double *x, void *extra);
int32_t realtimeRowPoll(const double *row);
