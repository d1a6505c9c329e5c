// Reading experiment input files: round trips through both writers and formats,
// the decoding of initial-value rows, refusals with their texts, rows a file does
// not hold, and merging into a model's record by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/amat.h"
#include "files/experiment_reader.h"
#include "files/velkrun_input.h"
#include "matrix_file_support.h"
#include "support/message_capture.h"
#include "support/scoped_temp_dir.h"

namespace {

// Deleter for records that avelkrunRead returns: avelkrunDestroy releases what the record holds,
// and free releases the record itself.
struct Freer {
  void operator()(VelkrunInput *r) const {
    avelkrunDestroy(r);
    free(r);
  }
};
using RecordPtr = std::unique_ptr<VelkrunInput, Freer>;

// Builds a text-format file whose class matrix names Avelkrun with the given version and a
// description line, followed by the caller's matrices.
std::string dsin(const std::string &version, const std::string &body) {
  return "#1\nchar Aclass(3,10)\nAvelkrun\n" + version + "\nhand made\n\n" + body;
}

// Seven rows, one of every category: p, x, der(x), y, u, w and the string s.
struct ModelRecord {
  char n[7][7] = {"p", "x", "der(x)", "y", "u", "w", "s"};
  char d6[5] = "text", d0[9] = "a gain p";
  char *names[7] = {n[0], n[1], n[2], n[3], n[4], n[5], n[6]};
  char *descriptions[7] = {d0, nullptr, nullptr, nullptr, nullptr, nullptr, d6};
  // Columns are value, weight, min, max, nominal, kind, category and attribute. Categories 1 to 6
  // and 8 belong to p, x, der(x), y, u, w and s.
  InitialRow rows[7] = {
      {2, 0, -5, 5, 3, kInitialFixed, 1, 0, 0, {}},   {0.5, 0, 0, 0, 2, kInitialContinue, 2, 0, 0, {}},
      {0, 0, 0, 0, 0, kInitialFree, 3, 0, 0, {}},     {1, 0, 0, 0, 0, kInitialFree, 4, 0, 0, {}},
      {3, 0.7, -1, 9, 0, kInitialDesired, 5, 2, 0, {}}, {4, 0, 0, 0, 0, kInitialFree, 6, 1, 0, {}},
      {0, 0, 0, 0, 0, kInitialFixed, 8, 0, 0, {}},
  };
  VelkrunInput record;
  // The record's name, description and row pointers refer to this object's own arrays.
  ModelRecord() {
    avelkrunInit(&record);
    ExperimentRecord &e = record.experiment;
    // The 1.4 experiment order: StartTime 0.5, StopTime 3, Increment 0.25, nInterval 12, Tolerance
    // 1e-6, MaxFixedStep 0.01, Algorithm 4.
    e = ExperimentRecord{0.5, 3, 0.25, 12, 1e-6, 0.01, 4};
    MethodRecord &m = record.method;
    m.grid = 3, m.nt = 2, m.dense = 1, m.evgrid = 0, m.evu = 0, m.evuord = 1, m.error = 2;
    m.jac = 1, m.xd0c = 1, m.debug = 5, m.pdebug = 50, m.fmax = 1000, m.ordmax = 3;
    m.hmax = 0.1, m.hmin = 1e-9, m.h0 = 1e-4, m.teps = 1e-13, m.eveps = 1e-8, m.eviter = 7;
    m.delaym = 1e-5, m.fexcep = 0, m.tscale = 2, m.shared = 3, m.memkey = 99;
    int32_t settings[13] = {1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0};
    // The 13 flags are copied as consecutive 32-bit values starting at lprec. The second one, lx,
    // is 0 and the third, lxd, is 1.
    memcpy(&record.lprec, settings, sizeof settings);
    record.ni = 7;
    record.names = names;
    record.descriptions = descriptions;
    record.rows = rows;
  }
};

TEST(ExperimentReader, RecordsReadBackAsWrittenInBothFormats) {
  MessageCapture capture;
  ScopedTempDir dir;
  ModelRecord model;
  // The text file is written once and kept as the reference for both passes.
  ASSERT_EQ(0, avelkrunWrite("original.txt", 0, model.record, "round trip"));
  for (const char *written : {"original.txt", "binary.mat"}) {
    // The binary file is written only in the second pass, from the same model record.
    if (written[0] == 'b') {
      ASSERT_EQ(0, avelkrunWrite(written, 1, model.record, "round trip"));
    }
    // A null record asks avelkrunRead for a new record, which RecordPtr owns here.
    RecordPtr r(avelkrunRead(written, nullptr));
    ASSERT_NE(nullptr, r) << amatGetMessage();
    EXPECT_EQ(7, r->ni);
    EXPECT_EQ(1, r->np);
    EXPECT_EQ(1, r->nx);
    EXPECT_EQ(1, r->nu);
    EXPECT_EQ(1, r->ny);
    EXPECT_EQ(1, r->nw);
    EXPECT_EQ(kInitialContinue, r->rows[1].kind);
    EXPECT_EQ(0.7, r->rows[4].weight);
    // Written again, the record gives the original file byte for byte: experiment,
    // method, settings, names, descriptions and every column of the rows.
    ASSERT_EQ(0, avelkrunWrite("again.txt", 0, *r, "round trip"));
    EXPECT_EQ(readBytes("original.txt"), readBytes("again.txt")) << written;
  }
  // No read or write sent a message through the capture.
  EXPECT_TRUE(MessageCapture::calls().empty());
}

TEST(ExperimentReader, Version11ListsParametersStatesAndFreeDerivatives) {
  ScopedTempDir dir;
  ModelRecord model;
  // With one parameter and one state marked, the old writer lists p and x. The derivative row
  // comes back free with an empty name.
  model.record.np = model.record.ndp = 1;
  model.record.nx = 1;
  ASSERT_EQ(0, avelkrunWriteOld("old.txt", 0, model.record, "old"));
  RecordPtr r(avelkrunRead("old.txt", nullptr));
  ASSERT_NE(nullptr, r) << amatGetMessage();
  ASSERT_EQ(3, r->ni);
  EXPECT_STREQ("p", r->names[0]);
  EXPECT_STREQ("x", r->names[1]);
  EXPECT_STREQ("", r->names[2]);
  // The old layout holds only values, so p and x come back fixed with 2 and 0.5, and the
  // derivative comes back free.
  const InitialRow expected[3] = {{2, 0, 0, 0, 0, kInitialFixed, 1, 0, 0, {}},
                                  {0.5, 0, 0, 0, 0, kInitialFixed, 2, 0, 0, {}},
                                  {0, 0, 0, 0, 0, kInitialFree, 3, 0, 0, {}}};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(expected[j].value, r->rows[j].value) << j;
    EXPECT_EQ(expected[j].kind, r->rows[j].kind) << j;
    EXPECT_EQ(expected[j].category, r->rows[j].category) << j;
  }
  EXPECT_EQ(12, r->experiment.nInterval);
  EXPECT_EQ(0.0, r->experiment.MaxFixedStep);  // not in version 1.1
  EXPECT_EQ(4, r->experiment.Algorithm);
  EXPECT_EQ(99, r->method.memkey);
  EXPECT_EQ(1, r->la);  // not in version 1.1: the default stays
  EXPECT_EQ(0, r->lform);
}

