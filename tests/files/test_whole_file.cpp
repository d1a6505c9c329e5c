// Replacing a file whole: the new contents reach only the file the writer
// created, and only that file is put in place or removed, whatever another
// process with the right to change the folder puts under its temporary name
// meanwhile; a write that fails at any step, a folder without room for a new
// file, a file the process may not write and a file written in place that has
// no room for the new contents leave the earlier file as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/amat.h"
#include "files/whole_file.h"
#include "platform/interruptible_io.h"
#include "support/file_bytes.h"
#include "support/in_place_layout.h"
#include "support/mount_namespace.h"
#include "support/pseudo_terminal.h"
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

// The names that start with `prefix` ("folder/start", or "start" in the working
// folder).
std::vector<std::string> namesStarting(const std::string &prefix) {
  const size_t slash = prefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (const dirent *e = readdir(d)) {
      if (std::string(e->d_name).rfind(start, 0) == 0) names.push_back(e->d_name);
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
// was, no temporary file, and a message naming the step; where there was none,
// it is not said to be kept.
TEST(WholeFile, AWriteThatFailsAtAnyStepLeavesTheEarlierFileAsItWas) {
  struct Case {
    const char *what;
    bool earlier;       // fin.txt is there (else it is new), or a link to it
    bool link;          // fin.txt is a symbolic link to target.txt (written in place)
    int writerResult;   // what the writer reports after writing
    int fsyncError;     // the flush to the disk fails with it
    bool guarded;       // the write guard refuses fin.txt
    const char *message;
    bool kept;
  };
  const Case cases[] = {
      {"the writer fails", true, false, 1, 0, false, "", true},
      {"the flush to the disk fails", true, false, 0, EIO, false,
       "Error when flushing file \"fin.txt\" to the disk:\nInput/output error\n", true},
      {"the write guard refuses it", true, false, 0, 0, true, "", true},
      {"a new file, the writer fails", false, false, 1, 0, false, "", false},
      // Written in place, but only once the writer has given all of it.
      {"a symbolic link written in place, the writer fails", true, true, 1, 0, false, "", true},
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
      if (c.guarded) {
        ioSetWriteGuard([](const char *path) -> int32_t { return std::strcmp(path, "fin.txt") != 0; });
      }
      result = writeFileWhole("fin.txt", writing("new\n", c.writerResult), &kept);
      ioSetWriteGuard(nullptr);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(kept, c.kept);
    if (c.message[0] != '\0') {
      EXPECT_EQ(std::string(amatGetMessage()), c.message);
    }
    if (c.earlier) {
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
// name takes the longest start of the name that fits, cut between characters
// (UTF-8). Where the cut falls depends on the tail's length (the digits of the
// pid and the clock), so two accented names, one shifted by a byte, put a
// character across the cut in every run, whatever its place.
TEST(WholeFile, ALongNameIsReplacedWholeLikeAShortOne) {
  std::string accented;
  for (int k = 0; k < 125; ++k) accented += "\xc3\xa9";  // 125 times U+00E9, 250 bytes
  const std::string names[] = {"fin.txt", std::string(240, 'f'), std::string(255, 'f'), accented,
                               "x" + accented};
  auto inCharacter = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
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
    const size_t dash = temporary.find('-');
    ASSERT_NE(dash, std::string::npos) << temporary;
    const std::string part = temporary.substr(1, dash - 1);
    EXPECT_EQ(name.rfind(part, 0), 0u) << temporary;
    // The room the tail leaves, and the longest start within it that cuts no
    // character.
    const size_t room = 255 - 1 - (temporary.size() - dash);
    size_t end = std::min(room, name.size());
    while (end > 0 && end < name.size() && inCharacter(name[end])) --end;
    EXPECT_EQ(part.size(), end) << temporary;
    EXPECT_EQ(writeFileWhole(name.c_str(), writing("new\n")), 0) << amatGetMessage();
    EXPECT_EQ(readBytes(name), "new\n");
    EXPECT_NE(inodeOf(name), before) << "replaced by rename";
    EXPECT_EQ(namesStarting(".").size(), 2u) << "no temporary file left";
  }
}

// What a child process reports: its exit code (-1 when it did not exit) and the
// text it wrote.
struct ChildReport {
  int code;
  std::string text;
};

// `body` in a forked child, writing what it has to say to the stream it is given.
ChildReport inChild(const std::function<int(FILE *)> &body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "no pipe"};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    FILE *out = fdopen(fds[1], "w");
    const int code = out != nullptr ? body(out) : 126;
    if (out != nullptr) std::fclose(out);
    _exit(code);
  }
  close(fds[1]);
  ChildReport report{-1, ""};
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) report.code = WEXITSTATUS(status);
  return report;
}

constexpr int kCannotHere = 77;  // the child could not make the layout

// A folder without room for a new file (a tmpfs of 1 MiB whose inodes and
// blocks are used up): the file there is left as it was, and the write fails.
// Writing it in place would cut it to the block its truncation frees. The tmpfs
// is mounted in a mount namespace of a child process of its own, so it goes with
// that process whatever happens; that takes root, without which the test is left
// out.
TEST(WholeFile, AFolderWithoutRoomForANewFileLeavesTheFileAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(mkdir("small", 0755), 0);
  const std::string earlier(1000, 'o');
  const ChildReport report = inChild([&](FILE *out) {
    if (!inOwnMountNamespace() || mount("tarvane-test", "small", "tmpfs", 0, "size=1m,nr_inodes=16") != 0) {
      std::fprintf(out, "%s", std::strerror(errno));
      return kCannotHere;
    }
    writeBytes("small/fin.txt", earlier);
    int files = 0;
    for (;; ++files) {  // bounded by the inodes
      const int fd = open(("small/filler" + std::to_string(files)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) break;
      close(fd);
    }
    const int filler = open("small/filler0", O_WRONLY);
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {  // bounded by the blocks
    }
    close(filler);
    bool kept = false;
    const int result = writeFileWhole("small/fin.txt", writing(std::string(8192, 'n')), &kept);
    const std::string after = readBytes("small/fin.txt");
    std::fprintf(out, "result %d, kept %d, %zu bytes, %s, %s", result, kept ? 1 : 0, after.size(),
                 after == earlier ? "unchanged" : "changed",
                 namesStarting("small/.fin.txt-").empty() ? "no temporary" : "a temporary");
    std::fprintf(out, "\n%s", amatGetMessage());
    umount("small");
    return 0;
  });
  if (report.code == kCannotHere) GTEST_SKIP() << "no tmpfs can be mounted here: " << report.text;
  ASSERT_EQ(report.code, 0) << report.text;
  EXPECT_EQ(report.text.substr(0, report.text.find('\n')),
            "result 1, kept 1, 1000 bytes, unchanged, no temporary");
  EXPECT_NE(report.text.find("Error opening file \"small/fin.txt\": No space left on device"),
            std::string::npos)
      << report.text;
}

// A file the process may not write (read-only, for a user other than root) is
// refused as an open in place would refuse it, not replaced by a new file. As
// root, whom permissions do not stop, the write goes as another user.
TEST(WholeFile, AFileTheProcessMayNotWriteIsRefusedNotReplaced) {
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  const gid_t group = geteuid() == 0 ? 65534 : getegid();
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  writeBytes("fin.txt", "old\n");
  ASSERT_EQ(chmod("fin.txt", 0444), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown("fin.txt", user, group), 0);
  }
  const ino_t before = inodeOf("fin.txt");
  const ChildReport report = inChild([&](FILE *out) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)) {
      return kCannotHere;
    }
    bool kept = false;
    const int result = writeFileWhole("fin.txt", writing("new\n"), &kept);
    std::fprintf(out, "result %d, kept %d: %s", result, kept ? 1 : 0, amatGetMessage());
    return 0;
  });
  ASSERT_EQ(report.code, 0) << report.text;
  EXPECT_EQ(report.text.rfind("result 1, kept 1: Error opening file \"fin.txt\": Permission denied", 0),
            0u)
      << report.text;
  EXPECT_EQ(readBytes("fin.txt"), "old\n");
  EXPECT_EQ(inodeOf("fin.txt"), before);
  EXPECT_TRUE(namesStarting(".fin.txt-").empty());
}

