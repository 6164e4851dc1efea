/*
 * Draws layout pages into a QPainter, or renders one page to an image. DrawPage works out pixels
 * per centimetre from the target, fills the page colour, draws the page's background picture over
 * the whole page, and then draws each other area of that page in the order of layout.Areas.
 * DrawArea turns an area's centimetres into a pixel rectangle and hands it to the drawer for its
 * kind. Pictures and masks go through TLayoutPictureCache, which decodes only what the crop needs
 * at the drawn size and keeps results by file, rotation, crop and size. Text drawing resets and
 * sets the area's mutable Overflow flag.
 */
#include "layouts/ULayoutDrawing.h"

#include "images/UImageLibrary.h"
#include "images/UThumbnailEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace {

// Pixel count above which RenderPage returns a null image. For scale, A4 (21 × 29.7 cm) at 300 dpi
// is 2480 × 3508, about 8.7 million pixels.
constexpr qint64 kMaxPagePixels = 20000LL * 20000LL;

// In these modes DrawPage adds the page-count corner mark when the layout has more than one page.
bool IsThumbMode(TPADrawMode mode)
{
    return mode == TPADrawMode::dmThumbnail || mode == TPADrawMode::dmThumbImage ||
           mode == TPADrawMode::dmThumbImageEx;
}

QColor Colour(int value)
{
    return LayoutColor(value);
}

QPen AreaPen(const TPATemplateArea &area, double sx)
{
    QPen pen(Colour(area.Color));
    // LineWidth is in centimetres and sx is pixels per centimetre, so 0.05 cm at sx 100 gives a
    // 5-pixel pen.
    pen.setWidth(int(std::lround(sx * area.LineWidth)));
    pen.setStyle(Qt::SolidLine);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QBrush AreaBrush(const TPATemplateArea &area)
{
    // With no brush, the inside of the shape shows whatever lies beneath it.
    if (area.Transparent || area.BgColor < 0)
        return Qt::NoBrush;
    return QBrush(Colour(area.BgColor));
}

// The area rectangle less half the pen width on every side.
QRect Inset(const QRect &r, int penWidth)
{
    // Integer halving: a 5-pixel pen insets by 2. This keeps the stroke, which is centred on the
    // outline, inside the area.
    const int h = penWidth / 2;
    return r.adjusted(h, h, -h, -h);
}

// Marks an empty picture area with the turned outline, filled, and both diagonals drawn as a
// cross.
void DrawPlaceholder(QPainter &p, const QRect &r, int angle, const QColor &fill)
{
    p.save();
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(fill);
    const QPolygon poly = TurnedCorners(r, angle);
    p.drawPolygon(poly);
    p.drawLine(poly.point(0), poly.point(2));
    p.drawLine(poly.point(1), poly.point(3));
    p.restore();
}

// Pixels of the transparent colour become see-through; the mask (scaled to the picture) gives
// each remaining pixel its share against what lies beneath.
QImage Composite(const QImage &picture, const QImage &mask, QRgb transparent)
{
    // ARGB32 so that an alpha value can be written into each pixel.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    // The mask is stretched to the picture's size, ignoring aspect ratio, so that mask pixel (x,
    // y) lines up with picture pixel (x, y).
    const QImage m = mask.isNull() ? QImage()
                                   : mask.scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                         .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const QRgb *ml = m.isNull() ? nullptr : reinterpret_cast<const QRgb *>(m.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // Only the RGB bits are compared. A matching pixel becomes fully see-through and the
            // mask is not applied to it; otherwise the mask's grey level becomes the alpha, so
            // white keeps the pixel and grey 128 lets about half of what is beneath show through.
            if ((c & 0xFFFFFF) == (transparent & 0xFFFFFF))
                line[x] = 0;
            else if (ml)
                line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), qGray(ml[x]));
        }
    }
    return out;
}

QImage LoadMask(const TPImage &mask, const QSize &size, TLayoutPictureCache *cache)
{
    const QRect whole(0, 0, mask.ShownWidth(), mask.ShownHeight());
    // Without a shared cache, a one-off cache is used, so the mask is decoded again on every call.
    if (cache)
        return cache->Prepared(mask, whole, size);
    TLayoutPictureCache once;
    return once.Prepared(mask, whole, size);
}

