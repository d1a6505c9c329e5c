// Many copies of the FMU libraries in one process, as an importer has them that
// unpacks the FMU once for each instance it needs (each copy a file of its own):
// every copy serializes with a private libtpl of its own, all at once and in
// threads, and none leaves anything behind. Also what serialization needs of
// the system: without libtpl, only serialization fails; where memory files are
// refused, the libraries serialize all the same.
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library_exports.h"
#include "support/fresh_process.h"
#include "support/own_tpl.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

constexpr uint32_t kU = 83886080, kGainY = 100663297;

std::string builtLibrary(int version) { return version == 3 ? TARVANE3_SO : TARVANE2_SO; }

// `count` copies of the built library of FMI `version` in `directory`, each a
// file of its own, without the debug sections (which the loader never reads), so
// that a hundred take some 100 MB and not 750.
std::vector<std::string> libraryCopies(int version, int count, const std::string &directory) {
  const std::string stem = directory + "/tarvane_" + std::to_string(version) + "_";
  const std::string first = stem + "0.so";
  std::vector<std::string> copies;
  const std::string strip = "objcopy --strip-debug '" + builtLibrary(version) + "' '" + first + "'";
  if (std::system(strip.c_str()) != 0) return copies;
  copies.push_back(first);
  for (int k = 1; k < count; ++k) {
    copies.push_back(stem + std::to_string(k) + ".so");
    std::filesystem::copy_file(first, copies.back());
  }
  return copies;
}

// A library, a started instance of it, and a step taken, so that its state holds
// a run.
struct Running {
  std::unique_ptr<Exports> fmu;
  void *c = nullptr;
};
std::string start(Running *r, int version, const std::string &path) {
  r->fmu = loadExports(version, path);
  if (!r->fmu->loaded()) return "not loaded: " + std::string(dlerror());
  r->c = startedInstance(*r->fmu);
  double reached = 0.0;
  if (r->c == nullptr || r->fmu->step(r->c, 0.0, 0.5, &reached) != kOK) {
    return "not started: " + r->fmu->said();
  }
  return "";
}

// Sixty-four copies of each library loaded at once, each with an instance alive,
// all serialize; once all are gone, nothing of them and of their libtpl is
// mapped, and a library loaded afterwards serializes. No copy of libtpl brings a
// C library of its own.
TEST(LibraryCopies, SixtyFourOfEachServeAtOnceAndLeaveNothingBehind) {
  ScopedTempDir directory;
  constexpr int kCopies = 64;
  std::vector<Running> running;
  for (int version : {3, 2}) {
    const std::vector<std::string> copies = libraryCopies(version, kCopies, directory.path());
    ASSERT_EQ(copies.size(), size_t{kCopies});
    for (const std::string &path : copies) {
      running.emplace_back();
      ASSERT_EQ(start(&running.back(), version, path), "") << path;
    }
  }
  for (size_t k = 0; k < running.size(); ++k) {
    EXPECT_EQ(stateRoundTrip(*running[k].fmu, running[k].c), "") << "copy " << k;
  }
  EXPECT_EQ(mappedObjects("libtpl.so"), 2 * kCopies);
  EXPECT_EQ(mappedObjects("libc.so.6"), 1);
  for (Running &r : running) r.fmu->freeInstance(r.c);
  running.clear();
  EXPECT_EQ(mappedObjects("libtpl.so"), 0);
  EXPECT_EQ(mappedObjects(directory.path()), 0);
  for (int version : {3, 2}) {
    Running again;
    ASSERT_EQ(start(&again, version, builtLibrary(version)), "");
    EXPECT_EQ(stateRoundTrip(*again.fmu, again.c), "") << "FMI " << version;
    again.fmu->freeInstance(again.c);
  }
}

