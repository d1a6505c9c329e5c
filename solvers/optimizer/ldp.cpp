// Least-distance problems with inequality constraints: RPLDPI (Lawson and
// Hanson's LDP) solves min |x| subject to G x >= h through the non-negative
// least-squares problem of its dual.
// Deviations, for data near the ends of the doubles and far parts of x: a
// result that misses its constraints is tried again with h, then its rows,
// scaled, then refined on its active rows (ldp_bound.cpp, ldp_refine.cpp).
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

namespace {

// How an attempt poses the problem: each row (g_j, h_j) divided by |g_j| when
// rowScaled, then h by divisor. Both leave x's direction as it is; the
// scale factors are taken from G again where needed, so that no work beyond
// the dual's own is used. A row whose h so divided lies beyond the doubles
// below is met by every x whose products with it stay finite: it is set aside
// (multiplier 0), and the check of the result sees it kept. -inf given as h
// counts so only where the caller made it from finite data (farRowsMet).
// A relaxed attempt first lowers each h_j (relaxation).
struct Scaling {
  double divisor;
  bool rowScaled;
  bool farRowsMet;
  const Relaxation *relaxation = nullptr;
  double row(const double *G, int ldg, int n, int j) const {
    if (!rowScaled) return 1;
    const double s = rowNorm(G, ldg, n, j);
    return s > 0 && std::isfinite(s) ? s : 1;
  }
  double rhs(const double *G, int ldg, int n, const double *h, int j) const {
    if (relaxation == nullptr) return h[j];
    return h[j] - relaxation->lowering(G, ldg, n, h, j);
  }
};

// kIncompatible: the dual reaches (0, 1), and its u proves that no x meets
// the rows; kCancelled: 1 - hᵀu is lost against 1.
enum class Dual { kSolved, kFailed, kIncompatible, kCancelled };

// LDP through its dual for the scaled problem: the NNLS problem whose columns
// are (row j of G, h_j) as scaled, with right-hand side (0, ..., 0, 1).
// kSolved leaves x and the multipliers (the first mg reals of w) of the
// caller's problem; kFailed leaves NNLS's error number in nnlsError.
Dual solveDual(const double *G, int ldg, int mg, int n, const double *h, const Scaling &scaling,
               double *x, double *w, int *jw, int &nnlsError) {
  // w: the dual solution u (mg, later the multipliers), E ((n+1) by mg), its
  // right-hand side f (n+1), NNLS's work z (n+1) and dual values (mg).
  const int rows = n + 1;
  double *u = w;
  double *E = u + mg;
  double *f = E + static_cast<long>(rows) * mg;
  double *z = f + rows;
  double *dual = z + rows;
  for (int j = 0; j < mg; ++j) {
    double *column = E + static_cast<long>(j) * rows;
    const double s = scaling.row(G, ldg, n, j);
    for (int i = 0; i < n; ++i) column[i] = G[j + static_cast<long>(i) * ldg] / s;
    column[n] = scaling.rhs(G, ldg, n, h, j) / s / scaling.divisor;
    // A zero column never enters the dual's positive set.
    if (column[n] == -HUGE_VAL && (std::isfinite(h[j]) || scaling.farRowsMet) &&
        std::all_of(column, column + n, [](double g) { return std::isfinite(g); })) {
      std::fill(column, column + rows, 0.0);
    }
  }
  for (int i = 0; i < n; ++i) f[i] = 0;
  f[n] = 1;
  double rnorm = 0;
  nnlsError = nnlsQuiet(E, rows, rows, mg, f, u, rnorm, dual, z, jw);
  if (nnlsError != 0) return Dual::kFailed;
  // A zero residual means the dual reaches (0, 1): no x satisfies G x >= h.
  if (rnorm <= 0) return Dual::kIncompatible;
  double fac = 1;
  for (int j = 0; j < mg; ++j) {
    if (u[j] != 0) {
      fac -= scaling.rhs(G, ldg, n, h, j) / scaling.row(G, ldg, n, j) / scaling.divisor * u[j];
    }
  }
  const volatile double onePlus = 1 + fac;  // relative test: fac lost against 1
  if (onePlus - 1 <= 0) return Dual::kCancelled;
  fac = 1 / fac;
  for (int j = 0; j < mg; ++j) u[j] /= scaling.row(G, ldg, n, j);
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int j = 0; j < mg; ++j) sum += G[j + static_cast<long>(i) * ldg] * u[j];
    x[i] = sum * fac;
  }
  for (int j = 0; j < mg; ++j) u[j] *= fac;
  if (scaling.divisor != 1) {
    for (int i = 0; i < n; ++i) x[i] *= scaling.divisor;
    for (int j = 0; j < mg; ++j) u[j] *= scaling.divisor;
  }
  return Dual::kSolved;
}

}  // namespace

