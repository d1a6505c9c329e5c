#include "driver/close_targets.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/driver_restart.h"
#include "driver/integrator_dispatch.h"
#include "driver/output_grid.h"
#include "integrators/integrator_api.h"

namespace driver {

namespace {

double startUnit() { return methodStartUnit(method(), st().eps); }

// The first time after t that the method starts towards from t (startableFrom):
// 4 unit max(|t|, |q|) ahead, settled on the doubles there.
double firstStartable(double t, double unit) {
  const double ahead = 4 * unit * std::fabs(t);
  double q = t + (t > 0 ? ahead / (1 - 4 * unit) : ahead);
  while (!startableFrom(t, q, unit) && std::isfinite(q)) q = std::nextafter(q, HUGE_VAL);
  return q;
}

// Where the method is taken past TOUT to: the first time it starts towards from T,
// or TOUT itself where that lies farther.
double reachOf(const DriverState &d) { return std::max(d.TOUT, firstStartable(d.T, startUnit())); }

// The slopes of the scaled states at T, into `slopes` (NX of them): the DASSL
// family keeps them with the states; the other methods ask the model, which of
// an HDAE gives those of its differential part only. Returns how many, from the
// first on, hold a slope: none where the model fails.
int slopesAt(DriverState &d, std::vector<double> &slopes) {
  const int nx = d.size.NX;
  slopes.assign(nx, 0.0);
  const double *from = realVector(d.vec.YP);
  int given = nx;
  if (d.property[kPropDasslFamily] != 1) {
    dsIndex index = 0;
    int32_t status = 0;
    aadsMethodDerivative(&index, &status);
    if (status != 0) return 0;
    from = realVector(index);
    if (d.modelKind == 2) given = std::min(nx, d.size.NF[0]);
  }
  std::copy(from, from + given, slopes.begin());
  return given;
}

}  // namespace

[[gnu::cold, gnu::noinline]] bool closeTargetFromStart(const DriverState &d) {
  if (fixedStepMethod() || d.size.NX == 0) return false;
  // T is an event's time (the event was handled, the method restarted) or a time
  // the method was taken back to, or TOUT is an event (stopKind 2 or 3).
  if (d.eventPending != 1 && d.stopKind < 2 && d.closeRestartMark != d.restartTotal) return false;
  if (!(d.TOUT > d.T) || startableFrom(d.T, d.TOUT, startUnit())) return false;
  if (rec().embedded == 0) return true;
  return d.TOUT != d.runEndTime && reachOf(d) <= rec().input.experiment.StopTime;
}

[[gnu::cold, gnu::noinline]] int integratePastCloseTarget() {
  DriverState &d = st();
  const int nx = d.size.NX;
  const double target = d.TOUT, start = d.T;
  double *y = realVector(d.vec.Y);
  double *yp = realVector(d.vec.YP);
  const std::vector<double> y0(y, y + nx);
  std::vector<double> f0, f1;
  const int givenAtStart = slopesAt(d, f0);

  const double reach = reachOf(d);
  d.TOUT = reach;
  d.RINFO[kRinfoTstop - 1] = std::max(d.RINFO[kRinfoTstop - 1], reach);
  const int entry = aadsCallIntegrator();
  d.TOUT = target;
  if (entry == kEntryFatal || d.IDID < 0 || !(d.T > target)) return entry;
  // A crossing or a step event past TOUT is found again from TOUT, unless the
  // driver counts it as TOUT's own time: then it is handled there as it stands.
  const bool crossing = d.IDID == kIdidRoot || d.IDID == kIdidRootRestart ||
                        d.IDID == kIdidRootAtStep || d.IDID == kIdidStepEvent;
  if (crossing && std::fabs(d.T - target) <= teps() * std::fabs(d.T) &&
      sameRunTime(d.T, target, teps(), d.gridOrigin)) {
    return entry;
  }

  // Cubic Hermite interpolation at TOUT between (start, y0, f0) and (T, y, f1); a
  // slope the model does not give at both ends is the secant's.
  const double h = d.T - start;
  const int given = std::min(givenAtStart, slopesAt(d, f1));
  for (int i = given; i < nx; ++i) f0[i] = f1[i] = (y[i] - y0[i]) / h;
  const double s = (target - start) / h;
  const double s2 = s * s, s3 = s2 * s;
  const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = 3 * s2 - 2 * s3,
               h11 = s3 - s2;
  const double d00 = (6 * s2 - 6 * s) / h, d10 = 3 * s2 - 4 * s + 1, d11 = 3 * s2 - 2 * s;
  for (int i = 0; i < nx; ++i) {
    const double y1 = y[i];
    y[i] = h00 * y0[i] + h10 * h * f0[i] + h01 * y1 + h11 * h * f1[i];
    yp[i] = d00 * (y0[i] - y1) + d10 * f0[i] + d11 * f1[i];
  }
  d.T = target;
  double *x = realVector(d.vec.x);
  const double *scale = realVector(d.vec.scale);
  for (int i = 0; i < nx; ++i) x[i] = y[i] * scale[i];
  if (!driverRestartWithDerivatives()) return kEntryFatal;
  d.closeRestartMark = d.restartTotal;
  d.IDID = kIdidTout;
  return entry;
}

[[gnu::cold, gnu::noinline]] bool closePointStrandsTheMethod(const DriverState &d) {
  const double point = d.TOUT, end = d.runEndTime;
  // TOUT is an output point alone, ahead of T, and the method restarts at T.
  if (d.stopKind > 1 || point != d.nextOutputTime || !(point > d.T && point < end) ||
      d.INFO[kInfoStart - 1] != 0) {
    return false;
  }
  if (rec().embedded == 0 || fixedStepMethod() || d.size.NX == 0 || cfg().method.grid != 1) {
    return false;
  }
  const double unit = startUnit();
  return !startableFrom(d.T, point, unit) && !startableFrom(point, end, unit);
}

}  // namespace driver
