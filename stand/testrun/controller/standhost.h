// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "linkhost.h"

#include <functional>

namespace ostrev
{

class RunEnvironment;
class TDM;
class TestRunController;

// What the link asks of the windows, answered by the test run controller and
// the main window's side of the run environment. The same host serves the
// windows and a run without them.
class StandHost : public LinkHost
{
  public:
    // The link needs the host before the controller exists; attach() joins
    // them once both are made.
    StandHost(RunEnvironment &env, TDM &dm);
    void attach(TestRunController &controller) { m_ctrl = &controller; }

    // The protocol memo of the test run window: visible or not, and where its
    // lines go.
    void setProtocol(std::function<bool()> visible, std::function<void(const QString &)> append);

    bool testRunWindowExists() const override { return m_ctrl != nullptr; }
    bool exchangeLogShown() const override;
    void appendExchangeLog(const QString &line) override;
    bool stopEnabled() const override;
    void executeStop() override;
    void enableGo() override;
    void EnableNavigation() override;
    int currentPointNumber() const override;
    void startWarmUpCountdown(int seconds) override;
    void showSeatError(int seat, int code) override;
    bool errorModeChosen() const override;
    bool phaseCurrentA() const override;
    bool phaseCurrentC() const override;
    void setFictiveEnabled(FictiveInput input, bool enabled) override;
    void uncheckFictive(FictiveInput input) override;
    QString warmUpTimeText() const override;
    void setErrorText(const QString &text) override;
    void setModeCaption(const QString &text) override;
    void enableRunModes() override;
    void showMessage(MessageKind kind, const QString &text, const QString &caption) override;
    bool askYesNo(const QString &text, const QString &caption) override;
    void testFinished() override;
    void HandleSingleValue(const QString &text) override;
    void HandleSeatValue(const QString &text) override;
    void HandleEnergy(const QString &text) override;
    void PointDone() override;

  private:
    TestRunController *m_ctrl = nullptr;
    RunEnvironment &m_env;
    TDM &m_dm;
    std::function<bool()> m_exchangeLogShown;
    std::function<void(const QString &)> m_appendExchangeLog;
};

} // namespace ostrev
