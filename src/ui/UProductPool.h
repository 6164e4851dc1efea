#pragma once

#include <QListWidget>

struct TFormatSpecification;

// The product pool "MainProductPool": one tile (67 x 59) per distinct product caption with the
// product-type icon; read-only, single selection; tiles can be dragged onto the order list.
class TProductPool : public QListWidget
{
    Q_OBJECT
public:
    explicit TProductPool(QWidget *parent = nullptr);

    static QSize TileSize() { return QSize(67, 59); }
    // Fills the tiles and selects the first.
    void Fill(const QList<TFormatSpecification *> &products);
    // Selects the tile of the product with this code and scrolls it into view.
    void SelectCode(const QString &code);
    QString CodeAt(int row) const;

Q_SIGNALS:
    void ProductChosen(const QString &code);

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
};
