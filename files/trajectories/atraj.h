// Trajectories: named signals over one abscissa (the time), kept in one or more
// data matrices and stored in matrix files of class "Atrajectory" (version 1.1;
// version 1.0 and plain matrix files without a class are read too). The library
// reads and validates such files, writes them whole or with the last data matrix
// left open for rows, follows rows that another writer appends, gives row and
// element access, and evaluates the signals at a moving time with linear or
// convex Hermite spline interpolation, treating repeated abscissa values as
// discontinuities.
//
// The library touches no instance and prints nothing: every failure leaves its
// text in the matrix-file message buffer (amatGetMessage) and a nonzero result.
// Results are 0 for success unless a function says otherwise. Signal, row and
// data-matrix indices of the functions are 0-based; the dataInfo values are the
// file's 1-based numbers.
#pragma once
#include <cstdint>

#include "files/amat.h"

// Element type of all data matrices of a trajectory, by the codes callers pass.
enum TrajectoryDataCode : int32_t {
  kTrajectoryFloat = 0,       // realMatrix: single precision, column-major
  kTrajectoryDouble = 1,      // doubleMatrix: double, column-major
  kTrajectoryFloatRows = 2,   // realRowMatrix: one float pointer per row
  kTrajectoryDoubleRows = 3,  // doubleRowMatrix: one double pointer per row
};

// dataInfo column 3: 0 linear, 1..4 convex Hermite spline of that order.
constexpr int32_t kTrajectoryMaxSplineOrder = 4;

struct TrajectoryEval;  // the evaluation record (atrajEvalInit); owned by the trajectory

// One heap record per trajectory; it owns everything it points to, except the
// rows of `name` and `description` and the data of `info` when headerBorrowed is
// set (the result storage lends its tables).
struct Trajectory {
  char *classDescription;  // class description read or to write; may be null
  int32_t nData;           // number of data matrices
  amatMatrix name;         // charMatrix "name": one row per signal, row 0 the abscissa
  amatMatrix description;  // charMatrix "description": one row per signal, or none
  amatMatrix info;         // integerMatrix "dataInfo", nrow x 4, column-major
  amatMatrix *data;        // nData matrices "data_1" ...; column 1 of each is the abscissa
  TrajectoryEval *eval;
  int32_t nPoints;         // resampling grid size, 201 at creation
  int32_t headerBorrowed;  // 1: name/description rows and info data are not freed here
};

// Caller-owned record for following a file whose last data matrix grows.
struct TrajectoryFollow {
  int64_t before;          // file offset of the last data matrix's header
  int64_t after;           // file offset after its rows read so far
  amatGetFile file;        // open while following
  Trajectory *trajectory;  // the trajectory read (owned by the caller, not by this record)
};

// --- Life cycle --------------------------------------------------------------
// A new trajectory with nData empty data matrices of the code's type; null on
// failure (message set).
Trajectory *atrajNew(int32_t nData, int32_t dataCode);
// Empties the record and gives it nData empty data matrices. 0 / 1.
int atrajInit(Trajectory *traj, int32_t nData, int32_t dataCode);
// Gives a trajectory without data matrices nDataNew empty ones; 0 for nDataNew 0.
int atrajResize(Trajectory *traj, int32_t nDataNew, int32_t dataCode);
void atrajDestroy(Trajectory *traj);
void atrajFree(Trajectory *traj);  // nothing for null

// --- Files -------------------------------------------------------------------
// Reads a file into a new trajectory whose data matrices have the code's type
// (single-precision data stay single precision when doubles are requested); null
// on failure. With a follow record and a row code, the file stays open in it.
Trajectory *atrajRead(const char *path, int32_t dataCode, TrajectoryFollow *follow);
Trajectory *atrajReadFile(const char *path, int32_t dataCode);
// Reads the rows appended to the followed file since the last call; returns how
// many (0 also on failure, which closes the follow record).
int32_t atrajFollow(TrajectoryFollow *follow);
void atrajFollowClose(TrajectoryFollow *follow);

// Writes name, description, dataInfo and the data matrices to a new file (format
// 1 binary, else text). openIndex < 0 or >= nData: everything whole, file closed.
// Otherwise data matrices 1 .. openIndex are written whole (the 2-row data_1 with
// the final-time patch armed in binary files) and data matrix openIndex + 1 is
// started row by row: the file stays open in *file for atrajPutRow* and
// atrajWriteRest. 0 / 1 (the file is closed on failure).
int atrajWrite(const char *path, Trajectory *traj, int32_t openIndex, int32_t format,
               amatPutFile *file);
