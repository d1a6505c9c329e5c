#include "fmi/fmi_scratch.h"

#include <cstdlib>

namespace {
double *scratch = nullptr;
size_t capacity = 0;
}  // namespace

double *fmiScratchReals(size_t n, bool release) {
  if (release) {
    std::free(scratch);
    scratch = nullptr;
    capacity = 0;
    return nullptr;
  }
  if (scratch != nullptr && capacity >= n) return scratch;
  // Grow to 100, or double, or exactly n: whichever is the first to hold n.
  size_t grown = n < 100 ? 100 : (n < 2 * capacity ? 2 * capacity : n);
  std::free(scratch);
  scratch = static_cast<double *>(std::malloc(grown * sizeof(double)));
  capacity = scratch != nullptr ? grown : 0;
  return scratch;
}
