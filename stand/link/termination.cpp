// SPDX-License-Identifier: GPL-3.0-or-later
#include "termination.h"

#include "linklog.h"
#include "standlink.h"

#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrev
{
namespace
{

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls here: the signal number goes into the pipe,
// the event loop does the rest.
void onSignal(int signal)
{
    const unsigned char b = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        qCWarning(lcLink) << "no socket pair for the termination signals";
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    delete m_notifier;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::onReadable()
{
    unsigned char b = 0;
    while (::read(g_pipe[0], &b, 1) == 1) {
        qCInfo(lcLink) << "signal" << int(b) << "received: stopping";
        Q_EMIT received(int(b));
    }
}

void whenSent(StandLink &link, const QString &command, int boundMs, std::function<void()> done)
{
    // One context for both ways out; whichever comes first deletes it, which
    // also disconnects the other.
    auto *context = new QObject(&link);
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    auto once = [context, finish] {
        context->deleteLater();
        if (*finish) {
            auto f = std::move(*finish);
            *finish = nullptr;
            f();
        }
    };
    QObject::connect(&link, &StandLink::commandSent, context, [command, once](const QString &t) {
        if (t == command)
            once();
    });
    auto *bound = new QTimer(context);
    bound->setSingleShot(true);
    QObject::connect(bound, &QTimer::timeout, context, [command, once] {
        qCWarning(lcLink) << "the command" << command << "did not go out in time";
        once();
    });
    bound->start(boundMs);
}

} // namespace ostrev