// Eight threads, each with a copy of a library of its own (four of each), make
// an instance, step it, make a state round trip and free the instance, a hundred
// times over: every round trip works. ThreadSanitizer watches this one too
// (scripts/test-threads.sh), over 25 rounds: each costs it some 20 times what it
// costs plainly, and 200 copies of libtpl opened and closed in eight threads at
// once are its matter.
TEST(LibraryCopies, EightThreadsEachWithItsOwnCopyMakeAHundredRoundTrips) {
  ScopedTempDir directory;
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 25;
#else
  constexpr int kRounds = 100;
#endif
  constexpr int kThreads = 8;
  std::vector<std::string> paths;
  for (int version : {3, 2}) {
    for (const std::string &path : libraryCopies(version, kThreads / 2, directory.path())) {
      paths.push_back(path);
    }
  }
  ASSERT_EQ(paths.size(), size_t{kThreads});
  struct Outcome {
    int worked = 0;
    std::string firstFailure;
  };
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const int version = t < kThreads / 2 ? 3 : 2;
      std::unique_ptr<Exports> fmu = loadExports(version, paths[static_cast<size_t>(t)]);
      Outcome &outcome = outcomes[static_cast<size_t>(t)];
      for (int round = 0; fmu->loaded() && round < kRounds; ++round) {
        void *c = startedInstance(*fmu);
        double reached = 0.0;
        std::string failure = c == nullptr                                  ? "not started"
                              : fmu->step(c, 0.0, 0.5, &reached) != kOK ? "not stepped"
                                                                          : stateRoundTrip(*fmu, c);
        if (c != nullptr) fmu->freeInstance(c);
        if (failure.empty()) {
          ++outcome.worked;
        } else if (outcome.firstFailure.empty()) {
          outcome.firstFailure = "round " + std::to_string(round) + ": " + failure;
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(outcomes[static_cast<size_t>(t)].worked, kRounds)
        << "thread " << t << ", " << outcomes[static_cast<size_t>(t)].firstFailure;
  }
}

// A copy of the built library that looks for libtpl under a name no system has,
// as the library does on a machine without libtpl0.
std::string withoutTpl(int version, const std::string &directory) {
  std::ifstream in(builtLibrary(version), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string name("libtpl.so.0", 12), absent("libtpl.none", 12);
  for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at)) {
    bytes.replace(at, name.size(), absent);
  }
  const std::string path = directory + "/without_tpl_" + std::to_string(version) + ".so";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The statuses and values of a run through a library: stepped with a changing
// input, its state taken, serialized and read back, restored and freed, stepped
// on; and the messages of the three serialization calls, which come at
// `serializationAt` in the statuses. The image read is the run's own, or
// `image` when given.
struct RunRecord {
  std::vector<int> statuses;
  std::vector<double> values;
  size_t serializationAt = 0;
  std::vector<std::string> serializationMessages;
  std::vector<unsigned char> image;
};
RunRecord runThrough(int version, const std::string &path,
                     const std::vector<unsigned char> *image = nullptr) {
  RunRecord run;
  Running r;
  const std::string started = start(&r, version, path);
  EXPECT_EQ(started, "");
  if (!started.empty()) return run;
  Exports &fmu = *r.fmu;
  auto steps = [&](double from, double to) {
    for (double t = from; t < to; t += 0.25) {
      double y = 0.0, reached = 0.0;
      run.statuses.push_back(fmu.set(r.c, kU, t));
      run.statuses.push_back(fmu.step(r.c, t, 0.25, &reached));
      run.statuses.push_back(fmu.get(r.c, kGainY, &y));
      run.values.push_back(y);
      run.values.push_back(reached);
    }
  };
  steps(0.5, 1.5);
  void *state = nullptr, *read = nullptr;
  run.statuses.push_back(fmu.getState(r.c, &state));
  steps(1.5, 2.0);
  run.statuses.push_back(fmu.setState(r.c, state));
  fmu.take();
  run.serializationAt = run.statuses.size();
  size_t size = 0;
  run.statuses.push_back(fmu.stateSize(r.c, state, &size));
  run.serializationMessages.push_back(fmu.said());
  run.image.resize(size > 0 ? size : 64);
  run.statuses.push_back(fmu.serialize(r.c, state, run.image.data(), run.image.size()));
  run.serializationMessages.push_back(fmu.said());
  const std::vector<unsigned char> &bytes = image != nullptr ? *image : run.image;
  run.statuses.push_back(fmu.deserialize(r.c, bytes.data(), bytes.size(), &read));
  run.serializationMessages.push_back(fmu.said());
  if (read != nullptr) fmu.freeState(r.c, &read);
  run.statuses.push_back(fmu.freeState(r.c, &state));
  steps(1.5, 2.5);
  run.statuses.push_back(fmu.terminate(r.c));
  fmu.freeInstance(r.c);
  return run;
}

// Without libtpl on the machine, the size query, serialization and
// deserialization return Error, each saying that the tpl library cannot be
// loaded; every other call returns and computes what it does with libtpl.
TEST(LibraryCopies, WithoutLibtplOnlySerializationFailsAndSaysWhy) {
  ScopedTempDir directory;
  for (int version : {3, 2}) {
    const RunRecord with = runThrough(version, builtLibrary(version));
    const RunRecord without =
        runThrough(version, withoutTpl(version, directory.path()), &with.image);
    ASSERT_EQ(with.statuses.size(), without.statuses.size()) << "FMI " << version;
    ASSERT_EQ(with.serializationAt, without.serializationAt);
    for (size_t k = 0; k < with.statuses.size(); ++k) {
      const bool serializing = k - with.serializationAt < 3;
      EXPECT_EQ(with.statuses[k], kOK) << "FMI " << version << ", call " << k;
      EXPECT_EQ(without.statuses[k], serializing ? kError : kOK)
          << "FMI " << version << ", call " << k;
    }
    EXPECT_EQ(without.values, with.values) << "FMI " << version;
    const char *entries[] = {"SerializedFMUstateSize", "SerializeFMUstate", "fmi2SerializeFMUstate"};
    for (size_t k = 0; k < 3; ++k) {
      const std::string why = std::string(entries[k]) +
                              ": the tpl library cannot be loaded: libtpl.none: cannot open "
                              "shared object file: No such file or directory\n";
      EXPECT_NE(without.serializationMessages[k].find(why), std::string::npos)
          << "FMI " << version << ": " << without.serializationMessages[k];
    }
  }
}

// Refuses every later memory file of this process, as a sandbox may.
bool refuseMemoryFiles() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_memfd_create, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the system refuses memory files, each library loads libtpl into a linker
// namespace of its own instead (with a C library of its own): both serialize,
// each with its own hooks (tpl's warning reaches its own importer), and give
// their namespaces back.
TEST(LibraryCopies, WhereMemoryFilesAreRefusedEachLibrarySerializesThroughANamespace) {
  ScopedTempDir directory;
  inFreshProcess([&] {
    if (!refuseMemoryFiles()) GTEST_SKIP() << "no system call filter here";
    std::vector<Running> running(2);
    for (int k = 0; k < 2; ++k) ASSERT_EQ(start(&running[static_cast<size_t>(k)], 3 - k, ""), "");
    for (Running &r : running) {
      EXPECT_EQ(stateRoundTrip(*r.fmu, r.c), "");
      void *state = nullptr;
      size_t size = 0;
      ASSERT_EQ(r.fmu->getState(r.c, &state), kOK);
      ASSERT_EQ(r.fmu->stateSize(r.c, state, &size), kOK);
      std::vector<unsigned char> bytes(size);
      EXPECT_EQ(r.fmu->serialize(r.c, state, bytes.data(), size - 1), kError);
      EXPECT_NE(r.fmu->said().find("tpl_dump: buffer too small"), std::string::npos);
      r.fmu->freeState(r.c, &state);
    }
    EXPECT_EQ(mappedObjects("libc.so.6"), 3);
    for (size_t k = running.size(); k-- > 0;) running[k].fmu->freeInstance(running[k].c);
    EXPECT_EQ(mappedObjects("libc.so.6"), 1);
  });
}

// The descriptors open now that name the memory file of a private libtpl.
std::vector<int> tplMemoryFiles() {
  std::vector<int> found;
  DIR *d = opendir("/proc/self/fd");
  while (const dirent *e = d != nullptr ? readdir(d) : nullptr) {
    char target[256];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("/memfd:libtpl.so.0", 0) == 0) {
      found.push_back(std::atoi(e->d_name));
    }
  }
  if (d != nullptr) closedir(d);
  return found;
}

