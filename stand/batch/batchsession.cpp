// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchsession.h"
#include "standreactions.h"

#include "database.h"
#include "numbertexts.h"
#include "runenvironment.h"
#include "tdm.h"
#include "termination.h"

#include <cstdio>

namespace ostrev
{

void batchLog(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

// The main window's side of a run, answered from the command line and the
// stored manual settings.
class BatchEnvironment : public RunEnvironment
{
  public:
    BatchEnvironment(TDM &dm, const BatchOptions &o, int tipRow, int testRow)
        : m_dm(dm), m_tipRow(tipRow), m_testRow(testRow)
    {
        for (int s : o.seats)
            m_ticked[s] = true;
    }

    bool seatTicked(int seat) const override { return m_ticked[seat]; }
    void tickSeat(int seat) override { m_ticked[seat] = true; }
    bool warmupOn() const override { return m_dm.handValue("PProgon").toBool(); }
    QString warmupTimeText() const override { return text("PTimeSProgon"); }
    QString warmupVoltageText() const override { return text("PPerUProgon"); }
    QString warmupCurrentText() const override { return text("PPerIProgon"); }
    int tipRow() const override { return m_tipRow; }
    int testRow() const override { return m_testRow; }

    void setErrorText(const QString &t) override
    {
        if (!t.trimmed().isEmpty())
            batchLog(QStringLiteral("stand error:%1").arg(t));
    }
    void setModeCaption(const QString &t) override { modeCaption = t.trimmed(); }
    void enableRunModes() override { standAnswered = true; }
    void showMessage(MessageKind, const QString &t, const QString &) override
    {
        batchLog(QStringLiteral("message: %1").arg(t));
        lastMessage = t;
    }
    void testFinished() override { finished = true; }
    bool askYesNo(const QString &t, const QString &) override
    {
        batchLog(QStringLiteral("question: %1 -> no").arg(t));
        return false;
    }

    bool standAnswered = false;
    bool finished = false;
    QString modeCaption;
    QString lastMessage;

  private:
    QString text(const char *field) const
    {
        const QVariant v = m_dm.handValue(field);
        return v.isNull() ? QString("0") : QString::number(v.toDouble(), 'g', 15);
    }
    TDM &m_dm;
    int m_tipRow;
    int m_testRow;
    std::array<bool, 4> m_ticked{};
};

BatchSession::BatchSession(const BatchOptions &options, TDM &dm, SettingsStore &settings,
                           TMyComm &port, int tipRow, int testRow, QObject *parent)
    : QObject(parent), m_options(options), m_dm(dm), m_settings(settings), m_port(port),
      m_clock(options.timeScale),
      m_env(std::make_unique<BatchEnvironment>(dm, options, tipRow, testRow))
{
    m_host = std::make_unique<StandHost>(*m_env, dm);
    m_link = std::make_unique<StandLink>(m_clock, port, *m_host);
    m_reactions = std::make_unique<StandReactions>(*m_link, *m_host);
    m_controller = std::make_unique<TestRunController>(dm, *m_link, *m_env, m_clock);
    m_host->attach(*m_controller);

    // Silence counts real seconds from the last reply in the stand's form:
    // line noise does not keep a dead run alive.
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(static_cast<int>(options.silenceTimeoutSec * 1000.0));
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        stopAndEnd(QStringLiteral("no answer from the stand for %1 s")
                       .arg(GeneralText(m_options.silenceTimeoutSec)));
    });
    connect(m_link.get(), &StandLink::replyAccepted, this, [this] {
        m_standHeard = true;
        if (m_phase == Phase::Connecting || m_phase == Phase::Running)
            m_deadline.start();
    });
    connect(&port, &TMyComm::lineLost, this,
            [this] { stopAndEnd(QStringLiteral("the line to the stand is gone")); });
    connect(m_controller.get(), &TestRunController::changed, this, &BatchSession::onChanged);
    connect(&dm.ADOTestBuf, &MemTable::currentRowChanged, this, &BatchSession::onRowChanged);
}

