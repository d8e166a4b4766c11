// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "datasetfields.h"
#include "defaulttemplate.h"
#include "dialogs.h"
#include "report.h"
#include "reportdesigner.h"
#include "settingsstore.h"
#include "standreportwindow.h"
#include "tdm.h"
#include "testdatabase.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace ostrev;
using namespace ostrev::test;

// Test fixture for the TFInitReport window. Each test gets a fresh scratch database, a TDM over
// it, a temporary working folder made current with a Report subfolder, a settings file and a
// window. The window's print, preview and designer hooks are replaced by recorders, so tests check
// what would have been printed, previewed or designed instead of opening real windows.
class TstTFInitReport : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();
    void seatPanelFollowsTheRunAndTheSettings();
    void selectionIsChecked_data();
    void selectionIsChecked();
    void runIsSavedOnce();
    void refusedSaveCanBeRepeated();
    void templateListIsTheFolderAsListed();
    void rememberedTemplateIsRestored_data();
    void rememberedTemplateIsRestored();
    void lastEqualTemplateWins();
    void renamedTemplateIsMissingUntilRefreshed();
    void printAndPreviewStop_data();
    void printAndPreviewStop();
    void protocolOfTwoSeatsAsPdf();
    void designerGetsTheTemplateLastUsed();
    void designedTemplateIsPrintedNext();
    void templateOfTheDatabaseProgramPrints();

  private:
    // A file (or, for a name ending in '/', a folder) in the template folder.
    void addTemplate(const QString &name, const QByteArray &content = {});
    // Builds the seat panel and gives numbers to seats 1 and 3, the two seats init marks in use,
    // so that a print or preview gets past the selection check.
    void fillTicks();

    std::unique_ptr<ScratchDatabase> m_scratch;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<QTemporaryDir> m_work; // the working folder
    // The current directory before init switched to the working folder; cleanup restores it only
    // when it is not empty.
    QString m_oldCurrent;
    std::unique_ptr<SettingsStore> m_registry;
    std::unique_ptr<TFInitReport> m_window;
    RecordingDialogs m_dialogs;
    // Returned by value from the window's run provider each time it is called, so a change a test
    // makes after init, such as replacing results, is seen by the next action that builds a run.
    RunInputs m_run;
    QStringList m_printed;   // file names of the templates printed
    QStringList m_previewed; // ... and previewed
    // Templates handed to the recording designer hook, in call order.
    std::vector<report::ReportTemplate> m_designed;
    // Saved in init before the hook is replaced, so a test can put the real designer back.
    std::function<void(report::Report &)> m_showDesigner; // the window's own
};

