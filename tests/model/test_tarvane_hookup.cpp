// The tarvane model hooked up to a fresh instance and evaluated through the
// DSblock routines only.
#include <gtest/gtest.h>

#include <cstring>

#include "files/velkrun_input.h"
#include "model_fixture.h"
#include "runtime/block_records.h"
#include "support/scoped_temp_dir.h"

using namespace model_test;

namespace {

uint32_t valueReferenceOf(const char *name) {
  int32_t slot = -1, index = -1;
  declaredFindByName(name, &slot, &index);
  if (slot < 0) return 0xFFFFFFFFu;
  return packValueReference(0, static_cast<uint32_t>(kSlotCategory[slot]), static_cast<uint32_t>(index));
}

TEST(TarvaneHookup, DeclaresDummyStateRecordsAndInitialRows) {
  FreshInstance fresh;
  ASSERT_EQ(fresh.hookUp(), 0) << FreshInstance::all();
  const int32_t expectedDim[9] = {1, 1, 2, 0, 2, 1, 0, 0, 11};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(fresh.dim[i], expectedDim[i]) << "DIM(" << i + 1 << ")";
  EXPECT_EQ(fresh.dim[9], 20);
  EXPECT_EQ(fresh.x()[0], 1.0);
  EXPECT_EQ(dsRealStorage(fresh.scale)[0], 1.0);

  dsInstance *r = fresh.instance();
  EXPECT_EQ(r->settingsRecord, reinterpret_cast<SettingsRecord *>(fresh.intWork() + 4));
  EXPECT_EQ(r->timeRecord, reinterpret_cast<TimeRecord *>(fresh.realWork() + 4));
  EXPECT_EQ(r->timeRecord->stepFactor, 1.0);
  const int32_t sections[4] = {0, 2, 2, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(fresh.intWork()[k], sections[k]);
  EXPECT_EQ(fresh.dp()[0], 2.0);

  const DsuseSignalState &s = r->dsuse.signals;
  const int32_t declared[7] = {1, 1, 2, 0, 2, 1, 0};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(s.declared[c], declared[c]) << "category " << c + 1;

  struct Row {
    const char *name;
    int32_t category;
    double value;
    uint32_t reference;
  };
  const Row rows[8] = {{"_dummy", 2, 0, 33554432u},       {"_derdummy", 3, 0, 50331648u},
                       {"u", 5, 0, 83886080u},            {"gain.k", 1, 2, 16777216u},
                       {"gain.u", 6, 0, 100663296u},      {"gain.y", 6, 0, 100663297u},
                       {"CPUtime", 4, 0, 67108864u},      {"EventCounter", 4, 0, 67108865u}};
  InitialRow *initial = nullptr;
  char **names = initialRowsInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &initial);
  ASSERT_EQ(r->declarations.rowCount, 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(names[i], rows[i].name);
    EXPECT_EQ(initial[i].category, rows[i].category);
    EXPECT_EQ(initial[i].value, rows[i].value);
    EXPECT_EQ(valueReferenceOf(rows[i].name), rows[i].reference);
  }
  EXPECT_EQ(initial[3].attribute, 280);  // gain.k keeps the model's attribute code
  EXPECT_EQ(initial[3].kind, kInitialFixed);
  EXPECT_EQ(initial[4].kind, kInitialFree);
}

}  // namespace

namespace {

struct Point {
  double time = 0;
  double x[1] = {1.0};
  double xd[1] = {0.0};
  double u[1] = {0.0};
};

TEST(TarvaneEvaluation, GainFollowsInputAndEventsAreCounted) {
  ScopedTempDir dir;  // the event log of the evaluations
  FreshInstance fresh;
  ASSERT_EQ(fresh.hookUp(), 0);
  const int32_t block = 1;
  Point p;
  p.u[0] = 3.0;
  double tevent = 0;
  int32_t jcross[2] = {};
  int32_t dimnew = 0, ierr = -1;
  dsblockS(&block, &p.time, p.x, p.xd, p.u, &tevent, jcross, &dimnew, &ierr);
  ASSERT_EQ(ierr, 0) << FreshInstance::all();
  EXPECT_EQ(tevent, 1e100) << "the event start clears the next time event";

  double w[2] = {};
  double y[2] = {};
  int32_t icall = 0;
  dsblockK(&block, &icall, &p.time, p.x, p.xd, p.u, w, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(w[0], 3.0);
  EXPECT_EQ(w[1], 6.0);
  dsblockG(&block, &icall, &p.time, p.x, p.xd, p.u, y, &ierr);
  EXPECT_EQ(y[1], 1.0) << "the initial evaluation is an event evaluation";

  // Every request code evaluates the gain.
  fresh.dp()[0] = 4.0;
  for (double u : {-1.5, 2.0}) {
    p.u[0] = u;
    p.time += 0.1;
    icall = 0;
    dsblockG(&block, &icall, &p.time, p.x, p.xd, p.u, y, &ierr);
    EXPECT_EQ(fresh.realWork()[2], u);
    EXPECT_EQ(fresh.realWork()[3], 4.0 * u);
    int32_t idemand[3] = {0, 0, 0};
    double f[1] = {42.0};
    dsblockF(&block, idemand, &p.time, p.x, p.xd, p.u, f, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(f[0], 0.0) << "the dummy state's derivative, whatever the array held";
  }

  // An event without discrete change: handled as "no change", counted by the model.
  int32_t eventIerr = -1;
  icall = 0;
  dsblockV(&block, &icall, nullptr, &p.time, p.x, p.xd, p.u, nullptr, nullptr, &tevent, nullptr,
           nullptr, nullptr, &eventIerr);
  EXPECT_EQ(eventIerr, kEventNoChange);
  EXPECT_EQ(fresh.realWork()[1], 2.0);
  EXPECT_EQ(fresh.realWork()[3], 8.0);
  int32_t iterm = 1;
  dsblockT(&block, &iterm, &p.time, p.x, p.xd, p.u, y, &ierr);
  EXPECT_EQ(y[1], 3.0) << "the terminal section is an event evaluation";
}

TEST(TarvaneEvaluation, OnlyBlockOneExists) {
  FreshInstance fresh;
  ASSERT_EQ(fresh.hookUp(), 0);
  FreshInstance::calls().clear();
  const int32_t block = 2;
  Point p;
  double y[2] = {-7, -7};
  int32_t icall = 0, ierr = 0;
  dsblockG(&block, &icall, &p.time, p.x, p.xd, p.u, y, &ierr);
  EXPECT_EQ(ierr, kDsblockNoSuchBlock);
  EXPECT_EQ(y[0], -7) << "nothing evaluated";
  EXPECT_NE(FreshInstance::all().find("101"), std::string::npos) << FreshInstance::all();
}

}  // namespace
