/*
 * Draws the order list's cells. The OrderCell functions turn plain sizes into rectangles and
 * shortened texts, and TOrderCellPainter uses them to draw a line's thumbnail cell or report row
 * with the colours, fonts and switches of the style it holds by reference, so that style must
 * outlive the painter. PaintThumbnailCell draws the background, the quality marker, the empty-line
 * drawing or PaintPicture, and then the caption strip. PaintPicture draws either the whole
 * picture, a picture-set sheet of four copies, or a single crop. Both public paint methods save
 * and restore the painter, so the caller's pen, brush, font and clip survive.
 */
#include "ui/UOrderCellPainter.h"

#include "catalogue/UFormatSpecification.h"
#include "images/UThumbnailEngine.h"
#include "order/UNodeStructure.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace OrderCell {

// The picture's aspect is scaled by the smaller of the two bitmap/picture ratios, each side
// clamped to 1..bitmap side; a picture size of 0 or less keeps the whole bitmap. Example: bitmap
// 160x120, picture 3000x2000 gives scale 0.0533, size 160x107, right 0, bottom 13, so rotation 180
// yields the rect at (0,13).
QRect PictureCorner(const QSize &bitmap, int pictureWidth, int pictureHeight, int rotation)
{
    if (bitmap.isEmpty())
        return {};
    QSize size = bitmap;
    if (pictureWidth > 0 && pictureHeight > 0) {
        const double scale =
            std::min(double(bitmap.width()) / pictureWidth, double(bitmap.height()) / pictureHeight);
        size = QSize(std::clamp(int(std::lround(pictureWidth * scale)), 1, bitmap.width()),
                     std::clamp(int(std::lround(pictureHeight * scale)), 1, bitmap.height()));
    }
    const int right = bitmap.width() - size.width();
    const int bottom = bitmap.height() - size.height();
    // The double modulo maps negative angles into 0..359, so -90 takes the 270 case; any angle
    // other than 90, 180 or 270 falls to top-left.
    switch (((rotation % 360) + 360) % 360) {
    case 90:
        return QRect(QPoint(right, 0), size);
    case 180:
        return QRect(QPoint(right, bottom), size);
    case 270:
        return QRect(QPoint(0, bottom), size);
    default:
        return QRect(QPoint(0, 0), size);
    }
}

// QPoint corners are inclusive, so the marker spans left+2..left+13 and bottom-14..bottom-3, 12
// pixels each way; e.g. cell top 0, height 100, inset 5 gives y 81..92.
QRect QualityMarker(const QRect &cell, int bottomInset)
{
    const int bottom = cell.top() + cell.height() - bottomInset; // exclusive bottom
    return QRect(QPoint(cell.left() + 2, bottom - 14), QPoint(cell.left() + 13, bottom - 3));
}

QRect WholePictureArea(const QRect &cell, int textHeight)
{
    // Example: a cell 0..99 with text height 14 gives x 6..93 and y 6..79.
    return QRect(QPoint(cell.left() + 6, cell.top() + 6),
                 QPoint(cell.right() - 6, cell.bottom() - textHeight - 6));
}

QRect CaptionStrip(const QRect &cell, int lineHeight, int bottomInset)
{
    const int bottom = cell.bottom() - bottomInset - 2;
    return QRect(QPoint(cell.left() + 2, bottom - lineHeight - 1), QPoint(cell.right() - 2, bottom));
}

QRect TypeIcon(const QRect &cell)
{
    return QRect(QPoint(cell.left() + 5, cell.top() + 5), QPoint(cell.left() + 34, cell.top() + 37));
}

QRect EmptyLineFrame(const QRect &cell)
{
    return QRect(QPoint(cell.left() + 5, cell.top() + 5), QPoint(cell.right() - 5, cell.bottom() - 25));
}

QColor EmptyLineHatch()
{
    return QColor(255, 220, 220);
}

