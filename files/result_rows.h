// Rows of the simulation result file as the driver, the communication steps and
// the terminal section store them.
#pragma once
#include <cstdint>

// Writes the rows the store mode (DriverState::resultRowMode) asks for: 0 done or
// nothing to write, 1 failure (reported).
int32_t dsResultWriteRow();
// 1 when T lies within [last row time, last row time + 0.99999 spacing], or when no
// row was written or none is wanted; else 0.
int32_t dsResultCovered(double spacing);
