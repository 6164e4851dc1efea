#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <vector>

// The segments of a JPEG file in front of its compressed data, read without trusting a single
// length in the file: a length that points outside the file or below its own two bytes ends the
// walk as damaged.

namespace JpegMarker {
constexpr quint8 SOI = 0xD8;
constexpr quint8 EOI = 0xD9;
constexpr quint8 SOS = 0xDA;
constexpr quint8 DQT = 0xDB;
constexpr quint8 APP0 = 0xE0;
constexpr quint8 APP1 = 0xE1;
constexpr quint8 APP2 = 0xE2;
} // namespace JpegMarker

struct TJpegSegment
{
    quint8 Marker = 0;  // the byte after FF
    qint64 Offset = 0;  // of the FF byte (fill bytes before it not counted)
    qint64 Size = 0;    // whole segment from FF on: 2 for a marker without length, else 2 + length
    QByteArray Payload; // the bytes after the length field, for the markers asked for
};

struct TJpegHeader
{
    bool IsJpeg = false;       // starts with FF D8
    bool Damaged = false;      // the walk met something that is not a segment
    qint64 ScanOffset = -1;    // of the start-of-scan marker; -1 when none was reached
    std::vector<TJpegSegment> Segments; // in file order, up to the start of scan (excluded)

    // The first segment with the marker, or nullptr.
    const TJpegSegment *Find(quint8 marker) const;
    // The frame size from the first start-of-frame segment (kept when asked for); empty when none.
    QSize FrameSize() const;
};

// Walks from offset 2 until the start of scan, the end marker or damage. Payloads are kept for the
// markers listed in keep (all markers when keepAll).
TJpegHeader ReadJpegHeader(const QString &path, const std::vector<quint8> &keep, bool keepAll = false);
TJpegHeader ReadJpegHeader(const QByteArray &bytes, const std::vector<quint8> &keep, bool keepAll = false);

// Start-of-frame markers (FF C0..CF without C4, C8 and CC).
bool IsStartOfFrame(quint8 marker);

// A segment: FF, marker, the length (payload + 2, big-endian), payload. Payloads above 65533 bytes
// do not fit a segment: empty result.
QByteArray JpegSegmentBytes(quint8 marker, const QByteArray &payload);
constexpr qsizetype MaxSegmentPayload = 65533;

// The Exif payload ("Exif\0\0" + TIFF block) of the first such APP1 segment; empty when none.
QByteArray ExifPayload(const TJpegHeader &header);
// The JPEG with exifPayload as its APP1 segment right after the start marker, replacing its Exif
// and JFIF segments; empty when jpeg is no JPEG or the payload does not fit a segment.
QByteArray JpegWithExifPayload(const QByteArray &jpeg, const QByteArray &exifPayload);
