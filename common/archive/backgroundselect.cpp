// SPDX-License-Identifier: GPL-3.0-or-later
#include "backgroundselect.h"

#include "pagedquerymodel.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlRecord>
#include <sqlite3.h>

namespace ostrev::archive
{

// Failures of background reads are logged under this category when they are handed back on the
// window's thread.
Q_LOGGING_CATEGORY(lcBackground, "ostrev.db.background")

struct BackgroundSelect::Shared {
    // Guards the three fields below, which the window's thread (cancel) and the worker both touch.
    std::mutex mutex;
    sqlite3 *sqlite = nullptr; // the worker's connection while it runs a statement
    int serverPid = 0;         // the worker's server process (PostgreSQL)
    // Set once by cancel(). The worker checks it after publishing its handles and again after the
    // first page, and at the end it turns any outcome into Cancelled.
    bool cancelled = false;
};

BackgroundSelect::BackgroundSelect(Database &db, QObject *parent) : QObject(parent), m_db(db) {}

BackgroundSelect::~BackgroundSelect()
{
    // Cancelling before joining keeps the destructor from waiting for a long statement to finish
    // on its own.
    cancel();
    join();
}

void BackgroundSelect::join()
{
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
}

void BackgroundSelect::start(const PagedQueryModel &model)
{
    // A running read is cancelled and waited for first, so at most one worker thread exists at a
    // time.
    cancel();
    join();
    // Each start gets fresh shared state. The worker holds its own shared_ptr, so the state
    // outlives a later start that replaces m_shared.
    m_shared = std::make_shared<Shared>();
    m_running = true;
    // Everything the worker needs is copied here on the window's thread; the lambda captures these
    // copies, not the model.
    const DatabaseConfig config = m_db.config();
    const QString countSql = model.countStatement();
    const QString pageSql = model.pageStatement();
    const QVariantList params = model.parameters();
    std::shared_ptr<Shared> shared = m_shared;
    // The generation lets results of a replaced start be dropped: each posted call compares its
    // number with m_generation.
    const quint64 generation = ++m_generation;

    m_thread = std::thread([this, shared, generation, config, countSql, pageSql, params] {
        enum class End { Done, Failed, Cancelled };
        End end = End::Done;
        QString message;
        int rows = 0;
        QList<QList<QVariant>> page;
        {
            // The worker opens its own connection from the same settings; it is closed at the end
            // of this block.
            Database worker(config);
            QString error;
            if (!worker.open(&error)) {
                end = End::Failed;
                message = error;
            } else {
                try {
                    int pid = 0;
                    if (config.backend == schema::Backend::PostgreSQL) {
                        // The server process id is what cancel() passes to pg_cancel_backend
                        // through the window's connection.
                        QSqlQuery q = worker.exec(QStringLiteral("SELECT pg_backend_pid()"));
                        pid = q.next() ? q.value(0).toInt() : 0;
                    }
                    {
                        std::lock_guard lock(shared->mutex);
                        const QVariant handle = worker.connection().driver()->handle();
                        // The driver handle holds a sqlite3 pointer only for the SQLite driver;
                        // for other backends the field stays null.
                        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
                            shared->sqlite = *static_cast<sqlite3 *const *>(handle.constData());
                        shared->serverPid = pid;
                        // A cancel() that came before the handles were published could not
                        // interrupt anything, so the flag is checked once they are in place.
                        if (shared->cancelled)
                            throw DatabaseError(QStringLiteral("cancelled"));
                    }
                    QVariantList pageParams = params;
                    // The page statement's extra placeholders get the page size and offset 0,
                    // after the filter's values.
                    pageParams << PagedQueryModel::kPageSize << 0;
                    {
                        QSqlQuery q = worker.exec(pageSql, pageParams);
                        const int columns = q.record().count();
                        while (q.next()) {
                            QList<QVariant> row;
                            row.reserve(columns);
                            for (int c = 0; c < columns; ++c)
                                row << q.value(c);
                            page << row;
                        }
                    }
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, page] {
                            if (generation == m_generation)
                                Q_EMIT firstPageRead(page);
                        },
                        Qt::QueuedConnection);
                    {
                        std::lock_guard lock(shared->mutex);
                        if (shared->cancelled)
                            throw DatabaseError(QStringLiteral("cancelled"));
                    }
                    // A first page shorter than the page size is the whole result, so its size is
                    // the row count and the count statement is skipped.
                    if (page.size() < PagedQueryModel::kPageSize) {
                        rows = int(page.size()); // all there is: no need to count
                    } else {
                        QSqlQuery q = worker.exec(countSql, params);
                        rows = q.next() ? q.value(0).toInt() : 0;
                    }
                } catch (const DatabaseError &e) {
                    end = End::Failed;
                    message = e.message();
                }
                std::lock_guard lock(shared->mutex);
                // The handle and pid are cleared under the lock before the connection closes, so
                // cancel() never interrupts or cancels a connection that is already gone.
                shared->sqlite = nullptr;
                shared->serverPid = 0;
                // An interrupted statement fails with an error; the flag reports that outcome as
                // Cancelled instead of Failed.
                if (shared->cancelled)
                    end = End::Cancelled;
            }
        }
        // Handed over on the window's thread; the destructor joins this
        // thread first, so `this` is still there when the call is posted.
        QMetaObject::invokeMethod(
            this,
            [this, generation, end, message, rows, page = std::move(page)]() mutable {
                if (generation != m_generation)
                    return; // a later start replaced this one
                // Posting this call is the worker's last step, so join() here returns as soon as
                // the thread body ends.
                join();
                switch (end) {
                case End::Done:
                    Q_EMIT finished(rows, std::move(page));
                    break;
                case End::Failed:
                    qCWarning(lcBackground) << message;
                    Q_EMIT failed(message);
                    break;
                case End::Cancelled:
                    Q_EMIT cancelled();
                    break;
                }
            },
            Qt::QueuedConnection);
    });
}

void BackgroundSelect::cancel()
{
    if (!m_shared)
        return;
    int pid = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        // A repeated cancel does nothing once the flag is set.
        if (m_shared->cancelled)
            return;
        m_shared->cancelled = true;
        // Safe from another thread while the connection is open; the
        // worker clears the handle under this lock before it closes.
        if (m_shared->sqlite)
            sqlite3_interrupt(m_shared->sqlite);
        pid = m_shared->serverPid;
    }
    // The server is asked to cancel through the window thread's connection; a failure is only
    // logged.
    if (pid > 0 && m_db.isOpen()) {
        try {
            m_db.exec(QStringLiteral("SELECT pg_cancel_backend(?)"), {pid});
        } catch (const DatabaseError &e) {
            qCWarning(lcBackground) << "cancel:" << e.message();
        }
    }
}

} // namespace ostrev::archive
