// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

namespace ostrev
{

// The stand program's application object. A database failure that no window
// handled (a read-only or locked archive, a damaged file, a server gone) is
// shown in a message box and the program goes on; left to the event loop it
// would abort the program, and with it leave the source as it was.
class StandApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace ostrev
