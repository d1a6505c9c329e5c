// The least behaviour of neighbouring services (see pending_services.h); each
// definition goes when its owning unit lands the real one.
#include "runtime/pending_services.h"

#include <cstdlib>


int32_t dsCheckInterrupt(int32_t, int32_t, const double *, const char *const *) { return 0; }

void dsSteadyDerivRecord(int32_t, double, double, int32_t, int32_t) {}
void dsSteadyDerivReport(int32_t, int32_t) {}
void dsSteadyLowOrderReport(int32_t, const int32_t *) {}

struct atrajTrajectory {
  int32_t kind;
  int32_t dataType;
};

atrajTrajectory *atrajNew(int32_t kind, int32_t dataType) {
  atrajTrajectory *t = static_cast<atrajTrajectory *>(std::calloc(1, sizeof(atrajTrajectory)));
  if (t != nullptr) {
    t->kind = kind;
    t->dataType = dataType;
  }
  return t;
}

void atrajFree(atrajTrajectory *trajectory) { std::free(trajectory); }