int64_t ldpiWorkLength(int n, int mg) {
  return static_cast<int64_t>(std::max(n, 0) + 1) * (std::max(mg, 0) + 2) + 2 * std::max(mg, 0);
}

namespace {

// RPLDPI's attempts, each posing the problem in its own way (Scaling); only
// those whose dual solved are tried again to refine their results.
enum Attempt : int {
  kRowsScaledFirst,     // rows divided by their norms, on the farthest missed row's scale
  kAsGiven,             // the rows as given
  kHScaled,             // h scaled to a largest element of 1
  kRowsScaled,          // rows divided by their norms, on the farthest row's scale
  kHScaledToMissed,     // h on the scale of the largest h_j > 0
  kRowsScaledToMissed,  // rows divided by their norms, on the farthest missed row's scale
  kAttempts
};

// The largest of a measure over all rows and over those x = 0 misses.
struct Largest {
  double all = 0, missed = 0;
  void add(double v, bool missedAtZero) {
    all = std::max(all, v);
    if (missedAtZero) missed = std::max(missed, v);
  }
};

class LeastDistance {
 public:
  LeastDistance(const double *G, int ldg, int mg, int n, const double *h, double *x,
                double &xnorm, double *w, int *jw, bool rowsFirst, bool farRowsMet,
                const FixedPart &fixed)
      : G_(G), h_(h), x_(x), xnorm_(xnorm), w_(w), jw_(jw), fixed_(fixed), ldg_(ldg), mg_(mg),
        n_(n), rowsFirst_(rowsFirst), farRowsMet_(farRowsMet), scratch_(w + mg) {}

  int solve();

 private:
  int refuse(int number, const char *routine);
  bool holdsAs(double ownMultiple, bool viewOfRest);
  bool refined(bool viewOfRest, const Relaxation *lowered);
  bool solved(const Scaling &scaling, int &nnlsError, bool refine);
  void measure();
  bool attempt(Attempt k, double divisor, bool rowScaled, int &nnlsError, bool refine);
  bool scaledAttempts(bool refine);
  bool refinedAttempts();
  double reachedLength() const;
  double proofBeyond(const Relaxation &byLength, double length) const;
  bool relaxed(const Relaxation &relaxation, bool accept, bool refine, bool &point);
  bool relaxedAttempts(const Relaxation &byLength);

