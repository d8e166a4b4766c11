// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestatements.h"
#include "archivetree.h"
#include "basedm.h"
#include "datasetfields.h"
#include "defaulttemplate.h"
#include "dialogs.h"
#include "experthost.h"
#include "report.h"
#include "reportactions.h"
#include "reportdesigner.h"
#include "reportsdialog.h"
#include "settingsstore.h"
#include "templatexml.h"
#include "testdatabase.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrev;
using namespace ostrev::base;

namespace
{

// Builds a QString from a char16_t literal, so the expected Cyrillic texts compare exactly.
QString u16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

// The frame as far as the report window needs it.
class Host : public ExpertHost
{
  public:
    void setCurrentGrid(DataGrid *) override {}
    DataGrid *currentGrid() const override { return nullptr; }
    void setQueryAndReportEnabled(bool, bool) override {}
    void showGridPopup(DataGrid *, const QPoint &) override {}
    // Records each help topic asked for, so a test can check which topic F1 opened.
    void showHelp(int topic) override { help << topic; }
    void showError(const QString &) override {}
    QList<int> help;
};

// A fixed moment for runs: the node text of a run stored now starts with "01.03.2024 9:30:00 - ".
const QDateTime kMorning(QDate(2024, 3, 1), QTime(9, 30, 0));

} // namespace

