// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "archivestatements.h"
#include "protocolregister.h"
#include "protocolschema.h"
#include "protocolsigning.h"
#include "testdatabase.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace ostrev;
using namespace ostrev::test;
using namespace ostrev::protocols;

namespace
{

struct Archive {
    ScratchDatabase scratch;
    std::unique_ptr<Database> db;
    std::unique_ptr<ArchiveFixture> fixture;
    QTemporaryDir keys;
    QString keyFile;
    QByteArray privatePem;
};

std::unique_ptr<Archive> scratchArchive(bool withKey = true)
{
    auto a = std::make_unique<Archive>();
    a->db = a->scratch.createOpen(true);
    a->fixture = std::make_unique<ArchiveFixture>(*a->db);
    if (withKey) {
        const KeyPair pair = generateSigningKey();
        a->privatePem = pair.privatePem;
        a->keyFile = a->keys.filePath("signing.pem");
        QFile f(a->keyFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(pair.privatePem) != pair.privatePem.size())
            qFatal("cannot write the key");
        registerPublicKey(*a->db, pair.publicRaw);
    }
    return a;
}

IssueRequest request(const Archive &a, const QList<int> &seats)
{
    IssueRequest r;
    r.seats = seats;
    r.source = QString::fromLatin1(kSourceArchive);
    r.templateName = QStringLiteral("protocol.fr3");
    r.signingKeyFile = a.keyFile;
    return r;
}

// Runs one statement as another tool would: the sqlite3 shell or psql.
QString rawTool(const DatabaseConfig &config, const QString &sql)
{
    QProcess p;
    if (config.backend == schema::Backend::SQLite)
        p.start(QStandardPaths::findExecutable("sqlite3"), {config.sqliteFile, sql});
    else
        p.start(QStandardPaths::findExecutable("psql"),
                {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", config.host, "-p",
                 QString::number(config.port), "-U", config.user, "-d", config.name, "-c", sql});
    if (!p.waitForFinished(30000))
        return QStringLiteral("did not finish");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

bool haveRawTool(const DatabaseConfig &config)
{
    return !QStandardPaths::findExecutable(config.backend == schema::Backend::SQLite ? "sqlite3"
                                                                                     : "psql")
                .isEmpty();
}

} // namespace

class TstProtocolRegister : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init() { OSTREV_REQUIRE_BACKEND(); }

    void signedProtocolRoundTrip();
    void withoutKeyNumberedButUnsigned();
    void numbersRestartEachYear();
    void twoProgramsIssuingAtOnceNeverShareANumber();
    void changedResultIsReportedAltered_data();
    void changedResultIsReportedAltered();
    void replacedProtocol();
    void unknownAndBadRequests();
    void badSignature();
    void registerCannotBeChangedOrDeleted_data();
    void registerCannotBeChangedOrDeleted();
    void coveredRunCannotBeDeleted();
    void rolesMayAddButNotChange();
    void migrationFromSchema4AddsTheRegister();
    void privateKeyNeverLeavesItsFile();
    void outsideProgramRecomputesTheRecord();
};

