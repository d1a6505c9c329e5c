// The program's command line as a user meets it: option errors, help, the input
// file it writes, the files a run writes and removes, and the options that change
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "files/linear_system.h"
#include "support/full_disk.h"
#include "velkrun_process.h"

namespace {

using standalone_test::contains;
using standalone_test::kTrajectory;
using standalone_test::Outcome;
using standalone_test::VelkrunFolder;

// The usage text as the program prints it for "velkrun".
const char *const kUsage =
    "  Usage: velkrun [-ehilst] [-bdfoprvc] [file_in [file_out]]\n"
    "         simulate, trim, linearize a model with velkrun\n"
    "  Use at most ONE of the ACTION options (default: -s)\n"
    "    -e       list command examples\n"
    "    -h       list this command summary\n"
    "    -i       generate Velkrun input file\n"
    "    -l       linearize at initial value\n"
    "    -s       simulate [default]\n"
    "    -t       trim (= implicit for -l,-s; initial value calculation)\n"
    "    -m       multi-simulation with results at final time only\n"
    "    -mR      multi-simulation with results at each output time\n"
    "    -M       multi-simulation and stdout redirected to nul\n"
    "  Use any of the additional options\n"
    "    -N num   multi-simulation result files start as dsres<num>.mat\n"
    "    -1 file  set default input file for multi-simulation (default multIn.csv) #5 means "
    "file-descriptor 5\n"
    "    -2 file  set default output header file for multi-simulation (default "
    "multOutHeader.csv)\n"
    "    -3 file  set default output file for multi-simulation (default multOut.csv)\n"
    "    -C       for multi-simulation use continuation; results from the previous simulation "
    "is used to aid initialization\n"
    "    -b       generate file in binary format (only for -i, -t)\n"
    "    -c cmd   execute command cmd after simulation end\n"
    "    -d file  use input defaults from \"file\"\n"
    "    -f file  store final states on \"file\" (default: \"dsfinal.txt\"; no log for "
    "file=\"nolog\" only for -s)\n"
    "    -n       if -t successful, use default weights in output file (only for -t)\n"
    "    -o       generate input file in old format (only for -i)\n"
    "    -p       precede output lines by program name (useful for multi-processes)\n"
    "    -r       generate Velkrun input file using timer defaults (only for -i)\n"
    "    -u file  read input signals from \"file\" (default: \"dsu.txt\")\n"
    "    -v       verify input (store complete input in \"dsinver.txt\")\n"
    "    -w file  write log output (default: \"dslog.txt\"; no log for file=\"nolog\")\n"
    "    -L int   output results at most every int seconds\n";

// A folder with an input file the program wrote, edited to simulate one second
// with DASSL.
struct Simulation : VelkrunFolder {
  Simulation() { makeInput({{"StopTime", "1"}, {"Algorithm", "8"}}); }
};

TEST(VelkrunCommandLine, OptionErrorsPrintTheirTextThenTheUsageAndExitWith2) {
  struct Case {
    std::vector<std::string> arguments;
    const char *error;
  } cases[] = {
      {{"-is"}, "only ONE of the action options \"ehilst\" is allowed.\n"},
      {{"-m", "-l"}, "only ONE of the action options \"ehilst\" is allowed.\n"},
      {{"-w"}, "velkrun: illegal option \"w\".\n"},
      {{"-s", "-bw"}, "velkrun: illegal option \"w\".\n"},
      {{"-f"}, "velkrun: argument for option -f is missing.\n"},
      {{"-L"}, "velkrun: argument for option -L is missing.\n"},
      {{"-x"}, "velkrun: illegal option \"x\".\n"},
      {{"--help"}, "velkrun: illegal option \"-\".\n"},
      {{"-m", "-N", "2147483648"},
       "velkrun: option -N needs a whole number up to 2147483647, not \"2147483648\".\n"},
      {{"-N", "99999999999999999999"}, "velkrun: option -N needs a whole number up to"},
      {{"-N", "4x"}, "velkrun: option -N needs a whole number up to 2147483647, not \"4x\"."},
      // A missing value of -d, -N, -1, -2 or -3 has the one line that names -d.
      {{"-m", "-N"}, "velkrun: argument for option -d is missing.\n"},
      {{"-d"}, "velkrun: argument for option -d is missing.\n"},
      {{"-1"}, "velkrun: argument for option -d is missing.\n"},
      {{"-2"}, "velkrun: argument for option -d is missing.\n"},
      {{"-m3"}, "velkrun: argument for option -d is missing.\n"},
      {{"-c"}, "velkrun: argument for option -c is missing.\n"},
      {{"-u"}, "velkrun: argument for option -u is missing.\n"},
      {{"a", "b", "c"}, "velkrun: more than two file names given\n\n"},
  };
  for (const Case &c : cases) {
    VelkrunFolder folder;
    // A command line that cannot be read runs nothing of it, its -c command neither.
    std::vector<std::string> arguments = {"-c", "echo ran > ran"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome out = folder.run(arguments);
    const std::string what = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    EXPECT_EQ(out.exitCode, 2) << what << "\n" << out.output;
    EXPECT_EQ(out.output.rfind("velkrun started\n", 0), 0u) << what << "\n" << out.output;
    const size_t usage = out.output.find(kUsage);
    ASSERT_NE(usage, std::string::npos) << what << "\n" << out.output;
    const size_t error = out.output.find("\n... Error message from velkrun\n");
    EXPECT_EQ(error, out.output.find(std::string("\n... Error message from velkrun\n") + c.error))
        << what << "\n" << out.output;
    EXPECT_LT(error, usage) << what << "\n" << out.output;
    EXPECT_FALSE(folder.exists("dsres.mat") || folder.exists("dsin.txt")) << what;
    EXPECT_FALSE(folder.exists("ran")) << what;
  }
}

// -L stores an interval only when it is positive; any other value keeps the
// default and the run goes on.
TEST(VelkrunCommandLine, ProgressIntervalThatIsNotPositiveKeepsTheDefault) {
  for (const char *value : {"0", "-5", "abc"}) {
    VelkrunFolder folder;
    folder.makeInput({{"StopTime", "1"}});
    const Outcome out = folder.run({"-L", value});
    EXPECT_EQ(out.exitCode, 0) << value << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "SUCCESSFUL simulation of tarvane")) << value;
  }
}

// Help and examples start as every run does (the log opened, "velkrun started")
// and print their text.
TEST(VelkrunCommandLine, HelpAndExamplesEndWith0) {
  VelkrunFolder folder;
  const Outcome help = folder.run({"-h"});
  EXPECT_EQ(help.exitCode, 0) << help.output;
  EXPECT_EQ(help.output, std::string("velkrun started\n") + kUsage);
  EXPECT_TRUE(contains(folder.read("dslog.txt"), std::string("velkrun started\n") + kUsage))
      << folder.read("dslog.txt");
  const Outcome examples = folder.run({"-e", "-w", "examples.log"});
  EXPECT_EQ(examples.exitCode, 0);
  EXPECT_EQ(examples.output.rfind("velkrun started\n  Examples for using velkrun:\n\n    velkrun -i ", 0),
            0u)
      << examples.output;
  EXPECT_TRUE(contains(examples.output, "velkrun -tn dsin.txt dsin2.txt"));
  EXPECT_TRUE(contains(folder.read("examples.log"), "velkrun started\n  Examples for using velkrun:"));
}

// "success" and "failure" speak for the last run only, whichever came before.
TEST(VelkrunCommandLine, EndMarkersSpeakForTheLastRunOnly) {
  Simulation folder;
  struct Run {
    const char *algorithm;
    int exitCode;
    const char *marker, *stale;
  } runs[] = {{"8", 0, "success", "failure"},
              {"99", 2, "failure", "success"},
              {"8", 0, "success", "failure"}};
  for (const Run &r : runs) {
    folder.setEntry("dsin.txt", "Algorithm", r.algorithm);
    folder.write(r.stale, "stale\n");
    EXPECT_EQ(folder.run({}).exitCode, r.exitCode) << r.algorithm;
    EXPECT_TRUE(folder.exists(r.marker)) << r.algorithm;
    EXPECT_FALSE(folder.exists(r.stale)) << r.algorithm;
  }
}

