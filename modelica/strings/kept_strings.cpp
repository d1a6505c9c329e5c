#include "modelica/strings/kept_strings.h"

#include <cstring>

#include "modelica/strings/simple_strings.h"
#include "runtime/model_errors.h"

namespace {
char permanentStrings[kPermanentStringAreaSize];
char *startstringmarkNon = permanentStrings;
char *const EndsimplestringNon = permanentStrings + kPermanentStringAreaSize;
}  // namespace

const char *StringKeepNon(const char *text) {
  const char *end = evaluationStringEnd(text);
  if (end == nullptr) return text;
  // Bounded by the end of its area: a text that has lost its NUL is cut there.
  size_t len = strnlen(text, static_cast<size_t>(end - text));
  size_t room = static_cast<size_t>(EndsimplestringNon - startstringmarkNon);
  modelAssert(len + 1 < room, "startstringmarkNon+len+1<EndsimplestringNon", "Room to allocate string");
  char *copy = startstringmarkNon;
  memcpy(copy, text, len);
  copy[len] = '\0';
  startstringmarkNon += len + 1;
  return copy;
}
