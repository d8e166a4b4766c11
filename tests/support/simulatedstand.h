// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "clock.h"
#include "fakeport.h"
#include "standmodel.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <memory>

namespace ostrev::test
{

// The simulated installation's model behind a fake port, both on one virtual
// clock: what the program writes reaches the model, what the model says comes
// back through the port, and time moves from one due time to the next.
struct SimulatedStand {
    VirtualClock clock;
    FakePort port{&clock};
    std::unique_ptr<standsim::StandModel> stand;
    // Windows on the program's side need their queued events delivered
    // between the steps.
    bool processEvents = false;
    qsizetype forwarded = 0;

    explicit SimulatedStand(const standsim::SimConfig &config = {})
        : stand(std::make_unique<standsim::StandModel>(config, clock))
    {
    }

    // One exchange at the present time.
    void exchange()
    {
        const QByteArray &written = port.written();
        if (written.size() > forwarded) {
            stand->receive(written.mid(forwarded));
            forwarded = written.size();
        }
        stand->poll();
        for (const standsim::Chunk &c : stand->takeOutput())
            port.inject(c.bytes);
        if (processEvents)
            QCoreApplication::processEvents();
        clock.advance(0);
    }

    // Runs both sides until `done` or `limitMs` of virtual time.
    bool runUntil(const std::function<bool()> &done, qint64 limitMs)
    {
        const qint64 end = clock.nowMs() + limitMs;
        while (clock.nowMs() < end) {
            exchange();
            if (done())
                return true;
            qint64 next = end;
            if (clock.nextDueMs() >= 0)
                next = std::min(next, clock.nextDueMs());
            if (auto due = stand->nextDue())
                next = std::min(next, *due);
            next = std::max(next, clock.nowMs() + 1);
            clock.advance(next - clock.nowMs());
        }
        return done();
    }
};

} // namespace ostrev::test