TEST(VelkrunCommandLine, WithoutArgumentsSimulatesDsinAfterRemovingOldFiles) {
  Simulation folder;
  const std::vector<std::string> stale = {"dsres.txt",       "dsshare.txt",
                                          "diagnostics.txt", "diagnostics_summary.txt",
                                          "eventlog.txt",    "timers.txt"};
  for (const std::string &name : stale) folder.write(name, "stale\n");
  const Outcome out = folder.run({});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  for (const std::string &name : stale) EXPECT_FALSE(folder.exists(name)) << name;
  EXPECT_TRUE(folder.exists("dsres.mat")) << "lform 1: the binary result file";
  EXPECT_TRUE(folder.exists("dsfinal.txt"));
  const std::string log = folder.read("dslog.txt");
  EXPECT_TRUE(contains(log, "... \"tarvane\" simulating\n")) << log;
  EXPECT_TRUE(contains(log, "\nSUCCESSFUL simulation of tarvane\n")) << log;
  EXPECT_EQ(folder.read("success").rfind("Finished\n", 0), 0u);

  folder.setEntry("dsin.txt", "lform", "0");
  const Outcome text = folder.run({});
  EXPECT_EQ(text.exitCode, 0) << text.output;
  EXPECT_TRUE(folder.exists("dsres.txt"));
  EXPECT_FALSE(folder.exists("dsres.mat")) << "the old result went first";
}

// Old files of every kind a run removes first; each holds "stale".
const char *const kOldFiles[] = {"dsres.txt",    "dsres.mat",  "dsshare.txt", "eventlog.txt",
                                 "timers.txt",   "success",    "status"};

// Which old result files a run removes goes with its action: -l removes the old
// linearization files and keeps the results; every other action, -i (which
// writes no result) included, removes both result files.
TEST(VelkrunCommandLine, EachActionRemovesTheOldFilesOfItsKind) {
  struct Case {
    const char *action;
    const char *kept, *removed;  // per file of "dsres.mat dsres.txt dslin.mat dslin.txt"
  } cases[] = {
      {"-i", "dslin.mat dslin.txt ", "dsres.mat dsres.txt "},
      {"-l", "dsres.mat dsres.txt ", "dslin.txt "},  // dslin.mat: the new linearization
      {"-t", "dslin.mat dslin.txt ", "dsres.mat "},  // dsres.txt: the initial values
      {"-s", "dslin.mat dslin.txt ", "dsres.txt "},  // dsres.mat: the new result
  };
  for (const Case &c : cases) {
    Simulation folder;
    const char *const old[] = {"dsres.mat", "dsres.txt", "dslin.mat", "dslin.txt"};
    for (const char *name : old) folder.write(name, "stale\n");
    const Outcome out = folder.run({c.action});
    ASSERT_EQ(out.exitCode, 0) << c.action << "\n" << out.output;
    std::string kept, removed;
    for (const char *name : old) {
      if (!folder.exists(name)) {
        removed += std::string(name) + " ";
      } else if (folder.read(name) == "stale\n") {
        kept += std::string(name) + " ";
      }
    }
    EXPECT_EQ(kept, c.kept) << c.action;
    EXPECT_EQ(removed, c.removed) << c.action;
  }
}

// The input-signal file (-u, or dsu.txt for a model with inputs) is only read:
// the run neither removes it as an old result nor writes over it. When it is a
// file the run writes (the log and the multi-simulation table included), the run
// is refused with both names before it removes or writes anything, and the file
// stays; a log or table that is that file leaves the refusal to the console.
TEST(VelkrunCommandLine, InputSignalFileIsNeverRemovedNorWritten) {
  struct Case {
    std::vector<std::string> arguments;
    const char *signals;  // the file holding the trajectory
    const char *refusal;  // null: the run goes on with the file's inputs
    const char *key, *value;  // an entry of the input file, or none
    // Another name of the file made before the run: a symbolic link to it, or
    // with `hard` a hard link. Not refused: the run writes afresh there.
    const char *link = nullptr;
    bool hard = false;
  } cases[] = {
      // lform 1: the other format's name.
      {{"-u", "dsres.txt"}, "dsres.txt", nullptr, nullptr, nullptr},
      {{"-u", "dsres.mat"}, "dsres.mat",
       "The input signals are read from file \"dsres.mat\", which is also the result file\n"
       "\"dsres.mat\" of this run: the run is refused so as not to overwrite it.\n",
       nullptr, nullptr},
      // Nothing is written over it.
      {{"-u", "dsres.mat"}, "dsres.mat", nullptr, "lres", "0"},
      {{"-u", "timers.txt"}, "timers.txt", nullptr, nullptr, nullptr},
      // Event logging (debug 2) opens its file at the first event, which the
      // start cannot foresee: that open is refused with a warning.
      {{"-u", "eventlog.txt"}, "eventlog.txt", nullptr, "debug", "2"},
      {{"-u", "./sig.mat", "dsin.txt", "sig.mat"}, "sig.mat",
       "The input signals are read from file \"./sig.mat\", which is also the result file\n"
       "\"sig.mat\"",
       nullptr, nullptr},
      {{"dsin.txt", "dsu.txt"}, "dsu.txt",
       "The input signals are read from file \"dsu.txt\", which is also the result file\n",
       nullptr, nullptr},
      {{"-u", "dsfinal.txt"}, "dsfinal.txt", "which is also the final-state file\n", nullptr,
       nullptr},
      {{"-t", "-u", "dsres.txt"}, "dsres.txt", "which is also the initial value result file\n",
       nullptr, nullptr},
      {{"-l", "-u", "dslin.mat"}, "dslin.mat", "which is also the linearization result file\n",
       nullptr, nullptr},
      {{"-v", "-u", "dsinver.txt"}, "dsinver.txt", "which is also the verify input file\n",
       nullptr, nullptr},
      {{"-i", "-u", "signals.txt", "signals.txt"}, "signals.txt", "which is also the input file\n",
       nullptr, nullptr},
      {{"-u", "success"}, "success", "which is also the status file\n\"success\"", nullptr,
       nullptr},
      {{"-u", "status"}, "status", "which is also the status file\n\"status\"", nullptr,
       nullptr},
      {{"-m", "-u", "status0"}, "status0", "which is also the status file\n\"status0\"",
       nullptr, nullptr},
      // Another name of the file on the list of old files goes as a name.
      {{"-u", "dsu.txt"}, "dsu.txt", nullptr, nullptr, nullptr, "dsres.mat", false},
      {{"-u", "dsu.txt"}, "dsu.txt", nullptr, nullptr, nullptr, "dsres.mat", true},
      {{"-m", "-u", "dsu.txt"}, "dsu.txt", nullptr, nullptr, nullptr, "status0", false},
      {{"-m", "-u", "dsu.txt"}, "dsu.txt", nullptr, nullptr, nullptr, "status0", true},
      {{"-w", "dsu.txt"}, "dsu.txt", "which is also the log file\n\"dsu.txt\"", nullptr, nullptr},
      {{"-u", "dslog.txt"}, "dslog.txt", "which is also the log file\n\"dslog.txt\"", nullptr,
       nullptr},
      {{"-w", "./dsu.txt", "-u", "dsu.txt"}, "dsu.txt", "which is also the log file\n\"./dsu.txt\"",
       nullptr, nullptr},
      {{"-m", "-u", "multOut.csv"}, "multOut.csv",
       "which is also the multi-simulation output file\n\"multOut.csv\"", nullptr, nullptr},
      {{"-m", "-3", "dsu.txt"}, "dsu.txt",
       "which is also the multi-simulation output file\n\"dsu.txt\"", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    std::string what;
    for (const std::string &a : c.arguments) what += a + " ";
    if (c.key != nullptr) what += std::string("(") + c.key + " " + c.value + ")";
    Simulation folder;
    if (c.key != nullptr) folder.setEntry("dsin.txt", c.key, c.value);
    folder.write("multIn.csv", "gain.k\n2\n");
    folder.write("multOutHeader.csv", "time;gain.y\n");
    const std::string log = "the log of an earlier run\n";
    folder.write("dslog.txt", log);
    std::vector<std::string> old;
    for (const char *name : kOldFiles) {
      if (std::string(name) != c.signals && (c.link == nullptr || c.link != std::string(name))) {
        old.push_back(name);
      }
    }
    for (const std::string &name : old) folder.write(name, "stale\n");
    folder.write(c.signals, kTrajectory);
    if (c.link != nullptr) {
      what += std::string(c.hard ? "(hard link " : "(link ") + c.link + ")";
      ASSERT_EQ(c.hard ? link(c.signals, folder.file(c.link).c_str())
                       : symlink(c.signals, folder.file(c.link).c_str()),
                0)
          << what;
    }
    const Outcome out = folder.run(c.arguments);
    EXPECT_EQ(folder.exists(c.signals) ? folder.read(c.signals) : "(removed)", kTrajectory) << what;
    if (c.refusal == nullptr) {
      EXPECT_EQ(out.exitCode, 0) << what << "\n" << out.output;
      EXPECT_FALSE(contains(out.output, "start-value")) << what << ": u from the file\n" << out.output;
      for (const std::string &name : old) {
        EXPECT_NE(folder.exists(name) ? folder.read(name) : "", "stale\n") << what << name;
      }
      if (c.link != nullptr) {
        struct stat written {}, signals {};
        EXPECT_TRUE(lstat(folder.file(c.link).c_str(), &written) == 0 &&
                    stat(folder.file(c.signals).c_str(), &signals) == 0 &&
                    S_ISREG(written.st_mode) && written.st_ino != signals.st_ino)
            << what << ": the result is a file of its own";
      }
      continue;
    }
    EXPECT_EQ(out.exitCode, 2) << what << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "... Error message from velkrun\nThe input signals are read "
                                     "from file \"") &&
                contains(out.output, c.refusal))
        << what << "\n" << out.output;
    EXPECT_FALSE(contains(out.output, "loading (input signals u)")) << what << ": refused first";
    // A refused run removes nothing and writes no marker: what an earlier run
    // left speaks for it still.
    for (const std::string &name : old) {
      EXPECT_EQ(folder.exists(name) ? folder.read(name) : "(removed)", "stale\n") << what << name;
    }
    EXPECT_FALSE(folder.exists("failure")) << what;
    EXPECT_FALSE(folder.exists("multOut.csv") && std::string(c.signals) != "multOut.csv") << what;
    if (contains(c.refusal, "log file")) {
      EXPECT_FALSE(contains(out.output, "velkrun started")) << what << "\n" << out.output;
      if (std::string(c.signals) != "dslog.txt") {
        EXPECT_EQ(folder.read("dslog.txt"), log) << what;
      }
    }
  }
}

