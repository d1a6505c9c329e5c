#include "runtime/numbered_messages.h"

#include <cstring>

#include "runtime/bounded_line.h"
#include "runtime/c_locale.h"
#include "runtime/messages.h"

namespace {

using Line = BoundedLine<2000>;

// Length of a blank-padded field without its trailing white space; a NUL met on
// the way back is dropped and ends the scan; the first character always stays.
size_t trimmedFieldLength(const char *field, ftnlen length) {
  size_t n = static_cast<size_t>(length);
  while (n > 1) {
    char c = field[n - 1];
    if (c == '\0') {
      --n;
      break;
    }
    if (!locIsSpace(static_cast<unsigned char>(c))) break;
    --n;
  }
  return n;
}

void printNumbered(int32_t level, const char *const *table, int32_t count, int32_t base, fint number,
                   const double *REALS, const fint *INTS, const char *TEXT, ftnlen length,
                   const char *entryName) {
  int32_t row = number - base;
  if (row < 1 || row >= count) {
    fint asInteger = number;
    dserrFormat(level, entryName, table[0], nullptr, &asInteger, nullptr, 0);
    return;
  }
  dserrFormat(level, entryName, table[row], REALS, INTS, TEXT, length);
}

template <size_t N>
constexpr int32_t rows(const char *const (&)[N]) {
  return static_cast<int32_t>(N);
}

}  // namespace

void dserrFormat(int32_t level, const char *, const char *format, const double *REALS, const fint *INTS,
                 const char *TEXT, ftnlen length) {
  Line line;
  char number[64];
  const char *text = TEXT;
  for (const char *c = format != nullptr ? format : ""; *c != '\0'; ++c) {
    if (*c != '%') {
      line.append(c, 1);
      continue;
    }
    char kind = c[1];
    if (kind == 'd') {
      locSprintf(number, "%d", INTS != nullptr ? *INTS++ : 0);
      line.append(number);
    } else if (kind == 'e') {
      locSprintf(number, "%e", REALS != nullptr ? *REALS++ : 0.0);
      line.append(number);
    } else if (kind == 's') {
      if (text == nullptr) {
        // No text given: nothing to print.
      } else if (length > 0) {
        size_t n = trimmedFieldLength(text, length);
        line.append(text, strnlen(text, n));
        text += length;
      } else {
        line.append(text);
        text += strlen(text) + 1;
      }
    } else if (kind == '\0') {
      line.append("%");
      break;
    } else {
      line.append(c, 2);
    }
    ++c;
  }
  dsMessage(level, line.text());
}

fint dserrr_(const fint *LEVEL, const fint *NUMBER, const double *REALS, const fint *INTS, const char *TEXT,
             ftnlen length) {
  printNumbered(*LEVEL, kDserrrTexts, rows(kDserrrTexts), 0, *NUMBER, REALS, INTS, TEXT, length, "dserrr");
  return 0;
}

fint dserrs_(const fint *LEVEL, const fint *NUMBER, const double *REALS, const fint *INTS, const char *TEXT,
             ftnlen length) {
  printNumbered(*LEVEL, kDserrsTexts, rows(kDserrsTexts), 0, *NUMBER, REALS, INTS, TEXT, length, "dserrs");
  return 0;
}

fint dserru_(const fint *LEVEL, const fint *NUMBER, const double *REALS, const fint *INTS, const char *TEXT,
             ftnlen length) {
  printNumbered(*LEVEL, kDserruTexts, rows(kDserruTexts), 1000, *NUMBER, REALS, INTS, TEXT, length, "dserru");
  return 0;
}

fint rpderr_(const fint *NUMBER, const double *REALS, const fint *INTS) {
  fint number = *NUMBER;
  int32_t level = (number == 34 || number == 36 || number == 50) ? kMessageWarning : kMessageError;
  printNumbered(level, kRpderrTexts, rows(kRpderrTexts), 0, number, REALS, INTS, " ", 1, "rpderr");
  return 1;
}
