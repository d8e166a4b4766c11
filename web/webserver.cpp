// SPDX-License-Identifier: GPL-3.0-or-later
#include "webserver.h"

#include "webpages.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <atomic>

// Log category for the web view, with info messages enabled by default so that the one-line
// request log written by finish in handleRequest appears without extra configuration.
Q_LOGGING_CATEGORY(lcWeb, "ostrev.web", QtInfoMsg)

namespace ostrev::web
{
namespace
{

using Clock = std::chrono::steady_clock;

// Cap on the seats a single search returns, passed to both archive search calls.
constexpr int kSearchLimit = 100;
// Dynamic socket property holding the bytes seen since the last complete request; GuardedTcpServer
// adds to it and handleRequest resets it to 0.
constexpr const char *kReadSinceRequest = "ostrevReadSinceRequest";
// Dynamic socket property set once a connection has been sent the fixed 413 refusal; both the read
// counter and handleRequest stop working on such a socket.
constexpr const char *kRefused = "ostrevRefused";

// Workers keep one archive connection each for as long as they live; a
// connection made for another server (a test starts several) is replaced.
struct WorkerArchive {
    // The m_generation of the server that opened this archive; 0 matches no server because the
    // counter is pre-incremented and starts servers at 1.
    quint64 generation = 0;
    std::unique_ptr<WebArchive> archive;
};
// One per pool thread, so each worker reuses its own connection across requests, and the
// connection is destroyed when the thread ends.
thread_local WorkerArchive t_worker;

// Atomic so that servers built on different threads still get distinct numbers.
std::atomic<quint64> g_generations{0};

// The json flag picks the shape: a compact {"error": message} object, or the HTML error page for
// the same status and message.
Reply errorReply(int status, const QString &message, bool json)
{
    Reply r;
    r.status = status;
    if (json) {
        r.contentType = "application/json";
        r.body = QJsonDocument(QJsonObject{{"error", message}}).toJson(QJsonDocument::Compact);
    } else {
        r.contentType = "text/html; charset=utf-8";
        r.body = pages::errorPage(status, message);
    }
    return r;
}

Reply htmlReply(QByteArray body)
{
    return Reply{200, "text/html; charset=utf-8", std::move(body), {}};
}

Reply jsonReply(const QJsonObject &object, int status = 200)
{
    return Reply{
        status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

const QString kNotFound = QStringLiteral("Страница не найдена.");
const QString kBusy = QStringLiteral("Сервер занят, повторите запрос позже.");
const QString kTooLong = QStringLiteral("Запрос выполнялся слишком долго, повторите его позже.");
const QString kUnavailable = QStringLiteral("Архив сейчас недоступен.");

// The paths the view answers. Each run key is a plain positive number;
// anything else under /run/ is no page. The issued protocols and their
// check pages join this table when the archive keeps a register of them.
enum class Route { None, Style, Search, SearchApi, Found, FoundApi, Run, RunApi, Health };

// Only run paths write *key. Example: "/api/run/42" captures "api/" and "42", so *key becomes 42
// and the route is RunApi. "/run/0", "/run/042" and "/run/x" match nothing and give None. At most
// nine digits keeps toInt within int range.
Route route(const QString &path, int *key)
{
    if (path == QLatin1String("/"))
        return Route::Search;
    if (path == QLatin1String("/search"))
        return Route::Found;
    if (path == QLatin1String("/api/search"))
        return Route::FoundApi;
    if (path == QLatin1String("/health"))
        return Route::Health;
    if (path == QLatin1String("/style.css"))
        return Route::Style;
    static const QRegularExpression run(QStringLiteral("^/(api/)?run/([1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch m = run.match(path);
    if (m.hasMatch()) {
        *key = m.captured(2).toInt();
        return m.capturedLength(1) > 0 ? Route::RunApi : Route::Run;
    }
    return Route::None;
}

// Decides whether errors are sent as JSON; Health counts as API because it only ever answers JSON.
bool isApi(Route r)
{
    return r == Route::SearchApi || r == Route::FoundApi || r == Route::RunApi ||
           r == Route::Health;
}

// The path for the log: its encoded form (no line breaks or control
// characters from a request reach the log) and the names of the query
// values, never the values themselves (a serial number is the customer's).
QString loggedPath(const QUrl &url)
{
    // Example: "/search?number=123&type=5" is logged as "/search?number&type". Each name is cut to
    // 32 characters and the whole string to 200.
    QString out = url.path(QUrl::FullyEncoded);
    if (url.hasQuery()) {
        QStringList names;
        for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyEncoded))
            names << item.first.left(32);
        out += '?' + names.join('&');
    }
    return out.left(200);
}

// QMetaEnum gives the enumerator name, which is upper-cased for the log; a value with no single
// key logs as "?".
QByteArray methodName(QHttpServerRequest::Method method)
{
    const char *key =
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(method));
    return key ? QByteArray(key).toUpper() : QByteArrayLiteral("?");
}

// An estimate, not the wire size: encoded URL plus body, plus each header's name and value with 4
// for ": " and CRLF. Example: "Host: a.b" adds 4 + 3 + 4 = 11.
qint64 requestSize(const QHttpServerRequest &request)
{
    qint64 size = request.url().toEncoded().size() + request.body().size();
    for (const auto &header : request.headers())
        size += header.first.size() + header.second.size() + 4;
    return size;
}

// Value of the first Connection header, lower-cased for the keep-alive test in send; empty when
// the header is absent.
QByteArray connectionHeader(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers())
        if (name.compare("connection", Qt::CaseInsensitive) == 0)
            return value.toLower();
    return {};
}

// Counts what a connection sends between two complete requests, so that a
// client streaming an endless body or header is cut off instead of filling
// memory; a complete request is measured again in handleRequest.
class GuardedTcpServer : public QTcpServer
{
  public:
    GuardedTcpServer(qint64 limit, QObject *parent) : QTcpServer(parent), m_limit(limit) {}

  protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Parented to the server, so a socket that is never taken is deleted with it.
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Connected before the HTTP server's own reader, so it sees each
        // chunk before that reader takes it.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, limit = m_limit] {
            if (socket->property(kRefused).toBool())
                return;
            // Adds what is waiting now to the running total; handleRequest sets the total back to
            // 0 whenever a request completes.
            const qint64 seen =
                socket->property(kReadSinceRequest).toLongLong() + socket->bytesAvailable();
            socket->setProperty(kReadSinceRequest, seen);
            // Four times the request limit leaves room for a complete oversized request to reach
            // handleRequest and get a normal 413. With the default 16384 the cut comes past 65536
            // bytes.
            if (seen <= limit * 4)
                return;
            // Marked first so later readyRead signals and any request still parsed from the buffer
            // are ignored.
            socket->setProperty(kRefused, true);
            // The request never completes, so there is no request object
            // to answer through: the fixed refusal goes out as it is.
            socket->write("HTTP/1.1 413 Payload Too Large\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
                          "Content-Security-Policy: default-src 'self'\r\n"
                          "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            qCInfo(lcWeb).noquote() << "- - 413 (connection cut)";
        });
        // Queues the socket for the bound HTTP server, which takes it as it would a plain accepted
        // connection.
        addPendingConnection(socket);
    }

  private:
    qint64 m_limit;
};

} // namespace

WebServer::WebServer(WebArchiveConfig config, ServerLimits limits, QObject *parent)
    : QAbstractHttpServer(parent), m_config(std::move(config)), m_limits(limits),
      m_generation(++g_generations)
{
    // Caps concurrent archive work at the configured worker count; requests beyond it wait in the
    // pool queue, bounded by maxInFlight.
    m_pool.setMaxThreadCount(m_limits.workers);
    // Threads never expire, so the thread-local connection in t_worker is not lost to an idle
    // timeout.
    m_pool.setExpiryTimeout(-1); // a worker keeps its connection
}

WebServer::~WebServer()
{
    // Workers still answering post to this object; their posts die with it.
    m_pool.waitForDone();
    // Each worker thread's connection ends with the thread.
    m_pool.clear();
}

