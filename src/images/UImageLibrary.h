#pragma once

#include "UDecodeBudget.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// A picture that cannot be read, or one refused before decoding (too large).
class EImageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A picture refused before decoding because it has more pixels than the program opens.
class EImageTooLarge : public EImageError
{
public:
    using EImageError::EImageError;
};

// What a file says about itself without decoding its pixels.
struct TImageFileInfo
{
    QString Format; // "jpeg", "png", "tiff", "gif", "bmp", "pcx", "pcd", "heif", "webp", "jxl", "raw", ...
    int Width = 0;
    int Height = 0;
    // TIFF only: photometric interpretation (tag 262) and compression (tag 259) of the first page.
    int Photometric = -1;
    int Compression = -1;
};

// A decoded picture. Width and Height are the size of the picture as a whole load would give it,
// also when Image was decoded at a reduced size.
struct TDecodedPicture
{
    QImage Image;
    int Width = 0;
    int Height = 0;
};

// The program's imaging layer: file information, the stored preview stamp, decoding with
// shrink-on-load and JPEG writing, on libvips (ImageMagick for Kodak Photo CD). Safe to call from
// several threads at once.
class TImageLibrary
{
public:
    static void Initialise();

    // Photo CD files: resolution index 0 is the smallest stored image (192 × 128), 4 the 16-base
    // image (3072 × 2048); other formats ignore it.
    static TImageFileInfo FileInfo(const QString &path, int photoCdResolution = 4);
    // Only the colour tags of a TIFF file (format "tiff", photometric, compression), read without
    // the imaging library; an empty format for any other file (camera RAW files included). Cheap
    // enough for every loaded path.
    static TImageFileInfo TiffColour(const QString &path);
    // The small preview stored in the file (the Exif thumbnail; the thumbnail image of a HEIF file;
    // a camera RAW file's embedded preview when it is thumbnail-sized), upright like the picture; a
    // null image when there is none.
    static QImage PreviewStamp(const QString &path);
    // Decodes the first page. targetSize, when given, is asked with the picture's whole size and
    // returns the size the caller needs: the picture is then decoded straight to that size (JPEG
    // shrink-on-load); an empty size decodes it whole. HEIF files give their primary image; camera
    // RAW files their embedded JPEG preview when it is large enough, else the demosaiced picture.
    // Throws EImageError.
    static TDecodedPicture Load(const QString &path, const std::function<QSize(int, int)> &targetSize = {},
                                int photoCdResolution = 0);
    // Writes image as JPEG at quality 1..100.
    static void SaveJpeg(const QImage &image, const QString &path, int quality);

    // Pictures above this many pixels are refused before decoding (decompression bombs).
    static qint64 MaxPixels();
    static void SetMaxPixels(qint64 pixels);
    // Throws EImageTooLarge when a picture of width × height is above MaxPixels.
    static void CheckPixels(const QString &path, qint64 width, qint64 height);

    // Waits for bytes of the shared decode budget for decoding path; throws EImageTooLarge when one
    // decode may not use that much. Nothing is held for 0 bytes.
    static TDecodeBudget::TReservation ReserveDecode(const QString &path, qint64 bytes);
    // The budget a whole decode of path needs beyond the picture it delivers (what ReserveDecode
    // is asked for before Load decodes a file through libvips). Throws EImageError.
    static qint64 DecoderWorkingBytes(const QString &path);

    // The Exif APP1 payload ("Exif\0\0" + TIFF block) of a HEIF, WebP, JPEG XL or camera RAW file:
    // what the Exif library reads, else the block the picture's own reader found; empty when there
    // is none.
    static QByteArray ModernExifPayload(const QString &path);

    // True when the library can read files of the named format ("jpeg", "bmp", "pcd", "pcx", "png",
    // "tiff", "gif", "pict", "psd", "tga", "heif", "avif", "webp", "jxl", "raw").
    static bool CanRead(const QString &format);
};

// Files of today's formats (HEIF/AVIF, WebP, JPEG XL, camera RAW), by their name.
bool IsModernPictureFile(const QString &path);

// A TIFF whose colour the program cannot use: CMYK (5) or YCbCr (6) stored uncompressed (1), LZW (5)
// or PackBits (32773).
bool IsUnusableTiff(const TImageFileInfo &info);
