// Declared variables of the model: one descriptor per declared scalar, grouped into
// seven slots with per-slot index maps; the initial-value rows built from them.
// The store gives every variable its category and index, which together form its
// value reference.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

struct InitialRow;
struct VelkrunInput;

// Category of a descriptor, and bits 24-27 of a value reference.
enum VariableCategory : int32_t {
  kCategoryTime = 0,  // descriptor 0 and indicator signals
  kCategoryParameter = 1,
  kCategoryState = 2,
  kCategoryDerivative = 3,
  kCategoryOutput = 4,
  kCategoryInput = 5,
  kCategoryAuxiliary = 6,
  kCategoryAlias = 7,
  kCategoryStringParameter = 8,
  kCategoryArray = 10,          // FMI 3.0 value references only
  kCategoryParameterLike = 14,  // read like a parameter
  kCategoryTimeReference = 15,  // with index 0xFFFFFF: the time
};

// Slots of the store, one per declaration category.
enum DeclarationSlot : int32_t {
  kSlotStates = 0,
  kSlotInputs = 1,
  kSlotOutputs = 2,
  kSlotIndicators = 3,
  kSlotAuxiliaries = 4,
  kSlotDerivatives = 5,
  kSlotParameters = 6,
};
constexpr int kDeclarationSlots = 7;

// Slot -> category, and category (0..6) -> slot.
constexpr int32_t kSlotCategory[kDeclarationSlots] = {2, 5, 4, 0, 6, 3, 1};
constexpr int32_t kCategorySlot[kDeclarationSlots] = {0, 6, 0, 5, 2, 1, 4};

// Attribute code of string parameters.
constexpr int32_t kStringParameterAttribute = 539;
// Alias type of an alias whose target name was not found.
constexpr int32_t kAliasTypeUnknown = 9999;

constexpr uint32_t packValueReference(uint32_t spare, uint32_t category, uint32_t index) {
  return (spare << 28) + (category << 24) + index;
}
constexpr uint32_t kTimeValueReference = packValueReference(0, kCategoryTimeReference, 0xFFFFFF);

struct VariableDescriptor {
  int32_t attribute;  // attribute code; before it is set, the base type of a parameter
  uint8_t kind;       // VariableCategory
  uint8_t nameOwned;  // 1: the name text belongs to the store (array element names)
  int32_t constantOrTarget;  // constant flag (low half), or the alias's target index in its slot
  int16_t aliasSlot;         // alias: target slot, -1 none; otherwise scratch
  int16_t aliasSign;         // alias: +1 or -1; otherwise scratch
  int32_t index;             // slot entries: position + slot offset; string parameters: string index
  const char *name;          // static text of the model, or owned (nameOwned)
  const char *description;
};

struct DeclarationStore {
  int32_t nonAliasCount;
  int32_t aliasCount;
  void *resultTrajectory;  // result-storage trajectory object
  VariableDescriptor *descriptors;  // nonAliasCount + aliasCount entries
  int32_t filled;                   // descriptors filled
  int32_t rowCounter;               // next initial-row number
  int32_t lastFirst;                // the last declaration: first descriptor,
  int32_t lastDeclaredKind;         //   its slot (-1 none, after defaults),
  int32_t lastCount;                //   and its number of elements
  int32_t *map1[kDeclarationSlots];  // element of the slot -> descriptor number
  int32_t *map2[kDeclarationSlots];  // element of the slot -> initial-row number
  int32_t fill[kDeclarationSlots];
  int32_t capacity[kDeclarationSlots];
  int32_t offset[kDeclarationSlots];
  int32_t *maps;  // the one allocation behind map1 and map2
  // Result variables: names then descriptions (one allocation of 2 x capacity), and
  // the information table followed by the result index list.
  const char **resultNames;
  int32_t *resultInfo;
  int32_t resultCount;  // number of result variables (set with the result table)
  int32_t parameterTotal;
  int32_t stringCount;
  int32_t stringFill;
  // Initial rows.
  int32_t rowCount;
  char **rowNames;
  InitialRow *rows;
  char **rowDescriptions;
  const char *finalStateFileName;  // "dsfinal.txt" after defaults
  const char *resultFileName;
  int32_t finalStateFormat;
  int32_t initialized;
  int32_t writerVersion;
};

// --- Declarations (all on the current instance; IERR last, 0 success) ---
void declareCountsSet(int32_t reals, int32_t integers, int32_t booleans, int32_t strings);
int declareStub();
// counts: X U Y Z W D A.
void declareSignalsInit(int32_t total, const int32_t counts[7], int32_t *ierr);
void declareSignalsFree();
void declareParameter(const char *name, const char *description, int32_t type, int32_t *ierr);
void aadcp_s__(const char *name, const char *description, int32_t type, int32_t ndims,
               const int32_t *dims, int32_t nelem, int32_t *ierr);
void declareStringParameter(const char *name, const char *description, int32_t *ierr);
// type: 1..6 = X U Y Z W D; index: 0-based position within the slot.
void aadcs_s__(const char *name, const char *description, int32_t type, int32_t index,
               int32_t *ierr);
void declareSignalArray(const char *name, const char *description, int32_t type, int32_t first,
                        int32_t ndims, const int32_t *dims, int32_t nelem, int32_t *ierr);
// aliasType: 1..6 = X U Y Z W D, 7 parameter; targetIndex: 1-based.
void aadcs_sa__(const char *name, const char *description, int32_t aliasType,
                int32_t targetIndex, int32_t sign, int32_t *ierr);
void declareAliasArray(const char *name, const char *description, int32_t aliasType,
                       int32_t ndims, const int32_t *dims, int32_t nelem, int32_t first,
                       int32_t sign, int32_t *ierr);
void declareAliasByName(const char *name, const char *description, const char *targetName,
                        int32_t sign, int32_t *ierr);
void declareSetAttribute(int32_t code);
void declareSetSignalAttribute(int32_t code);
void declareConstantCheck(double value, int32_t *ierr);

// --- Queries ---
int32_t inputCount();
const char *inputName(int32_t i);
const char *stateName(int32_t i);
const char *outputName(int32_t i);
// New array (caller frees with free()) of the names of all states, inputs, outputs.
const char **stateInputOutputNames(int32_t skipFirst);
const char **stateInputOutputNamesAll();
const char **declaredNameList(int32_t *count);
int32_t declaredCount();
void declaredFindByName(const char *name, int32_t *slot, int32_t *index);
void nameListFind(const char *name, int32_t *slot, int32_t *index, int32_t *sign);
// The descriptor an alias stands for; null for an alias stored without a target.
const VariableDescriptor *declaredAliasTarget(const VariableDescriptor *alias);
int32_t declaredVariableInfo(int32_t row, const char **name, int32_t *slot, int32_t *attributeLow,
                             int32_t *index, int32_t *sign, int32_t *hasKind);

// --- Initial rows ---
int initialRowsAlloc();
// category: VariableCategory; index: 1-based within the category.
void initialRowSet(int32_t category, int32_t index, double value, double min, double max,
                   double nominal, int32_t startKind);
void initialDerivatives(double *vector);
char **initialRowDescriptions();
char **initialRowsInfo(int32_t *parameters, int32_t *states, int32_t *outputs, int32_t *inputs,
                       int32_t *auxiliaries, int32_t *strings, InitialRow **rows);
void initialRowsFree();
int avelkrunCopyRows(VelkrunInput *dest, const VelkrunInput *src);
void avelkrunFreeRows(VelkrunInput *record);
int avelkrunCopySettings(VelkrunInput *dest, const VelkrunInput *src);
