// A scriptable scalar ODE y' = slope(t, y) for driving an ODE method's entry
// (support/integrator_harness.h): its right-hand side and Jacobian callbacks
// count their calls, record the step-event queries (the step ends a method
// offers) and answer yes to those at or after a given time, and fail on request.
// The pass-through real `rpar` of the call points at the model.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "integrators/integrator_api.h"
#include "runtime/numbered_messages.h"
#include "support/integrator_harness.h"
#include "support/message_capture.h"

struct ScalarModel {
  double (*slope)(double t, double y) = [](double, double y) { return -y; };
  double (*derivative)(double t, double y) = [](double, double) { return -1.0; };
  int evaluations = 0;  // queries not counted
  int jacobians = 0;
  std::vector<double> queries;  // the times of the step-event queries
  double eventAfter = 1e300;    // queries at or after it are answered yes
  int failAt = 0;               // the evaluation that returns `failure` (0: none)
  double failBeyond = 1e300;    // evaluations beyond it return `failure`
  int failure = 1;
  // Evaluations past it return 1, so that a call that would step on without end
  // fails instead.
  int evaluationLimit = INT_MAX;

  static int rhs(fint *control, double *t, double *y, double *f, double *rpar, fint *) {
    ScalarModel &m = *reinterpret_cast<ScalarModel *>(rpar);
    f[0] = m.slope(*t, y[0]);
    if (control[kControlStepQuery] == 1) {
      m.queries.push_back(*t);
      if (*t < m.eventAfter) control[kControlStepQuery] = 0;
      return 0;
    }
    ++m.evaluations;
    if (m.evaluations > m.evaluationLimit) return 1;
    return (m.evaluations == m.failAt || *t > m.failBeyond) ? m.failure : 0;
  }
  static int jacobian(fint *, double *t, double *y, double *pd, fint *, double *rpar, fint *) {
    ScalarModel &m = *reinterpret_cast<ScalarModel *>(rpar);
    ++m.jacobians;
    pd[0] = m.derivative(*t, y[0]);
    return 0;
  }

  // A call of method m on this model from y(0) = y0 with RTOL = ATOL = tol.
  harness::IntegratorCall call(const harness::Method &m, double tol = 1e-6, double y0 = 1.0) {
    harness::IntegratorCall c(m, 1, tol, tol);
    c.f = rhs;
    c.odeJac = jacobian;
    c.rpar = reinterpret_cast<double *>(this);
    c.x = {y0};
    return c;
  }

  // Calls c (spoilt for an input error) towards tout: the entry must refuse with
  // numbered message `number`, leave INFO(1) = info1, and neither evaluate the model
  // nor change T or X. Since none is expected, the first evaluation fails: a call
  // that integrates after all ends there instead of running on.
  void expectRefused(harness::IntegratorCall &c, double tout, int number, fint info1) {
    const double t = c.t, x = c.x[0];
    const int before = evaluations;
    evaluationLimit = before;
    MessageCapture::calls().clear();
    EXPECT_EQ(c.call(tout), kEntryFatal);
    EXPECT_EQ(c.info[kInfoStart - 1], info1);
    EXPECT_EQ(c.t, t);
    EXPECT_EQ(c.x[0], x);
    EXPECT_EQ(evaluations, before);
    const std::string text = kRpderrTexts[number];
    EXPECT_NE(MessageCapture::all().find(text.substr(0, text.find('%'))), std::string::npos)
        << MessageCapture::all();
  }
};

// For the methods that treat only the model's result 1 as a failure: a failing
// evaluation ends the call (the fatal result, INFO(1) then `info1`), a request
// to terminate (-888) counts as an evaluation like any other.
inline void onlyAModelFailureEndsTheCall(const harness::Method &m, fint info1) {
  SCOPED_TRACE(m.name);
  for (int failure : {1, -888}) {
    SCOPED_TRACE(failure);
    harness::IntegratorInstance instance(m.number, 0);
    ScalarModel model;
    model.failAt = 12;
    model.failure = failure;
    harness::IntegratorCall c = model.call(m);
    const int result = c.call(1.0);
    EXPECT_EQ(result, failure == 1 ? kEntryFatal : kEntryReadIdid);
    if (failure == 1) {
      EXPECT_EQ(c.info[kInfoStart - 1], info1);
      EXPECT_EQ(model.evaluations, 12) << "none after the failure";
    } else {
      EXPECT_GT(c.idid, 0);
      EXPECT_EQ(c.t, 1.0);
    }
  }
}
