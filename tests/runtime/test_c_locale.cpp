#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/c_locale.h"

namespace {

// A locale with a decimal comma: an installed one, or else one generated with
// localedef into a temporary folder (found through LOCPATH). Null when neither works.
const char *commaLocaleName() {
  static std::string name;
  static bool searched = false;
  if (searched) return name.empty() ? nullptr : name.c_str();
  searched = true;
  const char *current = setlocale(LC_ALL, nullptr);
  std::string previous = current != nullptr ? current : "C";
  auto usable = [&](const char *candidate) {
    bool ok = setlocale(LC_ALL, candidate) != nullptr;
    setlocale(LC_ALL, previous.c_str());
    if (ok) name = candidate;
    return ok;
  };
  for (const char *candidate : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
    if (usable(candidate)) return name.c_str();
  // Removed when the test program ends.
  static struct GeneratedFolder {
    std::string path = (std::filesystem::temp_directory_path() / "tarvane-locale-XXXXXX").string();
    ~GeneratedFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } generated;
  std::string &folder = generated.path;
  if (mkdtemp(folder.data()) == nullptr) {
    folder.clear();
    return nullptr;
  }
  std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return nullptr;
  setenv("LOCPATH", folder.c_str(), 1);
  return usable("de_DE.UTF-8") ? name.c_str() : nullptr;
}

// Switches the process to the comma locale for the test's duration; the run-time
// must not notice.
class CommaLocale {
 public:
  CommaLocale() {
    const char *current = setlocale(LC_ALL, nullptr);
    previous_ = current != nullptr ? current : "C";
    const char *name = commaLocaleName();
    active_ = name != nullptr && setlocale(LC_ALL, name) != nullptr;
  }
  ~CommaLocale() { setlocale(LC_ALL, previous_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

TEST(CLocale, NumbersUseAPointWhateverTheProcessLocale) {
  CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
  char probe[32];
  snprintf(probe, sizeof probe, "%g", 0.5);
  ASSERT_STREQ(probe, "0,5") << "the process locale should write a comma";
  char buffer[32];
  EXPECT_EQ(locSprintf(buffer, "%g", 0.5), 3);
  EXPECT_STREQ(buffer, "0.5");
  EXPECT_DOUBLE_EQ(locAtof("2.25"), 2.25);
  double x = 0;
  EXPECT_EQ(locSscanfReal(" 1.5e3", &x), 1);
  EXPECT_DOUBLE_EQ(x, 1500.0);
  char line[64];
  locSprintf(line, "%.3f;%g", 1.25, -2.5e-3);
  EXPECT_STREQ(line, "1.250;-0.0025");
  float f = 0;
  EXPECT_EQ(locSscanfFloat("0.75", &f), 1);
  EXPECT_FLOAT_EQ(f, 0.75f);
  // The process locale is left as it was.
  snprintf(probe, sizeof probe, "%g", 0.5);
  EXPECT_STREQ(probe, "0,5");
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
