// Multi-simulation tables from pipes, FIFOs and devices, run as a user runs the
// program: read as they come, they give the rows, messages, status file and exit
// code of a regular file of their bytes, end at the first line such a file would
// refuse, hold no more of the stream than the read buffer and need no folder for
// temporary files. And a file-size limit, which fails a write instead of ending
// the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::Outcome;
using standalone_test::RunningProgram;
using standalone_test::StreamFeed;
using standalone_test::VelkrunFolder;

// An input file for one second with DASSL and four output intervals.
struct StreamFolder : VelkrunFolder {
  StreamFolder() {
    makeInput({{"StopTime", "1"}, {"Algorithm", "8"}, {"nInterval", "4"}});
    write("multOutHeader.csv", "time;\"gain.y\";terminal\n");
  }
};

// The stream of stdio's read buffer (BUFSIZ) and a line or two: the most a
// stream may have given the program beyond the rows it has run.
constexpr uint64_t kReadBuffer = 8192;

enum class Given { kFile, kFifo, kPipe };

const char *nameOf(Given given) {
  return given == Given::kFile ? "a file" : given == Given::kFifo ? "a FIFO" : "a pipe";
}

// What a multi-simulation made of a table.
struct Reading {
  Outcome out;
  std::string table;     // "multOut.csv"
  std::string status;    // the status file
  uint64_t fed = 0;      // bytes a FIFO or pipe took
  bool feedEnded = true;  // its writer ended (the program closed the stream)
};

// Runs `velkrun -m -1 table` with `bytes` as the regular file "table", the FIFO
// "table" or a pipe ("#3"); the pipe's name in the messages reads "table".
Reading readAs(Given given, const std::string &bytes, rlim_t fileSizeLimit = 0,
               const char *header = nullptr) {
  StreamFolder folder;
  if (header != nullptr) folder.write("multOutHeader.csv", header);
  if (fileSizeLimit > 0) folder.limitFileSize(fileSizeLimit, false);
  const std::string name = given == Given::kPipe ? "#3" : "table";
  std::unique_ptr<StreamFeed> feed;
  if (given == Given::kFile) folder.write("table", bytes);
  if (given == Given::kFifo) {
    EXPECT_EQ(mkfifo(folder.file("table").c_str(), 0644), 0);
  }
  if (given != Given::kFile) {
    feed = std::make_unique<StreamFeed>(given == Given::kFifo ? folder.file("table") : "", bytes);
  }
  RunningProgram program =
      folder.start({"-m", "-w", "nolog", "-1", name}, feed ? feed->reader() : -1, 3);
  if (feed) feed->closeReader();
  Reading r;
  r.out = program.finish(60);
  if (feed) {
    r.feedEnded = feed->finish(20);
    r.fed = feed->written();
  }
  for (size_t at = 0; (at = r.out.output.find("\"#3\"", at)) != std::string::npos;) {
    r.out.output.replace(at, 4, "\"table\"");
  }
  r.table = folder.exists("multOut.csv") ? folder.read("multOut.csv") : "(none)";
  const std::string status = given == Given::kPipe ? "status3" : "status0";
  r.status = folder.exists(status) ? folder.read(status) : "(none)";
  return r;
}

// `size` bytes of a fixed pseudo-random sequence.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(generator() >> 24);
  return bytes;
}

