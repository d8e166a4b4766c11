// SPDX-License-Identifier: GPL-3.0-or-later
// The stand link on a fake port and a virtual clock: framing, sending and
// pauses, reply dispatch, error reactions and supervision.

#include "clock.h"
#include "conversions.h"
#include "fakeport.h"
#include "recordinghost.h"
#include "standlink.h"
#include "standreactions.h"
#include "standreplies.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>
#include <stdexcept>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

// Builds a three-byte status reply: ':', the status byte, and the terminating 0.
QByteArray statusReply(quint8 status)
{
    QByteArray b(":");
    b.append(static_cast<char>(status));
    b.append('\0');
    return b;
}

// The calls entry that showMessage records for the watchdog's no-answer text.
const QString kNoAnswer = QStringLiteral("message Источник не отвечает !");

// Members are built in declaration order, so the clock exists before the port and link that take
// it, and the link exists before the reactions that attach to it.
struct Rig {
    VirtualClock clock;
    FakePort port{&clock};
    RecordingHost host;
    StandLink link{clock, port, host};
    StandReactions reactions{link, host};

    // Runs every step that is due now.
    void settle() { clock.advance(0); }
    void advance(qint64 ms) { clock.advance(ms); }
    // Injects the bytes and settles, so a complete reply is read and dispatched before feed
    // returns.
    void feed(const QByteArray &bytes)
    {
        port.inject(bytes);
        settle();
    }
    // Runs until the link neither holds nor has anything to send or read,
    // at most `limitMs` ahead.
    void drain(qint64 limitMs = 60000)
    {
        // Steps straight to the link's next due time, capped at `end`. Each step is at least 1 ms,
        // so the loop always moves on even when busyUntil is not ahead of now.
        const qint64 end = clock.nowMs() + limitMs;
        settle();
        while (link.busy() && clock.nowMs() < end)
            advance(std::max<qint64>(1, std::min(link.busyUntil(), end) - clock.nowMs()));
    }
    // Counts exact matches in calls, so the text must include its prefix, such as "message ".
    int count(const QString &call) const { return static_cast<int>(host.calls.count(call)); }
};

} // namespace

class TestStandLink : public QObject
{
    Q_OBJECT

  private slots:
    void commandsGoOutByteByByteAndHoldTheLink();
    void pausesHoldTheLink_data();
    void pausesHoldTheLink();
    void modeTransactions();
    void commandsFromOutsideNeverInterleave();
    void clearTransLeavesTheWaitAlone();

    void framing_data();
    void framing();
    void noiseWithoutAFinalZeroIsHeldBounded();
    void measurementReplies_data();
    void measurementReplies();
    void confirmations_data();
    void confirmations();
    void flags_data();
    void flags();

    void errorReplies_data();
    void errorReplies();
    void overloadHoldsTheLinkSevenSeconds();
    void error15AnswersAtOnce_data();
    void error15AnswersAtOnce();
    void error6RepeatsTheTransaction_data();
    void error6RepeatsTheTransaction();
    void messageInsideAStepHoldsTheLink();
    void errorTextClearedFiveSecondsAfterTheNextReply();

    void watchdogOncePerExpiryAndLateReplyCompletes();
    void watchdogMessageDoesNotHoldTheLink();
    void replyWithoutKeywordStopsTheWatchdog();
    void endOfTestMessage_data();
    void endOfTestMessage();

    void statusByte_data();
    void statusByte();
    void statusBeforeTheTestRunWindowExists();

    void failureInsideAStepIsContained();
    void idleLinkWaitsForNothing();
};

// The six-character command goes out as five bytes 20 ms apart: '-' and '.' are sent as ';' and
// ':', and nothing is written for the trailing '*'. The exchange log shows the command as it was
// given.
void TestStandLink::commandsGoOutByteByByteAndHoldTheLink()
{
    Rig r;
    r.link.AddTrans(QStringLiteral("U-1.5*"), QStringLiteral("U"));
    r.settle();
    QVERIFY(r.link.WaitingReply());
    QVERIFY(r.link.TDog().isActive());
    QCOMPARE(r.host.protocol, QStringList{QStringLiteral("---> U-1.5*")});

    // A reply that arrives while the command is still going out waits.
    r.advance(30);
    // Injected at 30 ms, the three reply bytes stay unread through the last byte's gap, which ends
    // at 100 ms; at 99 ms all three are still pending.
    r.port.inject(reply(1, QStringLiteral("U")));
    r.advance(69);
    QCOMPARE(r.port.pending(), 3);
    QCOMPARE(r.port.written(), QByteArray("U;1:5"));
    QCOMPARE(r.port.writeTimes(), (QList<qint64>{0, 20, 40, 60, 80}));

    r.advance(1); // the gap after the last byte is over
    QCOMPARE(r.port.pending(), 0);
    QVERIFY(!r.link.WaitingReply());
    // Reading the awaited keyword ends the wait, empties Current and stops the watchdog.
    QCOMPARE(r.link.Current(), TTrans{});
    QVERIFY(!r.link.TDog().isActive());
}

