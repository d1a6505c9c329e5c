// The fifteen integration methods: default choice, names and descriptions, work
// array sizes, option vectors, reset, derivatives at output points, statistics,
// selection and release. One table holds each method's facts (name, description,
// properties, progress statistics, its family's work-length function and how
// close ahead of T an output point may lie for it to start); `aadsMethod` reads
// it for the actions, the thin entries below call it with their action number,
// and the accessors at the end read single facts.
#pragma once
#include <cstdint>

#include "runtime/ds_types.h"

constexpr int kMethodCount = 15;

// Rows of a method's properties, as copied into DriverState::property.
enum MethodProperty : int {
  kPropKind = 0,          // 0 ODE, 1 DAE, 2 HDAE, 3 inline-DAE solver
  kPropStateEvents = 1,   // can be combined with crossing functions
  kPropStepControls = 2,  // uses H0, HMAX and ORDMAX
  kPropHmin = 3,          // uses HMIN
  kPropSymbolicJac = 4,   // uses the model's analytic Jacobian
  kPropDasslFamily = 5,
  kPropOrder = 6,         // > 0 fixed order, < 0 variable up to |order|
  kPropFixedStep = 7,
  kMethodPropertyRows = 8,
};

// Method numbers with a meaning of their own in the driver.
enum : int32_t {
  kMethodDeabm = 1,
  kMethodLsode1 = 2,
  kMethodLsode2 = 3,
  kMethodLsodar = 4,
  kMethodDopri5 = 5,
  kMethodDopri8 = 6,
  kMethodGrk4t = 7,
  kMethodDassl = 8,
  kMethodOdassl = 9,
  kMethodMexx = 10,
  kMethodEuler = 11,
  kMethodIdassl = 15,
};

enum MethodAction : int32_t {
  kMethodActionDefault = 0,
  kMethodActionDescribe = 1,
  kMethodActionAllocate = 2,
  kMethodActionOptions = 3,
  kMethodActionReset = 4,
  kMethodActionDerivative = 5,
  kMethodActionStatistics = 6,
  kMethodActionSet = 7,
  kMethodActionFree = 8,
};

// The method names as one text of 8-character blank-padded fields (NUL-terminated).
extern const char *const kMethodNames;

// All-in-one entry (by reference). `text` receives the description (action 1,
// kMethodDescriptionLength characters, blank-padded) when not null; `index` the
// storage index of the scaled derivative (action 5); `number`, `name`,
// `nameGiven` and `nameLength` select a method (action 7).
void aadsMethod(const int32_t *action, const int32_t *stiff, int32_t *status, char *text,
                dsIndex *index, const int32_t *number, const char *name,
                const int32_t *nameGiven, ftnlen nameLength);

void aadsMethodDefault(int32_t stiff, int32_t *status);
void aadsMethodDescribe(char *text, int32_t *status);
void aadsMethodAllocate(int32_t *status);
void aadsMethodOptions(int32_t *status);
void aadsMethodReset();
// Scaled state derivative at T for an output point: *index names the vector that
// holds it, *status is the model status (index of Y' with status -888).
void aadsMethodDerivative(dsIndex *index, int32_t *status);
void aadsMethodStatistics();
// number 1..15 selects by number; number 0 with nameGiven looks the name up
// (abbreviations allowed); number 0 without a name changes nothing. Status 2
// for a number outside 1..15 or an unknown name; the method stays unchanged.
void aadsMethodSet(int32_t number, const char *name, int32_t nameGiven, int32_t *status,
                   ftnlen nameLength);
void aadsMethodFree();

// Property `row` of method `number` (numbers outside 1..15 read as method 1).
int32_t methodProperty(int32_t number, MethodProperty row);
bool methodIsFixedStep(int32_t number);
// The unit u of method `number`'s own least distance ahead of T, 4 u max(|T|,
// |point|), of an output point it starts towards (startableFrom of
// driver/output_grid.h): the driver's unit roundoff `eps`, half of it or
// DBL_EPSILON, never more than `eps`. Numbers outside 1..15 read as method 1.
double methodStartUnit(int32_t number, double eps);
