// The run-time's file access where it waits for another process: FIFOs and pipes
// opened, read and written through the wait hook, a wait given up, the write
// guard; regular files stay plain streams.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/interruptible_io.h"
#include "support/file_bytes.h"
#include "support/scoped_temp_dir.h"

namespace {

// The hook of the test: waits as poll waits, counts its calls and those made
// while a file was being opened; with `giveUp` it gives every wait up at once.
// The first wait while opening writes a byte to `openWaited` (when set), for a
// thread that acts once an open waits.
struct Waits {
  static int calls, whileOpening, openWaited;
  static bool giveUp;
  static int32_t wait(int fd, int16_t events, int32_t timeoutMs, FILE *stream) {
    ++calls;
    if (stream == nullptr && ++whileOpening == 1 && openWaited >= 0) {
      if (write(openWaited, "w", 1) != 1) return 0;
    }
    if (giveUp) return 0;
    pollfd p{fd, events, 0};
    poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, timeoutMs);
    return 1;
  }
  Waits() {
    calls = whileOpening = 0;
    openWaited = -1;
    giveUp = false;
    ioSetWaitHook(wait);
  }
  ~Waits() { ioSetWaitHook(nullptr); }
};
int Waits::calls = 0;
int Waits::whileOpening = 0;
int Waits::openWaited = -1;
bool Waits::giveUp = false;

// Writes `text` into the FIFO `path` after a pause, from a process of its own.
pid_t writeLater(const std::string &path, const std::string &text) {
  const pid_t pid = fork();
  if (pid == 0) {
    usleep(200000);
    const int fd = open(path.c_str(), O_WRONLY);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) ==
                                        static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 1);
  }
  return pid;
}

TEST(InterruptibleIo, FifoOpenedToBeReadWaitsForItsWriter) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Waits waits;
  const pid_t writer = writeLater(fifo, "first line\n");
  FILE *in = ioOpen(fifo.c_str(), "r");
  ASSERT_NE(in, nullptr) << std::strerror(errno);
  char line[100] = "";
  EXPECT_NE(fgets(line, sizeof line, in), nullptr);
  EXPECT_STREQ(line, "first line\n") << "not an end before the writer came";
  EXPECT_EQ(fgets(line, sizeof line, in), nullptr) << "the writer's end is the end";
  fclose(in);
  EXPECT_GE(Waits::whileOpening, 1) << "the open waited through the hook";
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST(InterruptibleIo, FifoOpenedToBeWrittenWaitsForItsReader) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Waits waits;
  // The reader comes once the writer's open waits for it. Bounded: were the open
  // to wait elsewhere, the reader would come after 10 s and no wait be counted.
  int waited[2];
  ASSERT_EQ(pipe(waited), 0);
  Waits::openWaited = waited[1];
  std::string read;
  std::thread reader([&] {
    pollfd ready{waited[0], POLLIN, 0};
    poll(&ready, 1, 10000);
    const int fd = open(fifo.c_str(), O_RDONLY);
    char block[100];
    for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;) {
      read.append(block, n);
    }
    if (fd >= 0) close(fd);
  });
  FILE *out = ioOpen(fifo.c_str(), "w");
  EXPECT_NE(out, nullptr) << std::strerror(errno);
  if (out != nullptr) {
    fputs("to the reader\n", out);
    EXPECT_EQ(fclose(out), 0);
  }
  reader.join();
  close(waited[0]);
  close(waited[1]);
  EXPECT_EQ(read, "to the reader\n");
  EXPECT_GE(Waits::whileOpening, 1);
}

// Everything written reaches a pipe, in order, however the reader takes it.
TEST(InterruptibleIo, WritesReachASlowPipeWholeAndInOrder) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Waits waits;
  std::string written;
  for (int i = 0; written.size() < 300000; ++i) written += std::to_string(i) + ";";
  std::string read;
  std::thread reader([&] {
    char block[1000];
    for (ssize_t n = 0; (n = ::read(ends[0], block, sizeof block)) > 0;) {
      read.append(block, n);
      if (read.size() % 7 == 0) usleep(100);
    }
  });
  FILE *out = ioStreamOn(ends[1], "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fwrite(written.data(), 1, written.size(), out), written.size());
  EXPECT_EQ(fclose(out), 0);
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(read == written) << read.size() << " of " << written.size() << " bytes";
  EXPECT_GT(Waits::calls - Waits::whileOpening, 0) << "the writes waited through the hook";
}

// A wait given up fails the call that waits, with EINTR: an open of a FIFO
// nobody reads or writes, a write to a full pipe.
TEST(InterruptibleIo, AWaitGivenUpFailsTheCall) {
  ScopedTempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Waits waits;
  Waits::giveUp = true;
  for (const char *mode : {"w", "r"}) {
    errno = 0;
    EXPECT_EQ(ioOpen(fifo.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EINTR) << mode;
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  FILE *out = ioStreamOn(ends[1], "w");
  ASSERT_NE(out, nullptr);
  fputs("more", out);
  EXPECT_NE(fflush(out), 0);
  EXPECT_EQ(errno, EINTR);
  EXPECT_TRUE(ferror(out));
  fclose(out);
  close(ends[0]);
}

// Regular files are the plain streams fopen gives (the result writer truncates
// them through their descriptor); the guard refuses a file to writers only.
TEST(InterruptibleIo, RegularFilesArePlainAndTheGuardRefusesWriters) {
  ScopedTempDir dir;
  Waits waits;
  const std::string kept = dir.file("kept.txt");
  writeBytes(kept, "kept\n");
  static std::string guarded;
  guarded = kept;
  ioSetWriteGuard([](const char *path) -> int32_t { return guarded != path ? 1 : 0; });
  for (const char *mode : {"w", "a", "r+"}) {
    errno = 0;
    EXPECT_EQ(ioOpen(kept.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EPERM) << mode;
  }
  EXPECT_EQ(readBytes(kept), "kept\n");
  FILE *in = ioOpen(kept.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_GE(fileno(in), 0);
  fclose(in);
  FILE *out = ioOpen(dir.file("other.txt").c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_GE(fileno(out), 0);
  fputs("other\n", out);
  fclose(out);
  EXPECT_EQ(readBytes(dir.file("other.txt")), "other\n");
  ioSetWriteGuard(nullptr);
  EXPECT_EQ(Waits::calls, 0) << "nothing waits for a regular file";
}

// Appending keeps what the file held: each append lands after the lines before
// it, in every appending mode.
TEST(InterruptibleIo, AppendingKeepsTheEarlierLines) {
  ScopedTempDir dir;
  Waits waits;
  for (const char *mode : {"a", "ab", "a+"}) {
    const std::string path = dir.file(std::string("log-") + mode);
    writeBytes(path, "first\n");
    for (const char *line : {"second\n", "third\n"}) {
      FILE *file = ioOpen(path.c_str(), mode);
      ASSERT_NE(file, nullptr) << mode;
      fputs(line, file);
      fclose(file);
    }
    EXPECT_EQ(readBytes(path), "first\nsecond\nthird\n") << mode;
  }
}

}  // namespace
