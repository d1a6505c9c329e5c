// Replacing a file whole: the new contents reach only the file the writer
// created, and only that file is put in place, whatever another process with the
// right to change the folder puts under its temporary name meanwhile.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/amat.h"
#include "files/whole_file.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"

namespace {

// The names in the working folder that start with `prefix`.
std::vector<std::string> namesStarting(const std::string &prefix) {
  std::vector<std::string> names;
  if (DIR *d = opendir(".")) {
    while (const dirent *e = readdir(d)) {
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

TEST(WholeFile, OnlyTheCreatedFileIsWrittenAndPutInPlace) {
  struct Case {
    const char *what;
    // Done to the temporary name once the writer has it open.
    bool (*meddle)(const std::string &temporary);
    bool replaced;
  };
  const Case cases[] = {
      {"nothing", [](const std::string &) { return true; }, true},
      {"a symbolic link to another file put in its place",
       [](const std::string &t) { return unlink(t.c_str()) == 0 && symlink("victim.txt", t.c_str()) == 0; },
       false},
      {"another file's hard link put in its place",
       [](const std::string &t) { return unlink(t.c_str()) == 0 && link("victim.txt", t.c_str()) == 0; },
       false},
      {"removed", [](const std::string &t) { return unlink(t.c_str()) == 0; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeBytes("fin.txt", "old\n");
    writeBytes("victim.txt", "victim\n");
    std::string temporary, named;
    bool meddled = false;
    const int result = writeFileWhole("fin.txt", [&](FILE *stream, const char *name) {
      named = name;
      const std::vector<std::string> created = namesStarting(".fin.txt-");
      if (created.size() == 1) {
        temporary = created[0];
        meddled = c.meddle(temporary);
      }
      return fputs("new\n", stream) == EOF ? 1 : 0;
    });
    ASSERT_TRUE(meddled) << "the writer is called with the temporary file created";
    EXPECT_EQ(named, "fin.txt") << "messages name the file, not its temporary name";
    EXPECT_EQ(readBytes("victim.txt"), "victim\n");
    struct stat entry {};
    ASSERT_EQ(lstat("fin.txt", &entry), 0);
    EXPECT_TRUE(S_ISREG(entry.st_mode));
    if (c.replaced) {
      EXPECT_EQ(result, 0) << amatGetMessage();
      EXPECT_EQ(readBytes("fin.txt"), "new\n");
      EXPECT_TRUE(namesStarting(".fin.txt-").empty());
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(readBytes("fin.txt"), "old\n");
    EXPECT_EQ(std::string(amatGetMessage()),
              "Error when putting the new file \"fin.txt\" in place:\n"
              "its temporary file was replaced by another process\n");
    // What another process put there is not the writer's to remove.
    EXPECT_EQ(namesStarting(".fin.txt-").size(), std::string(c.what) == "removed" ? 0u : 1u);
  }
}

}  // namespace