// A table read from a FIFO or a pipe gives what the file of its bytes gives:
// the same output, messages, rows, status file and exit code. One that a file
// would refuse early ends there: 20 MB of random bytes go no further than line 2
// and the pipe's room, where a copy of the stream took all of them. A line of
// more than 2,000 bytes separated by commas is read whole, as are the bytes of
// a byte-order mark that turn out to be none (one byte only is sure to go back
// to a stream).
TEST(VelkrunMultiStreams, AStreamReadsAsAFileOfItsBytes) {
  std::string longHeader, longRow;
  for (int i = 0; i < 400; ++i) {
    longHeader += "gain.k,";
    longRow += "1.500,";
  }
  struct Case {
    const char *what;
    std::string bytes;
    int exitCode;
    std::string said;  // in the output
    std::string table;  // "multOut.csv"; empty: not compared with a fixed text
  } cases[] = {
      {"20 MB of random bytes", randomBytes(20000000, 1), 2,
       "Line 2 of the multi-simulation input has 19 values, its header names 12 columns\n", ""},
      {"lines of 2,800 bytes, commas", longHeader + "u\r\n" + longRow + "2\n" + longRow + "1,\n", 0,
       "Completed one simulation.\n", "time;\"gain.y\";terminal\n1;3;1\n1;1.5;1\n"},
      {"a byte-order mark", "\xEF\xBB\xBFgain.k;u\n1.5;2\n", 0, "Files opened\n",
       "time;\"gain.y\";terminal\n1;3;1\n"},
      {"a mark's first byte", "\xEF;u\n1.5;2\n", 0,
       "Ignoring unknown parameter for multi-simulation: \"\xEF\" in column 1 of \"table\"\n", ""},
      {"a mark's first two bytes", "\xEF\xBBk;u\n1.5;2\n", 0,
       "Ignoring unknown parameter for multi-simulation: \"\xEF\xBBk\" in column 1", ""},
      {"two rows", "gain.k;u\n1.5;2\n3;4.5\n", 0, "Completed one simulation.\n",
       "time;\"gain.y\";terminal\n1;3;1\n1;13.5;1\n"},
      {"a header alone", "gain.k;u\n\n", 0, "Files opened\n", "time;\"gain.y\";terminal\n"},
      {"a name too long in line 2", "gain.k;u\n1;" + std::string(3000, '2') + "\n3;4\n", 1,
       "Too long variable name for multi-simulation in line 2 of \"table\"\n", ""},
  };
  for (const Case &c : cases) {
    const Reading file = readAs(Given::kFile, c.bytes);
    EXPECT_EQ(file.out.exitCode, c.exitCode) << c.what << "\n" << file.out.output;
    EXPECT_TRUE(contains(file.out.output, c.said)) << c.what << "\n" << file.out.output;
    if (!c.table.empty()) {
      EXPECT_EQ(file.table, c.table) << c.what;
    }
    for (Given given : {Given::kFifo, Given::kPipe}) {
      SCOPED_TRACE(std::string(c.what) + ", " + nameOf(given));
      const Reading stream = readAs(given, c.bytes);
      EXPECT_EQ(stream.out.exitCode, file.out.exitCode);
      EXPECT_EQ(stream.out.output, file.out.output);
      EXPECT_EQ(stream.table, file.table);
      EXPECT_EQ(stream.status, file.status);
      EXPECT_TRUE(stream.feedEnded) << "the program left the stream open";
      if (c.exitCode != 0) {
        EXPECT_LT(stream.fed, c.bytes.find('\n', c.bytes.find('\n') + 1) + 65536 + kReadBuffer)
            << "read past line 2 and the pipe's room";
      }
    }
  }
}

