// The simple-string stack: the texts that generated code, the string built-ins and
// the ModelicaUtilities build during one evaluation. A fixed byte area with one top
// (stringmark) that only moves up by allocation and down by release: everything is
// released at the start of every evaluation (ResetAllMarks, modelica/arrays/
// array_stacks.h), or down to a saved top (SetStringMark, KeepStringAboveMark).
// Process-wide scratch, never the heap, untouched (and so not resident) until used.
// Readers that copy a file's texts of any size overflow onto heap blocks that the
// same release of the whole stack frees (AllocateEvaluationString).
#pragma once
#include <cstddef>

constexpr size_t kSimpleStringStackSize = 100000;

// Whether len + 1 bytes fit strictly below the end of the stack.
bool simpleStringFits(size_t len);
// len + 1 unwritten bytes at the top of the stack; a full stack is a fatal model
// error ("Room to allocate string"), which does not return.
char *AllocateSimpleString(size_t len);

// len + 1 unwritten bytes that live until the next release of the whole stack:
// at its top when they fit, else in a heap block of the stack's overflow, which
// that release frees (marks leave the overflow alone). For texts a file hands to
// generated code whatever their size; out of memory is the same fatal model error.
char *AllocateEvaluationString(size_t len);
// One past the last byte of the area that holds text when text dies with the
// evaluation (the stack, or a block of its overflow); null for any other pointer.
const char *evaluationStringEnd(const char *text);

// The top. SetStringMark ignores a null pointer and any pointer outside the stack
// (such a top would hand out memory that is not the stack's).
char *GetStringMark();
void SetStringMark(char *mark);
// One past the last byte of the stack.
const char *simpleStringEnd();
// Whether text lies in the stack (at or above its start, below its end), released
// or not: the texts that die at the next evaluation.
bool onSimpleStringStack(const char *text);

// Releases the stack down to `saved` while keeping `str` alive: a string between
// saved and the top is moved down to saved (the result) and the top ends just past
// its NUL; any other string is returned as it is and the top becomes saved. A
// string that runs past the top keeps the top where it is. A `saved` outside
// [start, top] releases nothing.
const char *KeepStringAboveMark(const char *str, char *saved);

// Releases the whole stack and frees its overflow; returns its start.
char *releaseSimpleStrings();