TEST(ExperimentReader, ColumnOneGivesKindAndWeight) {
  ScopedTempDir dir;
  // Column 1 encodes kind and weight, column 2 the value, and column 5 the category. The category
  // is 1 in every row, so all five rows are parameters.
  writeBytes("kinds.txt",
             dsin("1.4", "char initialName(5,1)\na\nb\nc\nd\ne\n\ndouble initialValue(5,6)\n"
                         " 1 1 0 0 1 0\n 0 2 0 0 1 0\n -1 3 0 0 1 0\n -2 4 0 0 1 0\n -1.2 5 0 0 1 0\n"));
  RecordPtr r(avelkrunRead("kinds.txt", nullptr));
  ASSERT_NE(nullptr, r) << amatGetMessage();
  // Traced: 1 gives desired with weight 1, 0 free, -1 fixed, -2 continue, and -1.2 fixed like -1.
  // Only the desired row keeps a weight.
  const uint8_t kinds[5] = {kInitialDesired, kInitialFree, kInitialFixed, kInitialContinue,
                            kInitialFixed};
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(kinds[j], r->rows[j].kind) << j;
    EXPECT_EQ(j == 0 ? 1.0 : 0.0, r->rows[j].weight) << j;
    EXPECT_EQ(j + 1.0, r->rows[j].value);
  }
  EXPECT_EQ(5, r->np);
  // The file has no initialDescription matrix, so descriptions stay null.
  EXPECT_EQ(nullptr, r->descriptions);
}

