/*
 * Fills an icon-mode list with one tile per given product and keeps each product's code under a
 * private item role. Clicks, CodeAt, SelectCode and drags all read that role rather than the row.
 * A drag therefore carries the chosen products' codes, one per line, under the order list's drag
 * format.
 */
#include "ui/UProductPool.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UProgramPictures.h"
#include "ui/UOrderListView.h"

#include <QMimeData>
#include <QPainter>

namespace {

// The item data role that holds the product code; every reader in this file uses this role.
constexpr int CodeRole = Qt::UserRole + 1;

// The product's icon on a pure green ground that counts as transparent, fitted into 48 x 48.
QIcon ProductIcon(const QString &productType)
{
    // An empty path from the picture lookup, or a file that does not load, gives a null icon, and
    // the tile shows only its caption.
    const QString file = ProgramPicture(QStringLiteral("products/") + productType + QStringLiteral(".bmp"));
    if (file.isEmpty())
        return {};
    QImage picture(file);
    if (picture.isNull())
        return {};
    // Converted to ARGB32 so each scan line can be read as 32-bit QRgb values; a pixel whose RGB
    // is exactly 00FF00 becomes fully transparent whatever its alpha byte was.
    QImage mask = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < mask.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0x00FF00)
                row[x] = 0;
    }
    // KeepAspectRatio keeps the proportions: a 96 x 64 picture becomes 48 x 32, not 48 x 48.
    return QIcon(QPixmap::fromImage(mask.scaled(48, 48, Qt::KeepAspectRatio)));
}

} // namespace

TProductPool::TProductPool(QWidget *parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("MainProductPool"));
    setViewMode(QListView::IconMode);
    setGridSize(TileSize());
    setIconSize(QSize(48, 48));
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setWordWrap(true);
    QFont small = font();
    small.setPointSize(10);
    setFont(small);
    // The click sends the product code, not the row, so a receiver does not depend on the order of
    // the tiles.
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { Q_EMIT ProductChosen(item->data(CodeRole).toString()); });
}

void TProductPool::Fill(const QList<TFormatSpecification *> &products)
{
    // Earlier tiles are dropped first; an empty list leaves the pool empty with no current row.
    clear();
    for (const TFormatSpecification *product : products) {
        auto *item = new QListWidgetItem(ProductIcon(product->ProductType), product->Caption, this);
        item->setData(CodeRole, product->Code);
        item->setToolTip(product->Caption);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    if (count() > 0)
        setCurrentRow(0);
}

// A row out of range gives an empty string, because item() returns null there.
QString TProductPool::CodeAt(int row) const
{
    const QListWidgetItem *it = item(row);
    return it ? it->data(CodeRole).toString() : QString();
}

// A code that matches no tile leaves the selection unchanged; with duplicate codes the first
// matching tile is chosen.
void TProductPool::SelectCode(const QString &code)
{
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(CodeRole).toString() == code) {
            setCurrentRow(i);
            scrollToItem(item(i));
            return;
        }
}

QMimeData *TProductPool::mimeData(const QList<QListWidgetItem *> &items) const
{
    QStringList codes;
    for (const QListWidgetItem *it : items)
        codes.append(it->data(CodeRole).toString());
    auto *data = new QMimeData;
    // Several dragged tiles become one payload with their codes separated by newlines, encoded as
    // UTF-8; the caller takes ownership of the returned QMimeData.
    data->setData(QString::fromLatin1(ProductDragMime), codes.join(QLatin1Char('\n')).toUtf8());
    return data;
}
