// SPDX-License-Identifier: GPL-3.0-or-later
#include "defaulttemplate.h"
#include "dialogs.h"
#include "report.h"
#include "reportdesigner.h"
#include "samplerun.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace ostrev;
using namespace ostrev::report;

// Drives a ReportDesigner directly through its methods and named child widgets. Dialogs go to a
// RecordingDialogs object instead of the screen.
class TstReportDesigner : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();
    void editedLetterheadPrintsAndSaves();
    void insertsFieldsByAlias();
    void addsAndDeletesBandsAndObjects();
    void previewsTheGivenRun();
    void saveFailureAndUnsavedClose();

  private:
    // Installed for each test: it records every dialog shown (icon and text) in shown, and answer
    // is what it returns to a yes/no question.
    RecordingDialogs m_dialogs;
};

namespace
{

// Index of the first object with the name, in the band of the type.
std::pair<int, int> find(const ReportTemplate &t, const QString &name)
{
    // Scans the bands in order and, within each, the objects in order, returning the indices of
    // the first object with that name, or {-1, -1} when there is none.
    for (int b = 0; b < static_cast<int>(t.bands.size()); ++b)
        for (int o = 0; o < static_cast<int>(t.bands[b].objects.size()); ++o)
            if (t.bands[b].objects[o].name == name)
                return {b, o};
    return {-1, -1};
}

QStringList previewTexts(const ReportDesigner &d, const QString &name)
{
    // Collects the text of every prepared item with that object name across all preview pages in
    // order. preview() is dereferenced without a check, so a preview must already exist.
    QStringList out;
    for (const PreparedPage &p : d.preview()->pages)
        for (const PreparedItem &it : p.items)
            if (it.objectName == name)
                out << it.text;
    return out;
}

} // namespace

void TstReportDesigner::init()
{
    // A fresh recorder per test, so shown starts empty and answer starts at its default.
    m_dialogs = RecordingDialogs();
    Dialogs::install(&m_dialogs);
}

void TstReportDesigner::cleanup()
{
    // Undoes the install, so the global dialog hook does not keep pointing at this test's recorder
    // after the test function.
    Dialogs::install(nullptr);
}

// The operator opens the designer on the report's template, puts the lab's
// name in the letterhead, sees it in the preview, and the next print uses
// it; saving puts it into the template folder.
void TstReportDesigner::editedLetterheadPrintsAndSaves()
{
    // A default Report: the designer must open on defaultTemplate() and say so in its title.
    Report report;
    ReportDesigner designer(&report);
    QVERIFY(designer.reportTemplate() == defaultTemplate());
    QVERIFY(designer.windowTitle().contains("встроенный шаблон"));

    // Selecting an object loads its text into the "text" editor. Editing there writes back into
    // the template, sets the modified flag and adds '*' to the title.
    const auto [band, object] = find(designer.reportTemplate(), "Organisation");
    designer.select(band, object);
    auto *text = designer.findChild<QPlainTextEdit *>("text");
    QVERIFY(text);
    QCOMPARE(text->toPlainText(), QStringLiteral("SOLVENNA"));
    text->setPlainText(QStringLiteral("ООО «Метролог»"));
    QVERIFY(designer.isModified());
    QVERIFY(designer.windowTitle().endsWith('*'));

    // The edit reaches both the preview and the Report's current template before any save, so the
    // next print uses it.
    designer.refreshPreview();
    QCOMPARE(previewTexts(designer, "Organisation"), QStringList{"ООО «Метролог»"});
    QCOMPARE(report.currentTemplate().bands[band].objects[object].text,
             QStringLiteral("ООО «Метролог»"));

    QTemporaryDir dir;
    QSignalSpy saved(&designer, &ReportDesigner::templateSaved);
    // Given "lab" without an extension, saveAs writes lab.fr3. It sets that file name on both the
    // designer and the report, emits templateSaved once and clears the modified flag.
    QVERIFY(designer.saveAs(dir.filePath("lab")));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(designer.fileName(), dir.filePath("lab.fr3"));
    QCOMPARE(report.fileName(), dir.filePath("lab.fr3"));
    QVERIFY(!designer.isModified());
    const auto loaded = loadTemplate(dir.filePath("lab.fr3"));
    QVERIFY(loaded);
    QVERIFY(*loaded == designer.reportTemplate());

    // A designer opened later starts from what the report holds now.
    ReportDesigner again(&report);
    QVERIFY(again.reportTemplate() == *loaded);
    QCOMPARE(again.fileName(), dir.filePath("lab.fr3"));
}

