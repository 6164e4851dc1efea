/*
 * Parses the marker segments of a JPEG up to its start of scan and builds new segments from
 * payloads. It also rebuilds a JPEG with a new Exif APP1 segment in place of its old Exif and JFIF
 * segments. Both reader overloads share one walk over a big-endian stream. Reading errors inside
 * the walk mark the header as damaged instead of escaping.
 */
#include "UJpegSegments.h"

#include "UExifManager.h"

#include <algorithm>

namespace {

const QByteArray kExifHeader("Exif\0\0", 6);
// More segments than any picture has in front of its scan: a file of fill markers ends as damaged
// instead of growing the list without end.
constexpr size_t kMaxSegments = 4096;

TJpegHeader Walk(TmdFileStream &s, const std::vector<quint8> &keep, bool keepAll)
{
    TJpegHeader header;
    try {
        s.BigEndian = true;
        if (!s.CanRead(2) || s.ReadWord() != 0xFFD8)
            return header;
        header.IsJpeg = true;
        while (s.CanRead(2)) {
            // Checked before each marker, so a stream of standalone markers stops at 4096
            // segments.
            if (header.Segments.size() >= kMaxSegments) {
                header.Damaged = true;
                return header;
            }
            const qint64 at = s.Position();
            if (s.ReadByte() != 0xFF) {
                header.Damaged = true;
                return header;
            }
            quint8 marker = s.ReadByte();
            qint64 offset = at;
            // For FF FF FF E1 the offset becomes that of the last FF, so Offset plus Size covers
            // the segment and skips the fill bytes.
            while (marker == 0xFF && s.CanRead(1)) { // fill bytes before a marker
                offset = s.Position() - 1;
                marker = s.ReadByte();
            }
            if (marker == JpegMarker::SOS) {
                header.ScanOffset = offset;
                return header;
            }
            if (marker == JpegMarker::EOI)
                return header;
            TJpegSegment segment;
            segment.Marker = marker;
            segment.Offset = offset;
            // Standalone markers carry no length field: 01, SOI and the restart markers D0 to D7.
            const bool standalone = marker == 0x01 || marker == JpegMarker::SOI || (marker >= 0xD0 && marker <= 0xD7);
            if (standalone) {
                segment.Size = 2;
                header.Segments.push_back(segment);
                continue;
            }
            if (marker == 0xFF || marker == 0x00 || !s.CanRead(2)) {
                header.Damaged = true;
                return header;
            }
            const quint16 length = s.ReadWord();
            // A length below 2 or beyond the remaining bytes ends the walk, so no length in the
            // file is followed blindly.
            if (length < 2 || !s.CanRead(length - 2)) {
                header.Damaged = true;
                return header;
            }
            segment.Size = 2 + length;
            const bool wanted = keepAll || std::find(keep.begin(), keep.end(), marker) != keep.end();
            // Unwanted payloads are skipped by seeking, so only the requested segments cost
            // memory.
            if (wanted)
                segment.Payload = s.ReadString(length - 2);
            else
                s.Seek(s.Position() + length - 2);
            header.Segments.push_back(std::move(segment));
        }
        header.Damaged = true; // the file ends before its scan
    } catch (const EExifRead &) {
        header.Damaged = true;
    }
    return header;
}

} // namespace

const TJpegSegment *TJpegHeader::Find(quint8 marker) const
{
    for (const TJpegSegment &segment : Segments)
        if (segment.Marker == marker)
            return &segment;
    return nullptr;
}

QSize TJpegHeader::FrameSize() const
{
    for (const TJpegSegment &segment : Segments) {
        if (!IsStartOfFrame(segment.Marker))
            continue;
        const QByteArray &p = segment.Payload;
        // Payload: precision byte, then height and width big-endian. For 08 01 E0 02 80 the size
        // is 640x480.
        if (p.size() < 5)
            return {};
        const int height = (quint8(p[1]) << 8) | quint8(p[2]);
        const int width = (quint8(p[3]) << 8) | quint8(p[4]);
        return QSize(width, height);
    }
    return {};
}

TJpegHeader ReadJpegHeader(const QString &path, const std::vector<quint8> &keep, bool keepAll)
{
    // Opening the file can also throw; a file that can't be opened gives a default header, which
    // is not a JPEG.
    try {
        TmdFileStream s(path);
        return Walk(s, keep, keepAll);
    } catch (const EExifRead &) {
        return {};
    }
}

TJpegHeader ReadJpegHeader(const QByteArray &bytes, const std::vector<quint8> &keep, bool keepAll)
{
    TmdFileStream s(bytes);
    return Walk(s, keep, keepAll);
}

bool IsStartOfFrame(quint8 marker)
{
    // C4, C8 and CC are in the range but are not frames.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

QByteArray JpegSegmentBytes(quint8 marker, const QByteArray &payload)
{
    if (payload.size() > MaxSegmentPayload)
        return {};
    // The length counts its own two bytes: a 100-byte payload gives length 102, written as 00 66.
    const int length = int(payload.size()) + 2;
    QByteArray bytes;
    bytes.reserve(length + 2);
    bytes.append(char(0xFF));
    bytes.append(char(marker));
    bytes.append(char(length >> 8));
    bytes.append(char(length & 0xFF));
    bytes.append(payload);
    return bytes;
}

QByteArray ExifPayload(const TJpegHeader &header)
{
    for (const TJpegSegment &segment : header.Segments)
        if (segment.Marker == JpegMarker::APP1 && segment.Payload.startsWith(kExifHeader))
            return segment.Payload;
    return {};
}

QByteArray JpegWithExifPayload(const QByteArray &jpeg, const QByteArray &exifPayload)
{
    const QByteArray segment = JpegSegmentBytes(JpegMarker::APP1, exifPayload);
    const TJpegHeader header = ReadJpegHeader(jpeg, {JpegMarker::APP0, JpegMarker::APP1});
    if (segment.isEmpty() || !header.IsJpeg || header.ScanOffset < 0)
        return {};
    QByteArray out;
    out.reserve(jpeg.size() + segment.size());
    // Keeps the start marker, then puts the new Exif segment right behind it.
    out.append(jpeg.constData(), 2);
    out.append(segment);
    qint64 cursor = 2;
    // Everything between the replaced segments is copied unchanged, including the scan after the
    // last segment. This relies on the segments coming in file order.
    for (const TJpegSegment &s : header.Segments) {
        const bool replaced = (s.Marker == JpegMarker::APP1 && s.Payload.startsWith(kExifHeader)) ||
                              (s.Marker == JpegMarker::APP0 && s.Payload.startsWith(QByteArray("JFIF\0", 5)));
        if (!replaced)
            continue;
        out.append(jpeg.constData() + cursor, s.Offset - cursor);
        cursor = s.Offset + s.Size;
    }
    out.append(jpeg.constData() + cursor, jpeg.size() - cursor);
    return out;
}