// An importer that closes every descriptor it did not open (as a daemon does)
// closes the number of a copy's memory file too, and its next file may get that
// number. The library's last FreeInstance then leaves the number alone: the
// importer's file stays open and unchanged, also once a later copy has come
// and gone. The importer's file is a memory file of its own, on the same device
// as the copy's: only the inode tells them apart.
TEST(LibraryCopies, AFileOfTheImporterAtTheCopysFormerNumberOutlivesTheInstances) {
  ScopedTempDir directory;
  const std::string text = "the importer's own file\n";
  for (int version : {3, 2}) {
    SCOPED_TRACE("FMI " + std::to_string(version));
    Running r;
    ASSERT_EQ(start(&r, version, builtLibrary(version)), "");
    ASSERT_EQ(stateRoundTrip(*r.fmu, r.c), "");
    const std::vector<int> copies = tplMemoryFiles();
    ASSERT_EQ(copies.size(), 1u);
    const int number = copies[0];
    struct stat copy, own;
    ASSERT_EQ(fstat(number, &copy), 0);
    ASSERT_EQ(close(number), 0);
    const int file = memfd_create("importer", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    if (file != number) {
      ASSERT_EQ(dup3(file, number, O_CLOEXEC), number);
      close(file);
    }
    ASSERT_EQ(fstat(number, &own), 0);
    ASSERT_EQ(own.st_dev, copy.st_dev) << "on the device of the copy's memory file";
    ASSERT_NE(own.st_ino, copy.st_ino);
    ASSERT_EQ(write(number, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    r.fmu->freeInstance(r.c);
    void *again = startedInstance(*r.fmu);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(stateRoundTrip(*r.fmu, again), "");
    r.fmu->freeInstance(again);
    EXPECT_EQ(tplMemoryFiles(), std::vector<int>{});
    struct stat atNumber;
    ASSERT_EQ(fstat(number, &atNumber), 0) << "the importer's descriptor was closed";
    EXPECT_TRUE(atNumber.st_dev == own.st_dev && atNumber.st_ino == own.st_ino);
    char back[64] = "";
    EXPECT_EQ(pread(number, back, sizeof back, 0), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(std::string(back, text.size()), text);
    close(number);
  }
}

// The bytes of the file `fd` from `offset` to its end.
std::string bytesOf(int fd, off_t offset = 0) {
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_size < offset) return "";
  std::string bytes(static_cast<size_t>(status.st_size - offset), '\0');
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), offset);
  return n == static_cast<ssize_t>(bytes.size()) ? bytes : "";
}

// The code a private libtpl has mapped from its memory file: where it starts,
// its length and the file offset it maps.
struct Mapping {
  const unsigned char *start;
  size_t length;
  off_t offset;
};
std::vector<Mapping> tplCode() {
  std::vector<Mapping> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/memfd:libtpl.so.0") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string range, permissions, offset;
    fields >> range >> permissions >> offset;
    if (permissions.size() < 3 || permissions[2] != 'x') continue;
    const uintptr_t from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const uintptr_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    found.push_back({reinterpret_cast<const unsigned char *>(from), to - from,
                     static_cast<off_t>(std::stoull(offset, nullptr, 16))});
  }
  return found;
}

