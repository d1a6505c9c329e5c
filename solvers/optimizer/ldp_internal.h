// What the two least-distance units share: exact scaling by powers of two,
// the norms of vectors and of rows, and RPLDPI's attempts, which RPLDPC
// calls for what remains after its equality rows.
#pragma once
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "runtime/blas_lapack.h"
#include "solvers/optimizer/least_squares.h"

namespace optimizer {

// The binary exponent e of a finite nonzero a, 2^(e-1) <= |a| < 2^e.
inline int binaryExponent(double a) {
  int e = 0;
  std::frexp(a, &e);
  return e;
}

// a 2^e; exact unless it overflows or underflows.
inline double times2(double a, int e) { return e == 0 ? a : std::ldexp(a, e); }

// The binary exponent of the largest magnitude among n elements (stride inc);
// INT_MIN when all are zero (NaNs are passed over).
inline int largestExponent(const double *v, int n, long inc) {
  double largest = 0;
  for (int j = 0; j < n; ++j) {
    const double a = std::fabs(v[j * inc]);
    if (a > largest) largest = a;
  }
  return largest > 0 && largest <= DBL_MAX ? binaryExponent(largest) : INT_MIN;
}

// The norm of the n elements of x.
inline double norm(int n, const double *x) {
  if (n <= 0) return 0;
  const int32_t one = 1;
  return dnrm2_(&n, x, &one);
}

// The norm of row j (from 0) of the n columns of G.
inline double rowNorm(const double *G, int ldg, int n, int j) {
  return n > 0 ? dnrm2_(&n, G + j, &ldg) : 0;
}

// Reflections from the right made from rows one at a time (RPLDPC's from
// its equality rows, the frames of active rows of RPLDPI's refinement and of
// RPLLSQ's solve again as given): reflection i (from 1) made from row i of
// `rows` (leading dimension ld) with up value ups[i - 1], as householder
// mode 1 left them, acting on n elements. into() and back() turn n elements
// as given into the reflected coordinates and back.
struct Reflections {
  // A part of a row beyond the reflections of those before it within this
  // share of its length depends on them: the rounding the reflections leave
  // of a dependent row.
  static constexpr double kDependent = 16 * DBL_EPSILON;
  double *rows = nullptr;
  int ld = 0;
  double *ups = nullptr;
  int count = 0;
  void into(int n, double *v) const {
    for (int i = 1; i <= count; ++i) {
      householder(2, i, i + 1, n, rows + (i - 1), ld, ups[i - 1], v, 1, 1, 1);
    }
  }
  void back(int n, double *v) const {
    for (int i = count; i >= 1; --i) {
      householder(2, i, i + 1, n, rows + (i - 1), ld, ups[i - 1], v, 1, 1, 1);
    }
  }
  // Row `count` of `rows`, of length `whole`: reflected by those made so
  // far and, where its part beyond them (its elements count to `length`)
  // does not depend on their rows, made the next reflection. Whether it was.
  bool append(int n, int length, double whole);
  // v := c with Lᵀc = v's leading `count` elements, L the triangle the rows
  // leave (row i's first i + 1 elements): the combination of the rows that
  // makes a vector in their span, in the reflected coordinates.
  void solveTransposed(double *v) const;
};

// What a caller has fixed before it hands rows to RPLDPI's attempts. Its
// whole row j is (row j of `columns`, row j of G), x's first `count`
// elements fixed to `x`, and RPLDPI's h_j what remains of the row's
// right-hand side: h_j = b_j - columns_j x, b_j the right-hand side as the
// caller scaled it. Where the caller reflected its rows (`reflections`), the
// rows and x as given are found through `scratch` (2 (count + n) reals).
// `formed` (null: none) is a vector of count + n elements in the coordinates
// as given with which the caller formed b (RPLLSQ's R^-T g): b_j carries the
// rounding of the row's products with it, 2^formedExponent times those on
// b's scale.
struct FixedPart {
  const double *columns = nullptr;  // count columns, with G's leading dimension
  const double *x = nullptr;
  int count = 0;
  Reflections reflections;
  double *scratch = nullptr;
  const double *formed = nullptr;
  int formedExponent = 0;
};

// The rows active at an answer of RPLDPI's attempts (positive multipliers),
// reflected from the right as RPLDPC reflects its equality rows, in RPLDPI's
// coordinates: in the frame they make, a far part of x that they fix is a
// few leading coordinates, and a row that does not weight it holds it only in
// rounding. Rows that depend on those before them within the reflections'
// rounding make no reflection. Built on the work a solved dual leaves free
// (min(active, n) (n + 2) + 2n reals, at most what the dual used beyond
// the multipliers) and jw (the numbers of the rows that made reflections).
struct Relaxation;

class ActiveFrame {
 public:
  ActiveFrame(const double *G, int ldg, int mg, int n, double *scratch, int *rowNumbers)
      : G_(G), ldg_(ldg), mg_(mg), n_(n), scratch_(scratch), rowNumbers_(rowNumbers) {}
  // The frame of the rows with positive multipliers at x; x in the frame.
  // The rows are reflected in the order of their numbers, or (kByPart) of
  // the part of x each carries, μ_j |g_j| (x = Gᵀμ), the largest first and
  // ties by number: the frame the bound is held in, whose leading
  // reflections are those of the rows that fix a far part of x, which is
  // then their coordinates. (A row's products in the frame change with the
  // order where the far part is spread over rows reflected later: from 0.035
  // to 1.2e8 for one row of a problem with a far part of 1e9.)
  enum class Order { kByNumber, kByPart };
  void build(const double *multipliers, const double *x, Order order);
  bool built() const { return built_; }
  // Σ_k |g'_jk| |x'_k| of row j and x in the frame.
  double products(int j) const;
  // Iterative refinement of x on the active rows as equalities: their
  // residuals h_j - g_j x formed accurately (h_j lowered by `lowered` at x
  // where given), the correction of least length that meets them, x moved
  // by it (at most `passes` times, fewer where it no longer moves x); then
  // the multipliers of those rows from x = Gᵀμ,
  // the others 0 (no row active: x = 0). Results: kRefined; the number of
  // the row whose multiplier came out the most below zero (set to 0, as the
  // others below zero are); kNotRefined where the residuals or x leave the
  // doubles.
  static constexpr int kRefined = -1, kNotRefined = -2;
  int refine(const double *h, const Relaxation *lowered, double *x, double *multipliers,
             int passes);
  // Rows that made the frame's reflections, and their number.
  int rank() const { return rank_; }
  int pivotRow(int i) const { return rowNumbers_[i]; }
  // Row j as the combination c of the frame's rows (rank() elements, valid
  // until the next call), or null where it does not lie in their span.
  const double *combination(int j) const;
  // The rounding of reaching the point the frame's rows fix, carried into a
  // row that is their combination c (from combination()): Σ_i |c_i| (ρ_i +
  // the fixed part's rounding in row i), ρ_i the residual of pivot row i at x
  // (h and x scaled by 2^-e) up to ε of its products as given and of those
  // that reach its h from the caller's fixed part (rowSize's own and reach):
  // refine() leaves less than that as none x could mend.
  double reachingRounding(const double *h, const FixedPart &fixed, const double *x, int e,
                          const double *c) const;

