// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace standsim
{

class StandModel;

struct ControlResult {
    bool ok = false;
    bool quit = false;
    bool closeLine = false; // the program closes its side of the line
    QString message;        // acknowledgement or error, for stderr
};

// One line of the control channel (stdin of the program):
//   err CODE [SEAT] | silence MS | garbage N | nozero | close | status HEX |
//   seat N MEAN SPREAD | absent N [CODE] | state | help | quit
ControlResult applyControl(StandModel &model, const QString &line);

QString controlHelp();

} // namespace standsim