// The reading end of the FIFO a case opens in its child, or -1.
int fifoReader = -1;
// The terminal a case leads "fin.txt" to.
PseudoTerminal *terminal = nullptr;

// "fin.txt" bound over by the file "bound.txt" in a mount namespace of the
// child's own (root only).
bool boundOver() {
  writeBytes("fin.txt", "old\n");
  writeBytes("bound.txt", "bound\n");
  return fileBoundOver("bound.txt", "fin.txt");
}

// Every kind of file the name can lead to, written where nothing can end a wait
// (no wait hook, as in an FMU): nothing waits for another process, a FIFO or
// socket is refused untouched, a device and a link's target are written where
// they are, and a file mounted over the name, which no rename can replace, is
// written in place. Each case runs in a child process under an alarm, so that a
// write that waits fails the test instead of hanging it.
TEST(WholeFile, EveryKindOfFileIsWrittenOrRefusedWithoutWaiting) {
  // What is wrong with the file, without the advice for a file that cannot be
  // opened (a valid name, write access to the folder), which does not apply.
  const std::string notWaited =
      "Error opening file \"fin.txt\": it is a FIFO or socket, which could keep the write waiting for ever\n";
  struct Case {
    const char *what;
    bool (*make)();  // in the child; false: the layout cannot be had here
    int result;
    std::string message;  // the start of a failure's message
    mode_t type;          // what "fin.txt" is afterwards
    const char *holder;   // the file that holds "new\n" afterwards ("" none)
    const char *unchanged;  // a file that still holds what it held ("" none)
    int read = 0;           // whether the terminal's other end got "new\n"
  };
  const Case cases[] = {
      {"a regular file", [] { writeBytes("fin.txt", "old\n"); return true; }, 0, "", S_IFREG,
       "fin.txt", ""},
      {"a symbolic link to a file",
       [] {
         writeBytes("target.txt", "old\n");
         return symlink("target.txt", "fin.txt") == 0;
       },
       0, "", S_IFLNK, "target.txt", ""},
      {"a dangling symbolic link", [] { return symlink("target.txt", "fin.txt") == 0; }, 0, "",
       S_IFLNK, "target.txt", ""},
      {"a file with a second hard link",
       [] {
         writeBytes("fin.txt", "old\n");
         return link("fin.txt", "other.txt") == 0;
       },
       0, "", S_IFREG, "other.txt", ""},
      {"a FIFO nobody reads", [] { return mkfifo("fin.txt", 0644) == 0; }, 1, notWaited, S_IFIFO, "",
       ""},
      {"a FIFO with a reader",
       [] {
         if (mkfifo("fin.txt", 0644) != 0) return false;
         fifoReader = open("fin.txt", O_RDONLY | O_NONBLOCK);
         return fifoReader >= 0;
       },
       1, notWaited, S_IFIFO, "", ""},
      {"a symbolic link to a FIFO",
       [] { return mkfifo("pipe", 0644) == 0 && symlink("pipe", "fin.txt") == 0; }, 1, notWaited,
       S_IFLNK, "", ""},
      {"a socket",
       [] {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "fin.txt");
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         return s >= 0 && bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                listen(s, 1) == 0;
       },
       1, notWaited, S_IFSOCK, "", ""},
      {"a symbolic link to /dev/null", [] { return symlink("/dev/null", "fin.txt") == 0; }, 0, "",
       S_IFLNK, "", ""},
      {"a symbolic link to a terminal",
       [] { return !terminal->name().empty() && symlink(terminal->name().c_str(), "fin.txt") == 0; },
       0, "", S_IFLNK, "", "", 1},
      {"a symbolic link to /dev/full", [] { return symlink("/dev/full", "fin.txt") == 0; }, 1,
       "Error when closing file \"fin.txt\":\nNo space left on device", S_IFLNK, "", ""},
      {"a directory", [] { return mkdir("fin.txt", 0755) == 0; }, 1, "Error opening file \"fin.txt\": Is a directory", S_IFDIR, "",
       ""},
      {"a file mounted over the name", boundOver, 0, "", S_IFREG, "bound.txt", "fin.txt"},
  };
  PseudoTerminal pty;
  terminal = &pty;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const ChildReport report = inChild([&](FILE *out) {
      if (!c.make()) {
        std::fprintf(out, "%s", std::strerror(errno));
        return kCannotHere;
      }
      alarm(10);
      bool kept = true;
      const int result = writeFileWhole("fin.txt", writing("new\n"), &kept);
      char buffer[16];
      const bool taken = fifoReader >= 0 ? read(fifoReader, buffer, sizeof buffer) > 0
                                         : c.read != 0 && terminal->read() == "new\n";
      std::fprintf(out, "result %d, kept %d, read %d\n%s", result, kept ? 1 : 0, taken ? 1 : 0,
                   result != 0 ? amatGetMessage() : "");
      return 0;
    });
    if (report.code == kCannotHere) {
      std::printf("%s: the layout cannot be made here (%s); left out\n", c.what, report.text.c_str());
      continue;
    }
    if (report.code != 0) {
      ADD_FAILURE() << "the write did not end: " << report.text;
      continue;
    }
    const std::string summary = report.text.substr(0, report.text.find('\n'));
    EXPECT_EQ(summary, "result " + std::to_string(c.result) + ", kept 0, read " + std::to_string(c.read));
    if (c.result != 0) {
      EXPECT_NE(report.text.find("\n" + c.message), std::string::npos) << report.text;
    }
    struct stat entry {};
    ASSERT_EQ(lstat("fin.txt", &entry), 0);
    EXPECT_EQ(entry.st_mode & S_IFMT, c.type);
    if (c.holder[0] != '\0') {
      EXPECT_EQ(readBytes(c.holder), "new\n");
    }
    if (c.unchanged[0] != '\0') {
      EXPECT_EQ(readBytes(c.unchanged), "old\n") << "the file under the mount";
    }
    EXPECT_TRUE(namesStarting(".fin.txt-").empty()) << "no temporary file left";
  }
}

