#pragma once

#include <QTableWidget>

class TPriceGrid;
class TPriceGridHeader;
struct TFormatSpecification;

// The main window's price grid "PriceGrid": a header row, one row per product (the tier cell
// drawn in parts, the tier in use lit) and the extra lines; the tier tooltip over the tier
// column. It shows what TPriceGrid computes.
class TPriceGridWidget : public QTableWidget
{
    Q_OBJECT
public:
    TPriceGridWidget(const TPriceGrid &grid, QWidget *parent = nullptr);

    const TPriceGrid &Grid() const { return m_grid; }
    // Fills every row from the grid; offers the first next-tier hint.
    void Refresh();
    QColor DimmedColor = QColor(160, 160, 160);
    QColor HeaderTextColor = Qt::black;
    // The column widths as fractions of the grid's width (kept through resizes).
    void RememberColumnFractions();
    // The widths of the columns for a total width: the fractions of it, with every column at
    // least its minimum (the header text) as long as the other columns can give the room.
    static QList<int> ColumnWidths(int total, const QList<double> &fractions, const QList<int> &minimum);
    // The width a column's header text needs, in the header's font.
    int HeaderTextWidth(int column) const;
    // The header caption as drawn: whole, or elided with "…" when its column is too narrow.
    QString ShownHeaderText(int column) const;

Q_SIGNALS:
    // The next-tier hint of a product in the order (empty when none).
    void HintOffered(const QString &text);
    // A click on a product row (with CS_PRICEGRIDSELECTPRODUCT the window chooses it).
    void ProductClicked(const TFormatSpecification *product);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void FitColumns();

    const TPriceGrid &m_grid;
    TPriceGridHeader *m_header = nullptr;
    QList<double> m_fractions;
};