// nextAt is the 20 ms gap after the one sent byte, plus the time the pause holds, plus 30 ms.
// pause3000 holds only 1700 ms, and PauseSpase writes nothing and holds 1500 ms.
void TestStandLink::pausesHoldTheLink_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qint64>("nextAt"); // when the following "go" command is written
    QTest::addColumn<QByteArray>("wire");

    // Send (one byte, 20 ms gap), pause, then 30 ms before a "go" command.
    QTest::newRow("pause") << "A"
                           << "pause" << qint64(20 + 300 + 30) << QByteArray("AB");
    QTest::newRow("pause1000") << "A"
                               << "pause1000" << qint64(20 + 1000 + 30) << QByteArray("AB");
    QTest::newRow("pause3000 holds 1700")
        << "A"
        << "pause3000" << qint64(20 + 1700 + 30) << QByteArray("AB");
    QTest::newRow("pause5000") << "A"
                               << "pause5000" << qint64(20 + 5000 + 30) << QByteArray("AB");
    QTest::newRow("PauseSpase sends nothing")
        << "PauseSpase"
        << "PauseSpase" << qint64(1500 + 30) << QByteArray("B");
}

void TestStandLink::pausesHoldTheLink()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(qint64, nextAt);
    QFETCH(QByteArray, wire);

    Rig r;
    r.link.AddTrans(command, answer);
    r.link.AddTrans(QStringLiteral("B"), QStringLiteral("go"));
    // After 1 ms the first byte is out. The status reply injected next must stay unread while the
    // pause holds.
    r.advance(1);
    // The pause holds reading as well as sending.
    r.port.inject(statusReply(0x80));
    // Stops 1 ms short of the pause's end: for "pause" the clock reaches 319, one before 20 + 300.
    r.advance(nextAt - 30 - 2);
    QCOMPARE(r.port.pending(), 3);
    QCOMPARE(r.port.written(), wire.chopped(1));

    // Lands exactly on nextAt, where the "go" byte must be written.
    r.advance(nextAt - r.clock.nowMs());
    QCOMPARE(r.port.written(), wire);
    QCOMPARE(r.port.writeTimes().last(), nextAt);

    // Neither a pause nor "go" waits for an answer: no watchdog.
    r.advance(20000);
    QVERIFY(r.host.messages.isEmpty());
    QVERIFY(r.link.Queue().isEmpty());
    QCOMPARE(r.link.Current(), TTrans{});
}

// A "mode" transaction with a keyword waits without writing and without a watchdog. A CE reply
// sets measure state 2 and releases the queue. A "mode" transaction without a keyword drops
// everything queued behind it.
void TestStandLink::modeTransactions()
{
    Rig r;
    // "mode" with a keyword sends nothing and waits, without a watchdog.
    r.link.AddTrans(QStringLiteral("mode"), QStringLiteral("CE"));
    r.link.AddTrans(QStringLiteral("X"), QStringLiteral("go"));
    r.advance(20000);
    QVERIFY(r.port.written().isEmpty());
    QVERIFY(r.link.WaitingReply());
    QVERIFY(r.host.messages.isEmpty());

    r.feed(reply(8, QStringLiteral("CE")));
    QCOMPARE(r.link.MeasureState(), quint8(2));
    r.drain();
    QCOMPARE(r.port.written(), QByteArray("X"));

    // "mode" without a keyword empties the queue.
    r.link.AddTrans(QStringLiteral("mode"), QString());
    r.link.AddTrans(QStringLiteral("Y1"), QStringLiteral("go"));
    r.link.AddTrans(QStringLiteral("Y2"), QStringLiteral("U"));
    r.drain();
    QCOMPARE(r.port.written(), QByteArray("X"));
    QVERIFY(r.link.Queue().isEmpty());
    QCOMPARE(r.link.Current(), TTrans{});
    QVERIFY(!r.link.WaitingReply());
}

// A direct command waits for the queued command's bytes to finish rather than cutting in between
// them.
void TestStandLink::commandsFromOutsideNeverInterleave()
{
    Rig r;
    r.link.AddTrans(QStringLiteral("ABC"), QStringLiteral("go"));
    r.advance(40); // "A" is out, the link holds in its gap
    r.link.SendCommand(QStringLiteral(">"));
    r.drain();
    QCOMPARE(r.port.written(), QByteArray("ABC>"));
    QCOMPARE(r.host.protocol.last(), QStringLiteral("---> >"));

    // Idle, a direct command goes out at once, and its last byte keeps its
    // gap before the next command.
    r.port.clearWritten();
    // The direct command goes out at t and the queued one at t + 20, so the direct command's byte
    // gap still applies.
    const qint64 t = r.clock.nowMs();
    r.link.SendCommand(QStringLiteral("0"));
    r.link.AddTrans(QStringLiteral("U"), QStringLiteral("U"));
    r.settle();
    QCOMPARE(r.port.written(), QByteArray("0"));
    QCOMPARE(r.port.writeTimes().first(), t);
    r.drain();
    QCOMPARE(r.port.written(), QByteArray("0U"));
    QCOMPARE(r.port.writeTimes(), (QList<qint64>{t, t + 20}));
}

