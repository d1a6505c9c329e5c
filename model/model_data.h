// The generated model's process-wide records: `ModelData` (every static variable of
// the generated unit; FMU-state snapshots copy it whole) and `ModelExternals`
// (external-library list, function-stack head, host timer).
//
// ModelData is copied as bytes: fixed arrays only, no pointers into itself.
#pragma once
#include <cstdint>
#include <type_traits>

#include "model/model_data_layout.h"

struct FunctionStackEntry;

// Host timer installed by the importer through setTimerCounterCB: gets the address
// of the start reading and the "started" flag, returns seconds.
typedef double (*HostTimerCallback)(double *start, int32_t started);

// Sizes of the tarvane model: no relation, one delay-buffer record, one String
// slot, no sample, no nonlinear system, one external-object slot, no own record,
// no excluded entry.
using TarvaneSizes = ModelSizes<0, 1, 1, 0, 0, 1, 0, 0>;

struct ModelData : ModelDataLayout<TarvaneSizes> {};
static_assert(std::is_trivially_copyable<ModelData>::value, "ModelData is copied as bytes");

struct ModelExternals {
  // Null-terminated list of the model's external library names (UTF-8); this model
  // names none, so the list is only its terminator.
  const char *libraryNames[1];
  FunctionStackEntry *functionStack;  // innermost Modelica function being executed
  int32_t functionStackWord;          // companion word saved and restored with the head
  HostTimerCallback hostTimer;        // null: the built-in clock
};

// The unit's single records (one per loaded library).
extern ModelData globalModelData;
extern ModelExternals globalModelExternals;

// Option lookups of the generated model (0 for every unknown key).
int32_t modelIntegerOption(int32_t key);
double modelRealOption(int32_t key);
