// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batchoptions.h"

namespace ostrev
{

// Runs the verification in the working folder's archive; returns the exit
// status. Needs a running QCoreApplication (a QGuiApplication for
// --protocol).
int runBatch(const BatchOptions &options);

} // namespace ostrev
