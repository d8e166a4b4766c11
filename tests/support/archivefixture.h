// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "database.h"
#include "runrecord.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>

namespace ostrev::test
{

// A small archive the query and browser tests know by heart:
//
//   run  date              type                   test           seats: number (seat, verdict)
//   errors 1    2004-06-01 10:00  СЕ301 / R33            Поверка        123456 (1, 1) -0.7 0.2; 555
//   (2, 2) 0.5 1.3 2    2005-03-10 12:00  Меркурий 230 / ART     Поверка        123456 (1, 1) -0.5
//   0.6 3    2006-07-20 09:30  СЕ301 / R33            Регулировка    1234 (3, 2) 0.5 4 2005-01-01
//   00:00  Меркурий 230 / ART     Регулировка    99 (1, 0) 0 5    2004-06-01 10:00  СЕ301 / R33
//   Поверка        888 (2, 1) 0.1
//
// Every result has the limits 1.0 / -1.0; points are numbered from 1 in
// each seat.
struct ArchiveFixture {
    QList<int> tips;  // СЕ301, Меркурий 230
    QList<int> tests; // Поверка, Регулировка
    // runs gets one key per entry of `all`, in that order, so runs[0] is the first 2004 run and
    // runs[4] the later run with the same date, type and test.
    QList<int> runs;
    // seats holds every run's TPositionCH keys, run after run, each run's block in PIndex order.
    QList<int> seats;
    // results holds every seat's TResult keys, seat after seat, in the order of seats.
    QList<int> results;

    // The type and test rows are inserted before the transaction; only the runs with their seats
    // and points go through writeTransaction.
    explicit ArchiveFixture(Database &db)
    {
        const int ce = db.insert("TTip", {{"PTip", "СЕ301"}, {"PIdentificator", "R33"}});
        const int merc = db.insert("TTip", {{"PTip", "Меркурий 230"}, {"PIdentificator", "ART"}});
        const int check = db.insert("TTest", {{"PNameTable", "Поверка"}});
        const int adjust = db.insert("TTest", {{"PNameTable", "Регулировка"}});
        tips = {ce, merc};
        tests = {check, adjust};
        // Each entry of errors becomes one point of the seat; total is copied to the seat
        // unchanged.
        struct Seat {
            int position;
            const char *number;
            int total;
            QList<double> errors;
        };
        struct Run {
            QDateTime date;
            int tip, test;
            QList<Seat> seats;
        };
        // Runs 1 and 5 share date, type and test but differ in seats, and run 4 is dated before
        // run 2, so the insertion order differs from the date order.
        const QList<Run> all = {
            {QDateTime(QDate(2004, 6, 1), QTime(10, 0)),
             ce,
             check,
             {{1, "123456", 1, {-0.7, 0.2}}, {2, "555", 2, {0.5, 1.3}}}},
            {QDateTime(QDate(2005, 3, 10), QTime(12, 0)),
             merc,
             check,
             {{1, "123456", 1, {-0.5, 0.6}}}},
            {QDateTime(QDate(2006, 7, 20), QTime(9, 30)), ce, adjust, {{3, "1234", 2, {0.5}}}},
            {QDateTime(QDate(2005, 1, 1), QTime(0, 0)), merc, adjust, {{1, "99", 0, {0.0}}}},
            {QDateTime(QDate(2004, 6, 1), QTime(10, 0)), ce, check, {{2, "888", 1, {0.1}}}},
        };
        // All five runs go in one write transaction, and keys() reads each run's rows back inside
        // it, right after insertRun.
        db.writeTransaction([&] {
            for (const Run &r : all) {
                archive::RunRecord run;
                run.date = r.date;
                run.typeKey = r.tip;
                run.testKey = r.test;
                for (const Seat &s : r.seats) {
                    archive::RunSeat seat;
                    seat.position = s.position;
                    seat.number = QString::fromLatin1(s.number);
                    seat.total = s.total;
                    // The counter restarts for each seat, so a seat with two errors gets points 1
                    // and 2.
                    int point = 0;
                    for (double e : s.errors) {
                        archive::RunPoint p;
                        p.pointNumber = ++point;
                        // Every point gets these same fixed settings; only measure varies from
                        // point to point.
                        p.percentU = 100;
                        p.phaseUA = true;
                        p.phaseUB = true;
                        p.phaseUC = false;
                        p.percentI = 10.0;
                        p.km = QStringLiteral("1");
                        p.measure = e;
                        p.sko = 0.01;
                        p.measureMax = 1.0;
                        p.measureMin = -1.0;
                        p.countMeasure = 5;
                        p.timeS = 10;
                        seat.points << p;
                    }
                    run.seats << seat;
                }
                // The seat keys are read back from the database by the new run's key, not taken
                // from the record.
                runs << archive::insertRun(db, run);
                seats << keys(db, "TPositionCH", runs.last());
                // Starts at the first key appended for this run, assuming one TPositionCH row per
                // listed seat: after run 1 with two seats i runs 0..1, and after run 2 only i = 2.
                for (int i = seats.size() - static_cast<int>(r.seats.size()); i < seats.size(); ++i)
                    results << keys(db, "TResult", seats[i]);
            }
        });
    }

    // Keys of the rows under `parent`, in the order they were written.
    static QList<int> keys(Database &db, const char *table, int parent)
    {
        // The table name is spliced in through %1 because a bound value cannot name a table; only
        // parent is bound.
        QSqlQuery q =
            db.exec(QStringLiteral("SELECT \"PIndex\" FROM \"%1\" WHERE \"PSecIndex\" = ? "
                                   "ORDER BY \"PIndex\"")
                        .arg(QLatin1String(table)),
                    {parent});
        QList<int> found;
        // A failed query or a parent without rows gives an empty list.
        while (q.next())
            found << q.value(0).toInt();
        return found;
    }

    static int count(Database &db, const QString &table)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        // -1 marks a query that gave no row, unlike a real count of 0.
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Seats without their run and results without their seat.
    static int orphans(Database &db)
    {
        // Adds both orphan counts, so 0 means every seat has its run and every result its seat.
        QSqlQuery q = db.exec(
            "SELECT (SELECT count(*) FROM \"TPositionCH\" WHERE \"PSecIndex\" NOT IN "
            "(SELECT \"PIndex\" FROM \"TMeasure\")) + (SELECT count(*) FROM \"TResult\" WHERE "
            "\"PSecIndex\" NOT IN (SELECT \"PIndex\" FROM \"TPositionCH\"))");
        return q.next() ? q.value(0).toInt() : -1;
    }
};

} // namespace ostrev::test
