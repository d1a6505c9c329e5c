// Files a run is asked to write and cannot, as a user meets them: a folder that
// does not exist, a path through a file, a read-only folder (also when the
// program runs as root), a full disk (a limit on the size of the files it
// writes), a folder where a table should be. Each fails the run with a message
// naming the file, exit code 2 and the failure marker. And the final-state file,
// which a run replaces whole or not at all where it can, and writes in place
// where it cannot.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/fresh_process.h"
#include "support/in_place_layout.h"
#include "support/pseudo_terminal.h"
#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// A folder with an input file for one second with DASSL.
struct OneSecond : VelkrunFolder {
  OneSecond() { makeInput({{"StopTime", "1"}, {"Algorithm", "8"}}); }
};

// The names in the folder that start with `prefix`.
std::vector<std::string> namesStarting(const std::string &folder, const std::string &prefix) {
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (const dirent *e = readdir(d)) {
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// Layouts of the files a user names. `prepare` makes the layout (false: it
// cannot be had here, the case is left out); `started`: whether the run got as
// far as its input file (a log that cannot be opened ends it before).
TEST(VelkrunUnwritableFiles, ANamedFileThatCannotBeWrittenFailsTheRun) {
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    std::string message;
    bool (*prepare)(VelkrunFolder &);
    bool started;
    std::string finalState = "dsfinal.txt";
  };
  auto none = [](VelkrunFolder &) { return true; };
  auto aFile = [](VelkrunFolder &f) {
    f.write("afile", "a file, not a folder\n");
    return true;
  };
  auto readOnly = [](VelkrunFolder &f) { return f.readOnlyFolder("ro"); };
  // 8 KiB: the log and the result file fit, the final state (9.4 KB) does not.
  auto fullForFinalState = [](VelkrunFolder &f) {
    f.write("dsfinal.txt", "the final state of an earlier run\n");
    f.limitFileSize(8192);
    return true;
  };
  // A name so long that the temporary name beside it must be cut to stay within
  // the limit on a name's length; replaced whole like a short one.
  const std::string longName(240, 'f');
  auto fullForLongName = [](VelkrunFolder &f) {
    f.write(std::string(240, 'f'), "the final state of an earlier run\n");
    f.limitFileSize(8192);
    return true;
  };
  // The log alone has more than 1 KiB to write (no result, no final state).
  auto fullForLog = [](VelkrunFolder &f) {
    f.setEntry("dsin.txt", "lres", "0");
    f.limitFileSize(1024);
    return true;
  };
  auto folderAsInput = [](VelkrunFolder &f) {
    f.write("multOutHeader.csv", "time;gain.y\n");
    return mkdir(f.file("multIn.csv").c_str(), 0755) == 0;
  };
  auto folderAsHeader = [](VelkrunFolder &f) {
    f.write("multIn.csv", "gain.k\n1\n2\n");
    return mkdir(f.file("multOutHeader.csv").c_str(), 0755) == 0;
  };
  auto folderAsOutput = [](VelkrunFolder &f) {
    f.write("multIn.csv", "gain.k\n1\n2\n");
    f.write("multOutHeader.csv", "time;gain.y\n");
    return mkdir(f.file("multOut.csv").c_str(), 0755) == 0;
  };
  const Case cases[] = {
      {"final state, no such folder", {"-f", "nodir/fin.txt"},
       "Error opening file \"nodir/fin.txt\": No such file or directory", none, true},
      {"final state, a path through a file", {"-f", "afile/fin.txt"},
       "Error opening file \"afile/fin.txt\": Not a directory", aFile, true},
      {"final state, a read-only folder", {"-f", "ro/fin.txt"}, "Error opening file \"ro/fin.txt\"",
       readOnly, true},
      {"final state, a full disk", {}, "Error when closing file \"dsfinal.txt\":\nFile too large",
       fullForFinalState, true},
      {"final state of a 240-byte name, a full disk", {"-f", longName},
       "Error when closing file \"" + longName + "\":\nFile too large", fullForLongName, true,
       longName},
      {"log, no such folder", {"-w", "nodir/log.txt"},
       "The log file \"nodir/log.txt\" cannot be opened: No such file or directory", none, false},
      {"log, a path through a file", {"-w", "afile/log.txt"},
       "The log file \"afile/log.txt\" cannot be opened: Not a directory", aFile, false},
      {"log, a read-only folder", {"-w", "ro/log.txt"}, "The log file \"ro/log.txt\" cannot be opened",
       readOnly, false},
      {"log, a full disk", {"-f", "nolog"},
       "Error when writing the log file \"dslog.txt\": File too large", fullForLog, true},
      {"result, no such folder", {"dsin.txt", "nodir/res.mat"},
       "Error opening file \"nodir/res.mat\": No such file or directory", none, true},
      {"multi-simulation input, a folder", {"-m"},
       "Cannot open \"multIn.csv\" for multi-simulation: Is a directory", folderAsInput, true},
      {"multi-simulation header, a folder", {"-m"},
       "Cannot open \"multOutHeader.csv\" for multi-simulation: Is a directory", folderAsHeader,
       true},
      {"multi-simulation input named, a folder", {"-m", "-1", "ro"},
       "Cannot open \"ro\" for multi-simulation: Is a directory",
       [](VelkrunFolder &f) { return mkdir(f.file("ro").c_str(), 0755) == 0; }, true},
      {"multi-simulation output, a folder", {"-m"},
       "Cannot open \"multOut.csv\" for multi-simulation: Is a directory", folderAsOutput, true},
  };
  for (const Case &c : cases) {
    OneSecond folder;
    if (!c.prepare(folder)) {
      std::printf("%s: the layout cannot be made here; left out\n", c.what);
      continue;
    }
    const std::string before = folder.exists(c.finalState) ? folder.read(c.finalState) : "";
    const Outcome out = folder.run(c.arguments);
    EXPECT_EQ(out.exitCode, 2) << c.what << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, std::string("... Error message from velkrun\n") + c.message))
        << c.what << "\n" << out.output;
    EXPECT_FALSE(contains(out.output, "SUCCESSFUL")) << c.what << "\n" << out.output;
    EXPECT_TRUE(folder.exists("failure") && !folder.exists("success")) << c.what;
    EXPECT_EQ(folder.read("status").rfind("Failed\n", 0), 0u) << c.what;
    EXPECT_EQ(contains(out.output, "loading (velkrun input file)"), c.started) << c.what;
    // A final-state file is replaced whole or not at all: the earlier one stays.
    if (!before.empty()) {
      EXPECT_EQ(folder.read(c.finalState), before) << c.what;
    }
    EXPECT_TRUE(namesStarting(folder.file(""), "." + c.finalState.substr(0, 8)).empty()) << c.what;
  }
}

