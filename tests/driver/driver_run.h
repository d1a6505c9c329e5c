// A run of the fixture model with DASSL prepared for the integration driver: the
// experiment values the simulation start would have copied, then the driver's
// start. Tests call aadsbs through driverCall.
#pragma once
#include <gtest/gtest.h>

#include "driver/integration_driver.h"
#include "driver/method_table.h"
#include "driver_fixture.h"

inline void startFixtureRun(DriverFixture &f, double t0, double t1, double dT,
                            double tolerance = 1e-8) {
  DriverSettings &s = f.settings();
  s.startTime = t0;
  s.stopTime = t1;
  s.dT = dT;
  s.nCom = 0;
  s.tolerance = tolerance;
  s.algorithm = kMethodDassl;
  f.record().input.experiment.StopTime = t1;
  f.driver().T = t0;
  int32_t status = -1;
  aadsStart(&status);
  ASSERT_EQ(status, 0) << DriverFixture::text();
}

inline fint driverCall() {
  fint result = -1;
  aadsbs(&result);
  return result;
}
