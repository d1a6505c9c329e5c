// The token is data only: importers compare it with modelDescription.xml, the
// binding ignores the guid it is given.
#include "fmi/fmi2/fmi2_token.h"

extern "C" __attribute__((used)) const char tarvane2InstantiationToken[] =
    TARVANE2_INSTANTIATION_TOKEN;
