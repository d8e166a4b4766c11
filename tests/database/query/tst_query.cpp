// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "basedm.h"
#include "baseprogram.h"
#include "datagrid.h"
#include "dialogs.h"
#include "lookupcombo.h"
#include "settingsstore.h"
#include "testdatabase.h"
#include "tfexpert.h"
#include "tfsql.h"
#include "tfsqlshape.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

// The query builder and its results window in the running program, over a
// small archive.
class TstQuery : public QObject
{
    Q_OBJECT
    test::ScratchDatabase m_scratch;
    // One database, fixture and program serve every test; init returns the query dialog to a known
    // state before each one.
    std::unique_ptr<Database> m_db;
    std::unique_ptr<test::ArchiveFixture> m_fixture;
    QTemporaryDir m_dir;
    RecordingDialogs m_dialogs;
    std::unique_ptr<SettingsStore> m_settings;
    // Declared last, so it would go first on destruction; cleanupTestCase still resets it
    // explicitly before the dialog handler is removed.
    std::unique_ptr<BaseProgram> m_program;

    // The query builder dialog; results() is the window that shows what it produced.
    TFSQLShape &shape() { return *m_program->sqlShape(); }
    TFSQL &results() { return *m_program->sql(); }

    // The titles of the visible result columns, left to right.
    QStringList visibleTitles()
    {
        QStringList titles;
        DataGrid *grid = results().DBSQL;
        QHeaderView *header = grid->horizontalHeader();
        for (int v = 0; v < header->count(); ++v) {
            // Walks the header in visual order and maps each position to its model column, so
            // moved columns are listed as they appear on screen.
            const int c = header->logicalIndex(v);
            if (!grid->isColumnHidden(c))
                titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        }
        return titles;
    }

