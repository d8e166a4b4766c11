// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reportdataset.h"
#include "reportengine.h"
#include "reporttemplate.h"

#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace ostrev::report
{

class Report;
struct SampleRun;

// The report designer: the template's bands and objects as a tree, a
// property editor for the page, the selected band or object, the data sets'
// visible fields (by alias) and the system values to insert into a text, a
// live preview over the data sets, and saving into the template folder.
// It edits the template of the Report it was given (when given one), so the
// next print uses what the operator designed. No freehand drawing: objects
// are placed by their coordinates in millimetres.
class ReportDesigner : public QWidget
{
    Q_OBJECT
  public:
    // report: the engine object whose template is edited (may be null: then
    // the designer edits its own copy, see setTemplate). sets: the data of
    // the preview and of the field list; null or empty: a sample run.
    explicit ReportDesigner(Report *report = nullptr, QWidget *parent = nullptr);
    ~ReportDesigner() override;

    void setTemplate(const ReportTemplate &t, const QString &fileName = {});
    const ReportTemplate &reportTemplate() const { return m_template; }
    const QString &fileName() const { return m_fileName; }
    bool isModified() const { return m_modified; }

    // Not owned; they must outlive the designer or be replaced.
    void setDataSets(const ReportDataSets &sets);
    // Where "Сохранить как" starts: the programs' "Report" folder.
    void setTemplateFolder(const QString &folder) { m_folder = folder; }

    // Saves to the current file, or asks for a name when there is none.
    bool save();
    // Saves under the given path (".fr3" added when missing) and makes it
    // the current file. Shows and returns false on failure.
    bool saveAs(const QString &path);

    // Selection: band -1 is the page; object -1 the band itself.
    void select(int band, int object = -1);
    int selectedBand() const { return m_band; }
    int selectedObject() const { return m_object; }

    // Editing the selection, as the buttons do.
    void addObject(ObjectKind kind);
    void addBand(BandType type, BandType headerOf = BandType::SubDetailData);
    void deleteSelection();
    // Inserts a field's expression into the selected text (at the cursor),
    // or makes it the field of the selected check box.
    void insertField(const QString &dataSet, const QString &alias);
    void insertText(const QString &expression);

    // Lays the template out again and redraws the preview now.
    void refreshPreview();
    const std::optional<PreparedReport> &preview() const { return m_preview; }
    QString previewMessage() const;

  Q_SIGNALS:
    void templateChanged();
    void templateSaved(const QString &path);

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildUi();
    QWidget *buildPagePanel();
    QWidget *buildBandPanel();
    QWidget *buildObjectPanel();
    QWidget *buildFieldPanel();
    QWidget *buildPreviewPanel();
    void rebuildTree();
    void rebuildFieldList();
    void loadEditors();
    void applyPage();
    void applyBand();
    void applyObject();
    void changed();
    void schedulePreview();
    void showPreviewPage();
    // Pixels per inch of the page preview: the chosen scale, or the whole
    // page fitted into the panel.
    double previewDpi() const;
    void updateTitle();
    ReportObject *currentObject();
    ReportDataSets effectiveSets() const;
    static QString bandLabel(const Band &b);
    static QString objectLabel(const ReportObject &o);

    Report *m_report = nullptr;
    ReportTemplate m_template;
    QString m_fileName;
    QString m_folder;
    bool m_modified = false;
    bool m_loading = false;
    int m_band = -1;
    int m_object = -1;
    ReportDataSets m_sets;
    std::unique_ptr<SampleRun> m_sample;
    std::optional<PreparedReport> m_preview;
    QString m_previewError;

    QTreeWidget *m_tree = nullptr;
    QStackedWidget *m_editors = nullptr;
    QTreeWidget *m_fields = nullptr;
    QTimer *m_previewTimer = nullptr;

    // Page
    QComboBox *m_paper = nullptr;
    QDoubleSpinBox *m_paperWidth = nullptr;
    QDoubleSpinBox *m_paperHeight = nullptr;
    QComboBox *m_orientation = nullptr;
    QDoubleSpinBox *m_margins[4] = {};
    QComboBox *m_pageFont = nullptr;
    QDoubleSpinBox *m_pageFontSize = nullptr;
    // Band
    QLabel *m_bandType = nullptr;
    QLineEdit *m_bandName = nullptr;
    QDoubleSpinBox *m_bandHeight = nullptr;
    QComboBox *m_bandDataSet = nullptr;
    QComboBox *m_bandHeaderOf = nullptr;
    QCheckBox *m_bandRepeat = nullptr;
    // Object
    QLabel *m_objectKind = nullptr;
    QLineEdit *m_objectName = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLineEdit *m_field = nullptr;
    QDoubleSpinBox *m_geometry[4] = {}; // left, top, width, height
    QComboBox *m_font = nullptr;
    QDoubleSpinBox *m_fontSize = nullptr;
    QCheckBox *m_bold = nullptr;
    QCheckBox *m_italic = nullptr;
    QCheckBox *m_underline = nullptr;
    QComboBox *m_align = nullptr;
    QComboBox *m_valign = nullptr;
    QCheckBox *m_wordWrap = nullptr;
    QCheckBox *m_frameSides[4] = {}; // left, top, right, bottom
    QDoubleSpinBox *m_frameWidth = nullptr;
    QLineEdit *m_frameColor = nullptr;
    QLineEdit *m_fill = nullptr;
    QLineEdit *m_textColor = nullptr;
    QSpinBox *m_decimals = nullptr;
    QLineEdit *m_dateFormat = nullptr;
    // Preview
    QLabel *m_previewImage = nullptr;
    QSpinBox *m_previewPage = nullptr;
    QLabel *m_previewPages = nullptr;
    QComboBox *m_zoom = nullptr;
    QScrollArea *m_previewScroll = nullptr;
    QLabel *m_previewNote = nullptr;
    QAction *m_saveAction = nullptr;
};

} // namespace ostrev::report
