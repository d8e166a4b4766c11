// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace ostrev::base
{

// "О программе": the program's name and what it is for.
class AboutBox : public QDialog
{
    Q_OBJECT
  public:
    explicit AboutBox(QWidget *parent = nullptr);
};

} // namespace ostrev::base
