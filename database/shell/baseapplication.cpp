// SPDX-License-Identifier: GPL-3.0-or-later
#include "baseapplication.h"

#include "database.h"
#include "dialogs.h"

#include <QLoggingCategory>

namespace ostrev::base
{

Q_LOGGING_CATEGORY(lcBaseApp, "ostrev.base")

bool BaseApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const DatabaseError &e) {
        showUncaught(e.message());
    } catch (const std::exception &e) {
        showUncaught(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void BaseApplication::showUncaught(const QString &text)
{
    // Every failure that lands here is a catch missing nearer to its cause.
    qCCritical(lcBaseApp).noquote() << "failure reached the event loop:" << text;
    if (m_display)
        m_display(text);
    else
        Dialogs::current().message(nullptr, Dialogs::Icon::Error, {}, text);
}

} // namespace ostrev::base
