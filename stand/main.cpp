#include "appstart.h"
#include "database.h"
#include "settingsstore.h"
#include "singleinstance.h"

#include <QApplication>
#include <QMainWindow>

using namespace ostrev;

int main(int argc, char *argv[])
{
    SingleInstanceGuard guard(kStandMarker);
    useDecimalPoint();
    QApplication app(argc, argv);
    if (!guard.acquired()) {
        showFatal(kStandMarker, kSecondCopyMessage);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("OSTREV"));
    QApplication::setApplicationDisplayName(QStringLiteral("Solvenna OSTREV"));

    SettingsStore settings;
    Database db(DatabaseConfig::fromSettings(settings));
    QString error;
    if (!db.open(&error)) {
        showFatal(QStringLiteral("OSTREV"), kLostDataPrefix + error);
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("OSTREV v3.2"));
    window.resize(792, 526);
    window.show();
    return QApplication::exec();
}
