#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// Camera RAW files (CR2, CR3, NEF, ARW, DNG, ORF, RAF, RW2, ...) read through LibRaw. Sizes and
// pictures are upright: the camera's orientation is applied here, once, to the embedded preview and
// to the demosaiced picture alike. Every function is safe to call from several threads at once and
// throws EImageError (EImageTooLarge above the pixel limit or the decode budget).

// By the file name's suffix (the folder filter's camera RAW suffixes).
bool IsRawFileName(const QString &path);

struct TRawFileInfo
{
    int Width = 0; // the demosaiced picture, upright
    int Height = 0;
    int Orientation = 1; // the camera's orientation as an Exif orientation value (1..8)
    // The largest embedded preview, upright; 0 × 0 when the file has none (it may turn out not to
    // be a JPEG, and then serves nothing).
    int PreviewWidth = 0;
    int PreviewHeight = 0;
    QString Make;
    QString Model;
};

TRawFileInfo ReadRawInfo(const QString &path);

// The embedded JPEG preview as stored (not turned); empty when the file has none.
QByteArray RawPreviewJpeg(const QString &path);

// One of two: the embedded JPEG preview as stored, to be turned by Orientation, or the demosaiced
// picture, upright.
struct TRawPicture
{
    QByteArray PreviewJpeg;
    int Orientation = 1;
    QImage Image; // 8-bit RGB
};

// The picture with at least minLongSide pixels on its long side: the embedded JPEG preview when it
// is that large (its decoding is the caller's, within the pixel limit and the decode budget), else
// the demosaiced picture (at half size when that is still large enough).
// minLongSide 0 asks for the whole picture: the preview then stands for it only when it is within
// a few percent of the demosaiced size (cameras leave a small margin out of the preview).
TRawPicture DecodeRaw(const QString &path, int minLongSide);

// The camera's values LibRaw read (make, model, time, exposure, aperture, ISO, focal length,
// orientation) as an Exif APP1 payload ("Exif\0\0" + TIFF block), for files whose metadata the
// Exif library cannot read; empty when nothing was read.
QByteArray RawExifPayload(const QString &path);

// image turned and mirrored as the Exif orientation value (1..8) says it is to be shown.
QImage Oriented(const QImage &image, int orientation);