// A copy's memory file is sealed: a write through its descriptor (or through
// another one opened on it), shrinking and growing it fail; its bytes, and the
// code the copy has mapped from it, stay as they were, and the copy serializes
// on. In a process of its own: where the seals were missing, a
// write of traps over the code or a cut file ends the process that maps it.
TEST(LibraryCopies, TheCopysMemoryFileRefusesWritesAndNewSizes) {
  inFreshProcess([] {
    ScopedTempDir directory;
    for (int version : {3, 2}) {
      SCOPED_TRACE("FMI " + std::to_string(version));
      Running r;
      ASSERT_EQ(start(&r, version, builtLibrary(version)), "");
      ASSERT_EQ(stateRoundTrip(*r.fmu, r.c), "");
      const std::vector<int> copies = tplMemoryFiles();
      ASSERT_EQ(copies.size(), 1u);
      const int fd = copies[0];
      EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
      const std::string file = bytesOf(fd);
      ASSERT_FALSE(file.empty());
      const std::vector<Mapping> mappings = tplCode();
      ASSERT_EQ(mappings.size(), 1u) << "the code mapped from the memory file";
      const off_t code = mappings[0].offset;
      const std::string traps(4096, '\xCC');
      const int other =
          open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(other, 0) << std::strerror(errno);
      const off_t size = static_cast<off_t>(file.size());
      struct Attempt {
        const char *what;
        std::function<int()> run;
      } attempts[] = {
          {"a write over the code",
           [&] { return pwrite(fd, traps.data(), traps.size(), code) < 0 ? -1 : 0; }},
          {"a write through another descriptor",
           [&] { return pwrite(other, traps.data(), traps.size(), code) < 0 ? -1 : 0; }},
          {"a cut before the code", [&] { return ftruncate(fd, code); }},
          {"a growth", [&] { return ftruncate(fd, size + 4096); }},
      };
      for (const Attempt &attempt : attempts) {
        errno = 0;
        EXPECT_EQ(attempt.run(), -1) << attempt.what;
        EXPECT_EQ(errno, EPERM) << attempt.what;
      }
      close(other);
      EXPECT_TRUE(bytesOf(fd) == file) << "the memory file changed";
      for (const Mapping &m : mappings) {
        const size_t length = std::min(m.length, file.size() - static_cast<size_t>(m.offset));
        EXPECT_EQ(std::memcmp(m.start, file.data() + m.offset, length), 0)
            << "the code mapped from offset " << m.offset << " changed";
      }
      EXPECT_EQ(stateRoundTrip(*r.fmu, r.c), "");
      r.fmu->freeInstance(r.c);
    }
  });
}

}  // namespace
