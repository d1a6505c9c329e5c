#include "modelica/simple_strings.h"

#include "runtime/model_errors.h"

namespace {
char simpleStrings[kSimpleStringStackSize];
char *stringmark = simpleStrings;
char *const Endsimplestring = simpleStrings + kSimpleStringStackSize;
}  // namespace

bool simpleStringFits(size_t len) {
  // Compared as room left, so a huge len cannot wrap around.
  size_t room = static_cast<size_t>(Endsimplestring - stringmark);
  return len < room && len + 1 < room;
}

char *AllocateSimpleString(size_t len) {
  modelAssert(simpleStringFits(len), "stringmark+len+1<Endsimplestring", "Room to allocate string");
  char *result = stringmark;
  stringmark += len + 1;
  return result;
}

char *GetStringMark() { return stringmark; }

void SetStringMark(char *mark) {
  if (mark != nullptr) stringmark = mark;
}

const char *simpleStringEnd() { return Endsimplestring; }

char *ResetAllMarks() {
  stringmark = simpleStrings;
  return simpleStrings;
}
