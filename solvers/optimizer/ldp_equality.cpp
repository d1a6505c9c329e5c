// Least-distance problems with equality constraints: RPLDPC removes C x = d
// by Householder reflections from the right, which turn C into a lower
// triangle and so fix the leading transformed variables; RPLDPI solves for the
// rest.
// Deviations, for data near the ends of the doubles: equality rows far from
// unit size, (d, h) where they would overflow, and an x far from unit size
// before the reflections back are divided by powers of two, and x and the
// multipliers scaled back.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/least_squares.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

int64_t ldpcWorkLength(int n, int meq, int mg) {
  return 2 * static_cast<int64_t>(std::max(meq, 0)) + (meq > 0 ? 2 : 1) * std::max(n, 0) +
         ldpiWorkLength(std::max(n - std::max(meq, 0), 0), mg);
}

namespace {

// What reflections leave, in rounding, of a part of a row that is zero in
// exact arithmetic: a few ε of the row's length (up to about 5 ε measured in
// rows of up to 40 elements); a part within 16 ε of it counts as zero. Rows
// nearly dependent but not dependent (condition up to 1e14, 45 ε) keep theirs.
constexpr double kRowRounding = 16 * DBL_EPSILON;

// Whether elements from..to (from 1) of a row (stride ld) are within
// kRowRounding of the length of its elements 1..to; false where one is not
// finite. A part's length lies between its largest magnitude and √count times
// that: the norms are formed only where those bounds leave it open, which an
// ordinary row never does.
bool negligibleByNorms(const double *row, int ld, int from, int to) {
  const double *first = row + static_cast<long>(from - 1) * ld;
  return rowNorm(first, ld, to - from + 1, 0) <= kRowRounding * rowNorm(row, ld, to, 0);
}
inline bool negligiblePart(const double *row, int ld, int from, int to) {
  double part = 0, whole = 0;
  for (int k = 1; k <= to; ++k) {
    const double a = std::fabs(row[static_cast<long>(k - 1) * ld]);
    whole = std::max(whole, a);
    if (k >= from) part = std::max(part, a);
  }
  // An infinity; a NaN makes the norms NaN.
  if (!(whole <= DBL_MAX)) return false;
  if (from > to) return true;
  return !(part > kRowRounding * std::sqrt(static_cast<double>(to)) * whole) &&
         negligibleByNorms(row, ld, from, to);
}

// A reflection made from equality row i and applied to row k forms products
// of the size |c_i| |c_k| (|c_i| |g_k| for an inequality row) and quotients of
// the size |c_k| / |c_i|. Where one leaves [2^-900, 2^900] it can underflow,
// so that the reflection is skipped or loses its digits, or overflow: the rows
// are then too far from unit size to be reflected as they stand. Sizes are
// taken as the largest element's binary exponent e (within a factor of 2√n of
// the norm); the rows are far when |e_i| + |e_k| > 900 for such a pair.
struct RowSizes {
  int equality = -1, inequality = -1;  // the largest |e| of each kind (-1: none)
  int largestInequality = INT_MIN;     // the largest e of an inequality row
  bool far() const {
    constexpr int kLimit = 900;
    return equality >= 0 && equality + std::max(equality, inequality) > kLimit;
  }
};

RowSizes rowSizes(const double *C, int ldc, int meq, const double *G, int ldg, int mg, int n) {
  RowSizes sizes;
  for (int i = 0; i < meq; ++i) {
    const int e = largestExponent(C + i, n, ldc);  // a zero row: singular, found later
    if (e != INT_MIN) sizes.equality = std::max(sizes.equality, std::abs(e));
  }
  for (int k = 0; k < mg; ++k) {
    const int e = largestExponent(G + k, n, ldg);
    if (e != INT_MIN) sizes.inequality = std::max(sizes.inequality, std::abs(e));
    sizes.largestInequality = std::max(sizes.largestInequality, e);
  }
  return sizes;
}

// RPLDPC's steps on one problem with equality rows. The work w holds the
// equality multipliers (meq; until the end the binary exponents by which the
// rows are scaled), RPLDPI's work (its first mg entries the inequality
// multipliers), the reflections' up values (meq) and two vectors (n each:
// the rows and x as given for the bounds of a result; the first also the
// combinations of the triangle's rows).
class EqualityElimination {
 public:
  EqualityElimination(double *C, int ldc, int meq, double *G, int ldg, int mg, int n,
                      const double *d, double *h, double *x, double *w, int *jw,
                      const double *formed)
      : C_(C), G_(G), d_(d), h_(h), x_(x), jw_(jw), formed_(formed), ldc_(ldc), ldg_(ldg),
        meq_(meq), mg_(mg), n_(n), lambda_(w), ldpiWork_(w + meq),
        ups_(ldpiWork_ + ldpiWorkLength(n - meq, mg)), v_(ups_ + meq), mu_(ldpiWork_) {}