// The field list shows the visible fields by alias; inserting puts the
// expression at the cursor of a text, or binds a tick box.
void TstReportDesigner::insertsFieldsByAlias()
{
    // A designer without a report can still be given a template to edit.
    ReportDesigner designer;
    designer.setTemplate(defaultTemplate());
    auto *fields = designer.findChild<QTreeWidget *>("fields");
    QVERIFY(fields);
    QStringList result;
    // Collects the child labels under the kFRResult node. There are 17, and the hidden PIndex and
    // PSecIndex are left out, matching visibleFields() having two fewer entries than fields().
    for (int i = 0; i < fields->topLevelItemCount(); ++i)
        if (fields->topLevelItem(i)->text(0) == kFRResult)
            for (int c = 0; c < fields->topLevelItem(i)->childCount(); ++c)
                result << fields->topLevelItem(i)->child(c)->text(0);
    QCOMPARE(result.size(), 17);
    QVERIFY(result.contains("Погрешность"));
    QVERIFY(!result.contains("PIndex"));
    QVERIFY(!result.contains("PSecIndex"));

    const auto [band, object] = find(designer.reportTemplate(), "OrganisationCaption");
    designer.select(band, object);
    auto *text = designer.findChild<QPlainTextEdit *>("text");
    // Puts the cursor after the first character "(". insertField and then insertText each insert
    // at the cursor and move past it, giving "([FRTip.\"Изготовитель\"][Date]Предприятие
    // поверитель)".
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(1);
    text->setTextCursor(cursor);
    designer.insertField(kFRTip, "Изготовитель");
    designer.insertText("[Date]");
    QCOMPARE(designer.reportTemplate().bands[band].objects[object].text,
             QStringLiteral("([FRTip.\"Изготовитель\"][Date]Предприятие поверитель)"));

    // Point3 is a tick box: inserting a field replaces its text with the bare reference, without
    // brackets, which binds the box to that field.
    const auto [rowBand, tick] = find(designer.reportTemplate(), "Point3");
    designer.select(rowBand, tick);
    designer.insertField(kFRResult, "Фаза IC");
    QCOMPARE(designer.reportTemplate().bands[rowBand].objects[tick].text,
             QStringLiteral("FRResult.\"Фаза IC\""));
}

void TstReportDesigner::addsAndDeletesBandsAndObjects()
{
    ReportDesigner designer;
    designer.setTemplate(defaultTemplate());
    const size_t bands = designer.reportTemplate().bands.size();

    // addBand appends the band and selects it. addObject then adds to the selected band and
    // selects the new object at index 0, which is named Text1.
    designer.addBand(BandType::PageFooter);
    QCOMPARE(designer.reportTemplate().bands.size(), bands + 1);
    QCOMPARE(designer.reportTemplate().bands.back().type, BandType::PageFooter);
    const int footer = designer.selectedBand();
    designer.addObject(ObjectKind::Text);
    QCOMPARE(designer.selectedBand(), footer);
    QCOMPARE(designer.selectedObject(), 0);
    // With no data sets the preview is one page, so "Лист [Page#] из [TotalPages#]" prints "Лист 1
    // из 1".
    designer.findChild<QPlainTextEdit *>("text")->setPlainText("Лист [Page#] из [TotalPages#]");
    designer.refreshPreview();
    QCOMPARE(previewTexts(designer, "Text1"), QStringList{"Лист 1 из 1"});

    // A second footer is not made: the existing one is selected.
    designer.select(-1);
    designer.addBand(BandType::PageFooter);
    QCOMPARE(designer.reportTemplate().bands.size(), bands + 1);
    QCOMPARE(designer.selectedBand(), footer);

    // Deleting a band with objects asks first.
    m_dialogs.answer = false;
    designer.deleteSelection();
    QCOMPARE(designer.reportTemplate().bands.size(), bands + 1);
    QCOMPARE(m_dialogs.shown.size(), 1);
    // Deleting the selected object itself asks nothing, and the question count stays at one
    // afterwards.
    designer.select(footer, 0);
    designer.deleteSelection();
    QVERIFY(designer.reportTemplate().bands[footer].objects.empty());
    designer.select(footer);
    designer.deleteSelection(); // empty now: no question
    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(designer.reportTemplate().bands.size(), bands);

    // Whatever was built still saves as a valid template.
    designer.addBand(BandType::ColumnHeader, BandType::DetailData);
    designer.addObject(ObjectKind::CheckBox);
    designer.addObject(ObjectKind::Line);
    designer.addObject(ObjectKind::Rect);
    QTemporaryDir dir;
    // The name already ends in .fr3 and the file loads under exactly that name, so the extension
    // is not added a second time.
    QVERIFY(designer.saveAs(dir.filePath("built.fr3")));
    const auto loaded = loadTemplate(dir.filePath("built.fr3"));
    QVERIFY(loaded);
    QVERIFY(*loaded == designer.reportTemplate());
}

