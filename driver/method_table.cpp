#include "driver/method_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "driver/callbacks.h"
#include "driver/driver_internal.h"
#include "runtime/block_records.h"
#include "runtime/c_locale.h"
#include "runtime/dsblock.h"
#include "runtime/dsuse_text.h"
#include "runtime/messages.h"
#include "runtime/message_printers.h"
#include "runtime/numbered_messages.h"

const char kMethodNames[kMethodCount * 8 + 1] =
    "DEABM   LSODE1  LSODE2  LSODAR  DOPRI5  DOPRI8  GRK4T   DASSL   ODASSL  MEXX    EULER   "
    "RKFIX2  RKFIX3  RKFIX4  IDASSL  ";

namespace {

using driver::cfg;
using driver::rec;
using driver::st;

// One row per method: kind, state events, H0/HMAX/ORDMAX used, HMIN used,
// symbolic Jacobian used, DASSL family, order, fixed step.
constexpr std::array<std::array<int32_t, kMethodPropertyRows>, kMethodCount> kProperties = {{
    {0, 0, 0, 0, 0, 0, -12, 0},  // DEABM
    {0, 0, 1, 1, 0, 0, -5, 0},   // LSODE1
    {0, 0, 1, 1, 1, 0, -5, 0},   // LSODE2
    {0, 1, 1, 1, 1, 0, -12, 0},  // LSODAR
    {0, 0, 0, 0, 0, 0, 5, 0},    // DOPRI5
    {0, 0, 0, 0, 0, 0, 8, 0},    // DOPRI8
    {0, 0, 1, 0, 1, 0, 4, 0},    // GRK4T
    {1, 1, 1, 0, 1, 1, -5, 0},   // DASSL
    {2, 1, 1, 0, 1, 1, -5, 0},   // ODASSL
    {2, 1, 1, 0, 0, 0, -24, 0},  // MEXX
    {0, 1, 0, 0, 0, 0, 1, 1},    // EULER
    {0, 1, 0, 0, 0, 0, 2, 1},    // RKFIX2
    {0, 1, 0, 0, 0, 0, 3, 1},    // RKFIX3
    {0, 1, 0, 0, 0, 0, 4, 1},    // RKFIX4
    {3, 0, 1, 0, 1, 1, -5, 0},   // IDASSL
}};

constexpr const char *kDescriptions[kMethodCount] = {
    "Multi-step solver for non-stiff ODE's (deabm of Shampine/Gordon/Watts)",
    "Multi-step solver for non-stiff ODE's (lsode of ODEPACK)",
    "Multi-step solver for stiff ODE's (lsode of ODEPACK)",
    "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)",
    "One-step solver. Runge-Kutta method with 4/5 order formulae of Prince-Dormand.",
    "One-step solver. Runge-Kutta method with 7/8 order formulae of Prince-Dormand.",
    "One-step solver for stiff and oscillating ODEs. Generalized Runge-Kutta of order 3/4 "
    "(grk4t of Kaps/Rentrop)",
    "DAE multi-step solver (dassl/dasslrt of Petzold modified by Brennick)",
    "HDAE multi-step solver (odassl of Fuehrer based on dassl of Petzold)",
    "HDAE extrapolation solver (mexx-variant of Lubich)",
    "One-step solver with fixed stepsize and order 1",
    "One-step solver with fixed stepsize and order 2",
    "One-step solver with fixed stepsize and order 3",
    "One-step solver with fixed stepsize and order 4",
    "DAE multi-step solver with inline integration (inline dassl)",
};

// Row of the table for a method number; numbers outside 1..15 read as method 1.
int rowOf(int32_t number) { return (number >= 1 && number <= kMethodCount) ? number - 1 : 0; }

void loadMethod(int32_t number) {
  DriverState &d = st();
  const int row = rowOf(number);
  dsuse_text::setField(d.methodName, kMethodNameLength, kMethodNames + 8 * row, 8);
  std::copy(kProperties[row].begin(), kProperties[row].end(), d.property);
}

bool sparseSolverAttached() { return false; }  // this build supplies no sparse solver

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

struct WorkLengths {
  int64_t real;
  int64_t integer;
};

WorkLengths workLengths(int32_t method) {
  const DriverState &d = st();
  const int64_t nx = d.size.NXMAX;
  const int64_t nz = d.size.NZMAX;
  const int64_t m = cfg().method.ordmax;
  const int64_t m5 = (m >= 1 && m <= 5) ? m : 5;
  const int64_t m12 = (m >= 1 && m <= 12) ? m + 4 : 16;
  const bool sparse = sparseSolverAttached();
  switch (method) {
    case 2:
      return {m12 * nx + 20, 20};
    case 3:
      return {nx * (nx + m5 + 4) + 22, nx + 20};
    case 4: {
      const int64_t r = 3 * int64_t{d.size.NZ};
      const int64_t matrix = sparse ? nx * (m5 + 4) + 22 : nx * (m5 + 2 * nx + 4) + 22;
      return {std::max(r + m12 * nx + 20, r + matrix), nx + 20};
    }
    case 5:
    case 6:
      return {12 * nx + 3, 6};
    case 7:
      return {2 * nx * (nx + 3) + 3, nx + 13};
    case 8: {
      const int64_t matrix = sparse ? nx * (m5 + 4) : nx * (nx + m5 + 4);
      return {(nz >= 1 ? 3 * nz + 50 : 40) + matrix, nx + 20};
    }
    case 9: {
      const int64_t neq = d.size.NEQ;
      const int64_t h = nx * ((m >= 1 && m <= 5) ? m + 3 : 8) + neq * (neq + 3);
      return {nz >= 1 ? h + 3 * nz + 50 : h + 40, neq + 22};
    }
    case 10: {
      const int64_t nf1 = d.size.NF[0], nf4 = d.size.NF[3], nf5 = d.size.NF[4];
      const int64_t n = nf1 + nf4 + nf5;
      int64_t k = 24;
      if (m != 0) k = std::max<int64_t>(std::min<int64_t>(m, 24), 2);
      return {nf4 * nf4 + (nf4 + nf5) * nf1 + n * (n + k + 5) + 1, n};
    }
    case 11:
      return {nx, 0};
    case 12:
      return {3 * nx, 0};
    case 13:
      return {5 * nx, 0};
    case 14:
      return {7 * nx, 0};
    case 15:
      return {nx * (nx + m5 + 10) + 41, nx + 20};
    default:
      return {21 * nx + 130, 50};
  }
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
  const WorkLengths lengths = workLengths(method);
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
  DriverState &d = st();
  const int32_t nx = d.size.NX;
  double *x = driver::realVector(d.vec.x);
  double *y = driver::realVector(d.vec.Y);
  double *scale = driver::realVector(d.vec.scale);
  double *derivativeInput = driver::realVector(d.vec.xdPre);
  double *work = driver::realVector(d.vec.derivWork);
  for (int i = 0; i < nx; ++i) x[i] = scale[i] * y[i];
  if (d.modelKind == 1) std::fill(derivativeInput, derivativeInput + nx, 0.0);
  d.callbackControl[2] = 0;
  fint ierr = 0;
  dsblockF(&d.blockNumber, d.callbackControl, &d.T, x, derivativeInput,
           driver::realVector(d.vec.u), work, &ierr);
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
  const int32_t method = cfg().algorithm;
  const int32_t order = d.IINFO[kIinfoOrder - 1];
  if (method == 5 || method == 6 || method == 7 || methodIsFixedStep(method)) {
    d.performance[0] = d.T;
    d.performance[3] = d.property[kPropOrder];
  } else if (method == kMethodMexx) {
    d.performance[0] = d.T;
    d.performance[3] = order;
  } else {
    d.performance[0] = d.RINFO[kRinfoTimeReached - 1];
    d.performance[3] = order;
  }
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

int32_t methodProperty(int32_t number, MethodProperty row) { return kProperties[rowOf(number)][row]; }

bool methodIsFixedStep(int32_t number) { return methodProperty(number, kPropFixedStep) == 1; }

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
                           kDescriptions[rowOf(cfg().algorithm)], -1);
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
