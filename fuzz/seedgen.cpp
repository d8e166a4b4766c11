// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the harnesses from the simulator: what the
// stand sends during the command sequences of the four work modes and under
// its error codes and line faults, the commands of those sequences, and the
// values and number texts of the replies. Run by hand when the simulator or
// the sequences change:
//   build-fuzz/fuzz/fuzz_seedgen fuzz/corpus
// Files are named by their content, so running it again adds nothing twice.

#include "conversions.h"
#include "minihost.h"
#include "simclock.h"
#include "standmodel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>

using standsim::WorkMode;

namespace
{

QString g_root;
int g_written = 0;

void save(const char *harness, const QByteArray &bytes)
{
    const QString dir = g_root + u'/' + QLatin1String(harness);
    QDir().mkpath(dir);
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    QFile f(dir + u'/' + name);
    if (f.exists())
        return;
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
    ++g_written;
}

// Cuts a transcript into pieces of whole replies of about `size` bytes.
QList<QByteArray> pieces(const QByteArray &stream, qsizetype size)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    while (from < stream.size()) {
        qsizetype to = std::min(stream.size(), from + size);
        const qsizetype zero = stream.indexOf('\0', to - 1);
        to = zero < 0 ? stream.size() : zero + 1;
        out << stream.mid(from, to - from);
        from = to;
    }
    return out;
}

QByteArray commandBytes(const QList<Trans> &list)
{
    QByteArray out;
    for (const Trans &t : list)
        if (t.command != u"mode" && t.command != u"PauseSpase")
            out += ostrev::EncodeCommand(t.command);
    return out;
}

quint8 measureState(WorkMode mode)
{
    switch (mode) {
    case WorkMode::Power:
        return 1;
    case WorkMode::Error:
        return 2;
    case WorkMode::Calibrator:
        return 4;
    case WorkMode::Energy:
        return 5;
    case WorkMode::None:
        break;
    }
    return 0;
}

// One work mode: start, a change of point, then some errors and faults.
void session(WorkMode mode, bool faults)
{
    standsim::SimConfig config;
    config.periodMs = 1000;
    config.strayY = 0.2;
    standsim::VirtualClock clock;
    standsim::StandModel model(config, clock);
    MiniHost host(model, clock);
    Sequencer seq;
    PointSettings first;
    PointSettings second = first;
    second.perI = 50;
    second.km = -0.5;
    second.lc = 2;

    const QList<Trans> start = seq.start(mode, first, host.freqSyncOn);
    host.add(start);
    host.runUntilIdle();
    host.runFor(3500);
    const QList<Trans> next = seq.next(mode, second, host.freqSyncOn, host.ceiSwitched);
    host.add(next);
    host.runUntilIdle();
    host.runFor(2500);
    if (faults) {
        for (int code = 1; code <= 18; ++code) {
            model.injectError(code, code % 4);
            host.runFor(300);
            if (code == 15)
                host.sendDirect(QStringLiteral("="));
        }
        model.sendGarbage(40);
        model.dropNextZero();
        host.runFor(2500);
    }

    // Stand -> program: header bytes (run active, mode chosen, memo shown,
    // all seats; the mode's measurement state; 16 bytes at once; 40 ms).
    const quint8 hostBits = 0x01 | 0x02 | 0x04 | 0x40 | 0x80 | (2 << 4);
    for (const QByteArray &p : pieces(host.received, 1024))
        save("standlink", QByteArray("\0\0\x0f\x01", 4) + p);
    for (const QByteArray &p : pieces(host.received, 256)) {
        QByteArray header(4, '\0');
        header[0] = static_cast<char>(hostBits);
        header[1] = static_cast<char>(measureState(mode));
        header[2] = 15;
        header[3] = 1;
        save("standlink", header + p);
    }

    // Program -> stand.
    save("standsim", QByteArray("\x03\x02", 2) + commandBytes(start));
    save("standsim", QByteArray("\xc0\x05", 2) + commandBytes(start) + commandBytes(next));

    // Replies as number and display texts.
    for (const HostReply &r : host.replies)
        if (r.kind == 8 || r.kind == 1)
            save("conversions", r.raw);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    for (WorkMode mode : {WorkMode::Error, WorkMode::Power, WorkMode::Calibrator, WorkMode::Energy})
        for (bool faults : {false, true})
            session(mode, faults);

    // Numbers the program sends and reads, as a double followed by a text.
    const double values[] = {220, 0.5, 57.735, 0, 1.25e-8, 12345.678, -2.5, 100, 5e-8, 9999999.4};
    const char *texts[] = {"12.5",  "-0.5",  "1,5", ".5", "5.",  "-7",  "0.000",
                           "1 000", "1.2.3", "abc", "-0", "000", "-.5", "0012"};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        QByteArray b(sizeof(double), '\0');
        std::memcpy(b.data(), &values[i], sizeof(double));
        save("conversions", b + texts[i % (sizeof texts / sizeof texts[0])]);
    }
    for (const char *t : texts)
        save("conversions", t);

    std::printf("%d new seed files in %s\n", g_written, qPrintable(g_root));
    return 0;
}
