// SPDX-License-Identifier: GPL-3.0-or-later
#include "standmodel.h"

#include "conversions.h"
#include "displaycode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace standsim
{
namespace
{

// Phase byte for "all phases on", a bit set outside the six phase bits.
constexpr quint8 kAllOn = 0x80;

// Phase bytes: bits 0..5 mark UA UB UC IA IB IC switched off; "all on" is sent
// as 0x80 so that the byte is never 0.
quint8 offBits(quint8 b)
{
    // For example, 0x80 gives 0 (nothing off), and 0x09 gives bits 0 and 3, meaning UA and IA are
    // off.
    return b == kAllOn ? 0 : static_cast<quint8>(b & 0x3F);
}

bool isPhaseByte(quint8 b)
{
    // The valid phase bytes are 0x00..0x3F and 0x80; every other byte is a key.
    return b <= 0x3F || b == kAllOn;
}

// Every phase that `a` switches off is also off in `b`.
bool offSubset(quint8 a, quint8 b)
{
    // For example, a = 0x01 and b = 0x03 give 0x01 & ~0x03 = 0, so the result is true. Since
    // offBits(0x80) is 0, "all on" is a subset of every byte.
    return (offBits(a) & ~offBits(b)) == 0;
}

// Keys that mean something while the stand measures and that are also valid
// phase bytes; a change of phases has to be told apart from them.
bool isWorkKey(quint8 b)
{
    // All six keys lie in 0x30..0x3F, which is why they can also be read as phase bytes.
    return b == '0' || b == ':' || b == ';' || b == '=' || b == '>' || b == '?';
}

bool isDigit(quint8 b)
{
    return b >= '0' && b <= '9';
}

QString num(double v)
{
    return ostrev::FloatToText(static_cast<long double>(v));
}

QString errorText(double v)
{
    // Three decimals. A value that rounds to "-0.000", such as -0.0004, is shown as "0.000" so
    // that no sign appears on a zero.
    QString t = QString::number(v, 'f', 3);
    if (t == QLatin1String("-0.000"))
        t = QStringLiteral("0.000");
    return t;
}

// Printable bytes are shown quoted and all others in hex, for the log only.
QString byteName(quint8 b)
{
    if (b >= 0x21 && b <= 0x7E)
        return QStringLiteral("\"%1\"").arg(QChar(b));
    return QStringLiteral("0x%1").arg(b, 2, 16, QChar(u'0'));
}

} // namespace

QString fieldName(Field field)
{
    switch (field) {
    case Field::PowerUp:
        return QStringLiteral("power-up");
    case Field::Phase:
        return QStringLiteral("phase");
    case Field::Frequency:
        return QStringLiteral("frequency");
    case Field::Voltage:
        return QStringLiteral("voltage");
    case Field::VoltagePercent:
        return QStringLiteral("voltage %");
    case Field::VoltageSet:
        return QStringLiteral("voltage set");
    case Field::CurrentMenu:
        return QStringLiteral("current menu");
    case Field::Current:
        return QStringLiteral("current");
    case Field::CurrentPercent:
        return QStringLiteral("current %");
    case Field::CurrentSet:
        return QStringLiteral("current set");
    case Field::PowerFactor:
        return QStringLiteral("power factor");
    case Field::LoadCharacter:
        return QStringLiteral("load character");
    case Field::ModeSelect:
        return QStringLiteral("mode choice");
    case Field::MeterConstant:
        return QStringLiteral("meter constant");
    case Field::MeasuringTime:
        return QStringLiteral("measuring time");
    case Field::EnergyAmount:
        return QStringLiteral("energy amount");
    case Field::Work:
        return QStringLiteral("work");
    }
    return {};
}

QString modeName(WorkMode mode)
{
    switch (mode) {
    case WorkMode::None:
        return QStringLiteral("none");
    case WorkMode::Power:
        return QStringLiteral("power");
    case WorkMode::Error:
        return QStringLiteral("error");
    case WorkMode::Calibrator:
        return QStringLiteral("calibrator");
    case WorkMode::Energy:
        return QStringLiteral("energy");
    }
    return {};
}

// Each seat, the wire and the noise get their own generator derived from the seed. A seat's
// measured errors therefore do not shift when stray bytes or candidate picks use the wire
// generator. For example, seed 1 seeds the seats with 7920, 7921 and 7922.
StandModel::StandModel(SimConfig config, const Clock &clock)
    : m_config(std::move(config)), m_clock(clock)
{
    m_start = m_clock.nowMs();
    m_now = m_start;
    m_lastDue = m_start;
    for (std::size_t i = 0; i < m_seatRng.size(); ++i)
        m_seatRng[i].seed(m_config.seed * 7919u + static_cast<quint32>(i) + 1u);
    m_wireRng.seed(m_config.seed ^ 0x5A17u);
    m_noiseRng.seed(m_config.seed + 104729u);
    for (const FaultSpec &f : m_config.faults) {
        ActiveFault active{f, false};
        // A fault without a trigger becomes at=0, so it fires on the first poll through the same
        // path as any timed fault.
        if (active.plan.trigger == FaultSpec::Trigger::Now) {
            active.plan.trigger = FaultSpec::Trigger::AtTime;
            active.plan.count = 0;
        }
        m_faults.push_back(active);
    }
}

qint64 StandModel::scaled(qint64 ms) const
{
    return std::max<qint64>(0, std::llround(static_cast<double>(ms) * m_config.timeScale));
}

void StandModel::log(const QString &line)
{
    // Stamped with model time since start rather than wall time, so a run on a virtual clock logs
    // the same way.
    m_log.append(QStringLiteral("[%1 ms] %2").arg(m_now - m_start).arg(line));
}

QStringList StandModel::takeLog()
{
    QStringList out;
    // Swapping hands over the whole log and leaves it empty.
    out.swap(m_log);
    return out;
}

std::vector<Chunk> StandModel::takeOutput()
{
    std::vector<Chunk> out;
    out.swap(m_out);
    return out;
}

int StandModel::pick(int n)
{
    // Gives 0..n-1 from the wire generator; n must be at least 1. Every choice between display
    // candidates and every stray-"Y" position draws from this stream.
    return std::uniform_int_distribution<int>(0, n - 1)(m_wireRng);
}

// ---------------------------------------------------------------- time

std::optional<qint64> StandModel::nextDue() const
{
    // The earliest of four times: the end of a held key's window, the next run step, unfired timed
    // faults, and the head of the output queue. The queue head counts no earlier than the end of a
    // silence. With none of them, the server stops its timer.
    std::optional<qint64> due;
    auto consider = [&due](qint64 t) {
        if (!due || t < *due)
            due = t;
    };
    if (m_held)
        consider(m_holdUntil);
    if (m_runDue)
        consider(*m_runDue);
    for (const ActiveFault &f : m_faults)
        if (!f.fired && f.plan.trigger == FaultSpec::Trigger::AtTime)
            consider(m_start + scaled(f.plan.count));
    if (!m_queue.empty())
        consider(std::max(m_queue.front().due, m_silentUntil));
    return due;
}

void StandModel::poll()
{
    const qint64 target = m_clock.nowMs();
    // Events run one at a time in the order they fall due, each at its own
    // time, so a big jump of the clock gives the same result as small steps.
    for (int guard = 0; guard < 1000000; ++guard) {
        const std::optional<qint64> due = nextDue();
        // The loop stops when nothing is due by target; the guard only bounds a pathological
        // number of events.
        if (!due || *due > target)
            break;
        // Model time never moves backwards, even when an event was due before the last handled
        // one.
        m_now = std::max(m_now, *due);
        // Only one event is handled per pass, in this priority: a held key expires, then one timed
        // fault, then the run step, then queued output. Each pass asks nextDue again because a
        // handler may schedule something earlier.
        if (m_held && m_holdUntil <= m_now) {
            expireHold();
            continue;
        }
        bool fired = false;
        for (ActiveFault &f : m_faults) {
            if (!f.fired && f.plan.trigger == FaultSpec::Trigger::AtTime &&
                m_start + scaled(f.plan.count) <= m_now) {
                f.fired = true;
                applyFault(f.plan, nullptr, nullptr);
                fired = true;
                break;
            }
        }
        if (fired)
            continue;
        if (m_runDue && *m_runDue <= m_now) {
            m_runDue.reset();
            runDue();
            continue;
        }
        // Reached only when the queue head is due and any silence has ended, so emitDue always
        // makes progress here.
        emitDue();
    }
    // Later stamps such as hold windows and reply latencies then count from the present, not from
    // the last event.
    m_now = std::max(m_now, target);
}

// ---------------------------------------------------------------- input

void StandModel::receive(const QByteArray &bytes)
{
    // The first poll brings model time up to the arrival of these bytes. The second one emits
    // anything the bytes made due at once, such as a close or silence marker.
    poll();
    // After the line is closed, every further byte is ignored.
    if (m_closed)
        return;
    for (char c : bytes)
        handleByte(static_cast<quint8>(c));
    poll();
}

void StandModel::handleByte(quint8 b)
{
    // After error 15 the next byte is the answer. "0" or "=" is consumed as the answer. Any other
    // byte releases the held reply and is then handled as a normal key.
    if (m_question) {
        m_question = false;
        if (b == '0' || b == '=') {
            log(b == '0' ? QStringLiteral("error 15 answered: change the limit")
                         : QStringLiteral("error 15 answered: keep the limit"));
            releaseAnswerHold();
            return;
        }
        releaseAnswerHold();
    }
    if (m_held) {
        const quint8 first = *m_held;
        m_held.reset();
        // The held byte is resolved by whatever byte comes next, before that byte is handled
        // itself.
        if (m_holdContext == HoldContext::Phase) {
            // Something followed at once: the ">" was the phase byte (UA
            // alone), not another status request.
            setPhase(first);
            m_field = Field::Voltage;
        } else if (isPhaseByte(b) && offSubset(first, b)) {
            // The pair a change of phases sends: the phases on in either set,
            // then the new set.
            setPhase(first);
            phaseChangeInWork(b);
            return;
        } else {
            // The held key runs as a key, with fromHold set so it is not held again, and then the
            // new byte runs.
            handleKey(first, true);
        }
    }
    handleKey(b, false);
}

void StandModel::hold(quint8 b, HoldContext context)
{
    m_held = b;
    m_holdContext = context;
    // The window is counted from the last handled event. A byte arriving before it ends resolves
    // the hold in handleByte; otherwise poll calls expireHold.
    m_holdUntil = m_now + scaled(m_config.timing.keyWindow);
}

// No byte came within the window: the held byte was a key on its own.
void StandModel::expireHold()
{
    const quint8 first = *m_held;
    m_held.reset();
    handleKey(first, true);
}

// First the current field may take the byte as a phase byte or hold it. Then the keys valid in any
// field ("> F G @ C") run. Everything else goes to workKey or fieldKey.
void StandModel::handleKey(quint8 b, bool fromHold)
{
    switch (m_field) {
    case Field::PowerUp:
        // Before the first status request the stand reacts to nothing else.
        if (b == '>')
            statusRequest();
        else
            log(QStringLiteral("ignored %1 before the first status request").arg(byteName(b)));
        return;
    case Field::Phase:
        if (b == '>') {
            // A lone ">" in the phase field is ambiguous: it is held for the key window. If
            // nothing follows it is a status request; otherwise it was the phase byte 0x3E.
            if (fromHold)
                statusRequest();
            else
                hold(b, HoldContext::Phase);
            return;
        }
        if (isPhaseByte(b)) {
            setPhase(b);
            m_field = Field::Voltage;
            return;
        }
        // No phase byte came (the host's encoder drops "*"): the key belongs
        // to the voltage field.
        m_field = Field::Voltage;
        break;
    case Field::Work:
        if (!fromHold) {
            // Set after a first phase byte that is no work key. The next byte, if it is a phase
            // byte, completes the pair and only resets the resume delay.
            if (m_expectSecondPhase) {
                m_expectSecondPhase = false;
                if (isPhaseByte(b)) {
                    phaseChangeInWork(b);
                    return;
                }
            }
            // In energy mode, digits and ":" are typed amounts even though they are valid phase
            // bytes.
            const bool energyEntry = m_panel.mode == WorkMode::Energy && (isDigit(b) || b == ':');
            if (!energyEntry && isPhaseByte(b)) {
                // A phase byte that is no work key, such as 0x05, can only mean a change of phases
                // and acts at once.
                if (!isWorkKey(b)) {
                    phaseChangeInWork(b);
                    m_expectSecondPhase = true;
                    return;
                }
                // The first byte of a change of phases only switches off
                // phases that are off now; a key that fits that waits a
                // moment for the second phase byte.
                if (offSubset(b, m_panel.phaseMask)) {
                    hold(b, HoldContext::Work);
                    return;
                }
            }
        }
        break;
    default:
        break;
    }

    // Both one-shot flags are cleared for every key that gets this far. Their old values reach
    // workKey, so only the key right after the mode choice or a restart sees them.
    const bool powerSelected = std::exchange(m_powerSelected, false);
    const int restartEqualsLeft = std::exchange(m_restartEqualsLeft, 0);
    switch (b) {
    case '>':
        statusRequest();
        return;
    case 'F':
        keyFrequency();
        return;
    case 'G':
        keySync();
        return;
    case '@':
        keyVoltage();
        return;
    case 'C':
        keyCurrent();
        return;
    default:
        break;
    }
    if (m_field == Field::Work)
        workKey(b, powerSelected, restartEqualsLeft);
    else
        fieldKey(b);
}

bool StandModel::entryKey(quint8 b)
{
    if (isDigit(b)) {
        // Input is capped at 16 characters. Further digits are still consumed but not stored.
        if (m_entry.size() < 16)
            m_entry.append(QChar(b));
        return true;
    }
    if (b == ':') { // the decimal point ("." goes out as ":")
        if (m_entry.size() < 16)
            m_entry.append(u'.');
        return true;
    }
    // A minus is accepted only as the first character; any later ";" is no entry key.
    if (b == ';' && m_entry.isEmpty()) { // the minus sign ("-" goes out as ";")
        m_entry.append(u'-');
        return true;
    }
    return false;
}

std::optional<double> StandModel::takeEntry()
{
    // The entry is cleared whatever happens. For example, "12.5" gives 12.5, while "1..2" is
    // logged and leaves the field unchanged.
    const QString text = m_entry;
    m_entry.clear();
    if (text.isEmpty())
        return std::nullopt; // a bare "=" passes the field unchanged
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok) {
        log(QStringLiteral("unreadable number \"%1\" ignored").arg(text));
        return std::nullopt;
    }
    return v;
}

