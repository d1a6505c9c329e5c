// tarvane_3.so loaded as an importer loads it: dlopen, every FMI 3.0 function
// resolved by name, and a logger that records every message.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/fmi3/fmi3_api.h"
#include "loaded_library.h"

namespace integration_test {

struct RecordedMessage {
  fmi3Status status;
  std::string category;
  std::string text;
};

// The logger environment the tests hand to instantiation.
struct RecordingLogger {
  std::vector<RecordedMessage> messages;
  static void log(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                  fmi3String message) {
    if (environment == nullptr) return;
    static_cast<RecordingLogger *>(environment)->messages.push_back({status, category, message});
  }
  // The texts since the last call, in order.
  std::vector<std::string> take() {
    std::vector<std::string> texts;
    for (const RecordedMessage &m : messages) texts.push_back(m.text);
    messages.clear();
    return texts;
  }
};

using Fmi3Library = LoadedLibrary;

#define FMI3_FUNCTION(lib, name) FMU_FUNCTION(lib, name)

// One Float64 by value reference through the library's setter or getter; a call
// that fails fails the test (the getter then gives -1).
inline void setFloat64(const Fmi3Library &lib, fmi3Instance instance, fmi3ValueReference vr,
                       double value) {
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3SetFloat64)(instance, &vr, 1, &value, 1), fmi3OK);
}
inline double getFloat64(const Fmi3Library &lib, fmi3Instance instance, fmi3ValueReference vr) {
  double value = -1.0;
  EXPECT_EQ(FMI3_FUNCTION(lib, fmi3GetFloat64)(instance, &vr, 1, &value, 1), fmi3OK);
  return value;
}

}  // namespace integration_test
