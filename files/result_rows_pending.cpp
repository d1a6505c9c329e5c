// The least behaviour of the result rows until the result-file unit arrives (it
// deletes this file): an FMU instance never opens a result file, so there is never
// a row to write and every time counts as covered.
#include "files/result_rows.h"

int32_t dsResultWriteRow() { return 0; }
int32_t dsResultCovered(double) { return 1; }
