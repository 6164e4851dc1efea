#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// A progress bar the large-file copy of a form reports to (the uploader's byte bar).
class IPostProgress
{
public:
    virtual ~IPostProgress() = default;
    virtual qint64 Position() const = 0;
    virtual qint64 Maximum() const = 0;
    virtual void SetPosition(qint64 position) = 0;
    virtual void SetMaximum(qint64 maximum) = 0;
};

// Receives the memo line that announces a large file.
using TPostMemo = std::function<void(const QString &line)>;

// Everything a form sends, in order: bytes held in memory and slices of files that are
// read only while the body is sent, so a large picture never sits in memory.
struct TPostSegment
{
    QByteArray Bytes;                          // used when Path is empty
    QString Path;                              // a file streamed in blocks
    qint64 Size = 0;                           // bytes of the file announced when it was added
    IPostProgress *Progress = nullptr;         // optional, not owned
    const std::atomic<bool> *Cancel = nullptr; // optional, not owned
};

// Reads a finished body front to back (what the HTTP engine hands to the socket).
class TPostBodyReader
{
public:
    explicit TPostBodyReader(QList<TPostSegment> segments);
    ~TPostBodyReader();
    TPostBodyReader(const TPostBodyReader &) = delete;
    TPostBodyReader &operator=(const TPostBodyReader &) = delete;

    qint64 Size() const { return m_size; }
    // Copies up to maxBytes into data; 0 at the end, -1 on a read error or when cancelled
    // (then Error() says why).
    qint64 Read(char *data, qint64 maxBytes);
    QString Error() const { return m_error; }

private:
    struct TOpenFile;
    bool OpenSegment();
    void CloseSegment();

    QList<TPostSegment> m_segments;
    qint64 m_size = 0;
    int m_index = 0;
    qint64 m_offset = 0; // within the current segment
    std::unique_ptr<TOpenFile> m_file;
    QString m_error;
};

// A finished multipart body: the form's parts followed by the closing delimiter.
class TPostBody
{
public:
    TPostBody() = default;
    explicit TPostBody(QList<TPostSegment> segments) : m_segments(std::move(segments)) {}

    qint64 Size() const;
    std::unique_ptr<TPostBodyReader> OpenReader() const;
    // The whole body in memory; throws std::runtime_error when a file cannot be read.
    QByteArray ReadAll() const;

private:
    QList<TPostSegment> m_segments;
};

// The multipart/form-data body of every request the client sends, with a fixed boundary.
// Texts are written in the 8-bit code page, file contents byte for byte.
class THTTPPost
{
public:
    static const QByteArray Boundary;      // 27 hyphens and "7d11344ea04e2"
    static const QByteArray DelimiterLine; // 29 hyphens and "7d11344ea04e2"
    // Files longer than this are streamed in blocks while the body is sent.
    static constexpr qint64 LargeFileLimit = 0x4FFFFF;
    static constexpr qint64 BlockSize = 512000;

    static QString ContentType();

    void AddField(const QString &name, const QString &value);
    void AddField(const QString &name, const QByteArray &value);
    // Appends a file part; only the last path component of announcedName is announced.
    // Throws std::runtime_error when the file cannot be read. progress, cancel and memo
    // apply to files longer than LargeFileLimit.
    void AddFile(const QString &name, const QString &path, const QString &announcedName,
                 const std::atomic<bool> *cancel = nullptr, IPostProgress *progress = nullptr,
                 const QString &message = QString(), const TPostMemo &memo = TPostMemo());
    // Replaces everything added so far by a copy of another form.
    void LoadFrom(const THTTPPost &other);
    // The body to send: the parts so far and the closing delimiter. The form itself is
    // left as it is, so every attempt of a request can finish its own copy.
    TPostBody Finish() const;
    // The parts added so far, in memory.
    QByteArray Buffer() const;
    bool IsEmpty() const { return m_segments.isEmpty(); }

    // The announced file name as it goes into the part header: the last path component,
    // with a quote, CR or LF percent-encoded so that it cannot end the header.
    static QByteArray HeaderFileName(const QString &announcedName);

private:
    void AppendBytes(const QByteArray &bytes);

    QList<TPostSegment> m_segments;
};
