// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batchoptions.h"
#include "clock.h"
#include "mycomm.h"
#include "standhost.h"
#include "standlink.h"
#include "standreactions.h"
#include "testruncontroller.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace ostrev
{

class SettingsStore;
class TDM;
class BatchEnvironment;

// A line of progress or trouble on stderr.
void batchLog(const QString &line);

// One verification on the stand without windows: asks for the stand's
// status, runs the test program through the same controller and link as the
// windows, and ends with finished(). It waits on signals only: the link's
// replies, the controller's changes, the port's loss of the line, a
// termination signal, and one deadline timer that every reply in the stand's
// form re-arms. A run that does not finish is stopped as the stop button
// would, and finished() comes once the stop command is on the wire.
class BatchSession : public QObject
{
    Q_OBJECT
  public:
    // The port must be open.
    BatchSession(const BatchOptions &options, TDM &dm, SettingsStore &settings, TMyComm &port,
                 int tipRow, int testRow, QObject *parent = nullptr);
    ~BatchSession() override;

    void start();
    // Stops the run and ends with kBatchNotFinished (a termination signal).
    void abort(const QString &why);

    TestRunController &controller() { return *m_controller; }
    // Why the run did not finish (empty when it did).
    const QString &failure() const { return m_failure; }

  Q_SIGNALS:
    // kBatchPassed when the test program ran to its end, kBatchBadInput when
    // the archive failed under it, else kBatchNotFinished.
    void finished(int status);

  private:
    enum class Phase { Connecting, Running, Stopping, Done };
    void onChanged();
    void onRowChanged(int row);
    void reportPoint(int row);
    void startRun();
    void startRunChecked();
    void stopAndEnd(const QString &why, int status = kBatchNotFinished);
    void end(int status);

    const BatchOptions &m_options;
    TDM &m_dm;
    SettingsStore &m_settings;
    TMyComm &m_port;
    SystemClock m_clock;
    std::unique_ptr<BatchEnvironment> m_env;
    std::unique_ptr<StandHost> m_host;
    std::unique_ptr<StandLink> m_link;
    std::unique_ptr<StandReactions> m_reactions;
    std::unique_ptr<TestRunController> m_controller;
    QTimer m_deadline;
    Phase m_phase = Phase::Connecting;
    int m_lastReported = -1;
    bool m_started = false;
    bool m_standHeard = false; // a reply in the stand's form arrived
    QString m_failure;
};

} // namespace ostrev
