// The simple-string stack's marks and the permanent string area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/model_data.h"
#include "modelica/arrays/array_stacks.h"
#include "modelica/strings/kept_strings.h"
#include "modelica/strings/simple_strings.h"
#include "runtime/error_recovery.h"
#include "runtime/model_errors.h"
#include "support/message_capture.h"

namespace {

class Strings : public ::testing::Test {
 protected:
  void SetUp() override { resetEvaluationState(); }

  // A text built on the simple-string stack.
  static char *onStack(const std::string &text) {
    char *s = AllocateSimpleString(text.size());
    memcpy(s, text.c_str(), text.size() + 1);
    return s;
  }

  MessageCapture capture_;
};

TEST_F(Strings, KeepStringAboveMarkMovesALateStringDownToTheSavedTop) {
  char *start = GetStringMark();
  onStack("below");
  char *saved = GetStringMark();
  onStack("scratch");
  const char *keep = onStack("kept text");
  onStack("more scratch");

  const char *kept = KeepStringAboveMark(keep, saved);
  EXPECT_EQ(kept, saved);
  EXPECT_STREQ(kept, "kept text");
  EXPECT_EQ(GetStringMark(), saved + strlen("kept text") + 1) << "the top ends just past the NUL";

  // A string below the saved top (or not on the stack at all) is left alone and
  // only the top comes down.
  onStack("scratch again");
  EXPECT_EQ(KeepStringAboveMark(start, saved), start);
  EXPECT_EQ(GetStringMark(), saved);
  const char *literal = "literal";
  onStack("x");
  EXPECT_EQ(KeepStringAboveMark(literal, saved), literal);
  EXPECT_EQ(GetStringMark(), saved);

  // A string that already sits at the saved top stays, and so does the top after it.
  const char *first = onStack("first");
  EXPECT_EQ(KeepStringAboveMark(first, saved), first);
  EXPECT_EQ(GetStringMark(), saved + 6);
}

TEST_F(Strings, MarksOutsideTheStackAreIgnored) {
  char *top = GetStringMark();
  char outside[8] = "x";
  SetStringMark(nullptr);
  SetStringMark(outside);
  SetStringMark(const_cast<char *>(simpleStringEnd()));
  EXPECT_EQ(GetStringMark(), top);

  // A saved top above the current top, or off the stack, releases nothing.
  const char *s = onStack("abc");
  char *after = GetStringMark();
  EXPECT_EQ(KeepStringAboveMark(s, after + 10), s);
  EXPECT_EQ(KeepStringAboveMark(s, outside), s);
  EXPECT_EQ(GetStringMark(), after);

  SetStringMark(top);
  EXPECT_EQ(GetStringMark(), top);
}

TEST_F(Strings, KeptTextsSurviveTheEvaluationAndLiteralsStayAsTheyAre) {
  const char *literal = "a literal";
  EXPECT_EQ(StringKeepNon(literal), literal);
  EXPECT_EQ(StringKeepNon(nullptr), nullptr);

  const char *scratch = onStack("built during the evaluation");
  const char *kept = StringKeepNon(scratch);
  const char *empty = StringKeepNon(onStack(""));
  EXPECT_NE(kept, scratch);
  EXPECT_EQ(StringKeepNon(kept), kept) << "a kept text is not copied again";
  EXPECT_EQ(empty, kept + strlen(kept) + 1) << "the copies follow each other with their NULs";

  resetEvaluationState();
  onStack(std::string(200, '#'));
  EXPECT_STREQ(kept, "built during the evaluation");
  EXPECT_STREQ(empty, "");
}

// Texts that no longer fit on the stack go to its overflow: they live as long as
// the stack's texts, a kept one is copied like them, and the reset frees them.
TEST_F(Strings, TextsBeyondTheStackDieWithTheEvaluationUnlessKept) {
  onStack(std::string(kSimpleStringStackSize - 100, 's'));
  char *top = GetStringMark();
  char *late = AllocateEvaluationString(150);
  snprintf(late, 151, "%s", "late text");
  const std::string huge(3 * kSimpleStringStackSize, 'h');
  char *large = AllocateEvaluationString(huge.size());
  memcpy(large, huge.c_str(), huge.size() + 1);
  EXPECT_EQ(GetStringMark(), top) << "the stack keeps its top";
  EXPECT_TRUE(onSimpleStringStack(AllocateEvaluationString(3))) << "the stack first, where it fits";
  for (const char *text : {late, large}) {
    EXPECT_FALSE(onSimpleStringStack(text));
    EXPECT_NE(evaluationStringEnd(text), nullptr);
  }
  EXPECT_EQ(evaluationStringEnd(huge.c_str()), nullptr);
  EXPECT_EQ(std::string(large), huge);
  const char *kept = StringKeepNon(late);
  EXPECT_NE(kept, late);

  resetEvaluationState();
  EXPECT_EQ(evaluationStringEnd(late), nullptr) << "released with the stack";
  EXPECT_STREQ(kept, "late text");
}

TEST_F(Strings, AFullPermanentAreaFailsWithoutTakingSpace) {
  // One text of 60000 characters fits; a second one does not.
  std::string big(60000, 'k');
  const char *first = StringKeepNon(onStack(big));
  EXPECT_EQ(std::string(first), big);
  resetEvaluationState();
  const char *second = onStack(big);
  int32_t jump = runInEvaluationContext([&] { StringKeepNon(second); });
  EXPECT_EQ(jump, 1);
  EXPECT_EQ(globalModelData.runStatusWord, 1);
  EXPECT_NE(MessageCapture::all().find(
                "  Room to allocate string\n  Failed condition: startstringmarkNon+len+1<EndsimplestringNon"),
            std::string::npos);
  globalModelData.runStatusWord = 0;
  const char *small = StringKeepNon(onStack("small"));
  EXPECT_EQ(small, first + big.size() + 1) << "the failed copy took nothing";
  EXPECT_STREQ(small, "small");
}

}  // namespace
