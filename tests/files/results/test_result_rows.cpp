// The result file: the result-variable table built from a declaration store, rows
// in both precisions with their flush throttle, the final time at close, and the
// file read back by our trajectory reader and by scipy; last, a result file that
// an FMU instance writes when its instantiation names one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/results/result_rows.h"
#include "files/results/result_variables.h"
#include "files/trajectories/atraj.h"
#include "fmi/cosim_interface.h"
#include "modelica/cpu_time.h"
#include "model/tarvane_model.h"
#include "runtime/declaration_store.h"
#include "runtime/typed_storage.h"
#include "support/file_bytes.h"
#include "support/message_capture.h"
#include "support/scipy_reference.h"
#include "support/scoped_temp_dir.h"

namespace {

struct Freer {
  void operator()(Trajectory *t) const { atrajFree(t); }
};
using TrajectoryPtr = std::unique_ptr<Trajectory, Freer>;

// A store of x, der(x), u, y, w1, w2 (never stored), the parameters p1 (1e300) and
// p2 (2), and the aliases a1 = -x, a2 = w2, a3 = p2; the row vectors in typed
// storage laid out as [T, x, u, y, w1, w2, der(x)].
class ResultStore : public ::testing::Test {
 protected:
  void SetUp() override {
    declareCountsSet(2, 0, 0, 0);
    const int32_t counts[7] = {1, 1, 1, 0, 2, 1, 3};
    int32_t ierr = 0;
    declareSignalsInit(1 + 9, counts, &ierr);
    ASSERT_EQ(0, ierr);
    aadcs_s__("x", "state", 1, 0, &ierr);
    aadcs_s__("der(x)", "", 6, 0, &ierr);
    aadcs_s__("u", "input", 2, 0, &ierr);
    aadcs_s__("y", "output", 3, 0, &ierr);
    aadcs_s__("w1", "first", 5, 0, &ierr);
    aadcs_s__("w2", "second", 5, 1, &ierr);
    declareSetAttribute(kResultNeverStored);
    declareParameter("p1", "big", kParameterDouble, &ierr);
    declareParameter("p2", "", kParameterDouble, &ierr);
    aadcs_sa__("a1", "", 1, 1, -1, &ierr);
    aadcs_sa__("a2", "", 5, 2, 1, &ierr);
    aadcs_sa__("a3", "", 7, 2, 1, &ierr);
    ASSERT_EQ(0, ierr);
    dsInstance &r = *capture.instance();
    const fint lengths[3] = {7, 7, 2}, n = 3, real = 3;
    dsIndex indices[3] = {0, 0, 0};
    ASSERT_EQ(0, (dsstoalloc_(indices, lengths, &n, &real, &ierr), ierr));
    r.driver.vec.currentRow = indices[0];
    r.driver.vec.savedRow = indices[1];
    r.dsuse.parameters.valueIndex = indices[2];
    parameters()[0] = 1e300;
    parameters()[1] = 2;
    r.settings.startTime = 0;
    r.settings.stopTime = 2;
    ResultSwitches &out = r.settings.out;
    out = ResultSwitches{1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1};  // lprec, binary
  }
  void TearDown() override {
    dsResultClose();
    declareSignalsFree();
    dsInstance &r = *capture.instance();
    dsIndex indices[3] = {r.driver.vec.currentRow, r.driver.vec.savedRow,
                          r.dsuse.parameters.valueIndex};
    const fint n = 3, real = 3;
    fint length = 0;
    dsstofree_(indices, &length, &n, &real);
  }
  double *current() { return dsRealStorage(capture.instance()->driver.vec.currentRow); }
  double *saved() { return dsRealStorage(capture.instance()->driver.vec.savedRow); }
  double *parameters() { return dsRealStorage(capture.instance()->dsuse.parameters.valueIndex); }
  ResultSwitches &out() { return capture.instance()->settings.out; }
  // "name:matrix,column" for every result variable of the table.
  std::string table() {
    int32_t count = 0;
    const int32_t *indices = nullptr;
    Trajectory *t = resultStorageSetup(&count, &indices, 0);
    if (t == nullptr) return "none";
    std::ostringstream s;
    const int32_t *info = static_cast<const int32_t *>(t->info.data);
    const int32_t n = t->info.nrow;
    for (int32_t i = 0; i < n; ++i)
      s << atrajGetName(t, i) << ":" << info[i] << "," << info[i + n] << (i + 1 < n ? " " : "");
    s << " | rows";
    for (int32_t k = 0; k < count; ++k) s << " " << indices[k];
    return s.str();
  }
  // Sets the time and the row vectors, then stores in the given mode.
  void storeRow(double T, double x, int32_t mode) {
    dsInstance &r = *capture.instance();
    r.driver.T = T;
    const double now[7] = {T, x, 0.5, 2 * x, 3 * x, 4 * x, -x};
    for (int i = 0; i < 7; ++i) current()[i] = now[i];
    for (int i = 0; i < 7; ++i) saved()[i] = now[i] - 100;
    r.driver.resultRowMode = mode;
    ASSERT_EQ(0, dsResultWriteRow()) << MessageCapture::all();
  }