// ClearTrans drops the queue but keeps WaitingReply, so B, added afterwards, is held until the
// wait is cleared by hand.
void TestStandLink::clearTransLeavesTheWaitAlone()
{
    Rig r;
    r.link.AddTrans(QStringLiteral("A"), QStringLiteral("U"));
    r.drain();
    r.link.ClearTrans();
    QVERIFY(r.link.WaitingReply());
    r.link.AddTrans(QStringLiteral("B"), QStringLiteral("go"));
    r.drain();
    QCOMPARE(r.port.written(), QByteArray("A"));

    r.link.setWaitingReply(false);
    r.drain();
    QCOMPARE(r.port.written(), QByteArray("AB"));
}

void TestStandLink::framing_data()
{
    // Each row feeds raw bytes and gives the kind, text and exchange-log line the link should take
    // from the last complete reply.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("protocolLine");

    QTest::newRow("display-coded value") << reply(8, QStringLiteral("-12.5")) << 8 << "-12.5"
                                         << "-12.5";
    // Kind 8 comes from the leading '8'. The 'Y's after the first byte are removed from the text,
    // giving "12".
    QTest::newRow("Y inside is dropped") << QByteArray("81Y2Y\0", 6) << 8 << "12"
                                         << "12";
    // A leading 'Y' yields kind 41. The text keeps its final 0 character, while the log line
    // leaves it out.
    QTest::newRow("Y first is the kind")
        << QByteArray("YAB\0", 4) << 41 << QString("AB") + QChar(0) << "AB";
    // The whole reply is ':' and its 0, so the text is that 0 alone and the log line is empty.
    QTest::newRow("kind 10 with only its 0")
        << QByteArray(":\0", 2) << 10 << QString(QChar(0)) << QString();
    // Stray bytes ending in a 0 count as one reply of their own; the U reply after them is the
    // last one read.
    QTest::newRow("garbage before a reply is one reply")
        << (QByteArray("zz\0", 3) + reply(1, QStringLiteral("U"))) << 1 << "U"
        << "U";
}

void TestStandLink::framing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, protocolLine);

    Rig r;
    r.feed(bytes);
    // After a full reply the link is back at the start of the next one.
    QVERIFY(r.link.AtReplyStart());
    QCOMPARE(r.link.ReplyKind(), kind);
    QCOMPARE(r.link.ReplyText(), text);
    QCOMPARE(r.host.protocol.last(), protocolLine);
    // Kind 10 is the status reply, so its text also updates the mode caption and the Reactive
    // flag.
    if (kind == 10) {
        // The status byte is the final 0 itself.
        QCOMPARE(r.host.modeCaption, QStringLiteral("Режим: Реактивный - 3х. проводный  "));
        QVERIFY(r.link.Reactive());
    }
}

// A line that sends bytes but never a 0 (wrong speed, a stand out of step)
// must not make the link hold them all; the reply after the next 0 counts.
void TestStandLink::noiseWithoutAFinalZeroIsHeldBounded()
{
    // While waiting for F, 100 feeds of 1000 'z' bytes each check that the held reply never grows
    // past kMaxReplyBytes and that every byte is read off the port.
    Rig r;
    r.link.AddTrans(QStringLiteral("F"), QStringLiteral("F"));
    r.drain();
    QVERIFY(r.link.WaitingReply());
    for (int i = 0; i < 100; ++i) {
        r.feed(QByteArray(1000, 'z'));
        r.drain();
        QVERIFY2(r.link.replyBytesHeld() <= StandLink::kMaxReplyBytes,
                 qPrintable(QString::number(r.link.replyBytesHeld())));
    }
    QCOMPARE(r.port.pending(), 0);
    // A 0 ends the noise, and the F reply after it completes the wait.
    r.feed(QByteArray(1, '\0') + reply(1, QStringLiteral("F")));
    r.drain();
    QCOMPARE(r.link.ReplyText(), QStringLiteral("F"));
    QVERIFY(!r.link.WaitingReply());
}

void TestStandLink::measurementReplies_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("call");

    // Measure state picks the handler of a kind 8 reply: 1 and 3 give single values, 2 gives seat
    // values, 4 gives a single value after its first character, 5 gives energy, and 0, 6 and 7
    // give nothing.
    QTest::newRow("0 stores nothing") << 0 << "1.5" << QString();
    QTest::newRow("1 power") << 1 << "1.5"
                             << "single 1.5";
    QTest::newRow("2 seat") << 2 << "C2 -0.12"
                            << "seat C2 -0.12";
    QTest::newRow("3 telemetry") << 3 << "0.3"
                                 << "single 0.3";
    QTest::newRow("4 calibrator drops a char") << 4 << "P12.5"
                                               << "single 12.5";
    QTest::newRow("5 energy") << 5 << "100"
                              << "energy 100";
    QTest::newRow("6 nothing") << 6 << "100" << QString();
    QTest::newRow("7 nothing") << 7 << "100" << QString();
}

void TestStandLink::measurementReplies()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, call);

    Rig r;
    r.link.setMeasureState(static_cast<quint8>(state));
    r.feed(reply(8, text));
    // An empty call means the host must not be called at all.
    QCOMPARE(r.host.calls, call.isEmpty() ? QStringList() : QStringList{call});
}

