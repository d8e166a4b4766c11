// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecombobox.h"

namespace ostrev
{

CodeComboBox::CodeComboBox(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &CodeComboBox::codeChanged);
}

QVariant CodeComboBox::code() const
{
    return currentIndex() >= 0 ? currentData() : QVariant();
}

void CodeComboBox::setCode(const QVariant &code)
{
    // A code without a text (or none yet) shows an empty list.
    int found = -1;
    for (int i = 0; i < count() && !code.isNull(); ++i)
        if (itemData(i).toString() == code.toString())
            found = i;
    setCurrentIndex(found);
}

} // namespace ostrev
