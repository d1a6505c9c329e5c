// The experiment input record: experiment values, method tuning, result switches
// and the initial-value rows of the model's variables. Every instance embeds one;
// "dsin.txt" and "dsfinal.txt" are this record as a matrix file of class "Avelkrun".
#pragma once
#include <cstdint>
#include <cstdio>
#include <type_traits>

struct ExperimentRecord {
  double StartTime;
  double StopTime;
  double Increment;
  int32_t nInterval;
  double Tolerance;
  double MaxFixedStep;
  int32_t Algorithm;
};

struct MethodRecord {
  int32_t grid;  // bit value 8: no stop time enforced (FMI); bits 4-7 and sign: driver flags
  int32_t nt;
  int32_t dense;
  int32_t evgrid;
  int32_t evu;
  int32_t evuord;
  int32_t error;
  int32_t jac;
  int32_t xd0c;
  int32_t f3;
  int32_t f4;
  int32_t f5;
  int32_t debug;
  int32_t pdebug;
  int32_t fmax;
  int32_t ordmax;
  double hmax;
  double hmin;
  double h0;
  double teps;
  double eveps;
  int32_t eviter;
  double delaym;
  int32_t fexcep;
  double tscale;
  int32_t shared;
  int32_t memkey;
};

// Start-value kinds of an initial row.
enum InitialKind : uint8_t { kInitialFixed = 0, kInitialFree = 1, kInitialDesired = 2, kInitialContinue = 3 };

// One initial-value row; 56 bytes, copied as bytes into snapshots and images.
struct InitialRow {
  double value;
  double weight;
  double min;
  double max;
  double nominal;
  uint8_t kind;       // InitialKind
  uint8_t category;   // variable category (1 parameter, 2 state, 3 derivative, ...)
  uint16_t attribute; // bits 0-1 data type (0 real, 1 Boolean, 2 integer), higher bits flags
  uint8_t repeated;   // 1: a file merged into the record named this row more than once
  uint8_t reserved[11];
};
static_assert(sizeof(InitialRow) == 56, "initial rows are 56 bytes");
static_assert(std::is_trivially_copyable<InitialRow>::value, "copied as bytes");

struct VelkrunInput {
  ExperimentRecord experiment;
  MethodRecord method;
  // Result-storage switches.
  int32_t lprec, lx, lxd, lu, ly, lz, lw, la, lperf, levent, lres, lshare, lform;
  // Time grid (owned).
  int32_t ntgrid;
  double *tgrid;
  // Counts.
  int32_t ndp, nip, nlp, np, nx, nu, ny, nw, ni;
  // Rows (owned): ni names, descriptions (or null) and initial-value rows.
  char **names;
  char **descriptions;
  InitialRow *rows;
};
static_assert(std::is_trivially_copyable<VelkrunInput>::value, "embedded in a byte-copied record");

// A heap record with the defaults; null (message in amatGetMessage) when out of memory.
VelkrunInput *avelkrunNew();
// Sets every field to its default without releasing anything.
void avelkrunInit(VelkrunInput *record);
// A heap deep copy (own time grid, names, rows and descriptions); null when out of
// memory, the message then in amatGetMessage.
VelkrunInput *avelkrunCopy(const VelkrunInput *record);
// Releases the arrays of the record (not the record) and zeroes the counts.
void avelkrunDestroy(VelkrunInput *record);

// Writes the record as a matrix file of class "Avelkrun": version 1.4, or with
// avelkrunWriteOld the version 1.1 layout, which lists the named rows of category
// 1 (parameters: real, then integer, then Boolean) and 2 (states), with their
// counts as its dimensions. format 0 text, 1 binary; the description
// becomes row 3 of the class matrix. 0 success, 1 failure (reason in amatGetMessage,
// or reported through dsMessage when the work arrays cannot be allocated).
int avelkrunWrite(const char *path, int format, VelkrunInput record, const char *description);
int avelkrunWriteOld(const char *path, int format, VelkrunInput record, const char *description);
// Either layout (`oldLayout` nonzero: avelkrunWriteOld's) to `stream`, which the
// caller opened and closes (it is flushed); `name` stands for the file in messages.
int avelkrunWriteStream(FILE *stream, const char *name, int format, VelkrunInput record,
                        const char *description, int oldLayout);

// For each state row (category 2), in row order, the next element of scales:
// nominalOrOne of its nominal.
void avelkrunStateScales(const VelkrunInput *record, double *scales);
// |nominal|, or 1 when the nominal is 0 or NaN; min and max do not matter.
double nominalOrOne(double min, double max, double nominal);
