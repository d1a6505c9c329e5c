// Helpers of the DSUSE routines: blank-padded text fields and their numbered
// messages (dserru_ texts with integer, real and text values).
#pragma once
#include <cstdint>
#include <initializer_list>

#include "runtime/ds_types.h"

namespace dsuse_text {

// Copies src (a field of srcLength characters, ending early at a NUL; a negative
// length means NUL-terminated) into the blank-padded field dst of dstLength.
void setField(char *dst, int32_t dstLength, const char *src, ftnlen srcLength);
// Fills a field with blanks.
void blankField(char *dst, int32_t dstLength);
// Length of a field without trailing blanks (stopping at a NUL).
int32_t trimmedLength(const char *field, int32_t length);
// The field as a NUL-terminated text without trailing blanks, cut to size - 1.
void fieldText(char *out, int32_t size, const char *field, int32_t length);

// Prints dserru_ message `number` at `level` with the given values; the texts
// fill the "%s" placeholders in order.
void report(int32_t level, int32_t number, std::initializer_list<fint> ints,
            std::initializer_list<double> reals = {},
            std::initializer_list<const char *> texts = {});

}  // namespace dsuse_text
