#include "modelica/function_stack.h"

#include "model/model_data.h"

void functionStackClear() {
  globalModelExternals.functionStack = nullptr;
  globalModelExternals.functionStackWord = 0;
}

FunctionStackFrame::FunctionStackFrame(const char *name)
    : entry_{name, globalModelExternals.functionStack},
      savedHead_(globalModelExternals.functionStack),
      savedWord_(globalModelExternals.functionStackWord) {
  globalModelExternals.functionStack = &entry_;
}

FunctionStackFrame::~FunctionStackFrame() {
  globalModelExternals.functionStack = savedHead_;
  globalModelExternals.functionStackWord = savedWord_;
}
