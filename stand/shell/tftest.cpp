#include "tftest.h"

#include <QCloseEvent>

namespace ostrev {

TFTest::TFTest(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("FTest");
    resize(1000, 700);
}

void TFTest::SetupManual()
{
    setWindowTitle(QString::fromUtf16(u"Ручной режим"));
}

void TFTest::SetupRegulation()
{
    setWindowTitle(QString::fromUtf16(u"Режим регулировки"));
}

void TFTest::SetupVerification()
{
    setWindowTitle(QString::fromUtf16(u"Поверка"));
}

void TFTest::ClearGridTest() {}

void TFTest::closeEvent(QCloseEvent *event)
{
    event->accept();
    Q_EMIT closed();
}

} // namespace ostrev
