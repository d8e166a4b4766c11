// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleinstance.h"

#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrev;

class TstSingleInstance : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void secondCopyIsRefused();
    void programsDoNotBlockEachOther();
    void crashedHolderDoesNotBlock();
};

void TstSingleInstance::secondCopyIsRefused()
{
    SingleInstanceGuard first(kStandMarker);
    QVERIFY(first.acquired());
    SingleInstanceGuard second(kStandMarker);
    QVERIFY(!second.acquired());
}

void TstSingleInstance::programsDoNotBlockEachOther()
{
    SingleInstanceGuard stand(kStandMarker);
    SingleInstanceGuard database(kDatabaseMarker);
    QVERIFY(stand.acquired());
    QVERIFY(database.acquired());
}

void TstSingleInstance::crashedHolderDoesNotBlock()
{
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        SingleInstanceGuard held(kStandMarker);
        char ok = held.acquired() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    QCOMPARE(read(ready[0], &ok, 1), ssize_t(1));
    QCOMPARE(ok, '1');
    {
        SingleInstanceGuard whileAlive(kStandMarker);
        QVERIFY(!whileAlive.acquired());
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    SingleInstanceGuard afterCrash(kStandMarker);
    QVERIFY(afterCrash.acquired());
}

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
