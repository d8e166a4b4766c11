#include "tfsql.h"

#include "datagrid.h"

#include <QVBoxLayout>

namespace ostrev::base
{

TFSQL::TFSQL(TDM &, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FSQL", 7, true, false, false}, parent)
{
    setWindowTitle(QStringLiteral("Данные из архива"));
    DBGridSQL = new DataGrid(this);
    DBGridSQL->setObjectName("DBGridSQL");
    DBGridSQL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    registerGrid(DBGridSQL);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBGridSQL);
}

} // namespace ostrev::base
