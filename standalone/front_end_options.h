// The command line of the standalone program: option groups ("-ib", "-mR"), the
// options that take a value (the next argument), the file names after them.
#pragma once
#include <cstdint>

// Actions, in the program's numbering.
enum FrontEndAction : int32_t {
  kActionExamples = 0,
  kActionHelp = 1,
  kActionInputFile = 2,
  kActionLinearize = 3,
  kActionTrim = 4,
  kActionSimulate = 5,
};

// What went wrong on the command line (the first problem only).
enum class OptionError : int32_t {
  kNone,
  kSeveralActions,   // "only ONE of the action options ..."
  kMissingArgument,  // of -d, -N, -1, -2, -3 (all as `letter` d), -c, -u, -f or -L (`letter`)
  kIllegal,          // an unknown letter, or -w without a value (`letter`)
  kValueNeeded,      // -N with a value that is no file number (`letter`, `value`)
  kTooManyFiles,     // more than two file names
};

struct FrontEndOptions {
  int32_t action = kActionSimulate;
  int32_t actionCount = 0;
  bool multi = false;
  bool perOutputTime = false;  // -R
  bool stdoutToNul = false;    // -M
  bool continuation = false;   // -C
  int32_t firstResultNumber = -1;
  const char *multiInput = "multIn.csv";
  const char *multiHeader = "multOutHeader.csv";
  const char *multiOutput = "multOut.csv";
  bool binary = false;
  const char *command = nullptr;  // -c
  const char *defaults = nullptr;  // -d
  const char *finalStateFile = nullptr;  // -f; null: the instance's
  bool defaultWeights = false;  // -n
  bool oldFormat = false;       // -o
  bool prefix = false;          // -p
  bool timerDefaults = false;   // -r
  const char *inputSignals = nullptr;  // -u
  bool verify = false;                 // -v
  const char *logFile = "dslog.txt";   // -w
  int32_t progressInterval = -1;       // -L in ms; -1: the instance's (also for -L 0)
  const char *files[2] = {nullptr, nullptr};
  int32_t fileCount = 0;
  OptionError error = OptionError::kNone;
  char letter = 0;
  const char *value = nullptr;  // the refused value of kValueNeeded; null: none given
};

// Parses argv[1..argc-1]; never fails otherwise than through options->error.
// The first option error ends the reading, unless `pastErrors`: then the rest is
// read as well (the error stays the first one), so that every file the command
// line names is known.
FrontEndOptions frontEndParse(int argc, char **argv, bool pastErrors = false);
// What option `letter` (N) needs, for its error line: "a whole number ...".
const char *frontEndValueNeeded(char letter);
// The whole of text as a finite number in "C" conventions (blanks around it
// allowed); false for anything else.
bool frontEndNumber(const char *text, double *value);
