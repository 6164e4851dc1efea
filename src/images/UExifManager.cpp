/*
 * Reads Exif values from JPEG bytes with its own bounded reader. TmdFileStream serves checked,
 * windowed reads from a file or a byte array. TExifWalker walks the JPEG segments to the APP1 Exif
 * segment and reads the TIFF header to set the byte order and base offset. It then follows
 * directory chains and sub-directory pointers, formatting each entry into a TExifList keyed by
 * decimal tag. Any read outside the file throws EExifRead, which ReadExif and ParseBytes turn into
 * an empty optional, while TExifManager adds tag names, menu lines and a plain text dump on top of
 * the parsed list.
 */
#include "UExifManager.h"

#include "UImageLibrary.h"

#include "UImagesHost.h"
#include "platform/UCodePage.h"

#include <QFileInfo>

#include <set>
#include <unordered_map>

namespace {

// Minimum size of each file read in Fill, and the chunk size ReadString copies in; a read inside
// the current window needs no new file access.
constexpr qint64 BufferSize = 4096;

// A valid file nests directories three deep (main → Exif → interoperability); more is hostile.
constexpr int MaxDirectoryDepth = 8;
// Bounds the work on a hostile file: directories overlapping each other could otherwise make the
// reader format the same bytes many thousand times. A valid file formats each of its bytes at most
// once (four inline elements per 12-byte entry), so a few times its size is plenty.
qint64 ElementBudget(qint64 fileSize)
{
    // Example: a 10000-byte file allows 4 * 10000 + 4096 = 44096 elements before SeekElements
    // throws.
    return 4 * fileSize + 4096;
}

// Text numbers for tags of the main kind, built once on first use; TagTextId looks main-kind tags
// up here.
const std::unordered_map<int, int> &MainTagTexts()
{
    static const std::unordered_map<int, int> table = {
        {256, 2530},   {257, 2531},   {258, 2532},   {259, 2533},   {262, 2534},   {270, 2554},
        {271, 2555},   {272, 2556},   {273, 2543},   {274, 2535},   {277, 2536},   {278, 2544},
        {279, 2545},   {282, 2540},   {283, 2541},   {284, 2537},   {296, 2542},   {301, 2548},
        {305, 2557},   {306, 2553},   {315, 2558},   {318, 2549},   {319, 2550},   {513, 2546},
        {514, 2547},   {529, 2551},   {530, 2538},   {531, 2539},   {532, 2552},   {33432, 2559},
        {33434, 2575}, {33437, 2576}, {34665, 2560}, {34850, 2577}, {34852, 2578}, {34853, 2603},
        {34855, 2579}, {34856, 2580}, {36864, 2561}, {36867, 2570}, {36868, 2571}, {37121, 2564},
        {37122, 2565}, {37377, 2581}, {37378, 2582}, {37379, 2583}, {37380, 2584}, {37381, 2585},
        {37382, 2586}, {37383, 2587}, {37384, 2588}, {37385, 2589}, {37386, 2590}, {37500, 2568},
        {37510, 2569}, {37520, 2572}, {37521, 2573}, {37522, 2574}, {40960, 2562}, {40961, 2563},
        {40962, 2566}, {40963, 2567}, {40965, 2602}, {41483, 2591}, {41484, 2592}, {41486, 2593},
        {41487, 2594}, {41488, 2595}, {41492, 2596}, {41493, 2597}, {41495, 2598}, {41728, 2599},
        {41729, 2600}, {41730, 2601}};
    return table;
}

// Tags in a main-kind directory whose value is the offset of a sub-directory; ReadEntry follows
// them instead of storing a value.
constexpr int TagExifDirectory = 34665;
constexpr int TagGpsDirectory = 34853;
constexpr int TagInteropDirectory = 40965;

// The state in m_visited, m_elements and m_list accumulates over the whole walk and is never
// reset, so Parse builds a fresh walker for each stream.
class TExifWalker
{
public:
    explicit TExifWalker(TmdFileStream &stream) : m_s(stream) {}

