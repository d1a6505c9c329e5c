// The permanent string area: texts that must outlive the evaluation that built
// them are copied here and stay valid for the life of the loaded library. The area
// only grows (nothing releases it); process-wide, never the heap, untouched (and so
// not resident) until used.
#pragma once
#include <cstddef>

constexpr size_t kPermanentStringAreaSize = 100000;

// A text that dies with the evaluation (on the simple-string stack or its
// overflow) is copied with its NUL into the permanent area and the copy returned;
// any other pointer (a literal, a kept text, null) is returned unchanged and takes
// no space. A full area is a fatal model error ("Room to allocate string"), which
// does not return and takes nothing.
const char *StringKeepNon(const char *text);
