// The output grid's points that an integration can start towards: far from t = 0
// the points of a short experiment lie closer together than DASSL's smallest
// step, 4e-14 max(|T|, |TOUT|).
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/output_grid.h"

namespace {

constexpr double kEps = 1e-14;  // the driver's unit roundoff

// From index k on, the first point that lies the time resolution ahead of t, or
// the limit when none does before it (k then unchanged); a point that does is
// its own answer. (At 1e12 the second point of 0.02 rounds up to 0.0400390625
// ahead, just past the resolution; at 1e15, where doubles lie 0.125 apart, the
// points from 40 to 40.0625 ahead round to 40, short of it.)
TEST(OutputGrid, TheFirstStartablePointLiesTheTimeResolutionAhead) {
  const struct {
    const char *what;
    int32_t k;
    double increment, origin, t, limit;
    int32_t expectedK;  // -1: the limit is returned
  } rows[] = {
      {"1e12, points 0.02 apart", 1, 0.02, 1e12, 1e12, 1e12 + 0.1, 2},
      {"5e11, points 0.0195 apart", 1, 0.0195, 5e11, 5e11, 5e11 + 0.1, 2},
      {"1e12, from a later point", 6, 0.02, 1e12, 1e12 + 0.1, 1e12 + 0.2, 7},
      {"1e15, points 1e-3 apart", 1, 1e-3, 1e15, 1e15, 1e15 + 100, 40063},
      {"1e12, the limit before any", 1, 0.02, 1e12, 1e12, 1e12 + 0.03, -1},
      {"more points than an index counts", 1, 1e-20, 0, 1, 2, -1},
      {"near 0, the point itself", 51, 0.01, 0, 0.5, 1, 51},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    int32_t k = row.k;
    const double point =
        startablePointFrom(&k, row.increment, row.origin, row.t, row.limit, kEps);
    if (row.expectedK < 0) {
      EXPECT_EQ(point, row.limit);
      EXPECT_EQ(k, row.k);
      continue;
    }
    EXPECT_EQ(k, row.expectedK);
    EXPECT_EQ(point, outputPointTime(k, row.increment, row.origin));
    EXPECT_TRUE(startableFrom(row.t, point, kEps));
    if (k > row.k) {
      EXPECT_FALSE(startableFrom(row.t, outputPointTime(k - 1, row.increment, row.origin), kEps));
    }
  }
}

}  // namespace