// A step that prepares a folder for a run: 'd' makes the folder `name`, 'f'
// writes the text `from` into the file `name`, 'c' copies the file `from` to
// `name`, 'm' renames `from` to `name`, 'h' makes `name` a hard link of `from`,
// 's' a symbolic link to `from` ("@name": to the absolute path of the folder's
// file `name`), 'e' sets the entry `name` of dsin.txt to `from`.
struct Step {
  char what;
  const char *from, *name;
};

bool prepare(const VelkrunFolder &folder, const std::vector<Step> &steps) {
  for (const Step &s : steps) {
    const std::string name = folder.file(s.name);
    int done = 0;
    switch (s.what) {
      case 'd': done = mkdir(name.c_str(), 0755); break;
      case 'f': folder.write(s.name, s.from); break;
      case 'e': folder.setEntry("dsin.txt", s.name, s.from); break;
      case 'c': folder.write(s.name, folder.read(s.from)); break;
      case 'm': done = rename(folder.file(s.from).c_str(), name.c_str()); break;
      case 'h': done = link(folder.file(s.from).c_str(), name.c_str()); break;
      case 's':
        done = symlink(s.from[0] == '@' ? folder.file(s.from + 1).c_str() : s.from, name.c_str());
        break;
      default: done = -1; break;
    }
    EXPECT_EQ(done, 0) << s.what << " " << s.name;
    if (done != 0) return false;
  }
  return true;
}

// The arguments of a run, and a text naming them and the steps before it;
// "@name" stands for the file's absolute path.
std::vector<std::string> argumentsIn(const VelkrunFolder &folder,
                                     const std::vector<std::string> &arguments,
                                     const std::vector<Step> &steps, std::string *what) {
  for (const Step &s : steps) {
    if (s.what == 'f') continue;
    *what += std::string("(") + s.what + " " + (s.from != nullptr ? s.from : "") + " " + s.name +
             ") ";
  }
  std::vector<std::string> result;
  for (const std::string &a : arguments) {
    result.push_back(a.rfind('@', 0) == 0 ? folder.file(a.substr(1)) : a);
    *what += a + " ";
  }
  return result;
}

