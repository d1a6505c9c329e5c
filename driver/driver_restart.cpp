#include "driver/driver_restart.h"

#include <algorithm>
#include <iterator>

#include "driver/driver_internal.h"
#include "driver/method_table.h"
#include "runtime/dsblock.h"

using driver::realVector;
using driver::st;

fint driverConsistentDerivatives() {
  DriverState &d = st();
  if (d.modelKind != 0 && d.modelKind != 2) return 0;
  const int nx = d.size.NX;
  double *x = realVector(d.vec.x);
  double *xd = realVector(d.vec.xd);
  double *work = realVector(d.vec.derivWork);
  double *yp = realVector(d.vec.YP);
  const double *s = realVector(d.vec.scale);
  const int taken = d.modelKind == 2 ? std::min(nx, d.size.NF[0]) : nx;
  if (d.modelKind == 2) d.hdaeControl[0] = 1;
  fint ierr = 0;
  dsblockF(&d.blockNumber, d.callbackControl, &d.T, x, driver::derivativeInputOf(driver::rec()),
           realVector(d.vec.u), work, &ierr);
  if (ierr != 0) return ierr;
  for (int i = 0; i < nx; ++i) {
    xd[i] = i < taken ? work[i] : 0.0;
    yp[i] = xd[i] / s[i];
  }
  return 0;
}

void driverRestartMethod() {
  DriverState &d = st();
  countOn(d.evaluationTotal, d.IINFO[kIinfoCrossingEvals - 1]);
  countOn(d.jacobianTotal, d.IINFO[kIinfoJacobians - 1]);
  countOn(d.stepTotal, d.IINFO[kIinfoSteps - 1]);
  countOn(d.restartTotal);
  for (int slot : {kIinfoEvaluations, kIinfoCrossingEvals, kIinfoJacobians, kIinfoSteps}) {
    d.IINFO[slot - 1] = 0;
  }
  std::fill(std::begin(d.callbackControl), std::end(d.callbackControl), 0);
  aadsMethodReset();
}

bool driverRestartWithDerivatives() {
  DriverState &d = st();
  d.lastIndicatorTime = d.T - 1;
  driverRestartMethod();
  if ((driver::cfg().out.lxd == 1 || d.property[kPropDasslFamily] == 1) && d.size.NX > 0) {
    return driverConsistentDerivatives() == 0;
  }
  return true;
}
