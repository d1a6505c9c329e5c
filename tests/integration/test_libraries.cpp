// Both FMU libraries loaded side by side, as an importer might: each exports only
// its FMI functions and setTimerCounterCB, and each keeps its own globals.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

// Returns everything the shell command wrote to standard output; if popen fails the result is
// empty, and the exit status from pclose is ignored, so a failing command only yields less text.
std::string run(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Names of the dynamic symbols a library defines.
std::set<std::string> exportedNames(const char *library) {
  std::set<std::string> names;
  // Each line of nm -D output is read as address, kind and name; --defined-only drops undefined
  // symbols, which would lack an address.
  std::istringstream lines(run(std::string("nm -D --defined-only ") + library));
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.insert(name);
  return names;
}

// Offset and size of a (local) data symbol in the library file, from its full
// symbol table.
struct Symbol {
  uintptr_t offset = 0;
  size_t size = 0;
};
Symbol findSymbol(const char *library, const char *name) {
  std::istringstream lines(run(std::string("nm -S --defined-only ") + library));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, size, kind, symbol;
    // With -S a matching line has four fields; a line without a size column fails this extraction
    // and is skipped.
    if (fields >> address >> size >> kind >> symbol && symbol == name)
      return {std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)};
  }
  // Not found gives offset 0 and size 0, so holdsTimer's EXPECT_GE fails and its scan reads
  // nothing.
  return {};
}

uintptr_t loadBase(void *handle) {
  link_map *map = nullptr;
  // l_addr is the difference between where the library was loaded and the addresses in its file,
  // so adding a file address from nm gives the runtime address; 0 when dlinfo fails.
  return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr ? map->l_addr : 0;
}

typedef double (*HostTimer)(double *, int32_t);
typedef void (*SetTimer)(HostTimer);

double fixedTimer(double *, int32_t) { return 42.0; }

// Whether the loaded library's ModelExternals record (which holds the host-timer
// slot) currently holds the given timer.
bool holdsTimer(const char *library, void *handle, HostTimer timer) {
  Symbol record = findSymbol(library, "globalModelExternals");
  EXPECT_GE(record.size, sizeof(HostTimer)) << library;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(loadBase(handle) + record.offset);
  // Every pointer-aligned slot in the record is compared, not one fixed offset: a 24-byte record
  // with 8-byte pointers checks offsets 0, 8 and 16.
  for (size_t at = 0; at + sizeof timer <= record.size; at += alignof(HostTimer)) {
    HostTimer stored;
    memcpy(&stored, bytes + at, sizeof stored);
    if (stored == timer) return true;
  }
  return false;
}

TEST(Libraries, ExportOnlyTheFmiFunctionsAndTheTimerEntry) {
  for (const char *library : {TARVANE3_SO, TARVANE2_SO}) {
    std::set<std::string> names = exportedNames(library);
    ASSERT_FALSE(names.empty()) << library;
    EXPECT_EQ(names.count("setTimerCounterCB"), 1u) << library;
    for (const std::string &name : names) {
      // rfind(prefix, 0) == 0 is a prefix test, so "fmi3GetVersion" passes and "xerbla_" does not.
      bool allowed = name.rfind("fmi3", 0) == 0 || name.rfind("fmi2", 0) == 0 || name == "setTimerCounterCB";
      EXPECT_TRUE(allowed) << library << " exports " << name;
    }
  }
}

TEST(Libraries, LoadedTogetherTheyShareNoState) {
  // RTLD_LOCAL keeps each library's symbols out of global lookup, so neither can bind to the
  // other's definitions.
  void *lib3 = dlopen(TARVANE3_SO, RTLD_NOW | RTLD_LOCAL);
  void *lib2 = dlopen(TARVANE2_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib3, nullptr) << dlerror();
  ASSERT_NE(lib2, nullptr) << dlerror();
  // dlsym searches only the dynamic symbol table, so a null result means the global is not
  // exported.
  EXPECT_EQ(dlsym(lib3, "currentInstance"), nullptr) << "internal globals stay hidden";
  EXPECT_EQ(dlsym(lib3, "xerbla_"), nullptr);

  auto set3 = reinterpret_cast<SetTimer>(dlsym(lib3, "setTimerCounterCB"));
  auto set2 = reinterpret_cast<SetTimer>(dlsym(lib2, "setTimerCounterCB"));
  ASSERT_NE(set3, nullptr);
  ASSERT_NE(set2, nullptr);
  EXPECT_NE(reinterpret_cast<void *>(set3), reinterpret_cast<void *>(set2));

  // Setting only lib3's timer and then checking lib2 shows that the two records are separate.
  set3(&fixedTimer);
  EXPECT_TRUE(holdsTimer(TARVANE3_SO, lib3, &fixedTimer));
  EXPECT_FALSE(holdsTimer(TARVANE2_SO, lib2, &fixedTimer)) << "the other library's timer is untouched";
  set2(&fixedTimer);
  // Clearing lib3 after setting lib2 shows lib2 keeps its timer while lib3's slot no longer holds
  // it.
  set3(nullptr);
  EXPECT_FALSE(holdsTimer(TARVANE3_SO, lib3, &fixedTimer));
  EXPECT_TRUE(holdsTimer(TARVANE2_SO, lib2, &fixedTimer));
  // Reset so that no library still points into the test once the handles are closed.
  set2(nullptr);

  auto version3 = reinterpret_cast<const char *(*)()>(dlsym(lib3, "fmi3GetVersion"));
  auto version2 = reinterpret_cast<const char *(*)()>(dlsym(lib2, "fmi2GetVersion"));
  ASSERT_NE(version3, nullptr);
  ASSERT_NE(version2, nullptr);
  EXPECT_STREQ(version3(), "3.0");
  EXPECT_STREQ(version2(), "2.0");
  dlclose(lib2);
  dlclose(lib3);
}

}  // namespace
