// The diagnostics record of an instance, its name tables and the event log
// "eventlog.txt": a ';'-separated table of every event iteration (detail rows)
// and of every event (a summary row followed by the expressions that triggered
// it or nearly did).
#include "files/diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "files/amat.h"
#include "files/diagnostics_internal.h"
#include "integrators/integrator_env.h"
#include "platform/interruptible_io.h"
#include "runtime/c_locale.h"

namespace env = integrator_env;

namespace diagnostics {

// The functions below reach the shared per-instance state through this reference, so the record,
// the name tables and both streams persist between calls.
ResultDiagnosticsState &fields() { return env::diagnosticsFields(); }

// True when either event-log bit is set; dsRelationTextStore and dsEventLogMaxima test only
// kFlagEventLog.
bool eventLogOn() {
  return (env::settingsWord(env::kSettingsFlags) & (env::kFlagEventLog | env::kFlagEventLogInit)) !=
         0;
}

bool stepDiagnosticsOn() {
  return (env::settingsWord(env::kSettingsFlags) & env::kFlagStepDiagnostics) != 0;
}

void reportOpenFailure(const char *name, int error) {
  // 1000 bytes hold the fixed text plus the two fields, each capped at 400 characters.
  char line[1000];
  locSprintf(line, "Could not write to file \"%.400s\": %.400s.\n", name, std::strerror(error));
  env::message(0, line);
}

// strlen + 1 always suffices because stripping only drops characters; returns null when allocation
// fails, and the caller frees the copy.
char *strippedCopy(const char *text) {
  char *copy = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  if (copy != nullptr) dsStripNewlines(copy, text);
  return copy;
}

// time() counts whole seconds, so this flushes only when the second has moved past lastFlush, at
// most once per second. A lastFlush of 0 after a reset makes the first call flush. A null file
// leaves lastFlush unchanged.
void flushOncePerSecond(FILE *file, int64_t &lastFlush) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (file != nullptr && now > lastFlush) {
    std::fflush(file);
    lastFlush = now;
  }
}

