// SPDX-License-Identifier: GPL-3.0-or-later
#include "programend.h"

#include "standlink.h"
#include "termination.h"
#include "testrunwindow.h"
#include "tfmain.h"

namespace ostrev
{

ProgramEnd::ProgramEnd(TFMain &main, TFTest &test, StandLink &link, std::function<void()> quit,
                       QObject *parent)
    : QObject(parent), m_main(main), m_test(test), m_link(link), m_quit(std::move(quit))
{
    connect(&m_main, &TFMain::closed, this, &ProgramEnd::stopThenQuit);
}

void ProgramEnd::terminate()
{
    m_main.closeWithoutAsking();
}

void ProgramEnd::stopThenQuit()
{
    if (m_ending)
        return;
    m_ending = true;
    // The test run window stops its run on close: the queue is emptied and
    // the status request, which switches the source off, queued.
    m_test.close();
    if (m_link.pending(QStringLiteral(">")))
        whenSent(m_link, QStringLiteral(">"), kStopOnWireBoundMs, m_quit);
    else
        m_quit();
}

} // namespace ostrev
