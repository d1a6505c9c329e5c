// What an FMI 2.0 importer shows of a logger call: the message is a printf format
// with its arguments. A format with conversions but no arguments would make the
// importer read arguments that were never passed; such a message is recorded as
// "unformattable: <message>" so that a test sees it instead of undefined behaviour.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

inline std::string formatLikeAnImporter(const char *message, va_list arguments) {
  if (std::strcmp(message, "%s") == 0) return va_arg(arguments, const char *);
  for (const char *p = message; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] != '%') return std::string("unformattable: ") + message;
    ++p;
  }
  char line[4096];
  std::vsnprintf(line, sizeof line, message, arguments);
  return line;
}
