#pragma once

#include <QPoint>
#include <QTableWidget>

// A text grid addressed the way a Windows form string grid is: cell (column, row), with row 0 the fixed
// header row and the row count including it. Row 0 is drawn by the horizontal header.
class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit StringGrid(int columns, QWidget* parent = nullptr);

    // A cell's text starts this many pixels right of the cell's left edge; it is cut at the
    // cell's right edge, not shortened.
    static constexpr int kCellTextLeft = 2;

    int rows() const { return rowCount() + 1; } // header included
    void setRows(int rows);                     // at least the header row
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);
    void setColumnWidths(const QList<int>& widths);
    void setRowHeight(int pixels);

    struct CellRef {
        int column = -1;
        int row = -1;
    };
    // The cell under a point given in this widget's coordinates; -1 where there is none.
    CellRef cellAt(const QPoint& pos) const;
    // Makes (column, row) the current cell, highlighting its row; row 0 has no cell to select.
    void selectCell(int column, int row);
    int currentGridRow() const { return currentRow() < 0 ? -1 : currentRow() + 1; }

signals:
    // A mouse button pressed anywhere over the grid, the header included; pos in grid coordinates.
    void mouseDown(Qt::MouseButton button, const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_rowHeight = 18;
};
