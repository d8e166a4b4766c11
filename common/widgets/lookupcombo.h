// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

namespace ostrev
{

// A lookup list that tells when its drop-down closes, whether or not the
// choice changed (what a lookup's "close up" event reports).
class LookupCombo : public QComboBox
{
    Q_OBJECT
  public:
    using QComboBox::QComboBox;
    void hidePopup() override
    {
        QComboBox::hidePopup();
        Q_EMIT closedUp();
    }

  Q_SIGNALS:
    void closedUp();
};

} // namespace ostrev
