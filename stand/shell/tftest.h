#pragma once

#include <QMainWindow>

namespace ostrev {

// The test run window. It is created once at start-up and shown by the
// main window in one of the three run modes.
class TFTest : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFTest(QWidget *parent = nullptr);

    void SetupManual();
    void SetupRegulation();
    void SetupVerification();
    // Empties the value grid: no rows or columns left.
    void ClearGridTest();

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace ostrev
