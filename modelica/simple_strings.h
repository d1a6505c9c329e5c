// The simple-string stack: strings that generated code and the ModelicaUtilities
// allocate live here until the next evaluation releases everything
// (ResetAllMarks). Never the heap.
#pragma once
#include <cstddef>

constexpr size_t kSimpleStringStackSize = 100000;

// Whether len + 1 bytes fit strictly below the end of the stack.
bool simpleStringFits(size_t len);
// len + 1 bytes at the top of the stack; a full stack is a fatal model error
// ("Room to allocate string"), which does not return.
char *AllocateSimpleString(size_t len);
// The top and the end of the stack.
char *GetStringMark();
void SetStringMark(char *mark);
const char *simpleStringEnd();
// Releases the scratch stacks back to their start; returns the start of the
// simple-string stack.
char *ResetAllMarks();