void TstProtocolRegister::signedProtocolRoundTrip()
{
    auto a = scratchArchive();
    Database &db = *a->db;
    IssueRequest r = request(*a, {a->fixture->seats[1], a->fixture->seats[0]});
    r.verifyBaseUrl = QStringLiteral("https://lab.example/");
    bool rendered = false;
    r.renderPdf = [&](const IssuedProtocol &p) {
        rendered = true;
        return QByteArray("%PDF ") + p.number.toLatin1();
    };
    const IssuedProtocol p = issueProtocol(db, r);
    QVERIFY(rendered);
    QVERIFY2(QRegularExpression("^\\d{4}-00001$").match(p.number).hasMatch(), qPrintable(p.number));
    QCOMPARE(p.number.left(4), p.issued.left(4));
    QCOMPARE(p.pdfHash, sha256Hex(QByteArray("%PDF ") + p.number.toLatin1()));
    QCOMPARE(p.recordHash,
             sha256Hex(canonicalRecord(db, {a->fixture->seats[0], a->fixture->seats[1]})));
    QVERIFY(p.isSigned());
    QVERIFY(verify(publicKeyOf(a->privatePem), signedBytes(p.number, p.issued, p.recordHash),
                   QByteArray::fromBase64(p.signature.toLatin1())));
    const QString prefix = QString::fromLatin1(
        QByteArray::fromBase64(p.signature.toLatin1())
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .left(16));
    QCOMPARE(p.verifyUrl, "https://lab.example/verify/" + p.number + "?s=" + prefix);

    // What the register holds.
    QSqlQuery q = db.exec("SELECT \"PSource\", \"PTemplate\", \"PPdfHash\", \"PSignature\", "
                          "\"PReplaces\", \"PKeyIndex\" FROM \"TProtocol\" WHERE \"PNumber\" = ?",
                          {p.number});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("archive"));
    QCOMPARE(q.value(1).toString(), QString("protocol.fr3"));
    QCOMPARE(q.value(2).toString(), p.pdfHash);
    QCOMPARE(q.value(3).toString(), p.signature);
    QCOMPARE(q.value(4).toString(), QString());
    QVERIFY(!q.value(5).isNull());
    q.finish();
    QCOMPARE(ArchiveFixture::count(db, "TProtocolSeat"), 2);
    // Issuing is journaled like every other change.
    QSqlQuery j = db.exec("SELECT count(*) FROM \"TJournal\" WHERE \"PTable\" IN ('TProtocol', "
                          "'TProtocolSeat') AND \"PAction\" = 'INSERT'");
    QVERIFY(j.next());
    QCOMPARE(j.value(0).toInt(), 3);

    const Verification v = verifyProtocol(db, p.number);
    QCOMPARE(v.verdict, Verdict::Valid);
    QCOMPARE(v.exitStatus(), 0);
    QVERIFY(v.report().contains("valid"));
    QCOMPARE(protocolsInForce(db, {a->fixture->seats[0]}), QStringList{p.number});
}

void TstProtocolRegister::withoutKeyNumberedButUnsigned()
{
    auto a = scratchArchive(false);
    const IssuedProtocol p = issueProtocol(*a->db, request(*a, {a->fixture->seats[0]}));
    QVERIFY(!p.isSigned());
    QVERIFY(!p.recordHash.isEmpty());
    QCOMPARE(p.verifyUrl, "http://localhost:8080/verify/" + p.number);
    const Verification v = verifyProtocol(*a->db, p.number);
    QCOMPARE(v.verdict, Verdict::Valid);
    QVERIFY(v.report().contains(QString("без электронной подписи")));

    // A key file the archive does not know signs nothing.
    QTemporaryDir dir;
    const QString stranger = dir.filePath("other.pem");
    QFile f(stranger);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(generateSigningKey().privatePem);
    f.close();
    IssueRequest r = request(*a, {a->fixture->seats[0]});
    r.signingKeyFile = stranger;
    QVERIFY_THROWS_EXCEPTION(CryptoError, issueProtocol(*a->db, r));
    r.signingKeyFile = dir.filePath("missing.pem");
    QVERIFY_THROWS_EXCEPTION(CryptoError, issueProtocol(*a->db, r));
    QCOMPARE(ArchiveFixture::count(*a->db, "TProtocol"), 1);
}

