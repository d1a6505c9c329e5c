// Tool-link state of an instance (standalone program only).
#pragma once
#include <cstdint>

struct ToolLinkState {
};