// The final-state file is written under a temporary name beside it and renamed
// over it, keeping its permission bits, where it is a regular file of one name
// in a folder the program can write; anything else is written in place, as a
// user's links and pipes expect: a symbolic link keeps leading to its target, a
// hard link keeps both names on one file, /dev/stdout writes to the output,
// /dev/null and a terminal are written, a writable file in a read-only folder is
// written where it is, and so is a file mounted over the name (which no rename
// can replace).
TEST(VelkrunUnwritableFiles, FinalStateIsReplacedWholeOrWrittenInPlace) {
  const std::string header = "#1\nchar Aclass(3,32)\nAvelkrun\n1.4\nFinal state generated by Velkrun";
  struct Case {
    const char *what;
    std::string name;  // -f
    bool (*prepare)(VelkrunFolder &);
    bool replaced;     // a new file under the name (else the old one holds the text)
    const char *holder;  // where the text ends up ("" the console, "-" nowhere to look,
                         // "pty" the terminal's other end)
  };
  // Longer than a final state: a file written in place must be cut to the new one.
  static const std::string longer = [] {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "an earlier, longer final state\n";
    return text;
  }();
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.name().empty());
  const Case cases[] = {
      {"a regular file", "fin.txt",
       [](VelkrunFolder &f) {
         f.write("fin.txt", "old\n");
         return chmod(f.file("fin.txt").c_str(), 0640) == 0;
       },
       true, "fin.txt"},
      {"a new file", "new.txt", [](VelkrunFolder &) { return true; }, true, "new.txt"},
      {"a symbolic link", "link.txt",
       [](VelkrunFolder &f) {
         f.write("target.txt", longer);
         return symlink("target.txt", f.file("link.txt").c_str()) == 0;
       },
       false, "target.txt"},
      {"a hard link", "fin.txt",
       [](VelkrunFolder &f) {
         f.write("fin.txt", longer);
         return link(f.file("fin.txt").c_str(), f.file("other.txt").c_str()) == 0;
       },
       false, "other.txt"},
      {"/dev/stdout", "/dev/stdout", [](VelkrunFolder &) { return true; }, false, ""},
      {"/dev/null", "/dev/null", [](VelkrunFolder &) { return true; }, false, "-"},
      {"a terminal", terminal.name(), [](VelkrunFolder &) { return true; }, false, "pty"},
      {"a writable file in a read-only folder", "ro/fin.txt",
       [](VelkrunFolder &f) { return f.readOnlyFolder("ro", "fin.txt"); }, false, "ro/fin.txt"},
      {"a file mounted over the name", "fin.txt",
       [](VelkrunFolder &f) {
         f.write("fin.txt", "old\n");
         f.write("bound.txt", longer);
         return f.bindOver("bound.txt", "fin.txt");
       },
       false, "bound.txt"},
  };
  for (const Case &c : cases) {
    VelkrunFolder folder;
    folder.makeInput({{"StopTime", "1"}});
    if (!c.prepare(folder)) {
      std::printf("%s: the layout cannot be made here; left out\n", c.what);
      continue;
    }
    const bool existed = c.name[0] != '/' && folder.exists(c.name);
    struct stat before {};
    if (existed) stat(folder.file(c.name).c_str(), &before);
    const Outcome out = folder.run({"-f", c.name});
    ASSERT_EQ(out.exitCode, 0) << c.what << "\n" << out.output;
    if (c.holder[0] == '\0') {
      EXPECT_TRUE(contains(out.output, header)) << c.what << "\n" << out.output;
      continue;
    }
    if (c.holder[0] == '-') continue;
    if (std::string(c.holder) == "pty") {
      const std::string text = terminal.read();
      EXPECT_EQ(text.rfind(header, 0), 0u) << c.what << "\n" << text;
      continue;
    }
    const std::string text = folder.read(c.holder);
    EXPECT_EQ(text.rfind(header, 0), 0u) << c.what;
    EXPECT_EQ(text.find("an earlier, longer"), std::string::npos) << c.what << ": not cut to its length";
    struct stat after {}, entry {};
    ASSERT_EQ(stat(folder.file(c.name).c_str(), &after), 0) << c.what;
    ASSERT_EQ(lstat(folder.file(c.name).c_str(), &entry), 0) << c.what;
    if (existed) {
      EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << c.what;
      EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
      EXPECT_EQ(S_ISLNK(entry.st_mode), std::string(c.what) == "a symbolic link") << c.what;
    }
    const std::string at = folder.file(std::string(c.name).find('/') != std::string::npos ? "ro" : "");
    EXPECT_TRUE(namesStarting(at, ".").size() <= 2) << c.what << ": no temporary file left";
  }
}