// Builds the path by appending name to templateFolder, which ends in '/'. A name ending in '/'
// becomes a folder made with mkpath, otherwise a file is written. A failed QVERIFY here returns
// only from this helper, but the test is still marked as failed.
void TstTFInitReport::addTemplate(const QString &name, const QByteArray &content)
{
    const QString path = m_window->templateFolder() + name;
    if (name.endsWith('/')) {
        QVERIFY(QDir().mkpath(path));
        return;
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // An empty content means the default template's XML, so this helper never writes an empty
    // file.
    f.write(content.isEmpty() ? report::templateToXml(report::defaultTemplate()) : content);
}

void TstTFInitReport::fillTicks()
{
    m_window->LoadSeatSelection();
    m_window->ENUM[1]->setText("N1");
    m_window->ENUM[3]->setText("N3");
}

// Order matters. The type and test rows are inserted before DataModuleCreate so locateTip and
// locateTest can find them. The working folder is made current and Report created before the
// window is built; templateListIsTheFolderAsListed expects the template folder to be that Report
// subfolder.
void TstTFInitReport::init()
{
    OSTREV_REQUIRE_BACKEND();
    m_scratch = std::make_unique<ScratchDatabase>();
    m_db = m_scratch->createOpen();
    const int tip = m_db->insert("TTip", {{"PTip", "SomeType"}, {"PIdentificator", "I"}});
    const int test = m_db->insert("TTest", {{"PNameTable", "X"}});
    m_dm = std::make_unique<TDM>(*m_db);
    QVERIFY(m_dm->DataModuleCreate(nullptr));
    // One test point with limits -1 to 1, so the default result of 0.1 below lies inside them.
    m_dm->ADOTestBuf.append(
        {{"PNumPoint", 1}, {"PKM", 1.0}, {"PMeasureMax", 1.0}, {"PMeasureMin", -1.0}});
    m_run = RunInputs{};
    m_run.mode = 2;
    // Seats 1 and 3 are in use and seat 2 is not; the seat panel tests depend on this pattern.
    m_run.seatUsed = {false, true, false, true};
    m_run.tipRow = m_dm->locateTip(tip);
    m_run.testRow = m_dm->locateTest(test);
    // Every seat at every point gets the values 0.1 and 0.0.
    m_run.results = [](int, int) { return SeatPointValue{0.1L, 0.0L}; };
    m_work = std::make_unique<QTemporaryDir>();
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work->path()));
    QVERIFY(QDir().mkdir("Report"));
    m_registry = std::make_unique<SettingsStore>(m_work->filePath("r.ini"));
    // The lambda captures this and copies m_run at each call, not once here.
    m_window = std::make_unique<TFInitReport>(*m_dm, *m_registry, [this] { return m_run; });
    m_showDesigner = m_window->openDesigner;
    // No printer, preview or designer window in a test: record instead.
    m_window->printProtocol = [this](report::Report &r, QString *) {
        m_printed << r.fileName();
        return r.isPrepared();
    };
    m_window->previewProtocol = [this](report::Report &r) { m_previewed << r.fileName(); };
    m_window->openDesigner = [this](report::Report &r) {
        m_designed.push_back(r.currentTemplate());
    };
    // The fixture object lives across test functions, so the recorders are emptied for each test.
    m_printed.clear();
    m_previewed.clear();
    m_designed.clear();
    m_dialogs = RecordingDialogs();
    // Messages go to m_dialogs, where tests read them; cleanup uninstalls it.
    Dialogs::install(&m_dialogs);
}

// The dialog recorder is removed first. The old current directory is restored before the temporary
// folder is deleted. The window was built from the data module and the settings store, so it is
// destroyed before them. The data module goes before the database it was built on.
void TstTFInitReport::cleanup()
{
    Dialogs::install(nullptr);
    if (!m_oldCurrent.isEmpty())
        QDir::setCurrent(m_oldCurrent);
    m_window.reset();
    m_registry.reset();
    m_work.reset();
    m_dm.reset();
    m_db.reset();
    m_scratch.reset();
}

// Seat 1 has no stored tick and comes up ticked; seat 3 was stored as false and comes up unticked;
// seat 2 is not in the run and is disabled. Select all and deselect all touch only enabled boxes,
// and reject stores "1" or "0" for every seat, including the unused one.
void TstTFInitReport::seatPanelFollowsTheRunAndTheSettings()
{
    m_registry->writeBool(keys::kReport, "CBname3", false);
    m_window->LoadSeatSelection();
    QVERIFY(m_window->CBnum[1]->isChecked()); // no value: ticked
    QVERIFY(!m_window->CBnum[2]->isEnabled());
    QVERIFY(!m_window->CBnum[2]->isChecked());
    QVERIFY(!m_window->ENUM[2]->isEnabled());
    QVERIFY(m_window->CBnum[3]->isEnabled());
    QVERIFY(!m_window->CBnum[3]->isChecked());
    m_window->ASelectAllExecute();
    QVERIFY(m_window->CBnum[3]->isChecked());
    QVERIFY(!m_window->CBnum[2]->isChecked()); // disabled boxes stay as they are
    m_window->ADeSelectAllExecute();
    QVERIFY(!m_window->CBnum[1]->isChecked());
    // Closing remembers the ticks; a seat not in use is remembered unticked.
    m_window->CBnum[1]->setChecked(true);
    m_window->reject();
    QCOMPARE(m_registry->readString(keys::kReport, "CBname1"), QString("1"));
    QCOMPARE(m_registry->readString(keys::kReport, "CBname2"), QString("0"));
    QCOMPARE(m_registry->readString(keys::kReport, "CBname3"), QString("0"));
}

