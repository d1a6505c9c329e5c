#include "binding_fixture.h"

#include <cstdlib>
#include <cstring>

#include "support/importer_format.h"

namespace fmi2_test {

void formattingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                      fmi2Status status, fmi2String category, fmi2String message, ...) {
  EXPECT_EQ(environment, &fake);
  va_list arguments;
  va_start(arguments, message);
  std::string text = formatLikeAnImporter(message, arguments);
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
  serveInstance(fmi2Binding, c, static_cast<dsInstance *>(c));
}

void Fmi2Layer::TearDown() {
  std::free(fmi2Binding.states.states);
  fmi2Binding = Fmi2Binding{};
}

}  // namespace fmi2_test
