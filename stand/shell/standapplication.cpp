// SPDX-License-Identifier: GPL-3.0-or-later
#include "standapplication.h"

#include "database.h"
#include "dialogs.h"

#include <QLoggingCategory>

namespace ostrev
{

Q_LOGGING_CATEGORY(lcStandApp, "ostrev.shell")

bool StandApplication::notify(QObject *receiver, QEvent *event)
{
    // A DatabaseError thrown by any receiver's event handling is logged under the ostrev.shell
    // category and shown in an error box. The event then counts as unhandled, so notify returns
    // false.
    try {
        return QApplication::notify(receiver, event);
    } catch (const DatabaseError &e) {
        qCCritical(lcStandApp).noquote() << "database error:" << e.message();
        Dialogs::current().message(nullptr, Dialogs::Icon::Error, {}, e.message());
    }
    return false;
}

} // namespace ostrev
