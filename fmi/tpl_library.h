// The tpl serialization library as this FMU library uses it: tpl compiled into
// the library itself (third_party/tpl, Debian's libtpl 1.6.1), its globals under
// names of their own (fmi/tpl_names.h) and hidden. Its hook record (warning,
// allocation and fatal hooks) is therefore this library's alone: another FMU
// library in the process, or anything else that uses libtpl, never sees our hooks
// nor we theirs, two threads serializing in two libraries share nothing, and
// unloading one leaves no hook pointing into it. Loading and unloading the
// library costs tpl nothing: no further library is loaded for it.
//
// The run-time calls tpl only through tplLibrary(): only tpl_library.cpp names
// tpl's functions, under their prefixed names. Elsewhere tpl.h gives the types,
// and in a program that also links a libtpl of its own (a test standing for an
// importer) tpl's plain names are that library's.
#pragma once
#include <tpl.h>

// tpl's functions with its own signatures, and its hook record, which is set up
// before tpl first runs: warnings to tplMessageHook, allocation through
// fmu_state_detail::tplAllocate, release by free, fatal errors to tplFatalHook, no
// gathering limit.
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

// tpl with its hooks set up (on the first call); never null.
const TplLibrary *tplLibrary();

// The warning hook that a tpl hook record starts with: the formatted message on
// standard output; returns 0. The library's tpl never holds it: its record gets
// tplMessageHook before tpl runs, so that warnings reach the importer's logger and
// never the importer's standard output.
int tplOopsHook(const char *format, ...) __attribute__((format(printf, 1, 2)));
