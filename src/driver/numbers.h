// The number conversions live in the input subsystem that both solvers
// share; this header keeps includes by the driver's name working.
#pragma once

#include "io/numbers.h"
