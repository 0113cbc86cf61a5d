#include "screen/toolkit.h"
