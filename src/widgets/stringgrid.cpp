/*
 * Offers a table whose row 0 is the header line, so a caller's row r is row r - 1 of the table
 * widget beneath. setCell, cell, selectCell and cellAt make this conversion, and the count given
 * to setRows includes the header. Mouse presses on cells and header are caught by an event filter
 * and reported through mouseDown in the grid's own coordinates, the ones cellAt expects. A
 * delegate paints the text of the cells.
 */
#include "widgets/stringgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// Draws a cell as the Windows string grid does: background and selection as the style draws
// them, the text kCellTextLeft pixels from the cell's left edge and cut at the cell's right
// edge, never shortened with an ellipsis (which would hide the end of a MAC text).
class GridCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // With the text taken out, the style draws only the rest of the cell and leaves the text
        // to drawText below.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
        const QPalette::ColorRole role =
            (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        // The painter is shared with the cells drawn next, so clip, font and pen are put back
        // afterwards.
        painter->save();
        painter->setClipRect(opt.rect);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, role));
        painter->drawText(opt.rect.adjusted(StringGrid::kCellTextLeft, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
};
} // namespace

StringGrid::StringGrid(int columns, QWidget* parent) : QTableWidget(0, columns, parent)
{
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    // setCell relies on every column having a header item.
    for (int c = 0; c < columns; ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The view does not take ownership of a delegate; the grid as its parent deletes it.
    setItemDelegate(new GridCellDelegate(this));
    setTextElideMode(Qt::ElideNone);
    // Mouse events arrive at the two viewports, not at the grid itself, so both are watched.
    viewport()->installEventFilter(this);
    horizontalHeader()->viewport()->installEventFilter(this);
    setRowHeight(m_rowHeight);
}

void StringGrid::setRows(int rows)
{
    // setRows(5) makes 4 table rows under the header; 0 and 1 both leave only the header. Rows cut
    // off lose their items, so their text is gone if the grid grows again.
    setRowCount(std::max(rows, 1) - 1);
    for (int r = 0; r < rowCount(); ++r)
        QTableWidget::setRowHeight(r, m_rowHeight);
}

QString StringGrid::cell(int column, int row) const
{
    if (row == 0) {
        const QTableWidgetItem* h = horizontalHeaderItem(column);
        return h ? h->text() : QString();
    }
    // A cell that was never written has no item and reads as empty.
    const QTableWidgetItem* i = item(row - 1, column);
    return i ? i->text() : QString();
}

void StringGrid::setCell(int column, int row, const QString& text)
{
    if (column < 0 || column >= columnCount() || row < 0 || row >= rows())
        return;
    if (row == 0) {
        horizontalHeaderItem(column)->setText(text);
        return;
    }
    QTableWidgetItem* i = item(row - 1, column);
    if (!i) {
        i = new QTableWidgetItem(text);
        setItem(row - 1, column, i);
    } else if (i->text() != text) {
        i->setText(text);
    }
}

void StringGrid::setColumnWidths(const QList<int>& widths)
{
    for (int c = 0; c < widths.size() && c < columnCount(); ++c)
        setColumnWidth(c, widths[c]);
}

void StringGrid::setRowHeight(int pixels)
{
    m_rowHeight = pixels;
    verticalHeader()->setDefaultSectionSize(pixels);
    // The style's own minimum could otherwise keep rows taller than asked.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setFixedHeight(pixels + 1);
    for (int r = 0; r < rowCount(); ++r)
        QTableWidget::setRowHeight(r, pixels);
}

StringGrid::CellRef StringGrid::cellAt(const QPoint& pos) const
{
    // Stays at its default when pos hits neither a header section nor a cell, as in the empty
    // space below the last row.
    CellRef ref;
    const QWidget* header = horizontalHeader();
    const QPoint inHeader = header->mapFrom(this, pos);
    if (header->isVisible() && header->rect().contains(inHeader)) {
        const int c = horizontalHeader()->logicalIndexAt(inHeader);
        if (c >= 0)
            ref = {c, 0};
        return ref;
    }
    const QPoint inView = viewport()->mapFrom(this, pos);
    if (!viewport()->rect().contains(inView))
        return ref;
    const int r = rowAt(inView.y());
    const int c = columnAt(inView.x());
    if (r >= 0 && c >= 0)
        ref = {c, r + 1};
    return ref;
}

// The header and rows out of range are ignored, which leaves the selection as it is.
void StringGrid::selectCell(int column, int row)
{
    if (row >= 1 && row < rows())
        setCurrentCell(row - 1, column);
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* w = static_cast<QWidget*>(watched);
        // Sent before the table handles the press, so a directly connected slot still sees the old
        // current cell. The second press of a double click is another event type and sends
        // nothing.
        emit mouseDown(me->button(), w->mapTo(this, me->position().toPoint()));
        // The grid itself only reacts to the left button, as the original control does.
        if (me->button() != Qt::LeftButton)
            return true;
    }
    return QTableWidget::eventFilter(watched, event);
}
