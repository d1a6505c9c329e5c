// The message buffer of the matrix-file library, its slot table and the small
// helpers every part of the library shares.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "files/amat_internal.h"
#include "runtime/c_locale.h"

namespace {

// The one message buffer of the process.
char messageBuffer[amat_internal::kMessageSize] = "No message.";

// The format of each slot, indexed by slot number from 0 to kAmatLastSlot; a new slot needs both
// its macro and an entry here.
constexpr const char *kSlotFormats[kAmatLastSlot + 1] = {
    AMAT_SLOT_0,
    AMAT_SLOT_1,
    AMAT_SLOT_2,
    AMAT_SLOT_3,
    AMAT_SLOT_4,
    AMAT_SLOT_5,
    AMAT_SLOT_6,
    AMAT_SLOT_7,
    AMAT_SLOT_8,
    AMAT_SLOT_9,
    AMAT_SLOT_10,
    AMAT_SLOT_11,
    AMAT_SLOT_12,
    AMAT_SLOT_13,
    AMAT_SLOT_14,
    AMAT_SLOT_15,
    AMAT_SLOT_16,
    AMAT_SLOT_17,
    AMAT_SLOT_18,
    AMAT_SLOT_19,
    AMAT_SLOT_20,
    AMAT_SLOT_21,
    AMAT_SLOT_22,
    AMAT_SLOT_23,
    AMAT_SLOT_24,
    AMAT_SLOT_25,
    AMAT_SLOT_26,
    AMAT_SLOT_27,
    AMAT_SLOT_28,
    AMAT_SLOT_29,
    AMAT_SLOT_30,
    AMAT_SLOT_31,
    AMAT_SLOT_32,
    AMAT_SLOT_33,
    AMAT_SLOT_34,
    AMAT_SLOT_35,
    AMAT_SLOT_36,
    AMAT_SLOT_37,
    AMAT_SLOT_38,
    AMAT_SLOT_39,
    AMAT_SLOT_40,
    AMAT_SLOT_41,
    AMAT_SLOT_42,
    AMAT_SLOT_43,
    AMAT_SLOT_44,
    AMAT_SLOT_45,
    AMAT_SLOT_46,
    AMAT_SLOT_47,
    AMAT_SLOT_48,
    AMAT_SLOT_49,
    AMAT_SLOT_50,
    AMAT_SLOT_51,
    AMAT_SLOT_52,
    AMAT_SLOT_53,
    AMAT_SLOT_54,
    AMAT_SLOT_55,
    AMAT_SLOT_56,
    AMAT_SLOT_57,
    AMAT_SLOT_58,
    AMAT_SLOT_59,
    AMAT_SLOT_60,
    AMAT_SLOT_61,
    AMAT_SLOT_62,
    AMAT_SLOT_63,
    AMAT_SLOT_64,
    AMAT_SLOT_65,
    AMAT_SLOT_66,
};

}  // namespace

char *amatGetMessage() { return messageBuffer; }

// Formats into a local buffer of the same size first, then copies into messageBuffer while
// escaping, so an expanded message is cut rather than overflowing.
void amatSetMessage(const char *format, ...) {
  char raw[sizeof messageBuffer];
  va_list arguments;
  va_start(arguments, format);
  locVsnprintf(raw, sizeof raw, format, arguments);
  va_end(arguments);
  // Names and texts from a corrupt file can hold any byte: control characters
  // (but the line ends) are shown as "\xNN", so that a message never sends raw
  // control codes to a console.
  static const char kHex[] = "0123456789abcdef";
  size_t out = 0;
  for (const char *c = raw; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    // Among control bytes only '\n' passes; tab and carriage return are escaped too, and bytes
    // above 0x7f are copied unchanged.
    const bool control = (u < 0x20 && u != '\n') || u == 0x7f;
    const size_t need = control ? 4 : 1;
    // The >= keeps one byte for the terminator and drops an escape that would not fit whole: with
    // 1500 bytes written, 1500 + 4 = 1504 is not below the size, so copying stops.
    if (out + need >= sizeof messageBuffer) break;
    if (control) {
      messageBuffer[out++] = '\\';
      messageBuffer[out++] = 'x';
      messageBuffer[out++] = kHex[u >> 4];
      messageBuffer[out++] = kHex[u & 0xf];
    } else {
      messageBuffer[out++] = *c;
    }
  }
  messageBuffer[out] = '\0';
}

