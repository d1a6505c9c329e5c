// Scalar types shared by the whole run-time, and how a run's counters count.
#pragma once
#include <cstdint>

// INTEGER of the translated numerical routines and every "32-bit" field of the
// records: always 32 bits, whatever `long` is on the platform.
using fint = int32_t;
// Hidden length argument of a blank-padded text field.
using ftnlen = int32_t;
// Typed-storage index: 1-based, relative to the record's anchor, may be <= 0.
using dsIndex = int64_t;
// Level of a message: 0 plain text, 1 warning, 2 error; other values pass through
// and are treated like plain text.
using MessageLevel = int32_t;

// Counts `by` (>= 0) more on a counter of a run (evaluations, steps, events,
// output points): a count that reaches INT32_MAX stays there instead of wrapping,
// so every count a run holds is one that a restored state counts on from.
inline void countOn(int32_t &counter, int64_t by) {
  const int64_t sum = int64_t{counter} + by;
  counter = sum >= INT32_MAX ? INT32_MAX : sum <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}
// One more: the form most counts take, on the step path too. It adds in place and
// puts INT32_MAX back only when the add overflowed: two instructions on the way
// every count takes.
inline void countOn(int32_t &counter) {
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__("addl $1, %0\n\t"
          "jno 1f\n\t"
          "movl $0x7fffffff, %0\n"
          "1:"
          : "+m"(counter)
          :
          : "cc");
#else
  int32_t next;
  if (__builtin_expect(!__builtin_add_overflow(counter, 1, &next), 1)) counter = next;
#endif
}
