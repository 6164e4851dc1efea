/*
 * Builds a multipart/form-data body as a list of segments: in-memory byte runs and, for files
 * above LargeFileLimit, file references read only when sent. AddField and AddFile append
 * delimiter, headers and content, merging adjacent byte runs. Finish copies the list, adds the
 * closing delimiter and wraps it in a TPostBody, whose Size sums the segments and whose
 * TPostBodyReader streams them. The reader opens each file lazily, reads it in BlockSize blocks,
 * checks the cancel flag between blocks, moves the segment's progress, and gives the progress its
 * previous range back when the file ends or fails.
 */
#include "service/UHTTPPost.h"

#include "platform/UCodePage.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

const QByteArray kCrLf("\r\n");

QByteArray QuotedName(const QString &name)
{
    return '"' + THTTPPost::HeaderFileName(name) + '"';
}

} // namespace

// Each delimiter line is two more dashes than the boundary: 27 dashes in the boundary, 29 on a
// delimiter line, and the closing line adds a further "--".
const QByteArray THTTPPost::Boundary = QByteArray(27, '-') + "7d11344ea04e2";
const QByteArray THTTPPost::DelimiterLine = QByteArray(29, '-') + "7d11344ea04e2";

QString THTTPPost::ContentType()
{
    return QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(Boundary);
}

// Keeps only what follows the last slash or backslash, converts it with ToCp1252, and
// percent-encodes quote, CR and LF so the name cannot end its quoted value or start a header line;
// C:\pics\x"y.jpg becomes x%22y.jpg.
QByteArray THTTPPost::HeaderFileName(const QString &announcedName)
{
    QString name = announcedName;
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QByteArray bytes = ToCp1252(name);
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

// Bytes join the last segment when it is an in-memory one, so file segments are separated by
// single byte runs.
void THTTPPost::AppendBytes(const QByteArray &bytes)
{
    if (!m_segments.isEmpty() && m_segments.last().Path.isEmpty()) {
        m_segments.last().Bytes.append(bytes);
        return;
    }
    TPostSegment segment;
    segment.Bytes = bytes;
    m_segments.append(segment);
}

void THTTPPost::AddField(const QString &name, const QString &value)
{
    AddField(name, ToCp1252(value));
}

void THTTPPost::AddField(const QString &name, const QByteArray &value)
{
    // The part name is written like an announced file name: our own names never hold a
    // quote or a line break, but a caller's text must not be able to add a header.
    AppendBytes(DelimiterLine + kCrLf + "Content-Disposition: form-data; name=" + QuotedName(name) + kCrLf +
                kCrLf + value + kCrLf);
}

void THTTPPost::AddFile(const QString &name, const QString &path, const QString &announcedName,
                        const std::atomic<bool> *cancel, IPostProgress *progress, const QString &message,
                        const TPostMemo &memo)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + QFileInfo(path).fileName().toStdString() + ": " +
                                 file.errorString().toStdString());
    const qint64 size = file.size();
    QByteArray header = DelimiterLine + kCrLf + "Content-Disposition: form-data; name=" + QuotedName(name) +
                        "; filename=" + QuotedName(announcedName) + kCrLf +
                        "Content-Type: application/octet-stream" + kCrLf + kCrLf;
    // Files up to LargeFileLimit are copied into the body now, and a short read throws; larger
    // ones become a path segment between header and closing CRLF, read only when sent, so they
    // must keep their size until then.
    if (size <= LargeFileLimit) {
        const QByteArray bytes = file.readAll();
        if (bytes.size() != size)
            throw std::runtime_error("cannot read " + QFileInfo(path).fileName().toStdString());
        AppendBytes(header + bytes + kCrLf);
        return;
    }
    // The memo gets message only for large files, and only when both are set.
    if (memo && !message.isEmpty())
        memo(message);
    AppendBytes(header);
    TPostSegment segment;
    segment.Path = QFileInfo(path).absoluteFilePath();
    segment.Size = size;
    segment.Progress = progress;
    segment.Cancel = cancel;
    m_segments.append(segment);
    AppendBytes(kCrLf);
}

// Self-assignment is skipped; the copied segments keep the same progress and cancel pointers.
void THTTPPost::LoadFrom(const THTTPPost &other)
{
    if (&other != this)
        m_segments = other.m_segments;
}

// Leaves the builder unchanged, so Finish can be called again or more parts added; the closing
// delimiter exists only in the returned body.
TPostBody THTTPPost::Finish() const
{
    QList<TPostSegment> segments = m_segments;
    TPostSegment closing;
    closing.Bytes = DelimiterLine + "--" + kCrLf;
    segments.append(closing);
    return TPostBody(std::move(segments));
}

// Gives the body without its closing delimiter; file segments are read from disk, and a read error
// throws.
QByteArray THTTPPost::Buffer() const
{
    return TPostBody(m_segments).ReadAll();
}

