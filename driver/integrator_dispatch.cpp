// The call of the selected method's entry with the instance's vectors: one
// adapter per entry, in the argument order of the calling convention, chosen by
// the method number. Every entry is reached from here and nowhere else.
#include "driver/integrator_dispatch.h"

#include <algorithm>
#include <cmath>

#include "driver/callbacks.h"
#include "driver/driver_internal.h"
#include "driver/method_table.h"
#include "integrators/integrator_api.h"

using driver::cfg;
using driver::intVector;
using driver::realVector;
using driver::st;

namespace {

// The instance's vectors as the entries take them.
struct Vectors {
  DriverState &d;
  double *y, *yp, *rtol, *atol, *dum;
  int32_t *idum;
  int32_t *jcross() const { return intVector(d.vec.JCROSS); }
  int32_t *jroot() const { return intVector(d.vec.JROOT); }
};

Vectors vectors() {
  DriverState &d = st();
  const DriverVectors &v = d.vec;
  return {d,
          realVector(v.Y),
          realVector(v.YP),
          realVector(v.RTOL),
          realVector(v.ATOL),
          realVector(v.DUM),
          intVector(v.IDUM)};
}

int callDeabm(Vectors &a) {
  DriverState &d = a.d;
  return RPDOA1(aadsff, &d.size.NX, &d.T, a.y, &d.TOUT, d.INFO, a.rtol, a.atol, d.RINFO,
                d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                &d.intScratch);
}

int callLsode(Vectors &a) {
  DriverState &d = a.d;
  return RPDOB1(aadsff, &d.size.NX, &d.T, a.y, &d.TOUT, d.INFO, a.rtol, a.atol, d.RINFO,
                d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                &d.intScratch, AADSJ1);
}

int callLsodar(Vectors &a) {
  DriverState &d = a.d;
  return RPDOC1(aadsff, &d.size.NX, &d.T, a.y, &d.TOUT, d.INFO, a.rtol, a.atol, d.RINFO,
                d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                &d.intScratch, AADSJ1, AADSFH, &d.size.NZ, a.jcross(), a.jroot());
}

int callDopri5(Vectors &a) {
  DriverState &d = a.d;
  return RPDOL1(aadsff, &d.size.NX, &d.T, a.y, &d.TOUT, d.INFO, a.rtol, a.atol, d.RINFO,
                d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                &d.intScratch);
}

int callDopri8(Vectors &a) {
  DriverState &d = a.d;
  return RPDOM1(aadsff, &d.size.NX, &d.T, a.y, &d.TOUT, d.INFO, a.rtol, a.atol, d.RINFO,
                d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                &d.intScratch);
}

int callGrk4t(Vectors &a) {
  DriverState &d = a.d;
  return RPDOR1(aadsff, &d.size.NX, &d.T, a.y, &d.TOUT, d.INFO, a.rtol, a.atol, d.RINFO,
                d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                &d.intScratch, AADSJ1);
}

// The root-finding entries whenever the block declares crossing functions, even
// while none is active: their work-array layout is the one the driver's
// root-finder marks (and the event restarts) assume.
int callDassl(Vectors &a) {
  DriverState &d = a.d;
  if (d.size.NZMAX > 0) {
    return RPDAB1(AADSFD, &d.size.NX, &d.T, a.y, a.yp, &d.TOUT, d.INFO, a.rtol, a.atol,
                  d.RINFO, d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                  &d.intScratch, AADSJ2, AADSFH, &d.size.NZ, a.jcross(), a.jroot());
  }
  return RPDAA1(AADSFD, &d.size.NX, &d.T, a.y, a.yp, &d.TOUT, d.INFO, a.rtol, a.atol, d.RINFO,
                d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
                &d.intScratch, AADSJ2);
}

int callOdassl(Vectors &a) {
  DriverState &d = a.d;
  if (d.size.NZMAX > 0) {
    return RPDAR1(AADSFD, &d.size.NEQ, &d.size.NX, &d.T, a.y, a.yp, &d.TOUT, d.INFO, a.rtol,
                  a.atol, d.RINFO, d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM,
                  &d.realScratch, &d.intScratch, AADSJ2, AADSFH, &d.size.NZ, a.jcross(),
                  a.jroot());
  }
  return RPDAC1(AADSFD, &d.size.NEQ, &d.size.NX, &d.T, a.y, a.yp, &d.TOUT, d.INFO, a.rtol,
                a.atol, d.RINFO, d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM,
                &d.realScratch, &d.intScratch, AADSJ2);
}

// Without an HMAX of the run's, MEXX bounds every step of an integration by TOUT
// - T at its start. A start at an event close before the next output point made
// that distance the bound of the rest of the run, at a cost growing as one over
// it (56 million evaluations for 1e-7). Such a start is handed the output
// interval it lies in as HMAX; where that is no longer than TOUT - T (the run's
// first start, a restart at an output point) MEXX sets its bound as before.
int callMexx(Vectors &a) {
  DriverState &d = a.d;
  const double interval = d.nextOutputTime - d.lastTOUT;
  const bool widened = d.INFO[kInfoStart - 1] == 0 && d.INFO[kInfoHmax - 1] == 0 &&
                       interval > 0.0 && interval > d.TOUT - d.T && std::isfinite(interval);
  const double runHmax = d.RINFO[kRinfoHmax - 1];
  if (widened) {
    d.INFO[kInfoHmax - 1] = 1;
    d.RINFO[kRinfoHmax - 1] = interval;
  }
  const int result =
      RPDAM1(aadsffHdae, d.dimensionRecord, &d.T, a.y, a.yp, &d.TOUT, d.INFO, a.rtol, a.atol,
             d.RINFO, d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM, &d.realScratch,
             &d.intScratch, AADSJ1);
  if (widened) {
    d.INFO[kInfoHmax - 1] = 0;
    d.RINFO[kRinfoHmax - 1] = runHmax;
  }
  return result;
}

// EULER and RKFIX2/3/4: the indicator values now and at the start of the call are
// the crossing slices of the current and the saved row. The method finds sign
// changes against the start values, so they are evaluated before its first call
// and handed over as the start values at every call.
int callRkfix(Vectors &a) {
  DriverState &d = a.d;
  double *g = realVector(d.vec.z), *g0 = realVector(d.vec.zPre);
  if (d.INFO[kInfoStart - 1] == 0) {
    int32_t control[kControlWords] = {0, 0, 0};
    if (AADSFH(control, &d.T, a.y, g, &d.realScratch, &d.intScratch) != 0) return kEntryFatal;
    countOn(d.evaluationTotal);
  }
  if (d.size.NZ > 0) std::copy(g, g + d.size.NZ, g0);
  return RPDOF1(aadsff, &d.size.NX, &d.T, a.y, &d.TOUT, d.INFO, d.RINFO, d.IINFO, &d.IDID,
                a.dum, &d.LDUM, &d.realScratch, &d.intScratch, g, g0, &d.size.NZ,
                &d.evaluationTotal, &d.gridOrigin);
}

int callIdassl(Vectors &a) {
  DriverState &d = a.d;
  return RPDAI1(AADSFD, AADSFI, d.dimensionRecord, &d.T, a.y, a.yp, &d.TOUT, d.INFO, a.rtol,
                a.atol, d.RINFO, d.IINFO, &d.IDID, a.dum, &d.LDUM, a.idum, &d.LIDUM,
                &d.realScratch, &d.intScratch, AADSJ2);
}

using Adapter = int (*)(Vectors &);

// By method number, 1 to 15.
constexpr Adapter kAdapters[kMethodCount] = {
    callDeabm,  callLsode, callLsode, callLsodar, callDopri5, callDopri8, callGrk4t, callDassl,
    callOdassl, callMexx,  callRkfix, callRkfix,  callRkfix,  callRkfix,  callIdassl,
};

}  // namespace

int aadsCallIntegrator() {
  DriverState &d = st();
  const int32_t method = cfg().algorithm;
  d.IDID = 0;
  // The selection refuses numbers outside 1..15; any other reaches DEABM's entry.
  const int row = (method >= 1 && method <= kMethodCount) ? method - 1 : 0;
  Vectors a = vectors();
  return kAdapters[row](a);
}
