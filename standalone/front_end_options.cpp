// Command line and usage text of the standalone program.
#include <locale.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/c_locale.h"
#include "standalone/front_end.h"
#include "standalone/front_end_options.h"

namespace {

struct UsageLine {
  const char *option;
  const char *description;
};

constexpr UsageLine kActionLines[] = {
    {"-e", "list command examples"},
    {"-h", "list this command summary"},
    {"-i", "generate Velkrun input file"},
    {"-l", "linearize at initial value"},
    {"-s", "simulate [default]"},
    {"-t", "trim (= implicit for -l,-s; initial value calculation)"},
    {"-m", "multi-simulation with results at final time only"},
    {"-mR", "multi-simulation with results at each output time"},
    {"-M", "multi-simulation and stdout redirected to nul"},
};

constexpr UsageLine kAdditionalLines[] = {
    {"-N num", "multi-simulation result files start as dsres<num>.mat"},
    {"-1 file",
     "set default input file for multi-simulation (default multIn.csv) #5 means file-descriptor 5"},
    {"-2 file",
     "set default output header file for multi-simulation (default multOutHeader.csv)"},
    {"-3 file", "set default output file for multi-simulation (default multOut.csv)"},
    {"-C",
     "for multi-simulation use continuation; results from the previous simulation is used to aid "
     "initialization"},
    {"-b", "generate file in binary format (only for -i, -t)"},
    {"-c cmd", "execute command cmd after simulation end"},
    {"-d file", "use input defaults from \"file\""},
    {"-f file",
     "store final states on \"file\" (default: \"dsfinal.txt\"; no log for file=\"nolog\" only "
     "for -s)"},
    {"-n", "if -t successful, use default weights in output file (only for -t)"},
    {"-o", "generate input file in old format (only for -i)"},
    {"-p", "precede output lines by program name (useful for multi-processes)"},
    {"-r", "generate Velkrun input file using timer defaults (only for -i)"},
    {"-u file", "read input signals from \"file\" (default: \"dsu.txt\")"},
    {"-v", "verify input (store complete input in \"dsinver.txt\")"},
    {"-w file", "write log output (default: \"dslog.txt\"; no log for file=\"nolog\")"},
    {"-L int", "output results at most every int seconds"},
};

struct Example {
  const char *arguments;
  const char *explanation;
};

constexpr Example kExamples[] = {
    {"-i", "generate input file dsin.txt"},
    {"-ib dsin.mat", "generate input file dsin.mat in binary format"},
    {"-s", "simulate from dsin.txt into dsres.mat or dsres.txt"},
    {"-tn dsin.txt dsin2.txt", "initial value calculation from dsin.txt into dsin2.txt"},
    {"-s dsin2.txt res.mat", "simulate from dsin2.txt into res.mat"},
    {"-s -u u.mat", "simulate with input signals from u.mat"},
};

// Appends to a bounded buffer; a text that does not fit is cut.
class Text {
 public:
  Text(char *buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = '\0';
  }
  template <typename... Args>
  void add(const char *format, Args... args) {
    if (used_ + 1 >= size_) return;
    const int n = locSnprintf(buffer_ + used_, size_ - used_, format, args...);
    used_ = n < 0 ? size_ - 1 : used_ + static_cast<size_t>(n);
  }

 private:
  char *buffer_;
  size_t size_;
  size_t used_ = 0;
};

void usageLines(Text &text, const UsageLine *lines, size_t count) {
  for (size_t i = 0; i < count; ++i) text.add("    %-9s%s\n", lines[i].option, lines[i].description);
}

bool takesValue(char letter) { return std::strchr("N123cdfuwL", letter) != nullptr; }

// Seconds as milliseconds rounded to nearest; -1 (the instance's interval stays)
// for a value that is not positive.
int32_t milliseconds(const char *seconds) {
  const double s = locAtof(seconds);
  if (!(s > 0)) return -1;
  const double ms = std::round(s * 1000.0);
  return ms < INT_MAX ? static_cast<int32_t>(ms) : INT_MAX;
}

void setError(FrontEndOptions &o, OptionError error, char letter, const char *value = nullptr) {
  if (o.error != OptionError::kNone) return;
  o.error = error;
  o.letter = letter;
  o.value = value;
}

// -N: a whole number (blanks around it allowed) up to INT_MAX, a negative one
// counting as 0; false for anything else. The runs' file numbers go on from it
// in 64 bits, so that every one of them has room.
bool parseFirstResultNumber(const char *text, int32_t *number) {
  const char *c = text;
  while (*c == ' ' || *c == '\t') ++c;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') ++c;
  if (*c < '0' || *c > '9') return false;
  int64_t n = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    n = std::min<int64_t>(n * 10 + (*c - '0'), int64_t{INT_MAX} + 1);  // past INT_MAX: refused
  }
  while (*c == ' ' || *c == '\t') ++c;
  if (*c != '\0' || (!negative && n > INT_MAX)) return false;
  *number = negative ? 0 : static_cast<int32_t>(n);
  return true;
}

