#include "driver/driver_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "driver/callbacks.h"
#include "driver/driver_internal.h"
#include "driver/method_table.h"
#include "driver/output_grid.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse.h"
#include "runtime/dsuse_text.h"
#include "runtime/messages.h"

using driver::cfg;
using driver::driverMessage;
using driver::driverNote;
using driver::realVector;
using driver::rec;
using driver::st;

namespace {

constexpr fint kRealType = 3;
constexpr fint kIntType = 1;

void freeVector(dsIndex *index, fint type) {
  if (*index == 0) return;
  const fint one = 1;
  fint length = 0;
  dsstofree_(index, &length, &one, &type);
  *index = 0;
}

bool allocVector(dsIndex *index, fint length, fint type) {
  const fint one = 1;
  fint ierr = 0;
  dsstoalloc_(index, &length, &one, &type, &ierr);
  return ierr == 0;
}

// The slices of a result row: time, x, u, y, z, w, xd.
void sliceRow(dsIndex row, dsIndex *x, dsIndex *u, dsIndex *y, dsIndex *z, dsIndex *w,
              dsIndex *xd) {
  const DriverSizes &s = st().size;
  *x = row + 1;
  *u = *x + s.NXMAX;
  *y = *u + s.NU;
  *z = *y + s.NY;
  *w = *z + s.NZMAX;
  *xd = *w + s.NW;
}

void setDefaults(const double *reals, const fint *ints) {
  DriverSettings &s = cfg();
  const DriverState &d = st();
  MethodRecord &m = s.method;
  s.stopTime = reals[kBlockRealStopTime - 1];
  s.dT = reals[kBlockRealIncrement - 1];
  s.tolerance = reals[kBlockRealTolerance - 1];
  s.maxFixedStep = reals[kBlockRealFixedStep - 1];
  m.hmax = reals[kBlockRealHmax - 1];
  m.hmin = reals[kBlockRealHmin - 1];
  m.h0 = reals[kBlockRealH0 - 1];
  m.delaym = reals[kBlockRealDelayMin - 1];
  s.nCom = ints[kBlockIntIntervals - 1];
  m.dense = ints[kBlockIntDense - 1];
  m.fmax = ints[kBlockIntFmax - 1];
  m.ordmax = ints[kBlockIntOrdmax - 1];
  m.grid = 1;
  m.nt = 1;
  m.evgrid = 1;
  m.evu = 1;
  m.error = 0;
  m.jac = (d.analyticJacobian != 0 && d.modelKind != 2) ? 1 : 0;
  m.xd0c = 0;
  m.evuord = 0;
  m.f3 = d.size.declaredNF[2] > 0 ? 1 : 0;
  m.f4 = d.size.declaredNF[3] > 0 ? 1 : 0;
  m.f5 = d.size.declaredNF[4] > 0 ? 1 : 0;
  m.debug = 0;
  m.pdebug = 100;
  m.eviter = 20;
  m.teps = 100 * d.eps;
  m.eveps = 1e-10;
  m.tscale = 1;
  m.fexcep = 1;
  m.shared = 1;
  m.memkey = 2473;
  ResultSwitches &o = s.out;
  o.lprec = ints[kBlockIntPrecision - 1] == 2 ? 0 : 1;
  o.lx = o.lxd = o.lu = o.ly = o.lw = o.la = o.lres = o.lform = 1;
  o.lz = o.lperf = o.levent = o.lshare = 0;
}

// Output increment from the experiment (step 2 of the start). False after a
// reported failure.
bool chooseOutputIncrement() {
  DriverState &d = st();
  DriverSettings &s = cfg();
  const TimeRecord *timeRecord = dsTimeRecord();
  if (rec().embedded != 0) {
    if (timeRecord != nullptr && timeRecord->outputInterval != 0) {
      d.outputIncrement = timeRecord->outputInterval;
      return true;
    }
    if (s.maxFixedStep > 0) {
      d.outputIncrement = s.maxFixedStep;
      return true;
    }
  }
  const double span = s.stopTime - s.startTime;
  if (s.nCom < 1 && s.dT <= 0) {
    driverMessage(kMessageError, 40);
    return false;
  }
  if (s.nCom < 1) {
    d.outputIncrement = s.dT;
  } else if (s.dT > 0) {
    const double perInterval = span / s.nCom;
    if (perInterval != s.dT) {
      if (perInterval > s.dT) {
        const int32_t n = std::min(s.nCom, outputIntervalsOf(span, s.dT));
        if (n != s.nCom) {
          s.nCom = n;
          driver::noteIntervals(n);
        }
      } else {
        const double old = s.dT;
        s.dT = perInterval;
        driver::noteGridSize(old, s.dT);
      }
    }
    d.outputIncrement = s.dT;
  } else {
    d.outputIncrement = span / s.nCom;
  }
  return true;
}

// Fixed steps and sampling rate (steps 3 and 4 of the start).
void fitFixedStep() {
  DriverState &d = st();
  DriverSettings &s = cfg();
  const bool fixedStep = methodIsFixedStep(s.algorithm);
  const SettingsRecord *settings = dsSettingsRecord();
  const TimeRecord *timeRecord = dsTimeRecord();
  if (settings != nullptr && timeRecord != nullptr && settings->inlineIntegration == 2 &&
      timeRecord->fixedStep > 0) {
    const double rate = timeRecord->fixedStep;
    if (fixedStep) {
      const double step = s.maxFixedStep != 0 ? s.maxFixedStep : d.outputIncrement;
      if (step > rate) {
        s.maxFixedStep = rate;
        if (step > rate / 0.999) {
          char line[200];
          locSprintf(line, "NOTE: Decreasing fixed step-size\n from %g to sampling rate %g.", step,
                     rate);
          driverNote(line);
        }
      }
    } else {
      s.method.h0 = rate;
    }
  }
  d.stepsPerOutput = 1;
  // A fixed step that is not positive means "none" (the increment is used).
  if (!fixedStep || s.maxFixedStep <= 0 || s.maxFixedStep == d.outputIncrement) return;
  char line[200];
  if (s.maxFixedStep > d.outputIncrement) {
    locSprintf(line, "NOTE: Increasing output interval\n from %g to fixed step-size %g.",
               d.outputIncrement, s.maxFixedStep);
    driverNote(line);
    d.outputIncrement = s.maxFixedStep;
    return;
  }
  const double ratio = d.outputIncrement / s.maxFixedStep;
  const int32_t k = std::max(1, truncInt(ratio + 0.5));
  const double increment = k * s.maxFixedStep;
  if (std::fabs(ratio - k) > 1e-6) {
    locSprintf(line,
               "NOTE: Adjusting output interval\n from %g to %g which is closest multiple of "
               "fixed step-size",
               d.outputIncrement, increment);
    driverNote(line);
  }
  d.outputIncrement = increment;
  d.stepsPerOutput = k;
}

}  // namespace