 private:
  double &T(int i, int k) const { return rows_[i + static_cast<long>(k) * ld_]; }
  Reflections frame() const { return {rows_, ld_, ups_, rank_}; }
  void toFrame(double *v) const { frame().into(n_, v); }
  void fromFrame(double *v) const { frame().back(n_, v); }

  const double *G_;
  int ldg_, mg_, n_;
  double *scratch_;
  int *rowNumbers_;
  bool built_ = false;
  int rank_ = 0, ld_ = 1;
  double *rows_ = nullptr, *ups_ = nullptr, *point_ = nullptr, *row_ = nullptr,
         *solution_ = nullptr;
};

// What row j can round to at a point, the point being x (RPLDPI's part; null:
// 0) and the fixed part of `fixed`, both and hj scaled by 2^-e:
//   rest   |h_j| + Σ_k |g_jk| |x_k|, the row as RPLDPI sees it;
//   given  |b_j|;
//   own    the row's products with the point in the coordinates as given
//          (Σ_k |g_jk| |x_k| over the caller's whole row and x);
//   share  its products in the caller's coordinates (after its reflections;
//          0 without them), those with the fixed part included;
//   formed its products with the formed vector, on b's scale;
//   fixedShare  those of `share` with the fixed part;
//   products    those in RPLDPI's part (Σ_k |g_jk| |x_k|);
//   reach  the row as given on the caller's leading columns times the fixed
//          part in its coordinates: the reflections pivot there, and carry
//          the rounding of reaching a far fixed part into a row that weights
//          those columns (0 without reflections);
//   frame  with inFrame, its products in the frame: in the caller's
//          coordinates, and in RPLDPI's part in those of `active` where
//          they are less there (HUGE_VAL: not formed).
// Without asGiven, `own`, `formed` and `frame` are not formed (0, 0,
// HUGE_VAL): what the caller's coordinates show alone.
struct RowSize {
  double rest, given, own, share, formed, fixedShare, products;
  double reach = 0;
  double frame = HUGE_VAL;
  // With the frame: the rounding of reaching the point that the rows fixing
  // the row leave in it (fixedPartRounding, ActiveFrame::reachingRounding;
  // 0: none counted).
  double reached = 0;
};
RowSize rowSize(const double *G, int ldg, int n, double hj, int j, const FixedPart &fixed,
                const double *x, int e, bool asGiven, bool inFrame = false,
                const ActiveFrame *active = nullptr);

// The rounding that reaching the caller's fixed part leaves in row j's h
// (x's fixed part scaled by 2^-e): the row's leading part is the
// combination a of the triangle's rows l_k (RPLDPC's reflected equality
// rows), and solving for the fixed part leaves in each of them up to ε of
// its data, |l_k x1| + |l_k| |x1|, which the remainder carries as Σ_k |a_k|
// of that. With nearly parallel equality rows (a_k of their condition) a
// row met to 2e-17 at C^-1 d was missed by 20 ε of its products. 0 without
// a fixed part. Uses the scratch of `fixed`.
double fixedPartRounding(const FixedPart &fixed, int ldg, int j, int e);

// Where a result holds a row (the success bound of least_squares.h with half
// of its terms of reaching x as given and of the share): g x >= h - bound with
//   bound = ownMultiple ε given + min(ownMultiple ε own,
//                                     ownMultiple ε frame + shareMultiple/2 ε (own + reach)
//                                     + reached)
//           + shareMultiple ε (share + formed),
// the row's own data and products, its products in the frame where that
// gives less, with the rounding of reaching x as given from there; and at a
// small multiple only the rounding that the caller's reflections carry over
// from a far part of x into a row that does not weight it, and that of the
// caller's forming b. With `rest` below the first part, that takes it instead
// (viewOfRest): the attempts on the rows as given hold their results to the
// accuracy of the dual on what remains of each row, and try again where they
// fall short. Without the frame (HUGE_VAL) the bound is what it was before
// the frame, and never below it with it.
// 8 ε: a contradiction of 1e-5 between rows x2 >= 1 and x2 <= 0.99999 beside
// x1 + 1e-3 x2 = 1e12 is 22 ε of their share, and a result between them misses
// one by 11 ε at least; the reflections, the dual and its refinement leave a
// few ε of it.
constexpr double kOwnMultiple = 0x1p22;
// The same bound as a share of a row's data: what a success may leave of it.
constexpr double kOwnShare = kOwnMultiple * DBL_EPSILON;
constexpr double kShareMultiple = 8;
inline double rowBound(const RowSize &size, double ownMultiple, double shareMultiple,
                       bool viewOfRest) {
  // Separate products, so that data near the largest double does not overflow.
  const double own = ownMultiple * DBL_EPSILON, share = shareMultiple * DBL_EPSILON;
  const double reaching = share / 2;
  const double ownPart =
      own * size.given + std::min(own * size.own, own * size.frame + reaching * size.own +
                                                      reaching * size.reach + size.reached);
  return (viewOfRest ? std::min(own * size.rest, ownPart) : ownPart) + share * size.share +
         share * size.formed;
}

// A relaxed attempt (see leastDistance in ldp.cpp) lowers each h_j by a
// share of the row's size, 2^11 ε of it, 1/2048 of what a success allows its
// own part. The first lowering, which only looks for a point near the
// answer, takes |g_j| times a length `length` that |x| reaches for the size
// (|g_j| the caller's whole row); the second rowBound's measure at that point
// (without the frame), with 2 ε for the row's share in the caller's
// coordinates (1/4 of the bound's). Rows meeting at one point beyond the
// dimension pass the rounding of the rows with the most data on to those
// with little: of 100,000 random subproblems with fixed variables and weakly
// active rows, a first lowering of 2^8 ε leaves 4 incompatible, 2^11 ε 1,
// which has no answer in exact arithmetic either (the rounded data of its
// five equality rows in five variables miss its fixed bounds by up to
// 4e-12); 2^12 ε moved a result of rows meeting beyond the dimension off its
// answer.
struct Relaxation {
  // The multiples of ε by which a row's own part and its share are lowered.
  static constexpr double kOwnLowering = 2048, kShareLowering = 2;
  // A result is held to the rows as given within 16 times its own lowering
  // (and the share's bound): one that misses by more met no lowered problem.
  static constexpr double kHeld = 16 * kOwnLowering;
  const FixedPart *fixed;
  const double *point;  // RPLDPI's part of it; null: the first lowering
  double length;
  // At the point: rowBound's measure with these multiples, in the caller's
  // frame where inFrame.
  double ownMultiple = kOwnLowering, shareMultiple = kShareLowering;
  bool inFrame = false;
  double lowering(const double *G, int ldg, int n, const double *h, int j) const {
    if (point == nullptr) {
      const double whole = std::hypot(rowNorm(fixed->columns, ldg, fixed->count, j),
                                      rowNorm(G, ldg, n, j));
      return kOwnLowering * DBL_EPSILON * length * whole;
    }
    return rowBound(rowSize(G, ldg, n, h[j], j, *fixed, point, 0, true, inFrame), ownMultiple,
                    shareMultiple, false);
  }
};

// Whether a result of RPLDPI's attempts holds: x and the multipliers are
// finite, every row meets g_j x >= h_j to rowBound's measure (with
// ownMultiple for its first term: kOwnMultiple, or a relaxed attempt's),
// and every row with a positive multiplier meets its equality to 2^22 ε
// (|h_j| + |g_j| |x|). `scratch` and `rowNumbers` hold the frame of the
// active rows (what a solved dual leaves free of its work and jw).
bool holds(const double *G, int ldg, int mg, int n, const double *h, const FixedPart &fixed,
           const double *x, const double *multipliers, double ownMultiple, bool viewOfRest,
           double *scratch, int *rowNumbers);
// A result refined on its active rows (ActiveFrame::refine) until every row
// holds: a row missed beyond its bound goes in, and where it lies in the
// span of the active rows the one whose multiplier first reaches 0 goes out;
// a row whose multiplier comes out below 0 goes out. True where the result
// holds at the end (x and the multipliers then those of the refined result).
bool refineResult(const double *G, int ldg, int mg, int n, const double *h,
                  const Relaxation *lowered, const FixedPart &fixed, double *x,
                  double *multipliers, bool viewOfRest, double *scratch, int *rowNumbers);

// RPLDPI's attempts, with rows far from unit size first divided by their
// norms where the caller knows them to be so (rowsFirst). farRowsMet: a row
// whose h is -inf, made by the caller from finite data, is met by every x
// whose products with it stay finite.
int leastDistance(const double *G, int ldg, int mg, int n, const double *h, double *x,
                  double &xnorm, double *w, int *jw, bool rowsFirst, bool farRowsMet,
                  const FixedPart &fixed);

}  // namespace optimizer
