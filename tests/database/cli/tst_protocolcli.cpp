// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "database.h"
#include "protocolregister.h"
#include "settingsstore.h"
#include "testdatabase.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;

namespace
{

struct Run {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// "BaseOSTREV --init-signing-key" and "--verify" as a lab runs them: the
// real program against a scratch archive.
class TstProtocolCli : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<test::ArchiveFixture> m_fixture;
    QTemporaryDir m_dir;
    QString m_settingsFile;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    Run base(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTREV_SETTINGS", m_settingsFile);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral(BASEOSTREV), args);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        QVERIFY(m_dir.isValid());
        m_db = m_scratch.createOpen();
        m_fixture = std::make_unique<test::ArchiveFixture>(*m_db);
        m_settingsFile = path("settings.ini");
        SettingsStore settings(m_settingsFile);
        m_scratch.config().writeTo(settings);
    }

    void keyThenVerify()
    {
        const QString keyFile = path("lab-signing.pem");
        const Run made = base({"--init-signing-key", keyFile});
        QVERIFY2(made.status == 0, qPrintable(made.err));
        QVERIFY2(made.out.contains("SigningKey = " + keyFile), qPrintable(made.out));
        QCOMPARE(QFile::permissions(keyFile),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray pem = key.readAll();
        QVERIFY(pem.startsWith("-----BEGIN PRIVATE KEY-----"));
        QCOMPARE(test::ArchiveFixture::count(*m_db, "TSigningKey"), 1);

        // An existing file is never overwritten, and no key is added.
        const Run again = base({"--init-signing-key", keyFile});
        QVERIFY(again.status != 0);
        QVERIFY(again.err.contains("already exists"));
        QFile same(keyFile);
        QVERIFY(same.open(QIODevice::ReadOnly));
        QCOMPARE(same.readAll(), pem);
        QCOMPARE(test::ArchiveFixture::count(*m_db, "TSigningKey"), 1);

        // The setting the program printed, then a protocol signed with it.
        {
            SettingsStore settings(m_settingsFile);
            settings.writeString(protocols::kSettingsKey, protocols::kSigningKeySetting, keyFile);
        }
        protocols::IssueRequest r;
        r.seats = {m_fixture->seats[0]};
        r.source = protocols::kSourceStand;
        protocols::applySettings(r, SettingsStore(m_settingsFile));
        QCOMPARE(r.verifyBaseUrl, QString("http://localhost:8080"));
        const protocols::IssuedProtocol p = protocols::issueProtocol(*m_db, r);
        QVERIFY(p.isSigned());

        Run v = base({"--verify", p.number});
        QCOMPARE(v.status, 0);
        QVERIFY2(v.out.startsWith(p.number + ": valid (signed)"), qPrintable(v.out));

        v = base({"--verify", "2031-00001"});
        QCOMPARE(v.status, 4);
        QVERIFY(v.out.contains("unknown"));
        QVERIFY(base({"--verify"}).status != 0);

        m_db->writeTransaction([&] {
            m_db->exec("UPDATE \"TResult\" SET \"PMeasure\" = -0.75 WHERE \"PIndex\" = ?",
                       {m_fixture->results[0]});
        });
        v = base({"--verify", p.number});
        QCOMPARE(v.status, 1);
        QVERIFY2(v.out.contains("altered") && v.out.contains("TResult.PMeasure -0.7 -> -0.75"),
                 qPrintable(v.out));

        // The private key is in its own file and nowhere else the program
        // wrote (the archive, its journal, the settings).
        QByteArray body = pem;
        body.replace("-----BEGIN PRIVATE KEY-----", "").replace("-----END PRIVATE KEY-----", "");
        body = body.trimmed();
        const QByteArray secret = QByteArray::fromBase64(body).right(32);
        QSqlQuery journal = m_db->exec("SELECT \"POld\", \"PNew\" FROM \"TJournal\"");
        while (journal.next())
            for (int i = 0; i < 2; ++i)
                QVERIFY(!journal.value(i).toString().toUtf8().contains(body));
        for (const Run &r : {made, again, v})
            QVERIFY(!(r.out + r.err).toUtf8().contains(body));
        QDirIterator files(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString name = files.next();
            if (name == keyFile)
                continue;
            QFile f(name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains(body) && !bytes.contains(secret), qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(TstProtocolCli)
#include "tst_protocolcli.moc"