QRect CropInBitmap(const TCropRect &crop, int displayedWidth, int displayedHeight, const QRect &pictureInBitmap)
{
    // A zero or negative displayed size leaves no scale, so the whole picture part is the source.
    if (displayedWidth <= 0 || displayedHeight <= 0)
        return pictureInBitmap;
    // Each axis scales separately; e.g. picture part 160x107 at (0,13), displayed 3000x2000, crop
    // 300,200,2700,1800 gives QRect(16,24,128,85).
    const double sx = double(pictureInBitmap.width()) / displayedWidth;
    const double sy = double(pictureInBitmap.height()) / displayedHeight;
    const int left = int(std::lround(crop.Left * sx));
    const int top = int(std::lround(crop.Top * sy));
    const int right = int(std::lround(crop.Right * sx));
    const int bottom = int(std::lround(crop.Bottom * sy));
    // Width and height are kept at least 1 so a collapsed crop still gives a drawable source.
    return QRect(pictureInBitmap.left() + left, pictureInBitmap.top() + top, std::max(1, right - left),
                 std::max(1, bottom - top));
}

QRect CropTarget(const QRect &cell, const QSize &bitmap, int aspectWidth, int aspectHeight, int margin)
{
    // The bitmap's room sits in the middle of the cell's width and a margin below its top (less
    // when the cell has little room above the caption), so portrait and landscape crops alike
    // stand centred, not against the cell's left or top edge.
    const int left = cell.left() + std::max(0, (cell.width() - bitmap.width()) / 2);
    // A quarter of the spare height, clamped to 0..margin: cell height 150 and bitmap height 120
    // give 7, cut to 6 with margin 6.
    const int top = cell.top() + std::clamp((cell.height() - bitmap.height()) / 4, 0, margin);
    return FitRect(QRect(QPoint(left, top), bitmap), aspectWidth, aspectHeight);
}

// Any other product type gets the default TSheet with Width 0, for which SheetCopies returns no
// copies.
TSheet SheetFor(const QString &productType, bool portrait)
{
    if (productType == QLatin1String("picset1"))
        return portrait ? TSheet{10, 15, 3.5, 4.5, 1.0, 2.5, 1.0, 1.0} : TSheet{15, 10, 4.5, 3.5, 2.5, 1.0, 1.0, 1.0};
    if (productType == QLatin1String("picset2"))
        return portrait ? TSheet{10, 15, 4.5, 6.0, 0.25, 1.0, 0.5, 0.5} : TSheet{15, 10, 6.0, 4.5, 1.0, 0.25, 1.0, 0.25};
    return {};
}

QList<QRect> SheetCopies(const TSheet &sheet, const QRect &sheetRect)
{
    QList<QRect> copies;
    // A sheet without size would divide by zero below, so it yields an empty list.
    if (sheet.Width <= 0 || sheet.Height <= 0)
        return copies;
    const double sx = sheetRect.width() / sheet.Width;
    const double sy = sheetRect.height() / sheet.Height;
    // Sizes are rounded once, so all four copies are equally large even when their positions round
    // differently.
    const int w = int(std::lround(sheet.PhotoWidth * sx));
    const int h = int(std::lround(sheet.PhotoHeight * sy));
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // Example: picset1 portrait into a 100x150 rect scales by 10, giving 35x45 copies at x
            // 10 and 55, y 25 and 80.
            const double x = sheet.Left + column * (sheet.PhotoWidth + sheet.GapX);
            const double y = sheet.Top + row * (sheet.PhotoHeight + sheet.GapY);
            copies.append(QRect(sheetRect.left() + int(std::lround(x * sx)),
                                sheetRect.top() + int(std::lround(y * sy)), w, h));
        }
    return copies;
}

QString Elide(const QString &text, const QFontMetrics &metrics, int maxWidth, Qt::TextElideMode mode, int keep)
{
    // A text that fits comes back unchanged, without "…".
    if (metrics.horizontalAdvance(text) <= maxWidth)
        return text;
    const QString ellipsis(QChar(0x2026));
    QString shortened = text;
    // Whole characters go (never half of a surrogate pair) until the rest and "…" fit.
    auto drop = [&] {
        // Any mode other than Qt::ElideLeft cuts at the end.
        const bool start = mode == Qt::ElideLeft;
        const int at = start ? 0 : int(shortened.size()) - 1;
        int count = 1;
        // A leading high surrogate or a trailing low surrogate removes its pair with it; at > 0
        // keeps a lone last character from reading index -1.
        if (start && shortened.size() > 1 && shortened.at(0).isHighSurrogate())
            count = 2;
        else if (!start && at > 0 && shortened.at(at).isLowSurrogate())
            count = 2;
        shortened.remove(start ? 0 : at - count + 1, count);
    };
    // Each pass measures the whole candidate; once shortened is down to keep characters the
    // candidate is returned even if still too wide, and with keep 0 that can be "…" alone.
    while (shortened.size() > keep) {
        drop();
        const QString candidate = mode == Qt::ElideLeft ? ellipsis + shortened : shortened + ellipsis;
        if (metrics.horizontalAdvance(candidate) <= maxWidth || shortened.size() <= keep)
            return candidate;
    }
    // Reached only when the text had keep characters or fewer from the start: it stays whole and
    // still gets "…", so it may exceed maxWidth.
    return mode == Qt::ElideLeft ? ellipsis + shortened : shortened + ellipsis;
}

