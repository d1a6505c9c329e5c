// The files a run touches held against the files it reads, as a user meets
// them: a file read keeps its bytes and its names whatever the run writes,
// renames over or removes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::kTrajectory;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// What a folder holds: per entry (folders walked) its kind and bytes or target.
std::map<std::string, std::string> contents(const std::string &root, const std::string &at = "") {
  std::map<std::string, std::string> found;
  DIR *dir = opendir((root + "/" + at).c_str());
  if (dir == nullptr) return found;
  while (const dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string relative = at.empty() ? name : at + "/" + name;
    const std::string path = root + "/" + relative;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      found[relative] = "-> " + std::string(target, n > 0 ? n : 0);
    } else if (S_ISDIR(info.st_mode)) {
      found[relative] = "(folder)";
      for (const auto &inner : contents(root, relative)) found.insert(inner);
    } else {
      found[relative] = readBytes(path);
    }
  }
  closedir(dir);
  return found;
}

// A file read through a bind mount whose source is the only name of that file
// (a single file mounted over another shows one link at both names): an old file
// the run removes under the source's name would leave it with none, and the run
// would exit with 0. The run is refused before it removes or writes anything,
// whether it reads the input signals or a multi-simulation table or header
// through the mount, and whatever removes the source: the second file name, the
// old result or linearization file, or the old status file. The mounts need
// root (each in the run's own mount namespace); where none can be had the test
// is left out.
TEST(VelkrunRunFiles, AFileReadThroughAMountKeepsItsOnlyName) {
  struct Reader {
    const char *option;
    const char *bytes;
  } readers[] = {{"-u", kTrajectory}, {"-1", "gain.k\n2\n3\n"}, {"-2", "time;gain.y\n"}};
  struct Removal {
    const char *source;  // the name the run removes
    const char *action;  // the action's option, or none
    bool named;          // the source is the second file name
    const char *what;
    const char *harm;
  } removals[] = {
      {"sig.txt", nullptr, true, "result file", "remove"},
      {"dsres.mat", nullptr, false, "result file", "remove"},
      {"dslin.mat", "-l", false, "linearization result file", "remove"},
      {"status0", "-m", false, "status file", "overwrite"},
  };
  for (const Reader &r : readers) {
    for (const Removal &c : removals) {
      VelkrunFolder folder;
      ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}, {"Algorithm", "8"}}));
      folder.write("multIn.csv", "gain.k\n2\n");
      folder.write("multOutHeader.csv", "time;gain.y\n");
      folder.write(c.source, r.bytes);
      folder.write("B_sig.txt", "");
      if (!folder.bindOver(c.source, "B_sig.txt")) {
        std::printf("no mounts here: left out\n");
        return;
      }
      // A multi-simulation reads the tables; -l only names them.
      const bool table = std::string(r.option) != "-u";
      std::vector<std::string> arguments;
      if (c.action != nullptr) arguments.push_back(c.action);
      if (table && c.action == nullptr) arguments.push_back("-m");
      arguments.insert(arguments.end(), {r.option, "B_sig.txt"});
      if (c.named) arguments.insert(arguments.end(), {"dsin.txt", c.source});
      std::string what;
      for (const std::string &a : arguments) what += a + " ";
      const auto before = contents(folder.file("."));
      const Outcome out = folder.run(arguments);
      EXPECT_EQ(out.exitCode, 2) << what << "\n" << out.output;
      EXPECT_TRUE(contains(out.output, std::string("read from file \"B_sig.txt\", which is also the ") +
                                           c.what + "\n\"" + c.source +
                                           "\" of this run: the run is refused so as not to " +
                                           c.harm + " it.\n"))
          << what << "\n" << out.output;
      EXPECT_TRUE(contents(folder.file(".")) == before) << what << ": every file as it was";
      struct stat info {};
      EXPECT_TRUE(stat(folder.file(c.source).c_str(), &info) == 0 && info.st_nlink == 1) << what;
    }
  }
}

}  // namespace