void StandModel::workKey(quint8 b, bool powerSelected, int restartEqualsLeft)
{
    const WorkMode mode = m_panel.mode;
    if (mode == WorkMode::Energy) {
        // While energy is delivered, digits and ":" type a new amount, and "=" takes it and starts
        // again with the delivered energy reset.
        if (isDigit(b) || b == ':') {
            entryKey(b);
            return;
        }
        if (b == '=') {
            if (const auto v = takeEntry())
                m_panel.energy = *v;
            log(QStringLiteral("energy output of %1 W*h").arg(num(m_panel.energy)));
            startMeasuring(m_config.timing.startDelay);
            return;
        }
    }
    switch (b) {
    case '0':
        if (mode == WorkMode::Power || mode == WorkMode::Error) {
            m_panel.fictive = !m_panel.fictive;
            log(QStringLiteral("fictive load %1").arg(m_panel.fictive ? "on" : "off"));
        }
        return;
    case '?':
        if (mode == WorkMode::Calibrator) {
            m_panel.kalibMeasured = !m_panel.kalibMeasured;
            log(QStringLiteral("calibrator shows the %1 power")
                    .arg(m_panel.kalibMeasured ? "measured" : "calculated"));
            display(QStringLiteral("CLB"));
        }
        return;
    case ':':
        // Leaves the measurement on the telemetry input for a change of settings.
        interrupt();
        display(QStringLiteral("CEI"));
        enterWork(m_config.timing.resumeAfterOutput);
        return;
    case ';':
        toPowerFactor();
        return;
    case '=':
        // Restarts a halted error measurement. The first "=" after the halt leaves 2 further
        // restarts. Every directly following "=" restarts again and counts down: "=" "=" "=" gives
        // three restarts. Any other key in between resets the count through the exchange in
        // handleKey.
        if (mode == WorkMode::Error && (m_run == RunState::Halted || restartEqualsLeft > 0)) {
            startMeasuring(m_config.timing.startDelay);
            m_restartEqualsLeft = (restartEqualsLeft > 0 ? restartEqualsLeft : 3) - 1;
            return;
        }
        if (mode == WorkMode::Power && powerSelected) {
            // "=" twice in the mode choice: the error-measuring unit, even if
            // the power measurement has already begun.
            m_run = RunState::Stopped;
            m_runDue.reset();
            m_panel.mode = WorkMode::Error;
            m_field = Field::MeterConstant;
            m_entry.clear();
            display(QStringLiteral("C %1").arg(num(m_panel.meterConst)));
            return;
        }
        // In every other case "=" opens the power factor field.
        toPowerFactor();
        return;
    default:
        log(QStringLiteral("ignored %1 while in %2 mode").arg(byteName(b), modeName(mode)));
        return;
    }
}