namespace {

// Pointers and the count are cleared after freeing so that a later freeRecord or reuse sees an
// empty monitor.
void freeMonitor(DiagState &d) {
  std::free(d.scale);
  std::free(d.stored);
  std::free(d.flags);
  std::free(d.monitorValues);
  std::free(d.mask);
  d.scale = d.stored = d.monitorValues = nullptr;
  d.flags = d.mask = nullptr;
  d.monitorCount = 0;
}

void freeRecord(DiagState *d) {
  if (d == nullptr) return;
  // relationCount is -1 until fetched, so it is clamped to 0 before being passed as a table
  // length.
  const int count = d->relationCount > 0 ? d->relationCount : 0;
  amatTextFree(d->relationExpr, count);
  amatTextFree(d->relationCrossing, count);
  freeMonitor(*d);
  std::free(d->steadyFlags);
  std::free(d->steadyValues);
  std::free(d->steadyDerivatives);
  std::free(d);
}

// The monitor part of a fresh or reset record.
void resetMonitor(DiagState &d) {
  // Negative distances mean none recorded: nextRight prints a distance only when it is >= 0.0, and
  // SummaryLines::write sets both back to -1.0 after each summary.
  d.updates = -1;
  d.tolerance = 1e-10;
  d.horizon = -1.0;
  d.timeEventDistance = -1.0;
  d.inputEventDistance = -1.0;
}

DiagState *newRecord() {
  // calloc zeroes every other field, so pointers start null and counters start at 0. relationCount
  // -1 marks the count as not yet fetched from the environment.
  DiagState *d = static_cast<DiagState *>(std::calloc(1, sizeof(DiagState)));
  if (d == nullptr) return nullptr;
  d->relationCount = -1;
  resetMonitor(*d);
  if (env::blockTimersOn()) env::startTimerLap(&d->timerLapStart);
  return d;
}

void newCounters(int n) {
  ResultDiagnosticsState &f = fields();
  // At least one entry even for n <= 0; each entry is three zeroed int32 counters. componentCount
  // becomes 0 if the allocation fails.
  const int count = n > 0 ? n : 1;
  std::free(f.componentCounters);
  f.componentCounters = static_cast<int32_t(*)[3]>(std::calloc(count, sizeof(int32_t[3])));
  f.componentCount = f.componentCounters != nullptr ? count : 0;
}

// The "eventlog.txt" fields (the stream is dropped, not closed).
void resetEventLogFile() {
  ResultDiagnosticsState &f = fields();
  f.eventLogOpened = 0;
  f.eventLogFile = nullptr;
  f.eventLogLastFlush = 0;
  f.eventIteration = 0;
  // Zeroed maxima make dsEventLogMaxima report any positive count as a new maximum.
  f.eventMaxima[0] = f.eventMaxima[1] = f.eventMaxima[2] = 0;
}

// The table pointers are only cleared here; dsDiagInit calls dsDiagClose first, which frees them.
// nonlinearCount -1 means not yet known.
void resetEventLogAndNames() {
  ResultDiagnosticsState &f = fields();
  resetEventLogFile();
  f.eventFailed = 0;
  f.iterVarNames = nullptr;
  f.iterVarNominals = nullptr;
  f.iterVarTotal = 0;
  f.iterVarNamesStored = 0;
  f.iterVarBase = -1;
  f.nonlinearTags = nullptr;
  f.nonlinearCount = -1;
  f.nonlinearTagsStored = 0;
  f.diagState = newRecord();
}

void resetDiagnosticsFile() {
  ResultDiagnosticsState &f = fields();
  f.diagnosticsOpened = 0;
  f.diagnosticsFile = nullptr;
  f.diagnosticsLastFlush = 0;
}

int relationCount(DiagState &d) {
  // Fetched once from the environment and cached in the record.
  if (d.relationCount < 0) d.relationCount = env::relationCount();
  return d.relationCount;
}

const char *textOr(char **table, int j) {
  // Gives "Not available" when the table or its entry j is missing.
  return table != nullptr && table[j] != nullptr ? table[j] : "Not available";
}

// The continuation lines of a summary: the triggering expressions on the left
// (columns 8, 9), the near misses of the monitor on the right (10 to 12). Each
// line carries at most one item of each side; lines follow until both sides are
// exhausted.
class SummaryLines {
 public:
  // The relation count is fixed for the lifetime of this object.
  SummaryLines(DiagState &d, int v) : d_(d), v_(v), relations_(relationCount(d)) {}

  // Each pass builds one line from the next left item and the next right item. With no left item,
  // nine ';' pad the line so the right side still starts at column 10. After the last line, the
  // monitor flags and both distances are cleared so that the next summary starts fresh.
  void write(FILE *file) {
    for (;;) {
      std::string line;
      const bool left = nextLeft(line);
      const bool right = nextRight(line, left ? ";" : ";;;;;;;;;");
      if (!left && !right) break;
      line += "\n";
      locFprintf(file, "%s", line.c_str());
    }
    if (d_.flags != nullptr)
      for (int k = 0; k < 2 * relations_ && k < d_.monitorCount; ++k) d_.flags[k] = 0;
    d_.timeEventDistance = -1.0;
    d_.inputEventDistance = -1.0;
  }

 private:
  // Out-of-range k, or a missing flags table, reads as 0.
  int flag(int k) const { return d_.flags != nullptr && k < d_.monitorCount ? d_.flags[k] : 0; }

  // Events come first, in the order step, time, input, for each bit set in v_. They are followed
  // by every relation with a flag of -1. The cursors resume where the previous call stopped. Bit 4
  // (state event) has no entry and yields no line.
  bool nextLeft(std::string &line) {
    static const struct { int bit; const char *text; } kEvents[] = {
        {8, ";;;;;;;Step event;"}, {1, ";;;;;;;Time event;"}, {2, ";;;;;;;Input time event;"}};
    while (leftEvent_ < 3) {
      const auto &e = kEvents[leftEvent_++];
      if (v_ & e.bit) {
        line = e.text;
        return true;
      }
    }
    while (leftRelation_ < relations_) {
      const int j = leftRelation_++;
      if (flag(2 * j) == -1 || flag(2 * j + 1) == -1) {
        char buffer[900];
        locSprintf(buffer, ";;;;;;;%.400s;%.400s", textOr(d_.relationExpr, j),
                   textOr(d_.relationCrossing, j));
        line = buffer;
        return true;
      }
    }
    return false;
  }