// Each row gives the ticks and numbers of seats 1 and 3 and the one message expected. An empty
// message means the check passes and shows nothing.
void TstTFInitReport::selectionIsChecked_data()
{
    QTest::addColumn<bool>("tick1");
    QTest::addColumn<QString>("number1");
    QTest::addColumn<bool>("tick3");
    QTest::addColumn<QString>("number3");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("nothing ticked")
        << false << "" << false << "" << QString::fromUtf16(u"Нет выбранных счетчиков.");
    QTest::newRow("number missing")
        << true << "A1" << true << ""
        << QString::fromUtf16(u"Необходимо ввести номера всех выбранных счетчиков.");
    QTest::newRow("unticked seat may be empty") << true << "A1" << false << ""
                                                << "";
    QTest::newRow("all given") << true << "A1" << true << "A3"
                               << "";
}

// CheckSeatSelection must return true exactly when no message is expected, and it must show that
// one message and nothing else.
void TstTFInitReport::selectionIsChecked()
{
    QFETCH(bool, tick1);
    QFETCH(QString, number1);
    QFETCH(bool, tick3);
    QFETCH(QString, number3);
    QFETCH(QString, message);
    m_window->LoadSeatSelection();
    m_window->CBnum[1]->setChecked(tick1);
    m_window->ENUM[1]->setText(number1);
    m_window->CBnum[3]->setChecked(tick3);
    m_window->ENUM[3]->setText(number3);
    QCOMPARE(m_window->CheckSeatSelection(), message.isEmpty());
    QCOMPARE(m_dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
}

// Triggering ADateInBase stores one run, reports its key through lastSavedRun and disables the
// action. A second trigger adds no TMeasure row. Only ResetAllResults enables saving again.
void TstTFInitReport::runIsSavedOnce()
{
    m_window->LoadSeatSelection();
    m_window->ENUM[1]->setText("N1");
    m_window->ENUM[3]->setText("N3");
    m_window->ADateInBase->trigger();
    QVERIFY(m_window->lastSavedRun() > 0);
    QVERIFY(!m_window->ADateInBase->isEnabled());
    // The status line says so, with each seat's verdict.
    QVERIFY2(m_window->LStatus->text().startsWith(
                 QString::fromUtf16(u"Сохранено в базу данных (запись %1): место 1 — ")
                     .arg(m_window->lastSavedRun())),
             qPrintable(m_window->LStatus->text()));
    // Every toolbar button has a picture and a hint.
    for (QAction *a : {m_window->APrint, m_window->APreeView, m_window->APdf, m_window->ADesign,
                       m_window->ADateInBase, m_window->ASelectAll, m_window->ADeSelectAll}) {
        QVERIFY(!a->icon().isNull());
        QVERIFY(!a->toolTip().isEmpty());
    }
    m_window->ADateInBase->trigger(); // disabled: nothing happens
    QSqlQuery q = m_db->exec("SELECT COUNT(*) FROM \"TMeasure\"");
    q.next();
    QCOMPARE(q.value(0).toInt(), 1);
    m_window->ResetAllResults();
    QVERIFY(m_window->ADateInBase->isEnabled());
}

// With the type row gone the save is refused. Exactly one message is shown, no TMeasure row
// remains, and the action stays enabled so the operator can try again.
void TstTFInitReport::refusedSaveCanBeRepeated()
{
    m_window->LoadSeatSelection();
    m_window->ENUM[1]->setText("N1");
    m_window->ENUM[3]->setText("N3");
    m_db->exec("DELETE FROM \"TTip\""); // the type vanished under us: the key no longer exists
    m_window->ADateInBase->trigger();
    QCOMPARE(m_dialogs.shown.size(), 1);
    QVERIFY(m_window->ADateInBase->isEnabled());
    QSqlQuery q = m_db->exec("SELECT COUNT(*) FROM \"TMeasure\"");
    q.next();
    QCOMPARE(q.value(0).toInt(), 0);
}

// The combo box must list the *.fr3 entries in the order the file system yields them, with no
// sorting. Hidden files and a folder named x.fr3 are included, and notes.txt is not. The sorted
// comparison then fixes the exact set regardless of that order.
void TstTFInitReport::templateListIsTheFolderAsListed()
{
    QCOMPARE(m_window->templateFolder(), m_work->path() + "/Report/");
    for (const char *name : {"b.fr3", "a.fr3", "notes.txt", "c.fr3", ".hidden.fr3", "x.fr3/"})
        addTemplate(name);
    m_window->RefreshTemplateList();
    QStringList listed; // the file system's own order
    // The same filter and flags give the reference order the combo box must match.
    QDirIterator it(m_window->templateFolder(), {"*.fr3"},
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        listed << it.nextFileInfo().fileName();
    QStringList items;
    for (int i = 0; i < m_window->CBReport->count(); ++i)
        items << m_window->CBReport->itemText(i);
    QCOMPARE(items, listed);
    QStringList sorted = items;
    sorted.sort();
    QCOMPARE(sorted, (QStringList{".hidden.fr3", "a.fr3", "b.fr3", "c.fr3", "x.fr3"}));
}

// The name is matched with exact case. A deleted file, a name in other case such as C.FR3, or no
// stored name all fall back to the first item.
void TstTFInitReport::rememberedTemplateIsRestored_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("selected"); // empty: the first in the list
    QTest::newRow("still there") << "c.fr3"
                                 << "c.fr3";
    QTest::newRow("deleted") << "gone.fr3"
                             << "";
    QTest::newRow("other case") << "C.FR3"
                                << "";
    QTest::newRow("nothing remembered") << ""
                                        << "";
}

// Showing the window fills the list and restores the stored choice. Closing with reject stores the
// current item's text under "reportname", even though nothing was printed.
void TstTFInitReport::rememberedTemplateIsRestored()
{
    QFETCH(QString, remembered);
    QFETCH(QString, selected);
    for (const char *name : {"a.fr3", "b.fr3", "c.fr3"})
        addTemplate(name);
    if (!remembered.isEmpty())
        m_registry->writeString(keys::kReport, "reportname", remembered);
    m_window->show();
    QCOMPARE(m_window->CBReport->count(), 3);
    QCOMPARE(m_window->CBReport->currentText(),
             selected.isEmpty() ? m_window->CBReport->itemText(0) : selected);
    // Closing remembers the choice, printed or not.
    m_window->CBReport->setCurrentIndex(1);
    m_window->reject();
    QCOMPARE(m_registry->readString(keys::kReport, "reportname"), m_window->CBReport->itemText(1));
}

// The list is filled directly, with no files behind it. An empty name leaves index 3 selected.
// "a.fr3" appears at index 0 and index 2, and restoring it selects index 2, the last match.
void TstTFInitReport::lastEqualTemplateWins()
{
    m_window->CBReport->addItems({"a.fr3", "b.fr3", "a.fr3", "c.fr3"});
    m_window->CBReport->setCurrentIndex(3);
    m_window->RestoreTemplate(QString());
    QCOMPARE(m_window->CBReport->currentIndex(), 3); // no name: unchanged
    m_window->RestoreTemplate("a.fr3");
    QCOMPARE(m_window->CBReport->currentIndex(), 2);
}

// The list is not read again on print. After b.fr3 is renamed on disk, printing it shows the
// not-found message and prints nothing. BRefresh reloads the folder and keeps the current choice.
// Printing then passes the template's full path to the print hook.
void TstTFInitReport::renamedTemplateIsMissingUntilRefreshed()
{
    for (const char *name : {"a.fr3", "b.fr3"})
        addTemplate(name);
    m_window->show();
    fillTicks();
    m_window->RestoreTemplate("b.fr3");
    QVERIFY(QFile::rename(m_window->templateFolder() + "b.fr3",
                          m_window->templateFolder() + "new.fr3"));
    m_window->APrint->trigger();
    QCOMPARE(m_dialogs.texts(),
             QStringList{QString::fromUtf16(u"Ошибка! Файл шаблона для отчета не найлен.")});
    QVERIFY(m_printed.isEmpty());

    QCOMPARE(m_window->BRefresh->toolTip(), QString::fromUtf16(u"Обновить список"));
    m_window->RestoreTemplate("a.fr3");
    m_window->BRefresh->click(); // keeps the choice
    QCOMPARE(m_window->CBReport->currentText(), QString("a.fr3"));
    QVERIFY(m_window->CBReport->findText("new.fr3") >= 0);
    QCOMPARE(m_window->CBReport->findText("b.fr3"), -1);
    m_window->APrint->trigger();
    QCOMPARE(m_printed, QStringList{m_window->templateFolder() + "a.fr3"});
}

// Six failure cases, first for print and then for preview. The message column is the whole
// expected text, or its first line when reason is set; in that case reason must appear after the
// first line. For malformed, the reason is the file's name; for throw, it is the exception's text.
void TstTFInitReport::printAndPreviewStop_data()
{
    QTest::addColumn<bool>("print");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // the whole text, or its first line
    QTest::addColumn<QString>("reason");  // on the second line (empty: none)
    const QString failed = QString::fromUtf16(u"Ошибка! Формирования протокола.");
    for (const bool print : {true, false}) {
        const char *action = print ? "print: " : "preview: ";
        // Prefixing the row name with the action keeps row names unique across the two passes.
        auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(action + QString(name))) << print;
        };
        row("no seat ticked") << "untick" << QString::fromUtf16(u"Нет выбранных счетчиков.") << "";
        row("number missing") << "no number"
                              << QString::fromUtf16(
                                     u"Необходимо ввести номера всех выбранных счетчиков.")
                              << "";
        row("empty folder") << "empty"
                            << QString::fromUtf16(u"Необходимо выбрать шаблон для отчета.") << "";
        row("folder named x.fr3") << "folder"
                                  << QString::fromUtf16(
                                         u"Ошибка! Файл шаблона для отчета не найлен.")
                                  << "";
        row("malformed template") << "malformed" << failed << "bad.fr3";
        row("building the run fails") << "throw" << failed << "no results";
    }
}

