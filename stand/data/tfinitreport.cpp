#include "tfinitreport.h"

#include "database.h"
#include "dialogs.h"
#include "settingsstore.h"
#include "tdm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrev {
namespace {
QString u16(const char16_t *s) { return QString::fromUtf16(s); }
} // namespace

TFInitReport::TFInitReport(TDM &dm, SettingsStore &registry, std::function<RunInputs()> runState,
                           QWidget *parent)
    : QDialog(parent), m_dm(dm), m_registry(registry), m_runState(std::move(runState))
{
    setObjectName("FInitReport");
    setWindowTitle(u16(u"Работа с данными"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(24, 24));
    auto action = [&](const char16_t *hint, QStyle::StandardPixmap icon) {
        QAction *a = bar->addAction(style()->standardIcon(icon), u16(hint));
        a->setToolTip(u16(hint));
        return a;
    };
    APrint = action(u"Печать", QStyle::SP_DialogSaveButton);
    APreeView = action(u"Предварительный просмотр", QStyle::SP_FileDialogContentsView);
    ADesign = action(u"Дезайнер отчетов", QStyle::SP_FileDialogDetailedView);
    bar->addSeparator();
    ADateInBase = action(u"Сохранить в базу данных", QStyle::SP_DriveHDIcon);
    bar->addSeparator();
    ASelectAll = action(u"Отметить все", QStyle::SP_DialogApplyButton);
    ADeSelectAll = bar->addAction(style()->standardIcon(QStyle::SP_DialogDiscardButton), QString());
    layout->addWidget(bar);
    connect(ADateInBase, &QAction::triggered, this, &TFInitReport::ADateInBaseExecute);
    connect(ASelectAll, &QAction::triggered, this, &TFInitReport::ASelectAllExecute);
    connect(ADeSelectAll, &QAction::triggered, this, &TFInitReport::ADeSelectAllExecute);

    auto *seats = new QGroupBox(u16(u"Номера счетчиков"), this);
    auto *form = new QFormLayout(seats);
    for (int s = 1; s <= 3; ++s) {
        CBnum[s] = new QCheckBox(u16(u"Канал ") + QString::number(s), seats);
        ENUM[s] = new QLineEdit(seats);
        ENUM[s]->setObjectName(QString("ENUM%1").arg(s));
        ENUM[s]->setMaxLength(15); // the archive's serial number column
        form->addRow(CBnum[s], ENUM[s]);
    }
    layout->addWidget(seats);

    auto *templates = new QHBoxLayout;
    templates->addWidget(new QLabel(u16(u"Шаблон отчета"), this));
    CBReport = new QComboBox(this);
    CBReport->setMinimumWidth(220);
    templates->addWidget(CBReport, 1);
    layout->addLayout(templates);
}

void TFInitReport::showEvent(QShowEvent *event)
{
    LoadSeatSelection();
    QDialog::showEvent(event);
}

void TFInitReport::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFInitReport::FormClose()
{
    for (int s = 1; s <= 3; ++s)
        m_registry.writeBool(keys::kReport, QString("CBname%1").arg(s), CBnum[s]->isChecked());
    m_registry.sync();
}

void TFInitReport::LoadSeatSelection()
{
    const RunInputs run = m_runState();
    for (int s = 1; s <= 3; ++s) {
        const bool used = run.seatUsed[s];
        ENUM[s]->setEnabled(used);
        CBnum[s]->setEnabled(used);
        CBnum[s]->setChecked(used &&
                             m_registry.readBool(keys::kReport, QString("CBname%1").arg(s), true));
    }
}

void TFInitReport::ASelectAllExecute()
{
    for (int s = 1; s <= 3; ++s)
        if (CBnum[s]->isEnabled())
            CBnum[s]->setChecked(true);
}

void TFInitReport::ADeSelectAllExecute()
{
    for (int s = 1; s <= 3; ++s)
        CBnum[s]->setChecked(false);
}

bool TFInitReport::CheckSeatSelection()
{
    if (!CBnum[1]->isChecked() && !CBnum[2]->isChecked() && !CBnum[3]->isChecked()) {
        Dialogs::current().message(this, Dialogs::Icon::Information, {}, u16(u"Нет выбранных счетчиков."));
        return false;
    }
    for (int s = 1; s <= 3; ++s) {
        if (CBnum[s]->isChecked() && ENUM[s]->text().isEmpty()) {
            Dialogs::current().message(this, Dialogs::Icon::Information, {},
                                       u16(u"Необходимо ввести номера всех выбранных счетчиков."));
            return false;
        }
    }
    return true;
}

void TFInitReport::BuildRunTables()
{
    RunInputs run = m_runState();
    for (int s = 1; s <= 3; ++s) {
        run.seatReported[s] = CBnum[s]->isChecked();
        run.serial[s] = ENUM[s]->text();
    }
    ostrev::BuildRunTables(m_dm, run);
}

void TFInitReport::ADateInBaseExecute()
{
    if (!CheckSeatSelection())
        return;
    try {
        BuildRunTables();
        m_lastSaved = CopyRunToDatabase(m_dm);
    } catch (const DatabaseError &e) {
        // Nothing of the run was written; the operator may correct and save again.
        Dialogs::current().message(this, Dialogs::Icon::Error, {}, e.message());
        return;
    }
    ADateInBase->setEnabled(false);
}

} // namespace ostrev