  MessageCapture capture;
  ScopedTempDir dir;
};

TEST_F(ResultStore, TableFollowsSwitchesAttributesAndAliases) {
  // An alias of a stored variable shares its column with its own sign; the alias
  // of the never-stored w2 gives w2 a column of its own; parameters are constants.
  EXPECT_EQ("Time:0,1 x:2,2 y:2,3 w1:2,4 p1:1,2 p2:1,3 a1:2,-2 a2:2,5 a3:1,3 | rows 0 1 3 4 5",
            table());
  struct Case {
    const char *what;
    void (*change)(ResultSwitches &, DeclarationStore &);
    const char *expected;
  };
  const Case cases[] = {
      {"states off, derivatives and inputs on",
       [](ResultSwitches &o, DeclarationStore &) { o.lx = 0, o.lxd = 1, o.lu = 1; },
       "Time:0,1 der(x):2,2 u:2,3 y:2,4 w1:2,5 p1:1,2 p2:1,3 a2:2,6 a3:1,3 | rows 0 6 2 3 4 5"},
      {"no aliases", [](ResultSwitches &o, DeclarationStore &) { o.la = 0; },
       "Time:0,1 x:2,2 y:2,3 w1:2,4 p1:1,2 p2:1,3 | rows 0 1 3 4"},
      {"protected w1 without lperf",
       [](ResultSwitches &, DeclarationStore &s) { s.descriptors[5].attribute = kResultProtected; },
       "Time:0,1 x:2,2 y:2,3 p1:1,2 p2:1,3 a1:2,-2 a2:2,4 a3:1,3 | rows 0 1 3 5"},
      {"protected w1 with lperf",
       [](ResultSwitches &o, DeclarationStore &s) { o.lperf = 1, s.descriptors[5].attribute = kResultProtected; },
       "Time:0,1 x:2,2 y:2,3 w1:2,4 p1:1,2 p2:1,3 a1:2,-2 a2:2,5 a3:1,3 | rows 0 1 3 4 5"},
      {"only the marked y among categories 3 to 7",
       [](ResultSwitches &, DeclarationStore &s) { s.descriptors[4].attribute = kResultMarked; },
       "Time:0,1 x:2,2 y:2,3 p1:1,2 p2:1,3 | rows 0 1 3"},
      {"marks ignored with lz",
       [](ResultSwitches &o, DeclarationStore &s) { o.lz = 1, s.descriptors[4].attribute = kResultMarked; },
       "Time:0,1 x:2,2 y:2,3 w1:2,4 p1:1,2 p2:1,3 a1:2,-2 a2:2,5 a3:1,3 | rows 0 1 3 4 5"},
  };
  dsInstance &r = *capture.instance();
  for (const Case &c : cases) {
    const ResultSwitches before = out();
    std::vector<int32_t> attributes;
    for (int32_t d = 0; d < r.declarations.filled; ++d) attributes.push_back(r.declarations.descriptors[d].attribute);
    c.change(out(), r.declarations);
    EXPECT_EQ(c.expected, table()) << c.what;
    out() = before;
    for (int32_t d = 0; d < r.declarations.filled; ++d) r.declarations.descriptors[d].attribute = attributes[d];
  }
}

TEST_F(ResultStore, ConstantsHoldStartAndStopAndSinglePrecisionClamps) {
  int32_t count = 0;
  const int32_t *indices = nullptr;
  Trajectory *t = resultStorageSetup(&count, &indices, 1);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("Index", atrajGetName(t, 0));
  EXPECT_STREQ("Time in [s]", atrajGetDescription(t, 0));
  EXPECT_EQ(2, t->data[0].nrow);
  EXPECT_EQ((std::vector<double>{0, 2, 1e300, 1e300, 2, 2}),
            std::vector<double>(static_cast<double *>(t->data[0].data), static_cast<double *>(t->data[0].data) + 6));
  out().lprec = 0;
  capture.instance()->settings.stopTime = 0;
  capture.instance()->steady.reached = 1;
  t = resultStorageSetup(&count, &indices, 0);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("Time in [s:#(SteadyState)]", atrajGetDescription(t, 0));
  ASSERT_EQ(1, t->data[0].nrow);
  ASSERT_EQ(realMatrix, t->data[0].type);
  EXPECT_EQ(3.4028235e38f, static_cast<float *>(t->data[0].data)[1]);
  EXPECT_EQ(3.4028235e38f, dsClampFloat(1e39));
  EXPECT_EQ(-3.4028235e38f, dsClampFloat(-1e39));
  EXPECT_TRUE(std::isnan(dsClampFloat(NAN)));
}

// The values a row holds for x: [T, x, 2x, 3x, 4x] (time, x, y, w1, w2).
std::vector<double> expectedRow(double T, double x) { return {T, x, 2 * x, 3 * x, 4 * x}; }

TEST_F(ResultStore, RowsReadBackWithOurReaderAndScipy) {
  const std::string python = pythonWithScipy();
  for (int format : {1, 0}) {
    out().lform = format;
    const std::string path = dir.file(format ? "dsres.mat" : "dsres.txt");
    ASSERT_EQ(0, dsResultOpen(path.c_str(), 0)) << MessageCapture::all();
    storeRow(0, 1, 1);
    storeRow(0.5, 2, 2);  // the values before the event, then the current ones
    storeRow(1, 3, -1);   // the values before the event only
    storeRow(1.5, 4, 1);
    dsResultCloseAt(1, 1.75);
    TrajectoryPtr t(atrajReadFile(path.c_str(), kTrajectoryDouble));
    ASSERT_NE(nullptr, t) << amatGetMessage();
    ASSERT_EQ(9, atrajSignalCount(t.get()));
    EXPECT_STREQ("a3", atrajGetName(t.get(), 8));
    EXPECT_STREQ("big", atrajGetDescription(t.get(), 4));
    const std::vector<std::vector<double>> rows = {expectedRow(0, 1),
                                                   {0.5, -98, -96, -94, -92},
                                                   expectedRow(0.5, 2),
                                                   {1, -97, -94, -91, -88},
                                                   expectedRow(1.5, 4)};
    ASSERT_EQ(5, atrajRowCount(t.get()));
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) EXPECT_EQ(rows[i][j], atrajGetElement(t.get(), 1, i, j)) << i << "," << j;
    // Only the binary file takes the final time.
    EXPECT_EQ(format ? 1.75 : 2.0, atrajGetElement(t.get(), 0, 1, 0));
    double all[9];
    ASSERT_EQ(0, atrajGetRowD(t.get(), 4, all));
    EXPECT_EQ((std::vector<double>{1.5, 4, 8, 12, 1e300, 2, -4, 16, 2}), std::vector<double>(all, all + 9));
  }
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  // Every matrix after the class matrix is stored transposed: scipy shows transposes.
  std::string output;
  ASSERT_EQ(0, runPython(python, dir, R"PY(
import numpy as np, scipy.io as sio
d = sio.loadmat('dsres.mat', appendmat=False)
cols = lambda a: [''.join(c).rstrip() for c in zip(*[str(s) for s in a])]
assert cols(d['name']) == ['Time', 'x', 'y', 'w1', 'p1', 'p2', 'a1', 'a2', 'a3'], cols(d['name'])
assert d['Aclass'][3].strip() == 'binTrans'
info = d['dataInfo'].T
assert info.tolist() == [[0,1,0,-1],[2,2,0,-1],[2,3,0,-1],[2,4,0,-1],[1,2,0,0],[1,3,0,0],[2,-2,0,-1],[2,5,0,-1],[1,3,0,0]], info
assert np.array_equal(d['data_1'].T, [[0, 1e300, 2], [1.75, 1e300, 2]]), d['data_1']
rows = d['data_2'].T
assert rows.shape == (5, 5) and rows.dtype == np.float64, rows.shape
assert rows[:, 0].tolist() == [0, 0.5, 0.5, 1, 1.5] and rows[4].tolist() == [1.5, 4, 8, 12, 16], rows
print('ok')
)PY",
                         &output))
      << output;
  EXPECT_EQ("ok\n", output);
}

