// SPDX-License-Identifier: GPL-3.0-or-later
#include "appstart.h"

#include <QApplication>
#include <QMessageBox>

namespace ostrev
{

void showFatal(const QString &caption, const QString &text)
{
    printFatal(caption, text);
    // A message box needs a QApplication; with a console-only application object or none at all,
    // the printed text is all that is shown.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

} // namespace ostrev
