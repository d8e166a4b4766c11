// SPDX-License-Identifier: GPL-3.0-or-later
// The web view through a real socket, on the backend under test: the pages
// and their JSON twins, escaping, refusals, the read-only connection, and a
// real browser loading the search page.
#include "archivefixture.h"
#include "testdatabase.h"
#include "viewerrole.h"
#include "webarchive.h"
#include "webserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace ostrev;

namespace
{

// One parsed answer: status comes from the status line, header names are lower-cased, and closed
// records that the server dropped the connection before the body was complete.
struct Response {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool closed = false;
};

// A plain HTTP/1.1 exchange over a socket, reading while the event loop
// runs (the server lives on this thread).
Response exchange(quint16 port, const QByteArray &request, bool head = false)
{
    // The loop polls every 2 ms through QTest::qWait so the event loop runs and the in-process
    // server can answer; the request is written once, as soon as the socket connects.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray in;
    Response r;
    QElapsedTimer timer;
    timer.start();
    bool sent = false;
    qsizetype headerEnd = -1;
    qint64 length = -1;
    while (timer.elapsed() < 15000) {
        QTest::qWait(2);
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(request);
            sent = true;
        }
        in += socket.readAll();
        // Headers are parsed once, at the first blank line; splitting on '\n' leaves a trailing
        // '\r' that trimmed removes, and "HTTP/1.1 404 Not Found" gives status 404 from the second
        // word.
        if (headerEnd < 0 && (headerEnd = in.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = in.left(headerEnd).split('\n');
            r.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
            }
            // Without Content-Length the length stays -1, so the loop ends only when the server
            // closes or after 15 s.
            length = r.headers.value("content-length", "-1").toLongLong();
        }
        // A close seen after sending ends the exchange and sets closed, whether or not the body
        // arrived whole.
        if (sent && socket.state() == QAbstractSocket::UnconnectedState) {
            r.closed = true;
            break;
        }
        // The body is complete once the bytes past the blank line reach the announced length: with
        // headerEnd 100 and length 20, 124 bytes are needed.
        if (headerEnd >= 0 && !head && length >= 0 && in.size() - headerEnd - 4 >= length)
            break;
        // A HEAD answer announces the full body length but sends none, so the length test cannot
        // apply; 200 ms more of reading catches any bytes that should not be there.
        if (headerEnd >= 0 && head) {
            QTest::qWait(200); // anything after the headers would be a body
            in += socket.readAll();
            break;
        }
    }
    // Without headers (timeout or early close) the status stays 0 and the body empty.
    if (headerEnd >= 0)
        r.body = in.mid(headerEnd + 4);
    return r;
}

QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {})
{
    // A Content-Length header is added only for a non-empty body, so GET requests without a body
    // carry none.
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.isEmpty())
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

int countOf(const QByteArray &haystack, const QByteArray &needle)
{
    int n = 0;
    // Each search restarts one byte after the last hit, so overlapping occurrences count: "aa"
    // occurs twice in "aaa".
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++n;
    return n;
}

// Markup stored in the archive to show it comes out escaped; kHostileIdent already holds "&amp;",
// so escaping it once gives "&amp;amp;", which tells single escaping from none or double.
const QString kHostileTip = QStringLiteral("<script>x</script>");
const QString kHostileIdent = QStringLiteral("\"q'&amp;");
const QString kHostileNumber = QStringLiteral("<b>\"7'&</b>");

} // namespace

class TstWebView : public QObject
{
    Q_OBJECT

    test::ScratchDatabase *m_scratch = nullptr;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<test::ArchiveFixture> m_fixture;
    // Key of the run carrying the hostile texts, used by the escaping and JSON checks.
    int m_hostileRun = 0;
    web::WebArchiveConfig m_webConfig;
    std::unique_ptr<web::WebServer> m_server;
    quint16 m_port = 0;
    // Empty unless the backend is PostgreSQL; cleanupTestCase drops the role only when it is set.
    QString m_viewerLogin;

