// What the integrators report per step: the step monitor that flags crossing
// functions approaching zero without crossing (near misses, printed by the event
// log as bifurcation warnings), the per-step diagnostics "diagnostics.txt" with
// per-component counters and their summary "diagnostics_summary.txt", and the
// report of the DAE corrector when it gives up.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "driver/method_table.h"
#include "files/diagnostics.h"
#include "files/diagnostics_internal.h"
#include "integrators/integrator_env.h"
#include "platform/interruptible_io.h"
#include "runtime/c_locale.h"

namespace env = integrator_env;
using namespace diagnostics;

namespace {

bool monitorReady(const DiagState *d) {
  return d != nullptr && d->scale != nullptr && d->stored != nullptr && d->flags != nullptr;
}

// Entries of a vector the integrator passes that the monitor can hold.
int monitored(const DiagState &d, const fint *n) { return std::min<int>(*n, d.monitorCount); }

}  // namespace

int dsStepMonInit(const fint *n, const double *x, double t) {
  DiagState *d = dsDiagState();
  if (d == nullptr || d->updates != -1 || n == nullptr || x == nullptr || *n < 1) return 0;
  if (d->scale != nullptr || d->stored != nullptr || d->flags != nullptr ||
      d->monitorValues != nullptr)
    return 0;
  const int count = *n;
  d->scale = static_cast<double *>(std::malloc(sizeof(double) * count));
  d->stored = static_cast<double *>(std::malloc(sizeof(double) * count));
  d->flags = static_cast<int32_t *>(std::calloc(count, sizeof(int32_t)));
  d->monitorValues = static_cast<double *>(std::calloc(count, sizeof(double)));
  if (d->scale == nullptr || d->stored == nullptr || d->flags == nullptr ||
      d->monitorValues == nullptr) {
    std::free(d->scale);
    std::free(d->stored);
    std::free(d->flags);
    std::free(d->monitorValues);
    d->scale = d->stored = d->monitorValues = nullptr;
    d->flags = nullptr;
    return 0;
  }
  d->monitorCount = count;
  d->tolerance = env::simulatorRealOption(4);
  for (int i = 0; i < count; ++i) {
    d->scale[i] = std::fabs(x[i]) > 1e-9 ? std::fabs(x[i]) : 1e-9;
    d->stored[i] = x[i];
  }
  d->storedTime = t;
  d->updates = 1;
  return 1;
}

void dsStepMonUpdate(const fint *n, const double *x, double t) {
  DiagState *d = dsDiagState();
  if (d == nullptr || d->updates == -1 || !monitorReady(d) || n == nullptr || x == nullptr)
    return;
  const int count = monitored(*d, n);
  for (int i = 0; i < count; ++i) {
    d->scale[i] = (d->updates * d->scale[i] + std::fabs(x[i])) / (d->updates + 1);
    d->stored[i] = x[i];
  }
  d->storedTime = t;
  d->updates += 1;
}

void dsStepMonMask(int index, int n) {
  DiagState *d = dsDiagState();
  if (d == nullptr || n < 1) return;
  if (d->mask == nullptr) {
    d->mask = static_cast<int32_t *>(std::calloc(n, sizeof(int32_t)));
    if (d->mask == nullptr) return;
    d->maskCount = n;
  }
  if (index < 0 || index >= n || index >= d->maskCount) {
    std::fill(d->mask, d->mask + d->maskCount, 0);
    return;
  }
  d->mask[index] = 1;
}

int dsStepMonHorizon(double t, const double *eventTime) {
  DiagState *d = dsDiagState();
  if (d == nullptr) return 0;
  if (d->horizon < 0.0) {
    double start = d->limitStart, end = d->limitEnd, interval = d->limitInterval;
    if (d->mode == 0) {
      start = env::startTime();
      end = env::stopTime();
      interval = env::outputInterval();
    }
    const double span = end - start;
    d->horizon = 0.025 * (interval <= 0.0 ? span : std::min(500.0 * interval, span));
  }
  if (d->mode != 0 && eventTime == nullptr) return 0;
  d->timeEventDistance = -1.0;
  d->inputEventDistance = -1.0;
  double t1 = 0.0, t2 = 0.0;
  bool pending = true;
  if (d->mode == 0)
    pending = env::nextTimeEvent(t1, t2);
  else
    t1 = t2 = *eventTime;
  const double distance = ((t1 - t) + (t2 - t)) / 2.0;
  if (pending && distance < d->horizon) {
    d->timeEventDistance = std::fabs(distance);
    d->hit = 1;
  }
  double input = 0.0;
  if (d->mode == 0 && env::nextInputEvent(input) && input - t < d->horizon) {
    d->inputEventDistance = std::fabs(input - t);
    d->hit = 1;
  }
  return d->hit;
}

