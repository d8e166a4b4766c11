// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the test run's environment (seats, warm-up, status
// panels, messages) and its port menu.
#include "tfmain.h"

#include "dialogs.h"
#include "tdm.h"
#include "testrunwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>

namespace ostrev
{
namespace
{

// Wraps a UTF-16 literal in a QString, so the Cyrillic message text reaches Qt without going
// through the source-file encoding.
QString tr16(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

// ---- what the test run asks of the main window ----------------------------------

bool TFMain::seatTicked(int seat) const
{
    // Seats are numbered 1 to 3 and map to rows 0 to 2 of the seat list; any other seat number
    // reads as unticked instead of indexing past the list.
    return seat >= 1 && seat <= 3 && CBUseCh->item(seat - 1)->checkState() == Qt::Checked;
}

void TFMain::tickSeat(int seat)
{
    // Uses the same 1 to 3 range as seatTicked and ignores other numbers; it only ever ticks a
    // seat and never unticks one.
    if (seat >= 1 && seat <= 3)
        CBUseCh->item(seat - 1)->setCheckState(Qt::Checked);
}

bool TFMain::warmupOn() const
{
    return CBProgon->isChecked();
}

QString TFMain::warmupTimeText() const
{
    // Returns the text exactly as typed; the controller turns it into a number later with
    // TextToFloat.
    return DBTimeSProg->text();
}

QString TFMain::warmupVoltageText() const
{
    return DBperUProg->text();
}

QString TFMain::warmupCurrentText() const
{
    return DBPerIProg->text();
}

int TFMain::testRow() const
{
    // The current index of the test program box, which is -1 when nothing is chosen, as
    // RunEnvironment requires.
    return DBLTest->currentIndex();
}

void TFMain::setErrorText(const QString &text)
{
    LError->setText(text);
}

void TFMain::showMessage(MessageKind kind, const QString &text, const QString &caption)
{
    // Error and Warning get their own icons; every other kind falls through to Information.
    const Dialogs::Icon icon = kind == MessageKind::Error     ? Dialogs::Icon::Error
                               : kind == MessageKind::Warning ? Dialogs::Icon::Warning
                                                              : Dialogs::Icon::Information;
    // While the test run window is visible it owns the box, so the message stays modal over the
    // window the operator is using; otherwise the main window owns it.
    QWidget *owner = m_test && m_test->isVisible() ? static_cast<QWidget *>(m_test) : this;
    Dialogs::current().message(owner, icon, caption, text);
}

bool TFMain::askYesNo(const QString &text, const QString &caption)
{
    QWidget *owner = m_test && m_test->isVisible() ? static_cast<QWidget *>(m_test) : this;
    // The question is always shown with the error icon, whatever its text.
    return Dialogs::current().question(owner, Dialogs::Icon::Error, caption, text);
}

// ---- port -----------------------------------------------------------------------

bool TFMain::ConnectPort()
{
    // The second port is used only when its menu item is ticked; with neither item ticked the port
    // number falls back to 1.
    m_port->setComNo(MCom1->isChecked() ? 1 : MCom2->isChecked() ? 2 : 1);
    m_port->purge();
    // A port that is already open makes this return false, so the click handlers below send no
    // status request.
    if (m_port->isOpen())
        return false;
    m_port->open();
    if (m_port->isOpen())
        return true;
    // Only a failed open reaches this message, and the caller's no-connection caption stays in
    // place.
    Dialogs::current().message(this, Dialogs::Icon::Plain, {},
                               tr16(u"COM порт не доступен. Выберите другой порт"));
    return false;
}

void TFMain::Mcom1Click()
{
    // The caption is reset before connecting, and a status request goes out only when ConnectPort
    // reports a fresh open.
    setLmode(noConnectionCaption());
    // The two menu items are kept exclusive by hand, and the tick has to be set before ConnectPort
    // reads it.
    MCom1->setChecked(true);
    MCom2->setChecked(false);
    if (ConnectPort())
        m_port->sendStatusRequest();
}

void TFMain::MCom2Click()
{
    // Does the same as Mcom1Click, but for the second port.
    setLmode(noConnectionCaption());
    MCom2->setChecked(true);
    MCom1->setChecked(false);
    if (ConnectPort())
        m_port->sendStatusRequest();
}

} // namespace ostrev
