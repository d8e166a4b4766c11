// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace ostrev::base
{

// "Сохранение таблицы": the tables already in the export target (for
// information) and the name of the new one. The name is checked before the
// dialog closes, so a name that cannot be used never reaches the target.
class SFTable : public QDialog
{
    Q_OBJECT
  public:
    explicit SFTable(QWidget *parent = nullptr);

    // Fills the dialog for one export: the upper label, the list, an empty
    // name.
    void prepare(const QString &upperLabel, const QStringList &tables);
    // Why a name cannot be used, or nothing.
    void setNameCheck(std::function<std::optional<QString>(const QString &)> check)
    {
        m_check = std::move(check);
    }
    QString tableName() const;

    QLabel *LTable = nullptr;
    QListWidget *ListBoxTable = nullptr;
    QLabel *LNewTable = nullptr;
    QLineEdit *ETable = nullptr;

  public Q_SLOTS:
    void accept() override;

  private:
    std::function<std::optional<QString>(const QString &)> m_check;
};

} // namespace ostrev::base
