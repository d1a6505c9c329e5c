// A fresh embedded instance whose message function records every call, with its
// own TimeRecord and SettingsRecord hooked up as the model hook-up would.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "runtime/block_records.h"
#include "runtime/error_recovery.h"
#include "runtime/instance.h"
#include "support/message_capture.h"

class EventFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    timeRecord.stepFactor = 1;
    timeRecord.nextTimeEvent = 1e37;
    dsSetBlockPointers(&timeRecord, &settings);
  }

  dsInstance *instance() { return capture.instance(); }
  static std::string messages() { return MessageCapture::all(); }

  // Runs body as a model evaluation; returns the unwind value (0: completed).
  template <class Body>
  static int32_t evaluation(Body &&body) {
    return runInEvaluationContext(body);
  }

  MessageCapture capture;
  TimeRecord timeRecord{};
  SettingsRecord settings{};
};
