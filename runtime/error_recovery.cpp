#include "runtime/error_recovery.h"

#include "model/model_data.h"
#include "modelica/function_stack.h"

int32_t recovery_detail::evaluationJumpContext = 0;

using recovery_detail::evaluationJumpContext;

int32_t *jumpStackDepth() { return &globalModelData.jumpStack.depth; }
int32_t evaluationContextDepth() { return evaluationJumpContext; }

// Entries of the function stack live in frames that the unwind abandons: the head
// must never point into them afterwards.
void unwindToJumpPoint(int32_t index, int32_t value) {
  functionStackClear();
  if (value == 0) value = 1;
  if (index < 0 || index >= kJumpStackSize) throw RecoveryUnwind{kUnwindToBorder, value};
  throw RecoveryUnwind{index, value};
}

void unwindToInnermostJumpPoint(int32_t value) {
  int32_t depth = *jumpStackDepth();
  unwindToJumpPoint(depth > 0 ? (depth > kJumpStackSize ? kJumpStackSize : depth) - 1 : -1, value);
}

void unwindToEvaluationContext(int32_t value) {
  if (evaluationJumpContext <= 0) unwindToInnermostJumpPoint(value);
  functionStackClear();
  throw RecoveryUnwind{kUnwindToEvaluation, value == 0 ? 1 : value};
}
