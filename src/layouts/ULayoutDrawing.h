#pragma once

#include "layouts/PATmpl.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>

class QPainter;

enum class TPADrawMode
{
    dmNormal,   // the layout editor's page view
    dmQuality,  // page pictures for the order
    dmThumbnail,
    dmThumbImage,
    dmThumbImageEx
};

// Pictures of picture areas, decoded only as large as they are drawn (shrink-on-load through the
// imaging layer) and kept for the next paint of the same area at the same size.
class TLayoutPictureCache
{
public:
    // The crop of the shown (turned) picture, scaled to size. A null image when the file cannot
    // be read.
    QImage Prepared(const TPImage &picture, const QRect &crop, const QSize &size);
    void Clear() { m_images.clear(); }
    // How many decodes the cache has done (tests and the bench look at it).
    int Decodes() const { return m_decodes; }

private:
    QHash<QString, QImage> m_images;
    int m_decodes = 0;
};

struct TLayoutDrawOptions
{
    // Text that does not fit is wrapped into lines instead of shortened (once the customer has
    // opened the text editing window).
    bool WrapText = false;
    // Empty editable picture areas are shown as drop targets (page view).
    bool MarkEmptyAreas = false;
    TLayoutPictureCache *Cache = nullptr;
    TPlaceholderContext Context;
};

// The turned corners of a rectangle (counter-clockwise by angle degrees about its centre): for
// angle 0 top-left, top-right, bottom-right, bottom-left.
QPolygon TurnedCorners(const QRect &rect, int angle);
// The transparent colour of a picture area: its own when above 0, else (0, 254, 0).
QRgb AreaTransparentColour(const TPATemplateArea &area);

// Draws one page of the layout into target (pixels) of the painter.
void DrawPage(const TPATemplate &layout, int page, QPainter &painter, const QRect &target, TPADrawMode mode,
              const TLayoutDrawOptions &options = {});
// Draws one area with the page's top-left at origin and sx, sy pixels per centimetre.
void DrawArea(const TPATemplate &layout, const TPATemplateArea &area, QPainter &painter, const QPoint &origin,
              double sx, double sy, TPADrawMode mode, const TLayoutDrawOptions &options = {});
// The area's rectangle in pixels.
QRect AreaPixelRect(const TPATemplateArea &area, const QPoint &origin, double sx, double sy);

// A page at the given resolution as a 24-bit picture; null when it would be too large.
QImage RenderPage(const TPATemplate &layout, int page, double dotsPerInch,
                  TPADrawMode mode = TPADrawMode::dmQuality, const TLayoutDrawOptions &options = {});