void TestStandLink::confirmations_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("warmUp");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("calls");

    // By the row names, mode 3 is manual, 2 is verification and 1 is regulation. In these rows
    // only CE in verification at point 0, the warm-up point, starts a countdown.
    const QStringList go{"AGo"};
    const QStringList nav{"EnableNavigation"};
    QTest::newRow("CP manual") << "CP" << 3 << 1 << "" << 1 << go;
    QTest::newRow("CP verification") << "CP" << 2 << 1 << "" << 1 << QStringList();
    QTest::newRow("CE manual") << "CE" << 3 << 0 << "300" << 2 << go;
    QTest::newRow("CE regulation") << "CE" << 1 << 0 << "300" << 2 << nav;
    QTest::newRow("CE verification, point 1") << "CE" << 2 << 1 << "300" << 2 << nav;
    QTest::newRow("CE verification, warm-up point")
        << "CE" << 2 << 0 << "300" << 2 << QStringList{"EnableNavigation", "countdown 300"};
    // 12.9 is cut to 12 seconds, and an unreadable text starts a 0 s countdown.
    QTest::newRow("CE warm-up time is cut to whole seconds")
        << "CE" << 2 << 0 << "12.9" << 2 << QStringList{"EnableNavigation", "countdown 12"};
    QTest::newRow("CE warm-up time unreadable")
        << "CE" << 2 << 0 << "" << 2 << QStringList{"EnableNavigation", "countdown 0"};
    QTest::newRow("SCEI manual") << "SCEI" << 3 << 1 << "" << 3 << go;
    QTest::newRow("SCEI verification") << "SCEI" << 2 << 1 << "" << 3 << nav;
    QTest::newRow("CLB manual") << "CLB" << 3 << 1 << "" << 4 << go;
    QTest::newRow("CLB regulation") << "CLB" << 1 << 1 << "" << 4 << nav;
    QTest::newRow("CLB verification") << "CLB" << 2 << 1 << "" << 4 << QStringList();
    QTest::newRow("EL manual") << "EL" << 3 << 1 << "" << 5 << go;
    QTest::newRow("EL regulation") << "EL" << 1 << 1 << "" << 5 << QStringList();
    // A keyword that is not a confirmation leaves measure state 0 and calls nothing.
    QTest::newRow("plain keyword") << "UP" << 2 << 0 << "" << 0 << QStringList();
}

void TestStandLink::confirmations()
{
    QFETCH(QString, answer);
    QFETCH(int, mode);
    QFETCH(int, point);
    QFETCH(QString, warmUp);
    QFETCH(int, state);
    QFETCH(QStringList, calls);

    Rig r;
    r.link.run().Mode = mode;
    r.host.pointNumber = point;
    r.host.warmUpText = warmUp;
    // X waits for the keyword, and N is queued behind it so the test can see the queue move on.
    r.link.AddTrans(QStringLiteral("X"), answer);
    r.link.AddTrans(QStringLiteral("N"), QStringLiteral("go"));
    r.drain();
    // The keyword sits between other characters in the reply text and is still recognised.
    r.feed(reply(1, QStringLiteral("1") + answer + QStringLiteral("0")));
    QCOMPARE(int(r.link.MeasureState()), state);
    QCOMPARE(r.host.calls, calls);
    QVERIFY(!r.link.WaitingReply());
    // The confirmation ended the wait, so N is current, and no watchdog runs for it because "go"
    // awaits nothing.
    QCOMPARE(r.link.Current(), (TTrans{"N", "go"}));
    QVERIFY(!r.link.TDog().isActive());
}

// SCEI sets the CEI flag and CEI clears it; SPS sets frequency sync and SIS clears it. When both
// members of a pair are in one reply, SCEI wins for CEI and SIS wins for sync. A reply without
// flags changes nothing.
void TestStandLink::flags_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<bool>("cei");
    QTest::addColumn<bool>("sync");

    QTest::newRow("none") << QStringList{"U"} << false << false;
    QTest::newRow("SCEI") << QStringList{"SCEI"} << true << false;
    QTest::newRow("SCEI then CEI") << QStringList{"SCEI", "CEI"} << false << false;
    QTest::newRow("SCEI wins over CEI") << QStringList{"CEI SCEI"} << true << false;
    QTest::newRow("SPS") << QStringList{"SPS"} << false << true;
    QTest::newRow("SPS then SIS") << QStringList{"SPS", "SIS"} << false << false;
    QTest::newRow("SIS wins over SPS") << QStringList{"SPS", "SPS SIS"} << false << false;
    QTest::newRow("kept by a reply without flags") << QStringList{"SCEI SPS", "U"} << true << true;
}

void TestStandLink::flags()
{
    QFETCH(QStringList, replies);
    QFETCH(bool, cei);
    QFETCH(bool, sync);

    Rig r;
    for (const QString &text : replies)
        r.feed(reply(1, text));
    QCOMPARE(r.link.CeiSwitched(), cei);
    QCOMPARE(r.link.FreqSyncOn(), sync);
}

