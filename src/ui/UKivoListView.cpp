/*
 * A list view with item pictures from a skin and a hint drawn while it is empty. LoadItemPictures
 * gets each picture's bytes from the lookup, writes them to a file in the data folder and loads a
 * QImage from that file; only when both pictures load are they passed to SetItemPictures, which
 * repaints. paintEvent draws the hint in place of the items while the model has no rows.
 */
#include "UKivoListView.h"

#include "platform/UPaths.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>

TKivoListView::TKivoListView(QWidget *parent) : QListView(parent)
{
    // Both fonts start as the widget's font until a skin sets them.
    ItemFont = font();
    SelectedItemFont = font();
}

void TKivoListView::SetItemPictures(const QImage &selected, const QImage &normal)
{
    m_selectedPicture = selected;
    m_normalPicture = normal;
    viewport()->update();
}

bool TKivoListView::LoadItemPictures(const std::function<QByteArray(const QString &)> &lookup,
                                     const QString &selectedName, const QString &normalName)
{
    auto load = [&lookup](const QString &name) {
        // A missing lookup or an empty byte array gives a null image.
        const QByteArray bytes = lookup ? lookup(name) : QByteArray();
        if (bytes.isEmpty())
            return QImage();
        const QString file = Paths().DataFile(
            QStringLiteral("tmp"),
            QString::number(QRandomGenerator::global()->bounded(2147483647)) + QStringLiteral(".bmp"));
        QFile out(file);
        // A file that cannot be opened or a short write gives a null image, which makes the whole
        // load fail.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return QImage();
        out.close();
        return QImage(file);
    };
    const QImage selected = load(selectedName);
    const QImage normal = load(normalName);
    // Both or neither: if only one picture loaded, it is dropped and the earlier pictures stay.
    if (selected.isNull() || normal.isNull())
        return false;
    SetItemPictures(selected, normal);
    return true;
}

void TKivoListView::paintEvent(QPaintEvent *event)
{
    // The hint needs a model; without one, or with rows, or with an empty hint, the normal drawing
    // runs.
    if (model() && model()->rowCount(rootIndex()) == 0 && !EmptyHint.isEmpty()) {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::Text));
        // From (10,10) to 10 px before the right edge, down to the bottom.
        const QRect area(QPoint(10, 10), QPoint(viewport()->width() - 10, viewport()->height()));
        painter.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, EmptyHint);
        return;
    }
    QListView::paintEvent(event);
}
