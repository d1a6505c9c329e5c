#include "runtime/messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "model/model_data.h"
#include "platform/interruptible_io.h"
#include "runtime/c_locale.h"
#include "runtime/instance.h"

namespace {

constexpr const char *kNoProgramName = "?????";

// The program name for headers and prefixes; after dsLogClose it is none.
const char *programNameOf(const dsInstance *record) {
  return record->output.programName != nullptr ? record->output.programName : kNoProgramName;
}

int writePrefixed(FILE *stream, const char *name, const char *text) {
  int result = fprintf(stream, "%s | ", name);
  for (const char *c = text; *c != '\0'; ++c) {
    result = fputc(*c, stream);
    if (*c == '\n' && c[1] != '\0') result = fprintf(stream, "%s | ", name);
  }
  return result;
}

}  // namespace

int dsOutput(int32_t level, const char *text) {
  dsInstance *record = dsCurrentRecord();
  if (text == nullptr) text = "";
  if (record->messageFunction != nullptr) return record->messageFunction(level, text);
  if (record->embedded) return 0;
  FILE *stream = (level == kMessageWarning || level == kMessageError) ? record->output.logStream
                                                                       : record->output.outputStream;
  if (record->output.linePrefix == 1) {
    // Prefixed lines go to the stream alone, not to standard output.
    if (stream == nullptr) return 0;
    return writePrefixed(stream, programNameOf(record), text);
  }
  int result = 0;
  if (stream != nullptr) result = fprintf(stream, "%s", text);
  result = printf("%s", text);
  return result;
}

int dsMessage(int32_t level, const char *text) {
  if (level == kMessageWarning || level == kMessageError) {
    char header[512];
    locSprintf(header,
               level == kMessageWarning ? "\n... Warning message from %s\n"
                                        : "\n... Error message from %s\n",
               programNameOf(dsCurrentRecord()));
    dsOutput(level, header);
  }
  int result = dsOutput(level, text);
  if (level != kMessageInfo) result = dsOutput(level, "\n");
  return result;
}

int dsMessageAt(int32_t level, const char *text) { return dsMessage(level, text); }

fint dsmsg_(const char *TEXT, ftnlen length) {
  char line[1000];
  ftnlen n = 0;
  if (TEXT != nullptr) {
    while (n < length && n < 998 && TEXT[n] != '\0') ++n;
    std::memcpy(line, TEXT, static_cast<size_t>(n));
  }
  line[n] = '\n';
  line[n + 1] = '\0';
  dsMessage(kMessageInfo, line);
  return 0;
}

static ftnlen textLength(const char *text) {
  size_t n = text != nullptr ? strlen(text) : 0;
  return n > 0x7fffffff ? 0x7fffffff : static_cast<ftnlen>(n);
}

int dsMessageOut(const char *text) {
  dsInstance *record = dsCurrentRecord();
  if (record->messageFunction != nullptr) return record->messageFunction(kMessageInfo, text != nullptr ? text : "");
  return dsmsg_(text, textLength(text));
}

int dsMessageLevel(int32_t level, const char *text) {
  dsInstance *record = dsCurrentRecord();
  if (text == nullptr) text = "";
  if (record->messageFunction != nullptr) return record->messageFunction(level, text);
  if (level == kMessageInfo) return dsmsg_(text, textLength(text));
  dsOutput(level, text);
  return dsOutput(level, "\n");
}

const char *dsBaseName(const char *path) {
  if (path == nullptr) return "";
  const char *base = path;
  for (const char *c = path; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  return base;
}

int dsLogOpen(const char *programPath, const char *logName) {
  dsInstance *record = dsCurrentRecord();
  OutputLogState &out = record->output;
  out.outputStream = nullptr;
  out.logStream = nullptr;
  free(out.programNameCopy);
  out.programNameCopy = strdup(dsBaseName(programPath));
  out.programName = out.programNameCopy;
  out.logFileName = logName;
  if (logName == nullptr || strcmp(logName, "nolog") == 0) return 0;
  FILE *file = ioOpen(logName, "w");
  if (file == nullptr) return 0;
  out.outputStream = file;
  out.logStream = file;
  if (modelIntegerOption(5) == 0) {
    time_t now = time(nullptr);
    char date[64] = "";
    if (ctime_r(&now, date) != nullptr) {
      size_t n = strlen(date);
      if (n > 0 && date[n - 1] == '\n') date[n - 1] = ')';
    }
    locFprintf(file, "Log-file of program %s\n(generated: %s\n\n", programPath != nullptr ? programPath : "",
               date);
  }
  return 1;
}

namespace {

bool logFileOpen(const OutputLogState &out) {
  return out.logStream != nullptr && out.logFileName != nullptr &&
         strcmp(out.logFileName, "nolog") != 0;
}

// Closes the log stream; false when it lost output, at its close or before
// (errno: why, or 0 when that is no longer known).
bool closeLog(OutputLogState &out) {
  FILE *log = out.logStream;
  if (out.outputStream == log) out.outputStream = nullptr;
  out.logStream = nullptr;
  const bool lost = ferror(log) != 0;
  errno = 0;
  return fclose(log) == 0 && !lost;
}

// The log lost output (errno says why, when it is known): said on standard
// output, which takes everything from now on.
void logLost(OutputLogState &out) {
  const int error = errno;
  out.linePrefix = 0;
  char text[1200];
  locSprintf(text, "Error when writing the log file \"%.1000s\": %s\n", out.logFileName,
             error != 0 ? strerror(error) : "some of its output was lost");
  dsMessage(kMessageError, text);
}

}  // namespace

int32_t dsLogKept() {
  OutputLogState &out = dsCurrentRecord()->output;
  if (!logFileOpen(out)) return 1;
  errno = 0;
  if (fflush(out.logStream) == 0 && ferror(out.logStream) == 0) return 1;
  const int error = errno;
  closeLog(out);
  errno = error;
  logLost(out);
  return 0;
}

int32_t dsLogClose(int32_t mode) {
  OutputLogState &out = dsCurrentRecord()->output;
  int32_t lost = 0;
  if (logFileOpen(out) && !closeLog(out)) {
    logLost(out);
    lost = 1;
  }
  free(out.programNameCopy);
  out.programNameCopy = nullptr;
  out.programName = nullptr;
  if (mode != 2) fflush(nullptr);
  return lost;
}

void dsLogPrefixOn() { dsCurrentRecord()->output.linePrefix = 1; }
const char *dsProgramName() { return dsCurrentRecord()->output.programName; }
FILE *dsOutputStream() { return dsCurrentRecord()->output.outputStream; }
