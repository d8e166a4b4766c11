// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

namespace ostrev
{

class StandLink;
class TFMain;
class TFTest;

// How the stand program ends. The main window closes (after asking while a
// test runs), or a termination signal arrives; either way a running test is
// stopped and the program ends only once the stop command is on the wire, or
// after a bounded wait. Ending at once would leave the installation with its
// voltage and current on: the stop is queued, and the queue dies with the
// process.
class ProgramEnd : public QObject
{
    Q_OBJECT
  public:
    ProgramEnd(TFMain &main, TFTest &test, StandLink &link, std::function<void()> quit,
               QObject *parent = nullptr);

    // A termination signal: stop and end without asking.
    void terminate();

  private:
    void stopThenQuit();

    TFMain &m_main;
    TFTest &m_test;
    StandLink &m_link;
    std::function<void()> m_quit;
    bool m_ending = false;
};

} // namespace ostrev
