#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "runtime/c_locale.h"

namespace {

// Switches the process to a locale with a decimal comma for the test's duration,
// when the machine has one; the run-time must not notice.
class CommaLocale {
 public:
  CommaLocale() {
    const char *current = setlocale(LC_ALL, nullptr);
    previous_ = current != nullptr ? current : "C";
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
      if (setlocale(LC_ALL, name) != nullptr) {
        active_ = true;
        break;
      }
    }
  }
  ~CommaLocale() { setlocale(LC_ALL, previous_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

TEST(CLocale, NumbersUseAPointWhateverTheProcessLocale) {
  CommaLocale comma;
  if (comma.active()) {
    char probe[32];
    snprintf(probe, sizeof probe, "%g", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the process locale should write a comma";
  }
  char buffer[32];
  EXPECT_EQ(locSprintf(buffer, "%g", 0.5), 3);
  EXPECT_STREQ(buffer, "0.5");
  EXPECT_DOUBLE_EQ(locAtof("2.25"), 2.25);
  double x = 0;
  EXPECT_EQ(locSscanfReal(" 1.5e3", &x), 1);
  EXPECT_DOUBLE_EQ(x, 1500.0);
  // The process locale is left as it was.
  if (comma.active()) {
    char probe[32];
    snprintf(probe, sizeof probe, "%g", 0.5);
    EXPECT_STREQ(probe, "0,5");
  }
}

TEST(CLocale, BoundedWritesCutAndTerminate) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(locSnprintf(buffer, sizeof buffer, "%s", "01234567890123456789"), -1);
  EXPECT_STREQ(buffer, "0123456");
  EXPECT_EQ(locSnprintf(buffer, 0, "%s", "abc"), -1);
  EXPECT_EQ(buffer[0], '0') << "size 0 writes nothing";
  char small[4];
  EXPECT_EQ(locSprintf(small, "%s", "a very long instance name"), -1);
  EXPECT_STREQ(small, "a v");
}

TEST(CLocale, RecreatedAfterFree) {
  freeCLocale();
  EXPECT_EQ(locIsSpace(' '), 1);
  EXPECT_DOUBLE_EQ(locAtof("0.125"), 0.125);
  EXPECT_NE(*getCLocale(), static_cast<locale_t>(0));
}

TEST(CLocale, ScanWidthsFitTheirDestinations) {
  std::string longWord(400, 'w');
  char word[256];
  EXPECT_EQ(locSscanfWord(longWord.c_str(), word), 1);
  EXPECT_EQ(strlen(word), 255u);
}

}  // namespace
