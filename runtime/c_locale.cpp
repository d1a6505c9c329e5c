#include "runtime/c_locale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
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
int locFscanfReal(FILE *stream, double *x) {
  CLocaleScope scope;
  return fscanf(stream, " %lg", x);
}
int locFscanfReal3(FILE *stream, double *x, double *y, double *z) {
  CLocaleScope scope;
  return fscanf(stream, " %lg %lg %lg", x, y, z);
}
int locFscanfFloat(FILE *stream, float *x) {
  CLocaleScope scope;
  return fscanf(stream, " %g", x);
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
