// Sums and dot products as if formed in twice the precision and rounded once
// (Ogita, Rump and Oishi's compensated dot product): each product split by fma
// into its rounded value and exact error, each sum by TwoSum, the errors
// gathered apart. For residuals whose terms cancel far below their size (the
// refinement beside rows fixing a far part of 1e40 settles only with the
// products' errors).
#pragma once
#include <cmath>

namespace optimizer {

struct CompensatedSum {
  double sum = 0, errors = 0;
  explicit CompensatedSum(double start = 0) : sum(start) {}
  void add(double v) {
    const double next = sum + v, back = next - sum;
    errors += (sum - (next - back)) + (v - back);
    sum = next;
  }
  void addProduct(double a, double b) {
    const double product = a * b, productError = std::fma(a, b, -product);
    const double next = sum + product, back = next - sum;
    errors += ((sum - (next - back)) + (product - back)) + productError;
    sum = next;
  }
  double value() const { return sum + errors; }
  // value() and what it leaves of the sum: hi + lo carries twice the precision.
  void split(double &hi, double &lo) const {
    hi = sum + errors;
    lo = errors - (hi - sum);
  }
};

}  // namespace optimizer
