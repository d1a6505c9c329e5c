// The timer report. Overhead: the smallest minimum over all called timers is
// taken as the cost of one timer call and subtracted per call (kind 2 records keep
// their raw times in the block section). Function entries: a record's name without
// its arguments, split into components at '.', with for every level the first
// entry sharing the components up to it (its path); trees aggregate over paths.
#include "files/timer_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver_internal.h"
#include "files/diagnostics.h"
#include "platform/interruptible_io.h"
#include "runtime/c_locale.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "simulator/simulation_end.h"

namespace {

constexpr const char *kConcealed = "ConcealedExpression";
constexpr const char *kFunctionTitle = "\nProfiling information for function calls and FMUs.";

struct Totals {
  int32_t calls = 0;
  double total = 0, min = 0, max = 0;
  void add(const ProfilingRecord &r, bool first) {
    calls += r.calls;
    total += r.total;
    min = first ? r.min : std::min(min, r.min);
    max = first ? r.max : std::max(max, r.max);
  }
  // Total, mean, min and max with the overhead k per call subtracted (in us).
  void corrected(double k, double out[4]) const {
    const double t = total - calls * k;
    out[0] = t;
    out[1] = calls > 0 ? t / calls * 1e6 : 0.0;
    out[2] = (min - k) * 1e6;
    out[3] = (max - k) * 1e6;
  }
};

struct Entry {
  const ProfilingRecord *record;
  std::vector<std::string> components;
  std::vector<int32_t> path;  // per level, the first entry with these components
  int32_t number;             // function or FMU number
  bool fmu;
  std::string label;          // empty: the entry repeats an earlier one
  Totals totals;              // its record's, plus what was merged into it
  bool merged = false;        // merged into an earlier entry (its totals cleared)
  int32_t depth() const { return record->flags / 4; }
  bool concealed() const { return std::strstr(record->name, kConcealed) != nullptr; }
  std::string joined() const {
    std::string s;
    for (size_t k = 0; k < components.size(); ++k) s += (k ? "." : "") + components[k];
    return s;
  }
};

bool isFunction(const ProfilingRecord &r) { return (r.flags & 1) != 0; }

std::vector<Entry> buildEntries(const ProfilingRecord *records, int32_t count) {
  std::vector<Entry> entries;
  int32_t functions = 0, fmus = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ProfilingRecord &r = records[i];
    if (!isFunction(r)) continue;
    Entry e{&r, {}, {}, 0, false, {}, {}};
    e.totals.add(r, true);
    const char *name = r.name != nullptr ? r.name : "";
    const std::string plain(name, std::strcspn(name, "([{\\\""));
    size_t start = 0;
    for (;;) {
      const size_t dot = plain.find('.', start);
      e.components.push_back(plain.substr(start, dot == std::string::npos ? dot : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    const int32_t self = static_cast<int32_t>(entries.size());
    for (size_t k = 0; k < e.components.size(); ++k) {
      int32_t first = self;
      for (int32_t j = 0; j < self; ++j) {
        const Entry &o = entries[j];
        if (o.components.size() > k &&
            std::equal(e.components.begin(), e.components.begin() + k + 1, o.components.begin())) {
          first = j;
          break;
        }
      }
      e.path.push_back(first);
    }
    if (e.path[0] == self) {
      e.fmu = e.components[0].find("_fmu") != std::string::npos;
      e.number = e.fmu ? ++fmus : ++functions;
    } else {
      e.fmu = entries[e.path[0]].fmu;
      e.number = entries[e.path[0]].number;
    }
    bool repeats = false;
    for (const Entry &o : entries) repeats |= o.components == e.components;
    if (!repeats) {
      char label[80];
      const bool single = e.components.size() == 1;
      locSnprintf(label, sizeof label, single ? "%s[%d] (%.31s)" : "%s[%d] (...%.31s)",
                  e.fmu ? "FMU" : "Fnc", e.number, e.components.back().c_str());
      e.label = label;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Where the report goes.
struct Output {
  bool log;
  FILE *file;
  int32_t nameWidth;
  double overhead;
  void logLine(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (!log) return;
    char line[1200];
    va_list arguments;
    va_start(arguments, format);
    locVsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    dsMessage(kMessageInfo, line);
  }
};

void tree(Output &o, std::vector<Entry> &entries, int32_t a, size_t b) {
  const Entry &head = entries[a];
  if (b >= head.components.size() || head.concealed()) return;
  Totals sum;
  bool first = true;
  for (size_t i = a; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    if (e.merged || e.path.size() <= b || e.path[b] != a) continue;
    if (first) {
      sum = e.totals;
    } else {
      sum.calls += e.totals.calls;
      sum.total += e.totals.total;
      sum.min = std::min(sum.min, e.totals.min);
      sum.max = std::max(sum.max, e.totals.max);
    }
    first = false;
  }
  double v[4];
  sum.corrected(o.overhead, v);
  const std::string &component = head.components[b];
  const int width = std::max(o.nameWidth - static_cast<int>(b) + 7, 1);
  o.logLine("%*s%-*.*s: %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", static_cast<int>(b), "", width,
            width, component.c_str(), v[0], v[1], v[2], v[3], sum.calls);
  if (o.file != nullptr)
    locFprintf(o.file, "%*s%.*s;;%g;%g;%g;%g;%d\n", static_cast<int>(b), "", width,
               component.c_str(), v[0], v[1], v[2], v[3], sum.calls);
  // The heads of the groups one level down, entry a itself first.
  for (size_t i = a; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    if (e.path.size() > b + 1 && e.path[b + 1] == static_cast<int32_t>(i) && e.path[b] == a)
      tree(o, entries, static_cast<int32_t>(i), b + 1);
  }
}

void report(Output &o, const ProfilingRecord *records, int32_t count, double time,
            int32_t finished, double printTime) {
  std::vector<Entry> entries = buildEntries(records, count);
  int64_t calls = 0;
  double overhead = 0;
  bool anyCalled = false;
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].calls <= 0) continue;
    calls += records[i].calls;
    overhead = anyCalled ? std::min(overhead, records[i].min) : records[i].min;
    anyCalled = true;
  }
  if (calls == 0) return;
  o.overhead = overhead;
  int32_t blocks = 0, nameWidth = 14;
  for (int32_t i = 0; i < count; ++i) {
    if (isFunction(records[i])) continue;
    ++blocks;
    nameWidth = std::max<int32_t>(nameWidth, int32_t(std::strlen(records[i].name != nullptr ? records[i].name : "")));
  }
  for (const Entry &e : entries)
    if (!e.concealed()) nameWidth = std::max<int32_t>(nameWidth, int32_t(e.label.size()));
  nameWidth = std::min(nameWidth, 100);
  o.nameWidth = nameWidth;
  const int blockWidth = std::clamp(static_cast<int>(std::to_string(count).size()), 5, 9);
  bool concealed = false;
  if (blocks > 0) {
    o.logLine("\n%s\n%s per call %11.2f[us] total %12.3f[s]\n%s\nName of block%*s, %*s, Total "
              "CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n",
              "Profiling information for the blocks.", "Estimated overhead", overhead * 1e6,
              double(calls) * overhead, "The estimated overhead has been subtracted below.",
              nameWidth - 13, "", blockWidth, "Block");
    if (o.file != nullptr)
      locFprintf(o.file,
                 "%s;At time:;%g;Finished:;%d;Timer printing:;%g\n%s;Per call [us]:;%g;Total: "
                 "[s];%g\n%s\nName of block;Block;Total CPU [s];Mean [us];Min [us];Max [us];Called\n",
                 "Profiling information for the blocks.", time, finished, printTime,
                 "Estimated overhead", overhead * 1e6, double(calls) * overhead,
                 "The estimated overhead has been subtracted below.");
    std::vector<int32_t> entryOf(static_cast<size_t>(count), -1);
    for (size_t j = 0; j < entries.size(); ++j) entryOf[entries[j].record - records] = int32_t(j);
    for (int32_t i = 0; i < count; ++i) {
      const ProfilingRecord &r = records[i];
      Entry *e = entryOf[i] >= 0 ? &entries[entryOf[i]] : nullptr;
      if (r.calls <= 0 || (e != nullptr && e->merged)) continue;
      Totals sum;
      sum.add(r, true);
      char blockText[24] = "";
      std::string logName, fileName;
      if (e == nullptr) {
        logName = fileName = r.name != nullptr ? r.name : "";
        locSnprintf(blockText, sizeof blockText, "%*d,", blockWidth, i);
      } else {
        // The following entries of the same depth and path, up to the next called block.
        for (int32_t j = i + 1; j < count; ++j) {
          if (!isFunction(records[j])) {
            if (records[j].calls > 0) break;
            continue;
          }
          Entry &f = entries[entryOf[j]];
          if (f.merged || f.depth() != e->depth() || f.path != e->path) continue;
          e->totals.calls += f.totals.calls;
          e->totals.total += f.totals.total;
          e->totals.min = std::min(e->totals.min, f.totals.min);
          e->totals.max = std::max(e->totals.max, f.totals.max);
          f.totals = Totals{};
          f.merged = true;
        }
        sum = e->totals;
        if (e->concealed()) {
          concealed = true;
          continue;
        }
        const std::string indent(static_cast<size_t>(std::max(e->depth(), 0)), ' ');
        logName = indent + (e->label.empty() ? e->joined() : e->label);
        fileName = indent + e->joined();
      }
      const double k = r.kind == 2 ? 0.0 : overhead;
      double v[4];
      sum.corrected(k, v);
      o.logLine("%-*.*s: %*.*s %12.3f, %11.2f (%11.2f to %11.2f), %8d\n", nameWidth, nameWidth,
                logName.c_str(), blockWidth + 1, blockWidth + 1, blockText, v[0], v[1], v[2], v[3],
                sum.calls);
      if (o.file != nullptr)
        locFprintf(o.file, "%.*s;%.11s;%g;%g;%g;%g;%d\n", nameWidth, fileName.c_str(),
                   e == nullptr ? std::to_string(i).c_str() : "", v[0], v[1], v[2], v[3], sum.calls);
    }
  }
  for (const Entry &e : entries) concealed |= e.concealed();
  if (concealed) {
    o.logLine("\nSome function timers were concealed. Showing the remaining timers.\n");
    if (o.file != nullptr)
      locFprintf(o.file, "\nSome function timers were concealed. Showing the remaining timers.\n");
  }
  if (entries.empty()) return;
  int32_t width = blocks > 0 ? nameWidth : nameWidth - 7;
  for (const Entry &e : entries)
    for (size_t k = 0; !e.concealed() && k < e.components.size(); ++k)
      width = std::max<int32_t>(width, int32_t(k + e.components[k].size()));
  o.nameWidth = std::min(width, 100);
  o.logLine("%s\n%*sTotal CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n",
            kFunctionTitle, o.nameWidth + 9, "");
  if (o.file != nullptr)
    locFprintf(o.file,
               "%s;At time:;%g;Finished:;%d;Timer printing:;%g\nName of function;;Total CPU "
               "[s];Mean [us];Min [us];Max [us];Called\n",
               kFunctionTitle, time, finished, printTime);
  for (size_t a = 0; a < entries.size(); ++a) {
    const Entry &e = entries[a];
    if (e.path[0] != static_cast<int32_t>(a) || e.concealed()) continue;
    if (blocks > 0) {
      o.logLine(e.fmu ? "FMU[%d] (%.370s)\n" : "Fnc[%d] (%.370s)\n", e.number,
                e.components[0].c_str());
    }
    tree(o, entries, static_cast<int32_t>(a), 0);
    o.logLine("\n");
    if (o.file != nullptr) locFprintf(o.file, "\n");
  }
}

}  // namespace

void dsTimersPrint(int32_t what, double time, int32_t finished) {
  const bool timers = driver::modelIntegerOptionOf(17) != 0;
  const bool toFile = (what & kTimersToFile) != 0 && timers;
  if ((what & kTimersToLog) == 0 && !toFile) return;
  DiagState *diag = dsDiagState();
  if (diag == nullptr) return;
  if (toFile && (what & kTimersThrottled) != 0) {
    if (++diag->timerCalls % 10 != 0) return;
    if (cpuLap(1, &diag->timerLapStart) < 1.0) return;
    cpuLap(0, &diag->timerLapStart);
  }
  FILE *file = nullptr;
  if (toFile) {
    file = ioOpen("timers.txt", "w");
    if (file == nullptr) {
      char line[1000];
      locSnprintf(line, sizeof line, "Could not write to file \"%.400s\": %.400s.\n", "timers.txt",
                  std::strerror(errno));
      dsMessage(kMessageInfo, line);
      return;
    }
  }
  double lap = 0;
  if (timers) cpuLap(0, &lap);
  const ModelInterface &model = dsCurrentRecord()->model;
  int32_t count = 0;
  const ProfilingRecord *records = nullptr;
  if (model.version >= kModelInterfaceVersion && model.profilingData != nullptr)
    records = static_cast<const ProfilingRecord *>(model.profilingData(nullptr, &count));
  if (records != nullptr && count > 0) {
    Output o{(what & kTimersToLog) != 0, file, 14, 0.0};
    report(o, records, count, time, finished, diag->timerPrintTime);
  }
  if (file != nullptr) std::fclose(file);
  if (timers) diag->timerPrintTime += cpuLap(1, &lap);
}
