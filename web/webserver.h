// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "webarchive.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QThreadPool>
#include <QUrlQuery>

namespace ostrev::web
{

// What the server takes from each request, and how much at once.
struct ServerLimits {
    // Request line, headers and body together. The view takes nothing but
    // short query values, so anything larger is refused.
    qint64 maxRequestBytes = 16 * 1024;
    // Requests being answered or waiting for a worker; beyond that the
    // server says it is busy at once instead of queueing without end.
    int maxInFlight = 32;
    // Workers, each with its own connection to the archive.
    int workers = 4;
};

// A finished answer, made on a worker and written on the server's thread.
struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// The read-only web view of the archive over HTTP. Everything runs on the
// thread that owns it except the archive statements, which run on a small
// pool of workers so that a slow query holds up one worker, not the server.
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT
  public:
    explicit WebServer(WebArchiveConfig config, ServerLimits limits = {},
                       QObject *parent = nullptr);
    ~WebServer() override;

    // Starts listening; the port actually taken (useful with port 0), or 0
    // with the reason in *error.
    quint16 listenOn(const QHostAddress &address, quint16 port, QString *error);

  protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

  private:
    void send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply,
              bool headOnly);
    Reply answer(const QString &path, const QUrlQuery &query,
                 std::chrono::steady_clock::time_point deadline);

    WebArchiveConfig m_config;
    ServerLimits m_limits;
    QThreadPool m_pool;
    int m_inFlight = 0;
    // Tells the workers' connections which server they belong to.
    const quint64 m_generation;
};

// "host:port", "[v6]:port" or ":port"; false when it is none of these.
bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port);

} // namespace ostrev::web
