// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ostrev
{

enum class MessageKind;

// The test run's view of the main window and of the operator. The windows
// implement it; a run without windows answers from its command line.
class RunEnvironment
{
  public:
    virtual ~RunEnvironment() = default;

    // The seat list "Конфигурация стенда".
    virtual bool seatTicked(int seat) const = 0;
    virtual void tickSeat(int seat) = 0;
    // The warm-up group "Тест прогрева": its switch and edits as typed.
    virtual bool warmupOn() const = 0;
    virtual QString warmupTimeText() const = 0;
    virtual QString warmupVoltageText() const = 0;
    virtual QString warmupCurrentText() const = 0;
    // Rows of the chosen meter type and test program in the data module
    // (-1 for none).
    virtual int tipRow() const = 0;
    virtual int testRow() const = 0;

    // Status panels and the run modes of the main window.
    virtual void setErrorText(const QString &text) = 0;
    virtual void setModeCaption(const QString &text) = 0;
    virtual void enableRunModes() = 0;

    // Modal messages; a question answers true for Yes.
    virtual void showMessage(MessageKind kind, const QString &text, const QString &caption) = 0;
    virtual bool askYesNo(const QString &text, const QString &caption) = 0;
    // The automatic run is over; by default the operator is told so.
    virtual void testFinished();
};

} // namespace ostrev
