// SPDX-License-Identifier: GPL-3.0-or-later
#include "linkhost.h"

#include "standlink.h"

namespace ostrev
{

// Default behaviour: an information box telling the operator the test is finished.
void LinkHost::testFinished()
{
    showMessage(MessageKind::Information, linktext::kTestFinished, linktext::kInformation);
}

} // namespace ostrev
