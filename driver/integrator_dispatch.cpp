#include "driver/integrator_dispatch.h"

#include "driver/callbacks.h"
#include "driver/driver_internal.h"
#include "driver/method_table.h"
#include "integrators/integrator_api.h"
#include "runtime/c_locale.h"
#include "runtime/messages.h"

using driver::cfg;
using driver::intVector;
using driver::realVector;
using driver::st;

namespace {

int unavailable(int32_t method) {
  DriverState &d = st();
  char line[200];
  locSprintf(line,
             "Integration method %.8s (%d) is not available in this run-time; "
             "use DASSL (method 8).\n",
             d.methodName, static_cast<int>(method));
  dsMessage(kMessageError, line);
  d.INFO[0] = -1;
  return kEntryFatal;
}

}  // namespace

int aadsCallIntegrator() {
  DriverState &d = st();
  DriverVectors &v = d.vec;
  const int32_t method = cfg().algorithm;
  d.IDID = 0;
  if (method != kMethodDassl) return unavailable(method);
  double *y = realVector(v.Y), *yp = realVector(v.YP);
  double *rtol = realVector(v.RTOL), *atol = realVector(v.ATOL);
  double *dum = realVector(v.DUM);
  int32_t *idum = intVector(v.IDUM);
  // The root-finding entry whenever the block declares crossing functions, even
  // while none is active: its work-array layout is the one the driver's
  // root-finder marks (and the event restarts) assume.
  if (d.size.NZMAX > 0) {
    return RPDAB1(AADSFD, &d.size.NX, &d.T, y, yp, &d.TOUT, d.INFO, rtol, atol, d.RINFO, d.IINFO,
                  &d.IDID, dum, &d.LDUM, idum, &d.LIDUM, &d.realScratch, &d.intScratch, AADSJ2,
                  AADSFH, &d.size.NZ, intVector(v.JCROSS), intVector(v.JROOT));
  }
  return RPDAA1(AADSFD, &d.size.NX, &d.T, y, yp, &d.TOUT, d.INFO, rtol, atol, d.RINFO, d.IINFO,
                &d.IDID, dum, &d.LDUM, idum, &d.LIDUM, &d.realScratch, &d.intScratch, AADSJ2);
}
