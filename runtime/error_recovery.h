// Recovery points and the non-local unwind to them.
//
// Two kinds of recovery point exist and never mix:
// - guarded entries (initialize, step, terminate, free, FMU-state size/serialize/
//   deserialize, the solver check) nest on `JumpStack`, at most ten deep;
// - the model evaluation establishes the evaluation context, to which a fatal
//   model error (failed assertion, ModelicaError, ...) unwinds.
//
// The unwind is a C++ exception of the internal type RecoveryUnwind (deliberately
// not derived from std::exception, so no generic handler swallows it). Frames
// between a recovery point and the error are left by ordinary stack unwinding:
// RAII objects in them are released. Every exported function and every callback
// handed to C code catches everything at its border (catchAtBorder), so no
// exception ever reaches the importer. An unwind may pass through frames of C code
// that calls back into us (tpl's fatal hook, a model's external C function calling
// ModelicaError): x86-64 code carries unwind tables by default, but such frames
// run no clean-up of their own.
//
// Usage, guarded entry:
//     int32_t jump = runGuarded([&] { result = work(); });
//     if (jump != 0) { /* unwound: own clean-up */ return 3; }
// Usage, model evaluation:
//     int32_t jump = runInEvaluationContext([&] { modelEquations(...); });
//     if (jump != 0) *IERR = 1;
#pragma once
#include <cstdint>
#include <utility>

constexpr int32_t kJumpStackSize = 10;
// Value with which a guarded entry entered at full depth fails the innermost one.
constexpr int32_t kJumpStackFullValue = -123456;

// The guarded-entry stack: only its depth (0..10) is state; it lives in ModelData,
// so a snapshot copies it (restoring one must not restore a stale depth: every
// guarded entry sets the depth back to its own value when it returns).
struct JumpStack {
  int32_t depth;
};

// Targets of an unwind besides the JumpStack indices 0..9.
constexpr int32_t kUnwindToEvaluation = -1;  // the innermost active model evaluation
constexpr int32_t kUnwindToBorder = -2;      // no recovery point: the exported function's border

struct RecoveryUnwind {
  int32_t target;  // JumpStack index 0..9, kUnwindToEvaluation or kUnwindToBorder
  int32_t value;   // never 0
};

// Address of the JumpStack depth counter (inside the global ModelData).
int32_t *jumpStackDepth();
// Number of model evaluations in progress (nested evaluations count each).
int32_t evaluationContextDepth();

// Unwinds to guarded entry `index` (0-based: the entry at nesting depth index+1)
// with `value` (0 is turned into 1). An index no active entry holds ends at the
// exported function's border. Clears the function stack first.
[[noreturn]] void unwindToJumpPoint(int32_t index, int32_t value);
// Unwinds to the innermost guarded entry; with none active, to the border (where a
// process would otherwise have to end).
[[noreturn]] void unwindToInnermostJumpPoint(int32_t value);
// Unwinds to the innermost model evaluation. When no evaluation is in progress
// (no caller in the system does that) the error goes to the innermost guarded
// entry instead, and with none to the border. Clears the function stack first.
[[noreturn]] void unwindToEvaluationContext(int32_t value);

namespace recovery_detail {
// Sets the counter back to `saved` on every exit from the scope.
class RestoreOnExit {
 public:
  RestoreOnExit(int32_t *counter, int32_t saved) : counter_(counter), saved_(saved) {}
  ~RestoreOnExit() { *counter_ = saved_; }
  RestoreOnExit(const RestoreOnExit &) = delete;
  RestoreOnExit &operator=(const RestoreOnExit &) = delete;

 private:
  int32_t *counter_;
  int32_t saved_;
};
// The evaluation context: how many model evaluations are in progress (every
// evaluation enters it, so it is reached inline).
extern int32_t evaluationJumpContext;
}  // namespace recovery_detail

// Runs `body` as a guarded entry. Returns 0 when the body completed, or the value
// of an unwind to this entry's point. At depth 10 it unwinds at once to point 9
// with kJumpStackFullValue (so the innermost active entry fails). The depth is back
// at its value on every exit, also when another exception passes through.
template <class Body>
int32_t runGuarded(Body &&body) {
  int32_t *depth = jumpStackDepth();
  int32_t d = *depth < 0 ? 0 : *depth;
  if (d >= kJumpStackSize) unwindToJumpPoint(kJumpStackSize - 1, kJumpStackFullValue);
  recovery_detail::RestoreOnExit restore(depth, d);
  *depth = d + 1;
  try {
    std::forward<Body>(body)();
  } catch (const RecoveryUnwind &unwind) {
    if (unwind.target != d) throw;
    return unwind.value;
  }
  return 0;
}

// Runs `body` as a model evaluation: a fatal model error inside it (outside any
// nested evaluation) ends it. Returns 0 or the unwind value. Evaluations nest; each
// exit restores the previous context.
template <class Body>
int32_t runInEvaluationContext(Body &&body) {
  int32_t *evaluations = &recovery_detail::evaluationJumpContext;
  recovery_detail::RestoreOnExit restore(evaluations, *evaluations);
  ++*evaluations;
  try {
    std::forward<Body>(body)();
  } catch (const RecoveryUnwind &unwind) {
    if (unwind.target != kUnwindToEvaluation) throw;
    return unwind.value;
  }
  return 0;
}

// The border of an exported function or C callback: returns what `body` returns,
// or `failure` when anything at all is thrown out of it.
template <class R, class Body>
R catchAtBorder(R failure, Body &&body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}
template <class Body>
void catchAtBorder(Body &&body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}
