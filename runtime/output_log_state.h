// Output and log state of an instance: streams, log-file and program names.
#pragma once
#include <cstdint>

struct OutputLogState {
};