// The old files a run removes first spare the way to every file it reads: the
// file's own directory entry, however its path is spelled, and every symbolic
// link followed to reach it, in any folder of the path. Another name of the same
// file, a hard link, goes as any old name does, and the run writes afresh there:
// the file it reads keeps its bytes. So does a file the run writes without
// removing it first (the final state, the verify file, a multi-simulation's
// numbered results) when it is another name of a file the run reads; the very
// entry of a multi-simulation table refuses the run that would write there.
TEST(VelkrunCommandLine, AFileTheRunReadsKeepsItsBytesWhateverNameTheRunWrites) {
  const char *const table = "gain.k\n2\n3\n";
  const char *const header = "time;gain.y\n";
  struct Case {
    std::vector<Step> steps;
    std::vector<std::string> arguments;
    // A file the run reads, by the path it is given: it keeps its bytes and
    // every link on its way (null: none).
    const char *keeps;
    const char *fresh;  // another name of it: a file of its own after the run
    const char *key, *value;  // an entry of the input file, or none
    const char *refusal = nullptr;  // the text of a run refused on the way
  } cases[] = {
      {{{'h', "dsin.txt", "dsres.mat"}}, {}, "dsin.txt", "dsres.mat", nullptr, nullptr},
      {{{'h', "dsin.txt", "dsshare.txt"}}, {}, "dsin.txt", "dsshare.txt", "lshare", "1"},
      {{{'h', "dsin.txt", "out.mat"}}, {"dsin.txt", "out.mat"}, "dsin.txt", "out.mat", nullptr,
       nullptr},
      // An input file whose own name is on the list.
      {{{'m', "dsin.txt", "dsres.txt"}}, {"dsres.txt"}, "dsres.txt", nullptr, nullptr, nullptr},
      {{{'m', "dsin.txt", "dsres.txt"}}, {"./dsres.txt"}, "dsres.txt", nullptr, nullptr, nullptr},
      {{{'m', "dsin.txt", "dsres.txt"}}, {"@dsres.txt"}, "dsres.txt", nullptr, nullptr, nullptr},
      {{{'m', "dsin.txt", "dsres.txt"}, {'d', nullptr, "sub"}},
       {"sub/../dsres.txt"}, "dsres.txt", nullptr, nullptr, nullptr},
      {{{'m', "dsin.txt", "dsres.txt"}, {'s', "dsres.txt", "in.txt"}},
       {"in.txt"}, "dsres.txt", nullptr, nullptr, nullptr},
      {{{'s', "dsin.txt", "dsres.txt"}}, {"dsres.txt"}, "dsres.txt", nullptr, nullptr, nullptr},
      // A link to a folder on the way.
      {{{'d', nullptr, "real"}, {'d', nullptr, "sub"}, {'m', "dsin.txt", "real/dsin.txt"},
        {'s', "sub/../real", "dsres.txt"}},
       {"dsres.txt/dsin.txt"}, "dsres.txt/dsin.txt", nullptr, nullptr, nullptr},
      {{{'d', nullptr, "real"}, {'f', kTrajectory, "real/dsu.txt"}, {'s', "real", "timers.txt"}},
       {"-u", "timers.txt/dsu.txt"}, "timers.txt/dsu.txt", nullptr, nullptr, nullptr},
      {{{'d', nullptr, "real"}, {'f', "gain.k\n2\n", "real/multIn.csv"},
        {'f', "time;gain.y\n", "multOutHeader.csv"}, {'s', "real", "eventlog.txt"}},
       {"-m", "-1", "eventlog.txt/multIn.csv"}, "eventlog.txt/multIn.csv", nullptr, nullptr,
       nullptr},
      {{{'d', nullptr, "real"}, {'f', kTrajectory, "real/dsu.txt"}, {'s', "real", "link"},
        {'s', "@link", "timers.txt"}},
       {"-u", "timers.txt/dsu.txt"}, "timers.txt/dsu.txt", nullptr, nullptr, nullptr},
      // The result written over the input file, as asked.
      {{}, {"dsin.txt", "dsin.txt"}, nullptr, nullptr, nullptr, nullptr},
      // Names written without removing them first.
      {{{'h', "dsin.txt", "dsfinal.txt"}}, {}, "dsin.txt", "dsfinal.txt", nullptr, nullptr},
      {{{'s', "dsin.txt", "dsfinal.txt"}}, {}, "dsin.txt", "dsfinal.txt", nullptr, nullptr},
      {{{'h', "dsin.txt", "final.txt"}}, {"-f", "final.txt"}, "dsin.txt", "final.txt", nullptr,
       nullptr},
      {{{'h', "dsin.txt", "dsinver.txt"}}, {"-v"}, "dsin.txt", "dsinver.txt", nullptr, nullptr},
      {{{'c', "dsin.txt", "defs.txt"}, {'h', "defs.txt", "dsfinal.txt"}},
       {"-d", "defs.txt"}, "defs.txt", "dsfinal.txt", nullptr, nullptr},
      {{{'f', table, "multIn.csv"}, {'f', header, "multOutHeader.csv"},
        {'h', "multOutHeader.csv", "dsres1.mat"}},
       {"-m"}, "multOutHeader.csv", "dsres1.mat", nullptr, nullptr},
      {{{'f', table, "multIn.csv"}, {'f', header, "multOutHeader.csv"},
        {'h', "multIn.csv", "dsres2.mat"}},
       {"-m"}, "multIn.csv", "dsres2.mat", nullptr, nullptr},
      // A table's own entry: the run that would write there is refused, the
      // others run.
      {{{'f', table, "dsres2.mat"}, {'f', header, "multOutHeader.csv"}},
       {"-m", "-1", "dsres2.mat"}, "dsres2.mat", nullptr, nullptr, nullptr,
       "The multi-simulation input is read from file \"dsres2.mat\", which is also the result "
       "file\n\"dsres2.mat\" of row 2 of the multi-simulation: that row's run is refused"},
      {{{'f', table, "multIn.csv"}, {'f', header, "dsres1.mat"}},
       {"-m", "-2", "dsres1.mat"}, "dsres1.mat", nullptr, nullptr, nullptr,
       "The multi-simulation output header is read from file \"dsres1.mat\", which is also the "
       "result file\n\"dsres1.mat\""},
  };
  for (const Case &c : cases) {
    Simulation folder;
    std::string what;
    const std::vector<std::string> arguments = argumentsIn(folder, c.arguments, c.steps, &what);
    if (c.key != nullptr) folder.setEntry("dsin.txt", c.key, c.value);
    folder.write("dsu.txt", kTrajectory);
    ASSERT_TRUE(prepare(folder, c.steps)) << what;
    const std::string bytes = c.keeps != nullptr ? folder.read(c.keeps) : "";
    const Outcome out = folder.run(arguments);
    EXPECT_EQ(out.exitCode, 0) << what << "\n" << out.output;
    EXPECT_FALSE(contains(out.output, "start-value")) << what << ": u from the file\n" << out.output;
    EXPECT_FALSE(contains(out.output, "Cannot open")) << what << "\n" << out.output;
    EXPECT_TRUE(c.refusal != nullptr ? contains(out.output, c.refusal)
                                     : !contains(out.output, "is refused"))
        << what << "\n" << out.output;
    if (c.keeps == nullptr) continue;
    EXPECT_EQ(folder.exists(c.keeps) ? folder.read(c.keeps) : "(removed)", bytes) << what;
    if (c.fresh != nullptr) {
      struct stat written {}, kept {};
      EXPECT_TRUE(lstat(folder.file(c.fresh).c_str(), &written) == 0 &&
                  stat(folder.file(c.keeps).c_str(), &kept) == 0 && S_ISREG(written.st_mode) &&
                  written.st_ino != kept.st_ino)
          << what << ": " << c.fresh << " is a file of its own";
    }
  }
}

