// Heap calls of the whole process, counted: this unit replaces malloc and its
// relatives in the program that links it (and so in every library it loads) by
// forwarders to the C library's allocator that count each call.
#pragma once
#include <cstdint>

struct HeapCalls {
  uint64_t allocations;  // malloc, calloc, realloc, the aligned forms (operator new uses malloc)
  uint64_t releases;     // free of a non-null pointer; realloc of one (the old block)
};

HeapCalls heapCalls();