// setup decides the folder's contents. folder leaves only a directory named x.fr3, malformed a
// broken bad.fr3, and empty nothing at all; every other setup writes a valid ok.fr3.
void TstTFInitReport::printAndPreviewStop()
{
    QFETCH(bool, print);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    if (setup == "folder")
        addTemplate("x.fr3/");
    else if (setup == "malformed")
        addTemplate("bad.fr3",
                    "<?xml version=\"1.0\"?>\n<Report version=\"1\">\n<Band type=\"Nonsense\"/>\n");
    else if (setup != "empty")
        addTemplate("ok.fr3");
    m_window->show();
    fillTicks();
    if (setup == "untick")
        m_window->ADeSelectAllExecute();
    if (setup == "no number")
        m_window->ENUM[3]->clear();
    if (setup == "throw")
        m_run.results = [](int, int) -> SeatPointValue { throw std::runtime_error("no results"); };

    (print ? m_window->APrint : m_window->APreeView)->trigger();

    QCOMPARE(m_dialogs.shown.size(), 1);
    const QString text = m_dialogs.shown.first().text;
    QCOMPARE(text.section('\n', 0, 0), message);
    if (reason.isEmpty())
        QCOMPARE(text, message);
    else
        QVERIFY2(text.section('\n', 1).contains(reason), qPrintable(text));
    QVERIFY(m_printed.isEmpty());
    QVERIFY(m_previewed.isEmpty());
    // A template that could not be loaded leaves the one held before.
    QCOMPARE(m_window->report().fileName(),
             setup == "throw" ? m_window->templateFolder() + "ok.fr3" : QString());
}

