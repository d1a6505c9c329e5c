#include "driver/callbacks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/driver_internal.h"
#include "driver/input_signals.h"
#include "runtime/block_records.h"
#include "runtime/dsblock.h"
#include "runtime/message_printers.h"
#include "runtime/messages.h"
#include "runtime/numbered_messages.h"
#include "runtime/typed_storage.h"

using driver::realVector;
using driver::rec;
using driver::st;

namespace {

constexpr fint kTerminate = -888;

void setErrorCode(fint code) { dsseterr2_(&code); }

// Model-unit views of the driver's vectors.
struct Vectors {
  double *x, *xd, *u, *derivativeInput, *scale, *work;
};

Vectors vectors() {
  dsInstance &r = rec();
  const DriverVectors &v = r.driver.vec;
  auto at = [&r](dsIndex index) { return driver::realVectorOf(r, index); };
  return {at(v.x), at(v.xd), at(v.u), driver::derivativeInputOf(r), at(v.scale), at(v.derivWork)};
}

// Steps shared by every right-hand-side and residual callback: inputs at t,
// evaluation counters, the callback control record, x := s*Y.
Vectors prologue(const fint *control, double t, const double *y) {
  DriverState &d = st();
  Vectors v = vectors();
  dsuEvalInputs(t, v.u);
  if (control[2] != 1) {
    countOn(d.evaluationCount);
    const SettingsRecord *settings = dsSettingsRecord();
    if (settings == nullptr || settings->evaluationMode == 0) countOn(d.normalEvaluationCount);
  }
  d.lastInputTime = t;
  d.callbackControl[0] = 0;
  d.crossingUpToDate = 0;
  d.callbackControl[1] = control[1];
  d.callbackControl[2] = control[2];
  if (y != nullptr) {
    for (int i = 0; i < d.size.NX; ++i) v.x[i] = v.scale[i] * y[i];
  }
  return v;
}

// Hands the control record back to the integrator; a nonzero model status is
// kept in its first word.
void epilogue(fint *control, fint status) {
  const DriverState &d = st();
  control[0] = status != 0 ? status : d.callbackControl[0];
  control[1] = d.callbackControl[1];
  control[2] = d.callbackControl[2];
}

void impossibleModelKind() {
  const fint level = kMessageError, number = kCallbackImpossibleModelKind;
  dserrs_(&level, &number, nullptr, nullptr, " ", 1);
  setErrorCode(kCallbackImpossibleModelKind);
}

fint evaluateDerivatives(double t, const Vectors &v, double *xdIn, double *out) {
  DriverState &d = st();
  fint ierr = 0;
  dsblockF(&d.blockNumber, d.callbackControl, &t, v.x, xdIn, v.u, out, &ierr);
  return ierr;
}

// Start of each HDAE part inside the derivative work vector (declared sizes).
int partOffset(int part) {
  int offset = 0;
  for (int k = 0; k < part; ++k) offset += st().size.declaredNF[k];
  return offset;
}

// Ties a Jacobian evaluation to time t without evaluating inputs or counting, and
// sets x (and for the iteration matrix, form 1, also xd) from the scaled vectors.
// Returns the derivative input the model gets.
double *jacobianPoint(int form, double t, const double *y, const double *yp, const Vectors &v) {
  DriverState &d = st();
  if (t != d.lastInputTime) {
    d.callbackControl[0] = 0;
    d.crossingUpToDate = 0;
    d.lastInputTime = t;
  }
  const int nx = d.size.NX;
  for (int i = 0; i < nx; ++i) v.x[i] = v.scale[i] * y[i];
  if (form != 1) return v.derivativeInput;
  for (int i = 0; i < nx; ++i) v.xd[i] = v.scale[i] * yp[i];
  return v.xd;
}

}  // namespace

int AADSFD(fint *control, double *t, double *y, double *yp, double *delta, fint *ires, double *,
           fint *) {
  DriverState &d = st();
  const Vectors v = prologue(control, *t, y);
  const int nx = d.size.NX;
  fint status = 0;
  switch (d.modelKind) {
    case 0:
      status = evaluateDerivatives(*t, v, v.derivativeInput, delta);
      for (int i = 0; i < nx; ++i) delta[i] = delta[i] / v.scale[i] - yp[i];
      break;
    case 1:
      for (int i = 0; i < nx; ++i) v.xd[i] = v.scale[i] * yp[i];
      status = evaluateDerivatives(*t, v, v.xd, delta);
      for (int i = 0; i < nx; ++i) delta[i] /= v.scale[i];
      break;
    case 2: {
      status = evaluateDerivatives(*t, v, v.derivativeInput, v.work);
      const DriverSizes &z = d.size;
      for (int i = 0; i < z.NF[0]; ++i) delta[i] = v.work[i] / v.scale[i] - yp[i];
      int out = z.NF[0];
      for (int part = 1; part < 5; ++part) {
        const double *source = v.work + partOffset(part);
        for (int i = 0; i < z.NF[part]; ++i) delta[out++] = source[i];
      }
      break;
    }
    default:
      impossibleModelKind();
      *ires = -2;
      return 1;
  }
  epilogue(control, status);
  if (status == 0) {
    *ires = 0;
    return 0;
  }
  if (status == kTerminate) {
    *ires = kTerminate;
    return 1;
  }
  dsOutput(kMessageInfo, "Solver will attempt to handle this problem.\n");
  *ires = -1;
  return 0;
}

