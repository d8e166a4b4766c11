// SPDX-License-Identifier: GPL-3.0-or-later
#include "helpviewer.h"

#include "dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrev::base
{

// The help folder is the browser's search path, so relative links between pages resolve inside it;
// external links are not handed to the desktop.
HelpViewer::HelpViewer(QString helpFolder, QWidget *parent)
    : QDialog(parent), m_folder(std::move(helpFolder)), m_browser(new QTextBrowser(this))
{
    setWindowTitle(QStringLiteral("Справка: База данных OSTREV"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(760, 600);
    m_browser->setOpenExternalLinks(false);
    m_browser->setSearchPaths({m_folder});
    auto *bar = new QToolBar(this);
    bar->addAction(QStringLiteral("Назад"), m_browser, &QTextBrowser::backward);
    // Contents is topic 0, which pageOfTopic maps to index.html through its default branch.
    bar->addAction(QStringLiteral("Содержание"), this, [this] { showTopic(0); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(m_browser);
}

// Unlisted numbers, including 0 and negatives, give index.html; for example topic 9 gives
// query.html and topic 8 gives index.html.
QString HelpViewer::pageOfTopic(int topic)
{
    switch (topic) {
    case 4:
        return QStringLiteral("types.html");
    case 5:
        return QStringLiteral("tests.html");
    case 6:
        return QStringLiteral("archive.html");
    case 7:
        return QStringLiteral("queryresults.html");
    case 9:
        return QStringLiteral("query.html");
    case 14:
        return QStringLiteral("reports.html");
    case 15:
        return QStringLiteral("journal.html");
    default:
        return QStringLiteral("index.html");
    }
}

bool HelpViewer::showTopic(int topic)
{
    const QString path = QDir(m_folder).filePath(pageOfTopic(topic));
    // When the page file is missing, the message is parented to the viewer's parent, the viewer is
    // not shown, and false is returned; the path appears with native separators.
    if (!QFileInfo(path).isFile()) {
        Dialogs::current().message(parentWidget(), Dialogs::Icon::Error, QString(),
                                   QStringLiteral("Не найден файл справки ") +
                                       QDir::toNativeSeparators(path));
        return false;
    }
    m_browser->setSource(QUrl::fromLocalFile(path));
    // Raising and activating brings an already open viewer to the front showing the new page.
    show();
    raise();
    activateWindow();
    return true;
}

QString HelpViewer::currentPage() const
{
    // Returns only the file name, such as "types.html", so it can be compared with pageOfTopic
    // whatever the folder.
    return QFileInfo(m_browser->source().toLocalFile()).fileName();
}

} // namespace ostrev::base
