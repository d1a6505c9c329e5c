// Numbered messages: the translated numerical code names a message by number and
// passes arrays of values; the entry picks the fixed text, expands "%d" from INTS,
// "%e" from REALS and "%s" from the text field, and prints it through dsMessage.
// Literal texts that call sites carry beside a number are never printed.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

extern const char *const kDserrrTexts[8];   // numbers 1..7
extern const char *const kDserrsTexts[82];  // numbers 1..81
extern const char *const kDserruTexts[54];  // numbers 1001..1053
extern const char *const kRpderrTexts[51];  // numbers 1..50

// Storage management and plain lines (6: empty line, 7: the text field as a line).
fint dserrr_(const fint *LEVEL, const fint *NUMBER, const double *REALS, const fint *INTS,
             const char *TEXT, ftnlen length);
// Integration driver.
fint dserrs_(const fint *LEVEL, const fint *NUMBER, const double *REALS, const fint *INTS,
             const char *TEXT, ftnlen length);
// DSblock interface and DSUSE utilities.
fint dserru_(const fint *LEVEL, const fint *NUMBER, const double *REALS, const fint *INTS,
             const char *TEXT, ftnlen length);
// Integrators: level 1 for numbers 34, 36 and 50, else 2; returns 1.
fint rpderr_(const fint *NUMBER, const double *REALS, const fint *INTS);

// The expander: "%s" with length > 0 takes successive blank-trimmed fields of
// `length` characters, with length 0 successive NUL-terminated strings. Missing
// value arrays read as 0. The line is cut at 2000 bytes.
void dserrFormat(int32_t level, const char *entryName, const char *format, const double *REALS,
                 const fint *INTS, const char *TEXT, ftnlen length);