void DrawPicture(const TPATemplateArea &area, QPainter &p, const QRect &r, double sx, TPADrawMode mode,
                 const TLayoutDrawOptions &options)
{
    // Without a picture, only a mask-less picture area gets a placeholder. That happens in
    // dmThumbnail and dmThumbImage (light grey), or when MarkEmptyAreas is set and the area is
    // editable (grey 235); dmThumbImageEx with MarkEmptyAreas off draws nothing.
    if (!area.Picture) {
        const bool thumb = mode == TPADrawMode::dmThumbnail || mode == TPADrawMode::dmThumbImage;
        if (area.Kind == TAreaKind::Picture && !area.Mask &&
            (thumb || (options.MarkEmptyAreas && area.Editable)))
            DrawPlaceholder(p, r, area.Angle, thumb ? QColor(Qt::lightGray) : QColor(235, 235, 235));
        return;
    }
    const TPImage &picture = *area.Picture;
    const QRect crop = area.CropRect();
    // An empty crop or a collapsed area rectangle draws nothing.
    if (crop.width() <= 0 || crop.height() <= 0 || r.width() <= 0 || r.height() <= 0)
        return;
    TLayoutPictureCache local;
    // The local cache serves only this call when the options bring none.
    TLayoutPictureCache *cache = options.Cache ? options.Cache : &local;
    const QRgb transparent = AreaTransparentColour(area);

    const bool tiled = area.Kind == TAreaKind::Background && (area.FrameRows == -1 || area.FrameRows == -2);
    if (tiled) {
        const double d = area.FrameRows == -1 ? 300 : 96;
        // Drawn pixels per picture pixel. For an area 20 cm wide at 300 dpi the picture spans 20 /
        // 2.54 × 300 ≈ 2362 pixels; with r 1000 pixels wide the factor is ≈ 0.423, so a 600-pixel
        // crop becomes a 254-pixel tile.
        const double factor = r.width() / (area.Width / 2.54 * d);
        // A tile is never below one pixel, so covering the area always ends.
        const QSize tile(std::max(1, int(std::lround(crop.width() * factor))),
                         std::max(1, int(std::lround(crop.height() * factor))));
        const QImage image = cache->Prepared(picture, crop, tile);
        if (image.isNull())
            return;
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        // The tiled rectangle starts one pixel below r's top; the clip set above keeps the tiles
        // inside r.
        p.drawTiledPixmap(QRect(r.left(), r.top() + 1, r.width(), r.height()), QPixmap::fromImage(image));
        p.restore();
        return;
    }

    // Fitted for a picture area (the margins stay see-through), stretched for a background.
    const QRect local0(0, 0, r.width(), r.height());
    // dest is relative to r's top-left corner.
    const QRect dest = area.Kind == TAreaKind::Background ? local0 : FitRect(local0, crop.width(), crop.height());
    if (dest.width() <= 0 || dest.height() <= 0)
        return;
    // Prepared at exactly dest's size, so the image is drawn at 1:1 with no further scaling.
    QImage image = cache->Prepared(picture, crop, dest.size());
    if (image.isNull())
        return;
    const QImage mask = area.Mask ? LoadMask(*area.Mask, dest.size(), cache) : QImage();
    image = Composite(image, mask, transparent);
    (void)sx;

    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The origin is moved to the area's centre so that the rotation turns the picture about that
    // centre. Angle is counter-clockwise, hence the negative rotate.
    p.translate(r.left() + r.width() / 2.0, r.top() + r.height() / 2.0);
    if (area.Angle != 0)
        p.rotate(-area.Angle);
    p.drawImage(QPointF(dest.left() - r.width() / 2.0, dest.top() - r.height() / 2.0), image);
    p.restore();
}

// Breaks one paragraph into lines no wider than width, after blanks, tabs and hyphens.
QStringList WrapLine(const QString &text, const QFontMetrics &fm, int width)
{
    QStringList out;
    QString line;
    QString word;
    // Adds the pending word to the line. If that would make a non-empty line wider than width, the
    // line is emitted first; a single word wider than width still gets a line of its own,
    // unbroken.
    const auto flushWord = [&]() {
        if (word.isEmpty())
            return;
        if (!line.isEmpty() && fm.horizontalAdvance(line + word) > width) {
            out.append(line);
            line.clear();
        }
        line += word;
        word.clear();
    };
    for (QChar c : text) {
        word += c;
        // The separator stays at the end of its word, so "ab cd" is measured as "ab " then "cd",
        // and a trailing blank counts in the width.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('-'))
            flushWord();
    }
    flushWord();
    // Always appends the last line, so an empty paragraph keeps its place as a blank line.
    out.append(line);
    return out;
}