    Response get(const QByteArray &path) { return exchange(m_port, request("GET", path)); }
    QJsonObject getJson(const QByteArray &path)
    {
        const Response r = get(path);
        // A body that is not a JSON object yields an empty object, so the checks that follow fail
        // on missing values rather than crash.
        return QJsonDocument::fromJson(r.body).object();
    }

  private slots:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        m_scratch = new test::ScratchDatabase;
        m_db = m_scratch->createOpen();
        m_fixture = std::make_unique<test::ArchiveFixture>(*m_db);
        // One type, one run and one seat holding hostile texts are added to the fixture, so the
        // archive has one run more than the fixture lists.
        const int tip =
            m_db->insert("TTip", {{"PTip", kHostileTip}, {"PIdentificator", kHostileIdent}});
        m_hostileRun =
            m_db->insert("TMeasure", {{"PDate", QDateTime(QDate(2007, 1, 2), QTime(8, 0))},
                                      {"PPointerTip", tip},
                                      {"PPointerTest", m_fixture->tests[0]}});
        m_db->insert("TPositionCH", {{"PSecIndex", m_hostileRun},
                                     {"PPositionCh", 1},
                                     {"PNumber", kHostileNumber},
                                     {"PTotal", 1}});

        m_webConfig.database = m_scratch->config();
        if (m_db->backend() == schema::Backend::PostgreSQL) {
            // The view logs in as a member of the viewer role, nothing more.
            m_viewerLogin =
                QStringLiteral("ostrev_web_test_%1").arg(QCoreApplication::applicationPid());
            m_db->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_viewerLogin));
            m_db->exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2")
                           .arg(m_viewerLogin, QString::fromLatin1(schema::kViewerRole)));
            m_webConfig.database.user = m_viewerLogin;
        }
        // The server is created only after the login is chosen, so on PostgreSQL it connects with
        // viewer rights alone.
        m_server = std::make_unique<web::WebServer>(m_webConfig);
        QString error;
        // Port 0 lets the system pick a free port; a result of 0 means listening failed and error
        // says why.
        m_port = m_server->listenOn(QHostAddress::LocalHost, 0, &error);
        QVERIFY2(m_port != 0, qPrintable(error));
    }

    void cleanupTestCase()
    {
        // The server goes first so its connections end before the role is dropped; the drop may
        // still fail, which is tolerated.
        m_server.reset();
        if (m_db && !m_viewerLogin.isEmpty()) {
            try {
                m_db->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_viewerLogin));
            } catch (const DatabaseError &) {
                // still connected somewhere: left to the throw-away server
            }
        }
        // The database closes before the scratch database that created it is deleted.
        m_db.reset();
        delete m_scratch;
    }

    void listenAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("loopback") << "127.0.0.1:8080" << true << "127.0.0.1" << 8080;
        QTest::newRow("every address") << "0.0.0.0:80" << true << "0.0.0.0" << 80;
        QTest::newRow("IPv6") << "[::1]:9000" << true << "::1" << 9000;
        QTest::newRow("port only") << ":8081" << true << "127.0.0.1" << 8081;
        QTest::newRow("localhost") << "localhost:8082" << true << "127.0.0.1" << 8082;
        QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
        QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
        QTest::newRow("port not a number") << "127.0.0.1:http" << false << "" << 0;
        QTest::newRow("host name") << "archive.lab.local:8080" << false << "" << 0;
    }
    void listenAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, address);
        QFETCH(int, port);
        QHostAddress parsedAddress;
        quint16 parsedPort = 0;
        // Address and port are compared only for valid text, since a refusal leaves them
        // unspecified.
        QCOMPARE(web::parseListenAddress(text, &parsedAddress, &parsedPort), valid);
        if (valid) {
            QCOMPARE(parsedAddress, QHostAddress(address));
            QCOMPARE(int(parsedPort), port);
        }
    }

    void health()
    {
        const Response r = get("/health");
        QCOMPARE(r.status, 200);
        // The health answer reports the schema version of the archive it reads, which must equal
        // the current version.
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value("schemaVersion").toInt(),
                 schema::kCurrentVersion);
    }

    // Seats listed by the search, as HTML rows and as JSON rows.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("numbers");
        // Expected numbers are listed in page order and repeat once per matching run: the exact
        // serial appears in two runs, and a prefix also matches longer numbers.
        QTest::newRow("exact serial") << "number=123456" << QStringList{"123456", "123456"};
        QTest::newRow("prefix") << "number=1234" << QStringList{"1234", "123456", "123456"};
        // Percent-decoded, the query is "  99 ", so the number is trimmed before matching.
        QTest::newRow("blanks around") << "number=%20%2099%20" << QStringList{"99"};
        QTest::newRow("unknown") << "number=zzz" << QStringList{};
        // With from and to on the same day the whole day is included.
        QTest::newRow("type and one day")
            << "type=CE&from=2004-06-01&to=2004-06-01" << QStringList{"888", "123456", "555"};
        QTest::newRow("type from a day on") << "type=CE&from=2006-01-01" << QStringList{"1234"};
        QTest::newRow("last day is whole") << "type=MERC&to=2005-01-01" << QStringList{"99"};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, numbers);
        // Type keys as this archive gave them.
        query.replace("CE", QString::number(m_fixture->tips[0]));
        query.replace("MERC", QString::number(m_fixture->tips[1]));

        const Response page = get("/search?" + query.toUtf8());
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.value("content-type").startsWith("text/html"));
        QStringList shown;
        // Captures the text of each number cell, in page order, from the HTML table.
        static const QRegularExpression cell(
            QStringLiteral("<td data-label=\"Номер прибора\" class=\"number\">([^<]*)</td>"));
        for (const auto &m : cell.globalMatch(QString::fromUtf8(page.body)))
            shown << m.captured(1);
        QCOMPARE(shown, numbers);
        // The no-results message appears exactly when no number is expected.
        QCOMPARE(page.body.contains("Ничего не найдено"), numbers.isEmpty());

        const QJsonObject json = getJson("/api/search?" + query.toUtf8());
        QStringList listed;
        for (const QJsonValue &row : json.value("runs").toArray())
            listed << row.toObject().value("number").toString();
        QCOMPARE(listed, numbers);
        // The fixture is small, so the JSON list must never report being cut short.
        QCOMPARE(json.value("truncated").toBool(), false);
    }

    void runShowsSeatsAndMarksErrorsBeyondLimit()
    {
        // Run 1: seat 1 with errors -0.7 and 0.2, seat 2 with 0.5 and 1.3,
        // all against limits 1.0 / -1.0: only 1.3 is beyond.
        const QByteArray key = QByteArray::number(m_fixture->runs[0]);
        const Response page = get("/run/" + key);
        QCOMPARE(page.status, 200);
        // Two seat sections, and only the 1.3 cell is marked as beyond the limit; errors are
        // printed with three decimals.
        QCOMPARE(countOf(page.body, "<section class=\"seat\">"), 2);
        QCOMPARE(countOf(page.body, "class=\"beyond\""), 1);
        QVERIFY(page.body.contains("class=\"beyond\">1.300</td>"));
        QVERIFY(page.body.contains("-0.700"));
        QVERIFY(page.body.contains("не годен"));

        const QJsonObject run = getJson("/api/run/" + key);
        QCOMPARE(run.value("run").toInt(), m_fixture->runs[0]);
        const QJsonArray seats = run.value("seats").toArray();
        QCOMPARE(seats.size(), 2);
        QCOMPARE(seats[1].toObject().value("number").toString(), QStringLiteral("555"));
        // The second seat, number 555, has verdict 2 because its second result is beyond the
        // limit.
        QCOMPARE(seats[1].toObject().value("verdict").toInt(), 2);
        const QJsonArray results = seats[1].toObject().value("results").toArray();
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].toObject().value("beyondLimit").toBool(), false);
        QCOMPARE(results[1].toObject().value("beyondLimit").toBool(), true);
        QCOMPARE(results[1].toObject().value("error").toDouble(), 1.3);
    }

    void archiveTextsShowAsText()
    {
        const QByteArray run = "/run/" + QByteArray::number(m_hostileRun);
        // The hostile tip and identifier must come out escaped on the search page, on the run page
        // and on the form at "/".
        const QList<QByteArray> paths = {"/search?number=" + encoded(kHostileNumber), run, "/"};
        for (const QByteArray &path : paths) {
            const Response r = get(path);
            QCOMPARE(r.status, 200);
            QVERIFY2(!r.body.contains("<script>") && !r.body.contains("<b>"), path.constData());
            QVERIFY2(r.body.contains("&lt;script&gt;x&lt;/script&gt;"), path.constData());
            // The quote becomes &quot;, the apostrophe &#39; and the ampersand of "&amp;" becomes
            // &amp;, which gives "&amp;amp;".
            QVERIFY2(r.body.contains("&quot;q&#39;&amp;amp;"), path.constData());
        }
        // The hostile seat number appears, escaped, on the search page.
        QVERIFY(get("/search?number=" + encoded(kHostileNumber))
                    .body.contains("&lt;b&gt;&quot;7&#39;&amp;&lt;/b&gt;"));
        // The request's own text is escaped in the form it is shown in.
        const Response echoed = get("/search?number=" + encoded("\"><script>"));
        QVERIFY(!echoed.body.contains("\"><script>"));
        // The typed number is written back into the form's value attribute, escaped so it cannot
        // close the attribute.
        QVERIFY(echoed.body.contains("value=\"&quot;&gt;&lt;script&gt;\""));
        // JSON carries the texts as they are stored.
        const QJsonObject json = getJson("/api/run/" + QByteArray::number(m_hostileRun));
        // The JSON answers carry the stored texts unescaped, exactly as inserted.
        QCOMPARE(json.value("type").toString(), kHostileTip);
        QCOMPARE(json.value("seats").toArray()[0].toObject().value("number").toString(),
                 kHostileNumber);
    }

    void refusals_data()
    {
        // Each row sends a raw request and expects a status and a content-type prefix; paths under
        // /api answer in JSON, all others in HTML.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("unknown path")
            << request("GET", "/etc/passwd") << 404 << QByteArray("text/html");
        // A path climbing out of the root is simply unknown: 404, with no file content.
        QTest::newRow("climbing out")
            << request("GET", "/../../etc/passwd") << 404 << QByteArray("text/html");
        QTest::newRow("key not a number")
            << request("GET", "/run/abc") << 404 << QByteArray("text/html");
        QTest::newRow("key zero") << request("GET", "/run/0") << 404 << QByteArray("text/html");
        QTest::newRow("key with sign")
            << request("GET", "/run/-1") << 404 << QByteArray("text/html");
        // An 11-digit key is refused as a key, while 99999999 has a valid form but names no run.
        QTest::newRow("key too long")
            << request("GET", "/run/12345678901") << 404 << QByteArray("text/html");
        QTest::newRow("no such run")
            << request("GET", "/run/99999999") << 404 << QByteArray("text/html");
        QTest::newRow("no such run, api")
            << request("GET", "/api/run/99999999") << 404 << QByteArray("application/json");
        QTest::newRow("bad key, api")
            << request("GET", "/api/run/1x") << 404 << QByteArray("application/json");
        QTest::newRow("protocol not served yet")
            << request("GET", "/protocol/1.pdf") << 404 << QByteArray("text/html");
        // An API search without any term is a bad request, not an empty list.
        QTest::newRow("search without terms")
            << request("GET", "/api/search") << 400 << QByteArray("application/json");
        QTest::newRow("bad date") << request("GET", "/search?type=1&from=01.02.2005") << 400
                                  << QByteArray("text/html");
        QTest::newRow("POST") << request("POST", "/search", "number=1") << 405
                              << QByteArray("text/html");
        QTest::newRow("PUT") << request("PUT", "/api/run/1", "{}") << 405
                             << QByteArray("application/json");
        QTest::newRow("DELETE") << request("DELETE", "/run/1") << 405 << QByteArray("text/html");
        QTest::newRow("OPTIONS") << request("OPTIONS", "/") << 405 << QByteArray("text/html");
        // A 20000-byte address and a 20000-byte body on GET both exceed the server's request limit
        // and get 413.
        QTest::newRow("long address") << request("GET", "/search?number=" + QByteArray(20000, '1'))
                                      << 413 << QByteArray("text/html");
        QTest::newRow("body on GET")
            << request("GET", "/", QByteArray(20000, 'x')) << 413 << QByteArray("text/html");
    }
    void refusals()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        const Response r = exchange(m_port, raw);
        QCOMPARE(r.status, status);
        QVERIFY(r.headers.value("content-type").startsWith(contentType));
        // Refusals carry the same security headers as ordinary pages.
        QCOMPARE(r.headers.value("content-security-policy"), QByteArray("default-src 'self'"));
        QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
        // A refused method is answered with the list of methods the server does serve.
        if (status == 405)
            QCOMPARE(r.headers.value("allow"), QByteArray("GET, HEAD"));
    }

    void everyAnswerCarriesTheSecurityHeaders_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("form") << QByteArray("/");
        QTest::newRow("style") << QByteArray("/style.css");
        QTest::newRow("search") << QByteArray("/search?number=1");
        QTest::newRow("api") << QByteArray("/api/search?number=1");
        QTest::newRow("health") << QByteArray("/health");
    }
    void everyAnswerCarriesTheSecurityHeaders()
    {
        QFETCH(QByteArray, path);
        const Response r = get(path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-security-policy"), QByteArray("default-src 'self'"));
        QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
        // No inline style or script: the policy would block it.
        QVERIFY(!r.body.contains("<script") && !r.body.contains("style=\""));
    }

    void headSendsHeadersOnly()
    {
        const Response full = get("/search?number=123456");
        // Passing true makes exchange stop after the headers instead of waiting for a body.
        const Response head = exchange(m_port, request("HEAD", "/search?number=123456"), true);
        QCOMPARE(head.status, 200);
        // HEAD announces the length of the body GET returns for the same address, yet sends no
        // body.
        QCOMPARE(head.headers.value("content-length"), QByteArray::number(full.body.size()));
        QVERIFY(head.body.isEmpty());
    }

    // A client that does not ask to keep the connection learns the end of
    // the answer from the connection's end (HTTP/1.0 tools wait for it).
    void connectionKeptOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("kept");
        // HTTP/1.0 closes unless keep-alive is asked for, HTTP/1.1 closes when close is asked for;
        // the answer's status line is HTTP/1.1 in every case.
        QTest::newRow("HTTP/1.0") << QByteArray("GET /health HTTP/1.0\r\n\r\n") << false;
        QTest::newRow("asks to close")
            << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << false;
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("GET /health HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n") << true;
        QTest::newRow("browser")
            << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n")
            << true;
    }
    void connectionKeptOnlyWhenAsked()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, kept);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
        socket.write(raw);
        QByteArray in;
        // QTRY_VERIFY re-evaluates the expression on each try, so the data read accumulates until
        // the health body has arrived.
        QTRY_VERIFY((in += socket.readAll()).contains("\"status\":\"ok\""));
        QVERIFY(in.startsWith("HTTP/1.1 200"));
        // Lower-casing both sides makes the header check independent of its spelling.
        QCOMPARE(in.toLower().contains("connection: keep-alive"), kept);
        if (!kept) {
            QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        } else {
            // After 100 ms a kept connection must still be open.
            QTest::qWait(100);
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        }
    }

    void endlessRequestIsCutOff()
    {
        // A body far beyond what any page takes: refused while it streams,
        // without waiting for its end.
        QByteArray raw = "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n";
        // About 1 MiB of body is sent while 100 MB are announced; the server must answer 413 and
        // close before the rest would arrive.
        raw += QByteArray(1 << 20, 'x');
        const Response r = exchange(m_port, raw);
        QCOMPARE(r.status, 413);
        QVERIFY(r.closed);
        QCOMPARE(r.headers.value("x-content-type-options"), QByteArray("nosniff"));
        // A fresh connection right after is still served.
        QCOMPARE(get("/health").status, 200); // the server goes on
    }

    void connectionCannotWrite()
    {
        // An archive opened on its own, with the same configuration as the server, so the
        // connection it exposes is the one pages use.
        web::WebArchive archive(m_webConfig);
        QString error;
        QVERIFY2(archive.open(&error), qPrintable(error));
        // Inserts, deletes, updates and table creation must all fail on that connection.
        const QStringList writes = {
            "INSERT INTO \"TTip\" (\"PTip\", \"PIdentificator\") VALUES ('a', 'b')",
            "DELETE FROM \"TMeasure\"",
            "UPDATE \"TPositionCH\" SET \"PTotal\" = 1",
            "CREATE TABLE \"TWeb\" (\"a\" INTEGER)",
        };
        for (const QString &sql : writes) {
            QSqlQuery q(archive.connection());
            QVERIFY2(!q.exec(sql), qPrintable(sql));
        }
        if (m_db->backend() == schema::Backend::PostgreSQL) {
            // Even a session that asks for writing gets none from the role,
            // and the journal (who changed what) stays closed to it.
            QSqlQuery q(archive.connection());
            // The session may ask for read-write transactions, yet the delete still fails for lack
            // of rights, and the journal tables cannot even be read.
            QVERIFY(q.exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE"));
            QVERIFY(!q.exec("DELETE FROM \"TResult\""));
            QVERIFY2(q.lastError().text().contains("permission denied"),
                     qPrintable(q.lastError().text()));
            QVERIFY(!q.exec("SELECT count(*) FROM \"TJournal\""));
            QVERIFY(!q.exec("SELECT count(*) FROM \"THand\""));
        }
        // The run count equals the fixture runs plus the hostile run, so none of the attempted
        // writes changed data.
        QCOMPARE(test::ArchiveFixture::count(*m_db, "TMeasure"), m_fixture->runs.size() + 1);
    }

    void findsRunsSavedWhileServing()
    {
        // The stand saves a run while the view has the archive open.
        QCOMPARE(get("/api/search?number=4242").status, 200);
        // The first search opens the server's archive connection before the run is saved.
        QVERIFY(getJson("/api/search?number=4242").value("runs").toArray().isEmpty());
        // The run and its seat at position 2 are committed together, so the next search sees both.
        m_db->writeTransaction([&] {
            const int run = m_db->insert("TMeasure", {{"PDate", QDateTime::currentDateTime()},
                                                      {"PPointerTip", m_fixture->tips[0]},
                                                      {"PPointerTest", m_fixture->tests[0]}});
            m_db->insert(
                "TPositionCH",
                {{"PSecIndex", run}, {"PPositionCh", 2}, {"PNumber", "4242"}, {"PTotal", 1}});
        });
        const QJsonArray runs = getJson("/api/search?number=4242").value("runs").toArray();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].toObject().value("position").toInt(), 2);
    }

    void busyAndLateRequestsAreRefused_data()
    {
        QTest::addColumn<int>("maxInFlight");
        QTest::addColumn<int>("timeLimitMs");
        // No room for a request, or no time left when a worker picks it up: either way the answer
        // is 503 with a message asking to retry.
        QTest::newRow("no room for another request") << 0 << 5000;
        QTest::newRow("time used up before a worker took it") << 32 << 0;
    }
    void busyAndLateRequestsAreRefused()
    {
        QFETCH(int, maxInFlight);
        QFETCH(int, timeLimitMs);
        web::WebArchiveConfig config = m_webConfig;
        config.timeLimit = std::chrono::milliseconds(timeLimitMs);
        web::ServerLimits limits;
        limits.maxInFlight = maxInFlight;
        // A separate server on its own port, so the shared server's limits stay untouched.
        web::WebServer server(config, limits);
        QString error;
        const quint16 port = server.listenOn(QHostAddress::LocalHost, 0, &error);
        QVERIFY2(port, qPrintable(error));
        const Response r = exchange(port, request("GET", "/search?number=123456"));
        QCOMPARE(r.status, 503);
        QVERIFY(QString::fromUtf8(r.body).contains("повторите"));
    }

    void unreadableArchiveAnswers503()
    {
        web::WebArchiveConfig config = m_webConfig;
        // Both the SQLite file and the PostgreSQL database name point at archives that do not
        // exist, so opening fails on either backend while listening still works.
        config.database.sqliteFile = QStringLiteral("/nonexistent/OSTREVDB.sqlite");
        config.database.name = QStringLiteral("ostrev_no_such_archive");
        web::WebServer server(config);
        QString error;
        const quint16 port = server.listenOn(QHostAddress::LocalHost, 0, &error);
        QVERIFY2(port, qPrintable(error));
        const Response health = exchange(port, request("GET", "/health"));
        // Health answers 503 with status "unavailable", and the form page also answers 503 with an
        // unavailability message.
        QCOMPARE(health.status, 503);
        QCOMPARE(QJsonDocument::fromJson(health.body).object().value("status").toString(),
                 QStringLiteral("unavailable"));
        const Response page = exchange(port, request("GET", "/"));
        QCOMPARE(page.status, 503);
        QVERIFY(QString::fromUtf8(page.body).contains("Архив сейчас недоступен"));
    }

    void slowStatementIsStopped()
    {
        // A statement past the request's time is stopped by the database
        // itself, not left to run while its worker is needed.
        web::WebArchiveConfig config = m_webConfig;
        // The limit is short, and the deadline is set by hand as the server would set it per
        // request.
        config.timeLimit = std::chrono::milliseconds(300);
        web::WebArchive archive(config);
        QString error;
        QVERIFY2(archive.open(&error), qPrintable(error));
        archive.setDeadline(std::chrono::steady_clock::now() + config.timeLimit);
        // A statement that would run far past the limit: a 20-second sleep on PostgreSQL, an
        // endless recursive count on SQLite.
        const QString slow = m_db->backend() == schema::Backend::PostgreSQL
                                 ? QStringLiteral("SELECT pg_sleep(20)")
                                 : QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                                  "SELECT x + 1 FROM c) SELECT count(*) FROM c");
        QElapsedTimer timer;
        timer.start();
        QSqlQuery q(archive.connection());
        QVERIFY(!q.exec(slow));
        // It must fail close to the 300 ms limit: not before 250 ms, and well before 5 s.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(timer.elapsed() >= 250);
        // The next request's statements run again.
        archive.setDeadline(std::chrono::steady_clock::now() + config.timeLimit);
        QCOMPARE(archive.schemaVersion(), schema::kCurrentVersion);
    }

    void browserShowsSearch()
    {
        // The browser check is skipped, not failed, when chromium cannot be found.
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty())
            QSKIP("chromium is not installed (scripts/setup installs it)");
        QTemporaryDir profile;
        QProcess browser;
        // Headless chromium with its own temporary profile loads the search page and prints the
        // resulting DOM on standard output.
        browser.start(chromium,
                      {"--headless", "--no-sandbox", "--disable-gpu",
                       "--user-data-dir=" + profile.path(), "--dump-dom",
                       QStringLiteral("http://127.0.0.1:%1/search?number=123456").arg(m_port)});
        // The server answers on this thread: wait with the event loop running.
        QTRY_VERIFY_WITH_TIMEOUT(browser.state() == QProcess::NotRunning, 60000);
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        QVERIFY2(dom.contains("<table class=\"runs\" id=\"runs\">"),
                 qPrintable(dom.left(500) + browser.readAllStandardError().left(500)));
        static const QRegularExpression row(QStringLiteral("<tr>.*?</tr>"),
                                            QRegularExpression::DotMatchesEverythingOption);
        // Rows are taken from the table body only; the non-greedy pattern, matching across line
        // breaks, splits it into single rows.
        const QString body = dom.section("<tbody>", 1).section("</tbody>", 0, 0);
        QStringList rows;
        for (const auto &m : row.globalMatch(body))
            rows << m.captured(0);
        // Both runs with number 123456 must be listed with a passing verdict.
        QCOMPARE(rows.size(), 2);
        for (const QString &r : rows) {
            QVERIFY(r.contains(">123456<"));
            QVERIFY(r.contains(">годен<"));
        }
        QVERIFY(rows[0].contains("10.03.2005 12:00")); // newest first
        // The form keeps what was searched for.
        QVERIFY(dom.contains("value=\"123456\""));
    }
};

QTEST_GUILESS_MAIN(TstWebView)
#include "tst_webview.moc"