void TestStandLink::errorReplies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("bookedSeat"); // 0: no grid cell, no seat error
    QTest::addColumn<QStringList>("calls");

    // The advice that ERR1, ERR2 and ERR9 show.
    const QString levels =
        "message Проверте уровни сигналов тока и напряжения на выходе источника.";
    // Seats 1 and 2 are used, seat 3 is not; the run is an automatic verification.
    QTest::newRow("ERR12 is not ERR1")
        << "ERR12 C2" << true << "  Err12 - Превышение предельного напряжения" << 2
        << QStringList{"AStop",
                       "message Превышение предельного напряжения, "
                       "заданного переключателем \"Uпред,В\".",
                       "PointDone"};
    // C3 names an unused seat, so only C1 books a seat.
    QTest::newRow("C1 and C3 book seat 1")
        << "ERR1 C3 C1" << true << "  Err1 - Нет сигнала синхронизации" << 1
        << QStringList{"AStop", levels, "PointDone"};
    QTest::newRow("ERR2") << "ERR2" << true << "  Err2 - Малая мощность для измерения погрешности"
                          << 0 << QStringList{"AStop", levels};
    QTest::newRow("ERR9") << "ERR9 C2" << true << "  Err9 - Нет сигнала от поверяемого счетчика"
                          << 2 << QStringList{"AStop", levels, "PointDone"};
    QTest::newRow("ERR5 on an unused seat")
        << "ERR5 C3" << true << "  Err5 - Неверный ввод константы счетчика" << 0
        << QStringList{"AStop",
                       "message Неверный ввод постоянной счетчика. Измените значение постоянной и "
                       "запустите тест повторно.",
                       "PointDone"};
    QTest::newRow("ERR13") << "ERR13" << true << "  Err13 - Недопустимая комбинация включения фаз"
                           << 0
                           << QStringList{"AStop", "message Включите правильную комбинацию фаз и "
                                                   "запустите тест повторно."};
    // ERR3 books its seat and checks the point but sets no error text.
    QTest::newRow("ERR3 has no text") << "ERR3 C1" << true << "" << 1 << QStringList{"PointDone"};
    // ERR14 sets the error text only: no stop, no message and no point check.
    QTest::newRow("ERR14 only shows")
        << "ERR14" << true << "  Err14 - Превышение максимального значения тока" << 0
        << QStringList();
    QTest::newRow("ERR18") << "ERR18 C2" << true << "  Err18 - Номинальное напряжений больше 70В"
                           << 2 << QStringList{"PointDone"};
    // Without a number nothing happens at all. Outside a run, with Stop not enabled, ERR12 does
    // nothing either.
    QTest::newRow("no code") << "ERR C1" << true << "" << 0 << QStringList();
    QTest::newRow("outside a run") << "ERR12 C2" << false << "" << 0 << QStringList();
}

void TestStandLink::errorReplies()
{
    QFETCH(QString, text);
    QFETCH(bool, running);
    QFETCH(QString, errorText);
    QFETCH(int, bookedSeat);
    QFETCH(QStringList, calls);

    Rig r;
    r.link.run().Mode = 2;
    r.link.run().SeatUsed = {false, true, true, false};
    r.host.runActive = running;
    r.link.setMeasureState(2);
    // An error reply is not checked against the awaited keyword.
    r.link.AddTrans(QStringLiteral("X"), QStringLiteral("ERR"));
    r.drain();
    r.feed(reply(8, text));

    QCOMPARE(r.host.calls, calls);
    QCOMPARE(r.host.errorText, errorText);
    // ErrorShown must be true exactly when the code was recognised, as seen in any call or error
    // text.
    const bool coded = !calls.isEmpty() || !errorText.isEmpty();
    QCOMPARE(r.link.ErrorShown(), coded);
    // The wait for X's keyword goes on after any error reply.
    QVERIFY(r.link.WaitingReply());
    for (int seat = 1; seat <= 3; ++seat) {
        // SeatError is indexed by seat number from 1, the grid by column seat-1.
        QCOMPARE(r.link.run().SeatError[seat], seat == bookedSeat);
        QCOMPARE(r.host.grid.contains({seat - 1, 1}), seat == bookedSeat);
    }
    // For "ERR12 C2", mid(3, 5 - 3) takes "12", so the cell must read "Err12".
    if (bookedSeat != 0)
        QCOMPARE(r.host.grid.value({bookedSeat - 1, 1}),
                 QStringLiteral("Err") + text.mid(3, text.indexOf(u' ') - 3));
}

// ERR10 holds the link for 7 s: the CE reply injected right after stays unread, with 4 bytes
// pending, and nothing is written until then.
void TestStandLink::overloadHoldsTheLinkSevenSeconds()
{
    Rig r;
    r.link.run().Mode = 2;
    r.link.run().SeatUsed = {false, true, false, false};
    r.host.runActive = true;
    r.link.AddTrans(QStringLiteral("mode"), QStringLiteral("CE"));
    r.link.AddTrans(QStringLiteral("N"), QStringLiteral("go"));
    r.settle();

    r.feed(reply(8, QStringLiteral("ERR10 C1")));
    const qint64 t0 = r.clock.nowMs();
    QCOMPARE(r.host.errorText, QStringLiteral("  Err10 - Перегрузка по току"));
    QVERIFY(r.link.run().SeatError[1]);
    r.port.inject(reply(8, QStringLiteral("CE")));
    r.advance(6999);
    QVERIFY(!r.host.calls.contains("PointDone"));
    QCOMPARE(r.port.pending(), 4);
    QVERIFY(r.port.written().isEmpty());

    r.advance(1);
    // The held step ends with the point check, before the waiting CE reply is read.
    QCOMPARE(r.host.calls.value(0), QStringLiteral("PointDone"));
    r.drain();
    QCOMPARE(r.port.pending(), 0);
    QCOMPARE(r.link.MeasureState(), quint8(2));
    QCOMPARE(r.port.written(), QByteArray("N"));
    // N goes out no earlier than the 7 s hold plus the 30 ms before a go command.
    QVERIFY(r.port.writeTimes().first() >= t0 + 7000 + 30);
}