TEST_F(ResultStore, SinglePrecisionRowsAreClamped) {
  out().lprec = 0;
  ASSERT_EQ(0, dsResultOpen("single.mat", 0));
  storeRow(0, 1e39, 1);
  storeRow(1, -1e39, 1);
  storeRow(2, NAN, 1);
  dsResultClose();
  TrajectoryPtr t(atrajReadFile("single.mat", kTrajectoryDouble));
  ASSERT_NE(nullptr, t) << amatGetMessage();
  ASSERT_EQ(realMatrix, t->data[1].type);  // stored as single precision
  EXPECT_EQ(double(3.4028235e38f), atrajGetElement(t.get(), 1, 0, 1));
  EXPECT_EQ(double(3.4028235e38f), atrajGetElement(t.get(), 1, 0, 4));
  EXPECT_EQ(-double(3.4028235e38f), atrajGetElement(t.get(), 1, 1, 1));
  EXPECT_TRUE(std::isnan(atrajGetElement(t.get(), 1, 2, 1)));
  EXPECT_EQ(double(3.4028235e38f), atrajGetElement(t.get(), 0, 0, 1));  // the constant p1
}

TEST_F(ResultStore, RowsFlushAtMostEveryIntervalAndCoverTheirSpacing) {
  ASSERT_EQ(0, dsResultOpen("flush.mat", 0));
  ResultFileState &r = capture.instance()->results.resultFile;
  storeRow(0, 1, 1);  // the first row always flushes
  r.flushInterval = 1 << 30;
  storeRow(1, 2, 1);
  auto rowsSeen = [] {
    TrajectoryPtr t(atrajReadFile("flush.mat", kTrajectoryDouble));
    return t != nullptr ? atrajRowCount(t.get()) : -1;
  };
  EXPECT_EQ(1, rowsSeen());
  capture.instance()->toolLink.resultRowMarker = -1;  // a change through the tool link
  storeRow(2, 3, 1);
  EXPECT_EQ(3, rowsSeen());
  storeRow(3, 4, 1);
  EXPECT_EQ(3, rowsSeen());
  r.flushInterval = 0;
  storeRow(4, 5, 1);
  EXPECT_EQ(5, rowsSeen());

  capture.instance()->driver.T = 4.3;
  EXPECT_EQ(1, dsResultCovered(0.5));
  capture.instance()->driver.T = 4.6;
  EXPECT_EQ(0, dsResultCovered(0.5));
  capture.instance()->driver.T = 3.9;
  EXPECT_EQ(0, dsResultCovered(0.5));
  EXPECT_EQ(0, dsResultStoreNow());  // a row was stored: nothing more
}

