// The utility functions that external functions of Modelica models call: messages,
// warnings, errors (fatal: they abandon the model evaluation) and strings on the
// simple-string stack. C linkage, so external C code can call them.
#pragma once
#include <cstdarg>
#include <cstddef>

extern "C" {
void ModelicaMessage(const char *string);
void ModelicaFormatMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatMessage(const char *format, va_list arguments) __attribute__((format(printf, 1, 0)));
void ModelicaWarning(const char *string);
void ModelicaFormatWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatWarning(const char *format, va_list arguments) __attribute__((format(printf, 1, 0)));
[[noreturn]] void ModelicaError(const char *string);
[[noreturn]] void ModelicaFormatError(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ModelicaVFormatError(const char *format, va_list arguments)
    __attribute__((format(printf, 1, 0)));
char *ModelicaAllocateString(size_t length);
char *ModelicaAllocateStringWithErrorReturn(size_t length);
char *ModelicaDuplicateString(const char *string);
char *ModelicaDuplicateStringWithErrorReturn(const char *string);
}