// The preview lays out the run it was given and tells about unknown fields.
void TstReportDesigner::previewsTheGivenRun()
{
    // Three seats with forty points each give at least four pages, and SerialValue prints once per
    // seat.
    const SampleRun run = makeSampleRun({3, 40});
    ReportDesigner designer;
    designer.setTemplate(defaultTemplate());
    designer.setDataSets(run.sets());
    QVERIFY(designer.preview());
    QVERIFY(designer.preview()->pageCount() >= 4);
    QCOMPARE(previewTexts(designer, "SerialValue").size(), 3);

    const auto [band, object] = find(designer.reportTemplate(), "TypeValue");
    designer.select(band, object);
    // The alias "Типп" is unknown: the item prints "[?...]", and the message naming it appears
    // both in previewMessage() and in the previewNote label, while the page image is still drawn.
    designer.findChild<QPlainTextEdit *>("text")->setPlainText("[FRTip.\"Типп\"]");
    designer.refreshPreview();
    QCOMPARE(previewTexts(designer, "TypeValue"), QStringList{"[?FRTip.\"Типп\"]"});
    QVERIFY(designer.previewMessage().contains("Типп"));
    QVERIFY(designer.findChild<QLabel *>("previewNote")->text().contains("Типп"));
    QVERIFY(!designer.findChild<QLabel *>("previewImage")->pixmap().isNull());

    // Shown, the whole page fits the preview panel, and no band or object
    // name is cut off.
    designer.resize(1400, 900);
    designer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designer));
    designer.refreshPreview();
    auto *image = designer.findChild<QLabel *>("previewImage");
    // Two parent levels above the image label must be a QScrollArea; qobject_cast gives null
    // otherwise, which the QVERIFY catches.
    auto *scroll = qobject_cast<QScrollArea *>(image->parentWidget()->parentWidget());
    QVERIFY(scroll);
    // deviceIndependentSize() divides by the device pixel ratio, so the page is compared in the
    // same logical pixels as the viewport. Requiring a height above 100 keeps an empty or tiny
    // pixmap from passing.
    const QSize page = image->pixmap().deviceIndependentSize().toSize();
    const QSize room = scroll->viewport()->size();
    QVERIFY2(page.width() <= room.width() && page.height() <= room.height() && page.height() > 100,
             qPrintable(QString("%1x%2 in %3x%4")
                            .arg(page.width())
                            .arg(page.height())
                            .arg(room.width())
                            .arg(room.height())));
    auto *tree = designer.findChild<QTreeWidget *>("bands");
    const QFontMetrics fm(tree->font());
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // depth counts the item's ancestors. With indentation 20, depth 1 and a text 80 px wide,
        // needed = 20 × 2 + 80 = 120, and column 0 must be at least that wide.
        int depth = 0;
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        const int needed = tree->indentation() * (depth + 1) + fm.horizontalAdvance((*it)->text(0));
        QVERIFY2(tree->header()->sectionSize(0) >= needed, qPrintable((*it)->text(0)));
    }
}

void TstReportDesigner::saveFailureAndUnsavedClose()
{
    QTemporaryDir dir;
    ReportDesigner designer;
    // The file sits under a folder that does not exist, so saving fails; addObject makes the
    // template modified first.
    designer.setTemplate(compactPortraitTemplate(), dir.filePath("no/such/folder/p.fr3"));
    designer.addObject(ObjectKind::Text);
    // A failed save shows one error dialog naming the file and leaves the modified flag set.
    QVERIFY(!designer.save());
    QCOMPARE(m_dialogs.shown.size(), 1);
    QCOMPARE(m_dialogs.shown[0].icon, Dialogs::Icon::Error);
    QVERIFY(m_dialogs.shown[0].text.contains("p.fr3"));
    QVERIFY(designer.isModified());

    // Closing asks; "No" closes and writes nothing.
    designer.show();
    // "No" to the save question lets close() return true without writing; the second recorded
    // dialog is that question.
    m_dialogs.answer = false;
    QVERIFY(designer.close());
    QCOMPARE(m_dialogs.shown.size(), 2);
    QVERIFY(m_dialogs.shown[1].text.contains("Сохранить изменения"));
    // "Yes" with a file that cannot be written keeps the window open.
    designer.show();
    // "Yes" tries the save, which fails again, so close() returns false and the window stays
    // visible.
    m_dialogs.answer = true;
    QVERIFY(!designer.close());
    QVERIFY(designer.isVisible());
}

QTEST_MAIN(TstReportDesigner)
#include "tst_reportdesigner.moc"
