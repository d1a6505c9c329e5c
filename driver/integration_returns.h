// What a return of the integration method means to the driver: the states the
// method reached copied back to the model's units, a success read for what it
// stopped at (the output time, a root, a step event, the scheduled event), and a
// warning or failure reported and counted. integrate() calls the method of the
// current instance until TOUT is reached or the run cannot go on.
#pragma once

namespace driver {

// Steps 8 to 11: integrate up to TOUT (repeated after warnings). False on error,
// which has been reported.
bool integrate();

}  // namespace driver