  int solve(double &xnorm);

 private:
  double &Cm(int i, int j) { return C_[(i - 1) + static_cast<long>(j - 1) * ldc_]; }
  double &Gm(int i, int j) { return G_[(i - 1) + static_cast<long>(j - 1) * ldg_]; }
  int rowExponent(int i) const { return static_cast<int>(lambda_[i - 1]); }
  // After an error the multipliers are 0, as x is.
  int refuse(int number) {
    for (int i = 0; i < meq_ + std::max(mg_, 0); ++i) lambda_[i] = 0;
    return reportError(number, "RPLDPC");
  }
  int fail(int number) {
    for (int j = 0; j < n_; ++j) x_[j] = 0;
    return refuse(number);
  }
  bool equalityDataFinite() const;
  void scaleFarRows();
  void triangularize();
  bool dependentRow();
  void solveTransposed(double *vector, long stride);
  bool forwardSubstitute(int shift);
  FixedPart fixedPart() const;
  // The length of the caller's formed vector on the scale of the problem as solved.
  double formedLength() const {
    return formed_ != nullptr ? times2(norm(n_, formed_), -shift_) : 0;
  }
  double remainder(int i, int shift);
  bool remainderFinite(int shift);
  int commonShift();
  bool missedByFixedPart(int i, double value);
  int solveRest();
  void scaleFarAnswer();
  bool transformBack();