void aadsInit(const fint *blockNumber, const fint *dsuseArgument, const char *blockName,
              fint *status, ftnlen nameLength) {
  DriverState &d = st();
  DriverSettings &s = cfg();
  *status = 0;
  d.blockNumber = *blockNumber;
  dsuse_text::setField(d.blockName, kBlockNameLength, blockName, std::max<ftnlen>(nameLength, 0));
  d.eps = 1e-14;

  fint info[3] = {0, 0, 0};
  fint dims[20] = {};
  double reals[kBlockRealCount] = {};
  fint ints[kBlockIntCount] = {};
  fint ierr = 0;
  DSUSE(&d.blockNumber, dsuseArgument, info, dims, &s.startTime, &d.vec.x0, &d.vec.xd0,
        &d.vec.scale, reals, ints, &d.outputsNeedDerivatives, &d.auxiliariesNeedDerivatives,
        &ierr);
  if (ierr != 0) {
    *status = ierr;
    return;
  }
  d.stiff = ints[kBlockIntStiff - 1];
  aadsInitVectors(info, dims, reals, ints, status);
  if (*status != 0) {
    fint spare = 0, closeStatus = 0;
    dsblockC(&d.blockNumber, &spare, &closeStatus);
    *status = 1;
  }
}

void aadsInitVectors(const fint *blockInfo, const fint *sizes, const double *reals,
                     const fint *ints, fint *status) {
  DriverState &d = st();
  DriverSettings &s = cfg();
  *status = 0;

  // Block.
  d.modelKind = (sizes[11] + sizes[12] > 0) ? blockInfo[0] : 0;
  d.stepEvents = blockInfo[1];
  if (driver::modelIntegerOptionOf(9) != 0) {
    s.steadySettings[0] = 1;
    d.stepEvents = 1;
    rec().dsuse.block.stepEvents = 1;
  }
  const int steadyKeys[4] = {10, 11, 15, 21};
  for (int k = 0; k < 4; ++k) s.steadySettings[k + 1] = driver::modelIntegerOptionOf(steadyKeys[k]) != 0;
  if (driver::modelRealOptionOf(4) > 0) d.stepEvents = 1;
  d.analyticJacobian = blockInfo[2];

  // Sizes.
  DriverSizes &z = d.size;
  z.NXMAX = z.NX = sizes[0];
  z.NU = sizes[1];
  z.NY = sizes[2];
  z.NZMAX = z.NZ = sizes[3];
  z.NW = sizes[4];
  for (int k = 0; k < 3; ++k) z.extra[k] = sizes[5 + k];
  for (int k = 0; k < 3; ++k) z.further[k] = sizes[8 + k];
  z.further[3] = sizes[16];
  z.NEQ = 0;
  for (int k = 0; k < 5; ++k) {
    z.declaredNF[k] = z.NF[k] = sizes[11 + k];
    z.NEQ += z.NF[k];
  }
  z.rowLength = 1 + z.NXMAX + z.NU + z.NY + z.NZMAX + z.NW + z.NXMAX;
  z.inlineLimit = 5 * z.NXMAX + 1;

  // Storage.
  aadsFreeRows();
  DriverVectors &v = d.vec;
  if (!allocVector(&v.currentRow, 5 * z.NXMAX + 1 + z.rowLength, kRealType) ||
      !allocVector(&v.savedRow, z.rowLength, kRealType)) {
    *status = 1;
    return;
  }
  sliceRow(v.currentRow, &v.x, &v.u, &v.y, &v.z, &v.w, &v.xd);
  sliceRow(v.savedRow, &v.xPre, &v.uPre, &v.yPre, &v.zPre, &v.wPre, &v.xdPre);
  if (z.NXMAX >= 1) {
    const fint work = d.modelKind == 2 ? std::max(z.NEQ, 1) : z.NXMAX;
    if (!allocVector(&v.derivWork, work, kRealType) ||
        !allocVector(&v.Y, z.NXMAX, kRealType) || !allocVector(&v.YP, z.NXMAX, kRealType) ||
        !allocVector(&v.ATOL, z.NXMAX, kRealType) || !allocVector(&v.RTOL, z.NXMAX, kRealType)) {
      *status = 1;
      return;
    }
  }
  if (z.NZMAX >= 1) {
    if (!allocVector(&v.JCROSS, z.NZMAX, kIntType) || !allocVector(&v.JROOT, z.NZMAX, kIntType)) {
      *status = 1;
      return;
    }
  }

  setDefaults(reals, ints);
  fint methodStatus = 0;
  aadsMethodDefault(d.stiff, &methodStatus);
  aadsMethodDescribe(nullptr, &methodStatus);
}