int aadsff(fint *control, double *t, double *y, double *f, double *, fint *) {
  DriverState &d = st();
  const Vectors v = prologue(control, *t, y);
  const int nx = d.size.NX;
  fint status = 0;
  if (d.modelKind != 0) {
    status = evaluateDerivatives(*t, v, v.derivativeInput, v.work);
    for (int i = 0; i < nx; ++i) f[i] = v.work[i] / v.scale[i];
  } else {
    status = evaluateDerivatives(*t, v, v.derivativeInput, f);
    for (int i = 0; i < nx; ++i) f[i] /= v.scale[i];
  }
  epilogue(control, status);
  if (status == 0) return 0;
  if (status == kTerminate) return kTerminate;
  setErrorCode(kCallbackEvaluationFailed);
  return 1;
}

int aadsffHdae(fint *control, fint *job, double *t, double *y, double *out, double *, fint *) {
  DriverState &d = st();
  const Vectors v = prologue(control, *t, y);
  const DriverSizes &z = d.size;
  fint status = 0;
  if (d.modelKind != 0) {
    d.hdaeControl[0] = job[0] == 2 ? 1 : job[0];
    d.hdaeControl[3] = job[1];
    d.hdaeControl[4] = job[2];
    status = evaluateDerivatives(*t, v, v.derivativeInput, v.work);
    if (job[0] != 0) {
      for (int i = 0; i < z.NF[0]; ++i) out[i] = v.work[i] / v.scale[i];
    }
    if (job[1] != 0) {
      const double *f4 = v.work + partOffset(3);
      for (int i = 0; i < z.NF[3]; ++i) out[z.NF[0] + i] = f4[i];
    }
    if (job[2] != 0) {
      const double *f5 = v.work + partOffset(4);
      for (int i = 0; i < z.NF[4]; ++i) out[z.NF[0] + z.NF[3] + i] = f5[i];
    }
  } else {
    status = evaluateDerivatives(*t, v, v.derivativeInput, out);
    for (int i = 0; i < z.NX; ++i) out[i] /= v.scale[i];
  }
  epilogue(control, status);
  if (status == 0) return 0;
  setErrorCode(kCallbackEvaluationFailed);
  return 1;
}

int AADSFH(fint *, double *t, double *y, double *g, double *, fint *) {
  DriverState &d = st();
  const Vectors v = vectors();
  if (*t != d.lastInputTime) {
    d.callbackControl[0] = 0;
    d.crossingUpToDate = 1;
    d.lastInputTime = *t;
    dsuEvalInputs(*t, v.u);
  } else if (d.crossingUpToDate == 1) {
    d.callbackControl[0] = 0;
  } else {
    d.crossingUpToDate = 1;
  }
  d.lastIndicatorTime = *t;
  for (int i = 0; i < d.size.NX; ++i) v.x[i] = v.scale[i] * y[i];
  if (d.modelKind == 1) std::copy(v.xd, v.xd + d.size.NX, v.derivativeInput);
  fint ierr = 0;
  dsblockH(&d.blockNumber, &d.callbackControl[0], t, v.x, v.derivativeInput, v.u, g, &ierr);
  if (ierr == 0) return 0;
  if (ierr == kTerminate) return kTerminate;
  setErrorCode(kCallbackEvaluationFailed);
  return 1;
}

int AADSFI(fint *control, double *t, double *x, double *xd, double *w, fint *nw, fint *ires,
           double *, fint *) {
  DriverState &d = st();
  if (d.modelKind != 3) {
    impossibleModelKind();
    *ires = -2;
    return 1;
  }
  if (*nw > d.size.inlineLimit) {
    driver::driverMessage(kMessageError, 76, {}, {*nw, d.size.inlineLimit});
    *ires = -2;
    return 0;
  }
  const Vectors v = prologue(control, *t, nullptr);
  const int nx = d.size.NX;
  const int nxmax = d.size.NXMAX;
  const int niter = std::max<fint>(*nw, 0);
  std::copy(x, x + nx, v.x);
  std::copy(xd, xd + nx, v.xd);
  std::copy(w, w + niter, v.xd + nxmax);
  const fint status = evaluateDerivatives(*t, v, v.xd, v.work);
  std::copy(v.xd, v.xd + nx, xd);
  std::copy(v.xd + nxmax, v.xd + nxmax + niter, w);
  epilogue(control, status);
  if (status != 0) {
    setErrorCode(kCallbackEvaluationFailed);
    *ires = -2;
    return 1;
  }
  *ires = 0;
  return 0;
}

