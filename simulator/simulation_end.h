// Driver messages and the end of a simulation: the start, probe and end texts
// with the run statistics, the release of driver and model storage, and a few
// formatting and clock helpers of the driver.
#pragma once
#include <cstdint>

struct VelkrunInput;

// Kinds of integrationMessage.
constexpr int32_t kIntegrationStart = 0;
constexpr int32_t kIntegrationEnd = 1;       // successful end
constexpr int32_t kIntegrationEarlyEnd = 2;  // end before the stop time
constexpr int32_t kIntegrationProbe = 3;
constexpr int32_t kIntegrationEndQuiet = -9432;  // successful end, no second terminal section

// Prints the message of *kind on the current instance; returns 0.
int32_t integrationMessage(const int32_t *kind);
// Ends the simulation of the current instance. stepFlags: bit 0 success, bit 1 the
// run ended by terminate() or a steady state; kind 5 for a final end; with
// runCommand set, command goes to the system command processor afterwards.
// Nonzero when the end was a success: the run, its terminal section and, at a
// final end, the result file (a file that lost rows is a failure); in the
// standalone program also the final-state file and the log (a file that could
// not be written is a failure).
int32_t simEnd(int32_t stepFlags, VelkrunInput *record, int32_t kind, int32_t runCommand,
               const char *command);

// Seconds since *start (restart nonzero), or stores the clock in *start and returns 0.
double cpuLap(int32_t restart, double *start);
double cpuLapGlobal(int32_t restart);
// "%-*.*e" (width, precision) and "%-*d" (width) into buffer; both return 0. The
// buffer holds at least width + 1 characters and is never overrun: a text longer
// than the field is cut at its width.
int32_t formatRealField(double value, const char *label, int32_t precision, char *buffer,
                        int32_t width);
int32_t formatIntField(int32_t value, char *buffer, int32_t width);
// "\nRPERRT ERROR %d: %-*.*s\n" (number, width, width, text) into the matrix-file
// message buffer; the number becomes the instance's last RPERRT number. Returns 1.
int32_t RPERRT(const int32_t *number, const char *text, int32_t width);
// tpl's message hook: the message at level 1 (at most 511 characters).
int tplMessageHook(const char *format, ...) __attribute__((format(printf, 1, 2)));
