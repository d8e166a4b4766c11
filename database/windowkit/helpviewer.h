// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QTextBrowser;

namespace ostrev::base
{

// The program's help: HTML pages in the installation's "help" folder, one
// page per window, shown in a small browser with back and contents.
class HelpViewer : public QDialog
{
    Q_OBJECT
  public:
    explicit HelpViewer(QString helpFolder, QWidget *parent = nullptr);

    // The page of a topic number (0: the contents).
    static QString pageOfTopic(int topic);
    QString helpFolder() const { return m_folder; }
    // Shows the page; false (and a message) when the help is not there.
    bool showTopic(int topic);
    QString currentPage() const;

  private:
    QString m_folder;
    QTextBrowser *m_browser;
};

} // namespace ostrev::base