void aadsStart(fint *status) {
  DriverState &d = st();
  DriverSettings &s = cfg();
  const DriverSizes &z = d.size;
  DriverVectors &v = d.vec;
  *status = 0;
  d.ACTION = 1;
  fint setStatus = 0;
  aadsMethodSet(s.algorithm, nullptr, 0, &setStatus, 0);
  if (setStatus != 0) {
    *status = 1;
    return;
  }
  if (!chooseOutputIncrement()) {
    aadsMethodFree();
    *status = 1;
    return;
  }
  fitFixedStep();
  const bool fixedStep = methodIsFixedStep(s.algorithm);

  if (s.method.grid == 2 && s.ntgrid > 0) {
    const double *tgrid = realVector(s.tgridIndex);
    d.gridOrigin = tgrid[0];
    d.runEndTime = tgrid[s.ntgrid - 1];
  } else {
    d.gridOrigin = s.startTime;
    d.runEndTime = s.stopTime;
  }

  double *x = realVector(v.x), *xd = realVector(v.xd);
  double *x0 = realVector(v.x0), *xd0 = realVector(v.xd0);
  double *y = realVector(v.Y), *yp = realVector(v.YP), *scale = realVector(v.scale);
  for (int i = 0; i < z.NX; ++i) {
    y[i] = 0;
    yp[i] = 0;
    x[i] = x0[i];
    xd[i] = xd0[i];
  }
  aadsMethodFree();
  fint methodStatus = 0;
  aadsMethodAllocate(&methodStatus);
  if (methodStatus == 0) aadsMethodOptions(&methodStatus);
  if (methodStatus != 0) {
    aadsMethodFree();
    *status = 1;
    return;
  }
  if (fixedStep) {
    d.INFO[kInfoInline - 1] = d.stepsPerOutput;
    d.INFO[kInfoInline] = 0;  // INFO(21)
  }

  d.T = d.gridOrigin;
  realVector(v.currentRow)[0] = d.T;
  realVector(v.savedRow)[0] = d.T;

  double *atol = realVector(v.ATOL), *rtol = realVector(v.RTOL);
  for (int i = 0; i < z.NX; ++i) {
    atol[i] = s.tolerance;
    if (scale[i] >= 0) {
      rtol[i] = s.tolerance;
    } else {
      rtol[i] = 0;
      scale[i] = -scale[i];
    }
  }
  if (d.modelKind == 2 && s.algorithm == kMethodMexx && s.method.f3 == 0 && s.method.f4 == 1) {
    // The tolerance vectors hold NXMAX elements; the part beyond them is not stored.
    const int first = z.NF[0] + z.NF[1];
    const int last = std::min(first + z.NF[3], z.NXMAX);
    for (int i = first; i < last; ++i) atol[i] = s.tolerance * 1e8;
  }

  d.outputPointCount = 0;
  d.timeEventCount = d.inputEventCount = d.stateEventCount = d.stepEventCount = 0;
  d.eventRowCount = 0;
  d.evaluationCount = 0;
  d.stepTotal = d.evaluationTotal = d.jacobianTotal = d.restartTotal = 0;
  for (int slot : {kIinfoEvaluations, kIinfoCrossingEvals, kIinfoJacobians, kIinfoSteps}) {
    d.IINFO[slot - 1] = 0;
  }
  d.lastIndicatorTime = d.gridOrigin - 1;
  d.closeRestartMark = -1;

  if (z.NZ >= 1 && d.property[kPropStateEvents] == 0) {
    driverMessage(kMessageError, 45, {}, {z.NZ}, d.methodName, kMethodNameLength);
    aadsMethodFree();
    *status = 1;
    return;
  }

  d.timeEventPending = d.TEVENT[0] > d.T ? 1 : 0;
  d.stopKind = 2;
  aadsNextEvent();

  for (int i = 0; i < z.NX; ++i) {
    x[i] = x0[i];
    xd[i] = xd0[i];
    y[i] = x[i] / scale[i];
    yp[i] = xd[i] / scale[i];
  }

  if (s.method.grid == 4) {
    fint set = 0;
    double increment = 0;
    dsuseGetFlaggedReal(&set, &increment);
    if (set != 0 && increment != 0) {
      d.outputIncrement = increment;
    } else {
      driverMessage(kMessageWarning, 72, {d.outputIncrement});
    }
  }

  d.maxOrderUsed = std::max(d.property[kPropOrder], 0);
  d.minStepUsed = z.NX != 0 ? d.runEndTime - d.gridOrigin : 0;
  d.runLength = d.minStepUsed;
  d.evaluationLimit = s.method.fmax;
  d.tgridCursor = s.tgridIndex;
  d.maxStepUsed = 0;
  d.nextOutputTime = d.lastTOUT = d.TOUT = d.gridOrigin;
  std::fill(std::begin(d.IDIDcount), std::end(d.IDIDcount), 0);
  d.outputIndex = 0;
  d.eventPending = 0;
  d.resultRowMode = 0;
  d.outputDue = 1;
  std::fill(std::begin(d.eventFlags), std::end(d.eventFlags), 0);
  d.endGuard = outputEndGuard(d.gridOrigin, d.runEndTime, d.eps);
}

