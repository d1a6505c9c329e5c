// Result rows, diagnostics and snapshot state of an instance.
#pragma once
#include <cstdint>

struct ResultDiagnosticsState {
};
