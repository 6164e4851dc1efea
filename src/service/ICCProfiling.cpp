/*
 * Reads, checks, writes and converts ICC colour profiles. A profile comes out of a JPEG by
 * reassembling its APP2 chunks, or out of any other file by scanning for the header signature.
 * Every candidate must pass HeaderLooksWhole and then IsWholeIccProfile, which has Little CMS open
 * it. In the other direction, IccProfileSegments cuts a profile into APP2 payloads, and
 * JpegWithIccProfile splices them in before the first quantisation table while dropping old
 * chunks; JpegInTargetProfile converts the pixels first. File writes go through QSaveFile, so a
 * failed write leaves the old file in place.
 */
#include "service/ICCProfiling.h"

#include "frame/ULogging.h"
#include "images/UJpegSegments.h"
#include "platform/UPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <lcms2.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// The identifier is 12 bytes including its terminating zero, which the explicit length keeps.
const QByteArray kIccIdentifier("ICC_PROFILE\0", 12);
constexpr int kChunkHeader = 14;           // identifier, sequence number, count
constexpr qsizetype kIccHeaderSize = 128;  // then the tag count
constexpr qsizetype kChunkSize = 32000;
constexpr qsizetype kLastChunkLimit = 32016;
// A hostile file can hold the signature many times over; only so many candidates are opened.
constexpr int kMaxSignatureCandidates = 16;

quint32 BigEndian32(const char *p)
{
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
           quint32(quint8(p[3]));
}

bool IsIccChunk(const TJpegSegment &segment)
{
    return segment.Marker == JpegMarker::APP2 && segment.Payload.startsWith(kIccIdentifier);
}

// Chunks in sequence order, all present once, all naming the same count.
QByteArray AssembleChunks(const TJpegHeader &header)
{
    std::map<int, QByteArray> chunks;
    int count = -1;
    for (const TJpegSegment &segment : header.Segments) {
        if (!IsIccChunk(segment))
            continue;
        if (segment.Payload.size() < kChunkHeader)
            return {};
        // Sequence and count are single bytes at offsets 12 and 13, so once zero is refused both
        // lie in 1..255.
        const int sequence = quint8(segment.Payload[12]);
        const int total = quint8(segment.Payload[13]);
        if (total == 0 || sequence == 0 || sequence > total)
            return {};
        if (count >= 0 && total != count)
            return {};
        count = total;
        // emplace fails on a repeated sequence number, which rejects the whole profile. With no
        // duplicates and no sequence above count, a map of exactly count entries means no chunk is
        // missing.
        if (!chunks.emplace(sequence, segment.Payload.mid(kChunkHeader)).second)
            return {};
    }
    if (count < 0 || int(chunks.size()) != count)
        return {};
    QByteArray profile;
    // The map iterates by ascending sequence number, so the chunks join in order, whatever order
    // the segments had in the file.
    for (const auto &[sequence, bytes] : chunks)
        profile.append(bytes);
    // Bytes after the profile's own size are not part of it; a profile longer than what was
    // collected is cut off.
    if (profile.size() >= 4) {
        const quint32 size = BigEndian32(profile.constData());
        // Example: chunks totalling 3000 bytes with a size field of 2900 are cut to 2900. A size
        // field of 3100 leaves them as they are, and the exact-length test in IsWholeIccProfile
        // then refuses them.
        if (size < quint32(profile.size()))
            profile.truncate(qsizetype(size));
    }
    return IsWholeIccProfile(profile) ? profile : QByteArray();
}

bool HeaderLooksWhole(const char *p, qsizetype available)
{
    // The data needs the 128-byte header plus the 4-byte tag count. The size field must lie
    // between 132 and the bytes available, and "acsp" must stand at offset 36.
    if (available < kIccHeaderSize + 4)
        return false;
    const quint32 size = BigEndian32(p);
    if (size < quint32(kIccHeaderSize + 4) || qint64(size) > qint64(available))
        return false;
    if (QByteArray::fromRawData(p + 36, 4) != "acsp")
        return false;
    const quint32 tags = BigEndian32(p + kIccHeaderSize);
    // Each tag table entry takes 12 bytes, so 10 tags need 132 + 120 = 252 bytes of the declared
    // size. The sum is done in 64 bits so that a huge tag count cannot wrap.
    return quint64(kIccHeaderSize + 4) + quint64(tags) * 12 <= size;
}

