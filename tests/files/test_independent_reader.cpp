// Our binary files against an independent implementation of the MATLAB version 4
// format: scipy.io reads what we write (values, shapes, types and names, transposed
// storage included), and we read what scipy writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "files/amat.h"
#include "matrix_file_support.h"
#include "support/scipy_reference.h"
#include "support/scoped_temp_dir.h"

using namespace files_test;

namespace {

const char *kChecker = R"PY(
import sys
import numpy as np
import scipy.io as sio

def check(d, name, expected, kind, transposed):
    a = d[name]
    if kind == 'U':
        width = max(len(r) for r in expected)
        grid = [r.ljust(width) for r in expected]
        if transposed:
            grid = [''.join(col) for col in zip(*grid)]
        got = [str(s) for s in a]
        assert got == grid, (name, got, grid)
        return
    e = np.array(expected, dtype=float)
    if transposed:
        e = e.T
    assert a.shape == e.shape, (name, a.shape, e.shape)
    assert a.dtype.kind == kind[0] and a.dtype.itemsize == int(kind[1]), (name, a.dtype, kind)
    assert np.array_equal(a.astype(float), e), (name, a, e)

def run(path, transposed, expectations, names):
    d = sio.loadmat(path, appendmat=False)
    found = sorted(k for k in d if not k.startswith('__'))
    assert found == sorted(names), (found, names)
    for name, expected, kind in expectations:
        check(d, name, expected, kind, transposed)
)PY";

// A MATLAB version 4 file of a Python dict of arrays (numpy as np), saved by scipy.
::testing::AssertionResult savedByScipy(const std::string &python, const ScopedTempDir &dir,
                                        const std::string &path, const std::string &arrays) {
  std::string output;
  if (runPython(python, dir,
                "import numpy as np, scipy.io as sio\nsio.savemat('" + path + "', " + arrays + ", format='4')\n",
                &output) != 0)
    return ::testing::AssertionFailure() << output;
  return ::testing::AssertionSuccess();
}

TEST(IndependentReader, ScipyReadsOurBinaryFiles) {
  const std::string python = pythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  ScopedTempDir dir;

  double a[] = {1.5, -2, 3e-300, 4, 5, 1e300};  // 3 x 2
  int32_t ints[] = {1, -2, 2147483647, -4, 5, 6};  // 2 x 3
  float floats[] = {0.5f, -1.25f, 3.0f, 1e30f};  // 1 x 4
  const char *names[] = {"ab", "abcd", "x"};
  double r0[] = {1, 2, 3}, r1[] = {4, 5, 6};
  double *rows[] = {r0, r1};
  amatMatrix m[5];
  amatSetMatrix("A", 3, 2, doubleMatrix, a, &m[0]);
  amatSetMatrix("ints", 2, 3, integerMatrix, ints, &m[1]);
  amatSetMatrix("floats", 1, 4, realMatrix, floats, &m[2]);
  amatSetMatrix("names", 3, 0, charMatrix, names, &m[3]);
  amatSetMatrix("rows", 2, 3, doubleRowMatrix, rows, &m[4]);

  std::ostringstream script;
  script.precision(17);
  script << kChecker << "expect = [\n"
         << "  ('A', [[1.5, 4], [-2, 5], [3e-300, 1e300]], 'f8'),\n"
         << "  ('ints', [[1, 2147483647, 5], [-2, -4, 6]], 'i4'),\n"
         << "  ('floats', [[0.5, -1.25, 3.0, " << double(1e30f) << "]], 'f4'),\n"
         << "  ('names', ['ab', 'abcd', 'x'], 'U'),\n"
         << "  ('rows', [[1, 2, 3], [4, 5, 6]], 'f8'),\n"
         << "]\n";
  for (int binTrans : {0, 1}) {
    const std::string path = dir.file(binTrans ? "transposed.mat" : "normal.mat");
    amatPutFile file;
    ASSERT_EQ(0, amatPutOpen(path.c_str(), 1, binTrans, "Test", "1.0", "written for scipy", &file));
    for (const amatMatrix &matrix : m) ASSERT_EQ(0, amatPut(&file, matrix)) << amatGetMessage();
    if (binTrans) {  // a matrix grown row by row, as result files are
      ASSERT_EQ(0, amatPutRinit(&file, "grown", 2, doubleMatrix));
      for (double t = 0; t < 4; ++t) {
        double row[2] = {t, 10 * t};
        ASSERT_EQ(0, amatPutRdouble(&file, row, 0));
      }
      ASSERT_EQ(0, amatPutRclose(&file));
    }
    ASSERT_EQ(0, amatPutClose(&file));
    // The class matrix is in normal order in both files.
    script << "run(" << "'" << path << "', " << (binTrans ? "True" : "False") << ", expect"
           << (binTrans ? " + [('grown', [[0, 0], [1, 10], [2, 20], [3, 30]], 'f8')]" : "")
           << ", ['Aclass', 'A', 'ints', 'floats', 'names', 'rows'"
           << (binTrans ? ", 'grown'" : "") << "])\n"
           << "check(sio.loadmat('" << path << "'), 'Aclass', ['Test', '1.0', 'written for scipy', '"
           << (binTrans ? "binTrans" : "binNormal") << "'], 'U', False)\n";
  }
  script << "print('ok')\n";
  std::string output;
  EXPECT_EQ(0, runPython(python, dir, script.str(), &output)) << output;
  EXPECT_EQ("ok\n", output);
}

