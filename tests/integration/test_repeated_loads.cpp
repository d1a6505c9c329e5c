// An importer that loads and unloads the FMU libraries over and over in one
// process, as a parameter sweep that loads the FMU for every run does: every load
// serializes FMU states, alone or with the other library beside it, whatever the
// order in which instances are freed and libraries unloaded, and no load leaves
// anything behind (no mapping, descriptor or file).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "library_exports.h"
#include "support/own_tpl.h"
#include "support/scoped_temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace integration_test;

namespace {

// Each library opens a private libtpl while its instances live. A copy that took
// a resource of the process and gave it back only in some orders (a linker
// namespace with its own C library, and a block of static TLS with it) ran out
// after about ten cycles. A thousand cycles show that every load gives back what
// it took, in every order, and that no other per-load resource runs out. Under
// AddressSanitizer every load also maps and poisons the library's shadow (about
// 60 ms a cycle), so that build, which is there for memory faults on the load and
// unload path, runs a hundred.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCycles = 100;
#else
constexpr int kCycles = 1000;
#endif

// The entries of a directory as paths below it; with `deep`, those of its
// subdirectories too.
void listInto(const std::string &directory, const std::string &prefix, bool deep,
              std::set<std::string> *out) {
  DIR *d = opendir(directory.c_str());
  if (d == nullptr) return;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out->insert(prefix + name);
    if (deep && e->d_type == DT_DIR) listInto(directory + "/" + name, prefix + name + "/", deep, out);
  }
  closedir(d);
}

// The numbers of the descriptors open now.
std::set<std::string> openDescriptors() {
  std::set<std::string> fds;
  listInto("/proc/self/fd", "", false, &fds);
  return fds;
}

// What the process holds: its mappings of files, the descriptors it opened since
// `before` (the ones it had were not the libraries', and what they name may
// change meanwhile: a second ctest in the same build folder replaces the log
// that this program inherited) and the files below the directory that is its
// working and temporary directory.
struct Footprint {
  std::vector<std::string> maps;
  std::set<std::string> descriptors;
  std::set<std::string> files;
};

// The lines of `a` that `b` lacks.
std::vector<std::string> without(const std::vector<std::string> &a,
                                 const std::vector<std::string> &b) {
  std::vector<std::string> left;
  for (const std::string &line : a) {
    if (std::find(b.begin(), b.end(), line) == b.end()) left.push_back(line);
  }
  return left;
}

Footprint footprint(const std::string &directory, const std::set<std::string> &before) {
  Footprint f;
  // The mappings of files: a library, or a copy of the C library in a linker
  // namespace, left loaded shows there. Anonymous ones move with the allocator
  // (malloc raises its mmap threshold once a large block is freed, so the heap
  // grows once after the first cycle; a sanitizer's allocator maps as it goes).
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(" /") != std::string::npos) f.maps.push_back(line);
  }
  // The descriptor that lists them is gone again; name each by what it opens.
  for (const std::string &fd : openDescriptors()) {
    if (before.count(fd) != 0) continue;
    char target[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    if (n > 0) f.descriptors.insert(fd + " " + std::string(target, static_cast<size_t>(n)));
  }
  listInto(directory, "", true, &f.files);
  return f;
}

