// SPDX-License-Identifier: GPL-3.0-or-later
#include "account.h"

#include <pwd.h>
#include <unistd.h>

namespace ostrev::os
{

QString accountName()
{
    // The effective user id's password entry is used, so USER or LOGNAME never matter; an unknown
    // id gives empty.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return {};
}

} // namespace ostrev::os