  const double *G_, *h_;
  double *x_;
  double &xnorm_;
  double *w_;
  int *jw_;
  const FixedPart &fixed_;
  int ldg_, mg_, n_;
  bool rowsFirst_, farRowsMet_;
  // What the solved dual leaves free: the frame of the active rows.
  double *scratch_;
  Dual dual_ = Dual::kFailed;
  bool dualSolved_[kAttempts] = {};
  Largest largestH_, largestDistance_;
  double rowMin_ = HUGE_VAL, rowMax_ = 0;
  int unused_ = 0;
};

// After an error x and the multipliers are 0.
int LeastDistance::refuse(int number, const char *routine) {
  for (int j = 0; j < n_; ++j) x_[j] = 0;
  for (int j = 0; j < mg_; ++j) w_[j] = 0;
  return reportError(number, routine);
}

bool LeastDistance::holdsAs(double ownMultiple, bool viewOfRest) {
  return holds(G_, ldg_, mg_, n_, h_, fixed_, x_, w_, ownMultiple, viewOfRest, scratch_, jw_);
}

// A result that misses the bound is refined on its active rows, and held to
// the bound again.
bool LeastDistance::refined(bool viewOfRest, const Relaxation *lowered) {
  return refineResult(G_, ldg_, mg_, n_, h_, lowered, fixed_, x_, w_, viewOfRest, scratch_, jw_);
}

bool LeastDistance::solved(const Scaling &scaling, int &nnlsError, bool refine) {
  dual_ = solveDual(G_, ldg_, mg_, n_, h_, scaling, x_, w_, jw_, nnlsError);
  if (dual_ != Dual::kSolved) return false;
  return holdsAs(kOwnMultiple, true) || (refine && refined(true, nullptr));
}

// Far from the origin 1 - hᵀu = 1 / (1 + |x|²) cancels to rounding. The
// solution is positively homogeneous in h: solve once more with h scaled to a
// largest element of 1 and scale x and the multipliers back. Rows of G far
// from unit size (and so the distance of x, which is |h_j| / |g_j| on the
// scale of one row) are first divided by their norms, which moves no
// constraint. The dual gives x to rounding of that scale, so it must not
// pass |x| by far: the rows that x = 0 misses (h_j > 0) set a lower bound on
// |x|, but a row that 0 meets may lie any distance off. So the largest of
// all rows is tried, then, where that differs, the largest of those 0
// misses; where the rows are far from unit size, that one first.
void LeastDistance::measure() {
  for (int j = 0; j < mg_; ++j) {
    const double s = rowNorm(G_, ldg_, n_, j);
    if (s > 0) {
      rowMin_ = std::min(rowMin_, s);
      rowMax_ = std::max(rowMax_, s);
    }
    largestH_.add(std::fabs(h_[j]), h_[j] > 0);
    largestDistance_.add(s > 0 ? std::fabs(h_[j]) / s : std::fabs(h_[j]), h_[j] > 0);
  }
}

bool LeastDistance::attempt(Attempt k, double divisor, bool rowScaled, int &nnlsError,
                            bool refine) {
  if (!(divisor > 0 && divisor <= DBL_MAX)) return false;
  if (refine && !dualSolved_[k]) return false;
  const bool holding = solved({divisor, rowScaled, farRowsMet_}, nnlsError, refine);
  if (dual_ == Dual::kSolved) dualSolved_[k] = true;
  if (!holding) return false;
  xnorm_ = norm(n_, x_);
  return true;
}

bool LeastDistance::scaledAttempts(bool refine) {
  const bool badlyScaled = rowMax_ > 0 && (rowMin_ < 0.5 || rowMax_ > 2);
  return (largestH_.all != 1 && attempt(kHScaled, largestH_.all, false, unused_, refine)) ||
         (!rowsFirst_ && badlyScaled &&
          attempt(kRowsScaled, largestDistance_.all, true, unused_, refine)) ||
         (largestH_.missed != largestH_.all && largestH_.missed != 1 &&
          attempt(kHScaledToMissed, largestH_.missed, false, unused_, refine)) ||
         (!rowsFirst_ && badlyScaled && largestDistance_.missed != largestDistance_.all &&
          attempt(kRowsScaledToMissed, largestDistance_.missed, true, unused_, refine));
}

// The attempts whose dual solved once more, each result that misses the
// bound refined: after all of them, so that a result that holds as it is
// keeps its bits. Also where the first dual proves the rows incompatible
// beyond the first lowering: what a refined result meets is the bound.
bool LeastDistance::refinedAttempts() {
  return (rowsFirst_ &&
          attempt(kRowsScaledFirst, largestDistance_.missed, true, unused_, true)) ||
         attempt(kAsGiven, 1, false, unused_, true) || scaledAttempts(true);
}

// Rows that meet in one point, more of them than x has components (a vertex
// with weakly active rows), or rows the elimination of equality rows has
// left a rounding apart, can be incompatible by no more than the rounding of
// their data. They are tried last with each h_j lowered by a share of its
// size (Relaxation): first with the products taken as |g_j| times a length
// |x| reaches (the distance of every row that x = 0 misses, the caller's
// fixed part and formed vector), which gives a point near the answer, then
// at that point.
double LeastDistance::reachedLength() const {
  return std::max({largestDistance_.missed, norm(fixed_.count, fixed_.x),
                   fixed_.formed != nullptr ? norm(fixed_.count + n_, fixed_.formed) : 0.0});
}

// Where the dual proves the rows incompatible, u >= 0 with Gᵀu = 0 and hᵀu =
// 1: lowering each h_j by ρ_j lowers hᵀu by Σ u_j ρ_j, so that u still
// proves it while that stays below 1/2 (Σ u_j ρ_j of the first lowering;
// -1: no proof). Gᵀu is 0 only to the accuracy of the dual, whose columns
// carry h: an x of the length rows reach meets uᵀG x = xᵀGᵀu up to |x|
// |Gᵀu|, which counts against the proof too.
double LeastDistance::proofBeyond(const Relaxation &byLength, double length) const {
  if (dual_ != Dual::kIncompatible) return -1;
  double proof = 0;
  for (int j = 0; j < mg_; ++j) {
    if (w_[j] > 0) proof += w_[j] * byLength.lowering(G_, ldg_, n_, h_, j);
  }
  double residual = 0;
  for (int i = 0; i < n_; ++i) {
    double sum = 0;
    for (int j = 0; j < mg_; ++j) sum += G_[j + static_cast<long>(i) * ldg_] * w_[j];
    residual = std::hypot(residual, sum);
  }
  return proof + residual * length;
}

// The first lowering only finds a point for the second, whose results are
// held to the rows as given: the last point the dual solved, left in x. A
// result held to neither is refined on the rows as given, then held to the
// bound.
bool LeastDistance::relaxed(const Relaxation &relaxation, bool accept, bool refine,
                            bool &point) {
  for (int k = 0; k < (largestH_.all != 1 ? 2 : 1); ++k) {
    const double divisor = k == 0 ? 1 : largestH_.all;
    if (!(divisor > 0 && divisor <= DBL_MAX)) continue;
    dual_ = solveDual(G_, ldg_, mg_, n_, h_, {divisor, false, farRowsMet_, &relaxation}, x_, w_,
                      jw_, unused_);
    if (dual_ != Dual::kSolved || !std::isfinite(norm(n_, x_))) continue;
    point = true;
    if (accept &&
        (holdsAs(Relaxation::kHeld, false) || (refine && refined(false, &relaxation)))) {
      xnorm_ = norm(n_, x_);
      return true;
    }
  }
  return false;
}

bool LeastDistance::relaxedAttempts(const Relaxation &byLength) {
  bool point = false;
  relaxed(byLength, false, false, point);
  const Relaxation atPoint{&fixed_, x_, 0};
  if (point && (relaxed(atPoint, true, false, point) || relaxed(atPoint, true, true, point))) {
    return true;
  }
  // Rows meeting beyond the dimension at a vertex of nearly parallel rows
  // pass the rounding of the caller's data (what remains of far rows for
  // RPLDPI, with their share's rounding) on multiplied by the vertex's
  // condition: the last result refined on the rows lowered by half the
  // bound itself, which any x meeting them all to the bound meets (rows
  // orthogonal to a far part of 1e6 to 1e15 that equality rows fix in part,
  // half of them met exactly at one point: without it 16 on 5 to 33 % of
  // them).
  const Relaxation halfBound{&fixed_, x_, 0, kOwnMultiple / 2, kShareMultiple / 2, true};
  if (point && refined(false, &halfBound)) {
    xnorm_ = norm(n_, x_);
    return true;
  }
  return false;
}

int LeastDistance::solve() {
  if (n_ < 0) return refuse(kErrorLdpDimension, "RPLDPI");
  for (int j = 0; j < n_; ++j) x_[j] = 0;
  xnorm_ = 0;
  if (mg_ <= 0) return 0;
  if (rowsFirst_) {
    measure();
    if (attempt(kRowsScaledFirst, largestDistance_.missed, true, unused_, false)) return 0;
  }
  int firstError = 0;
  if (attempt(kAsGiven, 1, false, firstError, false)) return 0;
  // Non-finite data stays so however it is scaled.
  if (firstError == kErrorNonFinite) return refuse(firstError, "RPNNLS");
  if (!rowsFirst_) measure();
  const double length = reachedLength();
  const Relaxation byLength{&fixed_, nullptr, length};
  const double proof = proofBeyond(byLength, length);
  if (scaledAttempts(false) || refinedAttempts()) return 0;
  const bool proven = proof >= 0 && proof < 0.5;
  if (firstError == 0 && length > 0 && length <= DBL_MAX && !proven &&
      relaxedAttempts(byLength)) {
    return 0;
  }
  // NNLS's own failure on the problem as posed stands; otherwise no attempt
  // found a result that holds.
  if (firstError != 0) return refuse(firstError, "RPNNLS");
  return refuse(kErrorIncompatible, "RPLDPI");
}

}  // namespace

int leastDistance(const double *G, int ldg, int mg, int n, const double *h, double *x,
                  double &xnorm, double *w, int *jw, bool rowsFirst, bool farRowsMet,
                  const FixedPart &fixed) {
  return LeastDistance(G, ldg, mg, n, h, x, xnorm, w, jw, rowsFirst, farRowsMet, fixed).solve();
}

int RPLDPI(const double *G, int ldg, int mg, int n, const double *h, double *x, double &xnorm,
           double *w, int *jw) {
  return leastDistance(G, ldg, mg, n, h, x, xnorm, w, jw, false, false, FixedPart{});
}

}  // namespace optimizer
