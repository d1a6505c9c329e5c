// A conformance check of the integrator harness (support/integrator_harness.h):
// every word a method keeps in its work arrays between calls, changed on its own
// before a continuation, is either refused or leaves a sound run, and each word
// a continuation check holds to a range is refused exactly outside it.
//
// The calling convention says the work arrays are left untouched between calls
// with INFO(1) = 1; a caller that breaks that (or a state restored from a
// damaged image) must still get a clear refusal or a bounded run, never a crash,
// a hang, an access beyond the arrays or a success with a state that is not a
// number. The sweep makes one first call, then, for each DUM and IDUM word in
// turn and each of the values NaN, +inf, -inf, 0, -0, -1, -7, INT32_MAX, 1e300,
// the smallest subnormal and the largest double (the integer words take the
// four that are integers), continues from a copy of the arrays and the instance
// as the first call left them with that one word changed. Each continuation
// must end
// - refused: result 1, an error message, INFO(1) = -1 where the method marks
//   failures, and nothing integrated (T and X as they were, no model
//   evaluation); or
// - bounded: result 0 with T a finite number and, for a success (IDID > 0),
//   every X (and XD for a DAE method) a finite number, whatever the word (a
//   stored solution or difference made NaN included: the entry then fails).
// The words with a range of their own (`ranges`) are also continued with the
// values at its ends and every known value of a type or mode word, which must
// not be refused, and with the values just beyond each end, which must be.
// The model callback and the crossing callback count their evaluations together
// and end the call once `evaluationLimit` is passed, so a continuation that
// would not end (a step loop, or a root search that never narrows) fails
// instead of hanging. Run it under the sanitized build as well: that is where an
// access beyond the arrays or undefined behaviour shows.
#pragma once
#include <cstdint>
#include <vector>

#include "support/integrator_harness.h"
#include "support/problems/problem.h"

namespace harness {

// One word's range as a continuation check holds it: the values inside it that
// the continuation takes (its ends, the known values of a type or mode word)
// and the nearest ones outside it, which it refuses.
struct KeptRange {
  bool integer;  // IDUM(slot), else DUM(slot)
  fint slot;
  std::vector<double> inside, outside;
};

// A word whose refusal prints a message of its own (the options a first call
// copied keep the first call's messages).
struct OwnMessage {
  bool integer;
  fint slot;
  int message;
};

struct KeptWordSweep {
  double firstTout = 1.0;  // the first call integrates from the problem's start to here
  double tout = 2.0;       // each continuation's TOUT
  // Options for both calls (one-step mode, TSTOP, a crossing callback...), set
  // on the record before the first call; null: the harness's defaults.
  void (*prepare)(IntegratorCall &) = nullptr;
  int64_t evaluationLimit = 100000;
  // The ranges the continuation check holds words to, from what the first call
  // left (its record after the call); null: none.
  std::vector<KeptRange> (*ranges)(const IntegratorCall &first) = nullptr;
  // When not 0: the message every refusal prints (its text up to its first
  // value), but for the words in ownMessages.
  int refusalMessage = 0;
  std::vector<OwnMessage> ownMessages;
};

// Sweeps m's kept words on problem p (which must have the method's form of
// callback); one failure per word and value that ends otherwise, naming both.
void keptWordsAreRefusedOrBounded(const Method &m, const problems::Problem &p,
                                  const KeptWordSweep &o = {});

}  // namespace harness
