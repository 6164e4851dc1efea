#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Test pictures of today's formats, made on the spot: HEIF through libheif, WebP, JPEG XL and
// HEIC through libvips, and camera RAW as a small DNG written here.

// A w × h picture, blue with a red top-left quarter: where the red corner ends up shows how the
// picture was turned.
QImage CornerPicture(int w, int h);
// Where the red corner of a CornerPicture lies: 0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left; -1 when no corner is clearly red.
int RedCorner(const QImage &image);

// An Exif TIFF block (without the "Exif\0\0" header) naming make, model, the time taken and an
// orientation (0: none).
QByteArray CameraExifTiff(const QByteArray &make, const QByteArray &model, const QByteArray &taken,
                          int orientation = 0);

// A JPEG of image with the Exif TIFF block (none when empty).
QByteArray JpegOf(const QImage &image, const QByteArray &exifTiff = {}, int quality = 90);

// Writes the JPEG file at source into target in the format of target's suffix (".heic", ".webp",
// ".jxl", ...) with libvips, metadata kept; throws std::runtime_error on failure.
void ConvertWithVips(const QString &source, const QString &target);

// A HEIF file through libheif: every image in images (the one at primary marked primary), an
// embedded thumbnail of at most thumbnailSide pixels (none for 0), the container's orientation
// (1..8, an irot/imir transform) and an Exif block (none when empty) on the primary image.
void WriteHeif(const QString &path, const QList<QImage> &images, int primary = 0, int thumbnailSide = 0,
               int orientation = 1, const QByteArray &exifTiff = {});

// A DNG of image as a 16-bit RGGB mosaic with an orientation tag, make, model and time, and the
// JPEG previewJpeg (none when empty) as its preview directory.
void WriteDng(const QString &path, const QImage &image, int orientation = 1, const QByteArray &previewJpeg = {},
              const QByteArray &make = "Kivo", const QByteArray &model = "Test Camera",
              const QByteArray &taken = "2024:05:06 07:08:09");
