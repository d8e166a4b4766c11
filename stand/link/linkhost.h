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

// The fictive input as the operator chooses it: in the manual settings, and
// for the automatic modes.
enum class FictiveInput { Manual, Automatic };

// Everything the link and the reactions to the stand's replies ask of the run
// and of the operator. The stand program's host forwards to the test run and
// the main window; a run without windows answers from its command line. Every
// call is made on the main thread; a message call returns when the operator
// has closed the message.
class LinkHost
{
  public:
    virtual ~LinkHost() = default;

    // --- the test run ---
    virtual bool testRunWindowExists() const = 0;
    // The exchange with the stand is being shown line by line.
    virtual bool exchangeLogShown() const = 0;
    virtual void appendExchangeLog(const QString &line) = 0;
    // A run is active: the stop action AStop is enabled.
    virtual bool stopEnabled() const = 0;
    virtual void executeStop() = 0; // AStop ("Закончить тест")
    virtual void enableGo() = 0;    // enable AGo
    virtual void EnableNavigation() = 0;
    virtual int currentPointNumber() const = 0; // PNumPoint of the point buffer
    // CountdownSec := seconds, TTime enabled.
    virtual void startWarmUpCountdown(int seconds) = 0;
    // The stand reported error `code` for a seat 1..3 that is in use.
    virtual void showSeatError(int seat, int code) = 0;
    // The work mode "Определение погрешности счетчика" is chosen (RBMeasureCH).
    virtual bool errorModeChosen() const = 0;
    // Phase currents A and C of the manual settings are on.
    virtual bool phaseCurrentA() const = 0;
    virtual bool phaseCurrentC() const = 0;
    virtual void setFictiveEnabled(FictiveInput input, bool enabled) = 0;
    virtual void uncheckFictive(FictiveInput input) = 0;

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