void StandModel::fieldKey(quint8 b)
{
    switch (m_field) {
    case Field::Frequency:
    case Field::Voltage:
    case Field::VoltagePercent:
    case Field::Current:
    case Field::CurrentPercent:
    case Field::PowerFactor:
    case Field::MeterConstant:
    case Field::MeasuringTime:
    case Field::EnergyAmount:
        // In the meter constant field, "?" toggles between telemetry and meter pulses instead of
        // being ignored.
        if (m_field == Field::MeterConstant && b == '?') {
            m_panel.telemetryInput = !m_panel.telemetryInput;
            log(QStringLiteral("error input: %1")
                    .arg(m_panel.telemetryInput ? "telemetry" : "meter pulses"));
            display(QStringLiteral("C %1").arg(num(m_panel.meterConst)));
            return;
        }
        if (entryKey(b))
            return;
        if (b == '=') {
            commit(takeEntry());
            return;
        }
        break;
    case Field::CurrentMenu:
        if (b == '=') {
            m_field = Field::Current;
            display(QStringLiteral("I %1").arg(num(m_panel.iNom)));
            return;
        }
        break;
    case Field::LoadCharacter:
        if (b == 'I' || b == 'H') {
            // "I" selects 1 (shown as L) and "H" selects 2 (shown as C). The choice only takes
            // effect on "=", and a later key before "=" overrides it.
            m_pendingLc = b == 'I' ? 1 : 2;
            return;
        }
        if (b == '=') {
            if (m_pendingLc >= 0)
                m_panel.lc = m_pendingLc;
            finishPowerFactor();
            return;
        }
        break;
    case Field::ModeSelect:
        switch (b) {
        // Power measurement starts at once. m_powerSelected lets a directly following "=" turn it
        // into error measurement instead (see workKey).
        case '=':
            m_panel.mode = WorkMode::Power;
            m_field = Field::Work;
            startMeasuring(m_config.timing.startDelay);
            m_powerSelected = true;
            return;
        case ';':
            m_panel.powerTime10 = !m_panel.powerTime10;
            log(QStringLiteral("power measuring time %1 s").arg(m_panel.powerTime10 ? 10 : 1));
            return;
        case '0':
            m_panel.mode = WorkMode::Calibrator;
            m_field = Field::Work;
            startMeasuring(m_config.timing.startDelay);
            return;
        case '1':
            m_panel.mode = WorkMode::Energy;
            m_field = Field::EnergyAmount;
            m_entry.clear();
            display(QStringLiteral("E %1").arg(num(m_panel.energy)));
            return;
        default:
            break;
        }
        break;
    default:
        break;
    }
    log(QStringLiteral("ignored %1 in the %2 field").arg(byteName(b), fieldName(m_field)));
}

