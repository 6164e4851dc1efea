/*
 * Shows a TPriceGrid as a read-only table in which table row r is grid row r + 1, so grid row 0
 * gets no table row. Column 1 of product rows is drawn by a delegate that splits the cell among
 * the tier prices, and the header elides its captions in its own bold font. Column widths are
 * stored fractions of the viewport width, adjusted by ColumnWidths so captions fit whole when the
 * other columns can spare the room; they are refit on every refresh and resize. Clicking a row
 * reports the grid's product for it.
 */
#include "ui/UPriceGridWidget.h"

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Column 1 items of product rows carry their product pointer under this role; the delegate draws
// tiers only for cells that have one.
constexpr int ProductRole = Qt::UserRole + 1;

// Column 1 of a product row: the tier prices side by side, the tier in use in the text colour,
// the others dimmed.
class TTierCellDelegate : public QStyledItemDelegate
{
public:
    explicit TTierCellDelegate(TPriceGridWidget &grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Stored as a const void pointer and cast back; a cell without one is drawn the ordinary
        // way.
        const auto *product = static_cast<const TFormatSpecification *>(index.data(ProductRole).value<const void *>());
        if (!product) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        painter->fillRect(option.rect, option.palette.base());
        const QList<TTierCellPart> parts = m_grid.Grid().TierCell(*product);
        // The cell is divided into equal parts. Example: width 90 and three tiers give parts 0 to
        // 30, 30 to 60 and 60 to 90; computing each edge from the total leaves no gap from
        // rounding.
        const int k = std::max<int>(1, int(parts.size()));
        for (int i = 0; i < parts.size(); ++i) {
            const int left = option.rect.left() + option.rect.width() * i / k;
            const int right = option.rect.left() + option.rect.width() * (i + 1) / k;
            const QRect part(left, option.rect.top(), right - left, option.rect.height());
            painter->setPen(parts.at(i).Lit ? option.palette.color(QPalette::Text) : m_grid.DimmedColor);
            // A price that does not fit its part says so, instead of losing its digits.
            painter->drawText(part, Qt::AlignCenter,
                              painter->fontMetrics().elidedText(parts.at(i).Text, Qt::ElideRight, part.width()));
        }
        painter->restore();
    }

private:
    TPriceGridWidget &m_grid;
};

} // namespace

// The header draws each caption itself, elided to its section in the bold font it is drawn in:
// the style's own eliding measured the caption in another font and cut it without "…".
class TPriceGridHeader : public QHeaderView
{
public:
    explicit TPriceGridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

    // The caption as the header paints it at the section's current width, through the same eliding
    // paintSection uses.
    QString ShownText(int logicalIndex) const
    {
        QStyleOptionHeader option;
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = QRect(0, 0, sectionSize(logicalIndex), height());
        return Elided(option);
    }
    // The section width that shows the caption whole: its width in the header's font and what
    // the style keeps around the label.
    int NeededWidth(int logicalIndex) const
    {
        QStyleOptionHeader option;
        initStyleOptionForIndex(&option, logicalIndex);
        // A 1000-pixel section is measured: 1000 minus the label width is the margin the style
        // keeps, added to the text width and 2 pixels. Example: text 80 wide, label area 988 wide
        // gives 80 + 12 + 2 = 94. The height falls back to the size hint before the header has
        // been laid out.
        option.rect = QRect(0, 0, 1000, std::max(height(), sizeHint().height()));
        option.fontMetrics = QFontMetrics(font());
        const int label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
        return option.fontMetrics.horizontalAdvance(option.text) + (1000 - label) + 2;
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader option;
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = rect;
        option.text = Elided(option);
        painter->save();
        // The painter uses the same font Elided measured with, so the cut fits the drawn text.
        painter->setFont(font());
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();
    }

private:
    QString Elided(QStyleOptionHeader &option) const
    {
        // The label area inside the section; a negative width is clamped to 0.
        option.fontMetrics = QFontMetrics(font());
        const int width = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
        return option.fontMetrics.elidedText(option.text, Qt::ElideRight, std::max(0, width));
    }
};

TPriceGridWidget::TPriceGridWidget(const TPriceGrid &grid, QWidget *parent) : QTableWidget(parent), m_grid(grid)
{
    setObjectName(QStringLiteral("PriceGrid"));
    setColumnCount(TPriceGrid::ColumnCount);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    m_header = new TPriceGridHeader(this);
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    // Row height is the font height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    // A header cut by a narrow grid keeps its beginning and ends in "…"; its tooltip holds it whole.
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    setItemDelegateForColumn(1, new TTierCellDelegate(*this));
    setMouseTracking(true);
    // Starting shares of the viewport width, adding up to 1.0.
    m_fractions = {0.33, 0.36, 0.12, 0.19};
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
        // Table row r maps to grid row r + 1; a row with no product to select emits nothing.
        if (const TFormatSpecification *p = m_grid.ProductToSelect(row + 1))
            Q_EMIT ProductClicked(p);
    });
}

