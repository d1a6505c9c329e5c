// Number conversions and character tests in "C" conventions, whatever locale the
// host process has set. The process locale is never changed: every member uses one
// explicitly created "C" locale object.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <locale.h>

locale_t *getCLocale();
void freeCLocale();

double locAtof(const char *text);
int locAtoi(const char *text);
long locAtol(const char *text);
int locStricmp(const char *a, const char *b);

int locIsAlnum(int c);
int locIsAlpha(int c);
int locIsDigit(int c);
int locIsLower(int c);
int locIsUpper(int c);
int locIsSpace(int c);
int locToUpper(int c);
int locToLower(int c);

// Stream and text readers with fixed formats. Destinations of %s-like
// conversions must hold at least 256 bytes (255 characters and a NUL).
int locFscanfWord(FILE *stream, char *word);
int locFscanfName(FILE *stream, char *name, char *bracket);  // bracket: 2 bytes
// One number as the C rule for " %lg" reads it: white space skipped, then the
// longest run of characters that begins a number (decimal or hexadecimal, an
// infinity or a NaN, "nan(...)" included); 1 when the run is a number, 0 when it
// is not ("1e", "1e+", "0x", "0x1p": consumed, as scanf consumes them), EOF at the
// end of the input. single converts to the nearest float (" %g"). taken, when not
// null, receives the run (cut to size - 1 characters) for a message.
int locFscanfNumber(FILE *stream, bool single, double *x, char *taken, size_t size);
int locFscanfReal(FILE *stream, double *x);  // " %lg"
int locFscanfReal3(FILE *stream, double *x, double *y, double *z);
int locFscanfFloat(FILE *stream, float *x);  // " %g"
int locSscanfInt(const char *text, int *i);
int locSscanfI(const char *text, int *i);
int locSscanfDate(const char *text, int *a, int *b, int *c);
int locSscanf5Int(const char *text, int *a, int *b, int *c, int *d, int *e);
int locSscanfSlash3(const char *text, int *a, int *b, int *c);
int locSscanfSlash2(const char *text, int *a, int *b);
int locSscanfDoubleSlash(const char *text, int *a, int *b);
int locSscanfFloat(const char *text, float *x);
int locSscanfFloatComma(const char *text, float *x);
int locSscanfReal(const char *text, double *x);
int locSscanfUnsigned(const char *text, unsigned *u);
int locSscanfUnsigned2(const char *text, unsigned *u);
int locSscanfInclude(const char *text, char *name);                 // name: 256 bytes
int locSscanfRelation(const char *text, char *relation, char *rest); // 256 bytes each
int locSscanf4IntComma(const char *text, int *a, int *b, int *c, int *d);
int locSscanfRealChar(const char *text, double *x, char *c);
int locSscanfWordCount(const char *text, char *word, int *count);
int locSscanfWord(const char *text, char *word);
// Caller-supplied formats with 1, 3, 4, 4 or 5 result pointers.
int locSscanf1(const char *text, const char *format, void *a);
int locSscanf3(const char *text, const char *format, void *a, void *b, void *c);
int locSscanf(const char *text, const char *format, void *a, void *b, void *c, void *d);
int locSscanf4(const char *text, const char *format, void *a, void *b, void *c, void *d);
int locSscanf5(const char *text, const char *format, void *a, void *b, void *c, void *d,
               void *e);

// Bounded formatted writes: at most size-1 characters, always NUL-terminated.
// Result: characters written, or -1 when the text was cut (or size is 0).
int locVsnprintf(char *buffer, size_t size, const char *format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
int locSnprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Formatted write into a fixed array: the bound is the array's size, so no caller
// can overflow it whatever the arguments (instance names come from the importer).
template <size_t N>
__attribute__((format(printf, 2, 3))) int locSprintf(char (&buffer)[N], const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = locVsnprintf(buffer, N, format, arguments);
  va_end(arguments);
  return n;
}
int locFprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int locVfprintf(FILE *stream, const char *format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