    void reset()
    {
        TFSQLShape &s = shape();
        // Conditions are unticked first, releasing the field boxes they lock, because deselecting
        // leaves locked boxes ticked.
        for (QCheckBox *c :
             {s.CheckBoxData, s.CBMistakeCondition, s.CBTipIdentB, s.CBNumberB, s.CBTotalB})
            c->setChecked(false);
        s.ADeSelectExecute();
        s.RBDateBelow->setChecked(true);
        s.RBErrorBelow->setChecked(true);
        // The error values start from "0" in every field, whichever option a test picks.
        for (QLineEdit *e : {s.EErrorBelow, s.EErrorAbove, s.EErrorFrom, s.EErrorTo})
            e->setText("0");
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        m_db = m_scratch.createOpen();
        m_fixture = std::make_unique<test::ArchiveFixture>(*m_db);
        Dialogs::install(&m_dialogs);
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath("settings.ini"));
        m_program = std::make_unique<BaseProgram>(*m_db, *m_settings, m_dir.path());
        QString error;
        // Unlike the per-test programs in the journal test, a failure to create stops the whole
        // run here.
        QVERIFY2(m_program->create(&error), qPrintable(error));
        m_program->expert().show();
        shape().show(); // binds the type list and synchronises
    }
    void cleanupTestCase()
    {
        m_program.reset();
        Dialogs::install(nullptr);
    }
    void init()
    {
        m_dialogs.shown.clear();
        // Runs before every test, including each data row.
        reset();
    }

    void aConditionLocksItsFieldTicked_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("locked");
        // Each row pairs a condition box with the field boxes it forces ticked and disables.
        QTest::newRow("date") << "CheckBoxData" << QStringList{"CBDate"};
        QTest::newRow("error") << "CBMistakeCondition" << QStringList{"CBMeasure"};
        QTest::newRow("type") << "CBTipIdentB" << QStringList{"CBTip", "CBID"};
        QTest::newRow("number") << "CBNumberB" << QStringList{"CBNumber"};
        QTest::newRow("verdict") << "CBTotalB" << QStringList{"CBTotal"};
    }
    void aConditionLocksItsFieldTicked()
    {
        QFETCH(QString, condition);
        QFETCH(QStringList, locked);
        auto *box = shape().findChild<QCheckBox *>(condition);
        QVERIFY(box);
        // From the keyboard as from the mouse.
        box->setFocus();
        // Space toggles a focused check box, which must trigger the same locking as a mouse click.
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        // Starting from reset, every box not locked by the condition must be unticked and enabled.
        for (QCheckBox *field : shape().fieldBoxes()) {
            const bool isLocked = locked.contains(field->objectName());
            QCOMPARE(field->isChecked(), isLocked);
            QCOMPARE(field->isEnabled(), !isLocked);
        }
        box->setChecked(false);
        for (const QString &name : locked) {
            auto *field = shape().findChild<QCheckBox *>(name);
            QVERIFY(field->isEnabled());
            QVERIFY(field->isChecked()); // unlocked, it keeps its tick
        }
    }

    void selectAllLeavesLockedBoxesAlone()
    {
        shape().CBNumberB->setChecked(true);
        // CBNumberB locks CBNumber, so after select and deselect only CBNumber keeps its tick.
        shape().ASelectExecute();
        for (QCheckBox *field : shape().fieldBoxes())
            QVERIFY(field->isChecked());
        shape().ADeSelectExecute();
        for (QCheckBox *field : shape().fieldBoxes())
            QCOMPARE(field->isChecked(), field == shape().CBNumber);
    }

    void theOptionsOfAConditionEnableTheirOwnBoxes()
    {
        TFSQLShape &s = shape();
        // isEnabledTo() asks whether the edit is enabled within the dialog, independent of whether
        // the dialog itself is visible.
        QVERIFY(!s.EErrorBelow->isEnabled() || !s.EErrorBelow->isEnabledTo(&s));
        s.CBMistakeCondition->setChecked(true);
        QVERIFY(s.EErrorBelow->isEnabledTo(&s));
        QVERIFY(!s.EErrorFrom->isEnabledTo(&s));
        // Choosing a range disables the single-value edit and enables both range edits.
        s.RBErrorBetween->setChecked(true);
        QVERIFY(!s.EErrorBelow->isEnabledTo(&s));
        QVERIFY(s.EErrorFrom->isEnabledTo(&s) && s.EErrorTo->isEnabledTo(&s));
        // The date the dialog starts with.
        QCOMPARE(s.DateBelow->date(), QDate(2003, 4, 29));
    }

    void errorValuesTakeNumbersOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // A comma turns into a point, other characters are dropped and the text is cut at seven
        // characters.
        QTest::newRow("comma becomes a point") << "-0,5"
                                               << "-0.5";
        QTest::newRow("letters and blanks are dropped") << "1a b2"
                                                        << "12";
        QTest::newRow("at most seven characters") << "123456789"
                                                  << "1234567";
    }
    void errorValuesTakeNumbersOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        shape().CBMistakeCondition->setChecked(true);
        shape().RBErrorAbove->setChecked(true);
        QLineEdit *edit = shape().EErrorAbove;
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        // Backspace then removes exactly one character of the filtered text.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), shown.chopped(1));
    }

    void refusalsAndTheirMessages_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        // An empty caption and text mean the dialog must refuse silently, without a message.
        QTest::newRow("no field") << ""
                                  << "Запрос"
                                  << "Ни одно поле данных не выбранно";
        QTest::newRow("no type") << "type"
                                 << "Выбор данных из архива"
                                 << "Необходимо выбрать тип счетчика ?";
        QTest::newRow("no number") << "number"
                                   << "Выбор данных из архива"
                                   << "Необходимо выбрать номер счетчика ?";
        QTest::newRow("a lone minus") << "minus"
                                      << "Ошибка"
                                      << "Ошибка запроса к базе данных !!!";
        QTest::newRow("reversed range: silence") << "reversed"
                                                 << ""
                                                 << "";
        QTest::newRow("empty value: silence") << "empty"
                                              << ""
                                              << "";
    }
    void refusalsAndTheirMessages()
    {
        QFETCH(QString, setup);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        TFSQLShape &s = shape();
        const QString selectBefore = s.SQLSelectPart;
        if (setup == "type") {
            s.DBLookupTip->setCurrentIndex(-1);
            s.CBTipIdentB->setChecked(true);
        } else if (setup == "number") {
            s.DBLookupNumber->setEditText(QString());
            s.CBNumberB->setChecked(true);
        } else if (setup == "minus" || setup == "reversed" || setup == "empty") {
            s.CBMistakeCondition->setChecked(true);
            s.CBNumPoint->setChecked(true);
            if (setup == "minus") {
                s.EErrorBelow->setText("-");
            } else if (setup == "empty") {
                s.EErrorBelow->clear();
            } else {
                s.RBErrorBetween->setChecked(true);
                s.EErrorFrom->setText("1");
                s.EErrorTo->setText("0.5");
            }
        }
        // Preset to Rejected so that "stays open" can be told apart from an accept.
        s.setResult(QDialog::Rejected);
        s.AGenerateSQLExecute();
        QCOMPARE(s.result(), int(QDialog::Rejected)); // stays open
        if (text.isEmpty()) {
            QVERIFY(m_dialogs.shown.isEmpty());
            QCOMPARE(s.SQLSelectPart, selectBefore);
            // The columns followed the ticks all the same.
            QCOMPARE(results().shownFields(), (QStringList{"PPointNumber", "PMeasure"}));
            return;
        }
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(m_dialogs.shown.first().caption, caption);
        QCOMPARE(m_dialogs.shown.first().text, text);
        // The statement is refused by the database only after its parts are stored, so the select
        // part already holds the two columns.
        if (setup == "minus") // the parts are stored before the statement runs
            QCOMPARE(s.SQLSelectPart, QString(" Select TResult.PPointNumber ,TResult.PMeasure "));
    }

    void resultsAfterADateShowTheChosenColumns()
    {
        TFSQLShape &s = shape();
        for (QCheckBox *b : {s.CBTip, s.CBNumber, s.CBMeasure})
            b->setChecked(true);
        s.CheckBoxData->setChecked(true);
        s.RBDateAbove->setChecked(true);
        // After 01.01.2005 the fixture gives four rows, and the where clause ends with that date
        // and the join of runs to tips.
        s.DateAbove->setDate(QDate(2005, 1, 1));
        s.setResult(QDialog::Rejected);
        s.AGenerateSQLExecute();
        QVERIFY(m_dialogs.shown.isEmpty());
        QCOMPARE(s.result(), int(QDialog::Accepted));
        QCOMPARE(
            s.SQLSelectPart,
            QString(" Select TMeasure.PDate ,TTip.PTip ,TPositionCH.PNumber ,TResult.PMeasure "));
        QVERIFY(s.SQLFromPart.endsWith("Where (TMeasure.PDate >= DateValue(\"01.01.2005\")) and "
                                       "(TMeasure.PPointerTip = TTip.PIndex)"));
        QCOMPARE(results().DBSQL->model()->rowCount(), 4);
        // Titles come out in the order the select part lists its columns.
        QCOMPARE(visibleTitles(), (QStringList{"Дата", "Тип", "Номер", "Средняя %"}));
    }

    void refreshReadsTheLastQueryAgain()
    {
        TFSQLShape &s = shape();
        s.CBNumber->setChecked(true);
        s.AGenerateSQLExecute();
        QAbstractItemModel *rows = results().DBSQL->model();
        const int before = rows->rowCount();
        QCOMPARE(before, 5); // the distinct serial numbers
        // A second connection inserts the new seat, so only re-reading the query can show it.
        Database other(m_db->config());
        QString error;
        QVERIFY2(other.open(&error), qPrintable(error));
        other.insert("TPositionCH", {{"PSecIndex", m_fixture->runs.first()},
                                     {"PPositionCh", 3},
                                     {"PNumber", "NEW-1"},
                                     {"PTotal", 1}});
        m_program->expert().ARefrech->trigger();
        // QTRY_COMPARE keeps the event loop running until the count grows or the timeout passes.
        QTRY_COMPARE(rows->rowCount(), before + 1);
        QVERIFY(m_dialogs.shown.isEmpty());
        // The extra seat is removed so later tests count the fixture's serial numbers again.
        other.exec("DELETE FROM \"TPositionCH\" WHERE \"PNumber\" = 'NEW-1'");
    }

    void theTypeListShowsTheDesignationAndFilters()
    {
        TFSQLShape &s = shape();
        s.CBTipIdentB->setChecked(true);
        const int row = s.DBLookupTip->findText("Меркурий 230");
        QVERIFY(row >= 0);
        s.DBLookupTip->setCurrentIndex(row);
        // Choosing a type fills the read-only designation field alongside the list.
        s.DBLookupTip->hidePopup(); // the list closes up
        QCOMPARE(s.EIdentificator->text(), QString("ART"));
        QVERIFY(s.EIdentificator->isReadOnly());
        s.AGenerateSQLExecute();
        QVERIFY(m_dialogs.shown.isEmpty());
        QAbstractItemModel *rows = results().DBSQL->model();
        // Both runs of that type collapse into one row, as the select is distinct.
        QCOMPARE(rows->rowCount(), 1); // its two runs give one distinct row
        QCOMPARE(visibleTitles(), (QStringList{"Тип", "Идентификатор"}));
        for (int r = 0; r < rows->rowCount(); ++r)
            QCOMPARE(rows->index(r, 0).data().toString(), QString("Меркурий 230"));
    }

    void theNumberListCompletesWhatIsTyped()
    {
        TFSQLShape &s = shape();
        s.CBNumberB->setChecked(true);
        s.DBLookupNumber->setEditText(QString());
        // Typing "12" offers only the numbers that start with those characters.
        QTest::keyClicks(s.DBLookupNumber->lineEdit(), "12");
        auto *offered = qobject_cast<QStringListModel *>(s.DBLookupNumber->completer()->model());
        QVERIFY(offered);
        QCOMPARE(offered->stringList(), (QStringList{"1234", "123456"}));
        s.DBLookupNumber->setEditText("123456");
        s.CBTotalB->setChecked(true);
        // Index 1 of the verdict list becomes PTotal =1 in the where clause.
        s.CBTotalList->setCurrentIndex(1);
        s.AGenerateSQLExecute();
        QVERIFY(m_dialogs.shown.isEmpty());
        QVERIFY(s.SQLFromPart.endsWith("(TPositionCh.PNumber = \"123456\") and "
                                       "(TPositionCh.PTotal =1)"));
        QCOMPARE(results().DBSQL->model()->rowCount(), 1);
        // The verdict column shows its text.
        const int total = 1;
        QCOMPARE(results().DBSQL->model()->headerData(total, Qt::Horizontal).toString(),
                 QString("Итог"));
        auto *pick =
            qobject_cast<QStyledItemDelegate *>(results().DBSQL->itemDelegateForColumn(total));
        QVERIFY(pick);
        QCOMPARE(pick->displayText(results().DBSQL->model()->index(0, total).data(), QLocale()),
                 QString("Годен"));
    }
};

QTEST_MAIN(TstQuery)
#include "tst_query.moc"