int aadsjDense(int form, fint *, double *t, double *y, double *yp, double *pd, fint *ldpd,
               double cj) {
  DriverState &d = st();
  const Vectors v = vectors();
  double *xdIn = jacobianPoint(form, *t, y, yp, v);
  const int nx = d.size.NX;
  const int64_t ld = *ldpd;
  double alpha = cj;
  fint ierr = 0;
  dsblockJA(&d.blockNumber, &d.callbackControl[0], t, v.x, xdIn, v.u, &alpha, pd, ldpd, &ierr);
  if (ierr != 0) {
    setErrorCode(kCallbackEvaluationFailed);
    return 1;
  }
  if (form == 1 && d.modelKind == 0) {
    for (int j = 0; j < nx; ++j) pd[j * ld + j] -= cj;
  }
  for (int k = 0; k < nx; ++k) {
    for (int j = 0; j < nx; ++j) pd[k * ld + j] *= v.scale[k] / v.scale[j];
  }
  return 0;
}

int AADSJ1(fint *control, double *t, double *y, double *pd, fint *ldpd, double *, fint *) {
  return aadsjDense(0, control, t, y, nullptr, pd, ldpd, 0.0);
}

int AADSJ2(fint *control, double *t, double *y, double *yp, double *pd, fint *ldpd, double *cj,
           double *, fint *) {
  return aadsjDense(1, control, t, y, yp, pd, ldpd, *cj);
}

int aadsjSparse(int form, fint *, double *t, double *y, double *yp, fint *rows, fint *columns,
                double *values, fint *count, double cj) {
  DriverState &d = st();
  const Vectors v = vectors();
  double *xdIn = jacobianPoint(form, *t, y, yp, v);
  const int nx = d.size.NX;
  double alpha = cj;
  fint ierr = 0;
  dsblockJsparse(&d.blockNumber, &d.callbackControl[0], t, v.x, xdIn, v.u, &alpha, values, rows,
                 columns, count, &ierr);
  if (ierr != 0) {
    setErrorCode(kCallbackEvaluationFailed);
    return 1;
  }
  for (fint k = 0; k < *count; ++k) {
    const fint row = rows[k], column = columns[k];
    if (row < 0 || row >= nx || column < 0 || column >= nx) continue;
    if (form == 1 && d.modelKind == 0 && row == column) values[k] -= cj;
    values[k] *= v.scale[column] / v.scale[row];
  }
  return 0;
}

int aadsj1Sparse(fint *control, double *t, double *y, fint *rows, fint *columns, double *values,
                 fint *count) {
  return aadsjSparse(0, control, t, y, nullptr, rows, columns, values, count, 0.0);
}

int aadsj2Sparse(fint *control, double *t, double *y, double *yp, fint *rows, fint *columns,
                 double *values, fint *count, double *cj, double *, fint *) {
  return aadsjSparse(1, control, t, y, yp, rows, columns, values, count, *cj);
}

void aadsDasslHook(double *t) {
  const Vectors v = vectors();
  dsblockPostOutput(t, v.x, v.derivativeInput, v.u, v.derivativeInput);
}

void aadsDasslHook2(double *t) {
  const Vectors v = vectors();
  dsblockPostOutput(t, v.x, v.xd, v.u, v.xd);
}

void aadsDebugPrint() {
  DriverState &d = st();
  const DriverSettings &s = driver::cfg();
  const fint nx = d.size.NX, nu = d.size.NU;
  const struct {
    const char *title;
    const double *values;
    fint count;
    bool shown;
  } vectorsShown[] = {
      {"Initial conditions x0:", realVector(d.vec.x0), nx, true},
      {"Initial conditions xd0:", realVector(d.vec.xd0), nx, d.modelKind == 1},
      {"x-scale vector xScale:", realVector(d.vec.scale), nx, true},
      {"Input vector U:", realVector(d.vec.u), nu, true},
      {"Communication time grid vector TCOM:", realVector(s.tgridIndex), s.ntgrid, true},
  };
  for (const auto &shown : vectorsShown) {
    if (!shown.shown) continue;
    dsprtrv0_(shown.title, shown.values, &shown.count, static_cast<ftnlen>(std::strlen(shown.title)));
  }
}

void aadsFreeRows() {
  DriverVectors &v = st().vec;
  const fint one = 1, type = 3;
  fint length = 0;
  for (dsIndex *row : {&v.currentRow, &v.savedRow}) {
    if (*row != 0) dsstofree_(row, &length, &one, &type);
    *row = 0;
  }
  v.x = v.u = v.y = v.z = v.w = v.xd = 0;
  v.xPre = v.uPre = v.yPre = v.zPre = v.wPre = v.xdPre = 0;
}
