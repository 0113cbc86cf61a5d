#include "resultfiles/resultfile.h"