void SilenceColourLibrary()
{
    // call_once sets the handler at most once per process, even when profiles are checked from
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(nullptr); });
}

QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool StartsLikeJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(2);
    // A JPEG starts with the marker bytes FF D8. This test alone decides between the APP2 path and
    // the signature scan.
    return start == QByteArray("\xFF\xD8", 2);
}

} // namespace

bool IsWholeIccProfile(const QByteArray &profile)
{
    // The cheap header test runs first, so Little CMS only sees data whose size field matches its
    // length exactly.
    if (!HeaderLooksWhole(profile.constData(), profile.size()) ||
        BigEndian32(profile.constData()) != quint32(profile.size()))
        return false;
    SilenceColourLibrary();
    cmsHPROFILE handle = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!handle)
        return false;
    cmsCloseProfile(handle);
    return true;
}

QByteArray IccColourSpace(const QByteArray &profile)
{
    // Bytes 16..19 of the header hold the colour space, for example "RGB " with its trailing
    // space.
    return profile.size() >= 20 ? profile.mid(16, 4) : QByteArray();
}

QByteArray IccProfileOfJpeg(const QString &path)
{
    return AssembleChunks(ReadJpegHeader(path, {JpegMarker::APP2}));
}

QByteArray IccProfileOfJpegHeader(const TJpegHeader &header)
{
    return AssembleChunks(header);
}

QByteArray IccProfileOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size < kIccHeaderSize + 4)
        return {};
    // Mapping the file avoids copying a large picture; when mapping fails, the file is read into
    // memory instead.
    const uchar *mapped = file.map(0, size);
    QByteArray copy;
    const char *data = reinterpret_cast<const char *>(mapped);
    if (!data) {
        copy = file.readAll();
        data = copy.constData();
    }
    const QByteArrayView all(data, size);
    int candidates = 0;
    // Searching from offset 36 keeps at - 36 non-negative, so a candidate's start never falls
    // before the data. After each hit, the search resumes one byte further on.
    for (qsizetype at = all.indexOf("acsp", 36); at >= 0; at = all.indexOf("acsp", at + 1)) {
        const char *start = data + at - 36;
        // Available bytes are counted from the candidate's start, so a size field reaching past
        // the end of the file is refused here.
        if (!HeaderLooksWhole(start, size - (at - 36)))
            continue;
        const QByteArray profile(start, qsizetype(BigEndian32(start)));
        if (IsWholeIccProfile(profile))
            return profile;
        // Only candidates that passed the header test but failed the library check count toward
        // the limit.
        if (++candidates >= kMaxSignatureCandidates)
            break;
    }
    return {};
}

bool ExtractIccProfile(const QString &picture, const QString &profileFile)
{
    const QByteArray profile = StartsLikeJpeg(picture) ? IccProfileOfJpeg(picture) : IccProfileOfFile(picture);
    if (profile.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(profileFile).absolutePath()))
        return false;
    QSaveFile out(profileFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(profile) != profile.size())
        return false;
    return out.commit();
}

QByteArray IccProfileSegments(const QByteArray &profile)
{
    if (profile.isEmpty())
        return {};
    QList<QByteArray> chunks;
    qsizetype at = 0;
    // Example: a 64020-byte profile gives chunks of 32000, 32000 and 20 bytes, while a 64016-byte
    // profile gives 32000 and a last chunk of 32016.
    while (profile.size() - at > kLastChunkLimit) {
        chunks.append(profile.mid(at, kChunkSize));
        at += kChunkSize;
    }
    chunks.append(profile.mid(at));
    // The count is carried in one byte, so at most 255 chunks fit.
    if (chunks.size() > 255)
        return {};
    QByteArray segments;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QByteArray payload = kIccIdentifier;
        payload.append(char(i + 1));
        payload.append(char(chunks.size()));
        payload.append(chunks[i]);
        segments.append(JpegSegmentBytes(JpegMarker::APP2, payload));
    }
    return segments;
}

