// SPDX-License-Identifier: GPL-3.0-or-later
#include "termination.h"

#include "linklog.h"
#include "standlink.h"

#include "stoprequests.h"

#include <QTimer>
#include <memory>

namespace ostrev
{

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent), m_requests(new os::StopRequests(this))
{
    // A missing socket pair is only logged; construction goes on.
    if (!m_requests->listening())
        qCWarning(lcLink) << "no socket pair for the termination signals";
    connect(m_requests, &os::StopRequests::received, this, [this](int signal) {
        qCInfo(lcLink) << "signal" << signal << "received: stopping";
        Q_EMIT received(signal);
    });
}

TerminationSignals::~TerminationSignals() = default;

void whenSent(StandLink &link, const QString &command, int boundMs, std::function<void()> done)
{
    // One context for both ways out; whichever comes first deletes it, which
    // also disconnects the other.
    auto *context = new QObject(&link);
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    // done runs at most once: the shared holder is emptied before the call, so a second trigger in
    // the same turn finds it empty. deleteLater defers the deletion, so the connection whose
    // lambda is running is not destroyed during the call.
    auto once = [context, finish] {
        context->deleteLater();
        if (*finish) {
            auto f = std::move(*finish);
            *finish = nullptr;
            f();
        }
    };
    QObject::connect(&link, &StandLink::commandSent, context, [command, once](const QString &t) {
        // Only a send of exactly this text counts; other commands written meanwhile are ignored.
        if (t == command)
            once();
    });
    // Parented to the context, so the timer dies when the send wins. It runs on Qt's own timing
    // rather than the link's Clock.
    auto *bound = new QTimer(context);
    bound->setSingleShot(true);
    QObject::connect(bound, &QTimer::timeout, context, [command, once] {
        qCWarning(lcLink) << "the command" << command << "did not go out in time";
        once();
    });
    bound->start(boundMs);
}

} // namespace ostrev
