// The state of RPLLSQ's solve again as given (lsq_restore.cpp): the frame of
// the active rows on the free components, the refinement on them and the
// active-set changes (lsq_restore_changes.cpp).
#pragma once
#include <cfloat>

#include "solvers/optimizer/ldp_internal.h"
#include "solvers/optimizer/sqp_internal.h"

namespace optimizer {

class LsqRestore {
 public:
  LsqRestore(const LsqRows &rows, const double *R, int ldr, const double *b, double *x,
             double *multipliers, double *work, int *iwork)
      : p_(rows), R_(R), ldr_(ldr), b_(b), x_(x), mult_(multipliers), nv_(rows.nv) {
    block_ = work;
    ups_ = block_ + static_cast<long>(nv_) * nv_;
    scale_ = ups_ + nv_;
    hi_ = scale_ + nv_;
    lo_ = hi_ + nv_;
    u_ = lo_ + nv_;
    step_ = u_ + nv_;
    savedX_ = step_ + nv_;
    lambdaLow_ = savedX_ + nv_;
    lambda_ = lambdaLow_ + nv_;
    savedMultipliers_ = lambda_ + rows.count();
    free_ = iwork;
    pivots_ = iwork + nv_;
  }

  bool run();

 private:
  // The dual's rounding of a multiplier, as a share of the largest one.
  static constexpr double kDualRounding = 0x1p-26;
  // Passes of the refinement on one set of active rows: each gains about as
  // many digits as the condition of the free directions leaves (squared, for
  // the seminormal equations).
  static constexpr int kPasses = 16;
  // Scales beyond this binary exponent are not applied (x or a bound could
  // leave the doubles).
  static constexpr int kScaleLimit = 900;

  // R and the rows with each column k times scale_[k]; x_ holds y, each
  // component x_k / scale_[k], inside run().
  double Rm(int i, int k) const { return R_[i + static_cast<long>(k) * ldr_] * scale_[k]; }
  double weight(int j, int k) const { return p_.weight(j, k) * scale_[k]; }
  void chooseScales();
  // The frame's rows (ld_ apart) and, after them, S_2 = the columns of R_F Q
  // beyond the rows' span (nv by nf - rank), whose leading triangle is T.
  double &F(int i, int k) { return block_[i + static_cast<long>(k) * ld_]; }
  double &T(int i, int l) {
    return block_[static_cast<long>(rank_) * nf_ + i + static_cast<long>(l) * nv_];
  }
  bool active(int j) const { return j < p_.meq || mult_[j] > 0; }
  void implied();
  void fixComponents();
  bool buildFrame();
  // The frame's reflections (after buildFrame), acting on the first nc_ free
  // components.
  Reflections frame() const { return {block_, ld_, ups_, rank_}; }
  void toFrame(double *v) const { frame().into(nc_, v); }
  void fromFrame(double *v) const { frame().back(nc_, v); }
  // v := c with Lᵀc = v's leading part: the combination of the active
  // constraints (in the frame's order) that makes it.
  void solveTransposed(double *v) const { frame().solveTransposed(v); }
  bool move(double *v);
  void objectiveResidual();
  double remaining(int k) const;
  bool refine();
  void multipliers();
  double spread(int k) const;
  void constraintTolerances();
  double tolerance(int j) const;
  int dropped(bool &rounding);
  void keep(double *x, double *multipliers);
  static constexpr int kIndependent = -1, kNone = -2;
  int leaving(int j, double side);

  const LsqRows &p_;
  const double *R_;
  int ldr_;
  const double *b_;
  double *x_, *mult_;
  int nv_;
  double *block_, *ups_, *scale_, *hi_, *lo_, *u_, *step_, *savedX_, *lambdaLow_, *lambda_,
      *savedMultipliers_;
  int *free_, *pivots_;
  // Free components, the first nc_ of them weighted by an active constraint:
  // the reflections act on those alone, so that a far step along the others
  // leaves them none of its rounding.
  int nf_ = 0, nc_ = 0, rank_ = 0, ld_ = 1;
};

}  // namespace optimizer
