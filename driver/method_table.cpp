#include "driver/method_table.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "driver/callbacks.h"
#include "driver/driver_internal.h"
#include "integrators/dassl/dassl.h"
#include "integrators/deabm/deabm.h"
#include "integrators/dopri/dopri.h"
#include "integrators/grk4t/grk4t.h"
#include "integrators/mexx/mexx.h"
#include "integrators/odepack/odepack.h"
#include "integrators/rkfix/rkfix.h"
#include "model/column_groups.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse_text.h"
#include "runtime/messages.h"
#include "runtime/message_printers.h"
#include "runtime/numbered_messages.h"

namespace {

using driver::cfg;
using driver::rec;
using driver::st;

// How the statistics at an output point read the method's progress: the time the
// method has integrated to (RINFO(7)) or the driver's T. The order reported is
// the property order where that is fixed (> 0), else the order of the last step.
enum class ProgressTime { kReached, kDriverT };

// How close ahead of T an output point may lie for a method to start towards it
// (methodStartUnit, driver/output_grid.h startableFrom): closer than 4 u
// max(|T|, |point|) it refuses the start or cannot step there, u the unit below.
//   kDriverEps      the driver's unit roundoff eps: DASSL's first call refuses a
//                   closer point (ODASSL and IDASSL share its checks); DEABM steps
//                   no shorter.
//   kHalfDriverEps  half of it: the first call of LSODE1, LSODE2 and LSODAR
//                   refuses a point within 2 eps max(|T|, |point|).
//   kDblEpsilon     DBL_EPSILON, the spacing of doubles at 1 (4 of it: two
//                   resolutions of the time): DOPRI5, DOPRI8, GRK4T and MEXX refuse
//                   no start and take a last step to any point T tells apart from
//                   itself (DOPRI extrapolates within 2 DBL_EPSILON |T|). Held to
//                   DASSL's distance, a run far from t = 0 is handed steps longer
//                   than its grid asks for, which their error test rejects while
//                   their least step lets them shrink no further (MEXX's is eps
//                   |T|, 1 at 1e14).
// The fixed-step methods are asked only without a fixed step of their own (their
// grid is then the output grid itself); they keep the driver's eps there, the
// distance the driver holds every method to before it asks.
enum class Start { kDriverEps, kHalfDriverEps, kDblEpsilon };

// One row per method, in method-number order.
struct MethodRow {
  char name[kMethodNameLength + 1];  // blank-padded
  const char *description;
  // Kind, state events, H0/HMAX/ORDMAX used, HMIN used, symbolic Jacobian used,
  // DASSL family, order, fixed step (MethodProperty order).
  int32_t property[kMethodPropertyRows];
  ProgressTime progress;
  WorkLengths (*workLengths)(const MethodSizes &);
  Start start;  // how close ahead an output point it starts towards may lie
};

constexpr MethodRow kMethods[kMethodCount] = {
    {"DEABM   ", "Multi-step solver for non-stiff ODE's (deabm of Shampine/Gordon/Watts)",
     {0, 0, 0, 0, 0, 0, -12, 0}, ProgressTime::kReached, deabmWorkLengths, Start::kDriverEps},
    {"LSODE1  ", "Multi-step solver for non-stiff ODE's (lsode of ODEPACK)",
     {0, 0, 1, 1, 0, 0, -5, 0}, ProgressTime::kReached, lsode1WorkLengths, Start::kHalfDriverEps},
    {"LSODE2  ", "Multi-step solver for stiff ODE's (lsode of ODEPACK)",
     {0, 0, 1, 1, 1, 0, -5, 0}, ProgressTime::kReached, lsode2WorkLengths, Start::kHalfDriverEps},
    {"LSODAR  ",
     "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)",
     {0, 1, 1, 1, 1, 0, -12, 0}, ProgressTime::kReached, lsodarWorkLengths, Start::kHalfDriverEps},
    {"DOPRI5  ",
     "One-step solver. Runge-Kutta method with 4/5 order formulae of Prince-Dormand.",
     {0, 0, 0, 0, 0, 0, 5, 0}, ProgressTime::kDriverT, dopri5WorkLengths, Start::kDblEpsilon},
    {"DOPRI8  ",
     "One-step solver. Runge-Kutta method with 7/8 order formulae of Prince-Dormand.",
     {0, 0, 0, 0, 0, 0, 8, 0}, ProgressTime::kDriverT, dopri8WorkLengths, Start::kDblEpsilon},
    {"GRK4T   ",
     "One-step solver for stiff and oscillating ODEs. Generalized Runge-Kutta of order 3/4 "
     "(grk4t of Kaps/Rentrop)",
     {0, 0, 1, 0, 1, 0, 4, 0}, ProgressTime::kDriverT, grk4tWorkLengths, Start::kDblEpsilon},
    {"DASSL   ", "DAE multi-step solver (dassl/dasslrt of Petzold modified by Brennick)",
     {1, 1, 1, 0, 1, 1, -5, 0}, ProgressTime::kReached, dasslWorkLengths, Start::kDriverEps},
    {"ODASSL  ", "HDAE multi-step solver (odassl of Fuehrer based on dassl of Petzold)",
     {2, 1, 1, 0, 1, 1, -5, 0}, ProgressTime::kReached, odasslWorkLengths, Start::kDriverEps},
    {"MEXX    ", "HDAE extrapolation solver (mexx-variant of Lubich)",
     {2, 1, 1, 0, 0, 0, -24, 0}, ProgressTime::kDriverT, mexxWorkLengths, Start::kDblEpsilon},
    {"EULER   ", "One-step solver with fixed stepsize and order 1",
     {0, 1, 0, 0, 0, 0, 1, 1}, ProgressTime::kDriverT, eulerWorkLengths, Start::kDriverEps},
    {"RKFIX2  ", "One-step solver with fixed stepsize and order 2",
     {0, 1, 0, 0, 0, 0, 2, 1}, ProgressTime::kDriverT, rkfix2WorkLengths, Start::kDriverEps},
    {"RKFIX3  ", "One-step solver with fixed stepsize and order 3",
     {0, 1, 0, 0, 0, 0, 3, 1}, ProgressTime::kDriverT, rkfix3WorkLengths, Start::kDriverEps},
    {"RKFIX4  ", "One-step solver with fixed stepsize and order 4",
     {0, 1, 0, 0, 0, 0, 4, 1}, ProgressTime::kDriverT, rkfix4WorkLengths, Start::kDriverEps},
    {"IDASSL  ", "DAE multi-step solver with inline integration (inline dassl)",
     {3, 0, 1, 0, 1, 1, -5, 0}, ProgressTime::kReached, idasslWorkLengths, Start::kDriverEps},
};

// The names as one text of 8-character fields, for the name lookup.
constexpr std::array<char, kMethodCount * 8 + 1> joinedNames() {
  std::array<char, kMethodCount * 8 + 1> text{};
  for (int m = 0; m < kMethodCount; ++m)
    for (int c = 0; c < 8; ++c) text[8 * m + c] = kMethods[m].name[c];
  return text;
}
constexpr std::array<char, kMethodCount * 8 + 1> kJoinedNames = joinedNames();

// Row of the table for a method number; numbers outside 1..15 read as method 1.
int rowOf(int32_t number) { return (number >= 1 && number <= kMethodCount) ? number - 1 : 0; }

void loadMethod(int32_t number) {
  DriverState &d = st();
  const int row = rowOf(number);
  dsuse_text::setField(d.methodName, kMethodNameLength, kMethods[row].name, kMethodNameLength);
  std::copy(std::begin(kMethods[row].property), std::end(kMethods[row].property), d.property);
}

bool sparseSolverAttached() { return st().sparseSolver != nullptr; }

// HDAE block sizes and NEQ as the selected switches f3, f4, f5 make them.
void setEquationCounts() {
  DriverState &d = st();
  DriverSizes &z = d.size;
  if (d.modelKind == 2) {
    const MethodRecord &m = cfg().method;
    z.NF[0] = z.declaredNF[0];
    z.NF[1] = z.declaredNF[1];
    z.NF[2] = m.f3 == 1 ? z.declaredNF[2] : 0;
    z.NF[3] = m.f4 == 1 ? z.declaredNF[3] : 0;
    z.NF[4] = m.f5 == 1 ? z.declaredNF[4] : 0;
    z.NEQ = z.NF[0] + z.NF[1] + z.NF[2] + z.NF[3] + z.NF[4];
  } else {
    z.NEQ = z.NX;
    z.NF[0] = z.NX;
    z.NF[1] = z.NF[2] = z.NF[3] = z.NF[4] = 0;
  }
}

// What the work-length functions need to know of the block and the experiment.
MethodSizes methodSizes() {
  const DriverState &d = st();
  MethodSizes z{};
  z.nx = d.size.NXMAX;
  z.nzmax = d.size.NZMAX;
  z.nz = d.size.NZ;
  z.neq = d.size.NEQ;
  for (int i = 0; i < 5; ++i) z.nf[i] = d.size.NF[i];
  z.ordmax = cfg().method.ordmax;
  z.sparse = sparseSolverAttached();
  const int32_t base = d.modelKind == 1 ? d.size.columnGroupBase : 0;
  z.grouped = iterationMatrixGrouping(rec().model, base, d.size.NXMAX).groups > 0;
  return z;
}

void releaseWorkArrays() {
  DriverState &d = st();
  const fint one = 1, realType = 3, intType = 1;
  fint length = 0;
  if (d.vec.IDUM != 0) dsstofree_(&d.vec.IDUM, &length, &one, &intType);
  if (d.vec.DUM != 0) dsstofree_(&d.vec.DUM, &length, &one, &realType);
  d.vec.IDUM = 0;
  d.vec.DUM = 0;
  d.LDUM = 0;
  d.LIDUM = 0;
}

void defaultMethod(int32_t stiff) {
  DriverState &d = st();
  DriverSettings &s = cfg();
  const SettingsRecord *settings = dsSettingsRecord();
  const TimeRecord *timeRecord = dsTimeRecord();
  if (settings != nullptr && settings->inlineIntegration != 0) {
    s.algorithm = kMethodEuler;
    if (timeRecord != nullptr && timeRecord->fixedStep > 0) s.maxFixedStep = timeRecord->fixedStep;
  } else {
    switch (d.modelKind) {
      case 0:
        if (d.size.NZ > 0) {
          s.algorithm = kMethodLsodar;
        } else {
          s.algorithm = stiff != 0 ? kMethodLsode2 : kMethodDeabm;
        }
        break;
      case 1:
        s.algorithm = kMethodDassl;
        break;
      case 2:
        s.algorithm = kMethodOdassl;
        break;
      case 3:
        s.algorithm = kMethodIdassl;
        break;
      default:
        s.algorithm = kMethodDeabm;
        break;
    }
  }
  loadMethod(s.algorithm);
}

void allocate(int32_t *status) {
  DriverState &d = st();
  *status = 0;
  setEquationCounts();
  const int32_t method = cfg().algorithm;
  const int64_t nx = d.size.NXMAX;
  const bool denseJacobian = (method == kMethodLsodar || method == kMethodDassl);
  const WorkLengths lengths = kMethods[rowOf(method)].workLengths(methodSizes());
  const bool tooLarge = (denseJacobian && !sparseSolverAttached() && nx * (nx + 17) > INT32_MAX) ||
                        lengths.real > INT32_MAX || lengths.integer > INT32_MAX;
  if (tooLarge) {
    char line[300];
    locSprintf(line,
               "Cannot allocate memory for dense Jacobian of size %ld\nA sparse Jacobian may work, "
               "and should give better performance.",
               static_cast<long>(nx));
    dsMessage(kMessageError, line);
    *status = 1;
    return;
  }
  releaseWorkArrays();
  rec().integrator.rkfix.queryFlag = 0;
  d.LIDUM = static_cast<int32_t>(lengths.integer);
  d.LDUM = static_cast<int32_t>(lengths.real);
  const fint one = 1;
  fint ierr = 0;
  if (d.LIDUM >= 1) {
    const fint type = 1;
    dsstoalloc_(&d.vec.IDUM, &d.LIDUM, &one, &type, &ierr);
    if (ierr != 0) {
      *status = ierr;
      return;
    }
  }
  // A model without states needs no real work array (the driver never calls the
  // integrator then).
  if (d.LDUM >= 1) {
    const fint type = 3;
    dsstoalloc_(&d.vec.DUM, &d.LDUM, &one, &type, &ierr);
    if (ierr != 0) *status = ierr;
  }
}

// INFO, RINFO and IINFO hold slot k (1-based) in element k - 1.
void reset() {
  DriverState &d = st();
  d.INFO[kInfoStart - 1] = 0;
  d.performanceEvalMark = 0;
  for (int slot : {kIinfoOrder, kIinfoEvaluations, kIinfoCrossingEvals}) d.IINFO[slot - 1] = 0;
  for (int slot : {kRinfoLastStep, kRinfoMinStep, kRinfoMaxStep}) d.RINFO[slot - 1] = 0;
  d.RINFO[kRinfoTimeReached - 1] = cfg().startTime;
}

void options() {
  DriverState &d = st();
  DriverSettings &s = cfg();
  MethodRecord &m = s.method;
  const int32_t method = s.algorithm;
  const bool fixedStep = methodIsFixedStep(method);
  const bool eventIteration = rec().dsuse.links.eventIterationFlag != 0;
  std::fill(std::begin(d.INFO), std::end(d.INFO), 0);
  if (fixedStep && m.grid == 3) m.grid = 1;
  auto set = [&d](int slot) { d.INFO[slot - 1] = 1; };
  set(kInfoVectorTol);
  if (m.grid == 3 && !eventIteration && !fixedStep) set(kInfoOneStep);
  if (m.grid < 5 || m.dense <= 2) set(kInfoTstop);
  if (m.jac != 0) set(kInfoAnalyticJac);
  if (fixedStep) {
    set(kInfoHmax);
    d.RINFO[kRinfoHmax - 1] = s.maxFixedStep > 0 ? s.maxFixedStep : d.outputIncrement;
    set(kInfoMaxord);
    d.IINFO[kIinfoMaxord - 1] = method - 10;
  } else {
    if (m.hmax > 0) {
      set(kInfoHmax);
      d.RINFO[kRinfoHmax - 1] = m.hmax;
    }
    if (m.ordmax > 0) {
      set(kInfoMaxord);
      d.IINFO[kIinfoMaxord - 1] = method == kMethodMexx ? std::max(m.ordmax, 2) : m.ordmax;
      if (method == kMethodLsodar) d.IINFO[kIinfoMaxord] = m.ordmax;  // IINFO(4)
    }
  }
  if (m.h0 > 0) {
    set(kInfoH0);
    d.RINFO[kRinfoH0 - 1] = m.h0;
  }
  if (method == kMethodLsode2) set(kInfoBdf);
  if (d.stepEvents != 0) set(kInfoStepEvents);
  if (m.hmin > 0) {
    set(kInfoHmin);
    d.RINFO[kRinfoHmin - 1] = m.hmin;
  }
  if (d.modelKind == 3) set(kInfoInline);

  std::fill(std::begin(d.callbackControl), std::end(d.callbackControl), 0);
  setEquationCounts();
  const DriverSizes &z = d.size;
  if (d.modelKind == 2) {
    d.hdaeControl[0] = 1;
    d.hdaeControl[1] = z.NF[1] > 0 ? 1 : 0;
    d.hdaeControl[2] = m.f3;
    d.hdaeControl[3] = m.f4;
    d.hdaeControl[4] = m.f5;
  } else {
    std::fill(std::begin(d.hdaeControl), std::end(d.hdaeControl), 0);
  }
  if (method == kMethodMexx) {
    d.dimensionRecord[0] = z.NF[0];
    d.dimensionRecord[1] = z.NF[3];
    d.dimensionRecord[2] = z.NF[4];
  } else if (method == kMethodIdassl) {
    d.dimensionRecord[0] = z.NX;
    d.dimensionRecord[1] = d.modelKind != 0 ? z.NX - z.declaredNF[0] : z.NX;
  }
  reset();
}

void derivative(dsIndex *index, int32_t *status) {
  dsInstance &r = rec();
  DriverState &d = r.driver;
  const int32_t nx = d.size.NX;
  double *x = driver::realVectorOf(r, d.vec.x);
  double *y = driver::realVectorOf(r, d.vec.Y);
  double *scale = driver::realVectorOf(r, d.vec.scale);
  double *derivativeInput = driver::derivativeInputOf(r);
  double *work = driver::realVectorOf(r, d.vec.derivWork);
  for (int i = 0; i < nx; ++i) x[i] = scale[i] * y[i];
  if (d.modelKind == 1) std::fill(derivativeInput, derivativeInput + nx, 0.0);
  d.callbackControl[2] = 0;
  fint ierr = 0;
  dsblockF(&d.blockNumber, d.callbackControl, &d.T, x, derivativeInput,
           driver::realVectorOf(r, d.vec.u), work, &ierr);
  *status = ierr;
  if (ierr == -888) {
    *index = d.vec.YP;
    return;
  }
  for (int i = 0; i < nx; ++i) work[i] /= scale[i];
  *index = d.vec.derivWork;
}

void statistics() {
  DriverState &d = st();
  const MethodRow &row = kMethods[rowOf(cfg().algorithm)];
  const int32_t fixedOrder = row.property[kPropOrder];
  d.performance[0] = row.progress == ProgressTime::kDriverT ? d.T : d.RINFO[kRinfoTimeReached - 1];
  d.performance[3] = fixedOrder > 0 ? fixedOrder : d.IINFO[kIinfoOrder - 1];
  d.performance[2] = d.RINFO[kRinfoLastStep - 1];
  d.performance[1] = static_cast<double>(d.evaluationCount) - d.performanceEvalMark;
  d.performanceEvalMark = d.evaluationCount;
}

void select(int32_t number, const char *name, int32_t nameGiven, int32_t *status,
            ftnlen nameLength) {
  *status = 0;
  if (number != 0) {
    if (number < 1 || number > kMethodCount) {
      *status = 2;
      return;
    }
    cfg().algorithm = number;
  } else {
    if (nameGiven == 0 || name == nullptr) return;
    char field[8];
    dsuse_text::setField(field, 8, name, std::max<ftnlen>(nameLength, 0));
    const fint mode = 0, count = kMethodCount;
    fint index = 0, ierr = 0;
    fstrFindName(field, &mode, kMethodNames, &count, &index, &ierr, 8, 8);
    if (ierr != 0 || index < 1 || index > kMethodCount) {
      *status = 2;
      return;
    }
    cfg().algorithm = index;
  }
  loadMethod(cfg().algorithm);
}

}  // namespace

