// The call of the selected method's integrator with the instance's vectors, in
// the calling convention every method shares.
#pragma once

// One integrator call for the current method (the "integrate" step of aadsbs):
// advances T towards TOUT without passing RINFO(1) when INFO(4) is set. Returns
// the entry's result: 0 read IDID, 1 the integration cannot continue and the
// reason has been reported. Methods without an integrator in this build report
// that and return 1.
int aadsCallIntegrator();
