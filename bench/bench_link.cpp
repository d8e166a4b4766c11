// SPDX-License-Identifier: GPL-3.0-or-later
// Link benchmark: what the stand link costs while idle, and how soon a reply
// is dispatched after its final byte arrives. Runs the real port component on
// a pseudo-terminal with the program's system clock.
//
//   bench_link [--seconds N] [--samples M]

#include "clock.h"
#include "linkhost.h"
#include "mycomm.h"
#include "standlink.h"
#include "standreactions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace ostrev;
using Steady = std::chrono::steady_clock;

namespace
{

// The windows, reduced to noting when a reply reaches them.
class BenchHost final : public LinkHost
{
  public:
    // Measures the stand link's cost on a pseudo-terminal that stands in for the port. Com1 is
    // pointed at the terminal's slave side, and TMyComm, StandLink and StandReactions are wired
    // together with BenchHost, whose only active part is appendExchangeLog calling onReply. First,
    // CPU use is sampled over an idle stretch. Then, for each sample, the first bytes of a reply
    // are written and read, and the time from writing the final zero byte to the reply reaching
    // the host is measured. The exit code is 0 only when all targets are met and no reply is lost,
    // 2 when one is missed, and 1 when setup fails.
    std::function<void()> onReply;

    bool testRunWindowExists() const override { return true; }
    bool exchangeLogShown() const override { return true; }
    void appendExchangeLog(const QString &) override
    {
        if (onReply)
            onReply();
    }
    bool stopEnabled() const override { return false; }
    void executeStop() override {}
    void enableGo() override {}
    void EnableNavigation() override {}
    int currentPointNumber() const override { return 1; }
    void startWarmUpCountdown(int) override {}
    void showSeatError(int, int) override {}
    bool errorModeChosen() const override { return false; }
    bool phaseCurrentA() const override { return false; }
    bool phaseCurrentC() const override { return false; }
    void setFictiveEnabled(FictiveInput, bool) override {}
    void uncheckFictive(FictiveInput) override {}
    QString warmUpTimeText() const override { return {}; }
    void setErrorText(const QString &) override {}
    void setModeCaption(const QString &) override {}
    void enableRunModes() override {}
    void showMessage(MessageKind, const QString &, const QString &) override {}
    bool askYesNo(const QString &, const QString &) override { return false; }
    void HandleSingleValue(const QString &) override {}
    void HandleSeatValue(const QString &) override {}
    void HandleEnergy(const QString &) override {}
    void PointDone() override {}
};

// Waits while still dispatching events. The precise timer keeps the short 2 ms waits close to
// their length.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Adds user and system time of the whole process, so time spent on any thread is counted.
double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// A single write call; a short write counts as failure.
bool writeAll(int fd, const char *data, size_t n)
{
    return ::write(fd, data, n) == static_cast<ssize_t>(n);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int seconds = 5;
    int samples = 1000;
    const QStringList args = app.arguments();
    // Each option needs a following value. A value that is not a number becomes 0 and is raised to
    // the minimum: 1 second or 10 samples. Unknown words are ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--samples"))
            samples = std::max(10, args[i + 1].toInt());
    }

    // The master side is non-blocking; grantpt and unlockpt must succeed before the slave named by
    // ptsname can be opened by the port.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    PortDevices devices;
    devices.setPath(TComNo::Com1, QString::fromLocal8Bit(ptsname(master)));

    SystemClock clock;
    TMyComm comm;
    comm.setDevices(devices);
    comm.setBaudRate(TBaudRate::BR___4800);
    comm.setComNo(TComNo::Com1);
    comm.setParity(TParity::paNone);
    comm.setByteSize(8);
    BenchHost host;
    StandLink link(clock, comm, host);
    StandReactions reactions(link, host);
    comm.Open();
    if (!comm.Connected()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(devices.path(TComNo::Com1)));
        return 1;
    }

    // (a) Idle: port open, nothing queued, nothing arriving.
    runEventLoopFor(200); // settle
    QElapsedTimer wall;
    // CPU and wall time are taken right around the idle loop, so the settle period is not counted.
    const double cpu0 = cpuSeconds();
    wall.start();
    runEventLoopFor(seconds * 1000);
    const double cpuUsed = cpuSeconds() - cpu0;
    const double wallSecs = double(wall.nsecsElapsed()) / 1e9;
    // For example, 0.02 s of CPU over 5 s of wall time gives 0.4 %.
    const double idlePercent = 100.0 * cpuUsed / wallSecs;

    // (b) Latency from the final 0 of a reply to its dispatch. The reply's
    // first bytes go ahead and are read; then the 0 is written and timed.
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(samples));
    int lost = 0;
    for (int i = 0; i < samples; ++i) {
        writeAll(master,
                 "1"
                 "12",
                 3);
        // The 2 ms wait lets the port read the first bytes, so the timed part covers only the
        // final byte.
        runEventLoopFor(2);
        QEventLoop loop;
        Steady::time_point t0, t1;
        bool got = false;
        host.onReply = [&] {
            t1 = Steady::now();
            got = true;
            loop.quit();
        };
        // A reply not seen within one second ends the wait and is counted as lost.
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        t0 = Steady::now();
        writeAll(master, "\0", 1);
        loop.exec();
        // Cleared so that a late append from the host cannot reach this sample's loop and flags
        // after they are gone.
        host.onReply = nullptr;
        if (got)
            latencies.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        else
            ++lost;
    }
    std::sort(latencies.begin(), latencies.end());
    // Takes index floor(p × n), capped at n − 1: with 1000 samples, p99 reads index 990 and the
    // median reads index 500.
    auto pct = [&](double p) {
        if (latencies.empty())
            return 0.0;
        const size_t k =
            std::min(latencies.size() - 1, static_cast<size_t>(p * double(latencies.size())));
        return latencies[k];
    };

    std::printf("idle CPU, port open, nothing queued: %.3f %% of one core over %.1f s "
                "(target < 1 %%)\n",
                idlePercent, wallSecs);
    std::printf("final 0 -> dispatch over %zu replies: median %.1f us, p99 %.1f us, max %.1f us "
                "(target median < 1000 us)%s\n",
                latencies.size(), pct(0.5), pct(0.99), latencies.empty() ? 0.0 : latencies.back(),
                lost ? qPrintable(QStringLiteral(", %1 lost").arg(lost)) : "");
    comm.Close();
    ::close(master);
    // Any missed target or lost reply gives exit code 2.
    const bool ok = idlePercent < 1.0 && pct(0.5) < 1000.0 && lost == 0;
    return ok ? 0 : 2;
}
