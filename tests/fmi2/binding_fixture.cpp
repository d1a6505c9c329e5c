#include "binding_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Whether a format holds a conversion other than "%%": formatting it without
// arguments would read arguments that were never passed.
bool hasConversion(const char *format) {
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] != '%') return true;
    ++p;
  }
  return false;
}

}  // namespace

void formattingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                      fmi2Status status, fmi2String category, fmi2String message, ...) {
  EXPECT_EQ(environment, &fake);
  std::string text;
  va_list arguments;
  va_start(arguments, message);
  if (std::strcmp(message, "%s") == 0) {
    text = va_arg(arguments, const char *);
  } else if (hasConversion(message)) {
    text = std::string("unformattable: ") + message;
  } else {
    char line[4096];
    std::vsnprintf(line, sizeof line, message, arguments);
    text = line;
  }
  va_end(arguments);
  fake.log.push_back({status, category, text});
  loggedNames.push_back(instanceName);
}

void Fmi2Layer::SetUp() {
  fmi2Binding = Fmi2Binding{};
  installFakeEntries(fmi2Binding.table);
  loggedNames.clear();
  fmi2Binding.logger = formattingLogger;
  fmi2Binding.componentEnvironment = &fake;
  fmi2Binding.loggingOn = true;
  std::strcpy(fmi2Binding.instanceName, "gain1");
}

void Fmi2Layer::TearDown() { fmi2Binding = Fmi2Binding{}; }