QByteArray JpegWithIccProfile(const QByteArray &jpeg, const QByteArray &profile)
{
    const TJpegHeader header = ReadJpegHeader(jpeg, {JpegMarker::APP2});
    if (!header.IsJpeg || header.ScanOffset < 0)
        return {};
    const TJpegSegment *table = header.Find(JpegMarker::DQT);
    if (!table)
        return {};
    const QByteArray segments = IccProfileSegments(profile);
    if (segments.isEmpty())
        return {};
    QByteArray out;
    out.reserve(jpeg.size() + segments.size());
    qint64 cursor = 0;
    // Segments are copied in file order behind a cursor. Bytes before the table are copied and the
    // new segments appended, and the table itself is copied later. An old ICC chunk, wherever it
    // stands, is skipped by moving the cursor past Offset + Size.
    for (const TJpegSegment &segment : header.Segments) {
        if (&segment == table) {
            out.append(jpeg.constData() + cursor, segment.Offset - cursor);
            out.append(segments);
            cursor = segment.Offset;
        } else if (IsIccChunk(segment)) {
            out.append(jpeg.constData() + cursor, segment.Offset - cursor);
            cursor = segment.Offset + segment.Size;
        }
    }
    // This final copy runs from the last cursor position to the end, so it takes in the table, the
    // scan and anything after them.
    out.append(jpeg.constData() + cursor, jpeg.size() - cursor);
    return out;
}

bool EmbedIccProfile(const QString &jpegFile, const QString &profileFile)
{
    if (!QFileInfo::exists(jpegFile) || !QFileInfo::exists(profileFile))
        return false;
    const QByteArray profile = ReadWholeFile(profileFile);
    const QByteArray jpeg = ReadWholeFile(jpegFile);
    const QByteArray result = JpegWithIccProfile(jpeg, profile);
    if (result.isEmpty())
        return false;
    QSaveFile out(jpegFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size())
        return false;
    return out.commit();
}

QByteArray JpegInTargetProfile(const QByteArray &jpeg, const QByteArray &sourceProfile,
                               const QByteArray &targetProfile, int quality)
{
    // The target is checked before decoding, so a bad target costs no JPEG work.
    if (!IsWholeIccProfile(targetProfile) || IccColourSpace(targetProfile) != "RGB ")
        return {};
    QImage image;
    if (!image.loadFromData(jpeg, "JPG"))
        return {};
    // RGB888 holds three bytes per pixel, which matches TYPE_RGB_8 on both sides of the transform.
    image = image.convertToFormat(QImage::Format_RGB888);
    const bool ownSource = IsWholeIccProfile(sourceProfile) && IccColourSpace(sourceProfile) == "RGB ";
    cmsHPROFILE in = ownSource ? cmsOpenProfileFromMem(sourceProfile.constData(), cmsUInt32Number(sourceProfile.size()))
                               : cmsCreate_sRGBProfile();
    cmsHPROFILE out = cmsOpenProfileFromMem(targetProfile.constData(), cmsUInt32Number(targetProfile.size()));
    cmsHTRANSFORM transform =
        in && out ? cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0) : nullptr;
    if (in)
        cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    if (!transform)
        return {};
    for (int y = 0; y < image.height(); ++y)
        cmsDoTransform(transform, image.constScanLine(y), image.scanLine(y), cmsUInt32Number(image.width()));
    cmsDeleteTransform(transform);
    QByteArray converted;
    QBuffer buffer(&converted);
    // The quality is clamped, so 0 becomes 1 and 150 becomes 100.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", std::clamp(quality, 1, 100)))
        return {};
    return JpegWithIccProfile(converted, targetProfile);
}

QByteArray ConfiguredTargetProfile(const QString &setting)
{
    const QString name = setting.trimmed();
    if (name.isEmpty())
        return {};
    // A relative name is looked up below the installation folder; an absolute one is used as it
    // is.
    const QString path = QFileInfo(name).isAbsolute() ? name : Paths().InstallFile(name);
    QFile file(path);
    QByteArray profile;
    // A profile is a few kilobytes to a few megabytes; anything larger is no profile.
    if (file.open(QIODevice::ReadOnly) && file.size() <= 16 * 1024 * 1024)
        profile = file.readAll();
    if (!IsWholeIccProfile(profile) || IccColourSpace(profile) != "RGB ") {
        LogFile().LogError(QStringLiteral("ICCProfiling"), QStringLiteral("ConfiguredTargetProfile"),
                           QStringLiteral("no RGB colour profile: ") + path);
        return {};
    }
    return profile;
}
