#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

// Pictures for the preparation tests: grey with a red block in the top-left corner, so that the
// orientation of a prepared file shows in its corners.
QByteArray MarkedJpeg(int width, int height, int quality = 95);
// The picture written as PNG bytes.
QByteArray MarkedPng(int width, int height);
// A real RGB colour profile (wide-gamut primaries), padded by a large tone curve to about
// extraBytes more when asked, so that it needs several APP2 chunks.
QByteArray TestRgbProfile(int extraBytes = 0);
QByteArray TestGreyProfile();
// jpeg with an Exif block: "Make" set, Orientation 6 and a 32 × 24 preview stamp.
QByteArray WithTestExif(const QByteArray &jpeg);
// An APP2 segment carrying an ICC chunk (identifier, sequence, count, bytes).
QByteArray IccChunkSegment(int sequence, int count, const QByteArray &bytes);
// A JPEG (from MarkedJpeg) with the given segments put right after its start marker.
QByteArray JpegWithSegments(const QByteArray &segments);

// Which corner of the picture file is red: "TL", "TR", "BL", "BR", or "" when none or several.
QString RedCorner(const QString &path);
QByteArray ReadAll(const QString &path);
