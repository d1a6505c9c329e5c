// Version query of the FMI 3.0 binding.
extern "C" __attribute__((visibility("default"))) const char *fmi3GetVersion(void) { return "3.0"; }
