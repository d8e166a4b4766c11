// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "database.h"

#include <QDateTime>
#include <QList>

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
    QList<int> runs;
    QList<int> seats;
    QList<int> results;

    explicit ArchiveFixture(Database &db)
    {
        const int ce = db.insert("TTip", {{"PTip", "СЕ301"}, {"PIdentificator", "R33"}});
        const int merc = db.insert("TTip", {{"PTip", "Меркурий 230"}, {"PIdentificator", "ART"}});
        const int check = db.insert("TTest", {{"PNameTable", "Поверка"}});
        const int adjust = db.insert("TTest", {{"PNameTable", "Регулировка"}});
        tips = {ce, merc};
        tests = {check, adjust};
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
        db.writeTransaction([&] {
            for (const Run &r : all) {
                runs << db.insert(
                    "TMeasure",
                    {{"PDate", r.date}, {"PPointerTip", r.tip}, {"PPointerTest", r.test}});
                for (const Seat &s : r.seats) {
                    seats << db.insert("TPositionCH", {{"PSecIndex", runs.last()},
                                                       {"PPositionCh", s.position},
                                                       {"PNumber", QString::fromLatin1(s.number)},
                                                       {"PTotal", s.total}});
                    int point = 0;
                    for (double e : s.errors)
                        results << db.insert("TResult", {{"PSecIndex", seats.last()},
                                                         {"PPointNumber", ++point},
                                                         {"PPersentU", 100},
                                                         {"PPhaseUA", true},
                                                         {"PPhaseUB", true},
                                                         {"PPhaseUC", false},
                                                         {"PPersentI", 10.0},
                                                         {"PKM", "1"},
                                                         {"PMeasure", e},
                                                         {"PSKOMeasure", 0.01},
                                                         {"PMeasureMax", 1.0},
                                                         {"PMeasureMin", -1.0},
                                                         {"PCountMeasure", 5},
                                                         {"PTimeS", 10},
                                                         {"PAngle", 0}});
                }
            }
        });
    }

    static int count(Database &db, const QString &table)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Seats without their run and results without their seat.
    static int orphans(Database &db)
    {
        QSqlQuery q = db.exec(
            "SELECT (SELECT count(*) FROM \"TPositionCH\" WHERE \"PSecIndex\" NOT IN "
            "(SELECT \"PIndex\" FROM \"TMeasure\")) + (SELECT count(*) FROM \"TResult\" WHERE "
            "\"PSecIndex\" NOT IN (SELECT \"PIndex\" FROM \"TPositionCH\"))");
        return q.next() ? q.value(0).toInt() : -1;
    }
};

} // namespace ostrev::test
