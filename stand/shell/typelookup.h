// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lookupcombo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <functional>

namespace ostrev
{

// The meter type lookup. Closed, it shows the type's name together with its
// designation: two types of one name ("ЭМС-101") are told apart without
// opening the list.
class TypeLookup : public LookupCombo
{
  public:
    using LookupCombo::LookupCombo;

    // The closed box's text for a row of the list.
    std::function<QString(int row)> closedText;

    QString shownText() const
    {
        return closedText && currentIndex() >= 0 ? closedText(currentIndex()) : currentText();
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = shownText();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace ostrev
