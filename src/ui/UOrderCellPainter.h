#pragma once

#include "images/UCropRules.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QFontMetrics;
class QPainter;
class TNodeStructure;

// The geometry of the order list's cells: pure functions, so that what a cell shows can be
// checked without drawing.
namespace OrderCell {

// Where the picture sits in its thumbnail bitmap: its aspect fitted into the bitmap and pushed
// into the corner the rotation gives (0 top-left, 90 top-right, 180 bottom-right, 270
// bottom-left).
QRect PictureCorner(const QSize &bitmap, int pictureWidth, int pictureHeight, int rotation);

// The quality marker: 12 x 12 pixels from (left + 2, bottom - 14), raised by the bottom inset.
QRect QualityMarker(const QRect &cell, int bottomInset);

// The area a whole (uncropped) picture is drawn in: the cell less 6 pixels on the left, top
// and right and less the text height plus 6 at the bottom.
QRect WholePictureArea(const QRect &cell, int textHeight);

// The caption strip: one text line plus 2 pixels high along the cell's bottom (less the bottom
// inset), inset by 2 pixels.
QRect CaptionStrip(const QRect &cell, int lineHeight, int bottomInset);

// The product-type icon: from (left + 5, top + 5) to (left + 35, top + 38).
QRect TypeIcon(const QRect &cell);

// The empty line's frame: from (left + 5, top + 5) to (right - 5, bottom - 25).
QRect EmptyLineFrame(const QRect &cell);
// Its hatch colour (a light pink).
QColor EmptyLineHatch();

// The crop scaled from picture pixels (displayed size) onto the picture's part of the bitmap.
QRect CropInBitmap(const TCropRect &crop, int displayedWidth, int displayedHeight, const QRect &pictureInBitmap);

// The rectangle a crop of the given aspect takes in a rectangle of the bitmap's size centred in
// the cell's width, at most margin pixels below its top.
QRect CropTarget(const QRect &cell, const QSize &bitmap, int aspectWidth, int aspectHeight, int margin);

// A picture-set sheet: its size, the photo size, margins and gaps in sheet units.
struct TSheet
{
    double Width = 0, Height = 0;
    double PhotoWidth = 0, PhotoHeight = 0;
    double Left = 0, Top = 0;
    double GapX = 0, GapY = 0;
};
// "picset1" or "picset2" (anything else: none, Width 0), portrait or landscape.
TSheet SheetFor(const QString &productType, bool portrait);
// The four copies on a sheet drawn into sheetRect, in drawing pixels.
QList<QRect> SheetCopies(const TSheet &sheet, const QRect &sheetRect);

// A text wider than maxWidth loses characters at its start (Qt::ElideLeft) or end and gets "…"
// there, so the customer sees that something is missing; at least keep characters stay.
QString Elide(const QString &text, const QFontMetrics &metrics, int maxWidth, Qt::TextElideMode mode, int keep);
// Texts that do not fit: the path loses characters at its start, a product name at its end,
// while wider than maxWidth and longer than 5 characters.
QString ShortenFromStart(const QString &text, const QFontMetrics &metrics, int maxWidth);
QString ShortenFromEnd(const QString &text, const QFontMetrics &metrics, int maxWidth);
// The caption: shortened at its end until no wider than maxWidth ("…" alone at the least).
QString ShortenCaption(const QString &text, const QFontMetrics &metrics, int maxWidth);

} // namespace OrderCell

// How the cells are drawn: the skin's colours, fonts and item pictures with their defaults, and
// the switches of the client configuration.
struct TOrderCellStyle
{
    QColor ReportBackground = Qt::white;           // "Report/BGColor"
    QColor HeaderColor = QColor(0, 0, 255);        // "Report/Header/Color"
    QColor HeaderTextColor = Qt::white;
    QFont HeaderFont;                              // "Report/Header/Font"
    QColor BodyColor = Qt::white;                  // "Report/Body/Color"
    QColor SelectedBodyColor = QColor(0, 0, 255);  // "Report/Body/SelectedColor"
    QFont BodyFont;                                // "Report/Body/Font"
    QFont SelectedBodyFont;                        // "Report/Body/SelectedFont"
    QColor BodyTextColor = Qt::black;
    QColor SelectedBodyTextColor = Qt::white;
    QFont IconFont;                                // "Icons/Font"
    QFont SelectedIconFont;                        // "Icons/SelectedFont"
    QColor ButtonFace = QColor(240, 240, 240);
    QColor ActiveCaption = QColor(153, 180, 209);
    QColor Highlight = Qt::white;
    QColor Shadow = QColor(160, 160, 160);
    QImage SelectedItemPicture; // "img/lv1.bmp"
    QImage NormalItemPicture;   // "img/lv2.bmp"
    bool PaperCropping = false;        // PAPERCROPPING: the paper is not drawn
    bool VisualizeWhiteFrame = false;  // hidden option 9 with CS_VISUALIZEWHITEFRAME
    QString EmptyLineText;             // language text 6006
    // The product-type icon ("img/" + type + ".bmp"), null when there is none.
    std::function<QImage(const QString &productType)> TypeIcon;

    bool HasItemPictures() const { return !SelectedItemPicture.isNull() && !NormalItemPicture.isNull(); }
};

// Draws one order line. The thumbnail is the line's order-list bitmap (never decoded here).
class TOrderCellPainter
{
public:
    explicit TOrderCellPainter(const TOrderCellStyle &style) : m_style(style) {}

    // Thumbnail view: background, quality marker, picture (or empty-line drawing), caption.
    void PaintThumbnailCell(QPainter &painter, const QRect &cell, TNodeStructure &line, const QImage &thumbnail,
                            bool selected) const;
    // Report view: the row fill and the four cells (path, copies, product, dimension) in the
    // column rectangles.
    void PaintReportRow(QPainter &painter, const QRect &row, const QList<QRect> &columns, const TNodeStructure &line,
                        bool selected) const;
    // The report texts of a line, before shortening.
    static QStringList ReportTexts(const TNodeStructure &line);

private:
    void PaintBackground(QPainter &painter, const QRect &cell, bool selected) const;
    void PaintPicture(QPainter &painter, const QRect &cell, TNodeStructure &line, const QImage &thumbnail) const;
    void PaintEmptyLine(QPainter &painter, const QRect &cell) const;
    void PaintWhiteBorder(QPainter &painter, const QRect &target, bool productFlag, const TNodeStructure &line) const;
    void PaintTypeIcon(QPainter &painter, const QRect &cell, const TNodeStructure &line) const;

    const TOrderCellStyle &m_style;
};
