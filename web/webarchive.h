// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "database.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

namespace ostrev::web
{

// A query ran past the time one request may take.
class TimeLimitExceeded : public DatabaseError
{
  public:
    TimeLimitExceeded() : DatabaseError(QStringLiteral("the query took too long")) {}
};

// One seat of a run as the search lists it.
struct SearchRow {
    int run = 0;
    QDateTime date;
    QString tip;
    QString identificator;
    QString test;
    int position = 0;
    QString number;
    int total = 0;
};

struct SearchResult {
    QList<SearchRow> rows;
    bool truncated = false; // more rows matched than are listed
};

struct ResultRow {
    int pointNumber = 0;
    QVariant persentU;
    bool phaseU[3] = {false, false, false};
    QVariant persentI;
    bool phaseI[3] = {false, false, false};
    QString km;
    QVariant measure;
    QVariant sko;
    QVariant measureMax;
    QVariant measureMin;
    QVariant timeS;
    QVariant countMeasure;
    bool beyondLimit = false;
};

struct SeatRow {
    int key = 0;
    int position = 0;
    QString number;
    int total = 0;
    QList<ResultRow> results;
};

struct RunDetail {
    int key = 0;
    QDateTime date;
    QString tip;
    QString identificator;
    QString test;
    QList<SeatRow> seats;
};

struct TipChoice {
    int key = 0;
    QString tip;
    QString identificator;
};

// Where the web view reads the archive, and as whom. On PostgreSQL the
// view logs in as its own login, a member of the viewer role, which the
// settings name apart from the stand's and the database program's login.
struct WebArchiveConfig {
    DatabaseConfig database;
    // How long one request's statements may run in all.
    std::chrono::milliseconds timeLimit{5000};
    static WebArchiveConfig fromSettings(const SettingsStore &settings);
};

// The archive as the web view reads it: a connection that cannot write,
// and only the statements the pages need, every value bound. One object
// per thread (a connection belongs to the thread that opened it).
class WebArchive
{
  public:
    explicit WebArchive(WebArchiveConfig config);
    ~WebArchive();
    WebArchive(const WebArchive &) = delete;
    WebArchive &operator=(const WebArchive &) = delete;

    // Opens the connection read-only; false with the reason in *error.
    bool open(QString *error);
    bool isOpen() const;
    QSqlDatabase connection() const;

    // The statements of one request must be done by `deadline`; a statement
    // still running then is stopped and throws TimeLimitExceeded.
    void setDeadline(std::chrono::steady_clock::time_point deadline);

    int schemaVersion();
    QList<TipChoice> tips();
    // Seats whose serial number starts with `prefix`, grouped by number,
    // newest run first; at most `limit`.
    SearchResult searchByNumber(const QString &prefix, int limit);
    // Runs of one meter type in a period of days (either end may be open),
    // newest first; at most `limit` seats.
    SearchResult searchByTip(int tipKey, const QDate &from, const QDate &to, int limit);
    // A run with its seats and their results; nothing when the run, its
    // type or its test is not in the archive.
    std::optional<RunDetail> run(int key);

  private:
    QSqlQuery exec(const QString &sql, const QVariantList &params = {});
    SearchResult readSearch(QSqlQuery &query, int limit);
    QString numberColumn() const;

    WebArchiveConfig m_config;
    QString m_connectionName;
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace ostrev::web
