// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The test run window is built with the test run (ostrev_testrun_window);
// the shell reaches it under its old name.
#include "../testrun/window/tftest.h"