void TstProtocolRegister::numbersRestartEachYear()
{
    auto a = scratchArchive();
    auto issueAt = [&](const QDateTime &when) {
        IssueRequest r = request(*a, {a->fixture->seats[0]});
        r.issuedAt = when;
        return issueProtocol(*a->db, r);
    };
    const QDateTime newYearsEve(QDate(2025, 12, 31), QTime(23, 59, 59, 999));
    QCOMPARE(issueAt(newYearsEve).number, QString("2025-00001"));
    QCOMPARE(issueAt(newYearsEve).number, QString("2025-00002"));
    const IssuedProtocol january = issueAt(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    QCOMPARE(january.number, QString("2026-00001"));
    QCOMPARE(january.issued, QString("2026-01-01T00:00:00.000"));
    QCOMPARE(issueAt(newYearsEve).number, QString("2025-00003"));
    // The signed time reads back as it was signed.
    QCOMPARE(verifyProtocol(*a->db, "2026-00001").verdict, Verdict::Valid);
    QCOMPARE(verifyProtocol(*a->db, "2025-00002").verdict, Verdict::Valid);
}

void TstProtocolRegister::twoProgramsIssuingAtOnceNeverShareANumber()
{
    auto a = scratchArchive();
    const DatabaseConfig config = a->scratch.config();
    const QList<int> seats = {a->fixture->seats[0]};
    const QString keyFile = a->keyFile;
    constexpr int kEach = 12;
    QStringList numbers[2];
    QString failures[2];
    auto issuer = [&](int side) {
        return QThread::create([&, side] {
            Database own(config);
            QString error;
            if (!own.open(&error)) {
                failures[side] = error;
                return;
            }
            try {
                for (int i = 0; i < kEach; ++i) {
                    IssueRequest r;
                    r.seats = seats;
                    r.source = QString::fromLatin1(side ? kSourceStand : kSourceArchive);
                    r.signingKeyFile = keyFile;
                    numbers[side] << issueProtocol(own, r).number;
                }
            } catch (const std::exception &e) {
                failures[side] = QString::fromUtf8(e.what());
            }
        });
    };
    std::unique_ptr<QThread> first(issuer(0)), second(issuer(1));
    first->start();
    second->start();
    QVERIFY(first->wait(120000));
    QVERIFY(second->wait(120000));
    QVERIFY2(failures[0].isEmpty(), qPrintable(failures[0]));
    QVERIFY2(failures[1].isEmpty(), qPrintable(failures[1]));
    QSet<int> sequence;
    for (const QString &n : numbers[0] + numbers[1])
        sequence.insert(n.mid(5).toInt());
    QCOMPARE(sequence.size(), 2 * kEach);
    for (int i = 1; i <= 2 * kEach; ++i)
        QVERIFY(sequence.contains(i));
}

void TstProtocolRegister::changedResultIsReportedAltered_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("field");
    QTest::newRow("a result's error") << "UPDATE \"TResult\" SET \"PMeasure\" = 0.25 WHERE "
                                         "\"PIndex\" = {result1}"
                                      << "point 2: TResult.PMeasure 0.2 -> 0.25";
    QTest::newRow("a serial number")
        << "UPDATE \"TPositionCH\" SET \"PNumber\" = '654321' WHERE \"PIndex\" = {seat0}"
        << "TPositionCH.PNumber \"123456\" -> \"654321\"";
    QTest::newRow("a verdict") << "UPDATE \"TPositionCH\" SET \"PTotal\" = 2 WHERE \"PIndex\" = "
                                  "{seat0}"
                               << "TPositionCH.PTotal 1 -> 2";
    QTest::newRow("the run's date")
        << "UPDATE \"TMeasure\" SET \"PDate\" = '2004-06-02 10:00:00' WHERE \"PIndex\" = {run0}"
        << "TMeasure.PDate";
    QTest::newRow("a result removed") << "DELETE FROM \"TResult\" WHERE \"PIndex\" = {result1}"
                                      << "point 2: TResult row removed";
}

void TstProtocolRegister::changedResultIsReportedAltered()
{
    QFETCH(QString, statement);
    QFETCH(QString, field);
    auto a = scratchArchive();
    if (!haveRawTool(a->scratch.config()))
        QSKIP("the database's own command-line tool is not installed");
    const IssuedProtocol p = issueProtocol(*a->db, request(*a, {a->fixture->seats[0]}));
    statement.replace("{result1}", QString::number(a->fixture->results[1]))
        .replace("{seat0}", QString::number(a->fixture->seats[0]))
        .replace("{run0}", QString::number(a->fixture->runs[0]));
    if (statement.startsWith("DELETE") && a->db->backend() == schema::Backend::PostgreSQL)
        statement = "BEGIN; SET LOCAL ostrev.reason = 'test'; " + statement + "; COMMIT;";
    const QString failure = rawTool(a->scratch.config(), statement);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const Verification v = verifyProtocol(*a->db, p.number);
    QCOMPARE(v.verdict, Verdict::Altered);
    QCOMPARE(v.exitStatus(), 1);
    QCOMPARE(v.differences.size(), 1);
    QVERIFY2(v.differences[0].contains(field), qPrintable(v.differences[0]));
    QVERIFY(v.report().contains("journal"));
}

