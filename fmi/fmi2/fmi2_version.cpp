// Version queries of the FMI 2.0 binding.
extern "C" __attribute__((visibility("default"))) const char *fmi2GetTypesPlatform(void) {
  return "default";
}
extern "C" __attribute__((visibility("default"))) const char *fmi2GetVersion(void) { return "2.0"; }