// A log or table opened before the run has read a file would cut that file
// short: a run that reads the input file refuses a log that is that file, and a
// multi-simulation a log or output table that is its parameter table or header
// (by any name of it), on the console and before anything is opened or removed.
// A file that is only read may be named twice.
TEST(VelkrunCommandLine, LogOrTableOverAFileStillToBeReadIsRefused) {
  struct Case {
    std::vector<Step> steps;
    std::vector<std::string> arguments;
    const char *read;     // the file read: it keeps its bytes
    const char *refusal;  // null: not refused
  } cases[] = {
      {{}, {"-w", "dsin.txt"}, "dsin.txt",
       "The velkrun input is read from file \"dsin.txt\", which is also the log file\n"
       "\"dsin.txt\" of this run: the run is refused so as not to overwrite it.\n"},
      {{{'m', "dsin.txt", "in.txt"}}, {"-w", "./in.txt", "in.txt"}, "in.txt",
       "The velkrun input is read from file \"in.txt\", which is also the log file\n"
       "\"./in.txt\""},
      {{{'h', "dsin.txt", "run.log"}}, {"-w", "run.log"}, "dsin.txt",
       "which is also the log file\n\"run.log\""},
      {{{'s', "dsin.txt", "run.log"}}, {"-t", "-w", "run.log"}, "dsin.txt",
       "which is also the log file\n\"run.log\""},
      {{}, {"-m", "-w", "multIn.csv"}, "multIn.csv",
       "The multi-simulation input is read from file \"multIn.csv\", which is also the log "
       "file\n\"multIn.csv\""},
      {{}, {"-m", "-w", "multOutHeader.csv"}, "multOutHeader.csv",
       "The multi-simulation output header is read from file \"multOutHeader.csv\", which is "
       "also the log file\n\"multOutHeader.csv\""},
      {{}, {"-m", "-3", "multIn.csv"}, "multIn.csv",
       "The multi-simulation input is read from file \"multIn.csv\", which is also the "
       "multi-simulation output file\n\"multIn.csv\""},
      {{}, {"-m", "-3", "multOutHeader.csv"}, "multOutHeader.csv",
       "The multi-simulation output header is read from file \"multOutHeader.csv\", which is "
       "also the multi-simulation output file\n\"multOutHeader.csv\""},
      {{{'h', "multIn.csv", "table.csv"}}, {"-m", "-1", "table.csv", "-3", "multIn.csv"},
       "table.csv", "which is also the multi-simulation output file\n\"multIn.csv\""},
      {{{'f', "time;gain.y\n", "head.csv"}}, {"-M", "-2", "head.csv", "-3", "./head.csv"},
       "head.csv", "which is also the multi-simulation output file\n\"./head.csv\""},
      {{{'c', "dsin.txt", "defs.txt"}}, {"-w", "defs.txt", "-d", "defs.txt"}, "defs.txt",
       "The velkrun default input is read from file \"defs.txt\", which is also the log file\n"
       "\"defs.txt\" of this run: the run is refused so as not to overwrite it.\n"},
      {{{'c', "dsin.txt", "defs.txt"}, {'h', "defs.txt", "run.log"}},
       {"-i", "-d", "./defs.txt", "-w", "run.log", "new.txt"}, "defs.txt",
       "The velkrun default input is read from file \"./defs.txt\", which is also the log "
       "file\n\"run.log\""},
      // Only read.
      {{}, {"-m", "-1", "dsin.txt"}, "dsin.txt", nullptr},
      {{}, {"-m", "-2", "dsin.txt"}, "dsin.txt", nullptr},
      // Help consumes no file of the modelling tool's, nor does -i; a device
      // loses nothing to a second writer.
      {{{'c', "dsin.txt", "stop"}}, {"-h", "stop"}, "stop", nullptr},
      {{}, {"-h", "-w", "stop"}, "dsin.txt", nullptr},
      {{}, {"-i", "request"}, "dsin.txt", nullptr},
      {{{'s', "/dev/null", "failure"}}, {"-h", "-w", "/dev/null"}, "dsin.txt", nullptr},
  };
  for (const Case &c : cases) {
    Simulation folder;
    std::string what;
    const std::vector<std::string> arguments = argumentsIn(folder, c.arguments, c.steps, &what);
    folder.write("multIn.csv", "gain.k\n2\n");
    folder.write("multOutHeader.csv", "time;gain.y\n");
    const std::string log = "the log of an earlier run\n";
    folder.write("dslog.txt", log);
    for (const char *name : kOldFiles) folder.write(name, "stale\n");
    ASSERT_TRUE(prepare(folder, c.steps)) << what;
    const std::string bytes = folder.read(c.read);
    const Outcome out = folder.run(arguments);
    EXPECT_EQ(folder.exists(c.read) ? folder.read(c.read) : "(removed)", bytes) << what;
    if (c.refusal == nullptr) {
      EXPECT_FALSE(contains(out.output, "is refused")) << what << "\n" << out.output;
      continue;
    }
    EXPECT_EQ(out.exitCode, 2) << what << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, "... Error message from velkrun\nThe ") &&
                contains(out.output, c.refusal))
        << what << "\n" << out.output;
    EXPECT_FALSE(contains(out.output, "velkrun started")) << what << "\n" << out.output;
    EXPECT_EQ(folder.read("dslog.txt"), log) << what;
    for (const char *name : kOldFiles) {
      EXPECT_EQ(folder.exists(name) ? folder.read(name) : "(removed)", "stale\n") << what << name;
    }
    EXPECT_FALSE(folder.exists("failure")) << what;
    EXPECT_FALSE(folder.exists("multOut.csv")) << what;
  }
}