  double *C_, *G_;
  const double *d_;
  double *h_, *x_;
  int *jw_;
  const double *formed_;
  int ldc_, ldg_, meq_, mg_, n_;
  double *lambda_, *ldpiWork_, *ups_, *v_, *mu_;
  RowSizes sizes_;
  bool rowScaled_ = false;
  int shift_ = 0;
};

// Non-finite equality data, or a fixed part that overflows below, has no
// least-distance answer: refused as the dual problem refuses it when
// inequality rows follow, and the same without them.
bool EqualityElimination::equalityDataFinite() const {
  for (int i = 0; i < meq_; ++i) {
    bool finite = std::isfinite(d_[i]);
    for (int j = 0; j < n_ && finite; ++j) {
      finite = std::isfinite(C_[i + static_cast<long>(j) * ldc_]);
    }
    if (!finite) return false;
  }
  return true;
}

// Rows far from unit size are solved as (c_i, d_i) / 2^e_i, with 2^e_i their
// largest element's binary size: exact, it moves no constraint, and the
// multiplier of the row as given is that of the scaled one over 2^e_i.
void EqualityElimination::scaleFarRows() {
  sizes_ = rowSizes(C_, ldc_, meq_, G_, ldg_, mg_, n_);
  rowScaled_ = sizes_.far();
  for (int i = 1; i <= meq_; ++i) {
    const int e = rowScaled_ ? largestExponent(&Cm(i, 1), n_, ldc_) : 0;
    lambda_[i - 1] = e == INT_MIN ? 0 : e;
    if (lambda_[i - 1] != 0) {
      for (int j = 1; j <= n_; ++j) Cm(i, j) = times2(Cm(i, j), -e);
    }
  }
}

// Row i of C becomes (C_i1 .. C_ii, 0 ..) by a reflection of columns i..n,
// applied to the later equality rows and to every row of G.
void EqualityElimination::triangularize() {
  for (int i = 1; i <= meq_; ++i) {
    householder(1, i, i + 1, n_, &Cm(i, 1), ldc_, ups_[i - 1],
                i < meq_ ? &Cm(i + 1, 1) : nullptr, ldc_, 1, meq_ - i);
    householder(2, i, i + 1, n_, &Cm(i, 1), ldc_, ups_[i - 1], G_, ldg_, 1, mg_);
  }
}

// Of a row that depends on those before it the reflections leave, beyond
// them, only their rounding: a diagonal element within that of the row's
// length is no pivot (a zero row has none at all), and dividing by it would
// give x and the multipliers the size of its reciprocal.
bool EqualityElimination::dependentRow() {
  for (int j = 1; j <= meq_; ++j) {
    if (negligiblePart(&Cm(j, 1), ldc_, j, j)) return true;
  }
  return false;
}

// vector := a with Lᵀa the vector as given (meq elements, stride apart), L
// the triangle: the combination of the transformed equality rows that makes
// that vector.
void EqualityElimination::solveTransposed(double *vector, long stride) {
  for (int j = meq_; j >= 1; --j) {
    double sum = vector[(j - 1) * stride];
    for (int k = j + 1; k <= meq_; ++k) sum -= Cm(k, j) * vector[(k - 1) * stride];
    vector[(j - 1) * stride] = sum / Cm(j, j);
  }
}

// The problem is positively homogeneous in (d, h): solved for both divided by
// 2^shift, x and the multipliers are 2^shift times the results. The leading
// transformed variables by forward substitution; false where one overflows.
bool EqualityElimination::forwardSubstitute(int shift) {
  for (int j = 1; j <= meq_; ++j) {
    double sum = times2(d_[j - 1], -(rowExponent(j) + shift));
    for (int k = 1; k < j; ++k) sum -= Cm(j, k) * x_[k - 1];
    x_[j - 1] = sum / Cm(j, j);
    if (!std::isfinite(x_[j - 1])) return false;
  }
  return true;
}

// The part of x the equality rows fix, as RPLDPI's attempts see it.
FixedPart EqualityElimination::fixedPart() const {
  FixedPart fixed;
  fixed.columns = G_;
  fixed.x = x_;
  fixed.count = meq_;
  fixed.reflections = {C_, ldc_, ups_, meq_};
  fixed.scratch = v_;
  fixed.formed = formed_;
  fixed.formedExponent = -shift_;
  return fixed;
}

// What remains of G x >= h for the other variables: h / 2^shift - G1 x1.
double EqualityElimination::remainder(int i, int shift) {
  double sum = 0;
  for (int k = 1; k <= meq_; ++k) sum += Gm(i, k) * x_[k - 1];
  return times2(h_[i - 1], -shift) - sum;
}

// |G1 x1| <= |g_i| |x1| < 2^(e_i + 1) √n |x1|: where that and h stay below
// 2^1020 the remainder cannot overflow; otherwise each one is tried.
bool EqualityElimination::remainderFinite(int shift) {
  if (mg_ <= 0) return true;
  const int xSize = largestExponent(x_, meq_, 1), hSize = largestExponent(h_, mg_, 1);
  if (xSize == INT_MIN || xSize + sizes_.inequality + 1 + n_ <= 1020) {
    if (hSize <= 1020) return true;  // INT_MIN too: h is 0
  }
  for (int i = 1; i <= mg_; ++i) {
    if (!std::isfinite(remainder(i, shift))) return false;
  }
  return true;
}

// The scale of (d, h) where they cannot be solved as given (the rows are
// scaled, or the fixed part or a remainder overflows): x's lower bound, the
// largest distance a row that x = 0 misses sets (|d_i| / |c_i|, and h_i /
// |g_i| where h_i > 0), which keeps the values of every row x can reach near
// that row's own size (G is as transformed, which keeps the sizes of its
// rows). A row that 0 meets lies any distance off: on that scale its h may
// pass the doubles below, and it is then met by every x whose product with
// it stays finite.
int EqualityElimination::commonShift() {
  int largest = INT_MIN;
  for (int i = 1; i <= meq_; ++i) {
    if (d_[i - 1] == 0) continue;
    largest = std::max(largest, binaryExponent(d_[i - 1]) - rowExponent(i) -
                                    largestExponent(&Cm(i, 1), n_, ldc_));
  }
  for (int i = 1; i <= mg_; ++i) {
    const int row = largestExponent(&Gm(i, 1), n_, ldg_);
    if (!(h_[i - 1] > 0) || h_[i - 1] > DBL_MAX || row == INT_MIN) continue;
    largest = std::max(largest, binaryExponent(h_[i - 1]) - row);
  }
  return largest == INT_MIN ? 0 : largest;
}

// A row whose part beyond the equality rows is only the reflections'
// rounding (it repeats an equality row or a combination of them, or all of x
// is fixed) leaves the dual nothing to move, only rounding noise to divide
// by: the fixed part alone meets it or not, by `value` (its remainder > 0:
// missed by that much). The row is a combination a of the triangle's rows
// l_k, and its product with x1 rounds as theirs do, each to a few ε of |l_k|
// |x1|: met within 16 ε of its data's size so taken, |h_i| + Σ |a_k| |l_k|
// |x1| (|x1|, or the length of the caller's formed vector where larger: the
// rounding of the caller's d and h), and within what a success allows
// (rowBound at the fixed part; with nearly dependent equality rows the a_k
// grow with their condition), it is met.
bool EqualityElimination::missedByFixedPart(int i, double value) {
  if (!(value > 0)) return false;
  RowSize size = rowSize(&Gm(1, meq_ + 1), ldg_, n_ - meq_, value, i - 1, fixedPart(), nullptr,
                         0, true, true);
  size.reached = fixedPartRounding(fixedPart(), ldg_, i - 1, 0);
  if (value > rowBound(size, kOwnMultiple, kShareMultiple, false)) return true;
  for (int k = 1; k <= meq_; ++k) v_[k - 1] = Gm(i, k);
  solveTransposed(v_, 1);
  double combined = 0;
  for (int k = 1; k <= meq_; ++k) combined += std::fabs(v_[k - 1]) * rowNorm(C_, ldc_, k, k - 1);
  const double length = std::max(norm(meq_, x_), formedLength());
  return value > kRowRounding * (std::fabs(times2(h_[i - 1], -shift_)) + combined * length);
}

// What remains of the inequality rows for the other variables, each row that
// the fixed part alone decides met or the call ended with 16, and RPLDPI's
// attempts on the rest. A remainder that is not finite (non-finite G or h)
// is refused by RPLDPI's dual problem; one beyond the doubles below, from
// finite data, is a row met as commonShift says. With rows far from unit
// size, RPLDPI first tries its rows divided by their norms: a first attempt
// as they stand can hold to its allowance and still lose digits the scaled
// one keeps.
int EqualityElimination::solveRest() {
  // Each row's length is below √n 2^e, e its largest element's exponent as
  // given, which the reflections keep: one element of the part beyond the
  // equality rows above kRowRounding times twice that bound, for the
  // largest e, shows most rows to be no repeats at a glance (where that is
  // a normal double).
  const int top = sizes_.largestInequality;
  const double clearlyKept =
      top > DBL_MIN_EXP + 64 && top < DBL_MAX_EXP - 64
          ? kRowRounding * std::sqrt(static_cast<double>(n_)) * std::ldexp(2.0, top)
          : HUGE_VAL;
  for (int i = 1; i <= mg_; ++i) {
    double value = remainder(i, shift_);
    if (value == -HUGE_VAL) {
      bool finite = std::isfinite(h_[i - 1]);
      for (int j = 1; j <= n_; ++j) finite = finite && std::isfinite(Gm(i, j));
      if (!finite) value = NAN;
    }
    if (std::isfinite(value) && !(meq_ < n_ && std::fabs(Gm(i, meq_ + 1)) > clearlyKept) &&
        negligiblePart(&Gm(i, 1), ldg_, meq_ + 1, n_)) {
      if (missedByFixedPart(i, value)) return fail(kErrorIncompatible);
      for (int j = 1; j <= n_; ++j) Gm(i, j) = 0;
      value = 0;
    }
    h_[i - 1] = value;
  }
  double rest = 0;
  if (leastDistance(&Gm(1, meq_ + 1), ldg_, mg_, n_ - meq_, h_, x_ + meq_, rest, ldpiWork_, jw_,
                    rowScaled_, true, fixedPart()) != 0) {
    for (int j = 0; j < n_; ++j) x_[j] = 0;
    for (int i = 0; i < meq_; ++i) lambda_[i] = 0;
    return 1;
  }
  return 0;
}

// An x far out (RPLDPI's part can reach the largest doubles) would overflow
// in the reflections back, and a tiny one underflow in their products with
// the rows: scaled first, exactly, with the multipliers.
void EqualityElimination::scaleFarAnswer() {
  const int xExponent = largestExponent(x_, n_, 1);
  if (xExponent != INT_MIN && std::abs(xExponent) > 500) {
    for (int j = 0; j < n_; ++j) x_[j] = std::ldexp(x_[j], -xExponent);
    for (int i = 0; i < mg_; ++i) mu_[i] = std::ldexp(mu_[i], -xExponent);
    shift_ += xExponent;
  }
}

// At the solution the transformed x is [Lᵀ λ; 0] + G̃ᵀ μ: the equality
// multipliers by back substitution through the triangle (in v), x by the
// reflections back, both scaled back to the problem as given. False where a
// multiplier is beyond the doubles (an equality row far smaller than the x
// it fixes).
bool EqualityElimination::transformBack() {
  for (int k = 1; k <= meq_; ++k) {
    double sum = x_[k - 1];
    for (int i = 1; i <= mg_; ++i) sum -= Gm(i, k) * mu_[i - 1];
    v_[k - 1] = sum;
  }
  solveTransposed(v_, 1);
  for (int i = meq_; i >= 1; --i) {
    householder(2, i, i + 1, n_, &Cm(i, 1), ldc_, ups_[i - 1], x_, 1, 1, 1);
  }
  bool finite = true;
  for (int i = 1; i <= meq_; ++i) {
    lambda_[i - 1] = times2(v_[i - 1], shift_ - rowExponent(i));
    finite = finite && std::isfinite(lambda_[i - 1]);
  }
  if (shift_ != 0) {
    for (int j = 0; j < n_; ++j) x_[j] = std::ldexp(x_[j], shift_);
    for (int i = 0; i < mg_; ++i) mu_[i] = std::ldexp(mu_[i], shift_);
  }
  return finite;
}

int EqualityElimination::solve(double &xnorm) {
  if (meq_ > n_) return refuse(kErrorSingular);
  if (!equalityDataFinite()) return refuse(kErrorNonFinite);
  scaleFarRows();
  triangularize();
  if (dependentRow()) return fail(kErrorSingular);
  if (rowScaled_ || !forwardSubstitute(0) || !remainderFinite(0)) {
    shift_ = commonShift();
    if (!forwardSubstitute(shift_)) return fail(kErrorNonFinite);
  }
  if (mg_ > 0 && solveRest() != 0) return 1;
  scaleFarAnswer();
  const bool finite = transformBack();
  // A part of x or its length beyond the doubles has no answer to give.
  xnorm = norm(n_, x_);
  if (!finite || !std::isfinite(xnorm)) {
    xnorm = 0;
    return fail(kErrorNonFinite);
  }
  // An inequality multiplier beyond them is refused as RPLDPI refuses it.
  for (int i = 0; i < mg_; ++i) {
    if (!std::isfinite(mu_[i])) {
      xnorm = 0;
      return fail(kErrorIncompatible);
    }
  }
  return 0;
}

}  // namespace

int RPLDPC(double *C, int ldc, int meq, double *G, int ldg, int mg, int n, const double *d,
           double *h, double *x, double &xnorm, double *w, int *jw) {
  return leastDistanceWithEqualities(C, ldc, meq, G, ldg, mg, n, d, h, x, xnorm, w, jw, nullptr);
}

int leastDistanceWithEqualities(double *C, int ldc, int meq, double *G, int ldg, int mg, int n,
                                const double *d, double *h, double *x, double &xnorm, double *w,
                                int *jw, const double *formed) {
  for (int j = 0; j < n; ++j) x[j] = 0;
  xnorm = 0;
  if (meq <= 0) {
    if (mg <= 0) return 0;
    FixedPart rows;
    rows.formed = formed;
    return leastDistance(G, ldg, mg, n, h, x, xnorm, w, jw, false, false, rows);
  }
  return EqualityElimination(C, ldc, meq, G, ldg, mg, n, d, h, x, w, jw, formed).solve(xnorm);
}

}  // namespace optimizer
