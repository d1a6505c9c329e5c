// Resampling two signals of a trajectory into x-y point arrays: the stored
// columns themselves where both are linear in one data matrix (or one is the
// abscissa), otherwise an equidistant grid with every discontinuity sampled on
// both of its sides.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "files/amat_internal.h"
#include "files/trajectories/atraj_internal.h"

using namespace atraj_internal;

namespace {

struct SignalRef {
  const char *name;
  int32_t index;
  int32_t data;    // dataInfo column 1: 0 the abscissa, else the data matrix number
  int32_t column;  // 0-based column
  int32_t sign;
  bool linear;
  bool abscissa() const { return data == 0; }
};

bool describe(const Trajectory &t, const char *name, int32_t index, SignalRef *s) {
  if (index < 0 || index >= t.info.nrow) {
    amatSetMessage("Signal \"%.400s\" is not contained in trajectory.\n", name != nullptr ? name : "");
    return false;
  }
  const int32_t k = infoAt(t, index, 1);
  *s = SignalRef{name != nullptr ? name : atrajGetName(&t, index), index, infoAt(t, index, 0),
                 int32_t((k < 0 ? -int64_t(k) : int64_t(k)) - 1), k < 0 ? -1 : 1,
                 infoAt(t, index, 2) == 0};
  if (s->data < 0 || s->data > t.nData || s->column < 0) {
    amatSetMessage("Signal \"%.400s\" is not contained in trajectory.\n", s->name != nullptr ? s->name : "");
    return false;
  }
  return true;
}

// The data matrix of the direct case, or -1 when the signals must be sampled.
int32_t directMatrix(const Trajectory &t, const SignalRef &x, const SignalRef &y, bool float32) {
  if (x.abscissa() && y.abscissa()) return t.nData - 1;
  if (x.abscissa() && y.linear) return y.data - 1;
  if (!float32 && y.abscissa() && x.linear) return x.data - 1;
  if (!x.abscissa() && x.data == y.data && x.linear && y.linear) return x.data - 1;
  return -1;
}

// Columns of data matrix d as the two arrays: pointers into the data when its
// element type is Out, column-major and both signs are positive (0), else copies (1).
template <class Out, int32_t kType>
int direct(const Trajectory &t, int32_t d, const SignalRef &x, const SignalRef &y, int32_t *n,
           Out **px, Out **py) {
  const amatMatrix &m = t.data[d];
  const int32_t cx = x.abscissa() ? 0 : x.column, cy = y.abscissa() ? 0 : y.column;
  if (cx >= m.ncol || cy >= m.ncol || m.data == nullptr || !isNumericDataType(m.type)) {
    amatSetMessage("Signal \"%.400s\" is not contained in trajectory.\n",
                   cx >= m.ncol ? x.name : y.name);
    return 2;
  }
  const int32_t sx = x.abscissa() ? 1 : x.sign, sy = y.abscissa() ? 1 : y.sign;
  *n = m.nrow;
  if (m.type == kType && sx > 0 && sy > 0) {
    Out *base = static_cast<Out *>(m.data);
    *px = base + int64_t(cx) * m.nrow;
    *py = base + int64_t(cy) * m.nrow;
    return 0;
  }
  const size_t count = static_cast<size_t>(m.nrow > 0 ? m.nrow : 1);
  Out *ax = static_cast<Out *>(malloc(count * sizeof(Out)));
  Out *ay = static_cast<Out *>(malloc(count * sizeof(Out)));
  if (ax == nullptr || ay == nullptr) {
    free(ax);
    free(ay);
    noStorageMessage();
    return 2;
  }
  for (int32_t i = 0; i < m.nrow; ++i) {
    ax[i] = Out(sx * valueAt(m, i, cx));
    ay[i] = Out(sy * valueAt(m, i, cy));
  }
  *px = ax;
  *py = ay;
  return 1;
}

// The sampling of step 3 onwards, with evaluator `eval` filling Out values.
template <class Out, class Eval>
int sampled(Trajectory &t, const SignalRef &x, const SignalRef &y, Eval eval, int32_t *n, Out **px,
            Out **py) {
  const char *names[2];
  int32_t bound = 0;
  if (!x.abscissa()) names[bound++] = x.name;
  if (!y.abscissa()) names[bound++] = y.name;
  // The range and the discontinuities of the data matrices involved.
  double v = 0.0, l = 0.0;
  bool any = false;
  int64_t capacity = t.nPoints;
  const amatMatrix *involved[2] = {nullptr, nullptr};
  int involvedCount = 0;
  for (const SignalRef *s : {&x, &y}) {
    if (s->abscissa() || (s == &y && !x.abscissa() && y.data == x.data)) continue;
    const amatMatrix &m = t.data[s->data - 1];
    if (m.nrow < 1 || m.data == nullptr) continue;
    const double first = valueAt(m, 0, 0), last = valueAt(m, m.nrow - 1, 0);
    v = any && v < first ? v : first;
    l = any && l > last ? l : last;
    any = true;
    involved[involvedCount++] = &m;
  }
  // Counted as the binding at v will see them.
  for (int i = 0; i < involvedCount; ++i) {
    capacity += 2 * int64_t(eventCount(*involved[i], windowOf(involved[i]->type, v)));
  }
  const int binding = atrajEvalInit(&t, names, bound, v);
  if (binding == 1) {
    const char *missing = names[0];
    if (bound > 1 && amatTextFindRow(&t.name, names[0]) >= 0) missing = names[1];
    amatSetMessage("Signal \"%.400s\" is not contained in trajectory.\n", missing);
  }
  if (binding != 0) return 2;
  Out *ax = static_cast<Out *>(malloc(static_cast<size_t>(capacity) * sizeof(Out)));
  Out *ay = static_cast<Out *>(malloc(static_cast<size_t>(capacity) * sizeof(Out)));
  if (ax == nullptr || ay == nullptr) {
    free(ax);
    free(ay);
    noStorageMessage();
    return 2;
  }
  const TimeWindow w = windowOf(t.eval->dataType, t.eval->origin);
  int64_t stored = 0;
  auto store = [&](double time) {
    if (stored >= capacity) return;
    Out values[2] = {Out(0), Out(0)};
    eval(t, time, values);
    ax[stored] = x.abscissa() ? Out(time) : values[0];
    ay[stored] = y.abscissa() ? Out(time) : values[x.abscissa() ? 0 : 1];
    ++stored;
  };
  const int32_t points = t.nPoints;
  const double step = points > 1 ? (l - v) / (points - 1) : 0.0;
  auto grid = [&](int32_t k) { return v + k * step; };
  int32_t k = 0;
  for (;;) {
    int32_t pending = 0;
    const double m = atrajNextEvent(&t, &pending);
    if (pending == 0) {
      for (; k < points && stored < capacity; ++k) store(grid(k));
      break;
    }
    const double before = shrunk(m, w);
    for (; k < points && grid(k) <= before && stored < capacity; ++k) store(grid(k));
    store(m);
    const double end = shrunk(l, w);
    if ((v > end ? v : end) <= m || stored >= capacity) break;
    atrajUpdateNextEvent(&t);
    store(m);
    const double after = widened(m, w);
    while (k < points && grid(k) <= after) ++k;
  }
  *n = static_cast<int32_t>(stored);
  *px = ax;
  *py = ay;
  return 1;
}

void evalDouble(Trajectory &t, double time, double *values) {
  switch (t.eval->dataType) {
    case realMatrix: atrajEvalFloatData(&t, time, values); break;
    case doubleRowMatrix: atrajEvalDoubleRows(&t, time, values); break;
    case realRowMatrix: atrajEvalFloatRows(&t, time, values); break;
    default: atrajEval(&t, time, values); break;
  }
}

void evalFloat(Trajectory &t, double time, float *values) {
  atrajEvalFloat(&t, amat_internal::toFloat(time), values);
}

bool usable(Trajectory *t) {
  if (t == nullptr) {
    amat_internal::nullPointerMessage();
    return false;
  }
  if (t->nData < 1 || t->data == nullptr) {
    amatSetMessage("Trajectory has no data.\n");
    return false;
  }
  return true;
}

}  // namespace