int atrajWriteAll(const char *path, Trajectory *traj, int32_t format);
// One row of the open data matrix (flushed: a reader sees it at once).
int atrajPutRowD(amatPutFile *file, const double *row);
int atrajPutRowR(amatPutFile *file, const float *row);
// Finishes a file begun by atrajWrite: closes the open matrix, writes the data
// matrices after it, releases the data (not the names) of data matrices 1 ..
// openIndex + 1 and closes the file. 0 / 1.
int atrajWriteRest(amatPutFile *file, Trajectory *traj, int32_t openIndex);

// --- Access ------------------------------------------------------------------
int32_t atrajSignalCount(const Trajectory *traj);  // rows of name, 0 for null
// Row texts; null outside the rows.
const char *atrajGetName(const Trajectory *traj, int32_t index);
const char *atrajGetDescription(const Trajectory *traj, int32_t index);
void atrajSetPoints(Trajectory *traj, int32_t n);  // resampling grid, when n > 1
// Element (row, column) of a data matrix as a double; 0 outside or for null.
double atrajGetElement(const Trajectory *traj, int32_t dataIndex, int32_t row, int32_t column);
// Abscissa of the first / last row of the first of data_1, data_2 with rows; 0 if none.
double atrajStartTime(const Trajectory *traj);
double atrajEndTime(const Trajectory *traj);
// Rows of data_1 (one data matrix) or data_2 (two); -1 otherwise (message set).
int32_t atrajRowCount(const Trajectory *traj);
// Values of signals [first, end) at one row: doubles from any numeric data, floats
// from single-precision data. 0 / 1; the whole-row forms return -1 for null.
int atrajGetRowDsub(const Trajectory *traj, int32_t row, double *out, int32_t first, int32_t end);
int atrajGetRowRsub(const Trajectory *traj, int32_t row, float *out, int32_t first, int32_t end);
int atrajGetRowD(const Trajectory *traj, int32_t row, double *out);
int atrajGetRowR(const Trajectory *traj, int32_t row, float *out);

// --- Evaluation ----------------------------------------------------------------
// Binds names (null: every signal, in order) to data columns for evaluation from
// tStart on. 0 all bound; 1 some names missing (listed in the message buffer as
// "   name\n" lines; their outputs are left untouched by the evaluators); 2 error.
int atrajEvalInit(Trajectory *traj, const char *const *names, int32_t nname, double tStart);
// Values of the bound signals at t into out (one element per binding). Time only
// moves forward; a discontinuity is crossed only by atrajUpdateNextEvent. 0 / 1.
int atrajEval(Trajectory *traj, double t, double *out);           // doubleMatrix (realMatrix forwarded)
int atrajEvalFloatData(Trajectory *traj, double t, double *out);  // realMatrix, single arithmetic
int atrajEvalFloat(Trajectory *traj, float t, float *out);        // realMatrix, float output
int atrajEvalDoubleRows(Trajectory *traj, double t, double *out); // doubleRowMatrix
int atrajEvalFloatRows(Trajectory *traj, double t, double *out);  // realRowMatrix
// The next discontinuity of the bound signals (or, with none, the last end time);
// *pending 1 when it is a discontinuity. 0 without an evaluation record.
double atrajNextEvent(const Trajectory *traj, int32_t *pending);
// Passes the pending discontinuity: evaluation continues with the values after it.
void atrajUpdateNextEvent(Trajectory *traj);
// Two abscissa values count as one time within the rounding of a run from the
// binding time (a repeated value is a discontinuity). Distinct values that close
// are the two sides of one jump only as two rows alone: in the bound data
// matrices, rows closer than that which are not all equal and more than two (a
// chain, which would merge samples that lie apart) give 1 with a message naming
// the matrix, the rows and their times; else 0 (also without a binding).
int atrajCheckTimeResolution(const Trajectory *traj);

// --- Resampling ------------------------------------------------------------------
// Points (x, y) of two signals: 0 the arrays point into the trajectory (not to be
// freed), 1 they were allocated (the caller frees both with free()), 2 error.
int atrajGetXY(Trajectory *traj, const char *xName, const char *yName, int32_t *n, double **x,
               double **y);
int atrajGetXYIndex(Trajectory *traj, const char *xName, int32_t xIndex, const char *yName,
                    int32_t yIndex, int32_t *n, double **x, double **y);
int atrajGetSignal(Trajectory *traj, const char *yName, int32_t *n, double **x, double **y);
int atrajSampleXYFloat(Trajectory *traj, const char *xName, const char *yName, int32_t *n,
                       float **x, float **y);
int atrajGetSignalFloat(Trajectory *traj, const char *yName, int32_t *n, float **x, float **y);