const char *const kMethodNames = kJoinedNames.data();

int32_t methodProperty(int32_t number, MethodProperty row) {
  return kMethods[rowOf(number)].property[row];
}

bool methodIsFixedStep(int32_t number) { return methodProperty(number, kPropFixedStep) == 1; }

double methodStartUnit(int32_t number, double eps) {
  switch (kMethods[rowOf(number)].start) {
    case Start::kHalfDriverEps:
      return eps / 2;
    case Start::kDblEpsilon:
      return DBL_EPSILON;
    case Start::kDriverEps:
      break;
  }
  return eps;
}

void aadsMethod(const int32_t *action, const int32_t *stiff, int32_t *status, char *text,
                dsIndex *index, const int32_t *number, const char *name,
                const int32_t *nameGiven, ftnlen nameLength) {
  int32_t localStatus = 0;
  int32_t *result = status != nullptr ? status : &localStatus;
  *result = 0;
  switch (*action) {
    case kMethodActionDefault:
      defaultMethod(stiff != nullptr ? *stiff : 0);
      break;
    case kMethodActionDescribe: {
      DriverState &d = st();
      dsuse_text::setField(d.methodDescription, kMethodDescriptionLength,
                           kMethods[rowOf(cfg().algorithm)].description, -1);
      if (text != nullptr) std::memcpy(text, d.methodDescription, kMethodDescriptionLength);
      break;
    }
    case kMethodActionAllocate:
      allocate(result);
      break;
    case kMethodActionOptions:
      options();
      break;
    case kMethodActionReset:
      reset();
      break;
    case kMethodActionDerivative: {
      dsIndex localIndex = 0;
      derivative(index != nullptr ? index : &localIndex, result);
      break;
    }
    case kMethodActionStatistics:
      statistics();
      break;
    case kMethodActionSet:
      select(number != nullptr ? *number : 0, name, nameGiven != nullptr ? *nameGiven : 0, result,
             nameLength);
      break;
    case kMethodActionFree:
      releaseWorkArrays();
      break;
    default:
      break;
  }
}

