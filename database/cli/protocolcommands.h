// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

// "BaseOSTREV --init-signing-key FILE" and "BaseOSTREV --verify NUMBER":
// the signing key of a computer and the check of an issued protocol,
// without a window.
namespace ostrev::base
{

// Status of --init-signing-key and of a refused command.
inline constexpr int kProtocolCommandDone = 0;
inline constexpr int kProtocolCommandRefused = 5;

// True when the arguments ask for one of the two commands.
bool wantsProtocolCommand(const QStringList &arguments);
// Runs it against the archive the settings name. --verify answers the
// verdict's status (0 only for a valid protocol).
int runProtocolCommand(const QStringList &arguments, std::FILE *out = stdout,
                       std::FILE *err = stderr);

} // namespace ostrev::base