TEST(ExperimentReader, RefusalsNameTheFault) {
  ScopedTempDir dir;
  // Two names, a and b, shared by the cases that need an initialValue matrix.
  const std::string rows2 = "char initialName(2,1)\na\nb\n\n";
  struct Case {
    const char *what;
    std::string content;
    const char *message;
  };
  // A case passes if its text appears anywhere in the message. (1e6 - 0) / 1e-6 asks for 1e12
  // intervals, far above the limit of 2147483646.
  const Case cases[] = {
      {"version 1.5", dsin("1.5", ""), "(= \"1.5\") is not one of 1.0, 1.1, 1.2, 1.3 and 1.4.\n"},
      {"7-row experiment in 1.1", dsin("1.1", "double experiment(7,1)\n 0 1 0 5 1e-4 0 8\n"),
       "has 7 instead of 6 rows (file version number < 1.3).\n"},
      {"category 7", dsin("1.2", rows2 + "double initialValue(2,6)\n -1 0 0 0 1 0\n -1 0 0 0 7 0\n"),
       "has wrong variable type (= 7) in row 2.\n"},
      {"negative base type", dsin("1.3", rows2 + "double initialValue(2,6)\n -1 0 0 0 1 -1\n -1 0 0 0 1 0\n"),
       "has wrong variable base type (= -1) in row 1 (must be >=0).\n"},
      {"state without derivative", dsin("1.4", rows2 + "double initialValue(2,6)\n -1 0 0 0 2 0\n -1 0 0 0 1 0\n"),
       "number of states (=1) is not equal to number of state derivatives (=0).\n"},
      {"five columns", dsin("1.4", rows2 + "double initialValue(2,5)\n -1 0 0 0 1\n -1 0 0 0 1\n"),
       "because column dimension = 6 required.\n"},
      {"wrong class", "#1\nchar Aclass(3,11)\nAtrajectory\n1.1\nd\n\n", "does not correspond to"},
      {"text as experiment", dsin("1.4", "char experiment(1,3)\nabc\n"),
       "Error when reading matrix \"experiment(1,3)\" from file \"dsin.txt\",\nbecause matrix "
       "should be of type \"integer\", \"real\" or \"double\"\nand not of type \"char\".\n"},
      {"StopTime NaN", dsin("1.4", "double experiment(7,1)\n 0 nan 0 100 1e-4 0 8\n"),
       "Matrix \"experiment\" on file \"dsin.txt\"\nhas values that are not finite numbers: "
       "StopTime = nan.\n"},
      {"names of version 1.1", dsin("1.1", "double experiment(6,1)\n 0 1 inf nan 1e-4 -inf\n"),
       "not finite numbers: Increment = inf, nInterval = nan, Algorithm = -inf.\n"},
      {"2^31 - 1 intervals", dsin("1.4", "double experiment(7,1)\n 0 1 0 2147483647 1e-4 0 8\n"),
       "asks for 2147483647 communication intervals (nInterval), more than a simulation\n"
       "can hold (at most 2147483646).\n"},
      {"intervals by increment", dsin("1.4", "double experiment(7,1)\n 0 1e6 1e-6 0 1e-4 0 8\n"),
       "asks for 1000000000000 communication intervals ((StopTime - StartTime)/Increment)"},
  };
  for (const Case &c : cases) {
    writeBytes("dsin.txt", c.content);
    EXPECT_EQ(nullptr, avelkrunRead("dsin.txt", nullptr)) << c.what;
    EXPECT_NE(nullptr, strstr(amatGetMessage(), c.message)) << c.what << ": " << amatGetMessage();
  }
  EXPECT_NE(nullptr, strstr(amatGetMessage(), "dsin.txt"));  // messages name the file
  // 2147483646, one below INT32_MAX, is the largest accepted count and must read back unchanged.
  writeBytes("dsin.txt", dsin("1.4", "double experiment(7,1)\n 0 1 0 2147483646 1e-4 0 8\n"));
  RecordPtr largest(avelkrunRead("dsin.txt", nullptr));
  ASSERT_NE(nullptr, largest) << amatGetMessage();
  EXPECT_EQ(2147483646, largest->experiment.nInterval);
  VelkrunInput record;
  avelkrunInit(&record);
  // A merge record with a negative state count is refused, and the message names nx.
  record.nx = -1;
  EXPECT_EQ(nullptr, avelkrunRead("dsin.txt", &record));
  EXPECT_NE(nullptr, strstr(amatGetMessage(), "wrong value of variable\n\"nx\" (must be >= 0)"));
}

