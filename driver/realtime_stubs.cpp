// The realtime interface (grid 5) is not provided by this build: its entries
// report that and refuse.
#include "driver/realtime_stubs.h"
#include "runtime/messages.h"

int32_t realtimeUnavailable() {
  dsMessage(kMessageError,
            "The realtime-part of velkrun is not available for the machine\nwhere velkrun is "
            "running (i.e., grid=5 is not possible).\n");
  return 1;
}

void realtimeStop() {}

int32_t realtimeRowExchange(const double *, double *, void *) { return 1; }

int32_t realtimeRowPoll(const double *) { return 1; }
