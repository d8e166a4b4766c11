// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

namespace ostrev
{

// A list that shows texts and stands for a stored code: a widget mapper
// binds its "code" property to the column.
class CodeComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant code READ code WRITE setCode NOTIFY codeChanged USER true)
  public:
    explicit CodeComboBox(QWidget *parent = nullptr);
    void addCode(const QString &text, const QVariant &code) { addItem(text, code); }
    QVariant code() const;
    void setCode(const QVariant &code);

  Q_SIGNALS:
    void codeChanged();
};

} // namespace ostrev
