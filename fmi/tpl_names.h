// The names under which tpl (third_party/tpl, compiled into each library) is
// linked: every global of tpl.c prefixed, so that the run-time's copy never meets
// a libtpl that the process links as well (an importer's own, or a test's), not
// even in a program that links the run-time's archive statically. Included before
// tpl.h wherever tpl is compiled or called by name: by tpl.c's compile line and by
// fmi/tpl_library.cpp, the one unit that names tpl's functions.
#pragma once

#define calc_field_addr tarvane_tpl_calc_field_addr
#define tpl_Alen tarvane_tpl_Alen
#define tpl_dump tarvane_tpl_dump
#define tpl_free tarvane_tpl_free
#define tpl_gather tarvane_tpl_gather
#define tpl_hook tarvane_tpl_hook
#define tpl_jot tarvane_tpl_jot
#define tpl_load tarvane_tpl_load
#define tpl_map tarvane_tpl_map
#define tpl_map_va tarvane_tpl_map_va
#define tpl_pack tarvane_tpl_pack
#define tpl_peek tarvane_tpl_peek
#define tpl_unpack tarvane_tpl_unpack
