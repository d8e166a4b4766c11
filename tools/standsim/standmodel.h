// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simclock.h"
#include "simconfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <optional>
#include <random>
#include <vector>

namespace standsim
{

// Kinds of the replies the stand sends (kind byte = 48 + kind).
enum ReplyKind : int {
    KindDisplay = 1, // the front panel's display: prompts, confirmations, flags
    KindValue = 8,   // measured values and error codes
    KindStatus = 10, // the status byte
};

enum class WorkMode { None, Power, Error, Calibrator, Energy };

// Where the front panel stands: which field the next key goes to.
enum class Field {
    PowerUp,        // nothing asked yet
    Phase,          // after a status request: the phase byte comes next
    Frequency,      // "F"
    Voltage,        // "U": rated voltage
    VoltagePercent, // "UP"
    VoltageSet,     // voltage entered, waiting for the output switch "@"
    CurrentMenu,    // current output switched off, "=" opens the current
    Current,        // "I": current range
    CurrentPercent, // "IP"
    CurrentSet,     // "LI": current entered, waiting for the output switch "C"
    PowerFactor,    // "C": cos phi
    LoadCharacter,  // "I" inductive, "H" capacitive
    ModeSelect,     // "T": "=" power, "0" calibrator, "1" energy
    MeterConstant,  // "C" of the error unit; "?" switches to the telemetry input
    MeasuringTime,  // "T" of the error unit
    EnergyAmount,   // "E"
    Work,           // measuring (or about to) in the work mode
};

enum class RunState { Stopped, Pending, Running, Suspended, Halted, Done };

// The front panel's settings as the stand understood them.
struct Panel {
    quint8 phaseMask = 0x80; // bits 0..5 UA UB UC IA IB IC switched off; 0x80 all on
    double frequency = 50.0;
    bool freqSync = false;
    double uNom = 220.0;
    double perU = 100.0;
    double iNom = 5.0;
    double perI = 100.0;
    double km = 1.0;
    int lc = 0; // 0 none, 1 inductive, 2 capacitive
    bool voltageOn = false;
    bool currentOn = false;
    WorkMode mode = WorkMode::None;
    bool powerTime10 = false;
    double meterConst = 1.0;
    double timeS = 10.0;
    bool telemetryInput = false;
    bool kalibMeasured = false;
    bool fictive = false;
    double energy = 0.1; // W*h to deliver
    double delivered = 0.0;
};

struct Chunk {
    QByteArray bytes;
    QString note; // what it is, for the transcript
};

// The simulated installation without any I/O: bytes from the host go in
// through receive(), bytes for the host come out of takeOutput(). Time comes
// from the injected clock; poll() runs what has fallen due, nextDue() says
// when to call it next.
class StandModel
{
  public:
    StandModel(SimConfig config, const Clock &clock);

    void receive(const QByteArray &bytes);
    void poll();
    std::optional<qint64> nextDue() const;
    std::vector<Chunk> takeOutput();
    bool lineClosed() const { return m_closed; }
    QStringList takeLog();

    // Faults and settings on demand (control channel).
    void injectError(int code, int seat);
    void startSilence(int ms);
    void sendGarbage(int count);
    void dropNextZero();
    void closeLine();
    void setStatus(quint8 status) { m_config.status = status; }
    void setSeat(int seat, const SeatModel &model);
    QString describe() const;

    const Panel &panel() const { return m_panel; }
    Field field() const { return m_field; }
    RunState runState() const { return m_run; }
    qint64 measurementReplies() const { return m_valueReplies; }
    const SimConfig &config() const { return m_config; }

  private:
    struct Outgoing {
        QByteArray bytes;
        QString note;
        qint64 due = 0;
        bool close = false;
        bool noZero = false;
        int silenceMs = 0; // a marker: the line goes quiet from here on
    };
    enum class HoldContext { Phase, Work };

    qint64 scaled(qint64 ms) const;
    void log(const QString &line);

    // input
    void handleByte(quint8 b);
    void handleKey(quint8 b, bool fromHold);
    void workKey(quint8 b, bool powerSelected, int restartEqualsLeft);
    void fieldKey(quint8 b);
    bool entryKey(quint8 b);
    std::optional<double> takeEntry();
    void commit(std::optional<double> value);
    void hold(quint8 b, HoldContext context);
    void expireHold();

    // panel actions
    void statusRequest();
    void reset();
    void keyFrequency();
    void keySync();
    void keyVoltage();
    void keyCurrent();
    void toPowerFactor();
    void finishPowerFactor();
    void setPhase(quint8 mask);
    void enterWork(int resumeDelay);
    bool mayResume() const;
    void interrupt();
    void startMeasuring(int delay);

    // measuring
    void runDue();
    qint64 period() const;
    void sendConfirmation();
    void sendPeriodValues();
    double totalPower() const;
    double seatValue(int seat);
    double noise();

    // output
    void display(const QString &text);
    void enqueue(int kind, const QByteArray &text, const QString &plain, bool isValue);
    void push(Outgoing item);
    int pick(int n);
    void applyFault(const FaultSpec &fault, Outgoing *item, bool *holdItem);
    void sendError(int code, int seat);
    void phaseChangeInWork(quint8 mask);
    void fireDueFaults();
    void emitDue();
    void releaseAnswerHold();

    SimConfig m_config;
    const Clock &m_clock;
    qint64 m_start = 0;
    qint64 m_now = 0;

    Panel m_panel;
    Field m_field = Field::PowerUp;
    RunState m_run = RunState::Stopped;
    std::optional<qint64> m_runDue;
    QString m_entry;
    int m_pendingLc = -1;
    bool m_returnToWork = false;
    // Keys that only count straight after the one before: a second "=" after
    // choosing power opens the error unit; after error 6 the host sends three
    // "=" and each of them restarts the measurement.
    bool m_powerSelected = false;
    int m_restartEqualsLeft = 0;
    bool m_expectSecondPhase = false;
    std::optional<quint8> m_held;
    HoldContext m_holdContext = HoldContext::Phase;
    qint64 m_holdUntil = 0;

    bool m_question = false; // error 15 asked, "0" or "=" answers it
    std::optional<Outgoing> m_answerHold;

    std::deque<Outgoing> m_queue;
    qint64 m_lastDue = 0;
    qint64 m_silentUntil = 0;
    bool m_noZeroNext = false;
    bool m_closed = false;
    qint64 m_valueReplies = 0;
    std::vector<Chunk> m_out;
    QStringList m_log;

    struct ActiveFault {
        FaultSpec plan;
        bool fired = false;
    };
    std::vector<ActiveFault> m_faults;

    std::array<std::mt19937, 3> m_seatRng;
    std::mt19937 m_wireRng;
    std::mt19937 m_noiseRng;
};

QString fieldName(Field field);
QString modeName(WorkMode mode);
QString runName(RunState run);

} // namespace standsim