void DrawText(const TPATemplate &layout, const TPATemplateArea &area, QPainter &p, const QRect &r, double sy,
              TPADrawMode mode, const TLayoutDrawOptions &options)
{
    // Reset on every draw, so the flag reflects only the latest drawing.
    area.Overflow = false;
    QStringList lines = layout.DisplayLines(area, options.Context);
    // A field with no text draws nothing, not even its background colour.
    if (lines.isEmpty() || lines.join(QString()).isEmpty())
        return;
    // Thumbnails show a text field as a white, dotted outline instead of its text.
    if (mode == TPADrawMode::dmThumbnail) {
        p.save();
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        p.setBrush(Qt::white);
        p.drawPolygon(TurnedCorners(r, area.Angle));
        p.restore();
        return;
    }
    // Points to centimetres is 2.54 / 72, then times sy pixels per centimetre. For example, 12 pt
    // at sy 100 gives 12 × 100 × 2.54 / 72 ≈ 42.3, truncated to 42 pixels.
    const int pixelHeight = int(area.FontSize * sy * 2.54 / 72);
    if (pixelHeight <= 1)
        return;
    QFont font(area.FontName);
    font.setPixelSize(pixelHeight);
    font.setBold(area.Bold);
    font.setItalic(area.Italic);
    font.setUnderline(area.Underline);
    font.setStrikeOut(area.StrikeOut);
    const QFontMetrics fm(font);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The background is filled when a colour is set and the text is more than blanks, or when the
    // field is turned.
    if (area.BgColor >= 0 && (!lines.join(QString()).trimmed().isEmpty() || area.Angle != 0)) {
        p.setPen(Qt::NoPen);
        p.setBrush(Colour(area.BgColor));
        p.drawPolygon(TurnedCorners(r, area.Angle));
    }
    const int w = r.width();
    const int h = r.height();
    if (options.WrapText) {
        QStringList wrapped;
        for (const QString &line : lines)
            wrapped += WrapLine(line, fm, w);
        lines = wrapped;
    } else {
        for (QString &line : lines) {
            // Shortened one character at a time; an empty line always fits.
            while (!line.isEmpty() && fm.horizontalAdvance(line) > w + 5) {
                area.Overflow = true;
                if (area.Align == THAlign::Left || (area.Align == THAlign::Centre && line.size() % 2 == 1))
                    line.chop(1);
                else
                    line.remove(0, 1);
            }
            // A single trailing blank on a right-aligned line is dropped so it does not push the
            // text left; two or more blanks are kept.
            if (area.Align == THAlign::Right && line.endsWith(QLatin1Char(' ')) && !line.endsWith(QStringLiteral("  ")))
                line.chop(1);
        }
    }
    const int v = fm.lineSpacing();
    p.translate(r.left() + w / 2.0, r.top() + h / 2.0);
    if (area.Angle != 0)
        p.rotate(-area.Angle);
    p.setFont(font);
    p.setPen(Colour(area.FontColor));
    // Only a lone line is centred vertically: with h 100 and line spacing 40 it starts at 30.
    int top = (lines.size() == 1 && area.VCentre) ? int(std::lround((h - v) / 2.0)) : 0;
    for (const QString &line : lines) {
        // A line is drawn only if its bottom lies within h + 2. The first line that does not fit
        // stops the drawing and marks Overflow.
        if (top + v > h + 2) {
            area.Overflow = true;
            break;
        }
        const int lw = fm.horizontalAdvance(line);
        const int x = area.Align == THAlign::Left ? 0 : area.Align == THAlign::Right ? w - lw : (w - lw) / 2;
        // Coordinates are relative to the centre after the translate; the baseline sits at top
        // plus the font's ascent.
        p.drawText(QPointF(x - w / 2.0, top + fm.ascent() - h / 2.0), line);
        top += v;
    }
    p.restore();
}

