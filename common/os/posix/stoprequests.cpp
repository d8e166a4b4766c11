// SPDX-License-Identifier: GPL-3.0-or-later
#include "stoprequests.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrev::os
{
namespace
{

// File-scope because the signal handler cannot reach the object: the handler writes to [1], the
// notifier reads [0].
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls here: the signal number goes into the pipe,
// the event loop does the rest.
void onSignal(int signal)
{
    // Signal numbers fit in a byte, so one byte per signal suffices.
    const unsigned char b = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}

} // namespace

StopRequests::StopRequests(QObject *parent) : QObject(parent)
{
    // Non-blocking, so a full pair drops bytes instead of blocking the handler. On failure
    // m_notifier stays null, so listening() is false and no handler is installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopRequests::onReadable);
    m_notifier = notifier;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by these signals resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

StopRequests::~StopRequests()
{
    // Default handling returns before the pair closes, so no late signal writes to a closed
    // descriptor.
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    delete m_notifier;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopRequests::onReadable()
{
    unsigned char b = 0;
    // Drains every queued byte, one received() per signal, until the non-blocking read finds
    // nothing.
    while (::read(g_pipe[0], &b, 1) == 1)
        Q_EMIT received(int(b));
}

} // namespace ostrev::os
