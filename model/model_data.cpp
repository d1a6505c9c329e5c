#include "model/model_data.h"

ModelData globalModelData;
ModelExternals globalModelExternals;

// Placeholder until the generated option tables exist: every key reads 0.
int32_t modelIntegerOption(int32_t) { return 0; }
