// The standalone simulator program `velkrun`.
#include "standalone/front_end.h"
#include "standalone/signals.h"

int main(int argc, char **argv) {
  signalsConsole();
  return dsMainArgs(argc, argv);
}
