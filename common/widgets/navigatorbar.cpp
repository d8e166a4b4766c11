// SPDX-License-Identifier: GPL-3.0-or-later
#include "navigatorbar.h"

#include "datagrid.h"
#include "ruletablemodel.h"

#include <QAction>
#include <QStyle>

namespace ostrev
{

NavigatorBar::NavigatorBar(QWidget *parent) : QToolBar(parent)
{
    setIconSize(QSize(18, 18));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    struct ButtonLook {
        QStyle::StandardPixmap icon;
        const char *hint;
        QKeySequence key;
    };
    // Rows are in Button order: m_actions is filled by position and then wired by enum value, so
    // reordering the rows without the enum hooks buttons to the wrong slots.
    const ButtonLook looks[ButtonCount] = {
        {QStyle::SP_MediaSkipBackward, "Первая запись", {}},
        {QStyle::SP_MediaSeekBackward, "Предыдущая запись", {}},
        {QStyle::SP_MediaSeekForward, "Следующая запись", {}},
        {QStyle::SP_MediaSkipForward, "Последняя запись", {}},
        {QStyle::SP_FileDialogNewFolder, "Добавить запись", QKeySequence(Qt::Key_Insert)},
        {QStyle::SP_TrashIcon, "Удалить запись", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {QStyle::SP_DialogApplyButton, "Сохранить изменения", {}},
        {QStyle::SP_DialogCancelButton, "Отмена", {}},
    };
    for (int b = 0; b < ButtonCount; ++b) {
        auto *a = addAction(style()->standardIcon(looks[b].icon), QString::fromUtf8(looks[b].hint));
        a->setToolTip(a->text());
        if (!looks[b].key.isEmpty()) {
            a->setShortcut(looks[b].key);
            // Window context lets Insert and Ctrl+Delete work while the focus is in a grid or any
            // other widget of the window, not only on the toolbar.
            a->setShortcutContext(Qt::WindowShortcut);
        }
        m_actions[b] = a;
    }
    connect(m_actions[First], &QAction::triggered, this, &NavigatorBar::first);
    connect(m_actions[Prior], &QAction::triggered, this, &NavigatorBar::prior);
    connect(m_actions[Next], &QAction::triggered, this, &NavigatorBar::next);
    connect(m_actions[Last], &QAction::triggered, this, &NavigatorBar::last);
    connect(m_actions[Insert], &QAction::triggered, this, &NavigatorBar::insert);
    // Deleting is left to whoever handles deleteRequested; with no grid set, the click does
    // nothing.
    connect(m_actions[Delete], &QAction::triggered, this, [this] {
        if (m_grid)
            Q_EMIT deleteRequested(m_grid);
    });
    connect(m_actions[Post], &QAction::triggered, this, &NavigatorBar::post);
    connect(m_actions[Cancel], &QAction::triggered, this, &NavigatorBar::cancel);
}

void NavigatorBar::setGrid(DataGrid *grid)
{
    m_grid = grid;
}

void NavigatorBar::setButtonsShown(std::initializer_list<Button> shown)
{
    // Everything is hidden first, so a button missing from the list ends up hidden even if a
    // previous call showed it.
    for (int b = 0; b < ButtonCount; ++b)
        m_actions[b]->setVisible(false);
    for (Button b : shown)
        m_actions[b]->setVisible(true);
}

void NavigatorBar::first()
{
    if (m_grid)
        m_grid->moveToRow(0);
}

void NavigatorBar::prior()
{
    if (m_grid)
        m_grid->moveToRow(std::max(0, m_grid->currentRow() - 1));
}

void NavigatorBar::next()
{
    if (m_grid && m_grid->model())
        m_grid->moveToRow(std::min(m_grid->model()->rowCount() - 1, m_grid->currentRow() + 1));
}

void NavigatorBar::last()
{
    if (!m_grid || !m_grid->model())
        return;
    QAbstractItemModel *model = m_grid->model();
    // A lazily filled model is read to its end first, so last reaches the true last record rather
    // than the last loaded one.
    while (model->canFetchMore({}))
        model->fetchMore({});
    m_grid->moveToRow(model->rowCount() - 1);
}

void NavigatorBar::insert()
{
    auto *rules = m_grid ? qobject_cast<archive::RuleTableModel *>(m_grid->model()) : nullptr;
    // Only rule tables are editable here; with any other model or no grid, insert does nothing.
    if (!rules)
        return;
    // A pending row is stored (or refused) before a new one starts; a new
    // row nobody typed into is dropped rather than stored blank.
    if (!m_grid->postPendingEdits())
        return;
    // The new row goes just below the current one: current row 2 inserts at 3, and no current row
    // (-1) inserts at 0. The min lets it append after the last row.
    const int row = std::max(0, m_grid->currentRow() + 1);
    if (rules->insertRow(std::min(row, rules->rowCount()))) {
        m_grid->moveToRow(std::min(row, rules->rowCount() - 1));
        m_grid->setFocus();
    }
}

bool NavigatorBar::post()
{
    auto *rules = m_grid ? qobject_cast<archive::RuleTableModel *>(m_grid->model()) : nullptr;
    // Nothing to store counts as success.
    if (!rules)
        return true;
    // The grid keeps its cursor on the stored record through the re-read.
    return rules->post();
}

void NavigatorBar::cancel()
{
    auto *rules = m_grid ? qobject_cast<archive::RuleTableModel *>(m_grid->model()) : nullptr;
    if (rules)
        rules->cancel();
}

} // namespace ostrev
