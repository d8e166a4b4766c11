// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "clock.h"

namespace standsim
{

// Where the stand model reads the time: the project's clock. The program
// uses the monotonic one; a test steps one virtual clock for the stand
// program's side and the simulated stand alike, so nothing ever sleeps and
// the two sides never disagree about the time.
using Clock = ostrev::Clock;
using VirtualClock = ostrev::VirtualClock;

} // namespace standsim