// Skipped when pdftotext is not found. The window's PDF action writes a real file through the full
// report pipeline. The text pdftotext extracts is then searched for the title, the type name, each
// seat's verdict and the values printed.
void TstTFInitReport::protocolOfTwoSeatsAsPdf()
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    m_dm->ADOTestBuf.clear();
    for (int n = 1; n <= 4; ++n)
        m_dm->ADOTestBuf.append({{"PNumPoint", n},
                                 {"PPersentU", 100},
                                 {"PPersentI", 10.0 * n},
                                 {"PPhaseUA", true},
                                 {"PKM", 0.5},
                                 {"PLC", 1},
                                 {"PTimeS", 5},
                                 {"PMeasureMax", 1.0},
                                 {"PMeasureMin", -1.0},
                                 {"PCountMeasure", 3}});
    // Seat 1 passes everywhere; seat 3 is out of its limits at point 4.
    m_run.results = [](int n, int seat) {
        // With limits of -1 to 1, seat 1 gives 0.123, 0.246, 0.369 and 0.492 at points 1 to 4 and
        // passes. Seat 3 gives -0.25 at points 1 to 3 and 1.457 at point 4, which is above 1.0, so
        // it fails.
        return SeatPointValue{seat == 1 ? 0.123L * n : (n == 4 ? 1.457L : -0.25L), 0.011L};
    };
    addTemplate(report::kProtocolTemplateFile);
    QString pdf = m_work->filePath("protocol.pdf");
    // Returning a fixed path replaces the file dialog.
    m_window->choosePdfFile = [&] { return pdf; };
    m_window->show();
    m_window->LoadSeatSelection();
    m_window->ENUM[1]->setText("SN-1001");
    m_window->ENUM[3]->setText("SN-3003");
    m_window->APdf->trigger(); // "PDF" beside print and preview
    QCOMPARE(m_dialogs.texts(), QStringList());
    QVERIFY(m_window->LStatus->text().contains("protocol.pdf"));

    QProcess p;
    // -layout keeps each printed row on one text line, and "-" sends the text to standard output.
    p.start(pdftotext, {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    // Returns the first line that contains needle, or an empty string when none does.
    auto lineWith = [&](const QString &needle) {
        for (const QString &l : lines)
            if (l.contains(needle))
                return l;
        return QString();
    };
    // pdftotext joins the title's two blanks into one.
    QVERIFY(lineWith(QString::fromUtf16(u"ПРОТОКОЛ")).contains(QString::fromUtf16(u"ПОВЕРКИ ОТ")));
    QVERIFY(!lineWith("SomeType").isEmpty());
    const QString seat1 = lineWith("SN-1001");
    const QString seat3 = lineWith("SN-3003");
    QVERIFY2(seat1.contains(QString::fromUtf16(u"Годен")) &&
                 !seat1.contains(QString::fromUtf16(u"Не годен")),
             qPrintable(seat1));
    QVERIFY2(seat3.contains(QString::fromUtf16(u"Не годен")), qPrintable(seat3));
    // Errors and deviations with their three stored decimals.
    for (const char *value :
         {"0.123", "0.246", "0.369", "0.492", "-0.250", "1.457", "0.011", "0.5 L"})
        QVERIFY2(!lineWith(value).isEmpty(), value);
}

// Before any print or preview, the designer gets the default template and no seat check runs.
// After a preview of the portrait file, it gets that file's template.
void TstTFInitReport::designerGetsTheTemplateLastUsed()
{
    // Right after start: the built-in protocol, with no check first.
    m_window->ADesign->trigger();
    QCOMPARE(m_designed.size(), size_t(1));
    QVERIFY(m_designed.back() == report::defaultTemplate());
    QVERIFY(m_dialogs.shown.isEmpty());

    addTemplate(report::kPortraitTemplateFile,
                report::templateToXml(report::compactPortraitTemplate()));
    m_window->show();
    fillTicks();
    m_window->RestoreTemplate(report::kPortraitTemplateFile);
    m_window->APreeView->trigger();
    QCOMPARE(m_previewed, QStringList{m_window->templateFolder() + report::kPortraitTemplateFile});
    m_window->ADesign->trigger();
    QVERIFY(m_designed.back() == report::compactPortraitTemplate());
}

// The real designer is put back. The print before it leaves the protocol template loaded, and that
// is what the designer opens. A second trigger must not open another designer. Saving into the
// template folder selects the new file in the list, so the next print uses it.
void TstTFInitReport::designedTemplateIsPrintedNext()
{
    addTemplate(report::kProtocolTemplateFile);
    m_window->show();
    fillTicks();
    m_window->APrint->trigger();
    m_window->openDesigner = m_showDesigner;
    m_window->ADesign->trigger();
    auto *designer = m_window->findChild<report::ReportDesigner *>();
    QVERIFY(designer);
    QVERIFY(designer->isVisible());
    QCOMPARE(designer->fileName(), m_window->templateFolder() + report::kProtocolTemplateFile);
    m_window->ADesign->trigger(); // one designer at a time
    QCOMPARE(m_window->findChildren<report::ReportDesigner *>().size(), 1);

    // The operator's letterhead, saved into the folder, is what prints next.
    designer->select(0, 0);
    designer->insertText("LETTERHEAD ");
    QVERIFY(designer->saveAs(m_window->templateFolder() + "letterhead.fr3"));
    QCOMPARE(m_window->CBReport->currentText(), QString("letterhead.fr3"));
    designer->close();
    // Handles pending deferred deletions now, so the closed designer is gone before findChild
    // looks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window->findChild<report::ReportDesigner *>());
    m_window->APrint->trigger();
    QCOMPARE(m_printed.last(), m_window->templateFolder() + "letterhead.fr3");
    // The template held after printing is the saved one, with the inserted text.
    QVERIFY(report::templateToXml(m_window->report().currentTemplate()).contains("LETTERHEAD"));
    QCOMPARE(m_dialogs.texts(), QStringList());
}

// The database program's designer offers its own data sets' fields (the
// archive's header carries the test's name, the seat field is spelt
// differently); what it saves must print here with every field found.
void TstTFInitReport::templateOfTheDatabaseProgramPrints()
{
    using report::DataSetFlavour;
    // The template is built from the Archive flavour's fields, and its designer is given only
    // Archive data sets.
    report::Report made(report::defaultTemplate(DataSetFlavour::Archive));
    report::ReportDesigner designer(&made);
    report::MemoryDataSet tip(report::kFRTip, report::frTipFields(DataSetFlavour::Archive));
    report::MemoryDataSet position(report::kFRPosition,
                                   report::frPositionFields(DataSetFlavour::Archive));
    report::MemoryDataSet result(report::kFRResult, report::frResultFields());
    designer.setDataSets({&tip, &position, &result});
    // Each data set's visible fields are inserted into the band with the number shown, at select's
    // second argument 1.
    const std::pair<int, report::ReportDataSet *> bands[] = {
        {1, &tip}, {2, &position}, {4, &result}};
    for (auto [band, set] : bands)
        for (const report::ReportField &field : set->visibleFields()) {
            designer.select(band, 1);
            designer.insertField(set->name(), field.alias);
        }
    QVERIFY(designer.saveAs(m_window->templateFolder() + "archive.fr3"));
    m_window->show();
    fillTicks();
    m_window->APrint->trigger();
    QCOMPARE(m_dialogs.texts(), QStringList());
    QCOMPARE(m_printed, QStringList{m_window->templateFolder() + "archive.fr3"});
    // An empty warning list means every field the template refers to was found in the window's
    // data.
    const report::PreparedReport &prepared = m_window->report().prepared();
    QVERIFY2(prepared.warnings.isEmpty(), qPrintable(prepared.warnings.join('\n')));
}

// QTEST_MAIN is used because the tests show widgets.
QTEST_MAIN(TstTFInitReport)
#include "tst_standreportwindow.moc"
