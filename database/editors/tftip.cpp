#include "tftip.h"

#include "basedm.h"
#include "datagrid.h"
#include "gridwindows.h"
#include "navigatorbar.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace ostrev::base
{

TFTip::TFTip(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent)
    : ChildWindow(host, settings, {"FTip", 4, false, false, true}, parent), m_dm(dm)
{
    setWindowTitle(QStringLiteral("Типы счетчиков"));
    DBTip = new DataGrid(this);
    DBTip->setObjectName("DBTip");
    DBTip->setModel(dm.ADOTip());
    showColumns(*DBTip, {{"PTip", "Тип счетчика"}, {"PIdentificator", "Идентификатор"}});
    DBTip->sortHeader()->setMarker(dm.ADOTip()->fieldIndex("PTip"), SortHeader::Marker::Ascending);
    DBTip->horizontalHeader()->setStretchLastSection(true);
    DBTip->setColumnWidth(dm.ADOTip()->fieldIndex("PTip"), 160);
    ToolBar = new NavigatorBar(this);
    ToolBar->setGrid(DBTip);
    registerGrid(DBTip);
    keepColumnWidthsOf(DBTip);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar, 0, Qt::AlignRight);
    layout->addWidget(DBTip);
}

} // namespace ostrev::base
