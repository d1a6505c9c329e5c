#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/messages.h"
#include "support/file_bytes.h"
#include "support/message_capture.h"
#include "support/scoped_temp_dir.h"

namespace {

using Calls = std::vector<MessageCapture::Call>;

TEST(Messages, WarningsAndErrorsReachTheLoggerInThreePieces) {
  MessageCapture capture;
  dsLogOpen("/models\\runs/instance-7", nullptr);
  dsMessage(kMessageWarning, "something odd");
  dsMessage(kMessageError, "broken");
  dsMessage(kMessageInfo, "plain");
  const Calls &calls = MessageCapture::calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].text, "\n... Warning message from instance-7\n");
  EXPECT_EQ(calls[1].text, "something odd");
  EXPECT_EQ(calls[2].text, "\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i].level, 1);
  EXPECT_EQ(calls[3].text, "\n... Error message from instance-7\n");
  for (int i = 3; i < 6; ++i) EXPECT_EQ(calls[i].level, 2);
  EXPECT_EQ(calls[6].text, "plain");
  EXPECT_EQ(calls[6].level, 0);

  MessageCapture::calls().clear();
  dsMessageLevel(kMessageWarning, "as is");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "as is");
  EXPECT_EQ(calls[0].level, 1);
  dsLogClose(2);
}

TEST(Messages, AnyInstanceNameFitsTheHeader) {
  MessageCapture capture;
  std::string name(5000, 'n');
  dsLogOpen(name.c_str(), nullptr);
  dsMessage(kMessageError, "text with % signs %s %d");
  const Calls &calls = MessageCapture::calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text.size(), 511u) << "cut at the 512-byte header line";
  EXPECT_EQ(calls[0].text.rfind("\n... Error message from nnnn", 0), 0u);
  EXPECT_EQ(calls[1].text, "text with % signs %s %d") << "texts are data, never formats";
  // After the log is closed the program name is gone: headers show "?????".
  dsLogClose(2);
  MessageCapture::calls().clear();
  dsMessage(kMessageWarning, "late");
  EXPECT_EQ(MessageCapture::calls().at(0).text, "\n... Warning message from ?????\n");
}

TEST(Messages, CountedLinesAreCutAt998Characters) {
  MessageCapture capture;
  std::string field(1500, 'x');
  dsmsg_(field.c_str(), static_cast<ftnlen>(field.size()));
  ASSERT_EQ(MessageCapture::calls().size(), 1u);
  EXPECT_EQ(MessageCapture::calls()[0].text, std::string(998, 'x') + "\n");
  MessageCapture::calls().clear();
  dsmsg_("ab\0cd", 5);
  EXPECT_EQ(MessageCapture::calls()[0].text, "ab\n") << "stops at a NUL";
}

// Standard output of the calls made in `body`.
template <class Body>
std::string capturedStdout(Body body) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  body();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(Messages, WithoutMessageFunction) {
  MessageCapture capture;
  capture.instance()->messageFunction = nullptr;
  // Embedded: dropped.
  EXPECT_EQ(capturedStdout([] { dsMessage(kMessageError, "dropped"); }), "");

  capture.instance()->embedded = 0;
  EXPECT_EQ(capturedStdout([] { dsMessage(kMessageInfo, "once\n"); }), "once\n");

  ScopedTempDir dir;
  EXPECT_EQ(dsLogOpen("/bin/prog", "nolog"), 0);
  dsLogClose(2);
  EXPECT_EQ(dsLogOpen("/bin/prog", "log.txt"), 1);
  dsLogPrefixOn();
  EXPECT_EQ(capturedStdout([] {
              dsOutput(kMessageInfo, "first\nsecond\n");
              dsMessage(kMessageWarning, "warned");
            }),
            "")
      << "with the prefix nothing goes to standard output";
  dsLogClose(0);
  std::string text = readBytes(dir.file("log.txt"));
  EXPECT_EQ(text.rfind("Log-file of program /bin/prog\n(generated: ", 0), 0u) << text;
  EXPECT_NE(text.find(")\n\nprog | first\nprog | second\n"), std::string::npos) << text;
  EXPECT_NE(text.find("prog | \nprog | ... Warning message from prog\nprog | warned"), std::string::npos) << text;
}

TEST(Messages, BaseName) {
  EXPECT_STREQ(dsBaseName("/a/b\\c"), "c");
  EXPECT_STREQ(dsBaseName("c:\\x/y"), "y");
  EXPECT_STREQ(dsBaseName("plain"), "plain");
}

}  // namespace
