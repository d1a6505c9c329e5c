// Writing the experiment input record as a matrix file of class "Avelkrun":
// version 1.4 (the final-state file "dsfinal.txt" of every terminate) and the older
// version 1.1 layout. The row comments make the text form readable by hand.
#include <cstdlib>
#include <cstring>

#include "files/amat.h"
#include "files/velkrun_input.h"
#include "files/velkrun_layout.h"
#include "runtime/messages.h"

namespace {

// Row comments continue on lines that start in column 28 with '#'.
#define CONTINUATION "                           #"

#define ALGORITHM_HEAD(range)                                                \
  "   # Algorithm    Integration algorithm as integer (" range ")\n"         \
  CONTINUATION "\n"                                                           \
  CONTINUATION "             | model|       |        | dense | state |\n"     \
  CONTINUATION " Algorithm   | typ  | stiff | order  | output| event |\n"     \
  CONTINUATION " ------------+------+-------+--------+-------+-------+\n"     \
  CONTINUATION "  1 | deabm  |  ode |   no  |  1-12  |  yes  |   no  |\n"     \
  CONTINUATION "  2 | lsode1 |  ode |   no  |  1-12  |  yes  |   no  |\n"     \
  CONTINUATION "  3 | lsode2 |  ode |  yes  |  1-5   |  yes  |   no  |\n"     \
  CONTINUATION "  4 | lsodar |  ode |  both |1-12,1-5|  yes  |  yes  |\n"     \
  CONTINUATION "  5 | dopri5 |  ode |   no  |   5    |   no  |   no  |\n"     \
  CONTINUATION "  6 | dopri8 |  ode |   no  |   8    |   no  |   no  |\n"     \
  CONTINUATION "  7 | grk4t  |  ode |  yes  |   4    |   no  |   no  |\n"     \
  CONTINUATION "  8 | dassl  |  dae |  yes  |  1-5   |  yes  |  yes  |\n"     \
  CONTINUATION "  9 | odassl | hdae |  yes  |  1-5   |  yes  |  yes  |\n"     \
  CONTINUATION " 10 | mexx   | hdae |   no  |  2-24  |   no  |   no  |\n"     \
  CONTINUATION " 11 | euler  |  ode |   no  |   1    |   no  |  yes  |\n"     \
  CONTINUATION " 12 | rkfix2 |  ode |   no  |   2    |   no  |  yes  |\n"     \
  CONTINUATION " 13 | rkfix3 |  ode |   no  |   3    |   no  |  yes  |\n"     \
  CONTINUATION " 14 | rkfix4 |  ode |   no  |   4    |   no  |  yes  |\n"
#define ALGORITHM_OTHERS CONTINUATION ">=14| others |  ode |yes/no |  2-5   |   yes |  yes  |\n"
#define ALGORITHM_TAIL                                                         \
  CONTINUATION " ---+--------+------+-------+--------+-------+-------+\n"     \
  CONTINUATION " euler and rkfix have fixed stepsize."

constexpr const char *kAlgorithm14 = ALGORITHM_HEAD("1...28") ALGORITHM_OTHERS ALGORITHM_TAIL;
constexpr const char *kAlgorithm11 = ALGORITHM_HEAD("1...14") ALGORITHM_TAIL;

// StartTime ... MaxFixedStep; the Algorithm row differs between the versions.
constexpr const char *kExperimentComments[6] = {
    "   # StartTime    Time at which integration starts\n"
    "                           #              (and linearization and trimming time)",
    "   # StopTime     Time at which integration stops",
    "   # Increment    Communication step size, if > 0",
    "   # nInterval    Number of communication intervals, if > 0",
    "   # Tolerance    Relative precision of signals for\n"
    "                           #              simulation, linearization and trimming",
    "   # MaxFixedStep Maximum step size of fixed step size\n"
    "                           #              integrators, if > 0.0"
};

constexpr const char *kMethodComments[27] = {
    "   # grid     type of communication time grid, defined by\n"
    "                           #          = 1: equidistant points (\"Increment/nInterval\")\n"
    "                           #          = 2: vector of grid points (\"tgrid\")\n"
    "                           #          = 3: variable step integrator (automatically)\n"
    "                           #          = 4: model (call of \"increment\" in Qorvex, e.g.\n"
    "                           #                      incr=Time > 2 then 0 else 0.1\n"
    "                           #                      dummy=increment(incr))\n"
    "                           #          grid = 1,3 is stopped by \"StopTime\"\n"
    "                           #          grid = 2   is stopped by \"tgrid(last)\"\n"
    "                           #          grid = 4   runs forever (stopped by model)",
    "   # nt       Use every NT time instant, if grid = 3",
    "   # dense    1/2/3 restart/step/interpolate GRID points",
    "   # evgrid   0/1 do not/save event points in comm. time grid",
    "   # evu      0/1 U-discontinuity does not/trigger events",
    "   # evuord       U-discontinuity order to consider (0,1,...)",
    "   # error    0/1/2 One message/warning/error messages",
    "   # jac      0/1 Compute jacobian numerically/by BLOCKJ",
    "   # xd0c     0/1 Compute/set XD0",
    "   # f3       0/1 Ignore/use F3 of HDAE (= index 1)",
    "   # f4       0/1 Ignore/use F4 of HDAE (= index 2)",
    "   # f5       0/1 Ignore/use F5 of HDAE (= invar.)",
    "   # debug    flags for debug information (1<<0 uses pdebug) ",
    "   # pdebug       priority of debug information (1...100)",
    "   # fmax     Maximum number of evaluations of BLOCKF, if > 0",
    "   # ordmax   Maximum allowed integration order, if > 0",
    "   # hmax     Maximum absolute stepsize, if > 0",
    "   # hmin     Minimum absolute stepsize, if > 0 (use with care!)",
    "   # h0       Stepsize to be attempted on first step, if > 0",
    "   # teps     Bound to check, if 2 equal time instants",
    "   # eveps    Hysteresis epsilon at event points",
    "   # eviter   Maximum number of event iterations",
    "   # delaym   Minimum time increment in delay buffers",
    "   # fexcep   0/1 floating exception crashes/stops velkrun",
    "   # tscale   clock-time = tscale*simulation-time, if grid = 5\n"
    "                           #          > 1: simulation too slow\n"
    "                           #          = 1: simulation-time = real-time\n"
    "                           #          < 1: simulation too fast",
    "   # shared   (not used)",
    "   # memkey   (not used)"
};

#define kSettingsPad "                         "
// lprec ... lform of version 1.4.
constexpr const char *kSettingsComments[13] = {
    kSettingsPad "# lprec    0/1 do not/store result data in double",
    kSettingsPad "# lx       0/1 do not/store x  (state variables)",
    kSettingsPad "# lxd      0/1 do not/store xd (derivative of states)",
    kSettingsPad "# lu       0/1 do not/store u  (input     signals)",
    kSettingsPad "# ly       0/1 do not/store y  (output    signals)",
    kSettingsPad "# lz       0/1 do not/store z  (indicator signals)",
    kSettingsPad "# lw       0/1 do not/store w  (auxiliary signals)",
    kSettingsPad "# la       0/1 do not/store a  (alias     signals)",
    kSettingsPad "# lperf    0/1 do not/store performance indicators",
    kSettingsPad "# levent   0/1 do not/store event point",
    kSettingsPad "# lres     0/1 do not/store results on result file",
    kSettingsPad "# lshare   0/1 do not/store info data for shared memory on dsshare.txt",
    kSettingsPad "# lform    0/1 ASCII/Matlab-binary storage format of results\n"
    "                           #              (for simulation/linearization; not for trimming)"
};
constexpr int kSettingsLa = 7, kSettingsLperf = 8;
constexpr const char *kLperfComment11 = kSettingsPad "# lperf    0/1 do not/store protected signals";

#define kDimPad "                        "
constexpr const char *kDimComments[4] = {
    kDimPad "# ndp      number of double  parameters",
    kDimPad "# nip      number of integer parameters",
    kDimPad "# nlp      number of logical parameters",
    kDimPad "# nx       number of state variables",
};

constexpr const char *kInitialValueComment =
    "\n"
    "# Matrix with 6 columns defining the initial value calculation\n"
    "# (columns 5 and 6 are not utilized for the calculation but are\n"
    "#  reported by velkrun via velkrun -i for user convenience):\n"
    "#\n"
    "# column 1: Type of initial value\n"
    "#           = -2: special case: for continuing simulation (column 2 = value)\n"
    "#           = -1: fixed value (column 2 = fixed value)\n"
    "#           =  0: free value, i.e., no restriction (column 2 = initial value)\n"
    "#           >  0: desired value (column 1 = weight for optimization\n"
    "#                                column 2 = desired value)\n"
    "#                 use weight=1, since automatic scaling usually\n"
    "#                 leads to equally weighted terms\n"
    "# column 2: fixed, free or desired value according to column 1.\n"
    "# column 3: Minimum value (ignored, if Minimum >= Maximum).\n"
    "# column 4: Maximum value (ignored, if Minimum >= Maximum).\n"
    "#           Minimum and maximum restrict the search range in initial\n"
    "#           value calculation. They might also be used for scaling.\n"
    "# column 5: Category of variable.\n"
    "#           = 1: parameter.\n"
    "#           = 2: state.\n"
    "#           = 3: state derivative.\n"
    "#           = 4: output.\n"
    "#           = 5: input.\n"
    "#           = 6: auxiliary variable.\n"
    "# column 6: Data type of variable and flags according to dsBaseType\n"
    "#  <value>&3= 0: real.\n"
    "#  <value>&3= 1: boolean.\n"
    "#  <value>&3= 2: integer.\n"
    "#\n"
    "# Initial values are calculated according to the following procedure:\n"
    "#\n"
    "# - If parameters, states and inputs are FIXED, and other variables\n"
    "#   are FREE, the initialization is performed in the normal way.\n"
    "#\n"
    "# - If parameters and inputs are FIXED, and all other variables\n"
    "#   have special case for continue (-2 in 1st column), or FREE\n"
    "#   the initialization is ignored and variables are set to these values.\n"
    "#   This is intended to continue the simulation.\n"
    "#\n"
    "#   Which variables will be important for initialization and continue\n"
    "#   is indicated by value in column 6 & dsStartMasks.\n"
    "#";

constexpr double kFixedColumn = -1, kContinueColumn = -2;

// lprec ... lform; version 1.1 leaves la out.
int settingsValues(const VelkrunInput &r, int32_t *v, bool withLa) {
  const int32_t all[13] = {r.lprec, r.lx, r.lxd, r.lu, r.ly, r.lz, r.lw,
                           r.la, r.lperf, r.levent, r.lres, r.lshare, r.lform};
  int n = 0;
  for (int k = 0; k < 13; ++k)
    if (withLa || k != kSettingsLa) v[n++] = all[k];
  return n;
}

void outOfMemory() { dsMessage(2, "Not enough memory to write data on file\n"); }

bool hasName(const VelkrunInput &r, int32_t j) {
  return r.names != nullptr && r.names[j] != nullptr && r.names[j][0] != '\0';
}

constexpr uint8_t kParameterCategory = 1, kStateCategory = 2;

// Which count of the dimensions a parameter adds to: 0 real, 1 integer, 2 Boolean
// (bits 0-1 of its base type: 0 real, 1 Boolean, 2 integer).
int parameterGroup(const InitialRow &row) {
  switch (row.attribute & 3) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

// Where a record goes: the file `name`, or with `attached` `stream`, standing for it.
struct Target {
  const char *name;
  FILE *stream;
  bool attached;
};

int writeTarget(const Target &to, int format, const char *version, const char *description,
                const amatWriteFileItem *items, int count) {
  return to.attached
             ? amatWriteStream(to.stream, to.name, format, "Avelkrun", version, description, items, count)
             : amatWriteFile(to.name, format, "Avelkrun", version, description, items, count);
}

int writeCurrent(const Target &to, int format, const VelkrunInput &record, const char *description) {
  const VelkrunInput &r = record;
  int32_t k = 0;
  for (int32_t j = 0; r.rows != nullptr && j < r.ni; ++j)
    if (r.rows[j].category != 0 && hasName(r, j)) ++k;

  const size_t slots = static_cast<size_t>(k > 0 ? k : 1);
  double *values = static_cast<double *>(malloc(slots * 6 * sizeof(double)));
  char **names = static_cast<char **>(malloc(slots * sizeof(char *)));
  char **descriptions = static_cast<char **>(malloc(slots * sizeof(char *)));
  if (values == nullptr || names == nullptr || descriptions == nullptr) {
    free(values);
    free(names);
    free(descriptions);
    outOfMemory();
    return 1;
  }
  int32_t i = 0;
  for (int32_t j = 0; r.rows != nullptr && j < r.ni; ++j) {
    const InitialRow &row = r.rows[j];
    if (row.category == 0 || !hasName(r, j)) continue;
    names[i] = r.names[j];
    descriptions[i] = r.descriptions != nullptr ? r.descriptions[j] : nullptr;
    const double column[6] = {row.kind == kInitialFixed      ? kFixedColumn
                              : row.kind == kInitialContinue ? kContinueColumn
                                                             : row.weight,
                              row.value, row.min, row.max, double(row.category),
                              double(row.attribute)};
    for (int c = 0; c < 6; ++c) values[i + c * k] = column[c];
    ++i;
  }

  double experiment[7], method[27];
  int32_t settings[13];
  experimentValues(r.experiment, experiment, true);
  methodValues(r.method, method);
  settingsValues(r, settings, true);
  const char *experimentComments[7] = {kExperimentComments[0], kExperimentComments[1],
                                       kExperimentComments[2], kExperimentComments[3],
                                       kExperimentComments[4], kExperimentComments[5],
                                       kAlgorithm14};
  amatMatrix matrices[6];
  amatSetMatrix("experiment", 7, 1, doubleMatrix, experiment, &matrices[0]);
  amatSetMatrix("method", 27, 1, doubleMatrix, method, &matrices[1]);
  amatSetMatrix("settings", 13, 1, integerMatrix, settings, &matrices[2]);
  amatSetMatrix("initialName", k, 0, charMatrix, names, &matrices[3]);
  amatSetMatrix("initialValue", k, 6, doubleMatrix, values, &matrices[4]);
  amatSetMatrix("initialDescription", k, 0, charMatrix, descriptions, &matrices[5]);
  const amatWriteFileItem items[6] = {
      {&matrices[0], 0, experimentComments, "\n#    Experiment parameters"},
      {&matrices[1], 0, kMethodComments, "\n#    Method tuning parameters"},
      {&matrices[2], 0, kSettingsComments, "\n#    Output parameters"},
      {&matrices[3], 0, nullptr, "\n#    Names of initial variables"},
      {&matrices[4], 4, names, nullptr},
      {&matrices[5], 0, nullptr, kInitialValueComment},
  };
  int result = writeTarget(to, format, "1.4", description, items, r.descriptions != nullptr ? 6 : 5);
  free(values);
  free(names);
  free(descriptions);
  return result;
}

int writeOld(const Target &to, int format, const VelkrunInput &record, const char *description) {
  const VelkrunInput &r = record;
  // The parameters and states the rows declare, by their category (wherever they
  // lie among the rows): real, then integer, then Boolean parameters, as the
  // dimensions say.
  int32_t dim[4] = {0, 0, 0, 0};
  const int32_t rowCount = r.rows != nullptr ? r.ni : 0;
  for (int32_t j = 0; j < rowCount; ++j) {
    if (!hasName(r, j)) continue;
    if (r.rows[j].category == kParameterCategory) ++dim[parameterGroup(r.rows[j])];
    if (r.rows[j].category == kStateCategory) ++dim[3];
  }
  const int32_t np = dim[0] + dim[1] + dim[2], nx = dim[3];
  char **parameterNames = static_cast<char **>(malloc(sizeof(char *) * (np > 0 ? np : 1)));
  double *parameters = static_cast<double *>(malloc(sizeof(double) * (np > 0 ? np : 1)));
  char **stateNames = static_cast<char **>(malloc(sizeof(char *) * (nx > 0 ? nx : 1)));
  double *states = static_cast<double *>(malloc(sizeof(double) * (nx > 0 ? nx : 1)));
  if (parameterNames == nullptr || parameters == nullptr || stateNames == nullptr || states == nullptr) {
    free(parameterNames);
    free(parameters);
    free(stateNames);
    free(states);
    outOfMemory();
    return 1;
  }
  int32_t p = 0, x = 0;
  for (int group = 0; group < 3; ++group) {
    for (int32_t j = 0; j < rowCount; ++j) {
      const InitialRow &row = r.rows[j];
      if (!hasName(r, j) || row.category != kParameterCategory || parameterGroup(row) != group) continue;
      parameterNames[p] = r.names[j];
      parameters[p++] = row.value;
    }
  }
  for (int32_t j = 0; j < rowCount; ++j) {
    if (!hasName(r, j) || r.rows[j].category != kStateCategory) continue;
    stateNames[x] = r.names[j];
    states[x++] = r.rows[j].value;
  }

  double experiment[6], method[27];
  int32_t settings[13];
  experimentValues(r.experiment, experiment, false);
  methodValues(r.method, method);
  int settingsCount = settingsValues(r, settings, false);
  const char *experimentComments[6] = {kExperimentComments[0], kExperimentComments[1],
                                       kExperimentComments[2], kExperimentComments[3],
                                       kExperimentComments[4], kAlgorithm11};
  const char *settingsComments[12];
  for (int k = 0, n = 0; k < 13; ++k) {
    if (k == kSettingsLa) continue;
    settingsComments[n++] = k == kSettingsLperf ? kLperfComment11 : kSettingsComments[k];
  }
  amatMatrix matrices[8];
  amatSetMatrix("experiment", 6, 1, doubleMatrix, experiment, &matrices[0]);
  amatSetMatrix("method", 27, 1, doubleMatrix, method, &matrices[1]);
  amatSetMatrix("settings", settingsCount, 1, integerMatrix, settings, &matrices[2]);
  amatSetMatrix("dim", 4, 1, integerMatrix, dim, &matrices[3]);
  amatSetMatrix("param_names", np, 0, charMatrix, parameterNames, &matrices[4]);
  amatSetMatrix("param", np, 1, doubleMatrix, parameters, &matrices[5]);
  amatSetMatrix("x_names", nx, 0, charMatrix, stateNames, &matrices[6]);
  amatSetMatrix("x0", nx, 1, doubleMatrix, states, &matrices[7]);
  const amatWriteFileItem items[8] = {
      {&matrices[0], 0, experimentComments, "\n#    Experiment parameters"},
      {&matrices[1], 0, kMethodComments, "\n#    Method tuning parameters"},
      {&matrices[2], 0, settingsComments, "\n#    Output parameters"},
      {&matrices[3], 0, kDimComments, "\n#    Dimension parameters"},
      {&matrices[4], 0, nullptr, "\n#    Names of model parameters"},
      {&matrices[5], 4, parameterNames, "\n#    dp/ip/lp  actual values of model parameters"},
      {&matrices[6], 0, nullptr, "\n#    Names of state variables"},
      {&matrices[7], 4, stateNames, "\n#    x0  initial state variables"},
  };
  int result = writeTarget(to, format, "1.1", description, items, 8);
  free(parameterNames);
  free(parameters);
  free(stateNames);
  free(states);
  return result;
}

}  // namespace

int avelkrunWrite(const char *path, int format, VelkrunInput record, const char *description) {
  return writeCurrent({path, nullptr, false}, format, record, description);
}

int avelkrunWriteOld(const char *path, int format, VelkrunInput record, const char *description) {
  return writeOld({path, nullptr, false}, format, record, description);
}

int avelkrunWriteStream(FILE *stream, const char *name, int format, VelkrunInput record,
                        const char *description, int oldLayout) {
  const Target to{name, stream, true};
  return oldLayout != 0 ? writeOld(to, format, record, description)
                        : writeCurrent(to, format, record, description);
}
