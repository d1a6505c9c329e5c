// The tpl serialization library as this FMU library uses it: a private copy of the
// system's libtpl, loaded on first use into a namespace of the dynamic linker of
// its own and released when this library is unloaded. Its hook record (warning,
// allocation and fatal hooks) is therefore this library's alone: another FMU
// library in the process, or anything else that uses libtpl, never sees our hooks
// nor we theirs, two threads serializing in two libraries share nothing, and
// unloading one leaves no hook pointing into it.
#pragma once
#include <tpl.h>

// The functions of the private copy, with tpl's own signatures, and its hook
// record, which is set up on loading: warnings to tplMessageHook, allocation
// through fmu_state_detail::tplAllocate, release by free, fatal errors to
// tplFatalHook.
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

// Sets a tpl hook record up as every copy of tpl in this library runs it (the
// record's own fields as described above; no gathering limit).
void tplInstallHooks(tpl_hook_t *hook);

// The private copy, loaded on the first call; null when libtpl cannot be loaded
// (every serialization then fails with a message).
const TplLibrary *tplLibrary();

// The warning hook that a tpl hook record starts with: the formatted message on
// standard output; returns 0. The private copy never holds it: its record gets
// tplMessageHook as it is loaded, before tpl runs, so that warnings reach the
// importer's logger and never the importer's standard output.
int tplOopsHook(const char *format, ...) __attribute__((format(printf, 1, 2)));