    // JPEG markers are big-endian, so the byte order is set before the start-of-image check; only
    // the TIFF header may switch it later. Returns an empty list for anything that is not a JPEG
    // or has no Exif APP1 segment before the end-of-image marker.
    TExifList Run()
    {
        m_s.BigEndian = true;
        m_s.Seek(0);
        if (!m_s.CanRead(2) || m_s.ReadWord() != 0xFFD8)
            return {};
        while (m_s.CanRead(2)) {
            if (m_s.ReadByte() != 0xFF)
                return {};
            quint8 marker = m_s.ReadByte();
            while (marker == 0xFF && m_s.CanRead(1)) // fill bytes before a marker
                marker = m_s.ReadByte();
            // End of image, or no room for a length word: there is no Exif here.
            if (marker == 0xD9 || !m_s.CanRead(2))
                return {};
            // segmentStart is the position of the length word, and the length counts itself, so
            // the next marker is at segmentStart + length, e.g. 20 + 16 = 36.
            const qint64 segmentStart = m_s.Position();
            const quint16 length = m_s.ReadWord();
            if (length < 2)
                return {};
            // The identifier checks move the stream, so a non-Exif APP1 segment still relies on
            // the seek below to realign on the next marker.
            if (marker == 0xE1 && m_s.CanRead(6) && m_s.ReadString(4) == "Exif" && m_s.ReadWord() == 0)
                return ReadTiff();
            // Guards the Seek, which would throw on a position past the end.
            if (segmentStart + length > m_s.Size())
                return {};
            m_s.Seek(segmentStart + length);
        }
        return {};
    }

private:
    TExifList ReadTiff()
    {
        // Every offset in the TIFF block counts from here, the byte order mark right after the
        // six-byte Exif identifier.
        m_base = m_s.Position();
        const quint16 order = m_s.ReadWord();
        // "II" (0x4949) is little-endian and "MM" (0x4D4D) big-endian; the 42 that follows is
        // already read in the chosen order.
        if (order == 0x4949)
            m_s.BigEndian = false;
        else if (order == 0x4D4D)
            m_s.BigEndian = true;
        else
            return {};
        if (m_s.ReadWord() != 42)
            return {};
        const quint32 first = m_s.ReadDWord();
        ReadDirectoryChain(first, TExifManager::MainDirectory, 0);
        // m_list is moved out, so the walker holds no result after this.
        return std::move(m_list);
    }

    // Follows one chain of directories linked by next offsets. depth counts only sub-directory
    // pointers, while the visited set stops loops along the chain.
    void ReadDirectoryChain(quint32 offset, TExifManager::TDirectoryKind kind, int depth)
    {
        if (depth > MaxDirectoryDepth)
            return;
        while (true) {
            const qint64 position = m_base + qint64(offset);
            // A directory seen before ends the walk here: chains and pointers may form loops.
            if (!m_visited.insert(position).second)
                return;
            m_s.Seek(position);
            const quint16 count = m_s.ReadWord();
            // The count word, count entries of 12 bytes and the 4-byte next offset must all lie in
            // the file, e.g. 5 entries need 64 bytes after the count.
            if (!m_s.CanRead(qint64(count) * 12 + 4))
                throw EExifRead("Exif directory runs past the end of the file");
            for (quint16 i = 0; i < count; ++i) {
                // Each entry is sought afresh because reading its value can move the stream
                // anywhere in the file.
                m_s.Seek(position + 2 + qint64(i) * 12);
                ReadEntry(kind, depth);
                if (m_elements > ElementBudget(m_s.Size()))
                    return;
            }
            // The next offset follows the last entry; 0 ends the chain.
            m_s.Seek(position + 2 + qint64(count) * 12);
            offset = m_s.ReadDWord();
            if (offset == 0)
                return;
        }
    }

    // Entry layout: tag, type and element count, then a four-byte field holding either the value
    // itself or its offset from m_base.
    void ReadEntry(TExifManager::TDirectoryKind kind, int depth)
    {
        const quint16 tag = m_s.ReadWord();
        const quint16 type = m_s.ReadWord();
        const quint32 n = m_s.ReadDWord();
        const qint64 field = m_s.Position();
        const quint32 v = m_s.ReadDWord();
        if (kind == TExifManager::MainDirectory) {
            // Only main-kind directories follow pointers. The Exif sub-directory is read as main
            // kind, so an interoperability pointer inside it is followed too, while GPS and
            // interoperability directories store pointer tags as plain values.
            if (tag == TagExifDirectory || tag == TagGpsDirectory || tag == TagInteropDirectory) {
                const auto sub = tag == TagGpsDirectory       ? TExifManager::GpsDirectory
                                 : tag == TagInteropDirectory ? TExifManager::InteropDirectory
                                                              : TExifManager::MainDirectory;
                ReadDirectoryChain(v, sub, depth + 1);
                return;
            }
        }
        const QString key = QString::number(tag);
        // Keys carry no directory kind, so a tag number already read in any directory keeps its
        // first value, and later ones are skipped without being formatted.
        if (m_list.count(key))
            return;
        TExifInfo info;
        info.TextId = TExifManager::TagTextId(tag, kind);
        info.Name = TExifManager::TagName(tag, kind);
        // FormatValue throws EExifRead when a value lies outside the file or the element budget
        // runs out, which ends the whole parse.
        info.Value = FormatValue(type, n, field, v);
        m_list.emplace(key, std::move(info));
    }

