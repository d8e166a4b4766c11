// SPDX-License-Identifier: GPL-3.0-or-later
// The link's receiving side under arbitrary bytes from the line: the real
// StandLink on a fake port and a virtual clock, with a queue of the
// transactions a test run sends, so framing, reply kinds, dispatch, the error
// codes and the watchdog all see whatever the fuzzer makes of the stand.
//
// Input: four header bytes, then the stand's bytes.
//   0: host state (run active, error mode chosen, Yes to error 15, test run
//      window missing, work mode, protocol memo visible, seats in use)
//   1: measurement state (bits 0..2) and which transactions are queued
//   2: how many bytes arrive at once (1..64)
//   3: how long the clock runs between two arrivals (0..10 s in 40 ms steps)
// A transcript of the stand with any four bytes in front is a valid input.
//
// Checked besides the sanitizers:
// - the bytes held for an unfinished reply stay bounded, whatever the line
//   sends without a final 0;
// - the link frames replies exactly as a reference framer does (a 0 ends a
//   reply, the byte after it is a kind byte);
// - while a transaction waits for its keyword and no reply has come since it
//   went out, the watchdog runs (or has just reported the silence);
// - every byte is eventually read: the link never stalls with bytes waiting.

#include "clock.h"
#include "fakeport.h"
#include "recordinghost.h"
#include "standlink.h"
#include "standreactions.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

using namespace ostrev;
using namespace ostrev::test;

namespace
{

[[noreturn]] void violated(const char *what)
{
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

// What a test run queues: prompts, confirmations of the work modes, pauses,
// "go" and "mode". Keyword transactions never send "0" or "=" alone: those
// are also the answers to error 15, and the watchdog check below tells a
// transaction's sending from an answer by its text.
const TTrans kScript[] = {
    {">", "go"},        {"F", "F"},         {"50=", "U"},   {"220=", "UP"},
    {"100=", "pause"},  {"@", "pause1000"}, {"5=", "IP"},   {"10=", "LI"},
    {"C", "pause3000"}, {"0.5=I=", "T"},    {"==", "C"},    {"?", "C"},
    {"1.6=", "T"},      {"10=", "go"},      {"mode", "CE"}, {"PauseSpase", "PauseSpase"},
    {";=", "go"},       {"mode", "CP"},     {"0", "go"},    {"mode", "CLB"},
    {"1", "E"},         {"0.1", "go"},      {"mode", "EL"}, {":", "CEI"},
    {"?=", "SCEI"},     {"G", "SPS"},       {"G", "SIS"},   {"-1=", "P"},
    {"@", "pause5000"}, {"mode", ""},       {"=I=", "I"},   {"C", "C"},
};
constexpr int kScriptSize = static_cast<int>(sizeof kScript / sizeof kScript[0]);

struct Harness {
    VirtualClock clock;
    FakePort port{&clock};
    RecordingHost host;
    StandLink link{clock, port, host};
    StandReactions reactions{link, host};

    QByteArray fed;       // every byte injected, in order
    qsizetype framed = 0; // bytes of `fed` the reference framer has seen
    bool atStart = true;  // reference framer: the next byte is a kind byte
    bool expectDog = false;

    // Feeds the bytes the link has read since the last look to the
    // reference framer; a finished reply means the watchdog may rest.
    void frame()
    {
        const qsizetype read = fed.size() - port.pending();
        for (; framed < read; ++framed) {
            if (atStart)
                atStart = false;
            else if (fed.at(framed) == 0) {
                atStart = true;
                expectDog = false;
            }
        }
    }

    void check()
    {
        frame();
        if (link.AtReplyStart() != atStart)
            violated("framing differs from the reference");
        if (link.replyBytesHeld() > StandLink::kMaxReplyBytes)
            violated("unfinished reply grows without bound");
        if (expectDog && !link.TDog().isActive())
            violated("a transaction waits for its keyword without a watchdog");
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const quint8 hostBits = data[0];
    const quint8 stateBits = data[1];
    const int chunk = data[2] % 64 + 1;
    const qint64 stepMs = static_cast<qint64>(data[3]) * 40;
    data += 4;
    size -= 4;

    Harness h;
    RecordingHost &host = h.host;
    StandLink &link = h.link;
    host.runActive = hostBits & 0x01;
    host.errorMode = hostBits & 0x02;
    host.answerYes = hostBits & 0x04;
    host.windowExists = !(hostBits & 0x08);
    link.run().Mode = (hostBits >> 4) & 0x03;
    host.memoVisible = hostBits & 0x40;
    for (int seat = 1; seat <= 3; ++seat)
        link.run().SeatUsed[seat] = hostBits & 0x80 || seat == 2;
    link.setMeasureState(stateBits & 0x07);
    host.pointNumber = (stateBits >> 3) & 1;

    // The stop action of the test run window: empties the queue, ends the
    // wait and asks for the status.
    host.onStop = [&] {
        link.ClearTrans();
        link.setWaitingReply(false);
        link.AddTrans(QStringLiteral(">"), QStringLiteral("go"));
        link.setMeasureState(0);
    };
    host.onMessage = [&](const RecordingHost::Message &m) {
        if (m.text == linktext::kNoAnswer) {
            h.frame();
            h.expectDog = false;
        }
    };
    QObject::connect(&link, &StandLink::commandSent, [&](const QString &text) {
        h.frame();
        const TTrans &t = link.Current();
        if (link.WaitingReply() && t.Command == text && t.Command != u"mode")
            h.expectDog = true;
    });

    int next = (stateBits >> 3) % kScriptSize;
    auto topUp = [&] {
        if (link.Queue().isEmpty() && !link.WaitingReply())
            for (int i = 0; i < 6; ++i)
                link.AddTrans(kScript[next++ % kScriptSize]);
    };

    size_t at = 0;
    while (at < size) {
        topUp();
        const size_t n = std::min<size_t>(static_cast<size_t>(chunk), size - at);
        const QByteArray part(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(n));
        at += n;
        h.fed += part;
        h.port.inject(part);
        h.check();
        h.clock.advance(stepMs);
        h.check();
    }

    // However the line ended, the link reads every byte it was given: while
    // bytes wait, some timer of the link is armed to come back for them.
    for (int steps = 0; h.port.pending() > 0; ++steps) {
        if (steps > 1000000)
            violated("the link never finishes reading");
        if (!h.clock.advanceToNextTimer())
            violated("bytes left unread and nothing armed: the link stalled");
        h.check();
    }
    return 0;
}
