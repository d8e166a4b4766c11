#include "database.h"
#include "dialogs.h"
#include "standapplication.h"

#include <QTest>
#include <QTimer>

using namespace ostrev;

class TstStandApplication : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void databaseErrorInAHandlerIsShown();
};

void TstStandApplication::databaseErrorInAHandlerIsShown()
{
    // A handler that meets a locked archive: the operator sees the message
    // and the program goes on (before, the process aborted).
    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    bool after = false;
    QTimer::singleShot(0, this, [] { throw DatabaseError("database is locked"); });
    QTimer::singleShot(10, this, [&] { after = true; });
    QTRY_VERIFY(after);
    QCOMPARE(dialogs.texts(), QStringList{"database is locked"});
    QCOMPARE(dialogs.shown.first().icon, Dialogs::Icon::Error);
    Dialogs::install(nullptr);
}

int main(int argc, char *argv[])
{
    StandApplication app(argc, argv);
    TstStandApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_standapplication.moc"