int atrajGetXYIndex(Trajectory *traj, const char *xName, int32_t xIndex, const char *yName,
                    int32_t yIndex, int32_t *n, double **x, double **y) {
  if (!usable(traj) || n == nullptr || x == nullptr || y == nullptr) {
    if (traj != nullptr) amat_internal::nullPointerMessage();
    return 2;
  }
  SignalRef sx, sy;
  if (!describe(*traj, xName, xIndex, &sx) || !describe(*traj, yName, yIndex, &sy)) return 2;
  const int32_t d = directMatrix(*traj, sx, sy, false);
  if (d >= 0) return direct<double, doubleMatrix>(*traj, d, sx, sy, n, x, y);
  return sampled<double>(*traj, sx, sy, evalDouble, n, x, y);
}

int atrajGetXY(Trajectory *traj, const char *xName, const char *yName, int32_t *n, double **x,
               double **y) {
  if (traj == nullptr || xName == nullptr || yName == nullptr) {
    amat_internal::nullPointerMessage();
    return 2;
  }
  const int32_t xi = amatTextFindRow(&traj->name, xName);
  const int32_t yi = amatTextFindRow(&traj->name, yName);
  return atrajGetXYIndex(traj, xName, xi, yName, yi, n, x, y);
}

int atrajGetSignal(Trajectory *traj, const char *yName, int32_t *n, double **x, double **y) {
  const char *first = atrajGetName(traj, 0);
  if (traj != nullptr && first == nullptr) {
    amatSetMessage("Trajectory has no signals and is empty.\n");
    return 2;
  }
  return atrajGetXY(traj, first, yName, n, x, y);
}

int atrajSampleXYFloat(Trajectory *traj, const char *xName, const char *yName, int32_t *n,
                       float **x, float **y) {
  if (!usable(traj) || xName == nullptr || yName == nullptr || n == nullptr || x == nullptr ||
      y == nullptr) {
    if (traj != nullptr) amat_internal::nullPointerMessage();
    return 2;
  }
  SignalRef sx, sy;
  if (!describe(*traj, xName, amatTextFindRow(&traj->name, xName), &sx) ||
      !describe(*traj, yName, amatTextFindRow(&traj->name, yName), &sy))
    return 2;
  if (traj->data[0].type != realMatrix) {
    amatSetMessage("Signal \"%.400s\" has not type \"%.40s\".\n", yName, "realMatrix");
    return 2;
  }
  const int32_t d = directMatrix(*traj, sx, sy, true);
  if (d >= 0) return direct<float, realMatrix>(*traj, d, sx, sy, n, x, y);
  return sampled<float>(*traj, sx, sy, evalFloat, n, x, y);
}

int atrajGetSignalFloat(Trajectory *traj, const char *yName, int32_t *n, float **x, float **y) {
  const char *first = atrajGetName(traj, 0);
  if (traj != nullptr && first == nullptr) {
    amatSetMessage("Trajectory has no signals and is empty.\n");
    return 2;
  }
  return atrajSampleXYFloat(traj, first, yName, n, x, y);
}