// ---------------------------------------------------------------------------------------------

qint64 TPostBody::Size() const
{
    // File segments count by the size recorded when added, not the file's current size.
    qint64 size = 0;
    for (const TPostSegment &s : m_segments)
        size += s.Path.isEmpty() ? s.Bytes.size() : s.Size;
    return size;
}

std::unique_ptr<TPostBodyReader> TPostBody::OpenReader() const
{
    return std::make_unique<TPostBodyReader>(m_segments);
}

QByteArray TPostBody::ReadAll() const
{
    // Reads 64 KiB at a time; a negative count means the reader has stored an error, which is
    // thrown.
    QByteArray all;
    all.reserve(Size());
    TPostBodyReader reader(m_segments);
    char block[65536];
    for (;;) {
        const qint64 n = reader.Read(block, sizeof block);
        if (n < 0)
            throw std::runtime_error(reader.Error().toStdString());
        if (n == 0)
            return all;
        all.append(block, n);
    }
}

// ---------------------------------------------------------------------------------------------

struct TPostBodyReader::TOpenFile
{
    QFile File;
    qint64 SavedPosition = 0;
    qint64 SavedMaximum = 0;
    qint64 BlockLeft = 0; // bytes left of the current 512000-byte block
};

TPostBodyReader::TPostBodyReader(QList<TPostSegment> segments) : m_segments(std::move(segments))
{
    for (const TPostSegment &s : m_segments)
        m_size += s.Path.isEmpty() ? s.Bytes.size() : s.Size;
}

TPostBodyReader::~TPostBodyReader()
{
    CloseSegment();
}

// Saves the progress's range before taking it over for this file, so CloseSegment can restore it;
// on an open failure the error is stored and no file stays open.
bool TPostBodyReader::OpenSegment()
{
    const TPostSegment &s = m_segments.at(m_index);
    m_file = std::make_unique<TOpenFile>();
    m_file->File.setFileName(s.Path);
    if (!m_file->File.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2")
                      .arg(QFileInfo(s.Path).fileName(), m_file->File.errorString());
        m_file.reset();
        return false;
    }
    if (s.Progress) {
        m_file->SavedPosition = s.Progress->Position();
        m_file->SavedMaximum = s.Progress->Maximum();
        s.Progress->SetMaximum(s.Size);
        s.Progress->SetPosition(0);
    }
    return true;
}

void TPostBodyReader::CloseSegment()
{
    if (!m_file)
        return;
    const TPostSegment &s = m_segments.at(m_index);
    if (s.Progress) {
        s.Progress->SetMaximum(m_file->SavedMaximum);
        s.Progress->SetPosition(m_file->SavedPosition);
    }
    m_file.reset();
}

// Fills data from consecutive segments until maxBytes or the end, with m_offset as the position
// inside the current segment; returns the count, 0 at the end, or -1 once an error is set, and
// every later call then returns -1 too.
qint64 TPostBodyReader::Read(char *data, qint64 maxBytes)
{
    if (!m_error.isEmpty())
        return -1;
    qint64 done = 0;
    while (done < maxBytes && m_index < m_segments.size()) {
        const TPostSegment &s = m_segments.at(m_index);
        if (s.Path.isEmpty()) {
            const qint64 n = std::min<qint64>(maxBytes - done, s.Bytes.size() - m_offset);
            memcpy(data + done, s.Bytes.constData() + m_offset, n);
            done += n;
            m_offset += n;
            if (m_offset == s.Bytes.size()) {
                ++m_index;
                m_offset = 0;
            }
            continue;
        }
        if (!m_file && !OpenSegment())
            return -1;
        // Blocks count from the file's start: with 512000-byte blocks a 1200000-byte file is read
        // as 512000, 512000 and 176000 bytes, and progress moves only when a block ends.
        if (m_file->BlockLeft == 0) {
            // Between blocks: report progress and honour the cancel flag.
            if (s.Cancel && s.Cancel->load()) {
                m_error = QStringLiteral("cancelled");
                CloseSegment();
                return -1;
            }
            m_file->BlockLeft = std::min<qint64>(THTTPPost::BlockSize, s.Size - m_offset);
        }
        const qint64 want = std::min(maxBytes - done, m_file->BlockLeft);
        const qint64 n = m_file->File.read(data + done, want);
        if (n <= 0) {
            // The file shrank or vanished since it was added: the body would be wrong.
            m_error = QStringLiteral("%1 changed while it was being sent").arg(QFileInfo(s.Path).fileName());
            CloseSegment();
            return -1;
        }
        done += n;
        m_offset += n;
        m_file->BlockLeft -= n;
        if (m_file->BlockLeft == 0 && s.Progress)
            s.Progress->SetPosition(m_offset);
        // A finished file is closed, restoring its progress range, before the next segment starts.
        if (m_offset == s.Size) {
            CloseSegment();
            ++m_index;
            m_offset = 0;
        }
    }
    return done;
}