// The report window over a small archive: runs are added by each test.
class TstReports : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::ScratchDatabase> m_scratch;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<QTemporaryDir> m_work;
    // The working folder before init switches into the temporary one; cleanup goes back to it when
    // it is set.
    QString m_oldCurrent;
    std::unique_ptr<SettingsStore> m_settings;
    Host m_host;
    std::unique_ptr<TFInitReport> m_window;
    RecordingDialogs m_dialogs;
    // Smallest PIndex of TTip and of TTest, read in init, so every run addRun stores points at a
    // type and a test that exist.
    int m_tip = 0;
    int m_test = 0;
    // File names of the reports handed to the print and preview stubs; stays empty when the window
    // stops before printing.
    QStringList m_printed;

    // A run with a seat per serial number; each seat gets `points` points.
    int addRun(const QDateTime &when, const QStringList &serials, int points = 2)
    {
        // The whole run is written in one write transaction, so the window never sees a run
        // without its seats.
        int run = 0;
        m_db->writeTransaction([&] {
            run = m_db->insert("TMeasure",
                               {{"PDate", when}, {"PPointerTip", m_tip}, {"PPointerTest", m_test}});
            int place = 0;
            for (const QString &serial : serials) {
                // Seats are numbered 1, 2, 3 in the order of `serials`; only the second seat gets
                // PTotal 2, every other seat gets 1.
                const int seat = m_db->insert("TPositionCH", {{"PSecIndex", run},
                                                              {"PPositionCh", ++place},
                                                              {"PNumber", serial},
                                                              {"PTotal", place == 2 ? 2 : 1}});
                // With points = 0 the seat has no TResult rows, which the tree test uses to show
                // such seats are left out.
                for (int n = 1; n <= points; ++n)
                    m_db->insert("TResult", {{"PSecIndex", seat},
                                             {"PPointNumber", n},
                                             {"PPersentU", 100},
                                             {"PPersentI", 10.0 * n},
                                             {"PKM", "0.5 L"},
                                             {"PMeasure", 0.1 * n + place / 1000.0},
                                             {"PSKOMeasure", 0.011},
                                             {"PTimeS", 5}});
            }
        });
        return run;
    }

    void addTemplate(const QString &name, const report::ReportTemplate &t)
    {
        QFile f(m_window->actions().templateFolder() + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(report::templateToXml(t));
    }

    archive::ArchiveTreeModel &tree() { return m_window->tree(); }
    QModelIndex run(int row) { return tree().index(row, 0); }
    // fetchMore comes first because a run's seats are only read when the run opens; before that
    // the run has no child rows.
    QModelIndex seat(int runRow, int row)
    {
        tree().fetchMore(run(runRow));
        return tree().index(row, 0, run(runRow));
    }
    QStringList runTexts()
    {
        QStringList texts;
        for (int r = 0; r < tree().rowCount(); ++r)
            texts << run(r).data().toString();
        return texts;
    }

    // The protocol as text, written by the window's own PDF action.
    QString protocolText()
    {
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        // An empty result tells the caller that pdftotext is missing, and the caller skips the
        // test.
        if (pdftotext.isEmpty())
            return {};
        // Each call writes a new file (p1.pdf, p2.pdf, ...), so a second protocol is never read
        // from the first one's PDF.
        static int n = 0;
        const QString pdf = m_work->filePath(QStringLiteral("p%1.pdf").arg(++n));
        // The file dialog is replaced, so the PDF action writes straight to this path without
        // asking.
        m_window->actions().choosePdfFile = [&] { return pdf; };
        m_window->APdf->trigger();
        QProcess p;
        // "-layout" keeps table columns on their lines, and "-" sends the text to standard output,
        // which is read below.
        p.start(pdftotext, {"-layout", pdf, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

  private Q_SLOTS:
    // Every test function gets a fresh database, working folder, settings file and window.
    void init()
    {
        OSTREV_REQUIRE_BACKEND();
        m_scratch = std::make_unique<test::ScratchDatabase>();
        m_db = m_scratch->createOpen(true);
        // Type and test keys are read from the database instead of being fixed, so runs are stored
        // under rows that exist.
        QSqlQuery q = m_db->exec("SELECT min(\"PIndex\") FROM \"TTip\"");
        q.next();
        m_tip = q.value(0).toInt();
        q = m_db->exec("SELECT min(\"PIndex\") FROM \"TTest\"");
        q.next();
        m_test = q.value(0).toInt();
        m_dm = std::make_unique<TDM>(*m_db);
        QVERIFY(m_dm->DataModuleCreate(nullptr));
        m_work = std::make_unique<QTemporaryDir>();
        m_oldCurrent = QDir::currentPath();
        // The working folder becomes the temporary one before the "Report" folder is made and
        // before the window is built over it.
        QVERIFY(QDir::setCurrent(m_work->path()));
        QVERIFY(QDir().mkdir("Report"));
        m_settings = std::make_unique<SettingsStore>(m_work->filePath("r.ini"));
        m_window = std::make_unique<TFInitReport>(*m_dm, *m_settings, m_host);
        // Printing is stubbed: the file name is recorded, and the report counts as printed only if
        // it was prepared.
        m_window->actions().printProtocol = [this](report::Report &r, QString *) {
            m_printed << r.fileName();
            return r.isPrepared();
        };
        m_window->actions().previewProtocol = [this](report::Report &r) {
            m_printed << r.fileName();
        };
        m_printed.clear();
        // Message boxes go to m_dialogs, so tests read their texts instead of blocking on a modal
        // dialog.
        m_dialogs = RecordingDialogs();
        Dialogs::install(&m_dialogs);
    }

    void cleanup()
    {
        // Teardown runs against init's order: the window goes before the settings and data module
        // it was built over, and the database goes last.
        Dialogs::install(nullptr);
        m_window.reset();
        if (!m_oldCurrent.isEmpty())
            QDir::setCurrent(m_oldCurrent);
        m_settings.reset();
        m_work.reset();
        m_dm.reset();
        m_db.reset();
        m_scratch.reset();
    }

    // Only runs with a seat that has points, oldest first; each run is its
    // own node, even two stored at the same moment.
    void treeListsRunsWithPointsOldestFirst()
    {
        // Runs are inserted out of date order on purpose; `late` comes first here but must be
        // listed last.
        const int late = addRun(kMorning.addDays(2), {"L1"});
        const int first = addRun(kMorning, {"A1", "A2", "A3"});
        // Same moment as `first`: it still gets its own node, listed after `first`.
        const int twin = addRun(kMorning, {"T1"});
        addRun(kMorning.addDays(1), {"E1"}, 0); // seats without points
        addRun(kMorning.addDays(1), {});        // no seats at all
        // A seat without points under a run that has others is left out too.
        const int mixed = addRun(kMorning.addSecs(60), {"M1"});
        // A seat is added with no results under a run that has a seat with points; only M1 may
        // show under this run.
        m_db->insert("TPositionCH",
                     {{"PSecIndex", mixed}, {"PPositionCh", 3}, {"PNumber", "M-empty"}});
        m_window->show();
        // Six runs were stored; the run whose seats have no points and the run with no seats are
        // dropped, leaving 4.
        QCOMPARE(tree().rowCount(), 4);
        QCOMPARE(tree().key(run(0)), first);
        QCOMPARE(tree().key(run(1)), twin);
        QCOMPARE(tree().key(run(2)), mixed);
        QCOMPARE(tree().key(run(3)), late);
        QVERIFY2(runTexts()[0].startsWith("01.03.2024 9:30:00 - "), qPrintable(runTexts()[0]));
        // `first` and `twin` show the same text yet are separate nodes with different keys.
        QCOMPARE(runTexts()[0], runTexts()[1]);
        QCOMPARE(tree().rowCount(run(0)), 0); // seats wait for the run to open
        QCOMPARE(seat(0, 2).data().toString(), QString("A3"));
        QCOMPARE(tree().rowCount(run(0)), 3);
        QCOMPARE(seat(2, 0).data().toString(), QString("M1"));
        QCOMPARE(tree().rowCount(run(2)), 1);
    }

    // Example: "r2" ticks the run and all three seats, then unticks seat 2, giving "1 110"; "1r"
    // ticks seat 1 and with it the run, and then the run click unticks everything, giving "0 000".
    void tickRules_data()
    {
        // Clicks on the run ("r"), its seats ("0".."2"), select all ("+")
        // and deselect all ("-"); then the run's tick and its seats' ticks.
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("ticks");
        QTest::newRow("run ticks its seats") << "r"
                                             << "1 111";
        QTest::newRow("run again unticks them") << "rr"
                                                << "0 000";
        QTest::newRow("a seat ticks its run") << "1"
                                              << "1 010";
        QTest::newRow("unticking the only seat unticks the run") << "11"
                                                                 << "0 000";
        QTest::newRow("run stays while a seat is ticked") << "010"
                                                          << "1 010";
        QTest::newRow("seat unticked under a ticked run") << "r2"
                                                          << "1 110";
        QTest::newRow("all seats unticked one by one") << "r012"
                                                       << "0 000";
        QTest::newRow("run click after a seat unticks all") << "1r"
                                                            << "0 000";
        QTest::newRow("select all") << "+"
                                    << "1 111";
        QTest::newRow("deselect all") << "1+-"
                                      << "0 000";
    }

    void tickRules()
    {
        QFETCH(QString, clicks);
        QFETCH(QString, ticks);
        addRun(kMorning, {"S1", "S2", "S3"});
        addRun(kMorning.addDays(1), {"O1"});
        m_window->show();
        for (const QChar c : clicks) {
            // A run click sets the opposite of the run's current tick through the check-state
            // role, as a view click would.
            if (c == 'r')
                tree().setData(run(0), tree().isTicked(run(0)) ? Qt::Unchecked : Qt::Checked,
                               Qt::CheckStateRole);
            else if (c == '+')
                m_window->ASelectAll->trigger();
            else if (c == '-')
                m_window->ADeSelectAll->trigger();
            else
                tree().toggle(seat(0, c.digitValue()));
        }
        // The run's tick comes first and then the ticks of seats 0 to 2, which gives the "1 110"
        // form of the `ticks` column.
        QString state = tree().isTicked(run(0)) ? "1 " : "0 ";
        tree().fetchMore(run(0));
        for (int s = 0; s < 3; ++s)
            state += tree().isTicked(seat(0, s)) ? '1' : '0';
        QCOMPARE(state, ticks);
        // The other run follows only select and deselect all.
        QCOMPARE(tree().isTicked(run(1)), clicks.endsWith('+'));
        // Showing the window again starts unticked.
        m_window->hide();
        m_window->show();
        QVERIFY(!tree().isTicked(run(0)));
    }

    void printAndPreviewStop_data()
    {
        QTest::addColumn<QString>("setup");
        // Only the first line of the dialog text is compared, because some messages carry more
        // lines.
        QTest::addColumn<QString>("message"); // the whole text, or its first line
        QTest::newRow("nothing ticked")
            << "untick" << u16(u"Нет выбранных счетчиков для создания отчета из \"Архива\".");
        QTest::newRow("empty folder") << "empty" << u16(u"Необходимо выбрать шаблон для отчета.");
        QTest::newRow("template renamed meanwhile")
            << "renamed" << u16(u"Ошибка! Файл шаблона для отчета не найлен.");
        QTest::newRow("archive fails while preparing")
            << "db" << u16(u"Ошибка! Создания протокола.");
    }

    void printAndPreviewStop()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        addRun(kMorning, {"S1"});
        // With "empty" the template folder stays empty, so no template can be chosen.
        if (setup != "empty")
            addTemplate("a.fr3", report::defaultTemplate(report::DataSetFlavour::Archive));
        m_window->show();
        if (setup != "untick")
            tree().toggle(run(0));
        // The template is renamed after the window has listed it, so the chosen name points at a
        // file that is gone.
        if (setup == "renamed")
            QVERIFY(QFile::rename(m_window->actions().templateFolder() + "a.fr3",
                                  m_window->actions().templateFolder() + "b.fr3"));
        // Dropping TResult makes reading the results fail while the report is prepared.
        if (setup == "db")
            m_db->exec("DROP TABLE \"TResult\"");
        // Print and preview must each stop with exactly one message of the same text.
        for (QAction *a : {m_window->APrint, m_window->APreeView}) {
            m_dialogs.shown.clear();
            a->trigger();
            QCOMPARE(m_dialogs.shown.size(), 1);
            QCOMPARE(m_dialogs.shown.first().text.section('\n', 0, 0), message);
        }
        // Neither stub was reached, so nothing was printed or previewed.
        QVERIFY(m_printed.isEmpty());
    }

    // Each print reads exactly the runs and seats ticked at that moment.
    void printingTwiceFollowsTheTicks()
    {
        addRun(kMorning, {"FIRST-1", "FIRST-2"});
        addRun(kMorning, {"TWIN-1"}); // same moment: its own node, its own header
        addRun(kMorning.addDays(1), {"LAST-1"});
        addTemplate(report::kProtocolTemplateFile,
                    report::defaultTemplate(report::DataSetFlavour::Archive));
        m_window->show();
        // Only the second seat (FIRST-2) of the first run is ticked; the whole twin run is ticked
        // next.
        tree().toggle(seat(0, 1));
        tree().toggle(run(1));
        const QString one = protocolText();
        if (one.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        // The PDF was written without any message.
        QCOMPARE(m_dialogs.texts(), QStringList());
        QVERIFY2(one.contains("FIRST-2") && one.contains("TWIN-1"), qPrintable(one));
        QVERIFY(!one.contains("FIRST-1") && !one.contains("LAST-1"));
        // Two run headers, each with the type; the verdict texts of the archive.
        QCOMPARE(one.count(u16(u"Тип счетчика")), 2);
        QVERIFY(one.contains(u16(u"Не годен")) && one.contains(u16(u"Годен")));
        // 0.202 is point 2 of FIRST-2 (seat 2), and 0.101 is point 1 of TWIN-1 (seat 1).
        QVERIFY(one.contains("0.202") && one.contains("0.101"));

        // Deselect all clears the earlier ticks, so the second protocol holds only the seat of the
        // third run.
        m_window->ADeSelectAll->trigger();
        tree().toggle(seat(2, 0));
        const QString two = protocolText();
        QVERIFY2(two.contains("LAST-1"), qPrintable(two));
        QVERIFY(!two.contains("FIRST-") && !two.contains("TWIN-1"));
        QCOMPARE(two.count(u16(u"Тип счетчика")), 1);
    }

    // More ticked runs than one statement binds: every one is printed.
    void longKeyListsArePrintedWhole()
    {
        // Twenty keys more than one statement binds, so the keys have to be split over several
        // statements.
        const int runs = archive::kKeysPerStatement + 20;
        for (int i = 0; i < runs; ++i)
            addRun(kMorning.addSecs(i), {QStringLiteral("K%1").arg(i)}, 1);
        addTemplate("a.fr3", report::defaultTemplate(report::DataSetFlavour::Archive));
        m_window->show();
        m_window->ASelectAll->trigger(); // runs not read yet included
        // Select all has to include runs the tree has not loaded yet.
        QVERIFY(tree().loadedRuns() < runs);
        m_window->APrint->trigger();
        QCOMPARE(m_dialogs.texts(), QStringList());
        QCOMPARE(m_window->reportSets().FRTip.rowCount(), runs);
        QCOMPARE(m_window->reportSets().FRPosition.rowCount(), runs);
        QCOMPARE(m_window->reportSets().FRResult.rowCount(), runs);
    }

    // One template folder serves both programs: a template made over either
    // program's fields prints here with every field found.
    void templatesOfBothProgramsPrint_data()
    {
        QTest::addColumn<int>("flavour");
        QTest::newRow("made in the stand program") << int(report::DataSetFlavour::Stand);
        QTest::newRow("made here") << int(report::DataSetFlavour::Archive);
    }

    void templatesOfBothProgramsPrint()
    {
        QFETCH(int, flavour);
        const auto f = report::DataSetFlavour(flavour);
        addRun(kMorning, {"S1", "S2"});
        // The designer offers the visible fields of its program's data sets;
        // each goes into its own band.
        report::Report made(report::defaultTemplate(f));
        report::ReportDesigner designer(&made);
        report::MemoryDataSet tip(report::kFRTip, report::frTipFields(f));
        report::MemoryDataSet position(report::kFRPosition, report::frPositionFields(f));
        report::MemoryDataSet result(report::kFRResult, report::frResultFields());
        designer.setDataSets({&tip, &position, &result});
        // Types go into band 1, seats into band 2 and results into band 4; the first object of the
        // band is selected before each field is inserted.
        const std::pair<int, report::ReportDataSet *> bands[] = {
            {1, &tip}, {2, &position}, {4, &result}};
        for (auto [band, set] : bands)
            for (const report::ReportField &field : set->visibleFields()) {
                designer.select(band, 1);
                designer.insertField(set->name(), field.alias);
            }
        QVERIFY(designer.saveAs(m_window->actions().templateFolder() + "made.fr3"));

        m_window->show();
        m_window->ASelectAll->trigger();
        m_window->APrint->trigger();
        QCOMPARE(m_dialogs.texts(), QStringList());
        // made.fr3 is the only template in the folder, so it is the one printed.
        QCOMPARE(m_printed, QStringList{m_window->actions().templateFolder() + "made.fr3"});
        const report::PreparedReport &prepared = m_window->actions().report().prepared();
        // No warnings means every field the template names was found in this window's data sets.
        QVERIFY2(prepared.warnings.isEmpty(), qPrintable(prepared.warnings.join('\n')));
    }

    void choiceIsRememberedAndHelpIsTopic14()
    {
        addTemplate("a.fr3", report::defaultTemplate());
        addTemplate("b.fr3", report::defaultTemplate());
        // The stored choice b.fr3 is read when the window is shown, so the list opens on it rather
        // than on a.fr3.
        m_settings->writeString(keys::kDatabaseReport, "reportname", "b.fr3");
        m_window->show();
        QCOMPARE(m_window->CBReport->currentText(), QString("b.fr3"));
        QCOMPARE(m_window->windowTitle(), u16(u"Формирование отчетов"));
        QCOMPARE(m_window->ADesign->text(), u16(u"Дезайнер отчетов"));
        QCOMPARE(m_window->ADesign->toolTip(), u16(u"Дизайнер отчетов"));
        QCOMPARE(m_window->ASelectAll->toolTip(), u16(u"Отметить все"));
        QTest::keyClick(m_window.get(), Qt::Key_F1);
        QCOMPARE(m_host.help, QList<int>{14});
        m_window->CBReport->setCurrentIndex(m_window->CBReport->findText("a.fr3"));
        // The choice is written even when the window is closed with reject.
        m_window->reject();
        QCOMPARE(m_settings->readString(keys::kDatabaseReport, "reportname"), QString("a.fr3"));
    }
};

QTEST_MAIN(TstReports)
#include "tst_reports.moc"
