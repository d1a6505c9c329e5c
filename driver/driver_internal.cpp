#include "driver/driver_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/c_locale.h"
#include "runtime/messages.h"
#include "runtime/numbered_messages.h"

namespace driver {

double *spareRealVector() {
  double *spare = st().spareReal;
  spare[0] = spare[1] = 0;
  return spare;
}

double *derivativeInputOf(dsInstance &record) {
  DriverState &d = record.driver;
  if (d.modelKind != 2 || d.vec.currentRow == 0) return realVectorOf(record, d.vec.xdPre);
  double *zeros = realVectorOf(record, d.vec.xd) + d.size.NXMAX;
  std::fill(zeros, zeros + d.size.NXMAX, 0.0);
  return zeros;
}

int32_t *spareIntVector() {
  int32_t *spare = st().spareInt;
  spare[0] = spare[1] = 0;
  return spare;
}

void driverMessage(int32_t level, int32_t number, std::initializer_list<double> reals,
                   std::initializer_list<int32_t> ints, const char *text, int32_t textLength) {
  // The printer reads as many values as the text has placeholders; keep a spare
  // zero behind the caller's values.
  double realValues[8] = {};
  fint intValues[8] = {};
  size_t k = 0;
  for (double value : reals) {
    if (k < 7) realValues[k++] = value;
  }
  k = 0;
  for (int32_t value : ints) {
    if (k < 7) intValues[k++] = value;
  }
  const fint lev = level, num = number;
  if (text == nullptr) {
    dserrs_(&lev, &num, realValues, intValues, " ", 1);
  } else {
    dserrs_(&lev, &num, realValues, intValues, text, textLength);
  }
}

void driverNote(const char *text) {
  char line[600];
  locSprintf(line, "%s\n", text);
  dsMessage(kMessageInfo, line);
}

void noteIntervals(int32_t n) {
  char line[120];
  locSprintf(line, "... number of communication intervals nCom changed to %d", n);
  driverNote(line);
}

void noteGridSize(double oldValue, double newValue) {
  if (!(std::fabs(newValue - oldValue) > 100 * st().eps)) return;
  char line[120];
  locSprintf(line, "... communication grid size dT changed to %G", newValue);
  driverNote(line);
}

int32_t modelIntegerOptionOf(int32_t key) {
  const ModelInterface &m = rec().model;
  return m.version >= kModelInterfaceVersion && m.integerOption != nullptr ? m.integerOption(key) : 0;
}

double modelRealOptionOf(int32_t key) {
  const ModelInterface &m = rec().model;
  return m.version >= kModelInterfaceVersion && m.realOption != nullptr ? m.realOption(key) : 0.0;
}

}  // namespace driver