// A matrix shorter than its version uses fills what it holds; the other rows keep
// the record's values instead of reading storage that the file never filled.
TEST(ExperimentReader, ShortMatricesKeepTheRecordsOtherValues) {
  ScopedTempDir dir;
  // Version 1.4 uses 7 experiment rows. These matrices hold 6 experiment, 3 method and 2 settings
  // rows.
  writeBytes("short.txt", dsin("1.4", "double experiment(6,1)\n 1 2 0 10 1e-3 0.5\n"
                                      "double method(3,1)\n 2 4 1\nint settings(2,1)\n 1 0\n"));
  ModelRecord model;
  // A merge returns the record it was given.
  VelkrunInput *merged = avelkrunRead("short.txt", &model.record);
  ASSERT_EQ(&model.record, merged) << amatGetMessage();
  EXPECT_EQ(2.0, model.record.experiment.StopTime);
  EXPECT_EQ(0.5, model.record.experiment.MaxFixedStep);
  EXPECT_EQ(4, model.record.experiment.Algorithm);  // row 7 is missing
  EXPECT_EQ(2, model.record.method.grid);
  EXPECT_EQ(1, model.record.method.dense);
  EXPECT_EQ(50, model.record.method.pdebug);
  // hmax and memkey lie past the three method rows, so they keep the model's 0.1 and 99.
  EXPECT_EQ(0.1, model.record.method.hmax);
  EXPECT_EQ(99, model.record.method.memkey);
  EXPECT_EQ(0, model.record.lx);
  EXPECT_EQ(1, model.record.lxd);  // row 3 is missing
  EXPECT_EQ(1, model.record.lshare);

  // Read into a new record, the same missing rows take the defaults instead.
  RecordPtr fresh(avelkrunRead("short.txt", nullptr));
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(8, fresh->experiment.Algorithm);  // the default
  EXPECT_EQ(1e-10, fresh->method.eveps);
  EXPECT_EQ(1, fresh->lform);
}