// A final-state file of another owner, which the user who runs the program may
// write but whose owner a new file could not be given: it is written in place and
// keeps its owner, group and permission bits, also in a folder with the sticky
// bit (as /tmp), which refuses to rename over another user's file. Making the
// layout takes root; without it the test is left out.
TEST(VelkrunUnwritableFiles, AnotherOwnersFinalStateIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of another owner takes root";
  const uid_t owner = 1234, user = 65534;
  const gid_t ownerGroup = 1234, userGroup = 65534;
  for (const mode_t folderMode : {01777, 0777}) {
    SCOPED_TRACE(testing::Message() << "a folder of mode 0" << std::oct << folderMode);
    VelkrunFolder folder;
    folder.makeInput({{"StopTime", "1"}});
    ASSERT_TRUE(folder.runAs(user, userGroup));
    const std::string shared = folder.file("shared"), final = folder.file("shared/fin.txt");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), folderMode), 0);
    folder.write("shared/fin.txt", "old\n");
    ASSERT_EQ(chmod(final.c_str(), 0666), 0);
    ASSERT_EQ(chown(final.c_str(), owner, ownerGroup), 0);
    struct stat before {};
    ASSERT_EQ(stat(final.c_str(), &before), 0);
    const Outcome out = folder.run({"-f", "shared/fin.txt"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    struct stat after {};
    ASSERT_EQ(stat(final.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, ownerGroup);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(folder.read("shared/fin.txt").rfind("#1\nchar Aclass(3,32)\nAvelkrun", 0), 0u);
    EXPECT_TRUE(namesStarting(shared, ".fin.txt").empty());
  }
}

// A user whose umask takes the write bits away (0222) gets the final state as any
// other file: the run writes it through the descriptor it created it with, never
// opening the new file again by its name, which would be refused. Permissions do
// not stop root, so as root the run goes as another user.
TEST(VelkrunUnwritableFiles, FinalStateIsWrittenUnderAUmaskWithoutWriteBits) {
  VelkrunFolder folder;
  folder.makeInput({{"StopTime", "1"}});
  if (geteuid() == 0) {
    ASSERT_TRUE(folder.runAs(65534, 65534));
  }
  folder.useUmask(0222);
  const Outcome out = folder.run({"-f", "fin.txt"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  struct stat info {};
  ASSERT_EQ(stat(folder.file("fin.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  EXPECT_EQ(folder.read("fin.txt").rfind("#1\nchar Aclass(3,32)\nAvelkrun", 0), 0u);
  EXPECT_TRUE(namesStarting(folder.file(""), ".fin.txt").empty());
}

// A final state without its CPUtime row, which differs from run to run (in its
// digits only: a time below a second has the same length in every run).
std::string withoutCpuTime(const std::string &text) {
  const size_t row = text.find("# CPUtime\n");
  const size_t start = row == std::string::npos ? row : text.rfind('\n', row);
  return row == std::string::npos ? text : text.substr(0, start) + text.substr(row);
}

// A final state written in place (a bind mount, a second hard link, a symbolic
// link, a writable file in a read-only folder) that does not fit (a full disk, a
// file-size limit below its length) fails the run and leaves the earlier file
// byte for byte, with a message that says so; one that fits is written whole:
// within the limit, and on a full disk within the pages the earlier file already
// has. The earlier file's length and the limit are drawn at random
// around the final state's length; the runs write no log and no result, so that
// only the final state meets the limit. The runs go from a process of the test's
// own, whose mount namespace they share, so that a full disk's files can still
// be read after a run.
TEST(VelkrunUnwritableFiles, AnInPlaceFinalStateThatDoesNotFitLeavesTheEarlierFile) {
  using namespace in_place;
  inFreshProcess([] {
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}, {"lres", "0"}}));
    const Outcome first = folder.run({"-w", "nolog", "-f", "first.txt"});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const long size = static_cast<long>(folder.read("first.txt").size());
    std::mt19937 random(7);
    std::uniform_int_distribution<long> drawn(0, 2 * size), limits(size / 2, 2 * size);
    for (const KindRow &k : kKinds) {
      for (const DiskRow &d : kDisks) {
        // With room every kind is written whole in the test above (and cut to its
        // length through the links and the mount).
        if (d.disk == Disk::kRoom) continue;
        // One run a row (a sanitized run is dear): under a bind mount 1,000
        // earlier bytes at a limit of 8 KiB (known to cut it), else drawn.
        const std::array<long, 2> draw = k.kind == Kind::kBindMount
                                             ? std::array<long, 2>{1000, 8192}
                                             : std::array<long, 2>{drawn(random), limits(random)};
        SCOPED_TRACE(testing::Message() << k.what << ", " << d.what << ": " << draw[0]
                                        << " earlier bytes, limit " << draw[1]);
        const std::string base = folder.file("case");
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        const std::string earlier(static_cast<size_t>(draw[0]), 'e');
        {
          Layout layout(base, k.kind, d.disk, "fin.txt", earlier);
          if (!layout.failed().empty()) {
            std::printf("%s, %s: the layout cannot be made here (%s); left out\n", k.what, d.what,
                        layout.failed().c_str());
          } else {
            folder.limitFileSize(d.disk == Disk::kFileSizeLimit ? static_cast<rlim_t>(draw[1]) : 0);
            const Outcome out = folder.run({"-w", "nolog", "-f", "case/place/fin.txt"});
            const std::string after = readBytes(layout.holder());
            if (fits(d.disk, size, draw[0], draw[1])) {
              EXPECT_EQ(out.exitCode, 0) << out.output;
              EXPECT_EQ(withoutCpuTime(after), withoutCpuTime(folder.read("first.txt")));
            } else {
              EXPECT_EQ(out.exitCode, 2) << out.output;
              EXPECT_TRUE(after == earlier) << "the earlier file became " << after.size() << " bytes";
              EXPECT_TRUE(contains(out.output, "\"case/place/fin.txt\" is left as it was.")) << out.output;
              EXPECT_TRUE(contains(out.output, d.disk == Disk::kFull ? "No space left on device"
                                                                      : "File too large"))
                  << out.output;
            }
            EXPECT_TRUE(namesStarting(base + "/place", ".fin.txt").empty()) << "no temporary file left";
          }
        }
        std::filesystem::remove_all(base);
      }
    }
  });
}

}  // namespace
