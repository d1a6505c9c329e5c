// Runs a test's body in a process of its own: the test program started again for
// that test alone (gtest's "threadsafe" death-test style), so that state the
// run-time keeps once per process by design (the derived resources directory,
// the start of the CPU clock) is fresh, whatever ran before in this process. The
// test fails when the child did. The child's own reports are silenced by gtest,
// so the child writes each failure to its standard error as it happens (a child
// that dies later has said what failed before), and gtest shows that text in
// the parent's failure.
#pragma once
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fresh_process_detail {

// Takes every failure of every thread while it lives: writes it to standard
// error and keeps it.
class FailuresToStandardError : public ::testing::ScopedFakeTestPartResultReporter {
 public:
  FailuresToStandardError() : ScopedFakeTestPartResultReporter(INTERCEPT_ALL_THREADS, &results_) {}
  void ReportTestPartResult(const ::testing::TestPartResult &result) override {
    if (result.failed()) {
      std::fprintf(stderr, "%s:%d: Failure\n%s\n",
                   result.file_name() != nullptr ? result.file_name() : "unknown file",
                   result.line_number(), result.message());
      std::fflush(stderr);
    }
    ScopedFakeTestPartResultReporter::ReportTestPartResult(result);
  }
  bool failed() const {
    for (int k = 0; k < results_.size(); ++k) {
      if (results_.GetTestPartResult(k).failed()) return true;
    }
    return false;
  }

 private:
  ::testing::TestPartResultArray results_;
};

}  // namespace fresh_process_detail

template <class Body>
void inFreshProcess(Body body) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool failed = false;
        {
          fresh_process_detail::FailuresToStandardError failures;
          body();
          failed = failures.failed();
        }
        std::exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}