// A file opened after another (the next run of a multi-simulation, the start
// point of a run whose initial values failed) takes its own first point: what
// the file before it stored does not count for it.
TEST_F(ResultStore, EachFileOpenedTakesItsFirstPoint) {
  ASSERT_EQ(0, dsResultOpen("first.mat", 0));
  storeRow(0, 1, 1);
  storeRow(1, 2, 1);
  ASSERT_EQ(0, dsResultCloseAt(1, 1.0));
  ASSERT_EQ(0, dsResultOpen("second.mat", 0));
  capture.instance()->driver.T = 0.25;
  EXPECT_EQ(0, dsResultStoreNow());
  EXPECT_EQ(0, dsResultStoreNow()) << "once per file";
  ASSERT_EQ(0, dsResultCloseAt(1, 0.25));
  TrajectoryPtr t(atrajReadFile("second.mat", kTrajectoryDouble));
  ASSERT_NE(nullptr, t) << amatGetMessage();
  ASSERT_EQ(1, atrajRowCount(t.get()));
  EXPECT_EQ(0.25, atrajGetElement(t.get(), 1, 0, 0));
}

TEST_F(ResultStore, WithoutLresNothingIsWritten) {
  out().lres = 0;
  ASSERT_EQ(0, dsResultOpen("none.mat", 0));
  storeRow(0, 1, 1);
  EXPECT_EQ(0, dsResultStoreNow());
  EXPECT_EQ(1, dsResultCovered(0.1));
  dsResultCloseAt(1, 1.0);
  EXPECT_FALSE(std::ifstream("none.mat").good());
  EXPECT_TRUE(MessageCapture::calls().empty());
}

TEST_F(ResultStore, FailedOpenIsReported) {
  EXPECT_EQ(1, dsResultOpen(dir.file("no/such/dir/dsres.mat").c_str(), 0));
  EXPECT_NE(std::string::npos, MessageCapture::all().find("Error opening file"));
  bool error = false;
  for (const auto &call : MessageCapture::calls()) error = error || call.level == 2;
  EXPECT_TRUE(error);
  EXPECT_EQ(0, dsResultWriteRow());  // nothing open: nothing written, no crash
}