// Help, examples and a command line with an option error open the log and write
// the end markers too: they are held to the same rule as a run, so a typo never
// writes the log over a file the command line names for reading (by any name, a
// file named after the option error included). The end markers ("success",
// "failure", "status", a multi-simulation's "status<n>") and the files a run
// consumes for the modelling tool ("stop", "request" and their "bak" names) never
// touch a file the command line names as an input or for writing (the log, the
// input file -i writes, the result, final-state and output table), by the same
// name, any path to it or a link either way: help, examples, an option error and
// a run are refused alike. The refusal goes to the console, an option error and
// the usage after it, and every file stays as it was.
TEST(VelkrunCommandLine, NoLogNorEndMarkerGoesOverAFileTheCommandLineNames) {
  const char *const overSignals = "The input signals are read from file \"";
  const char *const table = "gain.k\n2\n";
  const char *const earlier = "a file of an earlier run\n";
  struct Case {
    std::vector<Step> steps;
    std::vector<std::string> arguments;
    const char *read;     // keeps its bytes
    const char *refusal;
    const char *error;    // the option error printed after it, or null (help, examples)
  } cases[] = {
      {{}, {"-w", "dsu.txt", "-h"}, "dsu.txt", overSignals, nullptr},
      {{}, {"-w", "dsu.txt", "-e"}, "dsu.txt", overSignals, nullptr},
      {{}, {"-w", "dsu.txt", "-q"}, "dsu.txt", overSignals, "velkrun: illegal option \"q\".\n"},
      {{}, {"-w", "dsu.txt", "-N"}, "dsu.txt", overSignals,
       "velkrun: argument for option -d is missing.\n"},
      {{}, {"-w", "dsu.txt", "-f"}, "dsu.txt", overSignals,
       "velkrun: argument for option -f is missing.\n"},
      {{{'s', "dsu.txt", "signals.lnk"}}, {"-w", "signals.lnk", "-h"}, "dsu.txt", overSignals,
       nullptr},
      {{{'h', "dsu.txt", "signals.bak"}}, {"-w", "signals.bak", "-q"}, "dsu.txt", overSignals,
       "velkrun: illegal option \"q\".\n"},
      {{{'f', kTrajectory, "other.txt"}}, {"-u", "other.txt", "-w", "other.txt", "-h"},
       "other.txt", overSignals, nullptr},
      {{{'f', kTrajectory, "status"}}, {"-u", "status", "-h"}, "status",
       "which is also the status file\n\"status\"", nullptr},
      {{}, {"-w", "dsin.txt", "-q"}, "dsin.txt",
       "The velkrun input is read from file \"dsin.txt\", which is also the log file\n",
       "velkrun: illegal option \"q\".\n"},
      {{}, {"-w", "multIn.csv", "-m", "-q"}, "multIn.csv",
       "The multi-simulation input is read from file \"multIn.csv\", which is also the log "
       "file\n",
       "velkrun: illegal option \"q\".\n"},
      // Named after the option error, which ends the reading of the options.
      {{{'f', kTrajectory, "signals.txt"}}, {"-w", "signals.txt", "-q", "-u", "signals.txt"},
       "signals.txt", overSignals, "velkrun: illegal option \"q\".\n"},
      {{{'c', "dsin.txt", "in.txt"}}, {"-w", "in.txt", "-xs", "in.txt"}, "in.txt",
       "The velkrun input is read from file \"in.txt\", which is also the log file\n",
       "velkrun: illegal option \"x\".\n"},
      // An input file named like an end marker.
      {{{'c', "dsin.txt", "failure"}}, {"-h", "failure"}, "failure",
       "The velkrun input is read from file \"failure\", which is also the status file\n"
       "\"failure\" of this run: the run is refused so as not to overwrite it.\n",
       nullptr},
      {{{'c', "dsin.txt", "status"}}, {"-e", "status"}, "status",
       "The velkrun input is read from file \"status\", which is also the status file\n"
       "\"status\"",
       nullptr},
      {{{'c', "dsin.txt", "failure"}}, {"failure"}, "failure",
       "read from file \"failure\", which is also the status file\n\"failure\"", nullptr},
      {{{'c', "dsin.txt", "status"}}, {"-q", "status"}, "status",
       "read from file \"status\", which is also the status file\n\"status\"",
       "velkrun: illegal option \"q\".\n"},
      {{{'c', "dsin.txt", "status"}}, {"-h", "@status"}, "status",
       "which is also the status file\n\"status\"", nullptr},
      {{{'c', "dsin.txt", "failure"}, {'d', nullptr, "sub"}}, {"sub/../failure"}, "failure",
       "read from file \"sub/../failure\", which is also the status file\n\"failure\"",
       nullptr},
      {{{'c', "dsin.txt", "failure"}, {'s', "failure", "in.lnk"}}, {"in.lnk"}, "failure",
       "read from file \"in.lnk\", which is also the status file\n\"failure\"", nullptr},
      {{{'c', "dsin.txt", "failure"}, {'h', "failure", "in.txt"}}, {"-t", "in.txt"}, "in.txt",
       "read from file \"in.txt\", which is also the status file\n\"failure\"", nullptr},
      // A marker that is a link to the input file.
      {{{'s', "dsin.txt", "status"}}, {"-h"}, "dsin.txt",
       "read from file \"dsin.txt\", which is also the status file\n\"status\"", nullptr},
      {{{'h', "dsin.txt", "status"}}, {"-e"}, "dsin.txt",
       "read from file \"dsin.txt\", which is also the status file\n\"status\"", nullptr},
      {{{'h', "dsin.txt", "status"}}, {}, "dsin.txt",
       "read from file \"dsin.txt\", which is also the status file\n\"status\"", nullptr},
      {{{'s', "@dsin.txt", "failure"}}, {"-l"}, "dsin.txt",
       "read from file \"dsin.txt\", which is also the status file\n\"failure\"", nullptr},
      // The defaults file, the input signals and the tables alike.
      {{{'c', "dsin.txt", "failure"}}, {"-d", "failure"}, "failure",
       "The velkrun default input is read from file \"failure\", which is also the status "
       "file\n\"failure\"",
       nullptr},
      {{{'c', "dsin.txt", "status"}}, {"-i", "-d", "./status", "new.txt"}, "status",
       "The velkrun default input is read from file \"./status\", which is also the status "
       "file\n\"status\"",
       nullptr},
      {{{'c', "dsin.txt", "defs.txt"}, {'h', "defs.txt", "failure"}}, {"-d", "defs.txt", "-q"},
       "defs.txt", "read from file \"defs.txt\", which is also the status file\n\"failure\"",
       "velkrun: illegal option \"q\".\n"},
      {{{'f', table, "failure"}}, {"-1", "failure"}, "failure",
       "The multi-simulation input is read from file \"failure\", which is also the status "
       "file\n\"failure\"",
       nullptr},
      {{{'f', "time;gain.y\n", "head.csv"}, {'s', "head.csv", "status"}},
       {"-m", "-2", "head.csv"}, "head.csv",
       "The multi-simulation output header is read from file \"head.csv\", which is also the "
       "status file\n\"status\"",
       nullptr},
      {{{'c', "dsin.txt", "status0"}}, {"-m", "status0"}, "status0",
       "read from file \"status0\", which is also the status file\n\"status0\"", nullptr},
      {{{'c', "dsin.txt", "status7"}, {'s', "status7", "in.txt"}},
       {"-m", "-1", "multIn7.csv", "in.txt"}, "status7",
       "read from file \"in.txt\", which is also the status file\n\"status7\"", nullptr},
      // The files a run consumes when the modelling tool drops them.
      {{{'c', "dsin.txt", "stop"}}, {"stop"}, "stop",
       "The velkrun input is read from file \"stop\", which is also the stop file\n\"stop\" "
       "of this run: the run is refused so as not to remove it.\n",
       nullptr},
      {{{'c', "dsin.txt", "request"}}, {"-l", "-d", "request"}, "request",
       "read from file \"request\", which is also the request file\n\"request\"", nullptr},
      {{{'c', "dsin.txt", "stopbak"}}, {"-t", "stopbak"}, "stopbak",
       "read from file \"stopbak\", which is also the stop file's backup\n\"stopbak\"",
       nullptr},
      {{{'f', table, "requestbak"}}, {"-m", "-1", "requestbak"}, "requestbak",
       "which is also the request file's backup\n\"requestbak\"", nullptr},
      // A file the command line names for writing, named like one of them.
      {{}, {"-i", "status"}, "dsin.txt",
       "The input file \"status\" is also the status file\n\"status\" of this run: the run "
       "is refused so as not to overwrite it.\n",
       nullptr},
      {{{'f', earlier, "failure"}}, {"-i", "failure"}, "failure",
       "The input file \"failure\" is also the status file\n\"failure\" of this run", nullptr},
      {{{'f', earlier, "success"}}, {"dsin.txt", "success"}, "success",
       "The result file \"success\" is also the status file\n\"success\" of this run", nullptr},
      {{{'f', earlier, "success"}}, {"-t", "dsin.txt", "./success"}, "success",
       "The initial value result file \"./success\" is also the status file\n\"success\" of "
       "this run",
       nullptr},
      {{}, {"-w", "status"}, "dsin.txt",
       "The log file \"status\" is also the status file\n\"status\" of this run", nullptr},
      {{{'f', earlier, "failure"}}, {"-f", "failure"}, "failure",
       "The final-state file \"failure\" is also the status file\n\"failure\" of this run",
       nullptr},
      {{}, {"-m", "-3", "status"}, "multIn.csv",
       "The multi-simulation output file \"status\" is also the status file\n\"status\" of "
       "this run",
       nullptr},
      {{}, {"-m", "-w", "status0"}, "multIn.csv",
       "The log file \"status0\" is also the status file\n\"status0\" of this run", nullptr},
      {{{'e', "100000", "nInterval"}}, {"-L", "0.001", "-w", "stop"}, "dsin.txt",
       "The log file \"stop\" is also the stop file\n\"stop\" of this run: the run is "
       "refused so as not to remove it.\n",
       nullptr},
      {{}, {"-l", "dsin.txt", "@request"}, "dsin.txt",
       "is also the request file\n\"request\" of this run: the run is refused so as not to "
       "remove it.\n",
       nullptr},
      // ... by a path, a link either way, or a link to where the file is yet to be.
      {{{'d', nullptr, "sub"}}, {"-w", "sub/../failure", "-q"}, "dsin.txt",
       "The log file \"sub/../failure\" is also the status file\n\"failure\" of this run",
       "velkrun: illegal option \"q\".\n"},
      {{{'s', "status", "in.lnk"}}, {"-i", "in.lnk"}, "dsin.txt",
       "The input file \"in.lnk\" is also the status file\n\"status\" of this run", nullptr},
      {{{'s', "new.txt", "status"}}, {"-i", "new.txt"}, "dsin.txt",
       "The input file \"new.txt\" is also the status file\n\"status\" of this run", nullptr},
      {{{'f', earlier, "status"}, {'h', "status", "log.txt"}}, {"-h", "-w", "log.txt"}, "log.txt",
       "The log file \"log.txt\" is also the status file\n\"status\" of this run", nullptr},
      {{{'s', "dslog.txt", "status"}}, {"-e"}, "dslog.txt",
       "The log file \"dslog.txt\" is also the status file\n\"status\" of this run", nullptr},
  };
  for (const Case &c : cases) {
    Simulation folder;
    std::string what;
    const std::vector<std::string> arguments = argumentsIn(folder, c.arguments, c.steps, &what);
    folder.write("dsu.txt", kTrajectory);
    folder.write("multIn.csv", table);
    folder.write("multIn7.csv", table);
    folder.write("multOutHeader.csv", "time;gain.y\n");
    const std::string log = "the log of an earlier run\n";
    folder.write("dslog.txt", log);
    folder.write("success", "Finished\n");
    ASSERT_TRUE(prepare(folder, c.steps)) << what;
    const std::string bytes = folder.read(c.read);
    // The modelling tool's files as the earlier run left them.
    const char *const toolFiles[] = {"success", "failure",  "status",  "status0",
                                     "stop",    "request",  "stopbak", "requestbak"};
    std::vector<std::string> before;
    for (const char *name : toolFiles) {
      before.push_back(folder.exists(name) ? folder.read(name) : "(none)");
    }
    const Outcome out = folder.run(arguments);
    EXPECT_EQ(folder.read(c.read), bytes) << what;
    EXPECT_EQ(out.exitCode, 2) << what << "\n" << out.output;
    const size_t refusal = out.output.find(c.refusal);
    EXPECT_EQ(out.output.rfind("\n... Error message from velkrun\nThe ", 0), 0u)
        << what << "\n" << out.output;
    EXPECT_NE(refusal, std::string::npos) << what << "\n" << out.output;
    EXPECT_FALSE(contains(out.output, "velkrun started")) << what << "\n" << out.output;
    if (c.error != nullptr) {
      const size_t error = out.output.find(c.error);
      EXPECT_TRUE(refusal < error && error < out.output.find(kUsage) &&
                  out.output.find(kUsage) != std::string::npos)
          << what << "\n" << out.output;
    } else {
      EXPECT_FALSE(contains(out.output, "Usage:") || contains(out.output, "Examples for"))
          << what << "\n" << out.output;
    }
    EXPECT_EQ(folder.read("dslog.txt"), log) << what;
    int i = 0;
    for (const char *name : toolFiles) {
      EXPECT_EQ(folder.exists(name) ? folder.read(name) : "(none)", before[i++])
          << what << ": " << name;
    }
  }
}