BatchSession::~BatchSession() = default;

void BatchSession::start()
{
    m_deadline.start();
    if (m_port.isLineLost()) {
        stopAndEnd(QStringLiteral("the line to the stand is gone"));
        return;
    }
    m_link->SendCommand(QStringLiteral(">"));
}

void BatchSession::abort(const QString &why)
{
    stopAndEnd(why);
}

void BatchSession::onChanged()
{
    if (m_phase == Phase::Connecting) {
        // A status byte in line noise is no stand: the reply must be in the
        // stand's form as well.
        if (m_standHeard && (m_env->standAnswered || !m_env->modeCaption.isEmpty())) {
            m_phase = Phase::Running;
            // Not from inside the link's reply handling.
            QMetaObject::invokeMethod(this, &BatchSession::startRun, Qt::QueuedConnection);
        }
        return;
    }
    if (m_phase != Phase::Running || !m_started)
        return;
    if (m_env->finished)
        end(kBatchPassed);
    else if (!m_controller->actions().AStop && m_link->MeasureState() != 7)
        stopAndEnd(m_env->lastMessage.isEmpty() ? QStringLiteral("the run was stopped")
                                                : m_env->lastMessage);
}

void BatchSession::startRun()
{
    if (m_phase != Phase::Running)
        return;
    try {
        startRunChecked();
    } catch (const DatabaseError &e) {
        // The archive failed under the run (the manual settings are read
        // and written at its start): stop, and report it as such.
        stopAndEnd(QStringLiteral("database error: %1").arg(e.message()), kBatchBadInput);
    }
}

void BatchSession::startRunChecked()
{
    batchLog(QStringLiteral("stand: %1").arg(m_env->modeCaption));
    RunState &run = m_link->run();
    run.Mode = 2;
    for (int s = 1; s <= 3; ++s)
        run.SeatUsed[s] = m_env->seatTicked(s);
    m_controller->CollapseResultGrid();
    m_controller->SetupVerification();
    m_controller->onShow(m_settings);
    m_lastReported = -1;
    reportPoint(0);
    m_controller->executeGo();
    m_started = true;
    onChanged();
}

void BatchSession::onRowChanged(int row)
{
    // Only the points the run moves to, not the loading of the program.
    if (m_phase == Phase::Running && m_lastReported >= 0 && m_controller->actions().AStop)
        reportPoint(row);
}

void BatchSession::reportPoint(int row)
{
    if (row < 0 || row == m_lastReported)
        return;
    m_lastReported = row;
    const MemTable &b = m_dm.ADOTestBuf;
    if (row >= b.count())
        return;
    batchLog(QStringLiteral("point %1 of %2: U %3 %, I %4 %, KM %5")
                 .arg(b.value(row, "PNumPoint").toInt())
                 .arg(b.count())
                 .arg(b.value(row, "PPersentU").toInt())
                 .arg(GeneralText(b.value(row, "PPersentI").toDouble()))
                 .arg(GeneralText(b.value(row, "PKM").toDouble())));
}

void BatchSession::stopAndEnd(const QString &why, int status)
{
    if (m_phase == Phase::Stopping || m_phase == Phase::Done)
        return;
    m_phase = Phase::Stopping;
    m_deadline.stop();
    m_failure = why;
    batchLog(why);
    // Leave the installation as the stop button would: the queue emptied and
    // the status request sent, so the source does not stay on. The program
    // ends only once that is on the wire.
    if (m_controller->actions().AStop)
        m_controller->executeStop();
    else if (!m_link->pending(QStringLiteral(">")))
        m_link->SendCommand(QStringLiteral(">")); // no run (yet), or it stopped already
    whenSent(*m_link, QStringLiteral(">"), kStopOnWireBoundMs, [this, status] { end(status); });
}

void BatchSession::end(int status)
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_deadline.stop();
    Q_EMIT finished(status);
}

} // namespace ostrev
