// SPDX-License-Identifier: GPL-3.0-or-later
#include "appstart.h"
#include "database.h"
#include "dialogs.h"
#include "standapplication.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace ostrev;

class TstStandApplication : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void databaseErrorInAHandlerIsShown();
    void qtOwnDialogsSpeakRussian();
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

void TstStandApplication::qtOwnDialogsSpeakRussian()
{
    // Standard buttons, file, print and preview dialogs come from Qt itself.
    if (QLibraryInfo::path(QLibraryInfo::TranslationsPath).isEmpty() ||
        !QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
        QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
    installQtTranslations(*qApp);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf16(u"Отмена"));
}

int main(int argc, char *argv[])
{
    StandApplication app(argc, argv);
    TstStandApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_standapplication.moc"