void aadsStartBlock(fint *status) {
  DriverState &d = st();
  DriverSettings &s = cfg();
  const DriverSizes &z = d.size;
  DriverVectors &v = d.vec;
  const MethodRecord &m = s.method;
  *status = 0;
  const bool fixedStep = methodIsFixedStep(s.algorithm);

  double simReals[5] = {m.teps, m.delaym, s.stopTime, m.eveps, s.tolerance};
  // Added in 32 unsigned bits: a debug word near the top of the range (an importer
  // may set any) wraps instead of overflowing.
  uint32_t debugFlags = static_cast<uint32_t>(m.debug) & ~1u;
  if ((m.debug & 1) != 0) {
    if (m.pdebug > 4) debugFlags += 6;
    if (m.pdebug > 9) debugFlags += 0x40;
    if (m.pdebug > 10) debugFlags += 0x80;
    if (m.pdebug >= 80) debugFlags += 0x1000;
  }
  fint simInts[4] = {s.out.lprec == 1 ? 3 : 2, static_cast<fint>(debugFlags), m.eviter,
                     fixedStep ? 1 : 0};

  SettingsRecord *settings = dsSettingsRecord();
  if (settings != nullptr) {
    settings->fixedStepMode = (fixedStep && methodProperty(s.algorithm, kPropOrder) == 1) ? 2 : 0;
    if (settings->inlineIntegration == 1 && s.algorithm != kMethodEuler) {
      driverMessage(kMessageWarning, 79);
      *status = 1;
      return;
    }
  }
  rec().toolLink.fixedStepsPerSecond = (fixedStep && s.maxFixedStep != 0) ? 1 / s.maxFixedStep : 0;

  dsuseSetSimInfo(simReals, simInts);
  int32_t *jcross = driver::intVector(v.JCROSS);
  std::fill(jcross, jcross + z.NZMAX, 0);
  double *xd = realVector(v.xd), *xd0 = realVector(v.xd0), *x0 = realVector(v.x0);
  std::copy(xd0, xd0 + z.NXMAX, xd);
  if (d.modelKind == 3) {
    std::copy(x0, x0 + z.NXMAX, xd + z.NXMAX);
    xd[2 * z.NXMAX] = 0;
  }

  d.TEVENT[0] = d.TEVENT[1] = d.T;
  fint dimNew[2] = {z.NXMAX, z.NZMAX};
  fint ierr = 0;
  dsblockS(&d.blockNumber, &d.T, x0, xd, realVector(v.u), d.TEVENT, jcross, dimNew, &ierr);
  if (ierr != 0) {
    *status = ierr;
    return;
  }
  std::copy(xd, xd + z.NXMAX, xd0);
  if (dimNew[0] < 0 || dimNew[0] > z.NXMAX) {
    driverMessage(kMessageError, 42, {}, {dimNew[0], z.NXMAX});
    *status = 1;
    return;
  }
  d.size.NX = dimNew[0];
  if (dimNew[1] < 0 || dimNew[1] > z.NZMAX) {
    driverMessage(kMessageError, 43, {}, {dimNew[1], z.NZMAX});
    *status = 1;
    return;
  }
  d.size.NZ = dimNew[1];
  for (int i = 0; i < z.NZMAX; ++i) {
    if (jcross[i] < -1 || jcross[i] > 1) {
      driverMessage(kMessageError, 44, {}, {i + 1, jcross[i]});
      *status = 1;
      return;
    }
  }
}

