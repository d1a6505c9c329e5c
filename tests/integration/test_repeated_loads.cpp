// An importer that loads and unloads the FMU libraries over and over in one
// process, as a parameter sweep that loads the FMU for every run does: every load
// serializes FMU states, alone or with the other library beside it, and no load
// leaves anything behind (no mapping, descriptor or file).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "library_exports.h"
#include "support/scoped_temp_dir.h"

using namespace integration_test;

namespace {

// Each library's private libtpl takes a linker namespace while its instances live,
// and glibc has 16: one kept per load ran out after about ten loads. A thousand
// cycles show that every load gives its namespace back and that no other per-load
// resource runs out. Under AddressSanitizer every load also maps
// and poisons the library's shadow (about 60 ms a cycle), so that build, which is
// there for memory faults on the load and unload path, runs a hundred.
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

// One run of an importer through one library: instantiated, initialized, its
// state taken and sized for serialization, freed. False (with a message) when the
// size is not answered.
bool sizeAState(Exports &fmu, std::string *failure) {
  void *c = fmu.instantiate();
  if (c == nullptr) {
    *failure = "not instantiated";
    return false;
  }
  void *state = nullptr;
  size_t size = 0;
  const bool ok = fmu.setup(c, 0.0, true, 10.0) == kOK && fmu.exitInitialization(c) == kOK &&
                  fmu.getState(c, &state) == kOK && fmu.stateSize(c, state, &size) == kOK &&
                  size > 0;
  if (!ok) *failure = fmu.said();
  fmu.freeInstance(c);
  return ok;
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

class RepeatedLoads : public ::testing::TestWithParam<std::vector<int>> {};

// Each cycle loads the libraries of the row, runs one importer's run through each
// and unloads them. The footprint after the last cycle is the one after the first.
TEST_P(RepeatedLoads, SerializeInEveryCycleAndLeaveNothingBehind) {
  ScopedTempDir directory;
  TemporaryDirectoryVariable temporaries(directory.path());
  const std::set<std::string> before = openDescriptors();
  Footprint first;
  int failed = 0;
  for (int cycle = 0; cycle < kCycles && failed < 3; ++cycle) {
    {
      std::vector<std::unique_ptr<Exports>> libraries;
      for (int version : GetParam()) libraries.push_back(loadExports(version));
      for (size_t k = 0; k < libraries.size(); ++k) {
        ASSERT_TRUE(libraries[k]->loaded()) << "cycle " << cycle << ": " << dlerror();
        std::string failure;
        if (!sizeAState(*libraries[k], &failure)) {
          ADD_FAILURE() << "cycle " << cycle << ", FMI " << GetParam()[k] << ": " << failure;
          ++failed;
        }
      }
    }
    if (cycle == 0) first = footprint(directory.path(), before);
  }
  const Footprint last = footprint(directory.path(), before);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(without(last.maps, first.maps), std::vector<std::string>{}) << "mapped since";
  EXPECT_EQ(without(first.maps, last.maps), std::vector<std::string>{}) << "unmapped since";
  EXPECT_EQ(last.descriptors, first.descriptors);
  EXPECT_EQ(last.files, first.files);
}

// The mappings of libtpl in the process: this program's own, and a library's
// private copy while it is open.
int tplMappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) count += line.find("/libtpl.so") != std::string::npos;
  return count;
}

// A library's private libtpl is closed when its last instance goes, while the
// library is still loaded (the one time its linker namespace is given back), and
// opened again by the next instance that serializes.
TEST_P(RepeatedLoads, ClosePrivateTplWithTheLastInstanceAndOpenItAgain) {
  const int own = tplMappings();
  std::vector<std::unique_ptr<Exports>> libraries;
  for (int version : GetParam()) libraries.push_back(loadExports(version));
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

INSTANTIATE_TEST_SUITE_P(Libraries, RepeatedLoads,
                         ::testing::Values(std::vector<int>{3}, std::vector<int>{2},
                                           std::vector<int>{3, 2}),
                         [](const ::testing::TestParamInfo<std::vector<int>> &info) {
                           std::string name;
                           for (int version : info.param) name += "Fmi" + std::to_string(version);
                           return name;
                         });

}  // namespace