const char *amatSlotFormat(int slot) {
  return slot >= 0 && slot <= kAmatLastSlot ? kSlotFormats[slot] : nullptr;
}

namespace amat_internal {

bool readableMatrixName(const char *name, int format) {
  const bool binary = format == 1;
  size_t length = 0;
  for (const char *c = name; *c != '\0'; ++c, ++length) {
    const unsigned char u = static_cast<unsigned char>(*c);
    // This is checked before the character itself, so exactly 100 characters pass and a 101st
    // refuses the name.
    if (length >= size_t{kMatrixNameLimit}) return false;
    // u <= ' ' covers the blank, the tab and every other control byte.
    if (!binary && (u <= ' ' || u == 0x7f || u == '(')) return false;
  }
  // An empty name is refused only in text format.
  return binary || length > 0;
}

void unreadableNameMessage(const char *name, const amatPutFile *file) {
  // Binary files get the slot stating only the length limit; other formats get the slot listing
  // the text rules.
  amatSetMessage(file->format == 1 ? AMAT_SLOT_52 : AMAT_SLOT_30, name, file->path);
}

void nullPointerMessage() { amatSetMessage("%s", "Unexpected null-pointer"); }

const char *errorText(int error) { return strerror(error); }

const char *streamErrorText(FILE *stream, int error) {
  if (stream != nullptr && feof(stream)) return kEndOfFile;
  // An error number of 0 falls back to EIO, so a failure that left errno unset still gets an error
  // text.
  return strerror(error != 0 ? error : EIO);
}

char *copyText(const char *text) {
  // The + 1 copies the terminator too; text must not be null, since strlen reads it.
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

int decimalDigits(int64_t magnitude) {
  int digits = 1;
  // Counts one digit per division by 10: 0 and 9 give 1, 10 gives 2, 12345 gives 5, and a negative
  // input gives 1.
  for (; magnitude >= 10; magnitude /= 10) ++digits;
  return digits;
}

const char *typeWord(int32_t fileType) {
  switch (fileType) {
    case integerMatrix: return "integer";
    case realMatrix: return "real";
    case doubleMatrix: return "double";
    case charMatrix: return "char";
    default: return "unknown";
  }
}

float toFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Half a unit in the last place above the largest float still rounds to it.
  constexpr double kRoundsToMax = kMax + 0x1p103;
  if (std::isnan(value) || std::fabs(value) <= kMax) return static_cast<float>(value);
  // Casting a double outside the float range is undefined in C++. Values up to half an ulp above
  // FLT_MAX are therefore rounded to it here, while exactly halfway and beyond give infinity, as
  // round-to-nearest-even does.
  if (std::fabs(value) < kRoundsToMax) return value > 0 ? static_cast<float>(kMax) : -static_cast<float>(kMax);
  return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

void shortestText(double value, bool single, char (&text)[32]) {
  if (std::isnan(value)) {
    locSprintf(text, "%s", "nan");  // whatever its sign bit
    return;
  }
  // Tries 1 to 17 significant digits, and 17 suffice for any double; for example, 0.1 stops at one
  // digit, giving "0.1".
  for (int digits = 1; digits <= 17; ++digits) {
    locSnprintf(text, sizeof text, "%.*g", digits, value);
    double back = 0;
    if (locSscanfReal(text, &back) != 1) return;
    // Single mode compares both sides as floats, so the double of 0.1f comes out as "0.1", where
    // double mode needs many more digits.
    if (single ? toFloat(back) == float(value) : back == value) return;
  }
}

int64_t bytesAfter(FILE *stream, int64_t offset) {
  struct stat status;
  // Only a regular file has a size that bounds the data; pipes, terminals and a failed fstat give
  // INT64_MAX.
  if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return INT64_MAX;
  return status.st_size > offset ? static_cast<int64_t>(status.st_size) - offset : 0;
}

int64_t bytesLeft(FILE *stream) {
  const off_t position = ftello(stream);
  // ftello returns -1 on a stream it cannot position, which leaves the size unbounded too.
  return position < 0 ? INT64_MAX : bytesAfter(stream, position);
}

}  // namespace amat_internal
