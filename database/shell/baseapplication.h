// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <functional>

namespace ostrev::base
{

// The database program's application object. A failure that no window
// caught (a database error out of a view's timer, a damaged page met while
// scrolling) would abort the program from the event loop; here it is logged
// and shown through the program's general error display, and the program
// goes on.
class BaseApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;

    // Where such a failure is shown: the frame's error display once it
    // exists; until then an error box without an owner.
    void setErrorDisplay(std::function<void(const QString &)> display)
    {
        m_display = std::move(display);
    }

  private:
    void showUncaught(const QString &text);

    std::function<void(const QString &)> m_display;
};

} // namespace ostrev::base