// TMPDIR names `directory` while the object lives.
class TemporaryDirectoryVariable {
 public:
  explicit TemporaryDirectoryVariable(const std::string &directory) {
    const char *previous = std::getenv("TMPDIR");
    if (previous != nullptr) previous_ = previous;
    had_ = previous != nullptr;
    setenv("TMPDIR", directory.c_str(), 1);
  }
  ~TemporaryDirectoryVariable() {
    if (had_) {
      setenv("TMPDIR", previous_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::string previous_;
  bool had_ = false;
};

// The orders of one cycle: the libraries by FMI version in the order they are
// loaded (and their instances made and serialized), and the positions in that
// order in which instances are freed and libraries unloaded.
struct Orders {
  std::vector<int> load;
  std::vector<size_t> free, unload;
};

// Every order of two libraries: either loaded first, instances freed in load
// order or last first, libraries unloaded in load order or last first.
std::vector<Orders> everyOrderOfBoth() {
  std::vector<Orders> orders;
  for (std::vector<int> load : {std::vector<int>{3, 2}, std::vector<int>{2, 3}}) {
    for (std::vector<size_t> free : {std::vector<size_t>{0, 1}, std::vector<size_t>{1, 0}}) {
      for (std::vector<size_t> unload : {std::vector<size_t>{0, 1}, std::vector<size_t>{1, 0}}) {
        orders.push_back({load, free, unload});
      }
    }
  }
  return orders;
}

// A row of the test: the orders its cycles take in turn.
struct Row {
  const char *name;
  std::vector<Orders> orders;
};
// A row prints as its name, the same in every build (its bytes hold addresses).
void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class RepeatedLoads : public ::testing::TestWithParam<Row> {};

// Each cycle loads the libraries of its orders, makes an instance in each, makes
// a state round trip through an image in each while all instances are alive,
// frees them and unloads the libraries in the cycle's orders. The footprint after
// the last cycle is the one after the first.
TEST_P(RepeatedLoads, SerializeInEveryCycleAndLeaveNothingBehind) {
  ScopedTempDir directory;
  TemporaryDirectoryVariable temporaries(directory.path());
  const std::set<std::string> before = openDescriptors();
  Footprint first;
  int failed = 0;
  for (int cycle = 0; cycle < kCycles && failed < 3; ++cycle) {
    const Orders &orders = GetParam().orders[static_cast<size_t>(cycle) % GetParam().orders.size()];
    std::vector<std::unique_ptr<Exports>> libraries;
    std::vector<void *> instances;
    for (int version : orders.load) {
      libraries.push_back(loadExports(version));
      ASSERT_TRUE(libraries.back()->loaded()) << "cycle " << cycle << ": " << dlerror();
      instances.push_back(startedInstance(*libraries.back()));
      ASSERT_NE(instances.back(), nullptr) << "cycle " << cycle << ": " << libraries.back()->said();
    }
    for (size_t k = 0; k < libraries.size(); ++k) {
      const std::string failure = stateRoundTrip(*libraries[k], instances[k]);
      if (!failure.empty()) {
        ADD_FAILURE() << "cycle " << cycle << ", FMI " << orders.load[k] << ": " << failure;
        ++failed;
      }
    }
    for (size_t k : orders.free) libraries[k]->freeInstance(instances[k]);
    for (size_t k : orders.unload) libraries[k].reset();
    if (cycle == 0) first = footprint(directory.path(), before);
  }
  const Footprint last = footprint(directory.path(), before);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(without(last.maps, first.maps), std::vector<std::string>{}) << "mapped since";
  EXPECT_EQ(without(first.maps, last.maps), std::vector<std::string>{}) << "unmapped since";
  EXPECT_EQ(last.descriptors, first.descriptors);
  EXPECT_EQ(last.files, first.files);
}

INSTANTIATE_TEST_SUITE_P(Libraries, RepeatedLoads,
                         ::testing::Values(Row{"Fmi3", {{{3}, {0}, {0}}}},
                                           Row{"Fmi2", {{{2}, {0}, {0}}}},
                                           Row{"BothHeldTogetherInEveryOrder", everyOrderOfBoth()}),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

// The lines that list this program's cases, as ctest learns them from a run of
// it.
std::vector<std::string> caseNames() {
  std::vector<std::string> lines;
  char self[4096] = "";
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return lines;
  FILE *list = popen(("'" + std::string(self) + "' --gtest_list_tests").c_str(), "r");
  if (list == nullptr) return lines;
  for (char line[4096]; fgets(line, sizeof line, list) != nullptr;) lines.push_back(line);
  if (pclose(list) != 0) lines.clear();
  return lines;
}

// The cases are named alike in every run (and every build), parameters
// included: ctest reruns a failed case by the name it recorded. Two runs place
// their memory apart, so a parameter printed as its bytes shows up here.
TEST(CaseNames, AreTheSameInEveryRun) {
  const std::vector<std::string> first = caseNames(), second = caseNames();
  ASSERT_GT(first.size(), 1u);
  EXPECT_EQ(without(first, second), std::vector<std::string>{});
  EXPECT_EQ(first.size(), second.size());
}

// Leaks of this thread's allocations go unreported while the object lives.
struct LeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
  LeaksIgnored() { __lsan_disable(); }
  ~LeaksIgnored() { __lsan_enable(); }
#endif
};

// An importer that unloads a library with its instance still alive, and loads it
// again for the next run: every load serializes, and no private libtpl stays
// mapped once its library is gone. The instances' memory is lost with the
// library, as such an importer loses it; the leak checker is told so.
TEST(CarelessLoads, UnloadingWithAnInstanceAliveLeavesEveryLaterLoadSerializing) {
  ScopedTempDir directory;
  constexpr int kLoads = 100;
  [[maybe_unused]] LeaksIgnored lost;
  for (int version : {3, 2}) {
    int failed = 0;
    for (int load = 0; load < kLoads && failed < 3; ++load) {
      std::unique_ptr<Exports> fmu = loadExports(version);
      ASSERT_TRUE(fmu->loaded()) << dlerror();
      void *c = startedInstance(*fmu);
      ASSERT_NE(c, nullptr) << fmu->said();
      const std::string failure = stateRoundTrip(*fmu, c);
      if (!failure.empty()) {
        ADD_FAILURE() << "FMI " << version << ", load " << load << ": " << failure;
        ++failed;
      }
      fmu.reset();
      EXPECT_EQ(mappedObjects("libtpl.so"), 0) << "FMI " << version << ", load " << load;
    }
  }
}

// A library's private libtpl is closed when its last instance goes, while the
// library is still loaded, and opened again by the next instance that
// serializes.
TEST_P(RepeatedLoads, ClosePrivateTplWithTheLastInstanceAndOpenItAgain) {
  auto tplMappings = [] { return mappedObjects("libtpl.so"); };
  const int own = tplMappings();
  std::vector<std::unique_ptr<Exports>> libraries;
  for (int version : GetParam().orders[0].load) libraries.push_back(loadExports(version));
  for (int round = 0; round < 2; ++round) {
    for (auto &library : libraries) {
      ASSERT_TRUE(library->loaded()) << dlerror();
      void *c = library->instantiate();
      ASSERT_NE(c, nullptr);
      void *state = nullptr;
      size_t size = 0;
      EXPECT_EQ(library->setup(c, 0.0, true, 10.0), kOK);
      EXPECT_EQ(library->exitInitialization(c), kOK);
      EXPECT_EQ(library->getState(c, &state), kOK);
      EXPECT_EQ(library->stateSize(c, state, &size), kOK) << library->said();
      EXPECT_GT(tplMappings(), own) << "round " << round;
      library->freeInstance(c);
      EXPECT_EQ(tplMappings(), own) << "round " << round;
    }
  }
}

}  // namespace
