// The test run window is built in stand/testrun/window.
#include "tftest.h"
