// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simclock.h"
#include "standmodel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

namespace standsim
{

// Plays the stand model on a pseudo-terminal: bytes from the line go into the
// model, its replies go out; the model's due times drive one timer. A control
// channel on stdin injects faults. Everything is event driven.
class PtyServer : public QObject
{
    Q_OBJECT
  public:
    struct Options {
        QString linkPath;       // symlink to the slave device, optional
        QString transcriptPath; // every byte both ways, optional
        bool verbose = false;   // the model's trace on stderr
        bool control = true;    // read commands from stdin
    };

    PtyServer(StandModel &model, const Clock &clock, Options options, QObject *parent = nullptr);
    ~PtyServer() override;

    bool open(QString *error);
    QString slavePath() const { return m_slavePath; }

  Q_SIGNALS:
    void quitRequested();

  private:
    void onMasterReadable();
    void onMasterWritable();
    void onStdinReadable();
    void onTimer();
    void retryRead();
    void pump();
    void flushOut();
    void closeLine();
    void removeLink();
    void transcript(const char *direction, const QByteArray &bytes, const QString &note);
    void say(const QString &line);

    StandModel &m_model;
    const Clock &m_clock;
    Options m_options;

    int m_master = -1;
    int m_slave = -1; // held open so the line stays up while no client has it
    QString m_slavePath;
    bool m_linkMade = false;

    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<QSocketNotifier> m_stdinNotifier;
    QTimer m_timer;
    QTimer m_retry;
    QByteArray m_pendingOut;
    QByteArray m_stdinBuffer;
    QFile m_transcript;
    QElapsedTimer m_since;
};

} // namespace standsim
