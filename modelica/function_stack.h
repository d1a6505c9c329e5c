// The stack of Modelica functions being executed, printed by fatal error reports.
// The head and its companion word live in ModelExternals.
#pragma once
#include <cstdint>

struct FunctionStackEntry {
  const char *name;
  FunctionStackEntry *next;
};

// Empties the stack: head none, companion word 0.
void functionStackClear();

// The glue around a Modelica function call: links an entry with the function's
// name in front of the current head for the duration of the scope, and restores
// head and companion word when the scope ends (also when an error unwinds it).
class FunctionStackFrame {
 public:
  explicit FunctionStackFrame(const char *name);
  ~FunctionStackFrame();
  FunctionStackFrame(const FunctionStackFrame &) = delete;
  FunctionStackFrame &operator=(const FunctionStackFrame &) = delete;

 private:
  FunctionStackEntry entry_;
  FunctionStackEntry *savedHead_;
  int32_t savedWord_;
};
