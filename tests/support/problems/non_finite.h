// Problems built to go wrong: solutions that blow up and right-hand sides that
// stop being numbers. No method may accept a step into them; each must fail with
// its own error code (or stop), never report success with a state that is not
// finite. All have two states from t = 0, are meant to be integrated to t = 2,
// and come in both callback forms (residual G = f(t, x) - x', model kind 0).
// The component that goes wrong comes first, so that a finite component after it
// cannot hide it from a norm that forgets what it has seen.
#pragma once
#include <vector>

#include "support/problems/problem.h"

namespace problems {

// x1' = x1^2 from x1 = 1: x1 = 1 / (1 - t), infinite at t = 1; x2' = -x2 from 1.
Problem blowUp();
// x1' = NaN from t = 0.5 on (x1' = -x1 before), x2' = -x2.
Problem turnsNotANumber();
// x1' = NaN from the start, x2' = -x2.
Problem notANumberFromTheStart();
// x1' = +infinity from t = 0.5 on (x1' = -x1 before), x2' = -x2.
Problem turnsInfinite();
// x1' = sqrt(x2), x2' = -1 from (0, 1): x2 turns negative at t = 1, where the
// square root stops being a number.
Problem rootOfANegativeState();
// x1' = 1e308 from x1 = 1e308, x2' = -x2: x1 = 1e308 (1 + t) overflows after
// t = 0.797 while the right-hand side stays finite and, constant, gives every
// error estimate 0: only the new state itself shows it.
Problem overflowingState();

// All six, in the order above.
std::vector<Problem> nonFinite();

}  // namespace problems