// An instance of the model that writes cosim.mat: u = 1, 2, 3, 4 over four steps
// of 0.25, then terminated and freed.
void runFourStepsIntoCosimMat() {
  dsInstance *instance = fmuInstantiate(modelInterfaceGet(), nullptr, "cosim.mat", "tarvane", nullptr,
                                        nullptr, [](int32_t, const char *) { return 0; }, 1, "", 1, 8);
  ASSERT_NE(nullptr, instance);
  ExperimentRecord e;
  fmuGetExperiment(&e, instance);
  e.StartTime = 0.0;
  e.StopTime = 1.0;
  fmuSetExperiment(instance, &e);
  ASSERT_EQ(1, fmuInitialize(instance));
  const uint32_t u = 0x05000000;
  for (int k = 1; k <= 4; ++k) {
    const double value = k;
    ASSERT_EQ(0, fmuSetReals(instance, &u, 1, &value));
    ASSERT_GE(fmuDoStepTo(instance, 0.25 * k), 1);
  }
  fmuTerminate(instance);
  fmuFreeInstance(instance, 1, nullptr, 0);
}

// An FMU instance writes a result file only when its instantiation names one; the
// FMI bindings never do, but the interface can.
TEST(ResultFile, InstanceNamedWithAResultFileWritesItsSteps) {
  ScopedTempDir dir;
  ASSERT_NO_FATAL_FAILURE(runFourStepsIntoCosimMat());
  TrajectoryPtr t(atrajReadFile("cosim.mat", kTrajectoryDouble));
  ASSERT_NE(nullptr, t) << amatGetMessage();
  int32_t y = -1, k = -1;
  for (int32_t i = 0; i < atrajSignalCount(t.get()); ++i) {
    if (strcmp(atrajGetName(t.get(), i), "gain.y") == 0) y = i;
    if (strcmp(atrajGetName(t.get(), i), "gain.k") == 0) k = i;
  }
  ASSERT_GE(y, 0);
  ASSERT_GE(k, 0);
  const int32_t rows = atrajRowCount(t.get());
  ASSERT_GE(rows, 5);
  std::vector<double> row(atrajSignalCount(t.get()));
  ASSERT_EQ(0, atrajGetRowD(t.get(), rows - 1, row.data()));
  EXPECT_EQ(1.0, row[0]);
  EXPECT_EQ(2.0, row[k]);
  EXPECT_EQ(8.0, row[y]);  // gain.y = gain.k * u after the last step
}

// The CPU time in a result row is read when the row is written: a pre-event row and
// the row after the event, written together, share one reading; every later write
// reads the timer again (an importer's host timer here, whose value counts its calls).
int timerCalls = 0;
double countingTimer(double *, int32_t) { return ++timerCalls; }

TEST(ResultFile, RowsHoldTheCpuTimeOfTheirWriting) {
  ScopedTempDir dir;
  setTimerCounterCB(countingTimer);
  ASSERT_NO_FATAL_FAILURE(runFourStepsIntoCosimMat());
  setTimerCounterCB(nullptr);
  TrajectoryPtr t(atrajReadFile("cosim.mat", kTrajectoryDouble));
  ASSERT_NE(nullptr, t) << amatGetMessage();
  int32_t cpu = -1;
  for (int32_t i = 0; i < atrajSignalCount(t.get()); ++i) {
    if (strcmp(atrajGetName(t.get(), i), "CPUtime") == 0) cpu = i;
  }
  ASSERT_GE(cpu, 0);
  std::vector<double> row(atrajSignalCount(t.get()));
  std::vector<double> times, readings;
  for (int32_t r = 0; r < atrajRowCount(t.get()); ++r) {
    ASSERT_EQ(0, atrajGetRowD(t.get(), r, row.data()));
    times.push_back(row[0]);
    readings.push_back(row[cpu]);
  }
  ASSERT_GE(times.size(), 100u);
  // One reading per write: rows of one time written together share it, a later
  // write has the next one (no row keeps an earlier reading, none read twice).
  for (size_t r = 1; r < times.size(); ++r) {
    SCOPED_TRACE(r);
    const double next = readings[r] - readings[r - 1];
    EXPECT_TRUE(next == 1.0 || (next == 0.0 && times[r] == times[r - 1])) << readings[r];
  }
  EXPECT_EQ(readings.back(), timerCalls) << "the last row holds the last reading";
}

}  // namespace