TEST(IndependentReader, WeReadWhatScipyWrites) {
  const std::string python = pythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  ScopedTempDir dir;
  const std::string path = dir.file("scipy.mat");
  ASSERT_TRUE(savedByScipy(python, dir, path,
                           "{'A': np.array([[1., 2.], [3., 4.], [5., 6.]]), 'S': np.array(['ab', 'cd'])}"));

  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  amatMatrix m;
  amatInit(&m);
  int atEnd = 0;
  for (char *name; (name = amatGetPeekName(&file, &atEnd)) != nullptr; free(name)) {
    ASSERT_EQ(0, amatGetNext(&file, &m)) << amatGetMessage();
    if (strcmp(name, "A") == 0) {
      ASSERT_EQ(doubleMatrix, m.type);
      EXPECT_EQ(3, m.nrow);
      EXPECT_EQ(2, m.ncol);
      // Column-major as stored: 1, 3, 5, 2, 4, 6.
      EXPECT_EQ((std::vector<double>{1, 3, 5, 2, 4, 6}),
                std::vector<double>(static_cast<double *>(m.data), static_cast<double *>(m.data) + 6));
    } else {
      EXPECT_STREQ("S", name);
      ASSERT_EQ(charMatrix, m.type);
      EXPECT_STREQ("ab", static_cast<char **>(m.data)[0]);
      EXPECT_STREQ("cd", static_cast<char **>(m.data)[1]);
    }
    amatFree(&m);
  }
  EXPECT_EQ(1, atEnd);
  amatGetClose(&file);
}

// A complex matrix (imaginary part flag set) is refused by name; the real one
// before it reads.
TEST(IndependentReader, ComplexMatricesScipyWritesAreRefusedByName) {
  const std::string python = pythonWithScipy();
  if (python.empty()) GTEST_SKIP() << "no Python with scipy";
  ScopedTempDir dir;
  const std::string path = dir.file("complex.mat");
  ASSERT_TRUE(savedByScipy(python, dir, path, "{'A': np.array([[1., 2.]]), 'Zc': np.array([[1+2j, 3-4j]])}"));
  amatGetFile file;
  ASSERT_EQ(0, amatGetOpen(path.c_str(), "NoClass", nullptr, &file));
  amatMatrix m;
  amatInit(&m);
  ASSERT_EQ(0, amatGetNext(&file, &m)) << amatGetMessage();
  EXPECT_STREQ("A", m.name);
  amatFree(&m);
  EXPECT_EQ(4, amatGetNext(&file, &m));
  EXPECT_EQ(nullptr, m.name);
  EXPECT_NE(nullptr, strstr(amatGetMessage(), "Matrix \"Zc\" on file")) << amatGetMessage();
  EXPECT_NE(nullptr, strstr(amatGetMessage(), "complex")) << amatGetMessage();
  amatGetClose(&file);
}

}  // namespace
