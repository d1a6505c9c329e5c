// DSUSE parameter-vector indices, option store, declaration state and block information.
#pragma once
#include <cstdint>

struct DsuseState {
};
