#include "driver/input_signals.h"
#include "files/velkrun_input.h"
#include "runtime/c_locale.h"
#include "runtime/declaration_store.h"
#include "runtime/instance.h"
#include "runtime/messages.h"
#include "runtime/typed_storage.h"
#include "simulator/simulation_start.h"

namespace {

// Calls visit(row, element) for the input rows in order, each with its element of u.
template <class Visit>
void forEachInputRow(VelkrunInput *record, double *u, int32_t count, Visit &&visit) {
  int32_t next = 0;
  for (int32_t i = 0; i < record->ni && next < count; ++i) {
    if (record->rows[i].category == kCategoryInput) visit(record->rows[i], u[next++]);
  }
}

}  // namespace

int32_t inputSignalsStart(const char *fileName, VelkrunInput *record, int32_t printMissing,
                          int32_t *indexColumn) {
  if (record == nullptr || record->rows == nullptr) return 1;
  DriverState &d = dsCurrentRecord()->driver;
  d.inputEventPending = 0;
  d.nextInputTime = d.T;
  if (d.size.NU <= 0 || !dsHasStorage(d.vec.u)) return 0;
  double *u = dsRealStorage(d.vec.u);
  forEachInputRow(record, u, d.size.NU, [](InitialRow &row, double &x) { x = row.value; });
  int32_t status = 0, index = 0;
  dsuLoad(fileName, d.T, &status, printMissing, indexColumn != nullptr ? indexColumn : &index);
  if (status != 0) return status;
  double next = d.T;
  int32_t exists = 0;
  dsuNextEvent(&next, &exists);
  // The driver schedules the first input event from here (aadsStart).
  d.nextInputTime = next;
  d.inputEventPending = exists;
  if (exists && next <= d.T) {
    char line[300];
    locSprintf(line,
               "Next discontinuous point (=%e) of input signals before\ncurrent time instant =%e\n",
               next, d.T);
    dsMessage(kMessageError, line);
    return 1;
  }
  dsuEvalInputs(d.T, u);
  forEachInputRow(record, u, d.size.NU, [](InitialRow &row, double &x) { row.value = x; });
  return 0;
}