// ERR15 asks at once and writes the answer byte in the same step: '0' for yes, '=' for no.
void TestStandLink::error15AnswersAtOnce_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("yes") << true << QByteArray("0");
    QTest::newRow("no") << false << QByteArray("=");
}

void TestStandLink::error15AnswersAtOnce()
{
    QFETCH(bool, yes);
    QFETCH(QByteArray, answer);

    Rig r;
    r.link.run().Mode = 2;
    r.host.runActive = true;
    r.host.answerYes = yes;
    r.feed(reply(8, QStringLiteral("ERR15 C2")));
    const qint64 t0 = r.clock.nowMs();
    QCOMPARE(r.host.messages.size(), 1);
    QCOMPARE(r.host.messages[0].text, QStringLiteral("Изменить предел регулирования?"));
    QCOMPARE(r.host.messages[0].caption,
             QStringLiteral("Выход за допустимые пределы регулирования"));
    QCOMPARE(r.port.written(), answer);
    // The answer is written at the very time the error is read, without any wait.
    QCOMPARE(r.port.writeTimes().first(), t0);
    // The point check follows the answer and its byte gap.
    QVERIFY(!r.host.calls.contains("PointDone"));
    // PointDone comes only once the answer byte's 20 ms gap is over.
    r.advance(20);
    QCOMPARE(r.host.calls.last(), QStringLiteral("PointDone"));
    QCOMPARE(r.host.errorText, QStringLiteral("  Err15 - Выход за пределы регулирования U и I"));
}

void TestStandLink::error6RepeatsTheTransaction_data()
{
    QTest::addColumn<bool>("errorMode");
    QTest::newRow("error measurement") << true;
    QTest::newRow("other work mode") << false;
}

// ERR6 in error measurement mode makes "=" current, queues two more "=" and the repeated I5, and
// drops the five Q commands. In other modes it changes nothing and the wait goes on.
void TestStandLink::error6RepeatsTheTransaction()
{
    QFETCH(bool, errorMode);

    Rig r;
    r.host.runActive = true;
    r.host.errorMode = errorMode;
    r.link.AddTrans(QStringLiteral("I5"), QStringLiteral("I"));
    for (int i = 1; i <= 5; ++i)
        r.link.AddTrans(QStringLiteral("Q%1").arg(i), QStringLiteral("go"));
    r.drain();
    QCOMPARE(r.link.Queue().size(), 5);
    r.feed(reply(8, QStringLiteral("ERR6")));

    if (!errorMode) {
        QVERIFY(r.link.WaitingReply());
        QCOMPARE(r.link.Queue().size(), 5);
        return;
    }
    const TTrans eq{"=", "go"};
    QVERIFY(!r.link.WaitingReply());
    QCOMPARE(r.link.Current(), eq);
    QCOMPARE(r.link.Queue(), (QList<TTrans>{eq, eq, TTrans{"I5", "I"}}));
    r.drain();
    // I5 first, then three '=' and I5 again, which then waits for its keyword once more.
    QCOMPARE(r.port.written(), QByteArray("I5===I5"));
    QVERIFY(r.link.WaitingReply());
}

// The hook acts as a modal box: while it is open, the link neither reads the reply that arrives
// nor writes B.
void TestStandLink::messageInsideAStepHoldsTheLink()
{
    Rig r;
    r.host.runActive = true;
    r.link.AddTrans(QStringLiteral("A"), QStringLiteral("U"));
    r.link.AddTrans(QStringLiteral("B"), QStringLiteral("go"));
    r.drain();

    int pendingWhileOpen = -1;
    QByteArray writtenWhileOpen;
    bool open = false;
    r.host.onMessage = [&](const RecordingHost::Message &) {
        // Any message shown while the first box is open returns at once, which keeps the hook from
        // nesting.
        if (open)
            return;
        open = true;
        // The operator takes ten seconds to close the box; the stand sends meanwhile.
        r.port.inject(reply(1, QStringLiteral("U")));
        r.advance(10000);
        pendingWhileOpen = r.port.pending();
        writtenWhileOpen = r.port.written();
    };
    r.feed(reply(8, QStringLiteral("ERR13")));
    // The three reply bytes are still unread, and only A was written during the ten seconds.
    QCOMPARE(pendingWhileOpen, 3);
    QCOMPARE(writtenWhileOpen, QByteArray("A"));

    // Closed: the link goes on with what arrived.
    r.drain();
    QCOMPARE(r.port.pending(), 0);
    QCOMPARE(r.port.written(), QByteArray("AB"));
}

// The error text outlives silence. The next reply clears ErrorShown at once and the text 5000 ms
// later, after which TError is idle.
void TestStandLink::errorTextClearedFiveSecondsAfterTheNextReply()
{
    Rig r;
    r.host.runActive = true;
    r.feed(reply(8, QStringLiteral("ERR14")));
    QVERIFY(r.link.ErrorShown());
    r.advance(60000); // the stand says nothing more: the text stays
    QVERIFY(!r.host.errorText.isEmpty());

    r.feed(reply(1, QStringLiteral("P")));
    QVERIFY(!r.link.ErrorShown());
    r.advance(4999);
    QVERIFY(!r.host.errorText.isEmpty());
    r.advance(1);
    QVERIFY(r.host.errorText.isEmpty());
    QVERIFY(!r.link.TError().isActive());
}

