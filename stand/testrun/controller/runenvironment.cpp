// SPDX-License-Identifier: GPL-3.0-or-later
#include "runenvironment.h"

#include "standlink.h"

namespace ostrev
{

void RunEnvironment::testFinished()
{
    // The default ending tells the operator with an information box; an implementation may
    // override it.
    showMessage(MessageKind::Information, linktext::kTestFinished, linktext::kInformation);
}

} // namespace ostrev