int dsStepMonCheck(const fint *n, const double *x, const double *p, double t, double tnew,
                   const fint *mask, const double *eventTime) {
  DiagState *d = dsDiagState();
  if (d == nullptr || n == nullptr || x == nullptr || p == nullptr || !monitorReady(d)) return 0;
  const int32_t *ownMask = nullptr;
  if (mask == nullptr) {
    if (d->mask == nullptr) return 0;
    ownMask = d->mask;
  }
  const bool fixed = d->mode == 0 && methodIsFixedStep(env::methodNumber());
  dsStepMonHorizon(tnew, eventTime);
  const int count = monitored(*d, n);
  const double tol = d->tolerance;
  for (int i = 0; i < count; ++i) {
    d->flags[i] = 0;
    const bool excluded =
        mask != nullptr ? mask[i] != 0 : (i < d->maskCount && ownMask[i] != 0);
    if (excluded) {
      d->flags[i] = -1;
      continue;
    }
    const double g = d->scale[i];
    const double delta = 10.0 * tol * g;
    const double a = fixed ? x[i] : d->stored[i];
    const double ta = fixed ? t : d->storedTime;
    const double b = (fixed || d->mode != 0) ? p[i] : x[i];
    const double tb = (fixed || d->mode != 0) ? tnew : t;
    const bool approaching = x[i] >= 0.0
                                 ? (p[i] - tol <= x[i] && b < a - delta && p[i] <= 0.1 * g)
                                 : (x[i] <= p[i] + tol && a + delta < b && p[i] >= -0.1 * g);
    if (!approaching) continue;
    // Where the secant through the two points meets zero.
    const double tz = tb - (tb - ta) * b / (b - a);
    if (tz < tnew + d->horizon) {
      d->monitorValues[i] = p[i];
      d->flags[i] = 1;
      d->hit = 1;
    }
  }
  return d->hit;
}

DiagState *dsStepMonLimits(double t0, double start, double end, double interval, int flag) {
  DiagState *d = dsDiagState();
  if (d == nullptr) return nullptr;
  d->mode = flag != 0 ? 2 : 1;
  d->limitOrigin = t0;
  d->limitStart = start;
  d->limitEnd = end;
  d->limitInterval = interval;
  return d;
}

void dsDiagSummaryWrite(int code, double t, double startTime) {
  if (!stepDiagnosticsOn()) return;
  FILE *file = ioOpen("diagnostics_summary.txt", "w");
  if (file == nullptr) {
    if (code != 0) reportOpenFailure("diagnostics_summary.txt", errno);
    return;
  }
  locFprintf(file, "%s",
             "Component;Number;Limit stepsize;Dominate error;Exceeds 10% of error;Simulation "
             "time;Simulation terminated;Start time\n");
  const ResultDiagnosticsState &f = fields();
  for (int i = 0; f.componentCounters != nullptr && i < f.componentCount; ++i) {
    const int32_t *c = f.componentCounters[i];
    if (c[0] > 0 || c[1] > 0 || c[2] > 0)
      locFprintf(file, "\"%.400s\";%d;%d;%d;%d\n", dsIterVarName(i), i + 1, c[0], c[1], c[2]);
  }
  locFprintf(file, ";;;;;%.16g;%d;%.16g\n", t, code, startTime);
  std::fclose(file);
}

