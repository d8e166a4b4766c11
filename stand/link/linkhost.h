// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>

namespace ostrev
{

// Run state of the stand program, shared by the link, the test run and the
// saving of a run. Seat arrays are indexed 1..3; index 0 is unused.
struct RunState {
    int Mode = 0; // 0 none, 1 regulation, 2 automatic verification, 3 manual
    std::array<bool, 4> SeatUsed{};
    std::array<bool, 4> SeatError{};
};

enum class MessageKind { Plain, Information, Warning, Error };

// The two fictive-load check boxes of the test run window, both captioned
// "Ввод фиктивного".
enum class FictiveBox { DBFictive, DBFictiveA };

// Everything the link asks of the windows. The main window implements it and
// forwards what belongs to the test run window. Every call is made on the main
// thread; a message call returns when the operator has closed the message.
class LinkHost
{
  public:
    virtual ~LinkHost() = default;

    // --- test run window ---
    virtual bool testRunWindowExists() const = 0;
    // The protocol memo (Memo1) is visible.
    virtual bool protocolVisible() const = 0;
    virtual void appendProtocol(const QString &line) = 0;
    // A run is active: the stop action AStop is enabled.
    virtual bool stopEnabled() const = 0;
    virtual void executeStop() = 0; // AStop ("Закончить тест")
    virtual void enableGo() = 0;    // enable AGo
    virtual void EnableNavigation() = 0;
    virtual int currentPointNumber() const = 0; // PNumPoint of the point buffer
    // CountdownSec := seconds, TTime enabled.
    virtual void startWarmUpCountdown(int seconds) = 0;
    virtual void setGridTestCell(int column, int row, const QString &text) = 0;
    // The work mode "Определение погрешности счетчика" is chosen (RBMeasureCH).
    virtual bool errorModeChosen() const = 0;
    // Phase current check boxes DBPhaseTokA ("Ia") and DBPhaseTokC ("Ic").
    virtual bool phaseCurrentA() const = 0;
    virtual bool phaseCurrentC() const = 0;
    virtual void setFictiveEnabled(FictiveBox box, bool enabled) = 0;
    virtual void uncheckFictive(FictiveBox box) = 0;

    // --- main window ---
    // Text of the warm-up time edit "Т, сек.".
    virtual QString warmUpTimeText() const = 0;
    // The status panels PError of both windows.
    virtual void setErrorText(const QString &text) = 0;
    // Lmode of the main window, copied to the test run window's Lmode.
    virtual void setModeCaption(const QString &text) = 0;
    // AHand, AAutoMistake, AAutoRegul and the menu "&Проверка".
    virtual void enableRunModes() = 0;

    // --- modal messages ---
    // caption empty: the application's title.
    virtual void showMessage(MessageKind kind, const QString &text, const QString &caption) = 0;
    // Yes/No box with the error icon, owned by the test run window.
    virtual bool askYesNo(const QString &text, const QString &caption) = 0;
    // The stand is switched off after the last point of an automatic run:
    // the run is over. By default the operator is told so ("Тест завершен").
    virtual void testFinished();

    // --- measurement replies (statistics of the test run) ---
    virtual void HandleSingleValue(const QString &text) = 0;
    virtual void HandleSeatValue(const QString &text) = 0;
    virtual void HandleEnergy(const QString &text) = 0;
    virtual void PointDone() = 0;
};

} // namespace ostrev
