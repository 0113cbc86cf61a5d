#include "shell/mainmenu.h"
