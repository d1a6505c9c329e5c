#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/external_libraries.h"
#include "support/scoped_temp_dir.h"

namespace {

// Full path of a library this process has loaded anyway (the C maths library).
std::string loadedLibraryPath(const char *symbol) {
  Dl_info info{};
  void *address = dlsym(RTLD_DEFAULT, symbol);
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  return std::filesystem::canonical(info.dli_fname).string();
}

class ExternalLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path binaries = std::filesystem::path(folder.path()) / "binaries";
    std::filesystem::create_directory(binaries);
    std::string maths = loadedLibraryPath("cos");
    ASSERT_FALSE(maths.empty());
    // A model library unpacked next to the FMU library, under a name of its own.
    std::filesystem::copy_file(maths, binaries / "libmodelfunctions.so");
    ownPath = (binaries / "tarvane_3.so").string();
  }

  // A folder made for this test alone: removing it removes nothing of anyone else's.
  ScopedTempDir folder;
  std::string ownPath;
};

TEST_F(ExternalLibraries, LoadedBesideTheOwnFileOnceAndReleasedOnce) {
  const char *list[] = {"./libmodelfunctions.so", "libnot-there.so", "libmodelfunctions.so", nullptr};
  void **handles = nullptr;
  externalLibrariesLoad(list, &handles, 1, ownPath.c_str());
  ASSERT_NE(handles, nullptr);
  EXPECT_NE(handles[0], nullptr) << "\"./\" names lie in the own file's folder";
  EXPECT_EQ(handles[1], nullptr) << "skipped silently";
  EXPECT_NE(handles[2], nullptr) << "relative names are looked for there first";
  void *first = handles[0];
  EXPECT_NE(dlsym(first, "cos"), nullptr);

  // A second load keeps the handles it has.
  externalLibrariesLoad(list, &handles, 1, ownPath.c_str());
  EXPECT_EQ(handles[0], first);

  externalLibrariesLoad(list, &handles, 0, nullptr);
  EXPECT_EQ(handles, nullptr);
  // Unloading twice, or loading an empty list, does nothing.
  externalLibrariesLoad(list, &handles, 0, nullptr);
  const char *none[] = {nullptr};
  externalLibrariesLoad(none, &handles, 1, ownPath.c_str());
  EXPECT_EQ(handles, nullptr);
}

}  // namespace

// Names for platform calls that take 16-bit characters.
TEST(Utf8ToWide, SequencesOfEveryLengthAndTextsCutShort) {
  struct Case {
    const char *text;
    std::u16string wide;
  };
  const Case cases[] = {
      {"", u""},
      {"lib/a.so", u"lib/a.so"},
      {"caf\xC3\xA9", u"caf\u00E9"},                      // two bytes
      {"\xE2\x82\xAC 5", u"\u20AC 5"},                    // three bytes
      {"x\xF0\x9F\x98\x80y", u"x\U0001F600y"},            // four bytes: a surrogate pair
      {"a\xE2\x82", u"a"},                                // cut short: the copy ends
      {"a\xC3", u"a"},
      {"a\xF0\x9F\x98", u"a"},
  };
  for (const Case &c : cases) {
    char16_t *wide = dsUtf8ToWide(c.text);
    ASSERT_NE(wide, nullptr) << c.text;
    EXPECT_EQ(std::u16string(wide), c.wide) << c.text;
    std::free(wide);
  }
  EXPECT_EQ(dsUtf8ToWide(nullptr), nullptr);
}