// A value option with its value.
void applyValue(FrontEndOptions &o, char letter, const char *value) {
  switch (letter) {
    case 'N':
      if (!parseFirstResultNumber(value, &o.firstResultNumber)) {
        setError(o, OptionError::kValueNeeded, 'N', value);
      }
      break;
    case '1': o.multiInput = value; break;
    case '2': o.multiHeader = value; break;
    case '3': o.multiOutput = value; break;
    case 'c': o.command = value; break;
    case 'd': o.defaults = value; break;
    case 'f': o.finalStateFile = value; break;
    case 'u': o.inputSignals = value; break;
    case 'w': o.logFile = value; break;
    case 'L': o.progressInterval = milliseconds(value); break;
    default: break;
  }
}

// A value option at the end of the command line.
void missingValue(FrontEndOptions &o, char letter) {
  switch (letter) {
    case 'c': setError(o, OptionError::kMissingArgument, 'c'); break;
    case 'u':
      o.verify = true;
      setError(o, OptionError::kMissingArgument, 'u');
      break;
    case 'w': setError(o, OptionError::kIllegal, 'w'); break;
    case 'f':
    case 'L': setError(o, OptionError::kMissingArgument, letter); break;
    // -d, -N, -1, -2 and -3 share one line, which names -d.
    default: setError(o, OptionError::kMissingArgument, 'd'); break;
  }
}

// A letter without a value.
void applyFlag(FrontEndOptions &o, char letter) {
  switch (letter) {
    case 'e': o.action = kActionExamples; break;
    case 'h': o.action = kActionHelp; break;
    case 'i': o.action = kActionInputFile; break;
    case 'l': o.action = kActionLinearize; break;
    case 's': o.action = kActionSimulate; break;
    case 't': o.action = kActionTrim; break;
    case 'm': o.action = kActionSimulate; o.multi = true; break;
    case 'M':
      o.action = kActionSimulate;
      o.multi = true;
      o.stdoutToNul = true;
      break;
    case 'R': o.perOutputTime = true; break;
    case 'C': o.continuation = true; break;
    case 'b': o.binary = true; break;
    case 'n': o.defaultWeights = true; break;
    case 'o': o.oldFormat = true; break;
    case 'p': o.prefix = true; break;
    case 'r': o.timerDefaults = true; break;
    case 'v': o.verify = true; break;
    default: setError(o, OptionError::kIllegal, letter); return;
  }
  if (std::strchr("ehilmMst", letter) != nullptr) ++o.actionCount;
}

}  // namespace

FrontEndOptions frontEndParse(int argc, char **argv, bool pastErrors) {
  FrontEndOptions o;
  int i = 1;
  for (; i < argc && argv[i] != nullptr && argv[i][0] == '-'; ++i) {
    for (const char *c = argv[i] + 1;
         *c != '\0' && (pastErrors || o.error == OptionError::kNone); ++c) {
      if (!takesValue(*c)) {
        applyFlag(o, *c);
        continue;
      }
      if (i + 1 < argc && argv[i + 1] != nullptr) {
        applyValue(o, *c, argv[++i]);
      } else {
        missingValue(o, *c);
      }
      break;  // the rest of the group is skipped
    }
    if (o.error != OptionError::kNone && !pastErrors) return o;
  }
  if (o.actionCount > 1) setError(o, OptionError::kSeveralActions, 0);
  for (; i < argc && argv[i] != nullptr; ++i) {
    if (o.fileCount == 2) {
      setError(o, OptionError::kTooManyFiles, 0);
      break;
    }
    o.files[o.fileCount++] = argv[i];
  }
  return o;
}

const char *frontEndValueNeeded(char letter) {
  switch (letter) {
    case 'N': return "a whole number up to 2147483647";
    default: return "a value";
  }
}

bool frontEndNumber(const char *text, double *value) {
  if (text == nullptr || value == nullptr) return false;
  locale_t c = *getCLocale();
  char *end = nullptr;
  *value = c != static_cast<locale_t>(0) ? strtod_l(text, &end, c) : std::strtod(text, &end);
  if (end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' && std::isfinite(*value);
}

size_t dsUsageSize(size_t nameLength) { return 4096 + 2 * nameLength; }

void dsUsage(char *buffer, size_t size, const char *programName) {
  if (buffer == nullptr) return;
  const char *name = programName != nullptr ? programName : "velkrun";
  Text text(buffer, size);
  text.add("  Usage: %s [-ehilst] [-bdfoprvc] [file_in [file_out]]\n", name);
  text.add("%s", "         simulate, trim, linearize a model with velkrun\n");
  text.add("%s", "  Use at most ONE of the ACTION options (default: -s)\n");
  usageLines(text, kActionLines, sizeof kActionLines / sizeof kActionLines[0]);
  text.add("%s", "  Use any of the additional options\n");
  usageLines(text, kAdditionalLines, sizeof kAdditionalLines / sizeof kAdditionalLines[0]);
}

void dsExamples(char *buffer, size_t size, const char *programName) {
  if (buffer == nullptr) return;
  const char *name = programName != nullptr ? programName : "velkrun";
  Text text(buffer, size);
  text.add("%s", "  Examples for using velkrun:\n\n");
  for (const Example &e : kExamples) {
    char command[300];
    locSprintf(command, "%.200s %s", name, e.arguments);
    text.add("    %-34s -- %s\n", command, e.explanation);
  }
}
