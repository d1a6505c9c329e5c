// Between the signal handlers and the command prompt of the standalone program.
#pragma once
#include <cstdint>

// The pending presses, cleared; with more than one pending the double-press flag
// is set first. *doublePressed receives that flag. SIGINT is blocked meanwhile, so
// no press is lost between reading and clearing.
int32_t pressesTake(int32_t *doublePressed);
// The signal the process must end on, 0 none.
int32_t endSignalAsked();
// SIGINT ignored (while the prompt runs), or handled by dsOnInterrupt again.
void interruptIgnore(bool ignore);
// Asks for the end on signal s (the prompt of a wait, which cannot end there).
void endSignalAsk(int s);
// The program's part of the interrupt check for presses that came while a call
// waited: the report (during a simulation) and the hint or the prompt; an end the
// prompt asks for waits until the waiting call has given up, and "t" terminates
// the simulation at its next check.
void checkWhileWaiting();
// True while a check runs (its own printing may wait: no check inside it).
bool checkRunning();
