// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "linkhost.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace ostrev::test
{

// Stands in for the two windows: answers the link's questions from plain
// fields and writes down every call it gets, in order, in `calls`.
class RecordingHost : public LinkHost
{
  public:
    // One entry per box the link raised through showMessage or askYesNo, with kind, text and
    // caption kept as passed, so tests can compare all three.
    struct Message {
        MessageKind kind;
        QString text;
        QString caption;
    };
    // State of one fictive-input box. Both flags start true. setFictiveEnabled may set either
    // value, and uncheckFictive only ever clears checked.
    struct Fictive {
        bool enabled = true;
        bool checked = true;
    };

    // Answers.
    bool windowExists = true;
    bool memoVisible = true;
    bool runActive = false; // AStop enabled
    bool errorMode = false; // RBMeasureCH
    // Returned by currentPointNumber. The confirmation tests use 0 for the warm-up point and 1 for
    // point 1.
    int pointNumber = 1;
    QString warmUpText = QStringLiteral("300");
    bool phaseA = false;
    bool phaseC = false;
    // What askYesNo returns. No box opens, and onMessage is not called for a question.
    bool answerYes = true;

    // Hooks: run inside the call, before it returns (a message box is open
    // while its hook runs).
    std::function<void(const Message &)> onMessage;
    std::function<void()> onStop;
    // The failure test throws from this hook to see whether the link contains the error.
    std::function<void(const QString &)> onSeatValue;

    // Records.
    QStringList calls;
    // Filled by appendExchangeLog with every line passed in; memoVisible only changes what
    // exchangeLogShown answers.
    QStringList protocol;
    QList<Message> messages;
    QString errorText;
    QString modeCaption;
    // Keyed by (column, row). showSeatError writes column seat-1 of row 1.
    QMap<QPair<int, int>, QString> grid;
    Fictive fictive;  // DBFictive
    Fictive fictiveA; // DBFictiveA
    // -1 means no countdown was started; startWarmUpCountdown stores its seconds here.
    int countdown = -1;
    // A count rather than a flag, so a test can tell one enableRunModes call from several.
    int runModesEnabled = 0;

    bool testRunWindowExists() const override { return windowExists; }
    bool exchangeLogShown() const override { return memoVisible; }
    void appendExchangeLog(const QString &line) override { protocol << line; }
    bool stopEnabled() const override { return runActive; }
    // Logs AStop, then clears runActive before the hook runs, so onStop already sees the run as
    // stopped.
    void executeStop() override
    {
        calls << QStringLiteral("AStop");
        runActive = false;
        if (onStop)
            onStop();
    }
    void enableGo() override { calls << QStringLiteral("AGo"); }
    void EnableNavigation() override { calls << QStringLiteral("EnableNavigation"); }
    int currentPointNumber() const override { return pointNumber; }
    void startWarmUpCountdown(int seconds) override
    {
        countdown = seconds;
        calls << QStringLiteral("countdown %1").arg(seconds);
    }
    // Written where the test run window shows it: the seat's column of the
    // result grid's value row.
    void showSeatError(int seat, int code) override
    {
        // Example: seat 2 with code 12 stores "Err12" at {1, 1}, where the standsim test looks for
        // it.
        grid[{seat - 1, 1}] = QStringLiteral("Err%1").arg(code);
    }
    bool errorModeChosen() const override { return errorMode; }
    bool phaseCurrentA() const override { return phaseA; }
    bool phaseCurrentC() const override { return phaseC; }
    // Manual selects fictive; any other input selects fictiveA.
    void setFictiveEnabled(FictiveInput input, bool enabled) override
    {
        (input == FictiveInput::Manual ? fictive : fictiveA).enabled = enabled;
    }
    void uncheckFictive(FictiveInput input) override
    {
        (input == FictiveInput::Manual ? fictive : fictiveA).checked = false;
    }
    QString warmUpTimeText() const override { return warmUpText; }
    void setErrorText(const QString &text) override { errorText = text; }
    void setModeCaption(const QString &text) override { modeCaption = text; }
    void enableRunModes() override { ++runModesEnabled; }
    // Recorded in messages and calls before the hook runs, so a hook that advances the clock sees
    // this message already logged.
    void showMessage(MessageKind kind, const QString &text, const QString &caption) override
    {
        const Message m{kind, text, caption};
        messages << m;
        calls << QStringLiteral("message ") + text;
        if (onMessage)
            onMessage(m);
    }
    bool askYesNo(const QString &text, const QString &caption) override
    {
        // A question is logged with kind Error and an "ask " entry in calls, and never goes
        // through onMessage.
        messages << Message{MessageKind::Error, text, caption};
        calls << QStringLiteral("ask ") + text;
        return answerYes;
    }
    void HandleSingleValue(const QString &text) override
    {
        calls << QStringLiteral("single ") + text;
    }
    // The value is recorded before the hook runs, so a throwing hook still leaves its entry in
    // calls.
    void HandleSeatValue(const QString &text) override
    {
        calls << QStringLiteral("seat ") + text;
        if (onSeatValue)
            onSeatValue(text);
    }
    void HandleEnergy(const QString &text) override { calls << QStringLiteral("energy ") + text; }
    void PointDone() override { calls << QStringLiteral("PointDone"); }
};

} // namespace ostrev::test