// Once the input file is read, the files its settings name are held to the same
// rule: a result file by its default name, the verify file, a multi-simulation's
// numbered result file. A single run is refused before it writes anything but
// the log; a multi-simulation refuses that row's run alone.
TEST(VelkrunCommandLine, NoEndMarkerGoesOverAFileTheSettingsName) {
  struct Case {
    std::vector<Step> steps;
    std::vector<std::string> arguments;
    const char *refusal;
    int exitCode;
    const char *absent;  // not made by the refused run
    const char *made;    // made by the runs that go on, or null
  } cases[] = {
      {{{'s', "dsres.mat", "status"}}, {},
       "The result file \"dsres.mat\" is also the status file\n\"status\" of this run: the "
       "run is refused so as not to overwrite it.\n",
       2, "dsres.mat", nullptr},
      {{{'s', "status", "dsinver.txt"}}, {"-v"},
       "The verify input file \"dsinver.txt\" is also the status file\n\"status\" of this run",
       2, "status", nullptr},
      {{{'s', "status", "dsres1.mat"}}, {"-m"},
       "The result file \"dsres1.mat\" is also the status file\n\"status\" of row 1 of the "
       "multi-simulation: that row's run is refused so as not to\noverwrite it; the other runs "
       "go on.\n",
       0, nullptr, "dsres2.mat"},
  };
  for (const Case &c : cases) {
    Simulation folder;
    std::string what;
    const std::vector<std::string> arguments = argumentsIn(folder, c.arguments, c.steps, &what);
    folder.write("multIn.csv", "gain.k\n2\n3\n");
    folder.write("multOutHeader.csv", "time;gain.y\n");
    ASSERT_TRUE(prepare(folder, c.steps)) << what;
    const Outcome out = folder.run(arguments);
    EXPECT_EQ(out.exitCode, c.exitCode) << what << "\n" << out.output;
    EXPECT_TRUE(contains(out.output, c.refusal) && contains(folder.read("dslog.txt"), c.refusal))
        << what << "\n" << out.output;
    EXPECT_FALSE(c.absent != nullptr && folder.exists(c.absent)) << what;
    EXPECT_TRUE(c.made == nullptr || folder.exists(c.made)) << what;
  }
}