void TPriceGridWidget::Refresh()
{
    const int rows = m_grid.RowCount() - 1;
    setRowCount(rows);
    QStringList headers;
    for (int c = 0; c < TPriceGrid::ColumnCount; ++c)
        headers.append(m_grid.HeaderText(c));
    setHorizontalHeaderLabels(headers);
    for (int c = 0; c < TPriceGrid::ColumnCount; ++c)
        if (QTableWidgetItem *header = horizontalHeaderItem(c))
            header->setToolTip(headers.at(c));
    QFont bold = horizontalHeader()->font();
    bold.setBold(true);
    // The bold font is set before FitColumns, so NeededWidth measures the captions as drawn.
    horizontalHeader()->setFont(bold);
    FitColumns();
    QString hint;
    for (int r = 0; r < rows; ++r) {
        const int row = r + 1;
        const TFormatSpecification *product = m_grid.ProductAt(row);
        for (int c = 0; c < TPriceGrid::ColumnCount; ++c) {
            QTableWidgetItem *cell = item(r, c);
            // Existing items are reused; only missing ones are made.
            if (!cell) {
                cell = new QTableWidgetItem;
                setItem(r, c, cell);
            }
            // Product cells in column 1 get no text because the delegate draws them; clearing the
            // role on other cells stops the delegate once a row is no longer a product.
            cell->setText(c == 1 && product ? QString() : m_grid.CellText(row, c));
            cell->setTextAlignment(c == 0 ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter) : Qt::Alignment(Qt::AlignCenter));
            cell->setData(ProductRole, c == 1 && product ? QVariant::fromValue(static_cast<const void *>(product))
                                                         : QVariant());
            cell->setToolTip(m_grid.TierTooltip(row, c));
        }
        // The hint comes from the first product row only.
        if (product && hint.isEmpty())
            hint = m_grid.NextTierHint(*product);
    }
    viewport()->update();
    // Emitted even when empty, so a listener can clear an earlier hint.
    Q_EMIT HintOffered(hint);
}

void TPriceGridWidget::RememberColumnFractions()
{
    // Without viewport width the old fractions are kept instead of dividing by zero.
    const int total = viewport()->width();
    if (total <= 0)
        return;
    m_fractions.clear();
    for (int c = 0; c < columnCount(); ++c)
        m_fractions.append(double(columnWidth(c)) / total);
}

QList<int> TPriceGridWidget::ColumnWidths(int total, const QList<double> &fractions, const QList<int> &minimum)
{
    QList<int> widths;
    for (const double fraction : fractions)
        widths.append(int(total * fraction));
    // Truncated widths are checked against the minimums: missing sums what the narrow columns
    // lack, spare what the others have beyond theirs.
    int missing = 0, spare = 0;
    for (int c = 0; c < widths.size(); ++c) {
        const int need = c < minimum.size() ? minimum.at(c) : 0;
        if (widths.at(c) < need)
            missing += need - widths.at(c);
        else
            spare += widths.at(c) - need;
    }
    // Too narrow for every header: the fractions as they are.
    if (missing == 0 || spare < missing)
        return widths;
    // The columns with room to spare give it in proportion to their spare room.
    int taken = 0;
    QList<int> result = widths;
    for (int c = 0; c < widths.size(); ++c) {
        const int need = c < minimum.size() ? minimum.at(c) : 0;
        if (widths.at(c) < need) {
            result[c] = need;
        } else {
            // Example: total 300, fractions 0.5 and 0.5, minimums 200 and 50: widths 150 and 150,
            // missing 50, spare 100; column 0 becomes 200, column 1 gives 100 * 50 / 100 = 50 and
            // becomes 100.
            const int give = int(qint64(widths.at(c) - need) * missing / spare);
            result[c] -= give;
            taken += give;
        }
    }
    // Rounding: the last column with room gives the rest.
    for (int c = int(result.size()) - 1; c >= 0 && taken < missing; --c) {
        // Integer division can leave taken short of missing. Example: minimums fitting columns
        // with 1 spare each and one column 1 short give 0 in the proportional pass, so here the
        // last column with room gives the 1.
        const int need = c < minimum.size() ? minimum.at(c) : 0;
        const int give = std::min(missing - taken, result.at(c) - need);
        if (give > 0) {
            result[c] -= give;
            taken += give;
        }
    }
    return result;
}

int TPriceGridWidget::HeaderTextWidth(int column) const
{
    // A column without a header item has no caption and needs no width.
    return horizontalHeaderItem(column) ? m_header->NeededWidth(column) : 0;
}

QString TPriceGridWidget::ShownHeaderText(int column) const
{
    return m_header->ShownText(column);
}

void TPriceGridWidget::FitColumns()
{
    QList<int> minimum;
    for (int c = 0; c < columnCount(); ++c)
        minimum.append(HeaderTextWidth(c));
    // The tier prices stand side by side in column 1: it keeps its share and gives nothing up.
    if (minimum.size() > 1 && m_fractions.size() > 1)
        minimum[1] = std::max(minimum.at(1), int(viewport()->width() * m_fractions.at(1)));
    // Column 1's minimum was raised to its share, so it never gives room; the fractions are cut to
    // the actual column count.
    const QList<int> widths = ColumnWidths(viewport()->width(), m_fractions.mid(0, columnCount()), minimum);
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths.at(c));
}

void TPriceGridWidget::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first so the viewport already has its new width when the columns are
    // refit.
    QTableWidget::resizeEvent(event);
    FitColumns();
}