QString ShortenFromStart(const QString &text, const QFontMetrics &metrics, int maxWidth)
{
    // Texts of 5 characters or fewer stay whole however wide; longer ones keep at least 5
    // characters beside "…".
    return text.size() > 5 ? Elide(text, metrics, maxWidth, Qt::ElideLeft, 5) : text;
}

QString ShortenFromEnd(const QString &text, const QFontMetrics &metrics, int maxWidth)
{
    return text.size() > 5 ? Elide(text, metrics, maxWidth, Qt::ElideRight, 5) : text;
}

QString ShortenCaption(const QString &text, const QFontMetrics &metrics, int maxWidth)
{
    return Elide(text, metrics, maxWidth, Qt::ElideRight, 0);
}

} // namespace OrderCell

namespace {

// Scaled copies use plain pixel replication.
void CopyScaled(QPainter &painter, const QRect &target, const QImage &source, const QRect &sourceRect)
{
    // Save and restore keep the disabled smoothing from leaking into later drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, source, sourceRect);
    painter.restore();
}

// Top and left take the first colour and bottom and right the second; swapping them gives the
// sunken look used for the caption strip.
void RaisedFrame(QPainter &painter, const QRect &r, const QColor &highlight, const QColor &shadow)
{
    painter.setPen(highlight);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(shadow);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

QStringList TOrderCellPainter::ReportTexts(const TNodeStructure &line)
{
    const TFormatSpecification *product = line.Product();
    // A line is a layout line when it has LayoutInfo or its product has a non-zero LayoutKind;
    // such a line shows "/" instead of a path, and a line with neither picture nor layout shows
    // "/" as its dimension.
    const bool layout = line.LayoutInfo != nullptr || (product && product->LayoutKind != 0);
    return {layout ? QStringLiteral("/") : line.PicturePath, QString::number(line.Copies()),
            product ? product->Caption : QString(),
            line.HasPicture() || layout ? line.DimensionText() : QStringLiteral("/")};
}

void TOrderCellPainter::PaintReportRow(QPainter &painter, const QRect &row, const QList<QRect> &columns,
                                       const TNodeStructure &line, bool selected) const
{
    painter.save();
    painter.fillRect(row, selected ? m_style.SelectedBodyColor : m_style.BodyColor);
    painter.setFont(selected ? m_style.SelectedBodyFont : m_style.BodyFont);
    painter.setPen(selected ? m_style.SelectedBodyTextColor : m_style.BodyTextColor);
    const QFontMetrics metrics(painter.font());
    const QStringList texts = ReportTexts(line);
    // The bound on both lists skips columns without text and texts without a column.
    for (int i = 0; i < columns.size() && i < texts.size(); ++i) {
        const QRect cell(columns.at(i).left(), row.top(), columns.at(i).width(), row.height());
        QString text = texts.at(i);
        // The path loses its start so the file name stays visible and the product name loses its
        // end; the 10 pixels match the 5-pixel padding on each side in drawText.
        if (i == 0)
            text = OrderCell::ShortenFromStart(text, metrics, cell.width() - 10);
        else if (i == 2)
            text = OrderCell::ShortenFromEnd(text, metrics, cell.width() - 10);
        const Qt::Alignment align = i == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
        painter.save();
        // The clip keeps unshortened texts (copies, dimension, short texts kept whole) from
        // spilling into the next column; the inner restore drops it before the next cell.
        painter.setClipRect(cell);
        painter.drawText(cell.adjusted(5, 0, -5, 0), int(align | Qt::AlignTop), text);
        painter.restore();
    }
    painter.restore();
}

void TOrderCellPainter::PaintBackground(QPainter &painter, const QRect &cell, bool selected) const
{
    // The skin's item pictures, needed both, are stretched over the cell and replace the fill and
    // raised frame.
    if (m_style.HasItemPictures()) {
        const QImage &picture = selected ? m_style.SelectedItemPicture : m_style.NormalItemPicture;
        painter.drawImage(cell, picture);
        return;
    }
    painter.fillRect(cell, selected ? m_style.ActiveCaption : m_style.ButtonFace);
    RaisedFrame(painter, cell, m_style.Highlight, m_style.Shadow);
}

void TOrderCellPainter::PaintThumbnailCell(QPainter &painter, const QRect &cell, TNodeStructure &line,
                                           const QImage &thumbnail, bool selected) const
{
    painter.save();
    // With item pictures the marker and caption are lifted 5 pixels.
    const int bottomInset = m_style.HasItemPictures() ? 5 : 0;
    const bool emptyLine = line.PicturePath.isEmpty() && !line.LayoutInfo;
    PaintBackground(painter, cell, selected);
    // The marker is only for print lines with a rating other than None.
    if (line.IsPrintLine()) {
        const TQualityRating rating = line.RatePictureQuality();
        if (rating != TQualityRating::None)
            painter.fillRect(OrderCell::QualityMarker(cell, bottomInset), QualityColor(rating));
    }
    // Set before the picture because WholePictureArea measures the painter's current font height.
    painter.setFont(selected ? m_style.SelectedIconFont : m_style.IconFont);
    if (emptyLine)
        PaintEmptyLine(painter, cell);
    else
        PaintPicture(painter, cell, line, thumbnail);

    // Caption strip.
    painter.setFont(selected ? m_style.SelectedIconFont : m_style.IconFont);
    const QFontMetrics metrics(painter.font());
    const QRect strip = OrderCell::CaptionStrip(cell, metrics.height(), bottomInset);
    if (!m_style.HasItemPictures())
        RaisedFrame(painter, strip, m_style.Shadow, m_style.Highlight); // sunken
    const QString caption = OrderCell::ShortenCaption(line.Caption, metrics, strip.width() - 20);
    painter.setPen(Qt::black);
    // The text box reaches from the strip's top to the cell's bottom less the inset, and the text
    // is bottom-aligned within it.
    painter.drawText(QRect(strip.left(), strip.top(), strip.width(), cell.bottom() - bottomInset - strip.top()),
                     int(Qt::AlignHCenter | Qt::AlignBottom), caption);
    painter.restore();
}

void TOrderCellPainter::PaintEmptyLine(QPainter &painter, const QRect &cell) const
{
    const QRect frame = OrderCell::EmptyLineFrame(cell);
    painter.setPen(Qt::black);
    // The white fill goes first so the gaps of the hatch pattern show white, not the cell
    // background.
    painter.setBrush(Qt::white);
    painter.drawRect(frame);
    painter.setPen(OrderCell::EmptyLineHatch());
    painter.setBrush(QBrush(OrderCell::EmptyLineHatch(), Qt::DiagCrossPattern));
    painter.drawRect(frame);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::red);
    painter.drawText(cell.adjusted(10, 10, -10, -10), int(Qt::AlignCenter | Qt::TextWordWrap),
                     m_style.EmptyLineText);
}

void TOrderCellPainter::PaintPicture(QPainter &painter, const QRect &cell, TNodeStructure &line,
                                     const QImage &thumbnail) const
{
    // Without a thumbnail nothing is drawn here; background and caption still are.
    if (thumbnail.isNull())
        return;
    QImage bitmap = thumbnail;
    // The rotated bitmap puts the picture in a corner that depends on the angle, so the same angle
    // goes to PictureCorner.
    if (line.Rotation != 0)
        bitmap = thumbnail.transformed(QTransform().rotate(line.Rotation));
    // While the thumbnail is pending, the preview size stands for the picture's size.
    const int pictureWidth = line.ThumbnailPending ? line.PreviewWidth : line.DisplayedWidth();
    const int pictureHeight = line.ThumbnailPending ? line.PreviewHeight : line.DisplayedHeight();
    const QRect corner = OrderCell::PictureCorner(bitmap.size(), pictureWidth, pictureHeight, line.Rotation);
    const TFormatSpecification *product = line.Product();
    // The whole picture is drawn when the line does not crop to format, when its crop has no right
    // or bottom edge above 0, or while the thumbnail is pending.
    const bool whole = !line.CropToFormat() || line.CropRect.Right < 1 || line.CropRect.Bottom < 1 ||
                       line.ThumbnailPending;
    if (whole) {
        const QRect area = OrderCell::WholePictureArea(cell, QFontMetrics(painter.font()).height());
        // Without paper cropping a white paper of product width by effective height (times 10, as
        // integers) goes behind the picture; portrait paper is turned when the picture is
        // landscape, e.g. 100x150 becomes 150x100 for a 3000x2000 picture.
        if (!m_style.PaperCropping && product) {
            int paperW = line.ThumbnailPending ? line.PreviewWidth : int(std::lround(product->Width * 10));
            int paperH = line.ThumbnailPending ? line.PreviewHeight : int(std::lround(line.EffectiveHeight() * 10));
            if (paperH > 0 && double(paperW) / paperH < 1 && pictureWidth > pictureHeight)
                std::swap(paperW, paperH);
            if (paperW > 0 && paperH > 0)
                painter.fillRect(FitRect(area, paperW, paperH), Qt::white);
        }
        const QRect target = FitRect(area, corner.width(), corner.height());
        CopyScaled(painter, target, bitmap, corner);
        PaintWhiteBorder(painter, target, false, line);
        PaintTypeIcon(painter, cell, line);
        return;
    }
    const QRect source =
        OrderCell::CropInBitmap(line.CropRect, line.DisplayedWidth(), line.DisplayedHeight(), corner);
    const QString type = product ? product->ProductType : QString();
    // Picture-set products draw the sheet instead; the source's shape picks portrait or landscape,
    // and sheet sizes go times 100 to integers for the aspect. Sheets get no white border or type
    // icon.
    if (type == QLatin1String("picset1") || type == QLatin1String("picset2")) {
        const bool portrait = source.width() < source.height();
        const OrderCell::TSheet sheet = OrderCell::SheetFor(type, portrait);
        const QRect sheetRect = OrderCell::CropTarget(cell, bitmap.size(), int(sheet.Width * 100),
                                                      int(sheet.Height * 100), 6);
        painter.fillRect(sheetRect, Qt::white);
        for (const QRect &copy : OrderCell::SheetCopies(sheet, sheetRect))
            CopyScaled(painter, copy, bitmap, source);
        return;
    }
    const QRect target = OrderCell::CropTarget(cell, bitmap.size(), source.width(), source.height(), 8);
    CopyScaled(painter, target, bitmap, source);
    // The border is also drawn when the product has Flags and they answer Test(1).
    PaintWhiteBorder(painter, target, product && product->Flags && product->Flags->Test(1), line);
    PaintTypeIcon(painter, cell, line);
}

void TOrderCellPainter::PaintWhiteBorder(QPainter &painter, const QRect &target, bool productFlag,
                                         const TNodeStructure &line) const
{
    (void)line;
    if (!m_style.VisualizeWhiteFrame && !productFlag)
        return;
    // The border is 3 percent of the target width, rounded; n+1 nested one-pixel rectangles are
    // drawn, so a 100-pixel target gets 4 rings.
    const int n = int(std::lround(target.width() * 3 / 100.0));
    painter.save();
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i <= n; ++i)
        painter.drawRect(target.adjusted(i, i, -i - 1, -i - 1));
    painter.restore();
}

void TOrderCellPainter::PaintTypeIcon(QPainter &painter, const QRect &cell, const TNodeStructure &line) const
{
    const TFormatSpecification *product = line.Product();
    // No icon without a product, without the style's icon callback, or when it answers a null
    // image; the icon is stretched into the fixed TypeIcon rectangle.
    if (!product || !m_style.TypeIcon)
        return;
    const QImage icon = m_style.TypeIcon(product->ProductType);
    if (!icon.isNull())
        CopyScaled(painter, OrderCell::TypeIcon(cell), icon, icon.rect());
}
