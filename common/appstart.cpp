#include "appstart.h"

#include <QLocale>
#include <cstdio>

namespace ostrev {

void useDecimalPoint()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
}

void printFatal(const QString &caption, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

} // namespace ostrev