// Streams that never end, from a device (and a link to it), a pipe or a FIFO,
// end by themselves at the first line a file of their bytes would refuse,
// where a copy of the stream grew without end.
TEST(VelkrunMultiStreams, StreamsThatNeverEndStopAtTheFirstRefusedLine) {
  struct Case {
    const char *what;
    Given given;
    const char *table;  // a device; null: the rows below fed to the FIFO or pipe
  } cases[] = {
      {"/dev/urandom", Given::kFile, "/dev/urandom"},
      {"a link to /dev/urandom", Given::kFile, "random"},
      {"a pipe", Given::kPipe, nullptr},
      {"a FIFO", Given::kFifo, nullptr},
  };
  const char *refusals[] = {" of the multi-simulation input has ", "Empty name in line 1",
                            "Empty value in line ", "Unterminated quoted text in line ",
                            "Too long variable name for multi-simulation in line ",
                            "is not a finite number"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StreamFolder folder;
    ASSERT_EQ(symlink("/dev/urandom", folder.file("random").c_str()), 0);
    std::unique_ptr<StreamFeed> feed;
    if (c.given == Given::kFifo) {
      ASSERT_EQ(mkfifo(folder.file("table").c_str(), 0644), 0);
    }
    if (c.table == nullptr) {
      feed = std::make_unique<StreamFeed>(c.given == Given::kFifo ? folder.file("table") : "",
                                          "gain.k;u\n", "1;2;3\n");
    }
    const std::string name =
        c.table != nullptr ? c.table : c.given == Given::kPipe ? "#3" : "table";
    RunningProgram program =
        folder.start({"-m", "-w", "nolog", "-1", name}, feed ? feed->reader() : -1, 3);
    if (feed) feed->closeReader();
    const Outcome out = program.finish(20);
    if (c.table == nullptr) {
      EXPECT_EQ(out.exitCode, 2) << out.output;
      EXPECT_TRUE(contains(out.output, "Line 2 of the multi-simulation input has 3 values, its "
                                       "header names 2 columns\n"))
          << out.output;
      EXPECT_TRUE(feed->finish(20)) << "the program left the stream open";
      EXPECT_LT(feed->written(), 65536 + kReadBuffer + 64) << "read past line 2";
      continue;
    }
    EXPECT_TRUE(out.exitCode == 1 || out.exitCode == 2) << out.output;
    bool refused = false;
    for (const char *text : refusals) refused = refused || contains(out.output, text);
    const size_t tail = out.output.size() - std::min<size_t>(out.output.size(), 2000);
    EXPECT_TRUE(refused) << out.output.substr(tail);
  }
}

// A stream of good rows that never ends runs them as they come, as a file of
// them would, holding no more of it than the read buffer beyond the rows run;
// SIGTERM ends it.
TEST(VelkrunMultiStreams, EndlessGoodRowsRunAsTheyComeWithinTheReadBuffer) {
  StreamFolder folder;
  const std::string header = "gain.k;u\n", row = "1.5;2\n";
  StreamFeed feed("", header, row);
  // -M: the console, which the test does not read as it goes, stays quiet.
  RunningProgram program = folder.start({"-M", "-1", "#3"}, feed.reader(), 3);
  // The test keeps its read end: what the pipe still holds is the writer's count
  // less what the program took.
  auto rowsRun = [&] {
    const std::string table = folder.exists("multOut.csv") ? folder.read("multOut.csv") : "";
    size_t lines = 0;
    for (char c : table) lines += c == '\n' ? 1 : 0;
    return lines > 0 ? lines - 1 : 0;
  };
  size_t rows = 0;
  for (int look = 0; look < 3000 && (rows = rowsRun()) < 3000; ++look) {
    // Taken first, rows second: the rows can only be more than at the taking.
    // The writer runs on meanwhile: a count is kept only where it stood still
    // around the pipe's reading, and then it may still lag a part in flight, so
    // what is taken is never counted above what it was.
    uint64_t taken = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      int inPipe = 0;
      const uint64_t before = feed.written();
      ASSERT_EQ(ioctl(feed.reader(), FIONREAD, &inPipe), 0);
      if (feed.written() == before && before >= static_cast<uint64_t>(inPipe)) {
        taken = before - static_cast<uint64_t>(inPipe);
        break;
      }
    }
    rows = rowsRun();
    const uint64_t used = header.size() + rows * row.size();
    EXPECT_LE(taken, used + kReadBuffer + row.size()) << "after " << rows << " rows";
    if (taken > used + kReadBuffer + row.size()) break;
    usleep(20000);
  }
  EXPECT_GE(rows, 3000u) << program.output();
  program.signal(SIGTERM);
  const Outcome end = program.finish(20);
  EXPECT_EQ(end.exitCode, 2) << end.output;
  const std::string table = folder.read("multOut.csv");
  std::string expected = "time;\"gain.y\";terminal\n";
  while (expected.size() < table.size()) expected += "1;3;1\n";
  EXPECT_EQ(table, expected);
}