// Stores the typed value when there is one and moves to the next field with its prompt. The chains
// are voltage, then percent, then VoltageSet; current, then percent, then CurrentSet; power
// factor, then load character; and meter constant, then time, then measuring.
void StandModel::commit(std::optional<double> value)
{
    Panel &p = m_panel;
    switch (m_field) {
    case Field::Frequency:
        if (value)
            p.frequency = *value;
        log(QStringLiteral("frequency %1 Hz").arg(num(p.frequency)));
        // m_returnToWork is set when frequency was entered from a running measurement; committing
        // it then resumes after the longer frequency delay.
        if (m_returnToWork) {
            m_returnToWork = false;
            enterWork(m_config.timing.resumeAfterFrequency);
        } else {
            m_field = Field::Voltage;
            display(QStringLiteral("U %1").arg(num(p.uNom)));
        }
        return;
    case Field::Voltage:
        if (value)
            p.uNom = *value;
        m_field = Field::VoltagePercent;
        display(QStringLiteral("UP %1").arg(num(p.perU)));
        return;
    case Field::VoltagePercent:
        if (value)
            p.perU = *value;
        log(QStringLiteral("voltage %1 V, %2 %").arg(num(p.uNom), num(p.perU)));
        // VoltageSet and CurrentSet accept no keys in fieldKey; only the global keys such as "C"
        // or "@" lead on.
        m_field = Field::VoltageSet;
        return;
    case Field::Current:
        if (value)
            p.iNom = *value;
        m_field = Field::CurrentPercent;
        display(QStringLiteral("IP %1").arg(num(p.perI)));
        return;
    case Field::CurrentPercent:
        if (value)
            p.perI = *value;
        log(QStringLiteral("current %1 A, %2 %").arg(num(p.iNom), num(p.perI)));
        m_field = Field::CurrentSet;
        // Shows the resulting current: for example, 5 A at 120 % shows 6.
        display(QStringLiteral("LI %1").arg(num(p.iNom * p.perI / 100.0)));
        return;
    case Field::PowerFactor:
        if (value)
            p.km = *value;
        // A power factor of exactly +1 or -1 needs no load character, so it is cleared and that
        // field is skipped.
        if (std::fabs(p.km) == 1.0) {
            p.lc = 0;
            finishPowerFactor();
        } else {
            m_field = Field::LoadCharacter;
            m_pendingLc = -1;
        }
        return;
    case Field::MeterConstant:
        if (value)
            p.meterConst = *value;
        m_field = Field::MeasuringTime;
        display(QStringLiteral("T %1").arg(num(p.timeS)));
        return;
    case Field::MeasuringTime:
        if (value)
            p.timeS = *value;
        log(QStringLiteral("meter constant %1, measuring time %2 s")
                .arg(num(p.meterConst), num(p.timeS)));
        m_field = Field::Work;
        startMeasuring(m_config.timing.startDelay);
        return;
    case Field::EnergyAmount:
        if (value)
            p.energy = *value;
        log(QStringLiteral("energy output of %1 W*h").arg(num(p.energy)));
        m_field = Field::Work;
        startMeasuring(m_config.timing.startDelay);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- panel actions

void StandModel::reset()
{
    // Brings the panel back to power-up state for a status request. The phase mask, frequency,
    // nominal values, meter constant, measuring time and energy amount are kept.
    Panel &p = m_panel;
    p.voltageOn = false;
    p.currentOn = false;
    p.mode = WorkMode::None;
    p.km = 1.0;
    p.lc = 0;
    p.telemetryInput = false;
    p.kalibMeasured = false;
    p.fictive = false;
    p.powerTime10 = false;
    m_run = RunState::Stopped;
    m_runDue.reset();
    m_entry.clear();
    m_pendingLc = -1;
    m_returnToWork = false;
    m_powerSelected = false;
    m_restartEqualsLeft = 0;
    m_expectSecondPhase = false;
    m_held.reset();
}

void StandModel::statusRequest()
{
    log(QStringLiteral("status request"));
    reset();
    const quint8 status = m_config.status;
    // A status byte of 0 cannot be sent as text: the reply is then empty.
    const QByteArray text = status == 0 ? QByteArray() : QByteArray(1, static_cast<char>(status));
    // The status reply is not a value reply, so it never counts for after= faults.
    enqueue(KindStatus, text,
            QStringLiteral("status %1")
                .arg(QString::number(status, 16).rightJustified(2, u'0').toUpper()),
            false);
    display(QStringLiteral("U %1 %2").arg(num(m_panel.uNom), m_panel.freqSync ? "SPS" : "SIS"));
    // The next byte is read as the phase byte, or ">" again.
    m_field = Field::Phase;
}

void StandModel::setPhase(quint8 mask)
{
    m_panel.phaseMask = mask;
    log(QStringLiteral("phases 0x%1").arg(mask, 2, 16, QChar(u'0')));
}

// A change of phases suspends the measurement and restarts it after the output delay.
void StandModel::phaseChangeInWork(quint8 mask)
{
    setPhase(mask);
    interrupt();
    enterWork(m_config.timing.resumeAfterOutput);
}

void StandModel::keyFrequency()
{
    // Decided before interrupt() so commit knows whether to return to the measurement.
    m_returnToWork = m_field == Field::Work && m_panel.mode != WorkMode::None;
    interrupt();
    m_entry.clear();
    m_field = Field::Frequency;
    display(QStringLiteral("F %1").arg(num(m_panel.frequency)));
}

void StandModel::keySync()
{
    const bool fromWork = m_field == Field::Work && m_panel.mode != WorkMode::None;
    m_panel.freqSync = !m_panel.freqSync;
    log(QStringLiteral("frequency from the mains %1").arg(m_panel.freqSync ? "on" : "off"));
    m_entry.clear();
    interrupt();
    // Turning sync on goes on without a frequency entry; turning it off asks for the frequency
    // first.
    if (m_panel.freqSync) {
        if (fromWork) {
            display(QStringLiteral("SPS"));
            enterWork(m_config.timing.resumeAfterFrequency);
        } else {
            m_field = Field::Voltage;
            display(QStringLiteral("U %1 SPS").arg(num(m_panel.uNom)));
        }
    } else {
        m_returnToWork = fromWork;
        m_field = Field::Frequency;
        display(QStringLiteral("F %1 SIS").arg(num(m_panel.frequency)));
    }
}

void StandModel::keyVoltage()
{
    m_entry.clear();
    // Switching the voltage off leads back to the frequency field, and its commit then goes on to
    // the voltage, not to the measurement.
    if (m_panel.voltageOn) {
        m_panel.voltageOn = false;
        log(QStringLiteral("voltage output off"));
        interrupt();
        m_returnToWork = false;
        m_field = Field::Frequency;
        return;
    }
    m_panel.voltageOn = true;
    log(QStringLiteral("voltage output on"));
    // Switching back on resumes the measurement only when the current is on too and a mode has
    // been chosen; otherwise the current field follows.
    if (m_panel.currentOn && m_panel.mode != WorkMode::None)
        enterWork(m_config.timing.resumeAfterOutput);
    else
        m_field = Field::Current;
}

void StandModel::keyCurrent()
{
    m_entry.clear();
    if (m_panel.currentOn) {
        m_panel.currentOn = false;
        log(QStringLiteral("current output off"));
        interrupt();
        m_field = Field::CurrentMenu;
        return;
    }
    m_panel.currentOn = true;
    log(QStringLiteral("current output on"));
    if (m_panel.voltageOn && m_panel.mode != WorkMode::None)
        enterWork(m_config.timing.resumeAfterOutput);
    else
        toPowerFactor();
}

// The power factor field also suspends a measurement, so it resumes only after the settings lead
// back into work.
void StandModel::toPowerFactor()
{
    interrupt();
    m_entry.clear();
    m_field = Field::PowerFactor;
    display(QStringLiteral("C %1").arg(num(m_panel.km)));
}

void StandModel::finishPowerFactor()
{
    log(QStringLiteral("power factor %1%2")
            .arg(num(m_panel.km))
            .arg(m_panel.lc == 1 ? " L" : (m_panel.lc == 2 ? " C" : "")));
    // Calibrator mode starts at once, energy mode asks for the amount, and the other modes go on
    // to the mode choice.
    switch (m_panel.mode) {
    case WorkMode::Calibrator:
        m_field = Field::Work;
        startMeasuring(m_config.timing.startDelay);
        return;
    case WorkMode::Energy:
        m_field = Field::EnergyAmount;
        m_entry.clear();
        display(QStringLiteral("E %1").arg(num(m_panel.energy)));
        return;
    default:
        m_field = Field::ModeSelect;
        display(QStringLiteral("T"));
        return;
    }
}

// The measurement goes on by itself once the settings are back: the outputs
// on and no key for a while. Energy output only restarts on its "=".
bool StandModel::mayResume() const
{
    const WorkMode mode = m_panel.mode;
    return (mode == WorkMode::Power || mode == WorkMode::Error || mode == WorkMode::Calibrator) &&
           m_panel.voltageOn && m_panel.currentOn &&
           (m_run == RunState::Suspended || m_run == RunState::Pending ||
            m_run == RunState::Running);
}

void StandModel::enterWork(int resumeDelay)
{
    m_field = Field::Work;
    m_entry.clear();
    // When the measurement may not resume, the field is still Work but the run state stays as it
    // was.
    if (mayResume()) {
        m_run = RunState::Pending;
        m_runDue = m_now + scaled(resumeDelay);
    }
}

void StandModel::interrupt()
{
    // Only a starting or running measurement is suspended; a halted, done or stopped one keeps its
    // state.
    if (m_run == RunState::Running || m_run == RunState::Pending) {
        m_run = RunState::Suspended;
        m_runDue.reset();
    }
    m_powerSelected = false;
    m_restartEqualsLeft = 0;
}

void StandModel::startMeasuring(int delay)
{
    // Unlike enterWork this starts regardless of the outputs, and it drops any suspended or halted
    // state.
    m_run = RunState::Pending;
    m_runDue = m_now + scaled(delay);
    if (m_panel.mode == WorkMode::Energy)
        m_panel.delivered = 0.0;
}

// ---------------------------------------------------------------- measuring

qint64 StandModel::period() const
{
    // --period-ms wins. Otherwise error mode uses the measuring time, at least 1 s, and power mode
    // uses 1 or 10 s; anything else uses 1 s. For example, 2.5 s at scale 0.5 gives 1250 ms. The
    // minimum of 1 keeps each step strictly later than the last.
    qint64 ms = 1000;
    if (m_config.periodMs > 0)
        ms = m_config.periodMs;
    else if (m_panel.mode == WorkMode::Error)
        ms = std::llround(std::max(1.0, m_panel.timeS) * 1000.0);
    else if (m_panel.mode == WorkMode::Power)
        ms = m_panel.powerTime10 ? 10000 : 1000;
    return std::max<qint64>(1, scaled(ms));
}

void StandModel::runDue()
{
    // The first step after the start delay only sends the confirmation; the values follow one
    // period later.
    if (m_run == RunState::Pending) {
        m_run = RunState::Running;
        log(QStringLiteral("measuring: %1").arg(modeName(m_panel.mode)));
        sendConfirmation();
        m_runDue = m_now + period();
    } else if (m_run == RunState::Running) {
        sendPeriodValues();
        // A period can end the run (energy done) or halt it (ERR6 through an absent seat). Only a
        // run still in progress is scheduled again.
        if (m_run == RunState::Running)
            m_runDue = m_now + period();
    }
}

void StandModel::sendConfirmation()
{
    switch (m_panel.mode) {
    case WorkMode::Power:
        display(QStringLiteral("CP"));
        break;
    case WorkMode::Error:
        display(m_panel.telemetryInput ? QStringLiteral("SCEI") : QStringLiteral("CE"));
        break;
    case WorkMode::Calibrator:
        display(QStringLiteral("CLB"));
        break;
    case WorkMode::Energy:
        display(QStringLiteral("EL"));
        break;
    case WorkMode::None:
        break;
    }
}

double StandModel::noise()
{
    return std::normal_distribution<double>(0.0, 1.0)(m_noiseRng);
}

double StandModel::seatValue(int seat)
{
    const SeatModel &s = m_config.seats.at(static_cast<std::size_t>(seat - 1));
    const double z = std::normal_distribution<double>(0.0, 1.0)(
        m_seatRng.at(static_cast<std::size_t>(seat - 1)));
    // For example, mean 0, spread 0.05 and a draw z = 1.2 give an error of 0.06 %.
    return s.mean + s.spread * z;
}

double StandModel::totalPower() const
{
    const quint8 off = offBits(m_panel.phaseMask);
    int phases = 0;
    // A phase counts only when both its voltage and its current are on. For example, mask 0x09
    // switches off UA and IA, so phase A drops out. At 230 V and 5 A, both at 100 %, and km 1, the
    // result is 2 × 230 × 5 = 2300 W.
    for (int i = 0; i < 3; ++i)
        if (!(off & (1u << i)) && !(off & (1u << (i + 3))))
            ++phases;
    const double u = m_panel.uNom * m_panel.perU / 100.0;
    const double i = m_panel.iNom * m_panel.perI / 100.0;
    return phases * u * i * m_panel.km;
}

void StandModel::sendPeriodValues()
{
    // A period inside a silence sends nothing at all and counts no reply, but the run goes on.
    if (m_now < m_silentUntil) {
        log(QStringLiteral("measuring period passed in silence"));
        return;
    }
    // The display keeps showing the mode while it measures.
    sendConfirmation();
    auto value = [this](const QString &text) {
        // A value the display cannot encode is skipped without a log line or a reply count.
        if (const auto enc = EncodeDisplay(text, [this](int n) { return pick(n); }))
            enqueue(KindValue, *enc, text, true);
    };
    switch (m_panel.mode) {
    case WorkMode::Error:
        if (m_panel.telemetryInput) {
            // One channel: sent both as a single value and marked for seat 1,
            // whichever way the host reads this mode.
            const QString v = errorText(seatValue(1));
            value(QStringLiteral("C1 ") + v);
            value(v);
            break;
        }
        for (int seat = 1; seat <= 3; ++seat) {
            const SeatModel &s = m_config.seats.at(static_cast<std::size_t>(seat - 1));
            // An absent seat sends nothing, or its error code through sendError, which counts as
            // no value reply.
            if (!s.present) {
                if (s.absentError > 0)
                    sendError(s.absentError, seat);
                continue;
            }
            value(QStringLiteral("C%1 %2").arg(seat).arg(errorText(seatValue(seat))));
        }
        break;
    case WorkMode::Power:
        // Power carries multiplicative noise with a standard deviation of 0.05 %.
        value(QString::number(totalPower() * (1.0 + 0.0005 * noise()), 'f', 2));
        break;
    case WorkMode::Calibrator: {
        const double p = totalPower() * (m_panel.kalibMeasured ? 1.0 + 0.0005 * noise() : 1.0);
        value(QStringLiteral("P") + QString::number(p, 'f', 2));
        break;
    }
    case WorkMode::Energy: {
        // The energy step uses the configured period, unscaled, or 1 s, not period(). For example,
        // 2300 W over 1 s adds 2300 / 3600 ≈ 0.639 W*h.
        const double seconds = (m_config.periodMs > 0 ? m_config.periodMs : 1000) / 1000.0;
        double step = totalPower() * seconds / 3600.0;
        // Without power, each period adds a tenth of the amount, so the output finishes after ten
        // periods.
        if (step <= 0.0)
            step = m_panel.energy / 10.0;
        m_panel.delivered += step;
        // Reaching the amount, or an amount of 0 or less, sends the final "E" value and ends the
        // run.
        if (m_panel.delivered >= m_panel.energy || m_panel.energy <= 0.0) {
            m_panel.delivered = m_panel.energy;
            value(QStringLiteral("E ") + QString::number(m_panel.energy, 'f', 4));
            m_run = RunState::Done;
            log(QStringLiteral("energy output done"));
        } else {
            value(QString::number(m_panel.delivered, 'f', 4));
        }
        break;
    }
    case WorkMode::None:
        break;
    }
}

// ---------------------------------------------------------------- output

void StandModel::display(const QString &text)
{
    const auto enc = EncodeDisplay(text, [this](int n) { return pick(n); });
    if (!enc) {
        log(QStringLiteral("the display cannot show \"%1\"").arg(text));
        return;
    }
    // Display texts are no value replies: they never count for after= faults.
    enqueue(KindDisplay, *enc, text, false);
}

void StandModel::enqueue(int kind, const QByteArray &text, const QString &plain, bool isValue)
{
    if (m_closed)
        return;
    QByteArray frame;
    frame.reserve(text.size() + 3);
    // The first byte is the character "0" (48) plus the kind number, followed by the encoded text
    // and, below, a 0 terminator.
    frame.append(static_cast<char>(48 + kind));
    frame.append(text);
    if (m_config.strayY > 0.0 &&
        std::uniform_real_distribution<double>(0.0, 1.0)(m_wireRng) < m_config.strayY) {
        // The stray "Y" lands after the kind byte and before the terminator. For example, a 3-byte
        // text gives pick(4), which is 0..3, so position 1..4.
        const int pos = 1 + pick(static_cast<int>(text.size()) + 1);
        frame.insert(pos, 'Y');
    }
    frame.append('\0');
    Outgoing item;
    item.bytes = frame;
    item.note = QStringLiteral("kind %1 \"%2\"").arg(kind).arg(plain);

    bool holdItem = false;
    // on= words are matched against the plain text before encoding, and several faults may fire on
    // the same reply. Their effects are queued ahead of the reply itself.
    for (ActiveFault &f : m_faults) {
        if (!f.fired && f.plan.trigger == FaultSpec::Trigger::OnWord &&
            plain.contains(f.plan.word)) {
            f.fired = true;
            applyFault(f.plan, &item, &holdItem);
        }
    }
    // A reply held for error 15 bypasses the queue until the host's next byte releases it.
    if (holdItem)
        m_answerHold = item;
    else
        push(item);

    // Only value replies are counted, even when held. An after=N fault fires right after the N-th
    // reply is queued, so its effects follow that reply.
    if (isValue) {
        ++m_valueReplies;
        for (ActiveFault &f : m_faults) {
            if (!f.fired && f.plan.trigger == FaultSpec::Trigger::AfterReplies &&
                f.plan.count == m_valueReplies) {
                f.fired = true;
                applyFault(f.plan, nullptr, nullptr);
            }
        }
    }
}

void StandModel::push(Outgoing item)
{
    if (m_closed)
        return;
    // A normal frame ends with its 0. Garbage bytes never contain 0, and markers carry no bytes,
    // so neither counts as a reply.
    const bool reply = !item.close && item.silenceMs == 0 && item.bytes.endsWith('\0');
    if (reply && m_noZeroNext) {
        item.noZero = true;
        m_noZeroNext = false;
    }
    // Replies wait the reply latency; markers and garbage are due at once. No item is due before
    // the previous one, so the queue leaves in order. For example, with a latency of 50, now 1000
    // and the previous item due at 1100, the reply goes at 1100.
    const qint64 due = reply ? m_now + scaled(m_config.timing.replyLatency) : m_now;
    item.due = std::max(due, m_lastDue);
    m_lastDue = item.due;
    m_queue.push_back(std::move(item));
}

void StandModel::emitDue()
{
    // Stops at the first item not yet due, or when a silence begins, so items behind a silence
    // marker wait until the silence ends.
    while (!m_queue.empty() && m_queue.front().due <= m_now && m_now >= m_silentUntil) {
        Outgoing item = std::move(m_queue.front());
        m_queue.pop_front();
        if (item.close) {
            log(QStringLiteral("line closed"));
            // A close ends everything: the rest of the queue is dropped and the run stops.
            m_closed = true;
            m_queue.clear();
            m_run = RunState::Stopped;
            m_runDue.reset();
            return;
        }
        // The loop condition then stops further output until the silence ends.
        if (item.silenceMs > 0) {
            startSilence(item.silenceMs);
            continue;
        }
        // The terminator is dropped only here, on emission, so a nozero fault may be set while the
        // reply is still queued.
        if (item.noZero && item.bytes.endsWith('\0')) {
            item.bytes.chop(1);
            item.note += QStringLiteral(" without its final 0");
        }
        m_out.push_back(Chunk{item.bytes, item.note});
    }
}

void StandModel::releaseAnswerHold()
{
    if (m_answerHold) {
        push(*m_answerHold);
        m_answerHold.reset();
    }
}

// ---------------------------------------------------------------- faults

void StandModel::sendError(int code, int seat)
{
    // For example, code 12 on seat 2 gives "ERR12 C2"; a seat outside 1..3 gives no seat suffix.
    QString text = QStringLiteral("ERR%1").arg(code);
    if (seat >= 1 && seat <= 3)
        text += QStringLiteral(" C%1").arg(seat);
    if (const auto enc = EncodeDisplay(text, [this](int n) { return pick(n); }))
        enqueue(KindValue, *enc, text, false);
    if (code == 6 && m_panel.mode == WorkMode::Error &&
        (m_run == RunState::Running || m_run == RunState::Pending)) {
        // No signal from the reference meter: the unit stops until "=" restarts it.
        m_run = RunState::Halted;
        m_runDue.reset();
        log(QStringLiteral("error measurement halted, \"=\" restarts it"));
    }
    // The next host byte is taken as the answer by handleByte.
    if (code == 15)
        m_question = true; // the host answers "0" (change the limit) or "="
}

void StandModel::applyFault(const FaultSpec &fault, Outgoing *item, bool *holdItem)
{
    log(QStringLiteral("fault %1").arg(fault.text));
    switch (fault.kind) {
    case FaultSpec::Kind::Err:
        sendError(fault.value, fault.seat);
        // Only an on= trigger passes an item, so only then can the reply that triggered error 15
        // be held.
        if (fault.value == 15 && item && holdItem)
            *holdItem = true; // the held reply follows the host's answer
        break;
    case FaultSpec::Kind::Silence: {
        // Queued behind what is already on its way, so "after=N" lets the
        // N-th reply out first.
        Outgoing marker;
        // As a queued marker, the silence starts only when all earlier output has left.
        marker.silenceMs = fault.value;
        marker.note = QStringLiteral("silence");
        push(marker);
        break;
    }
    case FaultSpec::Kind::Garbage:
        sendGarbage(fault.value);
        break;
    case FaultSpec::Kind::NoZero:
        // With an on= trigger the triggering reply loses its 0; otherwise the next reply queued
        // does.
        if (item)
            item->noZero = true;
        else
            m_noZeroNext = true; // the next reply the stand makes
        break;
    case FaultSpec::Kind::Close: {
        Outgoing close;
        close.close = true;
        close.note = QStringLiteral("close");
        push(close);
        break;
    }
    }
}

// Runs like receive: time is brought up to now first, and anything due at once is emitted
// afterwards.
void StandModel::injectError(int code, int seat)
{
    poll();
    sendError(code, seat);
    poll();
}

void StandModel::startSilence(int ms)
{
    // Silences only extend: a shorter one inside a longer one changes nothing.
    m_silentUntil = std::max(m_silentUntil, m_now + scaled(ms));
    log(QStringLiteral("silent for %1 ms").arg(scaled(ms)));
}

void StandModel::sendGarbage(int count)
{
    Outgoing item;
    item.bytes.reserve(count);
    // Bytes 1..255 exclude 0, so the garbage never looks like a complete frame.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int i = 0; i < count; ++i)
        item.bytes.append(static_cast<char>(byte(m_wireRng)));
    item.note = QStringLiteral("garbage, %1 bytes").arg(count);
    push(item);
}

void StandModel::dropNextZero()
{
    m_noZeroNext = true;
}

// Unlike the close fault, this acts at once: queued output is dropped without waiting its turn.
void StandModel::closeLine()
{
    log(QStringLiteral("line closed"));
    m_closed = true;
    m_queue.clear();
    m_run = RunState::Stopped;
    m_runDue.reset();
}

void StandModel::setSeat(int seat, const SeatModel &model)
{
    // A seat number outside 1..3 is ignored.
    if (seat >= 1 && seat <= 3)
        m_config.seats.at(static_cast<std::size_t>(seat - 1)) = model;
}

QString runName(RunState run)
{
    switch (run) {
    case RunState::Stopped:
        return QStringLiteral("stopped");
    case RunState::Pending:
        return QStringLiteral("starting");
    case RunState::Running:
        return QStringLiteral("measuring");
    case RunState::Suspended:
        return QStringLiteral("suspended");
    case RunState::Halted:
        return QStringLiteral("halted");
    case RunState::Done:
        return QStringLiteral("done");
    }
    return {};
}

// One line of the current panel and run state, made of space-separated key=value parts.
QString StandModel::describe() const
{
    const Panel &p = m_panel;
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    QStringList parts;
    parts << QStringLiteral("field=") + fieldName(m_field)
          << QStringLiteral("mode=") + modeName(p.mode) << QStringLiteral("run=") + runName(m_run)
          << QStringLiteral("phases=0x%1").arg(p.phaseMask, 2, 16, QChar(u'0'))
          << QStringLiteral("F=") + num(p.frequency) + QStringLiteral("Hz")
          << QStringLiteral("sync=") + onOff(p.freqSync)
          << QStringLiteral("U=") + num(p.uNom) + QStringLiteral("V*") + num(p.perU) +
                 QStringLiteral("%(") + onOff(p.voltageOn) + u')'
          << QStringLiteral("I=") + num(p.iNom) + QStringLiteral("A*") + num(p.perI) +
                 QStringLiteral("%(") + onOff(p.currentOn) + u')'
          << QStringLiteral("KM=") + num(p.km) +
                 (p.lc == 1 ? QStringLiteral("L") : (p.lc == 2 ? QStringLiteral("C") : QString()))
          << QStringLiteral("const=") + num(p.meterConst)
          << QStringLiteral("T=") + num(p.timeS) + u's'
          << QStringLiteral("input=") +
                 (p.telemetryInput ? QStringLiteral("telemetry") : QStringLiteral("meter"))
          << QStringLiteral("fictive=") + onOff(p.fictive)
          << QStringLiteral("energy=") + num(p.energy)
          << QStringLiteral("replies=") + QString::number(m_valueReplies);
    return parts.join(u' ');
}

} // namespace standsim
