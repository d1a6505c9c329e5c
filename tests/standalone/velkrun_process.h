// The built program run as a user runs it: in a temporary folder of its own (the
// test's working directory for its lifetime), with arguments, its output read
// back, its exit code; or started in the background (on a pipe or a
// pseudo-terminal) for tests that send it signals and type at its prompt.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_bytes.h"
#include "support/mount_namespace.h"
#include "support/scoped_temp_dir.h"

namespace standalone_test {

// A trajectory file for the model's input u through (0, 0), (1, 2), (2, 6), with
// a jump to 3 at 1 (an input event).
inline const char *const kTrajectory =
    "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\ninputs\n\n"
    "char name(2,4)\nTime\nu\n\nchar description(0,0)\n\n"
    "int dataInfo(2,4)\n 0 1 0 -1\n 1 2 0 0\n\n"
    "double data_1(4,2)\n 0 0\n 1 2\n 1 3\n 2 6\n";

inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

struct Outcome {
  int exitCode;  // -1 when the program did not exit normally
  std::string output;
};

// A running program whose output arrives on `fd` (a pipe or a terminal master).
class RunningProgram {
 public:
  // A terminal ends its output lines with "\r\n": `terminal` reads them as "\n".
  RunningProgram(pid_t pid, int fd, bool terminal = false)
      : pid_(pid), fd_(fd), terminal_(terminal) {}
  ~RunningProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  RunningProgram(const RunningProgram &) = delete;
  RunningProgram &operator=(const RunningProgram &) = delete;

  // Waits until the output after `from` holds `text` (at most a minute, a bound
  // against hangs only); returns the position after it, or npos.
  size_t waitFor(const std::string &text, size_t from = 0) {
    size_t end = std::string::npos;
    waitForAny({text}, from, &end);
    return end;
  }
  // Waits for the first of `texts` after `from` (at most `seconds`): its number,
  // with *end the position after it; -1 when none came.
  int waitForAny(const std::vector<std::string> &texts, size_t from, size_t *end,
                 int seconds = 60) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int first = -1;
      size_t firstAt = std::string::npos;
      for (size_t i = 0; i < texts.size(); ++i) {
        const size_t at = output_.find(texts[i], from);
        if (at < firstAt) {
          firstAt = at;
          first = static_cast<int>(i);
        }
      }
      if (first >= 0) {
        *end = firstAt + texts[first].size();
        return first;
      }
      if (std::chrono::steady_clock::now() > limit || readSome(200) == kEnded) return -1;
    }
  }
  void signal(int number) { kill(pid_, number); }
  pid_t pid() const { return pid_; }
  void type(const std::string &text) {
    if (write(fd_, text.data(), text.size()) < 0) {
    }
  }
  // Reads to the end of the output and waits for the exit; a program that has not
  // ended after `seconds` (a bound against hangs only) is killed: exit code -1.
  Outcome finish(int seconds = 300) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (fd_ >= 0 && std::chrono::steady_clock::now() < limit && readSome(200) != kEnded) {
    }
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return {-1, output_ + "\n(no end within " + std::to_string(seconds) + " s)\n"};
      }
      usleep(20000);
    }
    pid_ = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output_};
  }
  // Waits until the program has its signal handlers and sleeps in a call (a wait
  // for another process); false when that did not come within a minute.
  bool waitsInACall() {
    const std::string proc = "/proc/" + std::to_string(pid_) + "/status";
    int sleeping = 0;
    for (int look = 0; look < 3000 && sleeping < 5; ++look) {
      std::ifstream in(proc);
      std::string line, state;
      unsigned long long caught = 0;
      while (std::getline(in, line)) {
        if (line.rfind("State:", 0) == 0) state = line;
        if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
      }
      const bool handled = (caught >> (SIGTERM - 1) & 1) != 0;
      sleeping = handled && state.find("(sleeping)") != std::string::npos ? sleeping + 1 : 0;
      usleep(20000);
    }
    return sleeping >= 5;
  }
  const std::string &output() const { return output_; }

 private:
  enum Read { kRead, kNothingYet, kEnded };
  Read readSome(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready == 0) return kNothingYet;
    if (ready < 0) return errno == EINTR ? kNothingYet : kEnded;
    char block[4096];
    const ssize_t n = read(fd_, block, sizeof block);
    if (n <= 0) return kEnded;  // end of output (a terminal master reports EIO)
    for (ssize_t i = 0; i < n; ++i) {
      if (!terminal_ || block[i] != '\r') output_.push_back(block[i]);
    }
    return kRead;
  }

  pid_t pid_;
  int fd_;
  bool terminal_;
  std::string output_;
};