// A table read as it comes tells its number of rows only at its end: until then
// "status<n>" counts one more run to come and says the runs are not all done,
// however long the next row takes; the end says they are. The first row comes
// a second after the program waits for it, so that the end of its run writes the
// status file.
TEST(VelkrunMultiStreams, AStreamStillComingIsNotDoneInTheStatusFile) {
  StreamFolder folder;
  // The program alone holds the read end; the test alone the write end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFD, FD_CLOEXEC), 0);
  RunningProgram program = folder.start({"-m", "-w", "nolog", "-1", "#3"}, fds[0], 3);
  close(fds[0]);
  auto feed = [&](const std::string &text) {
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  feed("gain.k;u\n");
  ASSERT_TRUE(program.waitsInACall()) << "for the first row\n" << program.output();
  usleep(1100000);
  feed("1.5;2\n");
  auto ran = [&] {
    return folder.exists("multOut.csv") && contains(folder.read("multOut.csv"), "1;3;1\n");
  };
  for (int look = 0; look < 3000 && !ran(); ++look) usleep(20000);
  ASSERT_TRUE(program.waitsInACall()) << program.output();
  EXPECT_EQ(folder.exists("status3") ? folder.read("status3") : "(none)", "0\n0\n1\n1\n")
      << "one run done, one more to come";
  feed("3;4.5\n");
  close(fds[1]);
  const Outcome out = program.finish(60);
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(folder.read("status3"), "1\n0\n2\n1\n1\n");
}

// A table from a pipe needs no folder for temporary files: it runs where /tmp
// is full, read-only or without a free inode (TMPDIR naming a folder with room,
// which it leaves empty), where a copy into /tmp failed the run.
TEST(VelkrunMultiStreams, APipedTableNeedsNoFolderForTemporaryFiles) {
  using Tmp = VelkrunFolder::Tmp;
  const struct {
    const char *what;
    Tmp tmp;
  } cases[] = {
      {"full", Tmp::kFull}, {"read-only", Tmp::kReadOnly}, {"without an inode", Tmp::kNoInode}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    StreamFolder folder;
    if (!folder.unusableTmp(c.tmp)) {
      std::printf("/tmp %s cannot be had here (root and mounts needed); left out\n", c.what);
      continue;
    }
    StreamFeed feed("", "gain.k;u\n1.5;2\n3;4.5\n0;1\n");
    RunningProgram program = folder.start({"-m", "-w", "nolog", "-1", "#3"}, feed.reader(), 3);
    feed.closeReader();
    const Outcome out = program.finish(60);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(folder.read("multOut.csv"), "time;\"gain.y\";terminal\n1;3;1\n1;13.5;1\n1;0;1\n");
  }
}

// Past a file-size limit (`ulimit -f`, SIGXFSZ at its default) a write fails
// with "File too large" and is reported as a failed write, exit code 2, where the
// signal ended the program (exit 153 in a shell): a multi-simulation's output
// table, from a table in a file or a pipe alike, and a single run's files. A
// 12 KB table from a pipe whose outputs stay within the limit runs as the file
// does: nothing is written for the table itself.
TEST(VelkrunMultiStreams, AFileSizeLimitFailsAWriteNotTheProgram) {
  std::string table = "gain.k;u\n";
  for (int i = 0; i < 30; ++i) table += "1.1;2" + std::string(395, ' ') + "\n";
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "gain.y;";
  wide += "terminal\n";
  struct Case {
    const char *what;
    const char *header;
    int exitCode;
    const char *said;
  } cases[] = {
      {"small outputs", "time;gain.y\n", 0, "SUCCESSFUL simulation of tarvane\n"},
      {"an output table past the limit", wide.c_str(), 2,
       "Error when writing the multi-simulation output \"multOut.csv\":\nFile too large\n"},
  };
  for (const Case &c : cases) {
    for (Given given : {Given::kFile, Given::kPipe}) {
      SCOPED_TRACE(std::string(c.what) + ", " + nameOf(given));
      const Reading r = readAs(given, table, 8192, c.header);
      EXPECT_EQ(r.out.exitCode, c.exitCode) << r.out.output;
      EXPECT_TRUE(contains(r.out.output, c.said)) << r.out.output;
    }
  }
  StreamFolder folder;
  folder.limitFileSize(2048, false);
  const Outcome single = folder.run({});
  EXPECT_EQ(single.exitCode, 2) << single.output;
  EXPECT_TRUE(contains(single.output, "File too large\n")) << single.output;
}

}  // namespace
