#include "runtime/c_locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

locale_t cLocale = static_cast<locale_t>(0);
int createOnNextUse = 1;

// Makes the "C" locale the calling thread's locale for the lifetime of the scope,
// for the standard functions that have no locale-taking variant (printf/scanf).
class CLocaleScope {
 public:
  CLocaleScope() {
    locale_t *c = getCLocale();
    if (c != nullptr && *c != static_cast<locale_t>(0)) previous_ = uselocale(*c);
  }
  ~CLocaleScope() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope &) = delete;
  CLocaleScope &operator=(const CLocaleScope &) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

locale_t loc() {
  locale_t *c = getCLocale();
  return c != nullptr ? *c : static_cast<locale_t>(0);
}

// The library is unloaded: release the locale object (the platform's stand-in for
// the process-detach notification).
__attribute__((destructor)) void releaseLocaleAtUnload() { freeCLocale(); }

int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
bool decimalDigit(int c) { return c >= '0' && c <= '9'; }
bool hexDigit(int c) { return decimalDigit(c) || (lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f'); }

// The run of characters that begins a number of the C rule for "%lg", taken one by
// one as long as they still begin such a number: a sign, then digits with one
// point and an exponent ("e", a sign, digits), or "0x", hexadecimal digits with one
// point and a binary exponent ("p"), or "inf", "infinity", "nan", "nan(" letters,
// digits and '_' ")"; letters in either case. The character that ends the run is
// put back; a run that is no number stays consumed, as scanf leaves it. glibc's
// scanf instead reads "1e", "1e+" and "0x1p" as 1 and leaves "nan(...)" after
// "nan"; the run keeps them whole, so that the conversion judges them.
class NumberRun {
 public:
  ~NumberRun() {
    if (text_ != small_) std::free(text_);
  }
  NumberRun() = default;
  NumberRun(const NumberRun &) = delete;
  NumberRun &operator=(const NumberRun &) = delete;

  // Takes the run that begins with c from the stream.
  void scan(FILE *stream, int c) {
    for (; c != EOF; c = getc(stream)) {
      if (!step(c)) {
        ungetc(c, stream);
        return;
      }
      add(c);
      if (state_ == kDone) return;
    }
  }
  const char *text() const { return text_; }
  size_t length() const { return length_; }
  // Out of memory for a run this long: it cannot be converted.
  bool cut() const { return cut_; }

 private:
  enum State { kStart, kWord, kNanText, kMantissa, kExponentSign, kExponent, kDone };

  // Whether c continues the run (and the state after it).
  bool step(int c) {
    const int l = lowerAscii(c);
    switch (state_) {
      case kStart:
        if ((c == '+' || c == '-') && length_ == 0) return true;
        if (l == 'i' || l == 'n') {
          word_ = l == 'i' ? "infinity" : "nan";
          matched_ = 1;
          state_ = kWord;
          return true;
        }
        if (!decimalDigit(c) && c != '.') return false;
        state_ = kMantissa;
        point_ = c == '.';
        digits_ = !point_;
        zero_ = c == '0';
        mantissa_ = 1;
        return true;
      case kWord:
        if (word_[matched_] != '\0' && l == word_[matched_]) {
          ++matched_;
          return true;
        }
        if (word_[0] == 'n' && matched_ == 3 && c == '(') {
          state_ = kNanText;
          return true;
        }
        return false;
      case kNanText:
        if (c == ')') state_ = kDone;
        return c == ')' || decimalDigit(c) || (l >= 'a' && l <= 'z') || c == '_';
      case kMantissa:
        if (!hex_ && zero_ && mantissa_ == 1 && l == 'x') {
          hex_ = true;
          digits_ = false;
          return true;
        }
        if (hex_ ? hexDigit(c) : decimalDigit(c)) {
          digits_ = true;
        } else if (c == '.' && !point_) {
          point_ = true;
        } else if (digits_ && l == (hex_ ? 'p' : 'e')) {
          state_ = kExponentSign;
          return true;
        } else {
          return false;
        }
        ++mantissa_;
        return true;
      case kExponentSign:
        if (c != '+' && c != '-' && !decimalDigit(c)) return false;
        state_ = kExponent;
        return true;
      case kExponent:
        return decimalDigit(c);
      case kDone:
        return false;
    }
    return false;
  }

  void add(int c) {
    if (length_ + 1 >= capacity_) {
      char *bigger = cut_ ? nullptr : static_cast<char *>(std::malloc(capacity_ * 2));
      if (bigger == nullptr) {
        cut_ = true;
        return;
      }
      std::memcpy(bigger, text_, length_ + 1);
      if (text_ != small_) std::free(text_);
      text_ = bigger;
      capacity_ *= 2;
    }
    text_[length_++] = static_cast<char>(c);
    text_[length_] = '\0';
  }

  char small_[128] = "";
  char *text_ = small_;
  size_t length_ = 0, capacity_ = sizeof small_;
  bool cut_ = false;
  State state_ = kStart;
  const char *word_ = "";  // "infinity" or "nan" while one is matched
  size_t matched_ = 0;     // characters of word_ matched
  size_t mantissa_ = 0;    // digits and point of the mantissa
  bool hex_ = false, point_ = false, digits_ = false, zero_ = false;
};

}  // namespace

locale_t *getCLocale() {
  if (createOnNextUse) {
    cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    createOnNextUse = 0;
  }
  return &cLocale;
}

void freeCLocale() {
  if (cLocale != static_cast<locale_t>(0)) freelocale(cLocale);
  cLocale = static_cast<locale_t>(0);
  createOnNextUse = 1;
}

double locAtof(const char *text) {
  locale_t l = loc();
  return l ? strtod_l(text, nullptr, l) : strtod(text, nullptr);
}
int locAtoi(const char *text) { return static_cast<int>(locAtol(text)); }
long locAtol(const char *text) {
  locale_t l = loc();
  return l ? strtol_l(text, nullptr, 10, l) : strtol(text, nullptr, 10);
}
int locStricmp(const char *a, const char *b) {
  locale_t l = loc();
  return l ? strcasecmp_l(a, b, l) : strcasecmp(a, b);
}

#define TARVANE_CLASS_TEST(name, fn)          \
  int name(int c) {                           \
    locale_t l = loc();                       \
    return l ? (fn##_l(c, l) != 0) : (fn(c) != 0); \
  }
TARVANE_CLASS_TEST(locIsAlnum, isalnum)
TARVANE_CLASS_TEST(locIsAlpha, isalpha)
TARVANE_CLASS_TEST(locIsDigit, isdigit)
TARVANE_CLASS_TEST(locIsLower, islower)
TARVANE_CLASS_TEST(locIsUpper, isupper)
#undef TARVANE_CLASS_TEST

int locIsSpace(int c) {
  if (c == ' ') return 1;
  locale_t l = loc();
  return l ? (isspace_l(c, l) != 0) : (isspace(c) != 0);
}
int locToUpper(int c) {
  locale_t l = loc();
  return l ? toupper_l(c, l) : toupper(c);
}
int locToLower(int c) {
  locale_t l = loc();
  return l ? tolower_l(c, l) : tolower(c);
}

int locFscanfWord(FILE *stream, char *word) {
  CLocaleScope scope;
  return fscanf(stream, "%255s", word);
}
int locFscanfName(FILE *stream, char *name, char *bracket) {
  CLocaleScope scope;
  // Width inside the conversion: the name stops at '[' and never overruns.
  if (fscanf(stream, "%255[^[]", name) < 0) return EOF;
  return fscanf(stream, "%1s", bracket);
}
int locFscanfNumber(FILE *stream, bool single, double *x, char *taken, size_t size) {
  if (taken != nullptr && size > 0) taken[0] = '\0';
  int c = getc(stream);
  while (c != EOF && locIsSpace(c)) c = getc(stream);
  if (c == EOF) return EOF;
  NumberRun run;
  run.scan(stream, c);
  if (taken != nullptr && size > 0) {
    const size_t n = run.length() < size - 1 ? run.length() : size - 1;
    std::memcpy(taken, run.text(), n);
    taken[n] = '\0';
  }
  // The run is a number exactly when the conversion takes all of it.
  const locale_t l = loc();
  char *end = nullptr;
  const double value = single ? (l ? strtof_l(run.text(), &end, l) : strtof(run.text(), &end))
                              : (l ? strtod_l(run.text(), &end, l) : strtod(run.text(), &end));
  if (run.length() == 0 || run.cut() || end != run.text() + run.length()) return 0;
  *x = value;
  return 1;
}
int locFscanfReal(FILE *stream, double *x) { return locFscanfNumber(stream, false, x, nullptr, 0); }
int locFscanfReal3(FILE *stream, double *x, double *y, double *z) {
  int read = 0;
  for (double *v : {x, y, z}) {
    const int r = locFscanfNumber(stream, false, v, nullptr, 0);
    if (r != 1) return read == 0 && r == EOF ? EOF : read;
    ++read;
  }
  return read;
}
int locFscanfFloat(FILE *stream, float *x) {
  double v = 0;
  const int r = locFscanfNumber(stream, true, &v, nullptr, 0);
  if (r == 1) *x = static_cast<float>(v);  // a float's value, exactly
  return r;
}

#define TARVANE_SSCANF(...)  \
  CLocaleScope scope;        \
  return sscanf(__VA_ARGS__)

int locSscanfInt(const char *text, int *i) { TARVANE_SSCANF(text, " %d", i); }
int locSscanfI(const char *text, int *i) { TARVANE_SSCANF(text, "%i", i); }
int locSscanfDate(const char *text, int *a, int *b, int *c) {
  TARVANE_SSCANF(text, "%d-%d-%d", a, b, c);
}
int locSscanf5Int(const char *text, int *a, int *b, int *c, int *d, int *e) {
  TARVANE_SSCANF(text, " %d %d %d %d %d", a, b, c, d, e);
}
int locSscanfSlash3(const char *text, int *a, int *b, int *c) {
  TARVANE_SSCANF(text, "%i/%i/%i", a, b, c);
}
int locSscanfSlash2(const char *text, int *a, int *b) { TARVANE_SSCANF(text, "%i/%i", a, b); }
int locSscanfDoubleSlash(const char *text, int *a, int *b) {
  TARVANE_SSCANF(text, "%i//%i", a, b);
}
int locSscanfFloat(const char *text, float *x) { TARVANE_SSCANF(text, " %g", x); }
int locSscanfFloatComma(const char *text, float *x) { TARVANE_SSCANF(text, " %g,", x); }
int locSscanfReal(const char *text, double *x) { TARVANE_SSCANF(text, " %lg", x); }
int locSscanfUnsigned(const char *text, unsigned *u) { TARVANE_SSCANF(text, "%u", u); }
int locSscanfUnsigned2(const char *text, unsigned *u) { TARVANE_SSCANF(text, " %u", u); }
int locSscanfInclude(const char *text, char *name) {
  TARVANE_SSCANF(text, "#include \"%255[^\"]\"", name);
}
int locSscanfRelation(const char *text, char *relation, char *rest) {
  TARVANE_SSCANF(text, " %255[<>=] %255s)", relation, rest);
}
int locSscanf4IntComma(const char *text, int *a, int *b, int *c, int *d) {
  TARVANE_SSCANF(text, "%i,%i,%i,%i,", a, b, c, d);
}
int locSscanfRealChar(const char *text, double *x, char *c) {
  TARVANE_SSCANF(text, "%lg %c", x, c);
}
int locSscanfWordCount(const char *text, char *word, int *count) {
  TARVANE_SSCANF(text, "%255s%n", word, count);
}
int locSscanfWord(const char *text, char *word) { TARVANE_SSCANF(text, "%255s", word); }

// The caller's format decides the conversions; the pointers pass through unchanged.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
int locSscanf1(const char *text, const char *format, void *a) { TARVANE_SSCANF(text, format, a); }
int locSscanf3(const char *text, const char *format, void *a, void *b, void *c) {
  TARVANE_SSCANF(text, format, a, b, c);
}
int locSscanf(const char *text, const char *format, void *a, void *b, void *c, void *d) {
  TARVANE_SSCANF(text, format, a, b, c, d);
}
int locSscanf4(const char *text, const char *format, void *a, void *b, void *c, void *d) {
  TARVANE_SSCANF(text, format, a, b, c, d);
}
int locSscanf5(const char *text, const char *format, void *a, void *b, void *c, void *d,
               void *e) {
  TARVANE_SSCANF(text, format, a, b, c, d, e);
}
#pragma GCC diagnostic pop
#undef TARVANE_SSCANF

int locVsnprintf(char *buffer, size_t size, const char *format, va_list arguments) {
  if (buffer == nullptr || size == 0) return -1;
  int n;
  {
    CLocaleScope scope;
    n = vsnprintf(buffer, size, format, arguments);
  }
  buffer[size - 1] = '\0';
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}

int locSnprintf(char *buffer, size_t size, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = locVsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

int locFprintf(FILE *stream, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = locVfprintf(stream, format, arguments);
  va_end(arguments);
  return n;
}

int locVfprintf(FILE *stream, const char *format, va_list arguments) {
  if (stream == nullptr) return -1;
  CLocaleScope scope;
  return vfprintf(stream, format, arguments);
}
