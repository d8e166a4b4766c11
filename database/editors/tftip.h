// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "childwindow.h"

class QDataWidgetMapper;
class QLineEdit;

namespace ostrev
{
class CodeComboBox;
class DataGrid;
class NavigatorBar;

namespace base
{
class TDM;

// "Типы счетчиков": the catalogue of meter types, the list on the left and
// the parameters of the type under the cursor on the right.
class TFTip : public ChildWindow
{
    Q_OBJECT
  public:
    TFTip(TDM &dm, ExpertHost &host, SettingsStore &settings, QWidget *parent = nullptr);

    DataGrid *DBTip = nullptr;
    NavigatorBar *ToolBar = nullptr;
    QLineEdit *DBMaker = nullptr;
    QLineEdit *DBClassT = nullptr;
    QLineEdit *DBUnom = nullptr;
    QLineEdit *DBInom = nullptr;
    QLineEdit *DBImax = nullptr;
    CodeComboBox *DBPhase = nullptr;
    CodeComboBox *DBEnergy = nullptr;
    QLineEdit *DBReductRate = nullptr;
    CodeComboBox *DBIdentReductRate = nullptr;

    // "Удалить запись": the types in the grid's selection, each unless the
    // archive refers to it.
    void DataSetDelete1Execute();
    QWidget *toolStrip() const { return m_strip; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QWidget *buildPanel();
    QLineEdit *numberEdit(const QString &name);
    TDM &m_dm;
    QDataWidgetMapper *m_mapper = nullptr;
    QWidget *m_strip = nullptr; // the toolbar's whole strip
};

} // namespace base
} // namespace ostrev