// A file written in place (no new file can be renamed over its name) is written
// only once all of its new contents have room there: on a full disk (a tmpfs
// with no free block) or under a file-size limit below the new size the earlier
// file stays byte for byte, said to be kept, with the reason; with room, or new
// contents within the pages the earlier file already has, or within the limit
// (also when the earlier file is longer), the new file is whole. The sizes are
// drawn at random around a page and the limit; each case runs in a child
// process of its own, whose mount namespace takes its mounts along.
TEST(WholeFile, AnInPlaceWriteWithoutRoomLeavesTheEarlierFile) {
  using namespace in_place;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> size(0, 3 * kPage);
  for (const KindRow &k : kKinds) {
    for (const DiskRow &d : kDisks) {
      SCOPED_TRACE(testing::Message() << k.what << ", " << d.what);
      // Shapes known to cut the file first: 1,000 earlier bytes and a longer new
      // file; an earlier file longer than the new one and than the limit.
      std::vector<std::array<long, 3>> draws = {{1000, 8192, 1024}, {10000, 9400, 1024}};
      for (int n = 0; n < 2; ++n) draws.push_back({size(random), 1 + size(random), 1 + size(random)});
      ScopedTempDir dir;
      ASSERT_FALSE(dir.path().empty());
      // One child for the draws of a row (a sanitized fork is dear); each draw's
      // report ends with a record separator.
      const ChildReport report = inChild([&](FILE *out) {
        for (size_t i = 0; i < draws.size(); ++i) {
          const std::string base = dir.file("draw" + std::to_string(i));
          if (mkdir(base.c_str(), 0755) != 0) return kCannotHere;
          const std::string earlier(static_cast<size_t>(draws[i][0]), 'o');
          Layout layout(base, k.kind, d.disk, "fin.txt", earlier);
          if (!layout.failed().empty()) {
            std::fprintf(out, "%s", layout.failed().c_str());
            return kCannotHere;
          }
          const std::string text(static_cast<size_t>(draws[i][1]), 'n');
          bool kept = false;
          int result = 1;
          {
            std::unique_ptr<FileSizeLimit> limited;
            if (d.disk == Disk::kFileSizeLimit) limited = std::make_unique<FileSizeLimit>(draws[i][2]);
            result = writeFileWhole(layout.name().c_str(), writing(text), &kept);
          }
          const std::string after = readBytes(layout.holder());
          struct stat name {}, holder {};
          const bool leads = stat(layout.name().c_str(), &name) == 0 &&
                             stat(layout.holder().c_str(), &holder) == 0 &&
                             name.st_dev == holder.st_dev && name.st_ino == holder.st_ino;
          std::fprintf(out, "result %d, kept %d, %s, %s, %s\n%s\x1e", result, kept ? 1 : 0,
                       after == earlier ? "earlier" : after == text ? "new" : "changed",
                       leads ? "the name leads to it" : "the name leads elsewhere",
                       namesStarting(base + "/place/.fin.txt-").empty() ? "no temporary" : "a temporary",
                       result != 0 ? amatGetMessage() : "");
        }
        return 0;
      });
      if (report.code == kCannotHere) {
        std::printf("%s, %s: the layout cannot be made here (%s); left out\n", k.what, d.what,
                    report.text.c_str());
        continue;
      }
      ASSERT_EQ(report.code, 0) << report.text;
      size_t at = 0;
      for (size_t i = 0; i < draws.size(); ++i) {
        const long earlierSize = draws[i][0], newSize = draws[i][1], limit = draws[i][2];
        SCOPED_TRACE(testing::Message() << earlierSize << " earlier bytes, " << newSize << " new, limit "
                                        << limit);
        const size_t end = report.text.find('\x1e', at);
        ASSERT_NE(end, std::string::npos) << report.text;
        const std::string said = report.text.substr(at, end - at);
        at = end + 1;
        const std::string summary = said.substr(0, said.find('\n'));
        if (fits(d.disk, newSize, earlierSize, limit)) {
          EXPECT_EQ(summary, "result 0, kept 0, new, the name leads to it, no temporary") << said;
          continue;
        }
        EXPECT_EQ(summary, "result 1, kept 1, earlier, the name leads to it, no temporary");
        // A file mounted over the name under the limit fails in the writer (which
        // says nothing here) while it writes the new file beside it.
        if (k.kind == Kind::kBindMount && d.disk == Disk::kFileSizeLimit) continue;
        const std::string reason = d.disk == Disk::kFull ? "No space left on device" : "File too large";
        EXPECT_NE(said.find("\nError when making room for the " + std::to_string(newSize) + " bytes of file \"" +
                            dir.file("draw" + std::to_string(i) + "/place/fin.txt") + "\":\n" + reason + "\n"),
                  std::string::npos)
            << said;
      }
    }
  }
}

}  // namespace
