// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ostrev::os
{

// The name of the account the process runs as, as the system knows it
// (whatever the environment says); empty when the system cannot tell.
QString accountName();

} // namespace ostrev::os
