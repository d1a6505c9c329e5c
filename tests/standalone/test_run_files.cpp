// The files a run touches, walked as a user meets them: every file a run writes,
// renames over or removes, with the command line and settings that make it, held
// against every file it reads (and, for the modelling tool's files, every file
// the command line names for writing), by every kind of name one can give the
// same file. Whatever the run does, refused or not, a file read keeps its bytes
// and its names, unless the docs name the write as asked.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::kTrajectory;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// Where a name goes on the command line.
enum class Slot {
  kFixed,   // nowhere: the run uses it by its own name
  kOption,  // in place of "@" among the options
  kInput,   // the first file name
  kResult,  // the second file name
};

// A file a run writes, renames over or removes, and the command line and
// settings that make it do so.
struct Writer {
  const char *name;  // its name; null: the command line names it (`slot`)
  std::vector<std::string> options;
  Slot slot;
  const char *key, *value;  // an entry of the input file, or none
  bool tool;                // one of the modelling tool's files
  const char *dropped;      // the file the modelling tool drops for it, or none
  // Opened before the files are read: no write of it is one the docs name as
  // asked.
  bool first;
};

// The modelling tool's files that the run consumes are polled at output points
// once their interval has passed: many points, a short interval. A run that finds
// one ends early.
const char *const kPolled = "5000";

