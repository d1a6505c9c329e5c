#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "model/model_data.h"
#include "platform/own_path.h"
#include "runtime/resources.h"
#include "support/fresh_process.h"

namespace {

// The directory is derived once per process, when it is first needed without one
// set: each test runs in a process of its own, where derivation has not run yet.

TEST(Resources, SetFromALocation) {
  inFreshProcess([] {
    struct Case {
      const char *location;
      const char *directory;
    } cases[] = {
        {"/tmp/x", "/tmp/x/"},
        {"/tmp/my%20model/res/", "/tmp/my model/res/"},
        {"/tmp/%7e%7E%2f", "/tmp/~~/"},
        // Upper-case digits in either place, up to F.
        {"/tmp/a%4Fb%2F", "/tmp/aOb/"},
        {"/tmp/caf%C3%A9/", "/tmp/caf\xC3\xA9/"},
        // Escapes that are not two hexadecimal digits stay as they are written.
        {"/tmp/%zz/%4G/", "/tmp/%zz/%4G/"},
        {"/a%4", "/a%4/"},
        {"/a%", "/a%/"},
        {"/100%", "/100%/"},
        {"C:\\models\\", "C:\\models\\"},
        // Refused, the directory in use stays: a decoded NUL ("%00" alone once named
        // the root directory) and any other control character, decoded or not.
        {"%00", nullptr},
        {"/a%00b", nullptr},
        {"/res%0A", nullptr},
        {"/res%7f", nullptr},
        {"/r\tes", nullptr},
    };
    const char *inUse = nullptr;
    for (const Case &c : cases) {
      EXPECT_STREQ(resourcesDirectorySet(nullptr, c.location), c.directory) << c.location;
      if (c.directory != nullptr) inUse = c.directory;
      EXPECT_STREQ(modelResourcesDirectory(), inUse) << c.location;
    }
    // ModelData's own buffer takes precedence and leaves the process-wide one alone.
    static ModelData data;
    EXPECT_STREQ(resourcesDirectorySet(&data, "/own"), "/own/");
    EXPECT_STREQ(resourcesDirectory(&data), "/own/");
    EXPECT_STREQ(resourcesDirectory(nullptr), "C:\\models\\");

    // Too long: not used, and the directory in use is cleared; derivation then gives
    // the directory next to this program's folder.
    std::string tooLong(999, 'a');
    EXPECT_EQ(resourcesDirectorySet(nullptr, tooLong.c_str()), nullptr);
    std::string fits(997, 'a');
    EXPECT_EQ(std::string(resourcesDirectorySet(nullptr, fits.c_str())), fits + "/");
    EXPECT_EQ(resourcesDirectorySet(nullptr, ""), nullptr);
    std::string derived = resourcesDirectory(nullptr);
    EXPECT_EQ(derived.size() - derived.rfind("/resources/"), 11u) << derived;
    // Derivation runs once per process: an empty location afterwards falls back.
    resourcesDirectorySet(nullptr, "");
    EXPECT_STREQ(resourcesDirectory(nullptr), "VelkrunResources/");
  });
}

TEST(Resources, DerivedTwoLevelsAboveTheOwnFile) {
  inFreshProcess([] {
    char self[PATH_MAX] = "", own[PATH_MAX] = "";
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string path = ownModulePath();
    ASSERT_EQ(path[0], '/') << path;
    ASSERT_NE(realpath(path.c_str(), own), nullptr);
    EXPECT_STREQ(own, self) << "this code lives in the test program";
    EXPECT_NE(ownModuleBase(), nullptr);
    // <root>/<binaries>/<platform>/<file> gives <root>/resources/.
    std::string up = path.substr(0, path.rfind('/'));
    up = up.substr(0, up.rfind('/'));
    up = up.substr(0, up.rfind('/') + 1);
    EXPECT_EQ(std::string(resourcesDirectory(nullptr)), up + "resources/");
  });
}

}  // namespace