  bool nextRight(std::string &line, const char *prefix) {
    char buffer[900];
    // For v_ == 8, exactly one "Not supported" line is produced.
    if (v_ == 8) {  // a step event alone: nothing to say about near misses
      if (rightDone_) return false;
      rightDone_ = true;
      line += prefix;
      line += "Not supported;;";
      return true;
    }
    // Without a recorded hit, the right side stays empty.
    if (d_.hit == 0) return false;
    while (rightEvent_ < 2) {
      const int item = rightEvent_++;
      // A distance is shown only if it was recorded and that event type did not trigger this
      // event.
      if (item == 0 && d_.timeEventDistance >= 0.0 && !(v_ & 1)) {
        locSprintf(buffer, "%sTime event;;%.16g", prefix, d_.timeEventDistance);
        line += buffer;
        return true;
      }
      if (item == 1 && d_.inputEventDistance >= 0.0 && !(v_ & 2)) {
        locSprintf(buffer, "%sInput time event;;%.16g", prefix, d_.inputEventDistance);
        line += buffer;
        return true;
      }
    }
    while (rightRelation_ < relations_) {
      const int j = rightRelation_++;
      const int f0 = flag(2 * j), f1 = flag(2 * j + 1);
      // Relations already shown on the left (flag -1) are skipped, as are relations with neither
      // flag equal to 1.
      if (f0 == -1 || f1 == -1 || (f0 != 1 && f1 != 1)) continue;
      double sum = 0.0;
      int members = 0;
      // The residual is the mean of the monitor values whose flag is 1. For example, flags 1 and 1
      // with values 2e-11 and 4e-11 give 3e-11; if only the first flag is 1, its value is shown
      // alone.
      for (int k = 2 * j; k <= 2 * j + 1; ++k)
        if (flag(k) == 1) {
          sum += d_.monitorValues[k];
          ++members;
        }
      char residual[40] = "";
      if (members > 0) locSprintf(residual, "%.16g", sum / members);
      locSprintf(buffer, "%s%.400s;%.400s;%s", prefix, textOr(d_.relationExpr, j),
                 textOr(d_.relationCrossing, j), residual);
      line += buffer;
      return true;
    }
    return false;
  }

  DiagState &d_;
  const int v_;
  const int relations_;
  // Cursors that keep each side's position across calls, so that each line takes the next item.
  int leftEvent_ = 0, leftRelation_ = 0;
  int rightEvent_ = 0, rightRelation_ = 0;
  bool rightDone_ = false;
};

// The text is copied with newlines removed so that a row stays on one line; if the copy fails, the
// original is used. Unknown values write nothing.
void writeDetailRow(FILE *file, int iteration, int value, const char *text, int kind,
                    double a) {
  if (file == nullptr) return;
  char *copy = text != nullptr ? strippedCopy(text) : nullptr;
  const char *shown = copy != nullptr ? copy : text;
  switch (value) {
    // Kind 0 gives "time >= a", -1 gives "time < a", 1 prints the text, and anything else prints
    // plain "Time event".
    case 1:
      if (kind == 0)
        locFprintf(file, "%d;%d;time >= %.16g;\n", iteration, 1, a);
      else if (kind == -1)
        locFprintf(file, "%d;%d;time < %.16g;\n", iteration, 1, a);
      else if (kind == 1 && shown != nullptr)
        locFprintf(file, "%d;%d;%.400s;\n", iteration, 1, shown);
      else
        locFprintf(file, "%d;%d;Time event;\n", iteration, 1);
      break;
    case 2:
      locFprintf(file, "%d;%d;Input time event;\n", iteration, 2);
      break;
    case 4:
      if (shown != nullptr) {
        char result[40];
        // The result column: kind 2 prints a, kinds 3 to 5 print a comparison, 0 prints "false"
        // and any other kind prints "true".
        switch (kind) {
          case 2: locSprintf(result, "%.16g", a); break;
          case 3: locSprintf(result, " == 0"); break;
          case 4: locSprintf(result, " > 0"); break;
          case 5: locSprintf(result, " < 0"); break;
          case 0: locSprintf(result, "false"); break;
          default: locSprintf(result, "true"); break;
        }
        locFprintf(file, "%d;%d;%s;%s\n", iteration, 4, shown, result);
      }
      break;
    case 8:
      // The iteration column is left empty for state-select rows.
      if (shown != nullptr) locFprintf(file, ";%d;State select;%s\n", 8, shown);
      break;
    default:
      break;
  }
  std::free(copy);
}

}  // namespace

}  // namespace diagnostics

