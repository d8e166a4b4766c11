// SPDX-License-Identifier: GPL-3.0-or-later
// Writes to an archive from a separate process, for the test of two programs
// working on one database at once.
//   ostrev_dbwriter runs|types COUNT sqlite FILE
//   ostrev_dbwriter runs|types COUNT postgresql HOST PORT USER NAME
#include "database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

using namespace ostrev;

namespace
{

// Adds one run: a TMeasure row pointing at the given tip and test, three TPositionCH rows under
// it, and five TResult rows under each of those. That makes 1 + 3 + 15 = 19 inserts, all inside a
// single writeTransaction call.
void writeRun(Database &db, int tip, int test, int i)
{
    db.writeTransaction([&] {
        // The value insert returns becomes the PSecIndex of the three position rows. In the same
        // way, each position's value becomes the PSecIndex of its five results.
        const int run = db.insert("TMeasure", {{"PDate", QDateTime::currentDateTime()},
                                               {"PPointerTip", tip},
                                               {"PPointerTest", test}});
        for (int seat = 1; seat <= 3; ++seat) {
            // PNumber carries the step and the seat, so step 3, seat 2 gives "N3-2".
            const int position =
                db.insert("TPositionCH", {{"PSecIndex", run},
                                          {"PPositionCh", seat},
                                          {"PNumber", QString("N%1-%2").arg(i).arg(seat)},
                                          {"PTotal", 1}});
            for (int point = 1; point <= 5; ++point)
                db.insert("TResult", {{"PSecIndex", position},
                                      {"PPointNumber", point},
                                      {"PKM", "0.5 L"},
                                      {"PMeasure", 0.125}});
        }
    });
}

// Each step inserts a TTip named W<i> and then updates that same row in the same transaction, so
// the test sees an insert and an update together.
void editType(Database &db, int i)
{
    db.writeTransaction([&] {
        const int tip = db.insert("TTip", {{"PTip", QString("W%1").arg(i)},
                                           {"PIdentificator", "x"},
                                           {"PMaker", "m"},
                                           {"PClassT", 1.0}});
        // The update finds the new row by the key that insert returned.
        db.exec("UPDATE \"TTip\" SET \"PMaker\" = ? WHERE \"PIndex\" = ?", {"edited", tip});
    });
}

} // namespace

// The arguments are read by position: a[1] is the mode, a[2] the count, a[3] the backend, and from
// a[4] on the file or the server's host, port, user and name.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // Fewer than five arguments cannot name a mode, a count, a backend and a file. Exit code 2
    // means bad usage and 1 means a database failure.
    if (a.size() < 5) {
        std::fprintf(stderr, "usage: ostrev_dbwriter runs|types COUNT sqlite FILE | postgresql "
                             "HOST PORT USER NAME\n");
        return 2;
    }
    DatabaseConfig config;
    // "postgresql" with fewer than eight arguments falls through to the else branch, and a[4] is
    // then taken as an SQLite file name.
    if (a[3] == "postgresql" && a.size() >= 8) {
        config.backend = schema::Backend::PostgreSQL;
        config.host = a[4];
        config.port = a[5].toInt();
        config.user = a[6];
        config.name = a[7];
    } else {
        config.sqliteFile = a[4];
    }
    Database db(config);
    QString error;
    if (!db.open(&error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 1;
    }
    // A COUNT that is not a number gives 0 from toInt, so the loop below then writes nothing.
    const int count = a[2].toInt();
    try {
        // The smallest existing keys of TTip and TTest become the run's pointers. On an empty
        // table MIN gives NULL, which toInt turns into 0.
        QSqlQuery q = db.exec("SELECT MIN(\"PIndex\") FROM \"TTip\"");
        q.next();
        const int tip = q.value(0).toInt();
        q = db.exec("SELECT MIN(\"PIndex\") FROM \"TTest\"");
        q.next();
        const int test = q.value(0).toInt();
        q.finish(); // an open read would pin an old snapshot and block our writes
        for (int i = 0; i < count; ++i) {
            // Any mode other than "runs" edits types.
            if (a[1] == "runs")
                writeRun(db, tip, test, i);
            else
                editType(db, i);
        }
    } catch (const DatabaseError &e) {
        // A DatabaseError from any read or write of the loop ends the process with its message and
        // exit code 1.
        std::fprintf(stderr, "write: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