const std::vector<Writer> &writers() {
  static const std::vector<Writer> table = {
      {nullptr, {"-w", "@"}, Slot::kOption, nullptr, nullptr, false, nullptr, true},
      {nullptr, {"-i"}, Slot::kInput, nullptr, nullptr, false, nullptr, false},
      {nullptr, {"-m", "-3", "@"}, Slot::kOption, nullptr, nullptr, false, nullptr, false},
      {nullptr, {}, Slot::kResult, nullptr, nullptr, false, nullptr, false},
      {nullptr, {"-f", "@"}, Slot::kOption, nullptr, nullptr, false, nullptr, false},
      {"dsres.mat", {}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dsres.txt", {}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dsres.txt", {"-t"}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dslin.mat", {"-l"}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dslin.txt", {"-l"}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dsfinal.txt", {}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dsinver.txt", {"-v"}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dsshare.txt", {}, Slot::kFixed, "lshare", "1", false, nullptr, false},
      {"timers.txt", {}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"diagnostics.txt", {}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"diagnostics_summary.txt", {}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"eventlog.txt", {}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"dsres1.mat", {"-m"}, Slot::kFixed, nullptr, nullptr, false, nullptr, false},
      {"status0", {"-m"}, Slot::kFixed, nullptr, nullptr, true, nullptr, false},
      {"success", {}, Slot::kFixed, nullptr, nullptr, true, nullptr, false},
      {"failure", {}, Slot::kFixed, nullptr, nullptr, true, nullptr, false},
      {"status", {}, Slot::kFixed, nullptr, nullptr, true, nullptr, false},
      {"stop", {"-L", "0.001"}, Slot::kFixed, "nInterval", kPolled, true, nullptr, false},
      {"request", {"-L", "0.001"}, Slot::kFixed, "nInterval", kPolled, true, nullptr, false},
      {"stopbak", {"-L", "0.001"}, Slot::kFixed, "nInterval", kPolled, true, "stop", false},
      {"requestbak", {"-L", "0.001"}, Slot::kFixed, "nInterval", kPolled, true, "request", false},
  };
  return table;
}

// A file a run reads, or (held against the modelling tool's files alone) one the
// command line names for writing.
struct Victim {
  const char *what;
  const char *name;  // its name; null: the command line names it (`slot`)
  std::vector<std::string> options;
  Slot slot;
  bool output;       // written by the run: it holds `holds` after the run
  bool ownName;      // read before anything but the log is written
  const char *holds;  // what is there; for an output, a text of what the run writes
};

const std::vector<Victim> &victims() {
  static const std::vector<Victim> table = {
      {"the input file", nullptr, {}, Slot::kInput, false, true, nullptr},
      {"the defaults file", nullptr, {"-d", "@"}, Slot::kOption, false, true, nullptr},
      {"the input signals", nullptr, {"-u", "@"}, Slot::kOption, false, false, kTrajectory},
      {"dsu.txt by default", "dsu.txt", {}, Slot::kFixed, false, false, kTrajectory},
      {"the table", nullptr, {"-m", "-1", "@"}, Slot::kOption, false, false, "gain.k\n2\n3\n"},
      {"the header", nullptr, {"-m", "-2", "@"}, Slot::kOption, false, false, "time;gain.y\n"},
      {"the log", nullptr, {"-w", "@"}, Slot::kOption, true, false, "velkrun started\n"},
      {"the final state", nullptr, {"-f", "@"}, Slot::kOption, true, false, "Aclass"},
      {"the result", nullptr, {}, Slot::kResult, true, false, "Aclass"},
      {"the output table", nullptr, {"-m", "-3", "@"}, Slot::kOption, true, false, "time;"},
      {"the input -i writes", nullptr, {"-i"}, Slot::kInput, true, false, "Aclass"},
  };
  return table;
}

// How the writer's name W and the victim's name R lead to one file.
enum class Kind {
  kSameName,       // W and R are one text
  kRelative,       // one is "./" and the other
  kAbsolute,       // one is the absolute path of the other
  kDotDot,         // one is "sub/../" and the other
  kLinkToRead,     // W is a symbolic link to R
  kLinkToWritten,  // R is a symbolic link to W, where the file is
  kHardLink,       // W and R are hard links of one file
  kOnTheWay,       // W is a symbolic link to the folder R is in: R is "W/r.dat"
  kMountOnRead,    // W's file is mounted over R (a bind mount, in the run's namespace)
  kMountOnWritten, // R's file is mounted over W
  kKinds,
};

const char *kindName(Kind kind) {
  static const char *const names[] = {"same name",   "./",          "absolute path",
                                      "sub/../",     "W -> R",      "R -> W",
                                      "hard link",   "link on the way", "W mounted on R",
                                      "R mounted on W"};
  return names[static_cast<int>(kind)];
}

bool multi(const std::vector<std::string> &options) {
  return std::find(options.begin(), options.end(), "-m") != options.end();
}

// The action letters other than -m among `options`.
std::string actions(const std::vector<std::string> &options) {
  std::string letters;
  for (const std::string &o : options) {
    if (o == "-i" || o == "-l" || o == "-t") letters += o[1];
  }
  return letters;
}

// The writer and the victim go on one command line: one action, one name per
// file slot; the run's own outputs are held against the modelling tool's files
// alone; -i reads no input file.
bool compatible(const Writer &w, const Victim &v) {
  if (v.output && !w.tool) return false;
  const std::string letters = actions(w.options) + actions(v.options);
  if (letters.size() > 1 || (!letters.empty() && (multi(w.options) || multi(v.options)))) {
    return false;
  }
  if (w.slot != Slot::kFixed && w.slot != Slot::kOption && w.slot == v.slot) return false;
  // A multi-simulation's second file name is the stem of its numbered results.
  if (v.slot == Slot::kResult && multi(w.options)) return false;
  return !(actions(w.options) == "i" && v.slot == Slot::kInput);
}

// Whether `kind` can relate the two: a fixed name cannot be spelled otherwise,
// and a link on the way needs a free name read.
bool applies(const Writer &w, const Victim &v, Kind kind) {
  const bool fixedBoth = w.name != nullptr && v.name != nullptr;
  switch (kind) {
    case Kind::kSameName:
    case Kind::kRelative:
    case Kind::kAbsolute:
    case Kind::kDotDot: return !fixedBoth;
    case Kind::kOnTheWay: return v.name == nullptr && !v.output;
    default: return !fixedBoth || std::string(w.name) != v.name;
  }
}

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

struct Triple {
  int writer, victim;
  Kind kind;
};

// One case: the folder made, the run, what stands after it. Returns a text of
// what went wrong, empty when nothing did.
std::string walkCase(const Triple &t, const std::string &input) {
  const Writer &w = writers()[t.writer];
  const Victim &v = victims()[t.victim];
  VelkrunFolder folder;
  std::string dsin = input;
  folder.write("dsin.txt", dsin);
  if (w.key != nullptr) {
    folder.setEntry("dsin.txt", w.key, w.value);
    dsin = folder.read("dsin.txt");
  }
  folder.write("multIn.csv", "gain.k\n2\n");
  folder.write("multOutHeader.csv", "time;gain.y\n");
  const std::string bytes = v.output ? "placeholder\n" : v.holds != nullptr ? v.holds : dsin;

  // The names: a free one is made up; the kind spells one of them otherwise.
  const std::string one = w.name != nullptr ? w.name : v.name != nullptr ? v.name : "x.dat";
  std::string W = w.name != nullptr ? w.name : "w.dat", R = v.name != nullptr ? v.name : "r.dat";
  std::string real;  // where the file read is, seen from outside the run's namespace
  auto spelled = [&](const std::string &name) {
    switch (t.kind) {
      case Kind::kRelative: return "./" + name;
      case Kind::kAbsolute: return folder.file(name);
      case Kind::kDotDot: return "sub/../" + name;
      default: return name;
    }
  };
  mkdir(folder.file("sub").c_str(), 0755);
  bool made = true;
  switch (t.kind) {
    case Kind::kSameName:
    case Kind::kRelative:
    case Kind::kAbsolute:
    case Kind::kDotDot:
      real = one;
      W = w.name != nullptr || v.name == nullptr ? one : spelled(one);
      R = v.name == nullptr ? spelled(one) : one;
      folder.write(real, bytes);
      break;
    case Kind::kLinkToRead:
      if (w.name == nullptr) W = "w.lnk";
      real = R;
      folder.write(R, bytes);
      made = symlink(R.c_str(), folder.file(W).c_str()) == 0;
      break;
    case Kind::kLinkToWritten:
      if (v.name == nullptr) R = "r.lnk";
      real = W;
      folder.write(W, bytes);
      made = symlink(W.c_str(), folder.file(R).c_str()) == 0;
      break;
    case Kind::kHardLink:
      real = R;
      folder.write(R, bytes);
      made = link(folder.file(R).c_str(), folder.file(W).c_str()) == 0;
      break;
    case Kind::kOnTheWay:
      if (w.name == nullptr) W = "w.dir";
      R = W + "/r.dat";
      real = "real/r.dat";
      made = mkdir(folder.file("real").c_str(), 0755) == 0 &&
             symlink("real", folder.file(W).c_str()) == 0;
      folder.write(real, bytes);
      break;
    case Kind::kMountOnRead:
      real = W;
      folder.write(W, bytes);
      folder.write(R, "");
      made = folder.bindOver(W, R);
      break;
    case Kind::kMountOnWritten:
      real = R;
      folder.write(R, bytes);
      folder.write(W, "");
      made = folder.bindOver(R, W);
      break;
    case Kind::kKinds: made = false; break;
  }
  if (w.dropped != nullptr) folder.write(w.dropped, "Stop\n");
  if (!made) return "(could not be made)";

  // The command line: the options of both, one -m, the file names last.
  std::vector<std::string> arguments;
  std::string files[2];
  bool multiRun = false;
  auto add = [&](const std::vector<std::string> &options, Slot slot, const std::string &name) {
    for (const std::string &o : options) {
      if (o == "-m") {
        multiRun = true;
      } else {
        arguments.push_back(o == "@" ? name : o);
      }
    }
    if (slot == Slot::kInput) files[0] = name;
    if (slot == Slot::kResult) files[1] = name;
  };
  add(w.options, w.slot, W);
  add(v.options, v.slot, R);
  if (multiRun) arguments.insert(arguments.begin(), "-m");
  if (!files[1].empty() && files[0].empty()) files[0] = "dsin.txt";
  for (const std::string &f : files) {
    if (!f.empty()) arguments.push_back(f);
  }
  std::string what;
  for (const std::string &a : arguments) what += (a == folder.file(one) ? "@" + one : a) + " ";

  const auto before = contents(folder.file("."));
  const Outcome out = folder.run(arguments);
  const auto after = contents(folder.file("."));
  std::string wrong;
  if (out.exitCode < 0) wrong += "no end\n";
  // A refused run removes and writes nothing but its log.
  const bool refused = contains(out.output, "of this run: the run is refused so as not to");
  if (refused) {
    for (const auto &entry : before) {
      const auto now = after.find(entry.first);
      if (entry.first != "dslog.txt" && (now == after.end() || now->second != entry.second)) {
        wrong += "refused, yet " + entry.first + " changed\n";
      }
    }
    for (const auto &entry : after) {
      if (entry.first != "dslog.txt" && before.count(entry.first) == 0) {
        wrong += "refused, yet " + entry.first + " was made\n";
      }
    }
  }
  const auto now = after.find(real);
  const std::string kept = now != after.end() ? now->second : "(gone)";
  if (v.output) {
    // The run's own output holds what the run wrote, not a file of the tool's.
    const bool checked = !refused && (std::string(v.what) == "the log" || out.exitCode == 0);
    if (checked && !contains(kept, v.holds)) wrong += std::string(v.what) + " holds " + kept + "\n";
  } else {
    // A file read: its bytes and every link on its way, unless the run writes
    // its own entry, which the docs name as asked.
    const bool ownEntry = t.kind == Kind::kSameName || t.kind == Kind::kRelative ||
                          t.kind == Kind::kAbsolute || t.kind == Kind::kDotDot ||
                          t.kind == Kind::kLinkToWritten;
    if (!(v.ownName && !w.first && ownEntry) && kept != bytes) {
      wrong += std::string(v.what) + " now holds " + kept.substr(0, 60) + "\n";
    }
    if (t.kind == Kind::kLinkToWritten && before.at(R) != (after.count(R) ? after.at(R) : "")) {
      wrong += "the link " + R + " changed\n";
    }
    if (t.kind == Kind::kOnTheWay && before.at(W) != (after.count(W) ? after.at(W) : "")) {
      wrong += "the link on the way " + W + " changed\n";
    }
  }
  if (wrong.empty()) return "";
  return what + "(" + kindName(t.kind) + "): " + wrong + out.output.substr(0, 1500);
}

// Under AddressSanitizer each run of the program maps its shadow memory and
// looks for leaks at its end (about a second of CPU a run): that build, there
// for memory faults on the paths the runs take, meets every writer, victim and
// kind of name at least once (about 30 runs); the plain build every pair of
// them (about 280).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEveryPair = false;
#else
constexpr bool kEveryPair = true;
#endif

// The walk, drawn at random (seeded): every writer with every victim, every
// writer with every kind of name and every victim with every kind, at least
// once each (without `everyPair`, every writer, victim and kind), and the cases
// the rule once missed.
std::vector<Triple> walk(unsigned seed, bool mounts, bool everyPair) {
  std::vector<Triple> all;
  for (int w = 0; w < static_cast<int>(writers().size()); ++w) {
    for (int v = 0; v < static_cast<int>(victims().size()); ++v) {
      if (!compatible(writers()[w], victims()[v])) continue;
      for (int k = 0; k < static_cast<int>(Kind::kKinds); ++k) {
        const Kind kind = static_cast<Kind>(k);
        const bool mount = kind == Kind::kMountOnRead || kind == Kind::kMountOnWritten;
        if (applies(writers()[w], victims()[v], kind) && (mounts || !mount)) {
          all.push_back({w, v, kind});
        }
      }
    }
  }
  std::mt19937 generator(seed);
  std::shuffle(all.begin(), all.end(), generator);
  auto find = [&](const char *writer, const char *victim, Kind kind) {
    for (const Triple &t : all) {
      const char *name = writers()[t.writer].name;
      if (name != nullptr && std::string(name) == writer &&
          std::string(victims()[t.victim].what) == victim && t.kind == kind) {
        return t;
      }
    }
    ADD_FAILURE() << writer << " " << victim;
    return all.front();
  };
  // Dsu.txt read by default against the markers; a marker that is a link on the
  // way to a file read; a log where the stop file lands when it is consumed.
  std::vector<Triple> chosen = {find("success", "dsu.txt by default", Kind::kLinkToRead),
                                find("failure", "the input file", Kind::kOnTheWay),
                                find("stopbak", "the log", Kind::kSameName)};
  // What a case meets: the three pairs of it, or (without `everyPair`) its
  // writer, its kind and its victim alone.
  std::set<std::pair<int, int>> met[3];
  auto keys = [&](const Triple &t) {
    const int k = static_cast<int>(t.kind);
    using Key = std::pair<int, int>;
    return everyPair ? std::array<Key, 3>{{{t.writer, t.victim}, {t.writer, k}, {t.victim, k}}}
                     : std::array<Key, 3>{{{t.writer, -1}, {-1, k}, {t.victim, -1}}};
  };
  auto fresh = [&](const Triple &t) {
    const auto key = keys(t);
    int count = 0;
    for (int i = 0; i < 3; ++i) count += met[i].count(key[i]) == 0 ? 1 : 0;
    return count;
  };
  auto take = [&](const Triple &t) {
    const auto key = keys(t);
    for (int i = 0; i < 3; ++i) met[i].insert(key[i]);
  };
  for (const Triple &t : chosen) take(t);
  for (int least = 3; least >= 1; --least) {
    for (const Triple &t : all) {
      if (fresh(t) >= least) {
        chosen.push_back(t);
        take(t);
      }
    }
  }
  return chosen;
}

// Every file a run writes, renames over or removes, by every kind of name, keeps
// every file the run reads (its bytes, its own name and the links on its way),
// or the run is refused and changes nothing but its log; the run's own outputs
// hold what it wrote, not a file of the modelling tool's. Only the docs' own
// exception stands: a file written under the very entry of the input or
// defaults file, which are read before anything but the log is written. The
// mounts need root (each in the run's own mount namespace); where none can be
// had those kinds are left out.
TEST(VelkrunRunFiles, NoFileARunTouchesCostsAFileItReads) {
  std::string input;
  {
    VelkrunFolder made;
    ASSERT_TRUE(made.makeInput({{"StopTime", "1"}, {"Algorithm", "8"}, {"nInterval", "4"}}));
    input = made.read("dsin.txt");
  }
  VelkrunFolder probe;
  probe.write("a", "");
  probe.write("b", "");
  const bool mounts = probe.bindOver("a", "b");
  if (!mounts) std::printf("no mounts here (they need root): those kinds are left out\n");
  const std::vector<Triple> cases = walk(20240613, mounts, kEveryPair);
  for (const Triple &t : cases) {
    const std::string wrong = walkCase(t, input);
    EXPECT_TRUE(wrong.empty()) << wrong;
  }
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
      const std::string refusal = std::string("read from file \"B_sig.txt\", which is also the ") +
                                  c.what + "\n\"" + c.source +
                                  "\" of this run: the run is refused so as not to " + c.harm +
                                  " it.\n";
      EXPECT_TRUE(contains(out.output, refusal)) << what << "\n" << out.output;
      EXPECT_TRUE(contents(folder.file(".")) == before) << what << ": every file as it was";
      struct stat info {};
      EXPECT_TRUE(stat(folder.file(c.source).c_str(), &info) == 0 && info.st_nlink == 1) << what;
    }
  }
}

// A device read through a descriptor (a table from the console, #3) has one
// link and the same node as its name under /dev; writing that name (a log or a
// final state on the console) costs it nothing and is not refused.
TEST(VelkrunRunFiles, ADeviceReadThroughADescriptorMayBeWrittenByItsName) {
  const char *writers[] = {"-w", "-f"};
  for (const char *writer : writers) {
    VelkrunFolder folder;
    ASSERT_TRUE(folder.makeInput({{"StopTime", "1"}, {"Algorithm", "8"}}));
    folder.write("multOutHeader.csv", "time;gain.y\n");
    const int device = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(device, 0);
    auto program = folder.start({"-m", writer, "/dev/null", "-1", "#3"}, device, 3);
    close(device);
    const Outcome out = program.finish(20);
    EXPECT_FALSE(contains(out.output, "the run is refused so as not to")) << writer << "\n"
                                                                            << out.output;
  }
}

}  // namespace