void aadsFree() {
  DriverState &d = st();
  DriverVectors &v = d.vec;
  aadsFreeRows();
  aadsMethodFree();
  if (d.size.NXMAX > 0) {
    for (dsIndex *index : {&v.x0, &v.xd0, &v.scale, &v.derivWork, &v.Y, &v.YP, &v.ATOL, &v.RTOL}) {
      freeVector(index, kRealType);
    }
  }
  if (d.size.NZMAX > 0) {
    freeVector(&v.JCROSS, kIntType);
    freeVector(&v.JROOT, kIntType);
  }
  dsuseFreeParameters();
  dsuseFreeSignals();
  // The model's real, integer and third work vectors (the parameter vectors went
  // with the parameter tables).
  dsInstance &r = rec();
  const DsblockLinks &links = r.dsuse.links;
  if (links.realWorkSize > 0) freeVector(&r.blockVectors[3], kRealType);
  if (links.intWorkSize > 0) freeVector(&r.blockVectors[4], kIntType);
  if (links.stringVectorSize > 0) freeVector(&r.blockVectors[5], 4);
  dsSetBlockPointers(nullptr, nullptr);
}

void aadsNextEvent() {
  DriverState &d = st();
  const double teps = cfg().method.teps;
  d.TEVENT[1] = std::max(d.TEVENT[1], d.TEVENT[0]);
  if (d.inputEventPending == 0) {
    d.eventOrder = 0;
    d.nextEventTime = d.TEVENT[0];
    d.eventBound = d.TEVENT[1];
    if (d.timeEventPending == 0) d.stopKind = 0;
    return;
  }
  const double input = d.nextInputTime;
  if (d.timeEventPending == 0) {
    d.eventOrder = 0;
    d.nextEventTime = d.eventBound = input;
    return;
  }
  const double timeEvent = d.TEVENT[0];
  if (std::fabs(input - timeEvent) <= teps * std::fabs(std::min(input, timeEvent)) &&
      sameRunTime(input, timeEvent, teps, d.gridOrigin)) {
    d.eventOrder = 2;
    d.nextEventTime = std::min(input, timeEvent);
    d.eventBound = input < timeEvent ? std::max(input, d.TEVENT[1]) : d.TEVENT[1];
  } else if (timeEvent < input) {
    d.eventOrder = 3;
    d.nextEventTime = timeEvent;
    d.eventBound = std::min(input, d.TEVENT[1]);
  } else {
    d.eventOrder = 1;
    d.nextEventTime = d.eventBound = input;
  }
}