// A file may declare any numeric matrix in single precision (text "float", a
// binary precision digit 1); the reader stores those as floats, and the record
// gets them widened to doubles, in new and merged records, in both formats.
TEST(ExperimentReader, SinglePrecisionMatricesReadAsDoubles) {
  ScopedTempDir dir;
  // Values that are exact in binary, so widening to double gives the expected numbers exactly.
  float experiment[7] = {0.5f, 3, 0.25f, 12, 0.125f, 0.0625f, 4};
  float method[3] = {2, 4, 1};
  float grid[3] = {0, 0.5f, 1};
  char n0[2] = "p", n1[2] = "x", n2[7] = "der(x)";
  char *names[3] = {n0, n1, n2};
  // column-major 3 x 6: p a desired parameter, x a fixed state, der(x) free
  float values[18] = {0.5f, -1, 0, 7, 1.5f, 0, 0, -2, 0, 0, 8, 0, 1, 2, 3, 1, 0, 0};
  // The version 1.1 layout splits names and values into the param and x0 pairs.
  float param[1] = {7}, x0[1] = {1.5f};
  amatMatrix m[10];
  amatSetMatrix("experiment", 7, 1, realMatrix, experiment, &m[0]);
  amatSetMatrix("method", 3, 1, realMatrix, method, &m[1]);
  amatSetMatrix("tgrid", 3, 1, realMatrix, grid, &m[2]);
  amatSetMatrix("initialName", 3, 0, charMatrix, names, &m[3]);
  amatSetMatrix("initialValue", 3, 6, realMatrix, values, &m[4]);
  amatSetMatrix("experiment", 6, 1, realMatrix, experiment, &m[5]);  // without MaxFixedStep
  amatSetMatrix("param_names", 1, 0, charMatrix, names, &m[6]);
  amatSetMatrix("param", 1, 1, realMatrix, param, &m[7]);
  amatSetMatrix("x_names", 1, 0, charMatrix, names + 1, &m[8]);
  amatSetMatrix("x0", 1, 1, realMatrix, x0, &m[9]);
  // Each item only points at its matrix; its other fields stay zero or null.
  const amatWriteFileItem v14[5] = {{&m[0], 0, nullptr, nullptr}, {&m[1], 0, nullptr, nullptr},
                                    {&m[2], 0, nullptr, nullptr}, {&m[3], 0, nullptr, nullptr},
                                    {&m[4], 0, nullptr, nullptr}};
  const amatWriteFileItem v11[5] = {{&m[5], 0, nullptr, nullptr}, {&m[6], 0, nullptr, nullptr},
                                    {&m[7], 0, nullptr, nullptr}, {&m[8], 0, nullptr, nullptr},
                                    {&m[9], 0, nullptr, nullptr}};
  for (int format : {0, 1}) {
    // Each pass rewrites both files, format 0 as text and 1 as binary.
    ASSERT_EQ(0, amatWriteFile("v14", format, "Avelkrun", "1.4", "floats", v14, 5));
    ASSERT_EQ(0, amatWriteFile("v11", format, "Avelkrun", "1.1", "floats", v11, 5));
    RecordPtr r(avelkrunRead("v14", nullptr));
    ASSERT_NE(nullptr, r) << format << ": " << amatGetMessage();
    const ExperimentRecord &e = r->experiment;
    EXPECT_EQ(0.5, e.StartTime) << format;
    EXPECT_EQ(3.0, e.StopTime) << format;
    EXPECT_EQ(0.25, e.Increment) << format;
    EXPECT_EQ(12, e.nInterval) << format;
    EXPECT_EQ(0.125, e.Tolerance) << format;
    EXPECT_EQ(0.0625, e.MaxFixedStep) << format;
    EXPECT_EQ(4, e.Algorithm) << format;
    EXPECT_EQ(2, r->method.grid) << format;
    EXPECT_EQ(4, r->method.nt) << format;
    EXPECT_EQ(1, r->method.dense) << format;
    ASSERT_EQ(3, r->ntgrid) << format;
    EXPECT_EQ(0.5, r->tgrid[1]) << format;
    ASSERT_EQ(3, r->ni) << format;
    EXPECT_EQ(kInitialDesired, r->rows[0].kind) << format;
    // Column 1 holds 0.5, a positive weight, which makes p desired with weight 0.5.
    EXPECT_EQ(0.5, r->rows[0].weight) << format;
    EXPECT_EQ(7.0, r->rows[0].value) << format;
    EXPECT_EQ(-2.0, r->rows[1].min) << format;
    EXPECT_EQ(1.5, r->rows[1].value) << format;
    EXPECT_EQ(8.0, r->rows[1].max) << format;
    EXPECT_EQ(3, r->rows[2].category) << format;
    EXPECT_EQ(1, r->rows[0].attribute) << format;

    ModelRecord model;
    // The merge fills p and x of the model's seven rows by name.
    ASSERT_EQ(&model.record, avelkrunRead("v14", &model.record)) << amatGetMessage();
    EXPECT_EQ(7.0, model.rows[0].value) << format;
    EXPECT_EQ(1.5, model.rows[1].value) << format;
    EXPECT_EQ(3.0, model.record.experiment.StopTime) << format;
    // ModelRecord has no destructor, so the tgrid the merge allocated is released here.
    free(model.record.tgrid);

    RecordPtr old(avelkrunRead("v11", nullptr));
    ASSERT_NE(nullptr, old) << format << ": " << amatGetMessage();
    EXPECT_EQ(3.0, old->experiment.StopTime) << format;
    EXPECT_EQ(0.0, old->experiment.MaxFixedStep) << format;
    // In version 1.1 row 6 is Algorithm, so 0.0625 truncates to 0.
    EXPECT_EQ(0, old->experiment.Algorithm) << format << ": row 6 is 0.0625";
    EXPECT_EQ(7.0, old->rows[0].value) << format;
    EXPECT_EQ(1.5, old->rows[1].value) << format;
  }
}

