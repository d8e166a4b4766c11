// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "database.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrev::archive
{
class PagedQueryModel;

// Reads a query's first page and counts its rows on a worker thread with a
// connection of its own, so that a query over the whole archive neither
// freezes the window nor lacks a way out: cancel() interrupts the statement
// the database is running. The result is handed to the model on the
// window's thread.
class BackgroundSelect : public QObject
{
    Q_OBJECT
  public:
    // `db` is the window thread's connection: its settings open the
    // worker's, and a server is asked through it to cancel the worker.
    explicit BackgroundSelect(Database &db, QObject *parent = nullptr);
    ~BackgroundSelect() override;

    // Starts reading what `model` would select (its count and first page).
    void start(const PagedQueryModel &model);
    void cancel();
    bool isRunning() const { return m_running; }

  Q_SIGNALS:
    // The first page is read before the rows are counted: it can be shown
    // while a count over the whole result goes on.
    void firstPageRead(QList<QList<QVariant>> firstPage);
    void finished(int rows, QList<QList<QVariant>> firstPage);
    void failed(QString message);
    void cancelled();

  private:
    struct Shared;
    void join();

    Database &m_db;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_running = false;
    quint64 m_generation = 0;
};

} // namespace ostrev::archive
