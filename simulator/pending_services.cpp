// The least behaviour of services that later units own (see pending_services.h);
// each definition goes when its owning unit lands the real one.
#include "simulator/pending_services.h"

#include "runtime/messages.h"

int32_t dsResultOpen(const char *, int32_t) {
  dsMessage(kMessageError, "Result files are not available in this build.\n");
  return 1;
}
int32_t dsResultStoreNow() { return 0; }
void dsResultClose() {}
void dsResultCloseAt(int32_t, double) {}
void dsTimersPrint(int32_t, double, int32_t) {}
void dsNonlinSummary() {}
