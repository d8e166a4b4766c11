// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated installation's side of the line: its command tokenizer and
// front panel under whatever bytes a host may send, at any pace. Tests and
// demonstrations rely on it as the stand's peer, so besides the sanitizers:
// - everything it sends is a reply the stand program accepts as the stand's
//   (kind 1 or 8 with a short text of display characters, or kind 10 with
//   the status byte), apart from the stray "Y" bytes it is told to send;
// - it always knows when to come back (no due time in the past is left
//   unserved, and serving it moves on).
//
// Input: two header bytes, then the host's bytes.
//   0: bits 0..5 how many bytes arrive at once (1..64); bit 6 stray "Y"
//      bytes on; bit 7 measuring period of 1 s instead of the commanded one
//   1: how long the clock runs between two arrivals (0..10 s in 40 ms steps)

#include "simclock.h"
#include "standmodel.h"

#include <cstdio>
#include <cstdlib>

using namespace standsim;

namespace
{

[[noreturn]] void violated(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "invariant violated: %s (%s)\n", what, detail.toHex(' ').constData());
    std::abort();
}

// Frames what the stand sent as the stand program does and checks each
// reply.
struct Receiver {
    bool atStart = true;
    int kind = 0;
    QByteArray text;

    void take(const QByteArray &bytes)
    {
        for (char c : bytes) {
            const auto b = static_cast<quint8>(c);
            if (atStart) {
                atStart = false;
                kind = b - 48;
                text.clear();
                continue;
            }
            if (b == 'Y')
                continue;
            if (b != 0) {
                text.append(c);
                if (text.size() > 64)
                    violated("a reply longer than the stand's display", text);
                continue;
            }
            atStart = true;
            check();
        }
    }

    void check() const
    {
        if (kind == 10) {
            if (text.size() != 1)
                violated("a status reply without exactly one status byte", text);
            return;
        }
        if (kind != 1 && kind != 8)
            violated("a reply of a kind the stand does not send", QByteArray::number(kind));
        for (char c : text) {
            const auto b = static_cast<quint8>(c);
            if (b < 32 || (b > 126 && b < 0xC0))
                violated("a reply with a byte outside the display code", text);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int chunk = (data[0] & 0x3F) + 1;
    SimConfig config;
    config.strayY = (data[0] & 0x40) ? 0.5 : 0.0;
    config.periodMs = (data[0] & 0x80) ? 1000 : 0;
    const qint64 stepMs = static_cast<qint64>(data[1]) * 40;
    data += 2;
    size -= 2;

    VirtualClock clock;
    StandModel model(config, clock);
    Receiver host;
    auto serve = [&] {
        model.poll();
        for (const Chunk &c : model.takeOutput())
            host.take(c.bytes);
        model.takeLog();
        if (const auto due = model.nextDue(); due && *due < clock.nowMs())
            violated("a due time in the past is left unserved", {});
    };

    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(static_cast<size_t>(chunk), size - at);
        model.receive(
            QByteArray(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(n)));
        at += n;
        serve();
        // Runs the stand through the pause in steps of its own due times.
        const qint64 until = clock.nowMs() + stepMs;
        for (int i = 0; i < 10000; ++i) {
            const auto due = model.nextDue();
            if (!due || *due > until)
                break;
            clock.advance(*due - clock.nowMs());
            serve();
        }
        clock.advance(until - clock.nowMs());
        serve();
    }
    return 0;
}
