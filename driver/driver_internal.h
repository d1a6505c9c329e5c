// Shared helpers of the driver's units: the record served, its vectors in typed
// storage and the driver's numbered messages.
#pragma once
#include "runtime/numeric_conversions.h"
#include <cstdint>
#include <initializer_list>

#include "driver/method_table.h"
#include "runtime/ds_instance.h"
#include "runtime/instance.h"
#include "runtime/typed_storage.h"

namespace driver {

inline dsInstance &rec() { return *dsCurrentRecord(); }
inline DriverState &st() { return rec().driver; }
inline DriverSettings &cfg() { return rec().settings; }

// The run's method number, whether it steps with a fixed size, and the time
// tolerance teps of its settings.
inline int32_t method() { return cfg().algorithm; }
inline bool fixedStepMethod() { return methodIsFixedStep(method()); }
inline double teps() { return cfg().method.teps; }

// Element 1 of a real or integer vector of the current record. An index of 0
// names no vector: the result then points at a harmless spare word, so calls that
// pass a vector of no elements never touch the record.
// Inline: the driver asks for its vectors at every output point and callback.
double *spareRealVector();
int32_t *spareIntVector();
inline double *realVector(dsIndex index) {
  return index != 0 ? dsRealStorage(index) : spareRealVector();
}
// The same for a record already at hand (the current record): a routine that takes
// many vectors looks the record up once.
inline double *realVectorOf(dsInstance &record, dsIndex index) {
  return index != 0 ? static_cast<double *>(dsStorageElement(&record, index, sizeof(double)))
                    : spareRealVector();
}
inline int32_t *intVector(dsIndex index) {
  return index != 0 ? dsIntegerStorage(index) : spareIntVector();
}

// The derivative input the driver hands the model's evaluations: the saved row's
// xd slice, which holds the derivatives before the last event when rows carry
// them. An HDAE gets zeros instead: its dsblockF subtracts the input from the
// differential part, and its callbacks want that part's derivatives themselves
// (they subtract the integrator's slopes on their own), before and after any
// event alike. The zeros are the current row's spare after xd, which only inline
// integration uses.
double *derivativeInputOf(dsInstance &record);

// A numbered driver message (dserrs_) with its values; `text` fills "%s" (a
// blank-padded field of `textLength` characters, or NUL-terminated with 0).
void driverMessage(int32_t level, int32_t number, std::initializer_list<double> reals = {},
                   std::initializer_list<int32_t> ints = {}, const char *text = nullptr,
                   int32_t textLength = 0);
// One plain text line (level 0) with "\n" appended.
void driverNote(const char *text);
// The notes of a repaired communication grid: nCom changed to n; dT changed from
// oldValue to newValue (only when the change exceeds 100 eps).
void noteIntervals(int32_t n);
void noteGridSize(double oldValue, double newValue);

// The model's integer and real translation options by key (0 when not set).
int32_t modelIntegerOptionOf(int32_t key);
double modelRealOptionOf(int32_t key);


}  // namespace driver