using namespace diagnostics;

DiagState *dsDiagState() {
  ResultDiagnosticsState &f = fields();
  // Created on first use; the result can still be null if allocation fails, which callers check.
  if (f.diagState == nullptr) f.diagState = newRecord();
  return f.diagState;
}

void dsDiagInit(int n) {
  // Frees everything first, then installs new counters, cleared file fields and a new record.
  dsDiagClose();
  newCounters(n);
  resetDiagnosticsFile();
  resetEventLogAndNames();
}

void dsDiagReset(int n) {
  // A negative n resets only the event log, the names and the record; otherwise only the counters
  // and the diagnostics-file fields are reset. Open streams are not closed here.
  if (n < 0) {
    resetEventLogAndNames();
  } else {
    newCounters(n);
    resetDiagnosticsFile();
  }
}

void dsDiagClose() {
  ResultDiagnosticsState &f = fields();
  // Each stream is closed before its fields are reset, because the reset drops the pointer.
  if (f.diagnosticsFile != nullptr) std::fclose(f.diagnosticsFile);
  resetDiagnosticsFile();
  if (f.eventLogFile != nullptr) std::fclose(f.eventLogFile);
  resetEventLogFile();
  f.iterVarNamesStored = 0;
  f.iterVarBase = -1;
  amatTextFree(f.iterVarNames, f.iterVarTotal);
  f.iterVarNames = nullptr;
  std::free(f.iterVarNominals);
  f.iterVarNominals = nullptr;
  f.iterVarTotal = 0;
  amatTextFree(f.nonlinearTags, f.nonlinearCount > 0 ? f.nonlinearCount : 0);
  f.nonlinearTags = nullptr;
  f.nonlinearCount = -1;
  f.nonlinearTagsStored = 0;
  freeRecord(f.diagState);
  f.diagState = nullptr;
  std::free(f.componentCounters);
  f.componentCounters = nullptr;
  f.componentCount = 0;
}

void dsIterVarNamesSet(int base, int total, int first, int count, const char *const *names,
                       const double *nominals) {
  ResultDiagnosticsState &f = fields();
  // Nothing to do once every slot holds a name. The tables are sized by the first call's total;
  // later calls fill slices of them.
  if (total <= 0 || f.iterVarNamesStored >= total) return;
  if (f.iterVarNames == nullptr) {
    f.iterVarNames = static_cast<char **>(std::calloc(total, sizeof(char *)));
    if (f.iterVarNames == nullptr) return;
    f.iterVarTotal = total;
    f.iterVarBase = base;
  }
  if (f.iterVarNominals == nullptr) {
    f.iterVarNominals = static_cast<double *>(std::malloc(sizeof(double) * total));
    if (f.iterVarNominals == nullptr) return;
    for (int i = 0; i < total; ++i) f.iterVarNominals[i] = 1.0;
    f.iterVarBase = base;
  }
  for (int k = 0; k < count && f.iterVarNamesStored < total; ++k) {
    // The slot is the index relative to the stored base. With base 10 and first 12, k 0 fills slot
    // 2. Names already stored are kept, and nominals default to 1.0.
    const int j = first - f.iterVarBase + k;
    if (j < 0 || j >= f.iterVarTotal || names == nullptr || names[k] == nullptr) continue;
    if (f.iterVarNames[j] != nullptr) continue;
    const size_t length = std::strlen(names[k]);
    f.iterVarNames[j] = static_cast<char *>(std::malloc(length + 1));
    if (f.iterVarNames[j] == nullptr) return;
    std::memcpy(f.iterVarNames[j], names[k], length + 1);
    if (nominals != nullptr) f.iterVarNominals[j] = nominals[k];
    ++f.iterVarNamesStored;
  }
}