// Old results, share and diagnostics files go before a run whatever they are: a
// link goes as a link (never its target), a directory when it is empty, a pipe as
// any file. A device node stays, and so does a link that leads to a device or a
// pipe: the run writes to what the name leads to, and a result that cannot be
// written there fails the run.
TEST(VelkrunCommandLine, OldFilesGoWhateverTheyAreButDevicesStay) {
  Simulation folder;
  ASSERT_EQ(mkdir(folder.file("elsewhere").c_str(), 0755), 0);
  folder.write("elsewhere/precious.mat", "precious\n");
  folder.write("kept.txt", "kept\n");
  ASSERT_EQ(symlink("elsewhere/precious.mat", folder.file("dsres.mat").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere/nothing.txt", folder.file("dsres.txt").c_str()), 0);
  ASSERT_EQ(symlink("kept.txt", folder.file("diagnostics.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(folder.file("eventlog.txt").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.file("dsshare.txt").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.file("timers.txt").c_str(), 0755), 0);
  folder.write("timers.txt/inside", "inside\n");
  const Outcome out = folder.run({});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  struct stat info {};
  EXPECT_TRUE(lstat(folder.file("dsres.mat").c_str(), &info) == 0 && S_ISREG(info.st_mode))
      << "the result, written afresh";
  EXPECT_TRUE(folder.read("elsewhere/precious.mat") == "precious\n") << "the target is untouched";
  EXPECT_FALSE(folder.exists("elsewhere/nothing.txt")) << "nothing made where a link pointed";
  EXPECT_NE(lstat(folder.file("dsres.txt").c_str(), &info), 0) << "the dangling link went";
  EXPECT_NE(lstat(folder.file("diagnostics.txt").c_str(), &info), 0);
  EXPECT_EQ(folder.read("kept.txt"), "kept\n");
  EXPECT_NE(lstat(folder.file("eventlog.txt").c_str(), &info), 0) << "the pipe went";
  EXPECT_NE(lstat(folder.file("dsshare.txt").c_str(), &info), 0) << "the empty directory went";
  EXPECT_EQ(folder.read("timers.txt/inside"), "inside\n") << "a full directory stays";

  // A directory as the result: it stays, and the run fails.
  ASSERT_EQ(mkdir(folder.file("out.mat").c_str(), 0755), 0);
  folder.write("out.mat/inside", "inside\n");
  const Outcome directory = folder.run({"dsin.txt", "out.mat"});
  EXPECT_EQ(directory.exitCode, 2) << directory.output;
  EXPECT_EQ(folder.read("out.mat/inside"), "inside\n");

  // Links to devices stay and are written through.
  ASSERT_EQ(symlink("/dev/null", folder.file("null.mat").c_str()), 0);
  const Outcome null = folder.run({"dsin.txt", "null.mat"});
  EXPECT_EQ(null.exitCode, 0) << null.output;
  EXPECT_TRUE(lstat(folder.file("null.mat").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
  if (haveDevFull()) {
    ASSERT_EQ(symlink("/dev/full", folder.file("full.mat").c_str()), 0);
    const Outcome full = folder.run({"dsin.txt", "full.mat"});
    EXPECT_EQ(full.exitCode, 2) << full.output;
    EXPECT_TRUE(contains(full.output, "\"full.mat\"")) << full.output;
    EXPECT_TRUE(contains(full.output, "ERROR: The simulation of tarvane FAILED")) << full.output;
    EXPECT_TRUE(lstat(folder.file("full.mat").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
  }
  // A device node of its own (only root may make one): it stays.
  if (mknod(folder.file("device.mat").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const Outcome device = folder.run({"dsin.txt", "device.mat"});
    EXPECT_EQ(device.exitCode, 0) << device.output;
    EXPECT_TRUE(lstat(folder.file("device.mat").c_str(), &info) == 0 && S_ISCHR(info.st_mode));
  }
}

TEST(VelkrunCommandLine, InputFilesInTextBinaryAndOldFormat) {
  VelkrunFolder folder;
  const Outcome binary = folder.run({"-ib", "dsin.mat"});
  EXPECT_EQ(binary.exitCode, 0) << binary.output;
  EXPECT_TRUE(contains(binary.output, "... \"dsin.mat\" creating (velkrun input file).\n"));
  const std::string bytes = folder.read("dsin.mat");
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_NE(bytes[0], '#') << "a binary matrix file";
  EXPECT_FALSE(folder.exists("dsin.txt"));
  const Outcome fromBinary = folder.run({"dsin.mat"});
  EXPECT_EQ(fromBinary.exitCode, 0) << fromBinary.output;

  const Outcome old = folder.run({"-io", "old.txt"});
  EXPECT_EQ(old.exitCode, 0) << old.output;
  EXPECT_TRUE(contains(old.output,
                       "... \"old.txt\" creating (velkrun input file of velkrun version 4.1).\n"));
  EXPECT_TRUE(contains(folder.read("old.txt"), "\n1.1\n"));

  const Outcome timer = folder.run({"-ir", "timer.txt"});
  EXPECT_EQ(timer.exitCode, 0) << timer.output;
  const std::string timerInput = folder.read("timer.txt");
  EXPECT_TRUE(contains(timerInput, "      11                   # Algorithm")) << timerInput;
  EXPECT_TRUE(contains(timerInput, "       5                   # grid")) << timerInput;
  EXPECT_TRUE(contains(timerInput, " 1                         # lshare")) << timerInput;

  const Outcome missing = folder.run({"nosuch.txt"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(contains(missing.output, "\n... Error message from velkrun\n")) << missing.output;
  EXPECT_TRUE(contains(missing.output, "nosuch.txt")) << missing.output;
}

TEST(VelkrunCommandLine, ResultSwitchZeroWritesNoResults) {
  Simulation folder;
  folder.setEntry("dsin.txt", "lres", "0");
  const Outcome out = folder.run({});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_TRUE(contains(out.output,
                       "results will NOT be written to file \"dsres.mat\", because \"lres=0\".\n"));
  EXPECT_FALSE(folder.exists("dsres.mat"));
}

TEST(VelkrunCommandLine, FilesNamedOrSwitchedOffByOptions) {
  Simulation folder;
  const Outcome named = folder.run({"-f", "end.txt", "-w", "run.log", "-c", "touch after-end",
                                    "-v", "dsin.txt", "out.mat"});
  EXPECT_EQ(named.exitCode, 0) << named.output;
  for (const char *name : {"end.txt", "run.log", "after-end", "dsinver.txt", "out.mat"}) {
    EXPECT_TRUE(folder.exists(name)) << name;
  }
  for (const char *name : {"dsfinal.txt", "dslog.txt", "dsres.mat"}) {
    EXPECT_FALSE(folder.exists(name)) << name;
  }
  EXPECT_TRUE(contains(folder.read("run.log"), "SUCCESSFUL simulation of tarvane"));

  const Outcome none = folder.run({"-f", "nolog", "-w", "nolog"});
  EXPECT_EQ(none.exitCode, 0) << none.output;
  EXPECT_FALSE(folder.exists("dsfinal.txt"));
  EXPECT_FALSE(folder.exists("dslog.txt"));
  EXPECT_TRUE(contains(none.output, "SUCCESSFUL simulation of tarvane")) << "still on the console";

  const Outcome prefixed = folder.run({"-p", "-L", "2"});
  EXPECT_EQ(prefixed.exitCode, 0) << prefixed.output;
  EXPECT_TRUE(contains(folder.read("dslog.txt"), "velkrun | SUCCESSFUL simulation of tarvane"));
}

// With lshare 1 a run writes "dsshare.txt": the parameters with their values and
// the result variables' names.
TEST(VelkrunCommandLine, SharedMemoryInfoFile) {
  Simulation folder;
  folder.setEntry("dsin.txt", "lshare", "1");
  folder.setInitialValue("dsin.txt", "gain.k", "2.5");
  const Outcome out = folder.run({});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_TRUE(contains(out.output, "... \"dsshare.txt\" creating (shared memory info-file)\n"));
  UdsShare share;
  udsShareInit(&share);
  ASSERT_EQ(udsShareRead(folder.file("dsshare.txt").c_str(), &share), 0);
  ASSERT_EQ(share.ndp + share.nip + share.nlp, 1);
  EXPECT_STREQ(share.paramNames[0], "gain.k");
  EXPECT_EQ(share.param[0], 2.5);
  std::vector<std::string> results(share.resNames, share.resNames + share.nres);
  EXPECT_NE(std::find(results.begin(), results.end(), "gain.y"), results.end());
  udsShareDestroy(&share);
}

TEST(VelkrunCommandLine, DefaultsFileAndTrim) {
  Simulation folder;
  // The defaults file sets gain.k; the input file then has the last word.
  ASSERT_EQ(folder.run({"-i", "defaults.txt"}).exitCode, 0);
  folder.setInitialValue("defaults.txt", "gain.k", "7");
  folder.setEntry("defaults.txt", "StopTime", "5");
  const Outcome trimmed = folder.run({"-tn", "-d", "defaults.txt", "dsin.txt", "trim.txt"});
  EXPECT_EQ(trimmed.exitCode, 0) << trimmed.output;
  EXPECT_TRUE(contains(trimmed.output,
                       "... \"defaults.txt\" loading (velkrun default input file)\n"));
  EXPECT_TRUE(contains(trimmed.output, "... \"trim.txt\" creating (initial value result file)\n"));
  const std::string trim = folder.read("trim.txt");
  EXPECT_TRUE(contains(trim, "Generated by initial value calculation of Velkrun")) << trim;
  EXPECT_TRUE(contains(trim, "       1                   # StopTime")) << trim;
}

// Trim with gain.y = gain.k * u fixed at 6 and u free: with gain.k fixed at 3 the
// nonlinear solver finds u = 2; with gain.k free too the optimizer keeps both as
// close to their start value 1 as the constraint allows, gain.k = u = sqrt(6).
TEST(VelkrunCommandLine, TrimSolvesOrOptimizesTheInitialValues) {
  struct Case {
    const char *kindOfK;
    const char *method;
    double k, u;
  } cases[] = {
      {"-1", "... solving initial value problem with non-linear equation solver\n"
             "    (1 non-linear equations, tolerance=1.000000e-04).\n", 3, 2},
      {"0", "... solving initial value problem via optimization with\n"
            "    2 tuners and 1 equality constraints (tolerance=1.000000e-04).\n",
       std::sqrt(6.0), std::sqrt(6.0)},
  };
  for (const Case &c : cases) {
    Simulation folder;
    folder.setInitialKind("dsin.txt", "u", "0");
    folder.setInitialValue("dsin.txt", "u", "1");
    folder.setInitialKind("dsin.txt", "gain.k", c.kindOfK);
    folder.setInitialValue("dsin.txt", "gain.k", c.kindOfK[0] == '-' ? "3" : "1");
    folder.setInitialKind("dsin.txt", "gain.y", "-1");
    folder.setInitialValue("dsin.txt", "gain.y", "6");
    const Outcome out = folder.run({"-tn", "dsin.txt", "trim.txt"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_TRUE(contains(out.output, c.method)) << out.output;
    const std::vector<double> u = folder.initialRow("trim.txt", "u");
    const std::vector<double> k = folder.initialRow("trim.txt", "gain.k");
    const std::vector<double> y = folder.initialRow("trim.txt", "gain.y");
    ASSERT_TRUE(u.size() == 6 && k.size() == 6 && y.size() == 6) << folder.read("trim.txt");
    EXPECT_NEAR(k[1], c.k, 1e-4 * c.k) << c.kindOfK;
    EXPECT_NEAR(u[1], c.u, 1e-4 * c.u) << c.kindOfK;
    EXPECT_NEAR(y[1], 6.0, 6e-4) << c.kindOfK;
    // -n: inputs and parameters become fixed, auxiliaries free.
    EXPECT_EQ(u[0], -1);
    EXPECT_EQ(k[0], -1);
    EXPECT_EQ(y[0], 0);
  }
}

}  // namespace