    // Positions the stream on the elements: inside the value field when they fit in four bytes,
    // else at base + v. Checks that all n elements lie inside the file.
    void SeekElements(quint32 n, int elementSize, qint64 field, quint32 v, bool inlineAllowed = true)
    {
        // Example: 3 shorts need 6 bytes, more than 4, so they are read at m_base + v; 2 shorts (4
        // bytes) are read from the field itself.
        const qint64 bytes = qint64(n) * elementSize;
        m_s.Seek(inlineAllowed && bytes <= 4 ? field : m_base + qint64(v));
        if (!m_s.CanRead(bytes))
            throw EExifRead("Exif value runs past the end of the file");
        // Exceeding the budget throws rather than stopping quietly, so a parse that hits it yields
        // no list at all.
        m_elements += n;
        if (m_elements > ElementBudget(m_s.Size()))
            throw EExifRead("Exif directories overlap too often");
    }

    // Type numbers follow TIFF: 1 byte, 2 ASCII, 3 short, 4 long, 5 rational, 7 undefined, 9
    // signed long and 10 signed rational. Any other type gives an empty value, and lists are
    // joined with commas.
    QString FormatValue(quint16 type, quint32 n, qint64 field, quint32 v)
    {
        QStringList parts;
        switch (type) {
        case 1:
            SeekElements(n, 1, field, v);
            for (quint32 i = 0; i < n; ++i)
                parts << QString::number(m_s.ReadByte());
            return parts.join(QLatin1Char(','));
        case 2: {
            SeekElements(n, 1, field, v);
            const QByteArray raw = m_s.ReadString(n);
            QByteArray kept;
            kept.reserve(raw.size());
            // Control characters below 32, the terminating NUL among them, are dropped before the
            // bytes go to FromCp1252.
            for (char c : raw)
                if (quint8(c) > 31)
                    kept.append(c);
            return FromCp1252(kept);
        }
        case 3:
            SeekElements(n, 2, field, v);
            for (quint32 i = 0; i < n; ++i)
                parts << QString::number(m_s.ReadWord());
            return parts.join(QLatin1Char(','));
        case 4:
        case 9:
            // A single long fits the field, so v is the value itself and is also printed for a
            // count of 0; lists of two or more are read from the offset.
            if (n < 2)
                return type == 4 ? QString::number(v) : QString::number(qint32(v));
            SeekElements(n, 4, field, v, false);
            for (quint32 i = 0; i < n; ++i) {
                const quint32 x = m_s.ReadDWord();
                parts << (type == 4 ? QString::number(x) : QString::number(qint32(x)));
            }
            return parts.join(QLatin1Char(','));
        case 5:
        case 10:
            // Each rational is a numerator and denominator pair printed as "num/den", e.g. 1/250;
            // type 10 reads both as signed.
            SeekElements(n, 8, field, v, false);
            for (quint32 i = 0; i < n; ++i) {
                const quint32 num = m_s.ReadDWord();
                const quint32 den = m_s.ReadDWord();
                if (type == 5)
                    parts << QStringLiteral("%1/%2").arg(num).arg(den);
                else
                    parts << QStringLiteral("%1/%2").arg(qint32(num)).arg(qint32(den));
            }
            return parts.join(QLatin1Char(','));
        case 7: {
            SeekElements(n, 1, field, v);
            static const char digits[] = "0123456789ABCDEF";
            const QByteArray raw = m_s.ReadString(n);
            QString text;
            text.reserve(raw.size() * 3);
            // Undefined bytes become upper-case hex pairs separated by spaces, e.g. bytes 0x30
            // 0x32 give "30 32".
            for (qsizetype i = 0; i < raw.size(); ++i) {
                if (i > 0)
                    text += QLatin1Char(' ');
                text += QLatin1Char(digits[quint8(raw[i]) >> 4]);
                text += QLatin1Char(digits[quint8(raw[i]) & 15]);
            }
            return text;
        }
        default:
            return {};
        }
    }

