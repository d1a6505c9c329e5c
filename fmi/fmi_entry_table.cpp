#include "fmi/fmi_entry_table.h"

void fmiEntryTableFill(FmiEntryTable *table) { (void)table; }

int fmiEntryTableComplete(const FmiEntryTable *t) {
  return t->getRealByIndex != nullptr && t->setRealByIndex != nullptr && t->getString != nullptr &&
         t->setString != nullptr && t->getExperiment != nullptr && t->setExperiment != nullptr &&
         t->instantiate != nullptr && t->doStep != nullptr && t->doStepTo != nullptr &&
         t->initialize != nullptr && t->freeInstance != nullptr;
}

void fmiEntryTableClearAfterFree(FmiEntryTable *table) {
  FmiEntryTable kept = {};
  kept.reset = table->reset;
  kept.afterInitialization = table->afterInitialization;
  kept.hookValue = table->hookValue;
  kept.terminate = table->terminate;
  kept.lastSuccessfulTime = table->lastSuccessfulTime;
  *table = kept;
}
