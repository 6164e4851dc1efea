/*
 * Makes the byte-level inputs for the image tests. TExifBuilder encodes 16- and 32-bit values in
 * its byte order and turns values into TTestTag entries. Tiff lays those entries out as a TIFF
 * block with optional Exif, GPS and thumbnail directories, computing every offset from the
 * directory sizes before writing anything. JpegWithExif puts such a block in an APP1 segment in
 * front of the rest of a JPEG. The remaining helpers make a solid JPEG and a 2×2 TIFF, and write
 * bytes to a path.
 */
#include "images_support.h"

#include "images/UImageLibrary.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// 0x1234 becomes 34 12 in little-endian order and 12 34 otherwise.
QByteArray TExifBuilder::U16(quint16 v) const
{
    QByteArray b(2, 0);
    b[m_little ? 0 : 1] = char(v & 0xFF);
    b[m_little ? 1 : 0] = char(v >> 8);
    return b;
}

QByteArray TExifBuilder::U32(quint32 v) const
{
    QByteArray b(4, 0);
    // Byte i of the value, lowest first, goes to position i, or to 3 − i in big-endian order.
    for (int i = 0; i < 4; ++i)
        b[m_little ? i : 3 - i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

TTestTag TExifBuilder::Ascii(quint16 tag, const QByteArray &text) const
{
    QByteArray data = text;
    data.append('\0');
    return {tag, 2, quint32(data.size()), data};
}

// The count is the number of values, not bytes: {1, 2} gives count 2 and 4 bytes.
TTestTag TExifBuilder::Short(quint16 tag, QList<quint16> values) const
{
    QByteArray data;
    for (quint16 v : values)
        data += U16(v);
    return {tag, 3, quint32(values.size()), data};
}

TTestTag TExifBuilder::Long(quint16 tag, QList<quint32> values) const
{
    QByteArray data;
    for (quint32 v : values)
        data += U32(v);
    return {tag, 4, quint32(values.size()), data};
}

// Its 8 bytes are always stored outside the entry.
TTestTag TExifBuilder::Rational(quint16 tag, quint32 num, quint32 den) const
{
    return {tag, 5, 1, U32(num) + U32(den)};
}

TTestTag TExifBuilder::Undefined(quint16 tag, const QByteArray &bytes) const
{
    return {tag, 7, quint32(bytes.size()), bytes};
}

namespace {

// Mirrors the layout of Tiff's write lambda; if the two disagree, every later offset is wrong.
int DataSize(const TTestTag &t)
{
    return t.Data.size() > 4 ? int(t.Data.size() + (t.Data.size() & 1)) : 0;
}

int IfdSize(const QList<TTestTag> &tags)
{
    int size = 2 + 12 * int(tags.size()) + 4;
    for (const TTestTag &t : tags)
        size += DataSize(t);
    return size;
}

} // namespace

// The Exif and GPS pointer tags are appended with 0 and patched once the offsets are known.
// Patching keeps the data at 4 bytes, so the sizes stay valid. Entries are written in the order
// given, not sorted. Example: a main list with a 5-byte text, a 4-byte text and the Exif pointer
// is 2 + 36 + 4 + 6 = 48 bytes, so exifAt is 56.
QByteArray TExifBuilder::Tiff(QList<TTestTag> main, const QList<TTestTag> &exif, const QList<TTestTag> &gps,
                              const QList<TTestTag> &thumbnail) const
{
    if (!exif.isEmpty())
        main.append(Long(34665, {0}));
    if (!gps.isEmpty())
        main.append(Long(34853, {0}));
    const quint32 mainAt = 8;
    const quint32 exifAt = mainAt + IfdSize(main);
    const quint32 gpsAt = exifAt + (exif.isEmpty() ? 0 : IfdSize(exif));
    const quint32 thumbAt = gpsAt + (gps.isEmpty() ? 0 : IfdSize(gps));
    for (TTestTag &t : main) {
        if (t.Tag == 34665)
            t.Data = U32(exifAt);
        if (t.Tag == 34853)
            t.Data = U32(gpsAt);
    }
    auto write = [this](const QList<TTestTag> &tags, quint32 at, quint32 next) {
        QByteArray ifd = U16(quint16(tags.size()));
        QByteArray extra;
        quint32 dataAt = at + 2 + 12 * quint32(tags.size()) + 4;
        for (const TTestTag &t : tags) {
            ifd += U16(t.Tag) + U16(t.Type) + U32(t.Count);
            if (t.Data.size() <= 4) {
                ifd += t.Data + QByteArray(4 - t.Data.size(), '\0');
            } else {
                ifd += U32(dataAt + quint32(extra.size()));
                extra += t.Data;
                if (t.Data.size() & 1)
                    extra += '\0';
            }
        }
        ifd += U32(next);
        return ifd + extra;
    };
    QByteArray tiff = m_little ? QByteArray("II") : QByteArray("MM");
    tiff += U16(42) + U32(mainAt);
    // The main directory's next offset links to the thumbnail directory, and every other directory
    // ends the chain.
    tiff += write(main, mainAt, thumbnail.isEmpty() ? 0 : thumbAt);
    if (!exif.isEmpty())
        tiff += write(exif, exifAt, 0);
    if (!gps.isEmpty())
        tiff += write(gps, gpsAt, 0);
    if (!thumbnail.isEmpty())
        tiff += write(thumbnail, thumbAt, 0);
    return tiff;
}

QByteArray JpegWithExif(const QByteArray &tiff, const QByteArray &restOfJpeg)
{
    // The length field counts its own 2 bytes: a 100-byte block gives a 106-byte payload and a
    // length of 108.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    jpeg.append(char((payload.size() + 2) >> 8));
    jpeg.append(char((payload.size() + 2) & 0xFF));
    jpeg += payload;
    jpeg += restOfJpeg;
    return jpeg;
}

QByteArray SolidJpeg(int w, int h, const QColor &colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

QString WriteBytes(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first, and path is returned whether or not the write worked.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QByteArray TinyTiff(quint16 photometric, quint16 compression)
{
    const TExifBuilder b(true);
    // Four samples for photometric 5 and three otherwise, each set to 0x40 across the 2 × 2
    // pixels.
    const int samples = photometric == 5 ? 4 : 3;
    const QByteArray pixels(2 * 2 * samples, char(0x40));
    QList<quint16> bits;
    for (int i = 0; i < samples; ++i)
        bits << 8;
    // Pixel data goes right after the header; the directory follows it.
    const quint32 ifdAt = 8 + quint32(pixels.size());
    QList<TTestTag> tags = {b.Long(256, {2}),        b.Long(257, {2}),          b.Short(258, bits),
                            b.Short(259, {compression}), b.Short(262, {photometric}), b.Long(273, {8}),
                            b.Short(277, {quint16(samples)}), b.Long(278, {2}),
                            b.Long(279, {quint32(pixels.size())})};
    QByteArray ifd = b.U16(quint16(tags.size()));
    QByteArray extra;
    const quint32 dataAt = ifdAt + 2 + 12 * quint32(tags.size()) + 4;
    for (const TTestTag &t : tags) {
        ifd += b.U16(t.Tag) + b.U16(t.Type) + b.U32(t.Count);
        if (t.Data.size() <= 4) {
            ifd += t.Data + QByteArray(4 - t.Data.size(), '\0');
        } else {
            ifd += b.U32(dataAt + quint32(extra.size()));
            extra += t.Data;
        }
    }
    ifd += b.U32(0);
    return QByteArray("II") + b.U16(42) + b.U32(ifdAt) + pixels + ifd + extra;
}
