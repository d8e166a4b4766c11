// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "linkhost.h"
#include "replysink.h"
#include "standlink.h"

namespace ostrev
{

// What the stand's replies set off: measured values to the run's statistics,
// the stand's errors and what each of them stops or repeats, its wiring, and
// the answers that complete a transaction. The link hands every framed reply
// here; the run and the windows are reached through LinkHost. UI-free.
//
// Attaches itself to the link for its lifetime.
class StandReactions : public ReplySink
{
  public:
    StandReactions(StandLink &link, LinkHost &host);
    ~StandReactions() override;
    StandReactions(const StandReactions &) = delete;
    StandReactions &operator=(const StandReactions &) = delete;

    void replyReceived(int kind, QString &text, const QByteArray &bytes) override;

  private:
    void HandleError(const QString &text);
    void HandleStatus(quint8 b);

    StandLink &m_link;
    LinkHost &m_host;
};

} // namespace ostrev
