#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

// A read past the end of the file, an offset outside it or a file that cannot be opened.
class EExifRead : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Buffered read-only reader with a byte-order switch. Every read is checked against the size of the
// file: nothing is read outside it, whatever the offsets and counts in the file say.
class TmdFileStream
{
public:
    explicit TmdFileStream(const QString &path);
    explicit TmdFileStream(const QByteArray &bytes); // a file already in memory
    TmdFileStream(const TmdFileStream &) = delete;
    TmdFileStream &operator=(const TmdFileStream &) = delete;

    // Words are big-endian (JPEG markers, "MM") until switched.
    bool BigEndian = true;

    qint64 Size() const { return m_size; }
    qint64 Position() const { return m_position; }
    void Seek(qint64 position);
    // True when n more bytes lie inside the file from the current position.
    bool CanRead(qint64 n) const { return n >= 0 && n <= m_size - m_position; }

    quint8 ReadByte();
    quint16 ReadWord();
    quint32 ReadDWord();
    QByteArray ReadString(qint64 n);

private:
    void Fill(qint64 position, qint64 n);

    std::unique_ptr<QFile> m_file;
    QByteArray m_buffer;
    qint64 m_bufferStart = 0;
    qint64 m_size = 0;
    qint64 m_position = 0;
};

// One Exif value: the language text that names it (-1 for a tag without a name), its name and value.
struct TExifInfo
{
    int TextId = -1;
    QString Name;
    QString Value;
};

// A picture's Exif values keyed by the tag number in decimal, in text order ("1" < "256" < "3").
using TExifList = std::map<QString, TExifInfo>;

// A line of the picture information submenu: a separator or a caption.
struct TExifMenuLine
{
    bool Separator = false;
    QString Caption;
};

// Reads the Exif block of JPEG files with its own reader: markers, the TIFF header in either byte
// order, the main, Exif, GPS and interoperability directories, and the values formatted as text.
// HEIF, WebP, JPEG XL and camera RAW files hand it the Exif block the imaging layer finds in them.
class TExifManager
{
public:
    // Nothing for an empty path, a file that cannot be read or any read error.
    std::optional<TExifList> ReadExif(const QString &path) const;
    // The fixed selection of values for the picture information submenu; empty when the picture has
    // no Exif values.
    QList<TExifMenuLine> ExifMenuLines(const QString &path) const;
    // Every value in list order as name, " -> ", value and a carriage return.
    QString ExifText(const QString &path) const;

    // The reader itself, on any stream; throws EExifRead on a read error.
    static TExifList Parse(TmdFileStream &stream);
    static std::optional<TExifList> ParseBytes(const QByteArray &bytes);

    // Text number naming a tag of the main/Exif, GPS or interoperability directory; -1 when unnamed.
    enum TDirectoryKind
    {
        MainDirectory,
        GpsDirectory,
        InteropDirectory
    };
    static int TagTextId(int tag, TDirectoryKind kind);
    static QString TagName(int tag, TDirectoryKind kind);

};

TExifManager &ExifManager();