TEST(ExperimentReader, MergingMatchesNamesAndReportsTheOthers) {
  MessageCapture capture;
  ScopedTempDir dir;
  ModelRecord model;  // the model's record shows its own texts
  VelkrunInput *record = &model.record;
  // The names are zz, s and p. zz is not in the model. The p row asks for desired with weight 0.5,
  // value 7 and range -1 to 8; its category 1 and attribute 2 do not replace the model's.
  writeBytes("merge.txt",
             dsin("1.4", "char initialName(3,2)\nzz\ns\np\n\ndouble initialValue(3,6)\n"
                         " 0 1 0 0 6 0\n -1 0 0 0 8 0\n 0.5 7 -1 8 1 2\n\n"
                         "char initialDescription(3,8)\n\nnew text\nignored\n"));
  // The merge returns the model's own record and reports the unmatched name through the capture.
  ASSERT_EQ(record, avelkrunRead("merge.txt", record)) << amatGetMessage();
  EXPECT_EQ("... initial variable \"zz\" in file \"merge.txt\" ignored (not in model).\n",
            MessageCapture::all());
  const InitialRow &p = record->rows[0];
  EXPECT_EQ(7.0, p.value);
  EXPECT_EQ(kInitialDesired, p.kind);
  EXPECT_EQ(0.5, p.weight);
  EXPECT_EQ(-1.0, p.min);
  EXPECT_EQ(8.0, p.max);
  EXPECT_EQ(3.0, p.nominal);  // category, base type and nominal stay the model's
  EXPECT_EQ(1, p.category);
  EXPECT_EQ(0, p.attribute);
  EXPECT_STREQ("a gain p", record->descriptions[0]);  // only string parameters take texts
  // The file's texts are empty for zz, "new text" for s and "ignored" for p; only s takes its
  // text.
  EXPECT_STREQ("new text", record->descriptions[6]);

  // The old layout gives values and makes them fixed; the model keeps its
  // categories (x, listed among the parameters, stays a state), base types and
  // nominals.
  MessageCapture::calls().clear();
  // Parameters q, p and x get 1, 2 and 5. The single state name xx matches nothing.
  writeBytes("merge11.txt", dsin("1.1", "char param_names(3,1)\nq\np\nx\n\ndouble param(3,1)\n 1\n 2\n 5\n\n"
                                        "char x_names(1,2)\nxx\n\ndouble x0(1,1)\n 9\n"));
  ASSERT_EQ(record, avelkrunRead("merge11.txt", record)) << amatGetMessage();
  EXPECT_EQ("... parameter \"q\" in file \"merge11.txt\" ignored (not in model).\n"
            "... state \"xx\" in file \"merge11.txt\" ignored (not in model).\n",
            MessageCapture::all());
  EXPECT_EQ(2.0, p.value);
  EXPECT_EQ(kInitialFixed, p.kind);
  // Making p fixed also drops the weight of 0.5 that the first merge gave it.
  EXPECT_EQ(0.0, p.weight);
  EXPECT_EQ(3.0, p.nominal);
  const InitialRow &x = record->rows[1];
  EXPECT_EQ(5.0, x.value);
  EXPECT_EQ(kInitialFixed, x.kind);
  EXPECT_EQ(2, x.category);
  EXPECT_EQ(2.0, x.nominal);
  // Row 4 (u) keeps its attribute 2 through both merges.
  EXPECT_EQ(2, record->rows[4].attribute);
  free(record->descriptions[6]);  // the text the merge gave the string parameter
}

}  // namespace
