// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace ostrev
{

namespace os
{
class StopRequests;
}

class StandLink;

// The system's requests to end the program (SIGTERM, SIGINT, SIGHUP) as a
// Qt signal. The program then ends through its own event loop, so a running
// test is stopped and the stop command reaches the installation before the
// process is gone. Only one may exist.
class TerminationSignals : public QObject
{
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

  Q_SIGNALS:
    void received(int signal);

  private:
    os::StopRequests *m_requests = nullptr;
};

// How long the end of the program waits for the stop command to go out. It
// covers the 7 s hold after an overload error, which the link keeps first.
inline constexpr int kStopOnWireBoundMs = 10000;

// Calls done() once, as soon as the link has written `command` to the port,
// or after boundMs of real time when that does not happen (the line is gone,
// the link is held). Returns at once.
void whenSent(StandLink &link, const QString &command, int boundMs, std::function<void()> done);

} // namespace ostrev
