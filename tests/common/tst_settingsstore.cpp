// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrev;

class TstSettingsStore : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void readsStoredText_data();
    void readsStoredText();
    void writesDecimalTextAndOneZero();
    void stringsRoundTrip();
};

// What a value stored by hand (or by an older program) reads as.
void TstSettingsStore::readsStoredText_data()
{
    QTest::addColumn<QString>("stored"); // empty: value missing
    QTest::addColumn<int>("asInteger");  // default 1
    QTest::addColumn<bool>("asBool");    // default false
    QTest::newRow("missing") << QString() << 1 << false;
    QTest::newRow("two") << "2" << 2 << true;
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("negative") << "-5" << -5 << true;
    QTest::newRow("not a number") << "abc" << 1 << false;
    QTest::newRow("fraction") << "1.5" << 1 << false;
    QTest::newRow("seven is checked") << "7" << 7 << true;
}

void TstSettingsStore::readsStoredText()
{
    QFETCH(QString, stored);
    QFETCH(int, asInteger);
    QFETCH(bool, asBool);
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.ini");
    {
        SettingsStore s(file);
        if (!stored.isNull())
            s.writeString(keys::kConfStend, "ComNo", stored);
    }
    SettingsStore s(file);
    QCOMPARE(s.readInteger(keys::kConfStend, "ComNo", 1), asInteger);
    QCOMPARE(s.readBool(keys::kConfStend, "ComNo", false), asBool);
}

void TstSettingsStore::writesDecimalTextAndOneZero()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.ini");
    {
        SettingsStore s(file);
        s.writeInteger(keys::kConfStend, "tipf", 42);
        s.writeBool(keys::kConfStend, "ch1", true);
        s.writeBool(keys::kConfStend, "ch2", false);
    }
    SettingsStore s(file);
    QCOMPARE(s.readString(keys::kConfStend, "tipf"), QString("42"));
    QCOMPARE(s.readString(keys::kConfStend, "ch1"), QString("1"));
    QCOMPARE(s.readString(keys::kConfStend, "ch2"), QString("0"));
    // The two programs' keys stay apart.
    QCOMPARE(s.readInteger(keys::kDatabaseReport, "tipf", -1), -1);
}

void TstSettingsStore::stringsRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.ini");
    const QString name = QString::fromUtf16(u"Протокол; \"лаборатория\" = 1.fr3");
    {
        SettingsStore s(file);
        s.writeString(keys::kReport, "reportname", name);
    }
    SettingsStore s(file);
    QCOMPARE(s.readString(keys::kReport, "reportname"), name);
}

QTEST_GUILESS_MAIN(TstSettingsStore)
#include "tst_settingsstore.moc"
