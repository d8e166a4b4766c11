// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A stand program in miniature for driving the simulated installation in
// virtual time: the transaction queue, the byte pacing, the reply framing
// and the keyword matching of the real link, and the command sequences the
// test run sends for its four work modes.

#include "simclock.h"
#include "standmodel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct Trans {
    QString command;
    QString answer;
};

struct HostReply {
    qint64 at = 0;
    int kind = 0;
    QByteArray raw; // as framed, without the kind byte, "Y" dropped
    QString text;   // decoded for kinds below 9
};

class MiniHost
{
  public:
    MiniHost(standsim::StandModel &model, standsim::VirtualClock &clock, double scale = 1.0);

    void add(const QList<Trans> &list);
    void sendDirect(const QString &command); // outside the queue, like the answers to ERR15
    void restartTrans();                     // what the host does on ERR6 in error mode
    bool runUntilIdle(qint64 maxMs = 120000);
    void runFor(qint64 ms);
    bool idle() const;

    static QByteArray phaseCommandBytes(quint8 mask);
    static QString phaseCommand(quint8 mask);

    // The host's view.
    int measureState = 0;
    bool freqSyncOn = false;
    bool ceiSwitched = false;
    QList<HostReply> replies;
    QStringList errors;
    QStringList values; // "seatN:v", "single:v", "energy:v" as the handlers take them
    QList<int> statuses;
    QByteArray received; // every byte the stand sent
    std::function<void(MiniHost &, const QString &)> onError;

  private:
    void tick();
    void sendStep();
    bool nextTrans();
    qint64 write(const QString &command, qint64 start);
    bool readOne();
    void receiveByte(quint8 b);
    void dispatch();
    qint64 ms(qint64 hostMs) const;

    standsim::StandModel &m_model;
    standsim::VirtualClock &m_clock;
    double m_scale;
    QList<Trans> m_queue;
    Trans m_current;
    bool m_waiting = false;
    bool m_readAfterBusy = false;
    qint64 m_busyUntil = 0;
    QList<QPair<qint64, char>> m_outgoing;
    QByteArray m_rx;
    bool m_atStart = true;
    int m_kind = 0;
    QByteArray m_text;
};

// The settings of one point (the fields the sequences use).
struct PointSettings {
    double iNom = 5.0;
    double perI = 10.0;
    double km = 0.5;
    int lc = 1;
    double uNom = 220.0;
    int perU = 100;
    double freq = 50.0;
    bool freqSync = false;
    quint8 phase = 0x80;
    int timePower = 0;
    int timeS = 10;
    double meterConst = 1.6;
    bool fictive = false;
    bool fictiveAllowed = false;
    int outTelem = 0;
    int kalib = 0;
    double energy = 0.1;
};

// The command sequences of a start and of a continue, with the last-sent
// record that decides what a continue repeats.
class Sequencer
{
  public:
    QList<Trans> start(standsim::WorkMode mode, const PointSettings &s, bool freqSyncOn);
    // Empty when nothing changed (the host then queues nothing at all).
    QList<Trans> next(standsim::WorkMode mode, const PointSettings &s, bool freqSyncOn,
                      bool ceiSwitched);

    // What the stand should hold after the sequences sent so far.
    double lastMeterConst() const { return m_meterConst; }

  private:
    QList<Trans> fullSetup(const PointSettings &s, bool freqSyncOn);
    QList<Trans> changes(const PointSettings &s, bool freqSyncOn, bool *any);
    QString pfFull(const PointSettings &s) const;
    QString pfChange(const PointSettings &s) const;

    quint8 m_phase = 0;
    double m_freq = 0;
    double m_uNom = 0;
    int m_perU = 0;
    double m_iNom = 0;
    double m_perI = 0;
    double m_km = 0;
    int m_lc = 0;
    int m_timePower = 0;
    double m_meterConst = 0;
    int m_timeS = 0;
    bool m_fictive = false;
    int m_kalib = 0;
    double m_energy = 0;
};
