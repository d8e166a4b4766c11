// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace ostrev::os
{

// The system's requests to end the program (on POSIX SIGTERM, SIGINT and
// SIGHUP) delivered as a Qt signal through the event loop, so the program
// ends its own way. Only one may exist; the system's default handling comes
// back when it goes.
class StopRequests : public QObject
{
    Q_OBJECT
  public:
    explicit StopRequests(QObject *parent = nullptr);
    ~StopRequests() override;

    // False when the requests could not be caught.
    bool listening() const { return m_notifier != nullptr; }

  Q_SIGNALS:
    // `code` is the system's number of the request (the signal number).
    void received(int code);

  private:
    void onReadable();
    QObject *m_notifier = nullptr;
};

} // namespace ostrev::os
