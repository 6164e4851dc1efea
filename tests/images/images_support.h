#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

// Builds Exif blocks in either byte order, tag by tag, for the tests of the reader.
struct TTestTag
{
    quint16 Tag = 0;
    quint16 Type = 0;
    quint32 Count = 0;
    QByteArray Data; // already in the block's byte order; up to 4 bytes go inline
};

class TExifBuilder
{
public:
    explicit TExifBuilder(bool littleEndian) : m_little(littleEndian) {}

    QByteArray U16(quint16 v) const;
    QByteArray U32(quint32 v) const;

    TTestTag Ascii(quint16 tag, const QByteArray &text) const; // a NUL is appended
    TTestTag Short(quint16 tag, QList<quint16> values) const;
    TTestTag Long(quint16 tag, QList<quint32> values) const;
    TTestTag Rational(quint16 tag, quint32 num, quint32 den) const;
    TTestTag Undefined(quint16 tag, const QByteArray &bytes) const;

    // The TIFF block: main directory, then the Exif and GPS directories (pointers added when they
    // have tags) and a second (thumbnail) directory chained after the main one.
    QByteArray Tiff(QList<TTestTag> main, const QList<TTestTag> &exif = {}, const QList<TTestTag> &gps = {},
                    const QList<TTestTag> &thumbnail = {}) const;

private:
    bool m_little;
};

// A JPEG file made of SOI, an APP1 "Exif" segment with tiff, and EOI (or the rest of a real JPEG).
QByteArray JpegWithExif(const QByteArray &tiff, const QByteArray &restOfJpeg = QByteArray("\xFF\xD9", 2));
// A small real JPEG (w × h, one colour) as bytes.
QByteArray SolidJpeg(int w, int h, const QColor &colour);
// Writes bytes to path; returns path.
QString WriteBytes(const QString &path, const QByteArray &bytes);
// An uncompressed 2 × 2 TIFF with the given photometric interpretation and compression.
QByteArray TinyTiff(quint16 photometric, quint16 compression = 1);
