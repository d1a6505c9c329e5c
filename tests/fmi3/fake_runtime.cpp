#include "fake_runtime.h"

#include <cstdlib>

namespace fmi3_test {

namespace {

void recordLog(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
               fmi3String message) {
  EXPECT_EQ(environment, &fake);
  fake.log.push_back({status, category, message});
}

}  // namespace

void ExportLayer::SetUp() {
  fmi3Binding = Fmi3Binding{};
  installFakeEntries(fmi3Binding.table);
  fmi3Binding.logMessage = recordLog;
  fmi3Binding.instanceEnvironment = &fake;
  fmi3Binding.loggingOn = true;
  serveInstance(fmi3Binding, instance, static_cast<dsInstance *>(instance));
}

void ExportLayer::TearDown() {
  std::free(fmi3Binding.states.states);
  fmi3Binding = Fmi3Binding{};
}

}  // namespace fmi3_test
