// The simulation result file: a trajectory file of class "Atrajectory" 1.1 whose
// data_1 holds the constant variables (at the start and the stop time) and whose
// data_2 grows by one row per stored point: the time and the stored variables, in
// double precision (switch lprec) or single precision with values clamped to the
// single-precision range. The header of data_2 is brought up to date at most every
// flushInterval ms of CPU time (500), so that a reader following the file sees
// complete rows; closing patches the final time into data_1 of a binary file.
//
// Every operation works on the current instance (dsResultInstance). An FMU
// instance opens a result file only when its instantiation names one, which the
// FMI bindings never do. Failures are reported through dsMessage at level 2 with
// the matrix-file message and give 1.
#pragma once
#include <cstdint>

struct dsInstance;

// Opens the result file `path` (format by the switch lform: binary when nonzero)
// from the result-variable table; setupArgument is resultStorageSetup's index
// flag (the simulation start passes 0). With lres = 0 nothing is opened and every
// later row is a no-op. 0 done, 1 failure (reported).
int32_t dsResultOpen(const char *path, int32_t setupArgument);
// Writes the rows the store mode (DriverState::resultRowMode) asks for: 0 the
// current values, 2 the values saved before the event and then the current ones,
// -1 the saved ones only; nothing for mode 0, lres != 1 or no open file. 0 / 1.
int32_t dsResultWriteRow();
// Writes the current point unless a row was written to the file open already (or
// none is wanted): 0 done, 1 failure.
int32_t dsResultStoreNow();
// 1 when T lies within [last row time, last row time + 0.99999 spacing], or when no
// row was written or none is wanted; else 0.
int32_t dsResultCovered(double spacing);
// dsResultCloseAt(0, 0).
void dsResultClose();
// Frees the row buffers and finishes the file; with `patch` a binary file gets
// `finalTime` as the end time in data_1. The result storage is reset in any case.
// 0 done (or nothing open), 1 the file could not be finished or lost rows (reported).
int32_t dsResultCloseAt(int32_t patch, double finalTime);
// Hands the current row to the realtime interface: with *exchange nonzero *status
// receives the exchange's result (0 returned); otherwise *status := 0 and the poll
// decides: 2 when it reports, else 0. Nothing (0) without status or row buffer.
int32_t dsResultRealtimeRow(const int32_t *exchange, void *passThrough, int32_t *status);
// x clamped to +-3.4028235e38 and converted to single precision (NaN stays NaN).
float dsClampFloat(double x);
// currentInstance, or the static default instance while none is current.
dsInstance *dsResultInstance();