// The GuardedTcpServer is a child of this object and is deleted here only when listen fails; bind
// hands it to QAbstractHttpServer. serverPort reports the real port when port 0 was asked for.
quint16 WebServer::listenOn(const QHostAddress &address, quint16 port, QString *error)
{
    auto *server = new GuardedTcpServer(m_limits.maxRequestBytes, this);
    if (!server->listen(address, port)) {
        *error = server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

// Checks run in a fixed order: size, method, route, stylesheet, load. The cheap answers never
// count against maxInFlight or touch a worker. Every path returns true, so missingHandler is not
// reached from here.
bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QElapsedTimer timer;
    timer.start();
    // Reset before the refusal check so the counter in GuardedTcpServer measures only what follows
    // this complete request.
    socket->setProperty(kReadSinceRequest, 0);
    if (socket->property(kRefused).toBool())
        return true;
    const auto method = request.method();
    const bool head = method == QHttpServerRequest::Method::Head;
    const QString path = request.url().path();
    int key = 0;
    const Route r = route(path, &key);
    // A path under /api/ that matches no route still gets a JSON 404, not an HTML page.
    const bool json = isApi(r) || path.startsWith(QLatin1String("/api/"));

    // The timer and URL are captured by value so the log line can be written after this function
    // returns and after the request object is gone.
    auto finish = [this, timer, method, url = request.url()](const QHttpServerRequest &req,
                                                             QTcpSocket *s, const Reply &reply,
                                                             bool headOnly) {
        send(req, s, reply, headOnly);
        qCInfo(lcWeb).noquote() << methodName(method) << loggedPath(url) << reply.status
                                << QString::number(timer.nsecsElapsed() / 1e6, 'f', 1) + " ms";
    };

    if (requestSize(request) > m_limits.maxRequestBytes) {
        finish(request, socket, errorReply(413, QStringLiteral("Слишком большой запрос."), json),
               head);
        return true;
    }
    // HEAD is answered like GET, but send writes no body while keeping the full Content-Length.
    if (method != QHttpServerRequest::Method::Get && !head) {
        Reply reply = errorReply(405, QStringLiteral("Метод не поддерживается."), json);
        reply.headers.append(std::pair<QByteArray, QByteArray>("Allow", "GET, HEAD"));
        finish(request, socket, reply, head);
        return true;
    }
    if (r == Route::None) {
        finish(request, socket, errorReply(404, kNotFound, json), head);
        return true;
    }
    if (r == Route::Style) {
        Reply css{200, "text/css; charset=utf-8", pages::styleSheet(), {}};
        css.headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "max-age=3600"));
        finish(request, socket, css, head);
        return true;
    }
    // m_inFlight is read and changed only on the server thread: incremented below, decremented in
    // the queued lambda.
    if (m_inFlight >= m_limits.maxInFlight) {
        Reply busy = errorReply(503, kBusy, json);
        busy.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "1"));
        finish(request, socket, busy, head);
        return true;
    }

    // The answer is made on a worker. The request object lives as long as
    // its connection, which may close before the answer is ready.
    ++m_inFlight;
    // The deadline starts now, so time spent queued for a worker counts against timeLimit.
    const Clock::time_point deadline = Clock::now() + m_config.timeLimit;
    // The QPointer becomes null if the socket is deleted while the worker runs; req is
    // dereferenced only when the socket is still alive and connected.
    QPointer<QTcpSocket> guard(socket);
    const QHttpServerRequest *req = &request;
    m_pool.start(
        [this, path, query = QUrlQuery(request.url()), deadline, guard, req, head, finish] {
            Reply reply = answer(path, query, deadline);
            // The reply is posted back to the server's thread, where the socket and the in-flight
            // count live.
            QMetaObject::invokeMethod(
                this,
                [this, guard, req, head, finish, reply = std::move(reply)] {
                    // Decremented whether or not the client is still there; otherwise every
                    // dropped connection would permanently use up a slot.
                    --m_inFlight;
                    if (guard && guard->state() == QAbstractSocket::ConnectedState)
                        finish(*req, guard, reply, head);
                },
                Qt::QueuedConnection);
        });
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Always HTML, without HEAD handling.
    send(request, socket, errorReply(404, kNotFound, false), false);
}

void WebServer::send(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply,
                     bool headOnly)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    // Route-specific headers go before the fixed ones.
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    // Nothing from elsewhere: no outside script, style or frame, and no
    // guessing of types by the browser.
    responder.writeHeader("Content-Security-Policy", "default-src 'self'");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    // Only a successful stylesheet may be cached, using the max-age that handleRequest adds; every
    // other reply, including errors, is marked no-store.
    if (reply.status != 200 || reply.contentType != "text/css; charset=utf-8")
        responder.writeHeader("Cache-Control", "no-store");
    // A connection stays open for the next request only when the client
    // asks for that (browsers do): an HTTP/1.0 client that does not would
    // otherwise wait for the end of a connection that never comes.
    const bool keepAlive = connectionHeader(request).contains("keep-alive");
    responder.writeHeader("Connection", keepAlive ? "keep-alive" : "close");
    responder.writeBody(headOnly ? QByteArray() : reply.body);
    if (!keepAlive)
        socket->disconnectFromHost();
}