// The watchdog fires once, 5000 ms after U1 is sent, as a Warning. During a further minute it
// shows nothing more and U1 is not resent.
void TestStandLink::watchdogOncePerExpiryAndLateReplyCompletes()
{
    Rig r;
    r.link.AddTrans(QStringLiteral("U1"), QStringLiteral("U"));
    r.link.AddTrans(QStringLiteral("N"), QStringLiteral("I"));
    r.settle();
    r.advance(4999);
    QCOMPARE(r.count(kNoAnswer), 0);
    r.advance(1);
    QCOMPARE(r.count(kNoAnswer), 1);
    QCOMPARE(r.host.messages.last().kind, MessageKind::Warning);
    r.advance(60000);
    QCOMPARE(r.count(kNoAnswer), 1);
    QCOMPARE(r.port.written(), QByteArray("U1"));

    // The late answer still completes the transaction; the next one starts
    // a new watchdog interval.
    r.feed(reply(1, QStringLiteral("U")));
    QCOMPARE(r.link.Current(), (TTrans{"N", "I"}));
    r.drain();
    QCOMPARE(r.port.written(), QByteArray("U1N"));
    // 5000 ms after N goes out, its own watchdog interval gives the second message.
    r.advance(5000);
    QCOMPARE(r.count(kNoAnswer), 2);
}

// While the watchdog's box is open, NoAnswerShown is true, and the link still reads the late U and
// writes N within 100 ms. Once the box closes, the flag is cleared.
void TestStandLink::watchdogMessageDoesNotHoldTheLink()
{
    Rig r;
    r.link.AddTrans(QStringLiteral("U1"), QStringLiteral("U"));
    r.link.AddTrans(QStringLiteral("N"), QStringLiteral("go"));
    r.drain();
    QByteArray writtenWhileOpen;
    bool shownWhileOpen = false;
    r.host.onMessage = [&](const RecordingHost::Message &) {
        shownWhileOpen = r.link.NoAnswerShown();
        r.feed(reply(1, QStringLiteral("U")));
        r.advance(100);
        writtenWhileOpen = r.port.written();
    };
    r.advance(5000);
    QVERIFY(shownWhileOpen);
    QCOMPARE(writtenWhileOpen, QByteArray("U1N"));
    QVERIFY(!r.link.NoAnswerShown());
}

// A reply without the keyword stops the watchdog, though the wait continues, so a minute of
// silence brings no message until U ends the wait.
void TestStandLink::replyWithoutKeywordStopsTheWatchdog()
{
    Rig r;
    r.link.AddTrans(QStringLiteral("A"), QStringLiteral("U"));
    r.settle();
    r.advance(1000);
    r.feed(reply(1, QStringLiteral("P")));
    QVERIFY(!r.link.TDog().isActive());
    r.advance(60000);
    QVERIFY(r.host.messages.isEmpty());
    QVERIFY(r.link.WaitingReply());

    r.feed(reply(1, QStringLiteral("U")));
    QVERIFY(!r.link.WaitingReply());
}

// Measure state starts at 7. Two identical transactions are queued so the test can see whether the
// end-of-test message comes only once, and when it comes.
void TestStandLink::endOfTestMessage_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("stateAfter");

    // Only the status request with go shows the end-of-test message and resets the state to 0; the
    // other rows keep 7.
    QTest::newRow("status request with go") << ">"
                                            << "go" << 1 << 0;
    QTest::newRow("other command with go") << "X"
                                           << "go" << 0 << 7;
    QTest::newRow("status request with pause") << ">"
                                               << "pause" << 0 << 7;
}

void TestStandLink::endOfTestMessage()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(int, messages);
    QFETCH(int, stateAfter);

    Rig r;
    r.link.setMeasureState(7);
    QByteArray writtenWhenShown;
    r.host.onMessage = [&](const RecordingHost::Message &) { writtenWhenShown = r.port.written(); };
    r.link.AddTrans(command, answer);
    r.link.AddTrans(command, answer);
    r.drain();
    QCOMPARE(r.host.messages.size(), messages);
    QCOMPARE(int(r.link.MeasureState()), stateAfter);
    if (messages) {
        QCOMPARE(r.host.messages[0].kind, MessageKind::Information);
        QCOMPARE(r.host.messages[0].text, QStringLiteral("Тест завершен"));
        QCOMPARE(r.host.messages[0].caption, QStringLiteral("Информация"));
        // The message comes after the first '>' is written and before the second.
        QCOMPARE(writtenWhenShown, QByteArray(">"));
    }
}