const char *dsIterVarName(int i) {
  const ResultDiagnosticsState &f = fields();
  // Indices below the base, or all indices when no table was set up, fall back to the
  // environment's state name.
  if (f.iterVarBase < 0 || i < f.iterVarBase) {
    const char *name = env::stateName(i);
    return name != nullptr ? name : "Iteration variable";
  }
  // i >= iterVarBase here, so j is never negative. With base 10, i 12 reads slot 2.
  const int j = i - f.iterVarBase;
  if (f.iterVarNames != nullptr && j < f.iterVarTotal && f.iterVarNames[j] != nullptr)
    return f.iterVarNames[j];
  return "Iteration variable";
}

void dsRelationTextStore(int r, const char *expr, const char *crossing) {
  if (!(env::settingsWord(env::kSettingsFlags) & env::kFlagEventLog)) return;
  // r is 1-based and is stored at r - 1.
  if (r < 1 || expr == nullptr || crossing == nullptr) return;
  DiagState *d = dsDiagState();
  if (d == nullptr) return;
  const int count = relationCount(*d);
  if (d->relationTextsStored >= count || r > count) return;
  if (d->relationExpr == nullptr || d->relationCrossing == nullptr) {
    if (d->relationExpr == nullptr)
      d->relationExpr = static_cast<char **>(std::calloc(count, sizeof(char *)));
    if (d->relationCrossing == nullptr)
      d->relationCrossing = static_cast<char **>(std::calloc(count, sizeof(char *)));
    if (d->relationExpr == nullptr || d->relationCrossing == nullptr) {
      d->relationTextsStored = count;  // no further attempts
      return;
    }
  }
  // The first text stored for a slot wins. The stored count rises once per relation, even when
  // both texts are added, and storing stops once it reaches the relation count.
  bool added = false;
  if (d->relationExpr[r - 1] == nullptr) {
    d->relationExpr[r - 1] = strippedCopy(expr);
    added = added || d->relationExpr[r - 1] != nullptr;
  }
  if (d->relationCrossing[r - 1] == nullptr) {
    d->relationCrossing[r - 1] = strippedCopy(crossing);
    added = added || d->relationCrossing[r - 1] != nullptr;
  }
  if (added) ++d->relationTextsStored;
}

void dsIterVarNameStore(int index, const char *name, const char *text) {
  // The arguments go into the relation tables, with index taken as a 1-based relation number.
  dsRelationTextStore(index, name, text);
}

// The destination needs room for strlen(source) + 1 bytes. It may equal the source, because
// writing never runs ahead of reading.
void dsStripNewlines(char *destination, const char *source) {
  for (; *source != '\0'; ++source)
    if (*source != '\n' && *source != '\r') *destination++ = *source;
  *destination = '\0';
}

void dsEventLogOpen() {
  ResultDiagnosticsState &f = fields();
  if (!eventLogOn() || f.eventLogOpened) return;
  // Marked opened before the attempt, so a failed open is reported once and is not retried.
  f.eventLogOpened = 1;
  if (f.eventLogFile == nullptr) {
    f.eventLogFile = ioOpen("eventlog.txt", "w");
    if (f.eventLogFile == nullptr) {
      reportOpenFailure("eventlog.txt", errno);
      return;
    }
  }
  // Two header rows of column titles, then a blank line.
  locFprintf(f.eventLogFile, "%s",
             "Event iteration details;;;;Event summary;;;Triggering expression;;Bifurcation "
             "warning\nIteration;Event type;Expression;Result;Time;Type(s) logged in "
             "dslog;Minor/Failed;Expression;Crossing;Expression;Crossing;Residual\n\n");
}