    // Shared with the caller; the walker changes its byte order and position.
    TmdFileStream &m_s;
    // Absolute position of the TIFF header, added to every offset in the block.
    qint64 m_base = 0;
    // Absolute positions of the directories already read.
    std::set<qint64> m_visited;
    // Elements placed by SeekElements so far, compared with ElementBudget.
    qint64 m_elements = 0;
    TExifList m_list;
};

} // namespace

// ---------------------------------------------------------------------------------------------------

TmdFileStream::TmdFileStream(const QString &path) : m_file(std::make_unique<QFile>(path))
{
    // Reads stay within the size of a regular file; a FIFO or device has none that holds.
    if (!QFileInfo(path).isFile())
        throw EExifRead("not a regular file: " + path.toStdString());
    // m_size is taken once here, and every later bounds check compares against it.
    if (!m_file->open(QIODevice::ReadOnly))
        throw EExifRead("cannot open " + path.toStdString());
    m_size = m_file->size();
}

// In-memory form: m_file stays null and the buffer, starting at 0, is the whole file, so Fill only
// checks bounds.
TmdFileStream::TmdFileStream(const QByteArray &bytes) : m_buffer(bytes), m_size(bytes.size())
{}

void TmdFileStream::Seek(qint64 position)
{
    // Seeking to exactly m_size is allowed; the next read then fails in Fill.
    if (position < 0 || position > m_size)
        throw EExifRead("seek outside the file");
    m_position = position;
}

void TmdFileStream::Fill(qint64 position, qint64 n)
{
    // Written as n > m_size - position so that a huge n cannot overflow a sum.
    if (n < 0 || position < 0 || n > m_size - position)
        throw EExifRead("read past the end of the file");
    if (!m_file)
        return; // in memory: the buffer is the whole file
    // A request inside the current window is served without touching the file.
    if (position >= m_bufferStart && position + n <= m_bufferStart + m_buffer.size())
        return;
    if (!m_file->seek(position))
        throw EExifRead("seek failed");
    // Reads at least BufferSize bytes so that nearby small reads reuse the window; near the end
    // the read returns fewer, which passes as long as n bytes arrived.
    m_buffer = m_file->read(std::max(n, BufferSize));
    m_bufferStart = position;
    if (m_buffer.size() < n)
        throw EExifRead("short read");
}

quint8 TmdFileStream::ReadByte()
{
    Fill(m_position, 1);
    // Indexed from the window start, which Fill has just placed around m_position.
    const quint8 b = quint8(m_buffer[m_position - m_bufferStart]);
    ++m_position;
    return b;
}

quint16 TmdFileStream::ReadWord()
{
    Fill(m_position, 2);
    const auto *p = reinterpret_cast<const quint8 *>(m_buffer.constData() + (m_position - m_bufferStart));
    m_position += 2;
    // Example: bytes 0x12 0x34 give 0x1234 big-endian and 0x3412 little-endian.
    return BigEndian ? quint16((p[0] << 8) | p[1]) : quint16((p[1] << 8) | p[0]);
}

