// SPDX-License-Identifier: GPL-3.0-or-later
#include "stringgrid.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QTest>

using namespace ostrev;

class TstStringGrid : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void resizingKeepsWhatStillFits();
    void cellsOutsideAreIgnored();
    void fixedCellsHaveNoBackground();
};

// setSize takes columns, then rows. text and setText take the column first, while the model index
// takes the row first.
void TstStringGrid::resizingKeepsWhatStillFits()
{
    StringGrid grid;
    // The tester checks that every resize emits consistent model signals.
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
    grid.setSize(3, 2);
    grid.setText(2, 1, QStringLiteral("a"));
    grid.setText(0, 0, QStringLiteral("b"));
    grid.setSize(4, 3);
    QCOMPARE(grid.text(2, 1), QStringLiteral("a"));
    QCOMPARE(grid.text(0, 0), QStringLiteral("b"));
    // Cell (column 2, row 1) is the model's row 1, column 2.
    QCOMPARE(grid.data(grid.index(1, 2)).toString(), QStringLiteral("a"));
    grid.setSize(2, 2); // column 2 goes
    QCOMPARE(grid.text(2, 1), QString());
    QCOMPARE(grid.text(0, 0), QStringLiteral("b"));
    // A 0 × 0 grid is allowed and leaves no rows.
    grid.setSize(0, 0);
    QCOMPARE(grid.rowCount(), 0);
}

void TstStringGrid::cellsOutsideAreIgnored()
{
    StringGrid grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
    grid.setSize(2, 2);
    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
    // Column 2 lies outside the two columns, row -1 is negative, and (5, 5) is outside both
    // ranges; all three writes are dropped without a signal.
    grid.setText(2, 0, QStringLiteral("x"));
    grid.setText(0, -1, QStringLiteral("x"));
    grid.setColour(5, 5, 0x0000FF);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(grid.text(2, 0), QString());
    // A cell outside the grid reads back with the default colour 0xFFFFFF.
    QCOMPARE(grid.colour(5, 5), quint32(0xFFFFFF));

    grid.setColour(1, 1, 0x0000FF);
    QCOMPARE(changed.count(), 1);
    // Clearing a cell also puts its colour back to the default white.
    grid.clearCell(1, 1);
    QCOMPARE(grid.colour(1, 1), quint32(0xFFFFFF));
}

void TstStringGrid::fixedCellsHaveNoBackground()
{
    StringGrid grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
    grid.setSize(3, 3);
    // One fixed column and one fixed row: column 0 and row 0 are drawn without a background
    // colour.
    grid.setFixed(1, 1);
    grid.setColour(0, 2, 0x0000FF);
    grid.setColour(2, 2, 0x0000FF); // red in the low byte
    // Model index (2, 0) is row 2, column 0, which is cell (0, 2) coloured above; it lies in the
    // fixed column, so it has no background.
    QVERIFY(!grid.data(grid.index(2, 0), Qt::BackgroundRole).isValid());
    QCOMPARE(grid.data(grid.index(2, 2), Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
}

QTEST_GUILESS_MAIN(TstStringGrid)
#include "tst_stringgrid.moc"
