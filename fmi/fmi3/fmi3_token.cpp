// The token is data only: importers compare it with modelDescription.xml, the
// binding ignores the token it is given.
#include "fmi/fmi3/fmi3_token.h"

extern "C" __attribute__((used)) const char tarvane3InstantiationToken[] =
    TARVANE3_INSTANTIATION_TOKEN;