void TstProtocolRegister::replacedProtocol()
{
    auto a = scratchArchive();
    Database &db = *a->db;
    const IssuedProtocol first = issueProtocol(db, request(*a, {a->fixture->seats[0]}));
    IssueRequest r = request(*a, {a->fixture->seats[0]});
    r.replaces = first.number;
    const IssuedProtocol second = issueProtocol(db, r);
    QCOMPARE(second.replaces, first.number);
    const Verification old = verifyProtocol(db, first.number);
    QCOMPARE(old.verdict, Verdict::Replaced);
    QCOMPARE(old.replacedBy, second.number);
    QVERIFY(old.report().contains("replaced by " + second.number));
    QCOMPARE(old.exitStatus(), 2);
    QCOMPARE(verifyProtocol(db, second.number).verdict, Verdict::Valid);
    QCOMPARE(protocolsInForce(db, {a->fixture->seats[0]}), QStringList{second.number});

    // What the archive browser shows per seat.
    const QList<SeatProtocol> shown =
        protocolsOfSeats(db, {a->fixture->seats[0], a->fixture->seats[1]});
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].seat, a->fixture->seats[0]);
    QCOMPARE(shown[0].number, first.number);
    QCOMPARE(shown[0].verdict, Verdict::Replaced);
    QCOMPARE(shown[1].number, second.number);
    QCOMPARE(shown[1].verdict, Verdict::Valid);
}

void TstProtocolRegister::unknownAndBadRequests()
{
    auto a = scratchArchive();
    const Verification v = verifyProtocol(*a->db, "2026-99999");
    QCOMPARE(v.verdict, Verdict::Unknown);
    QVERIFY(v.exitStatus() != 0);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, issueProtocol(*a->db, request(*a, {})));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, issueProtocol(*a->db, request(*a, {999999})));
    IssueRequest r = request(*a, {a->fixture->seats[0]});
    r.replaces = "2026-99999";
    QVERIFY_THROWS_EXCEPTION(DatabaseError, issueProtocol(*a->db, r));
    QCOMPARE(ArchiveFixture::count(*a->db, "TProtocol"), 0);
}

void TstProtocolRegister::badSignature()
{
    auto a = scratchArchive();
    if (!haveRawTool(a->scratch.config()))
        QSKIP("the database's own command-line tool is not installed");
    const IssuedProtocol p = issueProtocol(*a->db, request(*a, {a->fixture->seats[0]}));
    // Only somebody who removes the guard can change a register row; the
    // signature still gives him away.
    const QByteArray forged =
        sign(generateSigningKey().privatePem, signedBytes(p.number, p.issued, p.recordHash));
    const bool pg = a->db->backend() == schema::Backend::PostgreSQL;
    const QString failure = rawTool(
        a->scratch.config(),
        QString("%1; UPDATE \"TProtocol\" SET \"PSignature\" = '%2' WHERE \"PNumber\" = '%3';")
            .arg(pg ? "DROP TRIGGER \"TProtocol_guard_TProtocol\" ON \"TProtocol\""
                    : "DROP TRIGGER \"TProtocol_guard_TProtocol_update\"",
                 QString::fromLatin1(forged.toBase64()), p.number));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const Verification v = verifyProtocol(*a->db, p.number);
    QCOMPARE(v.verdict, Verdict::BadSignature);
    QVERIFY(v.exitStatus() != 0);
}

void TstProtocolRegister::registerCannotBeChangedOrDeleted_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("sqliteOnly");
    QTest::newRow("update a protocol")
        << "UPDATE \"TProtocol\" SET \"PRecordHash\" = 'x' WHERE \"PIndex\" = {p}" << false;
    QTest::newRow("delete a protocol")
        << "DELETE FROM \"TProtocol\" WHERE \"PIndex\" = {p}" << false;
    QTest::newRow("update a seat") << "UPDATE \"TProtocolSeat\" SET \"PPointerPosition\" = "
                                      "\"PPointerPosition\""
                                   << false;
    QTest::newRow("delete a seat") << "DELETE FROM \"TProtocolSeat\"" << false;
    QTest::newRow("delete a key") << "DELETE FROM \"TSigningKey\"" << false;
    QTest::newRow("change a key") << "UPDATE \"TSigningKey\" SET \"PPublicKey\" = 'x'" << false;
    QTest::newRow("replace a protocol")
        << "INSERT OR REPLACE INTO \"TProtocol\" SELECT * FROM \"TProtocol\"" << true;
}

