// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runenvironment.h"
#include "tdm.h"

#include <QString>
#include <QStringList>
#include <array>

namespace ostrev::test
{

// The main window's side of a run as a test sets it: the seats ticked, the
// meter type and test program chosen, the warm-up group, the operator's answer
// to every question, and the messages the operator would have seen.
struct FakeRunEnvironment : RunEnvironment {
    std::array<bool, 4> seats{false, true, false, false}; // seats 1..3 at 1..3
    int tip = 0;
    int test = 0;
    bool answerYes = true;
    QStringList messages;
    // With a data module the warm-up group shows its manual settings row;
    // without one it is off and holds these texts.
    TDM *dm = nullptr;
    QString warmupTime = QStringLiteral("30");
    QString warmupVoltage = QStringLiteral("100");
    QString warmupCurrent = QStringLiteral("100");

    bool seatTicked(int seat) const override { return seats[static_cast<std::size_t>(seat)]; }
    void tickSeat(int seat) override { seats[static_cast<std::size_t>(seat)] = true; }
    bool warmupOn() const override { return dm && dm->handValue("PProgon").toBool(); }
    QString warmupTimeText() const override { return hand("PTimeSProgon", warmupTime); }
    QString warmupVoltageText() const override { return hand("PPerUProgon", warmupVoltage); }
    QString warmupCurrentText() const override { return hand("PPerIProgon", warmupCurrent); }
    int tipRow() const override { return tip; }
    int testRow() const override { return test; }
    void setErrorText(const QString &) override {}
    void setModeCaption(const QString &) override {}
    void enableRunModes() override {}
    void showMessage(MessageKind, const QString &text, const QString &) override
    {
        messages << text;
    }
    bool askYesNo(const QString &, const QString &) override { return answerYes; }

  private:
    QString hand(const char *field, const QString &otherwise) const
    {
        return dm ? dm->handValue(field).toString() : otherwise;
    }
};

} // namespace ostrev::test
