// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivefixture.h"
#include "archivestatements.h"
#include "basedm.h"
#include "baseprogram.h"
#include "datagrid.h"
#include "dialogs.h"
#include "gridtables.h"
#include "requiredtextdialog.h"
#include "settingsstore.h"
#include "testdatabase.h"
#include "tfarchiv.h"
#include "tfexpert.h"
#include "tfjournal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

// "Журнал изменений" in the database program: reached from the data menu,
// filtered, showing an entry's values before and after, exported and
// printed like the other grids.
class TstJournalWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Installed as the program's dialog handler for the whole run; each test reads what it
    // recorded in shown and presets answer and typed, the text handed back when the program asks
    // for a reason.
    RecordingDialogs m_dialogs;

    // Members are destroyed in reverse order of declaration, so the program goes first, then
    // settings and fixture, and the scratch database last, after everything that holds a reference
    // to it.
    struct Program {
        test::ScratchDatabase scratch;
        std::unique_ptr<Database> db;
        std::unique_ptr<test::ArchiveFixture> fixture;
        std::unique_ptr<SettingsStore> settings;
        std::unique_ptr<BaseProgram> program;
    };
    // Each test gets a program of its own, torn down when the returned pointer goes out of scope.
    std::unique_ptr<Program> start()
    {
        // The counter gives every program its own settings file (s1.ini, s2.ini, ...), so one
        // test's stored settings never reach the next.
        static int n = 0;
        auto p = std::make_unique<Program>();
        p->db = p->scratch.createOpen(true);
        p->fixture = std::make_unique<test::ArchiveFixture>(*p->db);
        p->settings = std::make_unique<SettingsStore>(m_dir.filePath(QString("s%1.ini").arg(++n)));
        p->program = std::make_unique<BaseProgram>(*p->db, *p->settings, m_dir.path());
        QString error;
        if (!p->program->create(&error))
            qWarning() << error;
        // The frame is shown so that sub-window activation, compared against journal->frame() in
        // the tests, happens in a visible MDI area.
        p->program->expert().resize(1100, 760);
        p->program->expert().show();
        return p;
    }
    // The journal as the operator opens it: from the data menu.
    static TFJournal *openJournal(BaseProgram &program)
    {
        TFExpert &frame = program.expert();
        // Goes through the menu action by its visible text, so the menu wiring is exercised too;
        // when no action matches, nothing is triggered and the result comes from journal() alone.
        for (QAction *a : frame.MData->actions())
            if (a->text() == QStringLiteral("Журнал изменений"))
                a->trigger();
        return program.journal();
    }
    static void choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        // On failure this returns from the helper only; the message names the text that was not in
        // the list.
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
    }
    static QStringList changesRow(const TFJournal &journal, const QString &field)
    {
        // Finds the row whose first cell is the field name and returns before, after and whether
        // the after cell is bold; an empty list when no row matches, so callers' value(i) gives an
        // empty string.
        for (int r = 0; r < journal.Changes->rowCount(); ++r)
            if (journal.Changes->item(r, 0)->text() == field)
                return {journal.Changes->item(r, 1)->text(), journal.Changes->item(r, 2)->text(),
                        journal.Changes->item(r, 2)->font().bold() ? "bold" : "plain"};
        return {};
    }

  private Q_SLOTS:
    void initTestCase()
    {
        OSTREV_REQUIRE_BACKEND();
        // Removed again in cleanupTestCase.
        Dialogs::install(&m_dialogs);
    }
    void cleanupTestCase() { Dialogs::install(nullptr); }
    void init()
    {
        m_dialogs.shown.clear();
        // Confirmations are accepted unless a test says otherwise.
        m_dialogs.answer = true;
    }

    void aRunDeletedWithAReasonIsFoundInTheJournal()
    {
        auto p = start();
        TFArchiv &archive = *p->program->archiv();
        const int run = p->fixture->runs[0];
        // The archive window must be active and its grid focused on the first run, so the delete
        // command acts on that row.
        p->program->expert().mdiArea()->setActiveSubWindow(archive.frame());
        archive.DBTest->setFocus();
        archive.DBTest->moveToRow(0);
        QCOMPARE(archive.DBTest->keyOfRow(0).toInt(), run);
        m_dialogs.typed = QStringLiteral("счетчик поверен повторно");
        // The reason prompt is answered with typed, which must then turn up as PReason.
        archive.DataSetDelete1Execute(archive.DBTest);
        QCOMPARE(test::ArchiveFixture::count(*p->db, "TMeasure"), 4);

        TFJournal *journal = openJournal(*p->program);
        QVERIFY(journal);
        QCOMPARE(p->program->expert().mdiArea()->activeSubWindow(), journal->frame());
        QCOMPARE(journal->windowTitle(), QString("Журнал изменений"));
        // Each choice re-filters the model, which the checks below read.
        choose(journal->TableBox, "Архив проверок");
        choose(journal->ActionBox, "удаление");
        archive::PagedQueryModel &model = *journal->model();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.value(0, "PKey").toInt(), run);
        QCOMPARE(model.value(0, "PReason").toString(), m_dialogs.typed);
        QCOMPARE(model.value(0, "POSUser").toString(), ChangeContext::ofThisProcess().osUser);
        // The run's values, before only.
        QCOMPARE(journal->DBJournal->currentRow(), 0);
        // A deletion has only a before value, so the after column is empty and not bold.
        QCOMPARE(changesRow(*journal, "PPointerTip"),
                 QStringList({QString::number(p->fixture->tips[0]), "", "plain"}));
        QVERIFY(changesRow(*journal, "PDate").value(0) == "01.06.2004 10:00:00");

        // Without the filter: the seats and results went with it, and the
        // newest entries come first.
        choose(journal->TableBox, "(все)");
        // One entry for the run, two for its seats and four for its results: seven deletions
        // across all tables.
        QCOMPARE(model.rowCount(), 1 + 2 + 4);
        choose(journal->ActionBox, "(все)");
        // With the action filter gone, other entries join the seven deletions.
        QVERIFY(model.rowCount() > 7);
        // A larger PIndex comes first, so the newest entry heads the list.
        QVERIFY(model.value(0, "PIndex").toInt() > model.value(1, "PIndex").toInt());
        QCOMPARE(model.value(0, "PAction").toString(), QString("DELETE"));

        // Asked again, the window comes back (not a second one) and shows
        // what changed meanwhile.
        p->db->writeTransaction([&] { p->db->exec("UPDATE \"THand\" SET \"PVoltage\" = 230"); });
        // The same window and model come back and the model now lists the update made after it was
        // opened.
        QCOMPARE(openJournal(*p->program), journal);
        QCOMPARE(model.value(0, "PTable").toString(), QString("THand"));
    }

    void aChangedRowShowsItsValuesSideBySide()
    {
        auto p = start();
        const int tip = p->fixture->tips[1];
        // The tip's maker was empty, so its after value differs and is bold; PTip is unchanged, so
        // it shows the same text in both columns in plain type.
        p->db->writeTransaction([&] {
            p->db->exec("UPDATE \"TTip\" SET \"PMaker\" = ?, \"PUnom\" = ? WHERE \"PIndex\" = ?",
                        {"Инкотекс", 57.7, tip});
        });
        TFJournal *journal = openJournal(*p->program);
        choose(journal->ActionBox, "изменение");
        QCOMPARE(journal->model()->rowCount(), 1);
        QCOMPARE(changesRow(*journal, "PMaker"), QStringList({"", "Инкотекс", "bold"}));
        // The number is shown with a point as its decimal separator.
        QCOMPARE(changesRow(*journal, "PUnom").value(1), QString("57.7"));
        QCOMPARE(changesRow(*journal, "PTip"),
                 QStringList({"Меркурий 230", "Меркурий 230", "plain"}));

        // By user and by period: the entry is this user's and today's.
        choose(journal->UserBox, ChangeContext::ofThisProcess().osUser);
        QCOMPARE(journal->model()->rowCount(), 1);
        // A period from three days ago to yesterday excludes today's entry, and the changes pane
        // empties along with the list.
        journal->DateFrom->setDate(QDate::currentDate().addDays(-3));
        journal->DateTo->setDate(QDate::currentDate().addDays(-1));
        journal->PeriodOn->setChecked(true);
        QCOMPARE(journal->model()->rowCount(), 0);
        QCOMPARE(journal->Changes->rowCount(), 0);
        // Moving the end to today brings the entry back, so the end date counts as part of the
        // period.
        journal->DateTo->setDate(QDate::currentDate());
        QCOMPARE(journal->model()->rowCount(), 1);
    }

    void theJournalExportsAndPrintsLikeTheOtherGrids()
    {
        auto p = start();
        // The seat is deleted outside the window, with a reason, to give deletion entries to
        // export.
        archive::deleteRows(*p->db, "TPositionCH", {p->fixture->seats[1]}, "брак");
        TFJournal *journal = openJournal(*p->program);
        choose(journal->ActionBox, "удаление");
        const DataGrid &grid = *journal->DBJournal;
        // Without the flag the title carries the section in front; with it, only the window's own
        // title.
        QCOMPARE(printTitleOf(grid, false), QString("Архив - Журнал изменений"));
        QCOMPARE(printTitleOf(grid, true), QString("Журнал изменений"));

        // "Экспорт": the entries as listed, with the columns shown.
        const std::optional<GridTable> table = wholeTableOf(grid);
        QVERIFY(table);
        QSqlQuery q = p->db->exec(table->statement, table->params);
        int rows = 0;
        // The model's column index is used on the query result, so both must list the columns in
        // the same order.
        const int reason = journal->model()->fieldIndex("PReason");
        while (q.next()) {
            QCOMPARE(q.value(reason).toString(), QString("брак"));
            ++rows;
        }
        // The seat and the rows deleted with it give three entries, each with the same reason.
        QCOMPARE(rows, 3);
        const GridColumns visible = visibleColumnsOf(grid);
        QCOMPARE(visible.columns.first().title, QString("Дата и время"));
        QCOMPARE(visible.columns.first().kind, exporter::ValueKind::DateTime);
        // Columns with coded values translate them, for the action and for the table name.
        QCOMPARE(visible.columns[1].textOf(QString("DELETE")), QString("удаление"));
        QCOMPARE(visible.columns[2].textOf(QString("TResult")), QString("Погрешность счетчиков"));
    }

    void theReasonCannotBeLeftEmpty()
    {
        RequiredTextDialog dialog("Удаление данных", kDeleteReasonPrompt);
        QPushButton *ok = dialog.buttons()->button(QDialogButtonBox::Ok);
        // OK stays disabled until the text holds something other than blanks; text() returns it
        // trimmed.
        QVERIFY(!ok->isEnabled());
        dialog.editor()->setPlainText("   \n ");
        QVERIFY(!ok->isEnabled());
        dialog.editor()->setPlainText("  сбой связи ");
        QVERIFY(ok->isEnabled());
        QCOMPARE(dialog.text(), QString("сбой связи"));
    }
};

// Builds the application object and runs the private slots in order, with initTestCase first and
// init before each test.
QTEST_MAIN(TstJournalWindow)
#include "tst_journalwindow.moc"
