#include "demo/pad.h"

PadState pad = {};
