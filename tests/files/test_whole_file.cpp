// Replacing a file whole: the new contents reach only the file the writer
// created, and only that file is put in place or removed, whatever another
// process with the right to change the folder puts under its temporary name
// meanwhile; a write that fails at any step leaves the earlier file as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "files/amat.h"
#include "files/whole_file.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"

// The run-time's fsync and fchmod, failing with `errno` where a test arms them
// (linked with --wrap): fchmod first runs what the test has it do meanwhile.
int fsyncFailure = 0;
int fchmodFailure = 0;
std::function<void()> duringFchmod;

extern "C" {
int __real_fsync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __wrap_fsync(int fd) {
  if (fsyncFailure == 0) return __real_fsync(fd);
  errno = fsyncFailure;
  return -1;
}
int __wrap_fchmod(int fd, mode_t mode) {
  if (fchmodFailure == 0) return __real_fchmod(fd, mode);
  if (duringFchmod) duringFchmod();
  errno = fchmodFailure;
  return -1;
}
}

namespace {

// Arms a fault for the life of the object.
class Armed {
 public:
  Armed(int &fault, int error) : fault_(fault) { fault_ = error; }
  ~Armed() {
    fault_ = 0;
    duringFchmod = nullptr;
  }
  Armed(const Armed &) = delete;
  Armed &operator=(const Armed &) = delete;

 private:
  int &fault_;
};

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

// A writer of `text`, which then reports `result`.
FileContentsWriter writing(const std::string &text, int result = 0) {
  return [text, result](FILE *stream, const char *) {
    return fputs(text.c_str(), stream) == EOF ? 1 : result;
  };
}

ino_t inodeOf(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A write that fails at any step of a replacement leaves the earlier file as it
// was, no temporary file, and a message naming the step; where the file was
// written in place, or there was none, it is not said to be kept.
TEST(WholeFile, AWriteThatFailsAtAnyStepLeavesTheEarlierFileAsItWas) {
  struct Case {
    const char *what;
    bool earlier;       // fin.txt is there (else it is new), or a link to it
    bool link;          // fin.txt is a symbolic link to target.txt (written in place)
    int writerResult;   // what the writer reports after writing
    int fsyncError;     // the flush to the disk fails with it
    const char *message;
    bool kept;
  };
  const Case cases[] = {
      {"the writer fails", true, false, 1, 0, "", true},
      {"the flush to the disk fails", true, false, 0, EIO,
       "Error when flushing file \"fin.txt\" to the disk:\nInput/output error\n", true},
      {"a new file, the writer fails", false, false, 1, 0, "", false},
      {"a symbolic link written in place, the writer fails", true, true, 1, 0, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string holder = c.link ? "target.txt" : "fin.txt";
    if (c.earlier) writeBytes(holder, "old\n");
    if (c.link) {
      ASSERT_EQ(symlink("target.txt", "fin.txt"), 0);
    }
    bool kept = !c.kept;
    int result = 0;
    {
      Armed fault(fsyncFailure, c.fsyncError);
      result = writeFileWhole("fin.txt", writing("new\n", c.writerResult), &kept);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(kept, c.kept);
    if (c.message[0] != '\0') {
      EXPECT_EQ(std::string(amatGetMessage()), c.message);
    }
    if (c.link) {
      EXPECT_EQ(readBytes(holder), "new\n") << "written in place";
    } else if (c.earlier) {
      EXPECT_EQ(readBytes(holder), "old\n");
    } else {
      EXPECT_NE(access("fin.txt", F_OK), 0);
    }
    EXPECT_TRUE(namesStarting(".fin.txt-").empty());
  }
}

// Where the permission bits cannot be given to the new file, the earlier file is
// written in place and the temporary file removed, but only while its name still
// leads to it: a file another process moved onto that name meanwhile stays.
TEST(WholeFile, ATemporaryFileIsRemovedOnlyWhileItsNameLeadsToIt) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  writeBytes("fin.txt", "old\n");
  writeBytes("moved.txt", "another process's file\n");
  const ino_t before = inodeOf("fin.txt");
  std::string temporary;
  int result = 1;
  {
    Armed fault(fchmodFailure, EPERM);
    duringFchmod = [&] {
      const std::vector<std::string> created = namesStarting(".fin.txt-");
      if (created.size() != 1) return;
      temporary = created[0];
      rename("moved.txt", temporary.c_str());
    };
    result = writeFileWhole("fin.txt", writing("new\n"));
  }
  ASSERT_FALSE(temporary.empty()) << "the permission bits are given after the creation";
  EXPECT_EQ(result, 0) << amatGetMessage();
  EXPECT_EQ(readBytes("fin.txt"), "new\n");
  EXPECT_EQ(inodeOf("fin.txt"), before) << "written in place";
  EXPECT_EQ(readBytes(temporary), "another process's file\n");
}

// A file name long enough that ".<name>-<pid>-<nsec>-<attempt>.tmp" would pass the
// 255 bytes a name may have is replaced whole like a short one: its temporary
// name takes only the start of the name, cut between characters (UTF-8).
TEST(WholeFile, ALongNameIsReplacedWholeLikeAShortOne) {
  std::string accented;
  for (int k = 0; k < 120; ++k) accented += "\xc3\xa9";  // 120 times U+00E9, 240 bytes
  const std::string names[] = {"fin.txt", std::string(240, 'f'), std::string(255, 'f'), accented};
  for (const std::string &name : names) {
    SCOPED_TRACE(testing::Message() << "a name of " << name.size() << " bytes");
    ScopedTempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeBytes(name, "old\n");
    const ino_t before = inodeOf(name);
    std::string temporary;
    bool kept = false;
    const int failed = writeFileWhole(name.c_str(), [&](FILE *stream, const char *) {
      const std::vector<std::string> created = namesStarting(".");
      for (const std::string &n : created) {
        if (n != "." && n != "..") temporary = n;
      }
      fputs("cut", stream);
      return 1;
    }, &kept);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(kept);
    EXPECT_EQ(readBytes(name), "old\n") << "a failed write leaves the file as it was";
    ASSERT_FALSE(temporary.empty());
    EXPECT_LE(temporary.size(), 255u);
    const std::string part = temporary.substr(1, temporary.find('-') - 1);
    EXPECT_EQ(name.rfind(part, 0), 0u) << temporary;
    if (name == accented) {
      EXPECT_EQ(part.size() % 2, 0u) << "no character cut: " << temporary;
    }
    EXPECT_EQ(writeFileWhole(name.c_str(), writing("new\n")), 0) << amatGetMessage();
    EXPECT_EQ(readBytes(name), "new\n");
    EXPECT_NE(inodeOf(name), before) << "replaced by rename";
    EXPECT_EQ(namesStarting(".").size(), 2u) << "no temporary file left";
  }
}

}  // namespace