// The triangle's base lies length back from the tip along the line, halfWidth to each side. A
// zero-length line gives an empty polygon, and the head is skipped.
QPolygonF ArrowHead(const QPointF &tip, const QPointF &from, double length, double halfWidth)
{
    const QPointF d = tip - from;
    const double len = std::hypot(d.x(), d.y());
    if (len <= 0)
        return {};
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    const QPointF base = tip - u * length;
    return QPolygonF({tip, base + n * halfWidth, base - n * halfWidth});
}

void DrawLine(const TPATemplateArea &area, QPainter &p, const QRect &r, double sx)
{
    const QPen pen = AreaPen(area, sx);
    // For an unturned area the corners come as top-left, top-right, bottom-right, bottom-left.
    const QPolygon c = TurnedCorners(Inset(r, pen.width()), area.Angle);
    const QPoint p1 = c.point(0), p2 = c.point(1), p3 = c.point(2), p4 = c.point(3);
    QPoint a, b;
    // Unturned: 1 runs top-right to bottom-left, 2 is the vertical line through the middle, 3 the
    // horizontal one, and any other value top-left to bottom-right.
    switch (area.LineDirection) {
    case 1:
        a = p2;
        b = p4;
        break;
    case 2:
        a = QPoint((p1.x() + p3.x()) / 2, p1.y());
        b = QPoint((p3.x() + p4.x()) / 2, p4.y());
        break;
    case 3:
        a = QPoint(p1.x(), (p1.y() + p3.y()) / 2);
        b = QPoint(p2.x(), (p3.y() + p2.y()) / 2);
        break;
    default:
        a = p1;
        b = p3;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(pen);
    p.drawLine(a, b);
    // Arrow heads do not scale with the zoom: 150 and 40 times the line width in pixels.
    const double length = std::lround(150 * area.LineWidth);
    const double half = std::lround(40 * area.LineWidth);
    const auto head = [&](const QPointF &tip, const QPointF &from) {
        const QPolygonF poly = ArrowHead(tip, from, length, half);
        if (poly.isEmpty())
            return;
        // A transparent line gets an open head of two strokes; otherwise a filled triangle in
        // BgColor, or in the pen colour when BgColor is -1.
        if (area.Transparent) {
            p.drawLine(poly.at(0), poly.at(1));
            p.drawLine(poly.at(0), poly.at(2));
        } else {
            p.setBrush(area.BgColor >= 0 ? Colour(area.BgColor) : Colour(area.Color));
            p.drawPolygon(poly);
        }
    };
    // Only the value 1 draws a head: LineArrow1 at the start a, LineArrow2 at the end b.
    if (area.LineArrow1 == 1)
        head(a, b);
    if (area.LineArrow2 == 1)
        head(b, a);
    p.restore();
}

void DrawShape(const TPATemplateArea &area, QPainter &p, const QRect &r, double sx)
{
    const QPen pen = AreaPen(area, sx);
    p.save();
    // A zero-width pen becomes no pen, so such a shape has no outline at all.
    p.setPen(pen.width() > 0 ? pen : QPen(Qt::NoPen));
    p.setBrush(AreaBrush(area));
    const QRect inner = Inset(r, pen.width());
    // Only the rectangle follows Angle; the ellipse fills the unturned inset rectangle.
    if (area.Kind == TAreaKind::Rectangle)
        p.drawPolygon(TurnedCorners(inner, area.Angle));
    else
        p.drawEllipse(inner);
    p.restore();
}

void DrawCornerMark(QPainter &p, const QRect &target, int pages)
{
    // A crossed white square, a third of the target's width, in the top-right corner, with the
    // page count in 8-point text.
    const int side = target.width() / 3;
    const QRect square(target.right() - side, target.top(), side, side);
    p.save();
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawRect(square);
    p.drawLine(square.topLeft(), square.bottomRight());
    QFont font;
    font.setPointSize(8);
    p.setFont(font);
    p.drawText(square.adjusted(0, 2, -3, 0), Qt::AlignTop | Qt::AlignRight, QString::number(pages));
    p.restore();
}

} // namespace