quint32 TmdFileStream::ReadDWord()
{
    Fill(m_position, 4);
    const auto *p = reinterpret_cast<const quint8 *>(m_buffer.constData() + (m_position - m_bufferStart));
    m_position += 4;
    if (BigEndian)
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    return (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
}

QByteArray TmdFileStream::ReadString(qint64 n)
{
    // Checked up front so that a bad count fails before any chunk is copied; chunks of at most
    // BufferSize keep each Fill within one window.
    if (n < 0 || n > m_size - m_position)
        throw EExifRead("read past the end of the file");
    QByteArray out;
    out.reserve(n);
    while (n > 0) {
        const qint64 chunk = std::min(n, BufferSize);
        Fill(m_position, chunk);
        out.append(m_buffer.constData() + (m_position - m_bufferStart), chunk);
        m_position += chunk;
        n -= chunk;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------

int TExifManager::TagTextId(int tag, TDirectoryKind kind)
{
    switch (kind) {
    case GpsDirectory:
        // GPS tags 0 to 26 map to consecutive numbers, e.g. tag 2 gives 2611; other GPS tags have
        // none.
        return tag >= 0 && tag <= 26 ? 2609 + tag : -1;
    case InteropDirectory:
        switch (tag) {
        case 1:
            return 2604;
        case 2:
            return 2605;
        case 4096:
            return 2606;
        case 4097:
            return 2607;
        case 4098:
            return 2608;
        default:
            return -1;
        }
    case MainDirectory:
        // Main-kind tags, the Exif sub-directory's included, use the shared table.
        break;
    }
    const auto &table = MainTagTexts();
    const auto it = table.find(tag);
    return it == table.end() ? -1 : it->second;
}

QString TExifManager::TagName(int tag, TDirectoryKind kind)
{
    const int id = TagTextId(tag, kind);
    if (id >= 0)
        return ImagesText(id);
    // Unnamed tags show as "Tag " and four upper-case hex digits, e.g. 42240 gives "Tag A500".
    return QStringLiteral("Tag ") + QStringLiteral("%1").arg(tag, 4, 16, QLatin1Char('0')).toUpper();
}

TExifList TExifManager::Parse(TmdFileStream &stream)
{
    // EExifRead from the walk passes through to the caller.
    return TExifWalker(stream).Run();
}

std::optional<TExifList> TExifManager::ParseBytes(const QByteArray &bytes)
{
    try {
        TmdFileStream stream(bytes);
        return Parse(stream);
    } catch (const EExifRead &) {
        return std::nullopt;
    }
}

std::optional<TExifList> TExifManager::ReadExif(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    // For these formats the Exif block comes from TImageLibrary and is wrapped as a minimal JPEG:
    // start of image, APP1 marker and length, then the payload, which Run expects to begin with
    // "Exif" and a zero word.
    if (IsModernPictureFile(path)) {
        // The same reader on the file's Exif block, handed over as a JPEG's Exif segment.
        const QByteArray payload = TImageLibrary::ModernExifPayload(path);
        if (payload.isEmpty())
            return std::nullopt;
        // The length counts itself, e.g. a 1000-byte payload gives 1002, bytes 0x03 0xEA. The cap
        // at 0xFFFF only affects this field, since ReadTiff reads on without consulting it.
        const int length = int(std::min<qsizetype>(payload.size() + 2, 0xFFFF));
        QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
        jpeg.append(char(length >> 8));
        jpeg.append(char(length & 0xFF));
        return ParseBytes(jpeg + payload);
    }
    try {
        TmdFileStream stream(path);
        return Parse(stream);
    } catch (const EExifRead &e) {
        ImagesLog(QStringLiteral("TExifManager"), QStringLiteral("ReadExif"),
                  path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        return std::nullopt;
    }
}

QList<TExifMenuLine> TExifManager::ExifMenuLines(const QString &path) const
{
    // Tag numbers in menu order; each 0 marks a separator.
    static const int selection[] = {271,   272,   0,     315,   33432, 270, 36867, 40962, 40963, 40961, 0,
                                    33434, 33437, 37385, 37386, 274,   0,   282,   283,   296,   531};
    QList<TExifMenuLine> lines;
    const auto list = ReadExif(path);
    // No lines at all, not even separators, when nothing was read.
    if (!list || list->empty())
        return lines;
    // Missing tags are skipped but separators are appended regardless, so two separators can end
    // up next to each other or at either end.
    for (int tag : selection) {
        if (tag == 0) {
            lines.append(TExifMenuLine{true, QString()});
            continue;
        }
        const auto it = list->find(QString::number(tag));
        if (it != list->end())
            lines.append(TExifMenuLine{false, it->second.Name + QStringLiteral(": ") + it->second.Value});
    }
    return lines;
}

QString TExifManager::ExifText(const QString &path) const
{
    QString text;
    const auto list = ReadExif(path);
    if (!list)
        return text;
    // Lines come in map order, which sorts keys as text, with a carriage return after each one
    // including the last.
    for (const auto &[key, info] : *list)
        text += info.Name + QStringLiteral(" -> ") + info.Value + QLatin1Char('\r');
    return text;
}

// Created on first call; TExifManager has no data members of its own.
TExifManager &ExifManager()
{
    static TExifManager manager;
    return manager;
}
