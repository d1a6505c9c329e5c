// Between the two halves of the multi-simulation: the files and the output table
// (multi_simulation.cpp) and the reader of the input table (multi_input.cpp).
#pragma once
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "standalone/multi_simulation.h"

struct VelkrunInput;

// Room of a token: names and numbers up to kMultiTokenCapacity - 3 characters.
constexpr int32_t kMultiTokenCapacity = 1000;

// Room in a column map for one more entry: 10 first, then twice the room plus
// one. False when out of memory (the map stays as it was).
template <typename T>
bool multiGrow(T **map, int32_t count, int32_t *room) {
  if (count < *room) return true;
  if (*room > (INT_MAX - 1) / 2) return false;
  const int32_t wanted = *room == 0 ? 10 : 2 * *room + 1;
  void *bigger = std::realloc(*map, static_cast<size_t>(wanted) * sizeof(T));
  if (bigger == nullptr) return false;
  *map = static_cast<T *>(bigger);
  *room = wanted;
  return true;
}

// multiReadToken that also counts the line ends it reads into *lines (null: not
// counted) and names `file` and the token's line when it reports a token that
// cannot be read (null file: the general texts).
int32_t multiReadTokenAt(FILE *stream, char *buffer, int32_t capacity, int32_t *quoted,
                         const char *file, int32_t *lines);
// Records why the multi-simulation fails (reported for kMultiNoMemory); false.
bool multiFail(MultiSimulation *m, int32_t why);
// Skips a UTF-8 byte-order mark at the start of stream.
void multiSkipByteOrderMark(FILE *stream);
// The header line of the input table into the column map (names looked up among
// the record's initial rows; an unknown one is reported with its column and
// skipped). False on failure (recorded in m).
bool multiReadInputHeader(MultiSimulation *m, const VelkrunInput *record, const char *inputName);
// The next data line into the record: 1 loaded, 0 end of input, -1 failure
// (reported with the line number, recorded in m).
int32_t multiReadInputRow(MultiSimulation *m, VelkrunInput *record);
