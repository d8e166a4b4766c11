// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace ostrev
{

// Where the link hands each framed reply. The link frames, paces and
// supervises; what a reply means to the run (a measured value, an error of
// the stand, its wiring, the answer a transaction waits for) is decided by
// the sink.
//
// Called inside a poll step: what the sink asks of the link (StandLink::Delay,
// then, SendCommand, RestartTrans) happens in that order before the step
// goes on, and a modal message the sink shows holds the link.
class ReplySink
{
  public:
    virtual ~ReplySink() = default;
    // `kind` is the reply's first byte minus '0'; `text` its text (decoded for
    // display-coded kinds), which the sink may shorten for what follows;
    // `bytes` the bytes after the first, final 0 included.
    virtual void replyReceived(int kind, QString &text, const QByteArray &bytes) = 0;
};

} // namespace ostrev
