#include "appstart.h"

#include <QLocale>
#include <QLoggingCategory>
#include <cstdio>

namespace ostrev
{

void useDecimalPoint()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
}

void setupLogging()
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nostrev.link.wire=false"));
}

void printFatal(const QString &caption, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

} // namespace ostrev