// Runs on a pool thread. The route is worked out again from the path because only the path and
// query are passed in.
Reply WebServer::answer(const QString &path, const QUrlQuery &query, Clock::time_point deadline)
{
    int key = 0;
    const Route r = route(path, &key);
    const bool json = isApi(r);
    // A request that waited past its deadline in the queue is refused as busy without touching the
    // archive.
    if (Clock::now() >= deadline)
        return errorReply(503, kBusy, json);

    // Reopens when this thread's archive belongs to another server, was dropped after an error, or
    // has closed.
    if (t_worker.generation != m_generation || !t_worker.archive || !t_worker.archive->isOpen()) {
        t_worker.archive = std::make_unique<WebArchive>(m_config);
        t_worker.generation = m_generation;
        QString error;
        // On failure the archive is dropped so the next request on this worker tries again. Health
        // reports {"status":"unavailable"} instead of an error object.
        if (!t_worker.archive->open(&error)) {
            qCWarning(lcWeb).noquote() << "archive not opened:" << error;
            t_worker.archive.reset();
            if (r == Route::Health)
                return jsonReply({{"status", "unavailable"}}, 503);
            return errorReply(503, kUnavailable, json);
        }
    }
    WebArchive &archive = *t_worker.archive;
    // Archive calls after this point are bounded by the same deadline; overrunning it is caught
    // below as TimeLimitExceeded.
    archive.setDeadline(deadline);

    try {
        switch (r) {
        case Route::Health:
            return jsonReply({{"status", "ok"}, {"schemaVersion", archive.schemaVersion()}});
        case Route::Search:
            return htmlReply(pages::searchPage(archive.tips(), {}));
        case Route::Run:
        case Route::RunApi: {
            const std::optional<RunDetail> run = archive.run(key);
            if (!run)
                return errorReply(404, QStringLiteral("Проверка не найдена."), json);
            return r == Route::Run ? htmlReply(pages::runPage(*run))
                                   : jsonReply(pages::runJson(*run));
        }
        case Route::Found:
        case Route::FoundApi: {
            pages::SearchForm form;
            form.number = query.queryItemValue("number", QUrl::FullyDecoded).trimmed();
            const QString type = query.queryItemValue("type", QUrl::FullyDecoded).trimmed();
            form.from = query.queryItemValue("from", QUrl::FullyDecoded).trimmed();
            form.to = query.queryItemValue("to", QUrl::FullyDecoded).trimmed();
            bool typeOk = true;
            // An empty type gives 0. A non-numeric one leaves typeOk false and tipKey 0, which the
            // second check catches.
            form.tipKey = type.isEmpty() ? 0 : type.toInt(&typeOk);
            const QDate from = QDate::fromString(form.from, Qt::ISODate);
            const QDate to = QDate::fromString(form.to, Qt::ISODate);
            QString problem;
            // The checks are ordered. Example: no number and no type gives the first message; type
            // "abc" or "-3" gives the second; from "foo" gives the third. Empty date fields are
            // accepted.
            if (form.number.isEmpty() && form.tipKey == 0 && typeOk)
                problem = QStringLiteral("Введите номер прибора или выберите тип счетчика.");
            else if (!typeOk || form.tipKey < 0)
                problem = QStringLiteral("Тип счетчика не распознан.");
            else if ((!form.from.isEmpty() && !from.isValid()) ||
                     (!form.to.isEmpty() && !to.isValid()))
                problem = QStringLiteral("Дата не распознана: нужна дата вида ГГГГ-ММ-ДД.");
            // The HTML form is shown again with the user's values and the notice, under status
            // 400.
            if (!problem.isEmpty()) {
                if (r == Route::FoundApi)
                    return errorReply(400, problem, true);
                Reply reply = htmlReply(pages::searchPage(archive.tips(), form, problem));
                reply.status = 400;
                return reply;
            }
            // A number takes precedence over the type; the dates are used only by the search by
            // type.
            const SearchResult found =
                form.number.isEmpty() ? archive.searchByTip(form.tipKey, from, to, kSearchLimit)
                                      : archive.searchByNumber(form.number, kSearchLimit);
            if (r == Route::FoundApi)
                return jsonReply(pages::searchJson(found));
            return htmlReply(pages::resultsPage(archive.tips(), form, found));
        }
        default:
            return errorReply(404, kNotFound, json);
        }
    } catch (const TimeLimitExceeded &) {
        return errorReply(503, kTooLong, json);
    } catch (const DatabaseError &e) {
        qCWarning(lcWeb).noquote() << "archive error:" << e.message();
        // A broken connection is opened again by the next request.
        if (!archive.connection().isOpen() || !archive.connection().isValid())
            t_worker.archive.reset();
        return errorReply(503, kUnavailable, json);
    }
}

// Splits at the last colon, so bracketed IPv6 works. Example: "[::1]:8080" gives host "::1" and
// port 8080; ":80" and "localhost:80" give the local host. An empty or non-numeric port fails, and
// port 0 is accepted.
bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(':');
    if (colon < 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    if (host.isEmpty() || host == QLatin1String("localhost"))
        *address = QHostAddress(QHostAddress::LocalHost);
    else if (!address->setAddress(host))
        return false;
    *port = static_cast<quint16>(p);
    return true;
}

} // namespace ostrev::web