class VelkrunFolder {
 public:
  // Runs the program to its end.
  Outcome run(const std::vector<std::string> &arguments) {
    RunningProgram program = start(arguments);
    return program.finish();
  }
  // The program in the background, its output (stdout and stderr) on a pipe;
  // `extraFd`, when not -1, is passed on as descriptor `extraAs`.
  RunningProgram start(const std::vector<std::string> &arguments, int extraFd = -1,
                       int extraAs = -1) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return RunningProgram(-1, -1);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      dup2(pipeFds[1], STDERR_FILENO);
      close(pipeFds[0]);
      if (extraFd >= 0) dup2(extraFd, extraAs);
      execute(arguments);
    }
    close(pipeFds[1]);
    return RunningProgram(pid, pipeFds[0]);
  }
  // The program in the background with `console` as its standard output and
  // error; the test reads nothing of it.
  RunningProgram startOnConsole(const std::vector<std::string> &arguments, int console) {
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(console, STDOUT_FILENO);
      dup2(console, STDERR_FILENO);
      execute(arguments);
    }
    return RunningProgram(pid, -1);
  }
  // The program on a pseudo-terminal: its console is the terminal, whose master
  // carries both its output and what the test types.
  RunningProgram startOnTerminal(const std::vector<std::string> &arguments) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) execute(arguments);
    return RunningProgram(pid, master, true);
  }

  // Later runs may write files of at most `bytes` bytes, as on a full disk: a
  // write past it fails (SIGXFSZ is ignored) instead of ending the program; with
  // `signalIgnored` false the signal is left at its default, as a shell's
  // `ulimit -f` leaves it, and what it does is the program's own doing.
  void limitFileSize(rlim_t bytes, bool signalIgnored = true) {
    fileSizeLimit_ = bytes;
    fileSizeSignalIgnored_ = signalIgnored;
  }

  // How later runs find /tmp: a tmpfs of their own (in a mount namespace) that is
  // full, read-only or without a free inode; TMPDIR then names /tmp/room, a folder
  // with room.
  enum class Tmp { kAsItIs, kFull, kReadOnly, kNoInode };
  // False when that cannot be had here (not root, or no mounts allowed): the
  // caller leaves the case out.
  bool unusableTmp(Tmp kind) {
    tmp_ = kind;
    const pid_t probe = fork();
    if (probe == 0) _exit(makeTmpUnusable() ? 0 : 1);
    int status = 1;
    const bool made = probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 0;
    if (!made) tmp_ = Tmp::kAsItIs;
    return made;
  }

  // Later runs create their files with the permission bits `mask` takes away.
  void useUmask(mode_t mask) { umask_ = static_cast<int>(mask); }

  // Later runs find the folder `name` (made here) read-only, also when they run as
  // root, whom permissions do not stop: then in a mount namespace of the program's
  // own the folder is bound over itself read-only, and `writable` (a file in it,
  // "" for none) bound over itself again, writable. Without root the folder loses
  // its write permission instead. False when neither can be had here (a container
  // that allows no mounts): the caller leaves the case out.
  bool readOnlyFolder(const std::string &name, const std::string &writable = "") {
    const std::string folder = file(name);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (!writable.empty()) write(name + "/" + writable, "");
    if (geteuid() != 0) {
      permissionsTaken_.push_back(folder);
      return chmod(folder.c_str(), 0555) == 0;
    }
    readOnly_ = folder;
    writable_ = writable.empty() ? "" : folder + "/" + writable;
    const pid_t probe = fork();
    if (probe == 0) _exit(makeReadOnly() ? 0 : 1);
    int status = 1;
    return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
  // Later runs find the file `source` (made here) mounted over the file `name`
  // (a bind mount), in a mount namespace of the program's own. False without
  // root or where no mount can be had (a container): the caller leaves the case out.
  bool bindOver(const std::string &source, const std::string &name) {
    if (geteuid() != 0) return false;
    boundSource_ = file(source);
    boundName_ = file(name);
    const pid_t probe = fork();
    if (probe == 0) _exit(makeBound() ? 0 : 1);
    int status = 1;
    return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
  // Later runs go as user `uid` of group `gid` (the test runs as root), from a copy
  // of the program in the folder, which that user may write in: the build tree may
  // lie where the user cannot reach it. False when the copy cannot be made.
  bool runAs(uid_t uid, gid_t gid) {
    const std::string copy = file("velkrun");
    write("velkrun", readBytes(VELKRUN));
    if (chmod(copy.c_str(), 0755) != 0 || chmod(dir_.path().c_str(), 0777) != 0) return false;
    runAsUid_ = uid;
    runAsGid_ = gid;
    return true;
  }
  ~VelkrunFolder() {
    for (const std::string &folder : permissionsTaken_) chmod(folder.c_str(), 0755);
  }

  std::string file(const std::string &name) const { return dir_.file(name); }
  bool exists(const std::string &name) const { return access(file(name).c_str(), F_OK) == 0; }
  std::string read(const std::string &name) const { return readBytes(file(name)); }
  void write(const std::string &name, const std::string &text) const { writeBytes(file(name), text); }

  // In an input file written by the program: the value in front of "# <key>" (an
  // experiment or method entry or a result switch), or the value column of the
  // initial-value row of variable <key>.
  struct Setting {
    const char *key;
    std::string value;
  };
  // The program writes its input file "dsin.txt" with the model's defaults, which
  // then gets the `entries` and the initial values `rows`; the other files of that
  // run go. False (with a test failure) when the program could not write it.
  bool makeInput(std::initializer_list<Setting> entries, std::initializer_list<Setting> rows = {}) {
    const Outcome made = run({"-i"});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    if (made.exitCode != 0) return false;
    for (const Setting &e : entries) setEntry("dsin.txt", e.key, e.value);
    for (const Setting &r : rows) setInitialValue("dsin.txt", r.key, r.value);
    for (const char *name : {"dslog.txt", "success", "status"}) std::remove(file(name).c_str());
    return true;
  }
  void setEntry(const std::string &name, const std::string &key, const std::string &value) const {
    replaceField(name, key, false, 0, value);
  }
  void setInitialValue(const std::string &name, const std::string &variable,
                       const std::string &value) const {
    replaceField(name, variable, true, 1, value);
  }
  // Columns 3 and 4 of that row: the range of its value (min < max) or none.
  void setInitialRange(const std::string &name, const std::string &variable,
                       const std::string &min, const std::string &max) const {
    replaceField(name, variable, true, 2, min);
    replaceField(name, variable, true, 3, max);
  }
  // The first column of that row: -1 fixed, 0 free, a positive weight desired.
  void setInitialKind(const std::string &name, const std::string &variable,
                      const std::string &kind) const {
    replaceField(name, variable, true, 0, kind);
  }
  // The numbers of the initial-value row of `variable` in file `name`.
  std::vector<double> initialRow(const std::string &name, const std::string &variable) const {
    std::istringstream in(read(name));
    for (std::string line; std::getline(in, line);) {
      const size_t comment = line.find("# " + variable);
      if (comment == std::string::npos || comment + 2 + variable.size() != line.size()) continue;
      std::istringstream fields(line.substr(0, comment));
      std::vector<double> row;
      for (double v = 0; fields >> v;) row.push_back(v);
      return row;
    }
    return {};
  }

 private:
  [[noreturn]] void execute(const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    std::string program = runAsUid_ != 0 ? file("velkrun") : VELKRUN;
    argv.push_back(program.data());
    std::vector<std::string> copies(arguments);
    for (std::string &a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (fileSizeLimit_ > 0) {
      const rlimit limit{fileSizeLimit_, fileSizeLimit_};
      signal(SIGXFSZ, fileSizeSignalIgnored_ ? SIG_IGN : SIG_DFL);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (umask_ >= 0) umask(static_cast<mode_t>(umask_));
    if (!readOnly_.empty() && !makeReadOnly()) _exit(125);
    if (!boundName_.empty() && !makeBound()) _exit(123);
    if (runAsUid_ != 0 &&
        (setgroups(0, nullptr) != 0 || setgid(runAsGid_) != 0 || setuid(runAsUid_) != 0)) {
      _exit(124);
    }
    // The folder and the program are opened first: either may lie in the /tmp
    // a tmpfs then hides (a build tree under /tmp).
    const int programFd = open(program.c_str(), O_PATH | O_CLOEXEC);
    if (programFd < 0 || chdir(dir_.path().c_str()) != 0) _exit(127);
    if (tmp_ != Tmp::kAsItIs && !makeTmpUnusable()) _exit(122);
    fexecve(programFd, argv.data(), environ);
    _exit(127);
  }
  // In the first line of file `name` whose comment is "# <key>" (followed by a
  // blank or, with `whole`, by nothing), field number `field` (blank-separated,
  // from 0) becomes `value`.
  void replaceField(const std::string &name, const std::string &key, bool whole, int field,
                    const std::string &value) const {
    std::istringstream in(read(name));
    std::ostringstream out;
    bool done = false;
    for (std::string line; std::getline(in, line);) {
      const size_t comment = line.find("# " + key);
      const size_t after = comment + 2 + key.size();
      const bool keyed = comment != std::string::npos &&
                         (after == line.size() || (!whole && line[after] == ' '));
      if (!done && keyed) {
        size_t begin = line.find_first_not_of(' ');
        for (int f = 0; f < field && begin < comment; ++f) {
          begin = line.find_first_not_of(' ', line.find(' ', begin));
        }
        const size_t end = line.find(' ', begin);
        if (begin < comment && end <= comment) {
          line.replace(begin, end - begin, value);
          done = true;
        }
      }
      out << line << "\n";
    }
    if (!done) throw std::runtime_error("no line for \"# " + key + "\" in " + name);
    write(name, out.str());
  }

  // In a child process: a mount namespace of its own in which the read-only
  // folder is bound read-only (its writable file bound writable over it).
  bool makeReadOnly() const {
    // The file is bound first, and carried along (MS_REC) when the folder is bound;
    // the remount makes the folder's own mount read-only, not the file's.
    const char *folder = readOnly_.c_str();
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           (writable_.empty() ||
            mount(writable_.c_str(), writable_.c_str(), nullptr, MS_BIND, nullptr) == 0) &&
           mount(folder, folder, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

  // In a child process: a mount namespace of its own with the bound file.
  bool makeBound() const {
    return fileBoundOver(boundSource_.c_str(), boundName_.c_str());
  }

  // In a child process: a mount namespace of its own with a tmpfs over /tmp as
  // tmp_ asks, a tmpfs with room at /tmp/room, and TMPDIR naming it.
  bool makeTmpUnusable() const {
    if (geteuid() != 0 || !inOwnMountNamespace()) return false;
    // Two inodes: the root and the folder with room.
    const char *options = tmp_ == Tmp::kNoInode ? "size=64k,nr_inodes=2" : "size=64k";
    if (mount("tmpfs", "/tmp", "tmpfs", 0, options) != 0 || mkdir("/tmp/room", 0777) != 0 ||
        mount("tmpfs", "/tmp/room", "tmpfs", 0, "size=1m") != 0) {
      return false;
    }
    if (tmp_ == Tmp::kReadOnly &&
        mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return false;
    }
    if (tmp_ == Tmp::kFull) {
      const int fd = open("/tmp/filler", O_WRONLY | O_CREAT, 0644);
      const std::string block(4096, 'x');
      while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
      }
      if (fd < 0 || errno != ENOSPC) return false;
      close(fd);
    }
    return setenv("TMPDIR", "/tmp/room", 1) == 0;
  }

  ScopedTempDir dir_;
  rlim_t fileSizeLimit_ = 0;
  bool fileSizeSignalIgnored_ = true;
  Tmp tmp_ = Tmp::kAsItIs;
  int umask_ = -1;  // -1: the test's own
  std::string readOnly_, writable_;
  std::string boundSource_, boundName_;
  std::vector<std::string> permissionsTaken_;
  uid_t runAsUid_ = 0;
  gid_t runAsGid_ = 0;
};

// A process that writes `first`, then `again` over and over (when not empty),
// into a pipe of its own or a FIFO, until the reader goes (EPIPE) or the object
// ends; it counts the bytes the pipe took where the test can read them. Writes go
// in pieces of at most PIPE_BUF bytes, so the count lags that much at most.
class StreamFeed {
 public:
  // Into the FIFO `fifo`, which the writer opens (waiting for its reader), or with
  // `fifo` empty into a pipe whose read end is reader().
  StreamFeed(const std::string &fifo, const std::string &first, const std::string &again = "") {
    int fds[2] = {-1, -1};
    if (fifo.empty() && pipe(fds) != 0) return;
    void *shared = mmap(nullptr, sizeof *written_, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    written_ = new (shared) std::atomic<uint64_t>(0);
    pid_ = fork();
    if (pid_ != 0) {
      if (fds[1] >= 0) close(fds[1]);
      reader_ = fds[0];
      return;
    }
    // The writer holds no read end: the reader's close ends its writes.
    if (fds[0] >= 0) close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    const int fd = fifo.empty() ? fds[1] : open(fifo.c_str(), O_WRONLY);
    std::string block = first;
    while (fd >= 0) {
      for (size_t done = 0; done < block.size();) {
        const size_t part = std::min<size_t>(block.size() - done, PIPE_BUF);
        const ssize_t n = write(fd, block.data() + done, part);
        if (n <= 0) _exit(0);
        done += static_cast<size_t>(n);
        *written_ += static_cast<uint64_t>(n);
      }
      if (again.empty()) break;
      block.clear();
      while (block.size() < 65536) block += again;
    }
    _exit(0);
  }
  ~StreamFeed() {
    closeReader();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (written_ != nullptr) munmap(written_, sizeof *written_);
  }
  StreamFeed(const StreamFeed &) = delete;
  StreamFeed &operator=(const StreamFeed &) = delete;

  // The pipe's read end (-1 for a FIFO, or once closed here).
  int reader() const { return reader_; }
  // The test's copy of the read end, once the program has its own.
  void closeReader() {
    if (reader_ >= 0) close(reader_);
    reader_ = -1;
  }
  // Bytes the pipe took so far.
  uint64_t written() const { return written_ != nullptr ? written_->load() : 0; }
  // Waits for the writer's end, at most `seconds`; false when it did not come.
  bool finish(int seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) return false;
      usleep(10000);
    }
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_ = -1;
  int reader_ = -1;
  std::atomic<uint64_t> *written_ = nullptr;
};

}  // namespace standalone_test