void TstProtocolRegister::registerCannotBeChangedOrDeleted()
{
    QFETCH(QString, statement);
    QFETCH(bool, sqliteOnly);
    auto a = scratchArchive();
    Database &db = *a->db;
    if (sqliteOnly && db.backend() != schema::Backend::SQLite)
        QSKIP("SQLite's statement");
    const IssuedProtocol p = issueProtocol(db, request(*a, {a->fixture->seats[0]}));
    statement.replace("{p}", QString::number(p.key));
    // Not even the archive's owner, inside a transaction with a reason.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db.writeTransaction([&] { db.exec(statement); }, "причина"));
    QCOMPARE(verifyProtocol(db, p.number).verdict, Verdict::Valid);
    QCOMPARE(ArchiveFixture::count(db, "TProtocolSeat"), 1);
    // Retiring a key is the one change allowed.
    db.writeTransaction([&] {
        db.exec("UPDATE \"TSigningKey\" SET \"PRetired\" = ?",
                {QDateTime(QDate(2030, 1, 1), QTime(0, 0))});
    });
    QVERIFY_THROWS_EXCEPTION(CryptoError, issueProtocol(db, request(*a, {a->fixture->seats[0]})));
}

void TstProtocolRegister::coveredRunCannotBeDeleted()
{
    auto a = scratchArchive();
    Database &db = *a->db;
    const ArchiveFixture &f = *a->fixture;
    const IssuedProtocol one = issueProtocol(db, request(*a, {f.seats[0]}));
    const IssuedProtocol two = issueProtocol(db, request(*a, {f.seats[1]}));
    try {
        archive::deleteRows(db, "TMeasure", {f.runs[0]}, "причина");
        QFAIL("a run with issued protocols was deleted");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(one.number + ", " + two.number), qPrintable(e.message()));
    }
    try {
        archive::deleteRows(db, "TPositionCH", {f.seats[1]}, "причина");
        QFAIL("a seat with an issued protocol was deleted");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(two.number), qPrintable(e.message()));
        QVERIFY(!e.message().contains(one.number));
    }
    QCOMPARE(ArchiveFixture::count(db, "TPositionCH"), f.seats.size());
    // A run without protocols goes as before.
    archive::deleteRows(db, "TMeasure", {f.runs[1]}, "причина");
    QCOMPARE(ArchiveFixture::count(db, "TMeasure"), f.runs.size() - 1);
}

void TstProtocolRegister::rolesMayAddButNotChange()
{
    auto a = scratchArchive();
    Database &db = *a->db;
    if (db.backend() != schema::Backend::PostgreSQL)
        QSKIP("roles are the server's");
    auto may = [&](const QString &role, const QString &table, const QString &right) {
        QSqlQuery q =
            db.exec("SELECT has_table_privilege(?, ?, ?)", {role, schema::quoted(table), right});
        q.next();
        return q.value(0).toBool();
    };
    auto mayInsert = [&](const QString &role, const QString &table, const QString &column) {
        QSqlQuery q = db.exec("SELECT has_column_privilege(?, ?, ?, 'INSERT')",
                              {role, schema::quoted(table), column});
        q.next();
        return q.value(0).toBool();
    };
    for (const QString &role : {db.config().standRole, db.config().editorRole}) {
        for (const QString table : {"TProtocol", "TProtocolSeat", "TSigningKey"}) {
            QVERIFY(may(role, table, "SELECT"));
            QVERIFY(!may(role, table, "DELETE"));
            QVERIFY(!may(role, table, "TRUNCATE"));
            QVERIFY(!mayInsert(role, table, "PIndex"));
        }
        for (const QString table : {"TProtocol", "TProtocolSeat"})
            QVERIFY(!may(role, table, "UPDATE"));
        QVERIFY(mayInsert(role, "TProtocol", "PNumber"));
        QVERIFY(mayInsert(role, "TProtocolSeat", "PPointerPosition"));
    }
    QVERIFY(!mayInsert(db.config().standRole, "TSigningKey", "PPublicKey"));
    QVERIFY(mayInsert(db.config().editorRole, "TSigningKey", "PPublicKey"));
}

