// Small numeric helpers shared by every subsystem.
#pragma once

#include <cstdint>

// The signed 32-bit integer nearest to x + 0.499999999, evaluated in long
// double with ties going to the even integer: a ceiling that tolerates a
// rounding error of about 1e-9 above a whole number.
int32_t roundUp(double x);

int32_t minInt(int32_t a, int32_t b);