// Bit 0x80 means active and 0x40 means four-wire. Only active three-wire enables the boxes:
// fictiveA in every such row, and the manual box only when phaseA and phaseC differ. Otherwise
// each box is disabled and unchecked.
void TestStandLink::statusByte_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("phaseA");
    QTest::addColumn<bool>("phaseC");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("fictiveEnabled");
    QTest::addColumn<bool>("fictiveChecked");
    QTest::addColumn<bool>("fictiveAEnabled");
    QTest::addColumn<bool>("fictiveAChecked");

    // Both boxes start disabled and checked.
    QTest::newRow("active 3-wire, phases differ")
        << 0x80 << true << false << "Режим: Активный - 3х. проводный  " << true << true << true
        << true;
    QTest::newRow("active 3-wire, phases alike")
        << 0x80 << true << true << "Режим: Активный - 3х. проводный  " << false << false << true
        << true;
    // 0xBF has every bit set except 0x40, and reads as active three-wire.
    QTest::newRow("other bits unused")
        << 0xBF << false << true << "Режим: Активный - 3х. проводный  " << true << true << true
        << true;
    QTest::newRow("active 4-wire") << 0xC0 << true << false << "Режим: Активный - 4х. проводный  "
                                   << false << false << false << false;
    QTest::newRow("reactive 3-wire")
        << 0x00 << true << false << "Режим: Реактивный - 3х. проводный  " << false << false << false
        << false;
    QTest::newRow("reactive 4-wire")
        << 0x40 << false << false << "Режим: Реактивный - 4х. проводный  " << false << false
        << false << false;
}

void TestStandLink::statusByte()
{
    QFETCH(int, status);
    QFETCH(bool, phaseA);
    QFETCH(bool, phaseC);
    QFETCH(QString, caption);
    QFETCH(bool, fictiveEnabled);
    QFETCH(bool, fictiveChecked);
    QFETCH(bool, fictiveAEnabled);
    QFETCH(bool, fictiveAChecked);

    Rig r;
    r.host.phaseA = phaseA;
    r.host.phaseC = phaseC;
    r.host.fictive = {false, true};
    r.host.fictiveA = {false, true};
    r.feed(statusReply(static_cast<quint8>(status)));
    QCOMPARE(r.host.modeCaption, caption);
    QCOMPARE(r.link.Reactive(), (status & 0x80) == 0);
    QCOMPARE(r.link.FourWire(), (status & 0x40) != 0);
    QCOMPARE(r.host.fictive.enabled, fictiveEnabled);
    QCOMPARE(r.host.fictive.checked, fictiveChecked);
    QCOMPARE(r.host.fictiveA.enabled, fictiveAEnabled);
    QCOMPARE(r.host.fictiveA.checked, fictiveAChecked);
    // Each status reply enables the run modes once.
    QCOMPARE(r.host.runModesEnabled, 1);
}

// Without the test run window, a status reply changes nothing, not even the exchange log. Once the
// window exists, the same reply is handled.
void TestStandLink::statusBeforeTheTestRunWindowExists()
{
    Rig r;
    r.host.windowExists = false;
    r.feed(statusReply(0x80));
    QVERIFY(r.host.modeCaption.isEmpty());
    QCOMPARE(r.host.runModesEnabled, 0);
    QVERIFY(r.host.protocol.isEmpty());

    r.host.windowExists = true;
    r.feed(statusReply(0x80));
    QCOMPARE(r.host.runModesEnabled, 1);
}

// A throw from the host inside a step is caught: it is logged as critical and shown once as an
// error with its reason, and the next reply and the queued X go on as usual.
void TestStandLink::failureInsideAStepIsContained()
{
    Rig r;
    r.link.setMeasureState(2);
    int seen = 0;
    r.host.onSeatValue = [&](const QString &) {
        if (++seen == 1)
            throw std::runtime_error("unreadable value");
    };
    r.link.AddTrans(QStringLiteral("X"), QStringLiteral("go"));
    // The expected critical log must be registered before the feed that fails.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("poll step failed.*unreadable value"));
    r.feed(reply(8, QStringLiteral("C1 zz")));
    r.feed(reply(8, QStringLiteral("C1 1.5")));
    r.drain();
    QCOMPARE(seen, 2);
    QVERIFY(r.link.AtReplyStart());
    QCOMPARE(r.port.written(), QByteArray("X"));
    // The operator is told, once, with the reason.
    QCOMPARE(r.host.messages.size(), 1);
    QCOMPARE(r.host.messages[0].kind, MessageKind::Error);
    QCOMPARE(r.host.messages[0].text,
             linktext::kLinkFailure + QStringLiteral(": unreadable value"));
}

// With nothing to do, the link arms no timer, and a later byte is still handled through the port's
// notification.
void TestStandLink::idleLinkWaitsForNothing()
{
    Rig r;
    r.settle();
    QCOMPARE(r.clock.armedTimers(), 0);

    r.link.AddTrans(QStringLiteral(">"), QStringLiteral("go"));
    r.feed(statusReply(0x80));
    r.drain();
    // Everything done: no step, no watchdog, no wake-up is pending.
    QCOMPARE(r.clock.armedTimers(), 0);
    QCOMPARE(r.port.readyReadCount(), 1);

    // A byte wakes it again.
    r.feed(statusReply(0xC0));
    QCOMPARE(r.host.modeCaption, QStringLiteral("Режим: Активный - 4х. проводный  "));
    QCOMPARE(r.clock.armedTimers(), 0);
}

QTEST_GUILESS_MAIN(TestStandLink)
#include "tst_standlink.moc"
