// The dense least-squares chain under the SQP iteration: the quadratic subproblem
// on a factored quasi-Newton matrix (RPLLSQ) becomes a least-distance problem with
// equality constraints (RPLDPC), then one with inequality constraints only
// (RPLDPI), whose dual is a non-negative least-squares problem (RPNNLS); below
// them sit Householder reflections and Givens rotations. The methods are Lawson
// and Hanson's NNLS, LDP, H12, G1 and G2 and the equality-constrained steps of the
// SLSQP method.
//
// Matrices are column-major with a leading dimension; positions that the routines
// take as arguments (pivots, columns in `index`) count from 1. Each routine that
// fails reports its error number once (the optimizer's numbered errors) and
// returns 1; otherwise it returns 0. Nothing is allocated: callers hand in work.
#pragma once
#include <cstdint>

namespace optimizer {

// Householder transformation: mode 1 constructs it from the vector u (elements
// lpivot and l1..m, 1-based, stride iue; u(lpivot) and up are overwritten) and
// applies it to ncv vectors of c; mode 2 applies one constructed before (u and up
// as mode 1 left them). Element i of vector k of c is c[(i-1)*ice + (k-1)*icv].
// Does nothing unless 0 < lpivot < l1 <= m. Vectors whose squared norm lies
// outside the normal doubles (elements beyond about 1e±154) are reflected as
// the same vector divided by its norm.
void householder(int mode, int lpivot, int l1, int m, double *u, int iue, double &up,
                 double *c, int ice, int icv, int ncv);

// The rotation [c s; -s c] that maps (a, b) onto (sigma, 0); (0, 0) gives c 0, s 1.
void givensConstruct(double a, double b, double &c, double &s, double &sigma);
// (x, y) := (c x + s y, -s x + c y).
void givensApply(double c, double s, double &x, double &y);

// Minimizes |E x - f| subject to x >= 0 for the m by n matrix E (E and f are
// overwritten by Q E and Q f). x: n solution; rnorm: residual norm; w: n dual
// values; z: m work; index: n integers. Errors 12 (m or n <= 0), 13 (more
// than 3n iterations) and 17 (a NaN or infinity in E or f).
int RPNNLS(double *E, int lde, int m, int n, double *f, double *x, double &rnorm, double *w,
           double *z, int *index);

// Where a success of RPLDPI, RPLDPC and RPLLSQ meets its rows: each row
// g x >= h of the problem in the coordinates the routine solves it in (those
// as given; RPLLSQ's z, whose x is further held as stated with it),
// equality rows both ways, to
//   2^22 ε (|h| + Σ_k |g_k| |x_k|),
// its own data and products with x, or where its products are less in the
// frame, to
//   2^22 ε (|h| + Σ_k |g'_k| |x'_k|) + 8 ε (Σ_k |g_k| |x_k| + r)
// instead. The frame is made by reflections from the right of RPLDPC's
// equality rows, in their order, and of the rows active at the answer
// (positive multipliers μ) in the order of the part of x each carries, μ_j
// |g_j| (x = Gᵀμ in what RPLDPI solves), the largest first and ties by
// number; rows that depend on those before them within 16 ε of their length
// make none. g' and x' are the row and x there: a far part of x that such
// rows fix is a few leading coordinates, and a row that does not weight it
// holds it only in rounding, in whatever direction the far part lies. The second term is
// the rounding of reaching x as given from the frame: 8 ε of the products as
// given and of r, the row's weights on the first meq columns, where RPLDPC's
// reflections pivot, times x's coordinates there (a far part F in any
// direction gives a row of unit length at most 16 ε F). RPLDPC adds 16 ε of
// the share the reflections carry from the part of x its equality rows fix
// into the row (Σ_k |g'_k| |x'_k| in their coordinates); RPLLSQ adds 8 ε of
// the rounding of forming its right-hand sides from b. A result is held to
// half of the 8 ε and 16 ε terms in the coordinates the routine solves in;
// the other half is the rounding of reaching x as given.
// In the frame a row is further allowed the rounding of reaching the point
// that the rows fixing it leave, carried through its combination of them
// (rows met exactly at that point are missed by no more in doubles): of
// RPLDPC's equality rows, Σ_k |a_k| ε (|c_k x| + |c_k| |x|), the row's part
// in their span being Σ_k a_k c_k and ε of each row's data what solving for
// the point can cost; and where what remains of the row lies in the span of
// the active rows (Σ_l b_l g_l there), Σ_l |b_l| (ρ_l + theirs), ρ_l the
// residual of active row l at x up to ε of its products (as given, and those
// that reach its h from the fixed part), less than which refinement leaves
// as none x could mend. With meq = n and nearly parallel equality rows, a
// row met to 2e-17 at C^-1 d is missed by about 20 ε of its products.
// A result that misses this is refined: the residuals of its active rows
// formed accurately (compensated products and sums), x moved by the
// correction of least length that meets them, a row missed beyond its bound
// taken in and a row whose multiplier turns negative taken out, as a dual
// active-set step does, and held to the bound again. Error 16 only where no
// refined result holds either, or the dual proves the rows incompatible.

// Reals of work RPLDPI needs: (n + 1)(mg + 2) + 2 mg.
int64_t ldpiWorkLength(int n, int mg);
// Minimizes |x| subject to G x >= h (mg rows, n columns). x: n solution; xnorm
// its norm; w: ldpiWorkLength reals whose first mg return the Lagrange
// multipliers; jw: mg integers. Errors 15 (n < 0), 16 (incompatible) and those
// of RPNNLS (17 for a NaN or infinity in G or h).
// A success has a finite x and finite multipliers, meets every row to the bound
// above and the rows of positive multipliers as equalities to 2^22 ε (|h_i| +
// |g_i| |x|). The dual's result is tried as it comes (far from the origin its
// 1 - hᵀu cancels; a row of tiny norm far out needs a multiplier beyond the
// doubles), then with h scaled to a largest element of 1 and, where G's rows
// are far from unit size, with each row (g_i, h_i) divided by |g_i| first;
// where rows that x = 0 meets (h_i <= 0) lie farther off than those it misses,
// both once more on the scale of the latter; then each of them refined. x and
// the multipliers are scaled back, G and h read only. A row whose h so scaled
// passes the doubles below is met by every x whose product with it stays
// finite (multiplier 0). Where none holds and NNLS did not fail, rows
// incompatible only within the rounding of their data (more of them meeting
// in one point than x has components, some weakly active) are tried once
// more, as given and with h scaled, each h_i lowered first by 2^11 ε |g_i|
// times the largest h_i / |g_i| of the rows x = 0 misses (a length |x|
// reaches), which finds a point near the answer, then by 2^11 ε (|h_i| +
// Σ_k |g_ik| |p_k|) at that point p: a result is held to the rows as given to
// 16 times that lowering, or refined on the rows so lowered and held to the
// bound; at last refined on the rows lowered by half the bound (rows meeting
// beyond the dimension at a vertex of nearly parallel rows). Not where the
// first attempt's dual proves the rows incompatible beyond the first lowering
// (|Gᵀu| times that length counted against the proof). When nothing holds:
// the first attempt's NNLS error, else 16; x, xnorm and the multipliers are
// then 0.
int RPLDPI(const double *G, int ldg, int mg, int n, const double *h, double *x, double &xnorm,
           double *w, int *jw);

// Reals of work RPLDPC needs: 2 meq + n + ldpiWorkLength(n - meq, mg), and n
// more where meq > 0.
int64_t ldpcWorkLength(int n, int meq, int mg);
// Minimizes |x| subject to C x = d (meq rows) and G x >= h (mg rows) in n
// variables. C, G and h are overwritten. x: n solution; xnorm its norm; w:
// ldpcWorkLength reals whose first meq + mg return the multipliers of the rows of
// C, then of G; jw: mg integers. Errors 14 (more equality rows than
// variables, or a zero or dependent one: its diagonal element in the triangle
// within 16 ε of the row's length, the rounding the reflections leave of a
// dependent row), 17 (a NaN or infinity in C or d, or a part of x, its length
// or an equality multiplier beyond the doubles; with or without inequality
// rows; a NaN or infinity in G or h is RPLDPI's 17), 16 (an inequality
// multiplier beyond them) and those of RPLDPI. After an error x, xnorm and the
// multipliers are 0, as RPLDPI leaves them.
// A success meets C x = d to 2^22 ε (|d_i| + |c_i| |x|) and every inequality
// row to the bound above. The coordinates RPLDPC solves in are those of its
// reflections: each inequality row as they leave it (g'_i, with their
// rounding) and, for the variables they leave free, h_i less the fixed
// part's products; RPLDPI's attempts solve the rest there. A first result is
// further held to 2^22 ε of what remains of the row for RPLDPI where that is
// smaller (the dual's accuracy on its own data), and tried again otherwise.
// An inequality row whose part beyond the equality rows is within 16 ε of its
// length (it repeats an equality row or a combination of them, or meq = n) is
// met or not by the fixed part alone: met to 16 ε of the size of its data as
// a combination a of the triangle's rows l_k (|h_i| + Σ_k |a_k| |l_k| |x|),
// and to the bound above, it is set aside (multiplier 0); missed by more, the
// call ends with error 16. Such rows are decided before the rest reaches
// RPLDPI: their 16 comes before RPLDPI's errors (its 17 for a NaN or infinity
// in G or h among them).
// Equality rows so far from unit size that the reflections' products with the
// rows they act on could leave the doubles are solved with each (c_i, d_i)
// divided by the power of two that brings c_i's largest element into [0.5, 1),
// and the rest of the problem by RPLDPI's row-scaled attempt first; where d or
// h would overflow on the way (or the rows are so scaled), d and h are divided
// by one power of two on the scale of |x|'s lower bound, the largest distance
// from 0 of an equality row or of an inequality row that x = 0 misses
// (h_i > 0). An inequality row that x = 0 meets and whose h then passes the
// doubles below is met by every x whose product with it stays finite
// (multiplier 0). An x beyond 2^±500 is scaled by a power of two before the
// reflections back. These scalings are exact and change neither x nor the
// multipliers, which are scaled back; problems with ordinary rows are solved
// as given.
int RPLDPC(double *C, int ldc, int meq, double *G, int ldg, int mg, int n, const double *d,
           double *h, double *x, double &xnorm, double *w, int *jw);

// Reals of work RPLLSQ needs for m constraints, meq equalities, nv variables.
int64_t lsqWorkLength(int m, int meq, int nv);
// The quadratic subproblem of one SQP iteration in nv variables (n, or n + 1 with
// the auxiliary variable of an inconsistent linearization):
//   minimize 1/2 xᵀRᵀR x + gᵀx with b = R^-ᵀ g given,
//   subject to a_j x + c_j = 0 (j <= meq), a_j x + c_j >= 0 (j > meq), lo <= x <= up,
// where a_j is row j of the m by n matrix A. With nv = n + 1 the auxiliary column
// is -c_j for the equalities and the violated inequalities, 0 for the others.
// R: nv by nv upper triangular (only that triangle is read); lo, up: nv. x: nv
// step; znorm: |R x + b|; w: lsqWorkLength reals whose first m + 2 nv return the
// multipliers (constraints, lower bounds, upper bounds); jw: m + 2 nv - meq
// integers. The rows (constraints, then bounds) are solved by RPLDPC in z = R x
// + b, as m_j z >= h_j with m_j the row times R^-1 and h_j formed with m_j b;
// RPLDPC's z meets them there to the bound above, with the rounding of
// forming h_j, 8 ε Σ_k |m_jk| |b_k| (2 ε in the relaxed attempt's lowering):
// b far out counts for a row only as far as the row weights it. A row that the
// equality rows decide alone takes |b| for |x| where larger. The rounding of
// b can still leave in z a component far below it: a component that R
// couples to no other (its row and column of R diagonal) and that no row
// weights is min 1/2 (R_ii x_i + b_i)^2 within its bounds alone, and is
// returned as -b_i / R_ii or the bound it passes (exactly the bound; its
// bounds' multipliers from R_ii (R_ii x_i + b_i)). x = R^-1 (z - b) carries
// the rounding of z, that of b times R's condition, and a success's x is
// held as the answer of the problem as given: each component within its
// bounds (a bound is exact data: one beyond it is moved onto it); each row
// met as given to 2^22 ε (|h| + Σ_k |g_k| |x_k|), or in z (z = R x + b) to
// 2^22 ε (|h_j| + Σ_k |m_jk| |z_k|) + 8 ε Σ_k |m_jk| (|z_k| + |b_k|); each
// constraint with a positive multiplier met both ways, to 2^22 ε of |h| +
// Σ_k |g_k| |x|∞, or in z and to 2^-10 of that; and each component that no
// equality row or such constraint weights stationary: component k of
// Rᵀ(R x + b) within 2^22 ε of Σ_{i<=k} |R_ik| (|b_i| + Σ_l |R_il| |x|∞)
// of 0 inside its bounds, or pushing it onto the bound it lies on (to
// 2^22 ε of |bound| + |x|∞; one left within 2^-10 of that is moved onto
// the bound its gradient pushes it to). With b far out, a component that
// a bound holds to a few units once came back as 16384, and a step the
// gradient of 1e30 pushes onto a bound 1.3 away as 0. A result that is not
// the answer (with b far out, rows that bound x to a few units were once
// missed by 1e9 times that) is solved again as given on its active rows
// (equality rows, positive multipliers), a row missed beyond its bound taken
// in and one whose multiplier turns negative taken out, at most m + 2 nv + 2
// times; error 16 where no such result is the answer. A bound that holds x
// where the dual gave it no multiplier takes its gradient's component.
// Failures are otherwise those of RPLDPC; after one x, znorm and the
// multipliers are 0.
int RPLLSQ(int m, int meq, int n, int nv, const double *R, int ldr, const double *b,
           const double *A, int lda, const double *c, const double *lo, const double *up,
           double *x, double &znorm, double *w, int *jw);

}  // namespace optimizer