// Log types: >= 1 the number of the event iteration that begins; -1 a detail
// row (value: 1 time event, 2 input event, 4 relation, 8 state select); -2 the
// summary of an event (value: 1 time, 2 input, 4 state, 8 step); -3 the
// initialization row (kind 0: initialization off); -4 the termination row;
// -5 the event failed (value 1 at initialization, other nonzero at the end);
// -6 a minor event (no discrete change).
void dsEventLog(int type, double x, double realValue, const char *text, int kind, double a) {
  if (!eventLogOn()) return;
  // The value travels as a real; convert only what an int can hold.
  const int value = realValue >= -1e9 && realValue <= 1e9 ? static_cast<int>(realValue) : 0;
  ResultDiagnosticsState &f = fields();
  // Only records the iteration number, which the following detail rows print.
  if (type >= 1) {
    f.eventIteration = type;
    return;
  }
  if (!f.eventLogOpened) {
    dsEventLogOpen();
    f.eventFailed = 0;
  }
  DiagState *d = dsDiagState();
  // A minor event whose iteration wrote no detail rows gets no summary row.
  const bool summaryAllowed = d == nullptr || d->minor == 0 || d->eventRows != 0;
  // The file is null if the open failed, so nothing is written.
  FILE *file = f.eventLogOpened ? f.eventLogFile : nullptr;
  const bool writeSummary = file != nullptr && summaryAllowed;
  switch (type) {
    case -6:
      if (d != nullptr) d->minor = 1;
      break;
    case -5:
      f.eventFailed = 1;
      // The recursive calls write the initialization row (value 1) or the termination row (other
      // nonzero values) and then clear eventFailed again.
      if (value == 1)
        dsEventLog(-3, x, 0.0, nullptr, 1, 0.0);
      else if (value != 0)
        dsEventLog(-4, x, 0.0, nullptr, 0, 0.0);
      break;
    case -4:
      if (writeSummary) locFprintf(file, ";;;;%.16g;Termination;%d\n", x, f.eventFailed);
      break;
    case -3:
      if (writeSummary)
        locFprintf(file, kind != 0 ? ";;;;%.16g;Initialization;%d\n"
                                   : ";;;;%.16g;Initialization (off);%d\n",
                   x, f.eventFailed);
      break;
    case -2:
      if (writeSummary) {
        // The Minor/Failed column shows the failure mark if one is set, -1 for a minor event, and
        // 0 otherwise.
        const int failure = f.eventFailed != 0 ? f.eventFailed
                                               : (d != nullptr && d->minor != 0 ? -1 : 0);
        locFprintf(file, ";;;;%.16g;%d;%d\n", x, value, failure);
      }
      break;
    case -1:
      // Detail rows are written even when summaries are suppressed; counting them lets the next
      // summary through.
      writeDetailRow(file, f.eventIteration, value, text, kind, a);
      if (d != nullptr) ++d->eventRows;
      break;
    default:
      return;
  }
  // Detail rows keep the mark of a minor event for its summary.
  if (type != -6 && type != -1 && d != nullptr) d->minor = 0;
  // Each summary-type row closes an event. Its continuation lines and a blank line are written,
  // then the iteration, failure and hit state are cleared for the next event.
  if (type == -4 || type == -3 || type == -2) {
    if (writeSummary) {
      if (d != nullptr) SummaryLines(*d, value).write(file);
      locFprintf(file, "\n");
    }
    f.eventIteration = 0;
    f.eventFailed = 0;
    if (d != nullptr) {
      d->eventRows = 0;
      d->hit = 0;
    }
    flushOncePerSecond(file, f.eventLogLastFlush);
  }
}

void dsEventLogMaxima(double x, int k1, int k2, int k3) {
  // A count sets its bit only when it exceeds the stored maximum: k1 sets 1, k2 sets 4, k3 sets 8.
  // For example, maxima {0,0,0} and counts (2,0,1) give 9 and new maxima {2,0,1}. The summary then
  // lists "Step event" and "Time event". The maxima are updated even when kFlagEventLog is off.
  ResultDiagnosticsState &f = fields();
  int bits = 0;
  const int counts[3] = {k1, k2, k3};
  const int values[3] = {1, 4, 8};
  for (int i = 0; i < 3; ++i)
    if (counts[i] > f.eventMaxima[i]) {
      f.eventMaxima[i] = counts[i];
      bits |= values[i];
    }
  if (env::settingsWord(env::kSettingsFlags) & env::kFlagEventLog)
    dsEventLog(-2, x, bits, nullptr, 0, 0.0);
}
