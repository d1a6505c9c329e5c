#include "integrators/common/covered_step.h"

#include <algorithm>

#include "integrators/common/time_rounding.h"

namespace common {
namespace {

// The spacings of doubles at T that a call must still span for a step to be
// taken whole: room for steps that take the lag in.
constexpr double kLagSpacings = 1024.0;
// The share of a step by which taking in a lag may change it: where the steps
// of a start grow by a fixed factor, the change stays with every later one
// (LSODAR from 3e8 with the 8 % that the share of the distance T moves allows,
// and the stiff family taken on the oscillator: 2.7 times beyond the bound).
constexpr double kLagPaymentShare = 1.0 / 32.0;

}  // namespace

[[gnu::noinline]] double coveredStepFarFromOrigin(double t, double h, double hmax,
                                                  ShiftAllowance &allowance) {
  const double lag = allowance.lag;
  allowance.lagAfter = lag;
  if (!(std::fabs(t + h) <= DBL_MAX)) return h;
  const double aimed = (t + h) - t;
  // Taken whole, the step leaves T its rounding further from the state's time.
  const double whole = lag + (h - aimed);
  // A step takes in at most half a spacing of the lag: T moves to where the
  // method aimed it, where h lands on a double (a stop such as TOUT), else to
  // the double nearest the state's time after h with that part taken in, and the
  // state ends there.
  const double spacing = std::fabs(t) - std::nextafter(std::fabs(t), 0.0);
  const double taken = std::clamp(lag, -0.5 * spacing, 0.5 * spacing);
  const double moved = aimed == h ? h : (t + (h + taken)) - t;
  const double paying = moved - taken;
  const bool pays = moved != 0.0 && paying * h > 0.0 && std::fabs(paying) <= hmax &&
                    (t + paying) - t == moved;
  const bool fits = std::fabs(paying - h) <=
                    (lag == 0.0 ? kCoveredStepShare : kLagPaymentShare) * std::fabs(h);
  // Held while T stays within the resolution of the state's time, and while the
  // call goes on far enough for steps that take the lag in.
  const bool held = std::fabs(whole) <= timeRounding(t) &&
                    std::fabs(allowance.carryEnd - t) >= kLagSpacings * spacing;
  if (pays && (fits || !held || aimed == h)) {
    allowance.lagAfter = lag + (paying - moved);
    return paying;
  }
  if (held) {
    allowance.lagAfter = whole;
    return h;
  }
  // No such step: the state and T move alike, as near the origin.
  double covered = aimed;
  if (covered == 0.0) covered = std::nextafter(t, h > 0.0 ? HUGE_VAL : -HUGE_VAL) - t;
  if (std::fabs(covered) > hmax) covered = std::nextafter(t + covered, t) - t;
  if (covered == 0.0) {
    allowance.lagAfter = whole;
    return h;
  }
  return covered;
}

}  // namespace common