void aadsMethodDefault(int32_t stiff, int32_t *status) {
  const int32_t action = kMethodActionDefault;
  aadsMethod(&action, &stiff, status, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

void aadsMethodDescribe(char *text, int32_t *status) {
  const int32_t action = kMethodActionDescribe;
  aadsMethod(&action, nullptr, status, text, nullptr, nullptr, nullptr, nullptr, 0);
}

void aadsMethodAllocate(int32_t *status) {
  const int32_t action = kMethodActionAllocate;
  aadsMethod(&action, nullptr, status, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

void aadsMethodOptions(int32_t *status) {
  const int32_t action = kMethodActionOptions;
  aadsMethod(&action, nullptr, status, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

void aadsMethodReset() {
  const int32_t action = kMethodActionReset;
  aadsMethod(&action, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

void aadsMethodDerivative(dsIndex *index, int32_t *status) {
  const int32_t action = kMethodActionDerivative;
  aadsMethod(&action, nullptr, status, nullptr, index, nullptr, nullptr, nullptr, 0);
}

void aadsMethodStatistics() {
  const int32_t action = kMethodActionStatistics;
  aadsMethod(&action, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

void aadsMethodSet(int32_t number, const char *name, int32_t nameGiven, int32_t *status,
                   ftnlen nameLength) {
  const int32_t action = kMethodActionSet;
  aadsMethod(&action, nullptr, status, nullptr, nullptr, &number, name, &nameGiven, nameLength);
}

void aadsMethodFree() {
  const int32_t action = kMethodActionFree;
  aadsMethod(&action, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}
