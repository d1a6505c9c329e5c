#include "fmi/fmi2/fmi2_binding.h"

#include <cstdlib>
#include <cstring>

Fmi2Binding fmi2Binding = {};

namespace {

// Copies text into out with every '%' doubled; out holds strlen(text) + percents + 1.
void doublePercents(const char *text, char *out) {
  for (; *text != '\0'; ++text) {
    *out++ = *text;
    if (*text == '%') *out++ = '%';
  }
  *out = '\0';
}

// The text to the importer's logger, as it shows it.
void passToLogger(const Fmi2Binding &b, int32_t level, const char *text) {
  fmi2Status status = fmi2StatusOf(fmiLogStatus(level));
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  size_t percents = 0;
  for (const char *p = text; *p != '\0'; ++p) percents += *p == '%';
  if (percents == 0) {
    b.logger(b.componentEnvironment, b.instanceName, status, "Log", text);
    return;
  }
  char line[1024];
  char *format = length + percents < sizeof line
                     ? line
                     : static_cast<char *>(std::malloc(length + percents + 1));
  if (format == nullptr) {
    // No room for the doubled copy: the text as the argument of a plain format.
    b.logger(b.componentEnvironment, b.instanceName, status, "Log", "%s", text);
    return;
  }
  doublePercents(text, format);
  b.logger(b.componentEnvironment, b.instanceName, status, "Log", format);
  if (format != line) std::free(format);
}

}  // namespace

int fmi2Log(int32_t level, const char *text) {
  Fmi2Binding &b = fmi2Binding;
  if (b.logger == nullptr || !fmiLogPassed(b, level)) return 0;
  fmiLoggerCall(b, [&] { passToLogger(b, level, text); });
  return 0;
}

const char *fmi2FileLocation(const char *location) {
  return location != nullptr && std::strncmp(location, "file:/", 6) == 0 ? location : nullptr;
}
