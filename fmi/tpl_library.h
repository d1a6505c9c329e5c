// The tpl serialization library as this FMU library uses it: a private copy of
// Debian's libtpl (libtpl.so.0), loaded at first use. Its hook record (warning,
// allocation and fatal hooks) is therefore this library's alone: another FMU
// library in the process, or anything else that uses libtpl (an importer that
// links it), never sees our hooks nor we theirs, two threads serializing in two
// libraries share nothing, and unloading one leaves no hook pointing into it.
//
// The copy is a copy of the library's file loaded into this library's own linker
// namespace (dynamicLibraryLoadCopy): it loads nothing else, so any number of
// copies may be open and closed in any order. Only where the system refuses such
// a copy (no executable memory files) is libtpl loaded into a linker namespace of
// its own instead, which loads a C library of its own: a process has room for
// about ten of those at once.
//
// The copy lives while instances do: it is closed when the last instance is
// freed, and loaded again by the next instance that serializes. An importer that
// unloads the library with instances alive closes it from the library's
// destructor.
#pragma once
#include <tpl.h>

// The private copy's functions, with tpl's own signatures, and its hook record,
// which is set up on loading, before tpl first runs: warnings to tplMessageHook,
// allocation through fmu_state_detail::tplAllocate, release by free, fatal errors
// to tplFatalHook, no gathering limit.
struct TplLibrary {
  tpl_node *(*map)(char *format, ...);
  int (*pack)(tpl_node *node, int index);
  int (*unpack)(tpl_node *node, int index);
  int (*dump)(tpl_node *node, int mode, ...);
  int (*load)(tpl_node *node, int mode, ...);
  char *(*peek)(int mode, ...);
  void (*free)(tpl_node *node);
  tpl_hook_t *hook;
};

// The private copy, loaded on the first call since it was last closed; null when
// libtpl cannot be loaded, with the loader's reason in `why` (if given; every
// serialization then fails with a message). Safe from several threads.
const TplLibrary *tplLibrary(char *why = nullptr, unsigned long whySize = 0);

// An instance that may serialize came (tplInstanceAdded) or went
// (tplInstanceRemoved): when the last one goes, the private copy is closed.
void tplInstanceAdded();
void tplInstanceRemoved();

// The warning hook that a tpl hook record starts with: the formatted message on
// standard output; returns 0. The private copy never holds it: its record gets
// tplMessageHook as it is loaded, before tpl runs, so that warnings reach the
// importer's logger and never the importer's standard output.
int tplOopsHook(const char *format, ...) __attribute__((format(printf, 1, 2)));