QImage TLayoutPictureCache::Prepared(const TPImage &picture, const QRect &crop, const QSize &size)
{
    // Empty requests return a null image and are not cached.
    if (size.isEmpty() || crop.isEmpty())
        return {};
    // Key of file name, rotation, crop and size, e.g. "a.jpg|90|0,0,800,600|400x300". Areas
    // showing the same file the same way share one entry.
    const QString key = QStringLiteral("%1|%2|%3,%4,%5,%6|%7x%8")
                            .arg(picture.FileName)
                            .arg(picture.Rotation())
                            .arg(crop.left())
                            .arg(crop.top())
                            .arg(crop.width())
                            .arg(crop.height())
                            .arg(size.width())
                            .arg(size.height());
    if (const auto it = m_images.constFind(key); it != m_images.constEnd())
        return *it;
    // The whole cache is dropped before adding once it holds more than 64 entries, so it never
    // exceeds 65.
    if (m_images.size() > 64)
        m_images.clear();
    QImage result;
    try {
        const int shownW = std::max(1, picture.ShownWidth());
        // The decode only needs the crop at the drawn size, never the whole picture at full size.
        const double f = std::min(1.0, std::max(double(size.width()) / crop.width(),
                                                double(size.height()) / crop.height()));
        const bool sideways = picture.Sideways();
        const TDecodedPicture decoded = TImageLibrary::Load(picture.FileName, [&](int w, int h) {
            (void)sideways;
            return QSize(std::max(1, int(std::ceil(w * f))), std::max(1, int(std::ceil(h * f))));
        });
        ++m_decodes;
        QImage image = decoded.Image;
        if (picture.Rotation() != 0)
            image = image.transformed(QTransform().rotate(picture.Rotation()));
        // Maps shown-picture pixels to decoded pixels. With a shown width of 4000 decoded at 1600,
        // k is 0.4, so a crop starting at 1000 starts at 400.
        const double k = double(image.width()) / shownW;
        const QRect scaled(int(std::floor(crop.left() * k)), int(std::floor(crop.top() * k)),
                           std::max(1, int(std::lround(crop.width() * k))),
                           std::max(1, int(std::lround(crop.height() * k))));
        // Scaled to exactly size, ignoring aspect ratio; any distortion comes from the caller's
        // choice of size.
        result = image.copy(scaled).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } catch (const std::exception &) {
        // A failed load is cached as a null image, so the file is not tried again until the cache
        // is dropped.
        result = QImage();
    }
    m_images.insert(key, result);
    return result;
}

QRgb AreaTransparentColour(const TPATemplateArea &area)
{
    // Only positive values count. 0, -1 and other negatives all give the fixed green (0, 254, 0).
    if (area.TransparentColor > 0)
        return LayoutColor(area.TransparentColor).rgb();
    return qRgb(0, 254, 0);
}

QPolygon TurnedCorners(const QRect &rect, int angle)
{
    // Returns the rectangle's corners turned about its centre, rounded to whole pixels. At 0 they
    // are top-left, top-right, bottom-right, bottom-left. At 90 the first corner lands at the
    // bottom-left, a counter-clockwise turn on screen, matching rotate(-Angle) elsewhere.
    const double rad = angle * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const int w = rect.width(), h = rect.height();
    const int f = int(std::lround(c * w)), g = int(std::lround(s * w));
    const int k = int(std::lround(c * h)), l = int(std::lround(s * h));
    const int m = (f + l) / 2, o = (g - k) / 2, t = (g + k) / 2, u = (f - l) / 2;
    const int cx = rect.left() + w / 2, cy = rect.top() + h / 2;
    return QPolygon({QPoint(cx - m, cy + o), QPoint(cx + u, cy - t), QPoint(cx + m, cy - o), QPoint(cx - u, cy + t)});
}

QRect AreaPixelRect(const TPATemplateArea &area, const QPoint &origin, double sx, double sy)
{
    // Centimetres times pixels per centimetre, rounded: Left 2 cm at sx 100 lies 200 pixels right
    // of origin.
    const int left = origin.x() + int(std::lround(area.Left * sx));
    const int top = origin.y() + int(std::lround(area.Top * sy));
    return QRect(left, top, int(std::lround(area.Width * sx)), int(std::lround(area.Height * sy)));
}