void TstProtocolRegister::migrationFromSchema4AddsTheRegister()
{
    ScratchDatabase scratch;
    scratch.createOlder(4, {"INSERT INTO \"TTip\" (\"PTip\") VALUES ('СЕ301')",
                            "INSERT INTO \"TTest\" (\"PNameTable\") VALUES ('Поверка')",
                            "INSERT INTO \"TMeasure\" (\"PDate\", \"PPointerTip\", "
                            "\"PPointerTest\") VALUES ('2004-06-01 10:00:00', 1, 1)",
                            "INSERT INTO \"TPositionCH\" (\"PSecIndex\", \"PPositionCh\", "
                            "\"PNumber\", \"PTotal\") VALUES (1, 1, '123', 1)"});
    Database db(scratch.config());
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));
    QCOMPARE(db.schemaVersion(), schema::kCurrentVersion);
    QCOMPARE(ArchiveFixture::count(db, "TPositionCH"), 1);
    IssueRequest r;
    r.seats = {1};
    r.source = QString::fromLatin1(kSourceStand);
    const IssuedProtocol p = issueProtocol(db, r);
    QCOMPARE(verifyProtocol(db, p.number).verdict, Verdict::Valid);
}

void TstProtocolRegister::privateKeyNeverLeavesItsFile()
{
    auto a = scratchArchive();
    Database &db = *a->db;
    IssueRequest r = request(*a, {a->fixture->seats[0], a->fixture->seats[1]});
    r.renderPdf = [](const IssuedProtocol &p) { return p.verifyUrl.toUtf8(); };
    const IssuedProtocol p = issueProtocol(db, r);
    verifyProtocol(db, p.number);
    try {
        IssueRequest broken = r;
        QFile::resize(a->keyFile, 40);
        issueProtocol(db, broken);
    } catch (const CryptoError &e) {
        QVERIFY(!e.message().contains("PRIVATE"));
    }
    // The PEM's body and the raw secret in the forms a program might write.
    QByteArray body = a->privatePem;
    body.replace("-----BEGIN PRIVATE KEY-----", "").replace("-----END PRIVATE KEY-----", "");
    body = body.trimmed();
    const QByteArray der = QByteArray::fromBase64(body);
    const QByteArray secret = der.right(32);
    const QList<QByteArray> forms = {body, secret, secret.toHex(), secret.toBase64(),
                                     secret.toBase64(QByteArray::Base64UrlEncoding)};
    // Every table of the archive, the journal included, as text.
    QStringList tables = {"TJournal", "TProtocol", "TProtocolSeat", "TSigningKey"};
    for (const QString &t : tables) {
        QSqlQuery q = db.exec(QString("SELECT * FROM %1").arg(schema::quoted(t)));
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                for (const QByteArray &form : forms)
                    QVERIFY2(!q.value(i).toString().toUtf8().contains(form), qPrintable(t));
    }
    if (db.backend() == schema::Backend::SQLite) {
        db.close();
        QDirIterator files(QFileInfo(a->scratch.config().sqliteFile).absolutePath(), QDir::Files);
        int read = 0;
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            for (const QByteArray &form : forms)
                QVERIFY2(!bytes.contains(form), qPrintable(f.fileName()));
            ++read;
        }
        QVERIFY(read > 0);
    }
}

void TstProtocolRegister::outsideProgramRecomputesTheRecord()
{
    auto a = scratchArchive();
    Database &db = *a->db;
    if (db.backend() != schema::Backend::SQLite)
        QSKIP("the outside reader reads an SQLite archive");
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    // Values whose shortest text is not the obvious one.
    db.writeTransaction([&] {
        db.exec("UPDATE \"TResult\" SET \"PMeasure\" = ?, \"PSKOMeasure\" = ?, \"PPersentI\" = ? "
                "WHERE \"PIndex\" = ?",
                {0.1 + 0.2, 1e-5, 1e21, a->fixture->results[0]});
        db.exec("UPDATE \"TPositionCH\" SET \"PNumber\" = ? WHERE \"PIndex\" = ?",
                {QString("№\"1\\2\t"), a->fixture->seats[0]});
    });
    const IssuedProtocol p = issueProtocol(
        db, request(*a, {a->fixture->seats[2], a->fixture->seats[0], a->fixture->seats[1]}));
    db.close();
    QProcess py;
    py.start(python,
             {QFINDTESTDATA("canonicalrecord.py"), a->scratch.config().sqliteFile, p.number});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QCOMPARE(QString::fromLatin1(py.readAllStandardOutput()).trimmed(), p.recordHash);
}

QTEST_GUILESS_MAIN(TstProtocolRegister)
#include "tst_protocolregister.moc"
