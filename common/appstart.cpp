// SPDX-License-Identifier: GPL-3.0-or-later
#include "appstart.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <cstdio>

namespace ostrev
{

// Start-up helpers. The C locale without group separators becomes the default, and TZ names the
// zone file when unset. Debug output and ostrev.link.wire are off unless QT_LOGGING_RULES is set.
// Qt's Russian qtbase translations are installed when found, and printFatal writes the caption and
// text to stderr.
void useDecimalPoint()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
}

void readTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

void setupLogging()
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nostrev.link.wire=false"));
}

void installQtTranslations(QCoreApplication &app)
{
    // Parented to the application, so it lives as long as the application; it is deleted when
    // loading fails.
    auto *qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt; // the package with Qt's translations is not installed
}

void printFatal(const QString &caption, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

} // namespace ostrev