void dsStepDiagnostics(double t, double h, int order, int code, int n, const double *w,
                       const double *e, double errNorm, double factor, int divide) {
  if (!stepDiagnosticsOn() || n < 0) return;
  ResultDiagnosticsState &f = fields();
  if (!f.diagnosticsOpened) {
    f.diagnosticsOpened = 1;
    if (f.diagnosticsFile == nullptr) {
      f.diagnosticsFile = ioOpen("diagnostics.txt", "w");
      if (f.diagnosticsFile == nullptr)
        reportOpenFailure("diagnostics.txt", errno);
    }
    if (f.diagnosticsFile != nullptr)
      locFprintf(f.diagnosticsFile, "%s",
                 "Time;Step size;Order;Rejected;Error;Component;Number;% of error;Limits "
                 "stepsize\n\n");
  }
  if (f.componentCounters == nullptr || n > f.componentCount) return;
  FILE *file = f.diagnosticsFile;
  if (code == 2 || n < 1) {
    if (file != nullptr) locFprintf(file, "%.16g;%.16g;%d;%d\n\n", t, h, order, code);
  } else {
    struct Contribution {
      int index;
      double value;
    };
    std::vector<Contribution> kept;
    for (int i = 0; i < n; ++i) {
      const double c = (divide ? std::fabs(e[i] / w[i]) : std::fabs(e[i] * w[i])) * factor;
      if (c > 0.1 * errNorm || c > 1.0) kept.push_back({i, c});
    }
    // Largest first; equal contributions keep their component order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Contribution &a, const Contribution &b) { return a.value > b.value; });
    for (const Contribution &k : kept) {
      if (k.value > 1.0) f.componentCounters[k.index][0] += 1;
      if (k.value > 0.1 * errNorm) f.componentCounters[k.index][2] += 1;
    }
    if (!kept.empty()) f.componentCounters[kept.front().index][1] += 1;
    if (file != nullptr) {
      if (kept.empty() || !(errNorm > 0.0)) {
        locFprintf(file, "%.16g;%.16g;%d;%d;%.16g\n\n", t, h, order, code, errNorm);
      } else {
        for (size_t j = 0; j < kept.size(); ++j) {
          const Contribution &k = kept[j];
          const double percent = 100.0 * k.value / errNorm;
          const int limits = k.value > 1.0 ? 1 : 0;
          if (j == 0)
            locFprintf(file, "%.16g;%.16g;%d;%d;%.16g;\"%.400s\";%d;%.16g;%d\n", t, h, order,
                       code, errNorm, dsIterVarName(k.index), k.index + 1, percent, limits);
          else
            locFprintf(file, ";;;;;\"%.400s\";%d;%g;%d\n", dsIterVarName(k.index), k.index + 1,
                       percent, limits);
        }
        locFprintf(file, "\n");
      }
    }
  }
  if (file != nullptr) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now > f.diagnosticsLastFlush) {
      std::fflush(file);
      dsDiagSummaryWrite(0, t, env::startTime());
      f.diagnosticsLastFlush = now;
    }
  }
}

void dsDominanceReset() {
  ResultDiagnosticsState &f = fields();
  if (f.componentCounters != nullptr)
    std::memset(f.componentCounters, 0, sizeof(int32_t[3]) * f.componentCount);
}

void dsDominanceLog(double t, int flag) {
  if (!stepDiagnosticsOn()) return;
  if (flag != 0) {
    dsDiagSummaryWrite(-1, t, env::startTime());
    return;
  }
  const ResultDiagnosticsState &f = fields();
  if (f.componentCounters == nullptr) return;
  int width[3] = {1, 1, 1};
  for (int i = 0; i < f.componentCount; ++i)
    for (int k = 0; k < 3; ++k) {
      int digits = 1;
      for (int32_t v = f.componentCounters[i][k]; v >= 10; v /= 10) ++digits;
      width[k] = std::max(width[k], digits);
    }
  bool header = false;
  for (int i = 0; i < f.componentCount; ++i) {
    const int32_t *c = f.componentCounters[i];
    if (c[0] <= 0 && c[1] <= 0 && c[2] <= 0) continue;
    if (!header) {
      env::message(0, "  Limit stepsize, Dominate error, Exceeds 10% of error, Component (#number)\n");
      header = true;
    }
    char line[300];
    locSprintf(line, "  %*d %*d %*d %.100s (#%3d) ", width[0], c[0], width[1], c[1], width[2],
               c[2], dsIterVarName(i), i + 1);
    env::logText(line);
  }
  dsDiagSummaryWrite(1, t, env::startTime());
}

void dsDaeCorrectorReport(double t, int n, const double *w, const double *e, double threshold,
                          int divide) {
  const int k0 = fields().iterVarBase;
  if (k0 <= 0 || k0 == n) return;
  auto size = [&](int j) { return divide ? std::fabs(e[j] / w[j]) : std::fabs(e[j] * w[j]); };
  double m = 0.0;
  for (int j = 0; j < k0 && j < n; ++j) m = std::max(m, size(j));
  double largest = 0.0;
  for (int j = k0; j < n; ++j)
    if (size(j) > 10000.0 * m) largest = std::max(largest, size(j));
  if (!(largest > 0.0)) return;
  // A variable of intermediate size makes the group unclear.
  for (int j = k0; j < n; ++j)
    if (100.0 * size(j) < largest && largest < 10000.0 * size(j)) return;
  bool any = false;
  for (int j = k0; j < n; ++j) {
    if (!(size(j) > 1.25 * threshold && 100.0 * size(j) > largest)) continue;
    if (!any) {
      char header[300];
      locSprintf(header,
                 "\nDAE solver error message: Corrector could not converge at time = %g. There "
                 "is a group\nof iteration variables that changed substantially during the "
                 "corrector iteration:",
                 t);
      env::logText(header);
      any = true;
    }
    env::logText(dsIterVarName(j));
  }
  if (any)
    env::logText(
        "The convergence problems may be caused by discontinuities in these iteration "
        "variables.\n");
}
