// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace ostrev::os
{

// Permission bits of files, where the system has them. Where it has none,
// modeOf() gives nothing and the other calls do nothing.

// The permission bits of an existing file; nothing when it does not exist.
std::optional<uint> modeOf(const QString &path);
// The bits a new file gets when made in place by this process.
uint newFileMode();
void setMode(const QString &path, uint mode);

} // namespace ostrev::os