void DrawArea(const TPATemplate &layout, const TPATemplateArea &area, QPainter &painter, const QPoint &origin,
              double sx, double sy, TPADrawMode mode, const TLayoutDrawOptions &options)
{
    const QRect r = AreaPixelRect(area, origin, sx, sy);
    switch (area.Kind) {
    case TAreaKind::Picture:
    case TAreaKind::Background:
        DrawPicture(area, painter, r, sx, mode, options);
        break;
    case TAreaKind::Text:
        DrawText(layout, area, painter, r, sy, mode, options);
        break;
    case TAreaKind::Line:
        DrawLine(area, painter, r, sx);
        break;
    case TAreaKind::Rectangle:
    case TAreaKind::Ellipse:
        DrawShape(area, painter, r, sx);
        break;
    // A page frame draws nothing here.
    case TAreaKind::PageFrame:
        break;
    }
}

void DrawPage(const TPATemplate &layout, int page, QPainter &painter, const QRect &target, TPADrawMode mode,
              const TLayoutDrawOptions &options)
{
    const QSizeF size = layout.PageSizeOf(page);
    if (size.width() <= 0 || size.height() <= 0 || target.isEmpty())
        return;
    // The scales are set separately, so a target with a different aspect ratio from the page
    // stretches it.
    const double sx = target.width() / size.width();
    const double sy = target.height() / size.height();
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);

    const TPATemplateArea *background = layout.BackgroundOf(page);
    if (background && background->Picture) {
        // The background is drawn as a stand-alone area covering the whole page, whatever
        // rectangle the background area itself has. The picture is copied because this area owns
        // its TPImage.
        TPATemplateArea whole;
        whole.Kind = TAreaKind::Background;
        whole.Width = size.width();
        whole.Height = size.height();
        whole.FrameRows = background->FrameRows;
        whole.TransparentColor = background->TransparentColor;
        whole.Picture = std::make_unique<TPImage>(*background->Picture);
        whole.CropLeft = background->CropLeft;
        whole.CropTop = background->CropTop;
        whole.CropWidth = background->CropWidth;
        whole.CropHeight = background->CropHeight;
        // The page colour goes underneath so that margins and see-through pixels show it.
        painter.fillRect(target, Colour(background->Color));
        DrawArea(layout, whole, painter, target.topLeft(), sx, sy, mode, options);
    } else {
        painter.fillRect(target, Colour(background ? background->Color : layout.BgColor));
    }

    for (const auto &a : layout.Areas) {
        // Background and frame areas are skipped here: the background was drawn above, and a frame
        // draws nothing.
        if (a->Page != page || a->Kind == TAreaKind::Background || a->Kind == TAreaKind::PageFrame)
            continue;
        painter.save();
        // Only unturned areas are clipped, to their rectangle plus 2 pixels right and below;
        // turned areas could reach outside their rectangle.
        if (a->Angle == 0)
            painter.setClipRect(AreaPixelRect(*a, target.topLeft(), sx, sy).adjusted(0, 0, 2, 2), Qt::IntersectClip);
        DrawArea(layout, *a, painter, target.topLeft(), sx, sy, mode, options);
        painter.restore();
    }
    painter.restore();
    // Drawn after restore, outside the page's clip.
    if (IsThumbMode(mode) && layout.PageCount() > 1)
        DrawCornerMark(painter, target, layout.PageCount());
}

QImage RenderPage(const TPATemplate &layout, int page, double dotsPerInch, TPADrawMode mode,
                  const TLayoutDrawOptions &options)
{
    const QSizeF size = layout.PageSizeOf(page);
    // Centimetres to inches, times dots per inch. The pixel size is kept in qint64 so the product
    // cannot overflow before it is checked against kMaxPagePixels.
    const qint64 w = std::lround(size.width() / 2.54 * dotsPerInch);
    const qint64 h = std::lround(size.height() / 2.54 * dotsPerInch);
    if (w <= 0 || h <= 0 || w * h > kMaxPagePixels)
        return {};
    // RGB888 has no alpha channel and is filled white; a null result also covers a failed
    // allocation.
    QImage image(int(w), int(h), QImage::Format_RGB888);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawPage(layout, page, painter, image.rect(), mode, options);
    painter.end();
    return image;
}
