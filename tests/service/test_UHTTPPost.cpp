/*
 * Checks that THTTPPost builds a multipart/form-data body byte for byte: text fields come out in
 * Windows-1252, file parts carry only the last component of the announced name, and Finish appends
 * the closing delimiter to what Buffer holds. Finish returns a TPostBody whose ReadAll, Size and
 * OpenReader must agree with each other, also when a file above LargeFileLimit is read from disk
 * during sending with progress, a memo line and a cancel flag. The helpers build the expected
 * bytes on their own: kDelim and kClosing for the delimiters, FilePart for one file part and
 * Pattern for reproducible file content.
 */
#include "TestFolders.h"

#include "service/UHTTPPost.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The delimiter as it appears inside the body: multipart puts two dashes in front of the boundary
// that ContentType announces.
const QByteArray kDelim = "-----------------------------7d11344ea04e2";
// The closing delimiter adds "--" and a CRLF; the whole body of an empty form is this line alone.
const QByteArray kClosing = kDelim + "--\r\n";

// Byte i is (7·i + i/251) mod 256. Example: i = 1 gives 7, and i = 251 gives (1757 + 1) & 0xFF =
// 222. The 7·i term repeats every 256 bytes and the i/251 term shifts it, so two stretches
// BlockSize apart differ and a block sent twice or skipped changes the bytes.
QByteArray Pattern(qint64 size)
{
    // Qt::Uninitialized skips the zero fill; the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

QByteArray FilePart(const QByteArray &name, const QByteArray &fileName, const QByteArray &content)
{
    return kDelim + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

// Position 3 and maximum 9 are a starting state that the streaming test expects to find again
// afterwards; each setter also appends its value, so the order of calls can be checked.
struct TRecordingProgress : IPostProgress
{
    qint64 position = 3;
    qint64 maximum = 9;
    QList<qint64> positions;
    QList<qint64> maxima;
    qint64 Position() const override { return position; }
    qint64 Maximum() const override { return maximum; }
    void SetPosition(qint64 p) override
    {
        position = p;
        positions.append(p);
    }
    void SetMaximum(qint64 m) override
    {
        maximum = m;
        maxima.append(m);
    }
};

} // namespace

TEST(HTTPPost, ContentTypeAndEmptyForm)
{
    EXPECT_EQ(THTTPPost::ContentType(),
              QStringLiteral("multipart/form-data; boundary=---------------------------7d11344ea04e2"));
    THTTPPost form;
    EXPECT_EQ(form.Finish().ReadAll(), kClosing);
    // Finish adds the closing delimiter only to the returned body, never to Buffer.
    EXPECT_TRUE(form.Buffer().isEmpty());
}

TEST(HTTPPost, TextAndFilePartsByteForByte)
{
    TTestFolders folders;
    // The length is given because the literal starts with a NUL byte: \x00 \x01 \xFF, CR, LF and
    // six letters make 11, and without the length QByteArray would stop at the first NUL.
    const QByteArray content("\x00\x01\xFF\r\nbinary", 11);
    const QString path = folders.WriteFile(QStringLiteral("pics/a.jpg"), content);

    THTTPPost form;
    form.AddField(QStringLiteral("imgcount"), QStringLiteral("3"));
    // Text goes out in Windows-1252: "ü" is one byte, "€" is 0x80.
    form.AddField(QStringLiteral("XML"), QString::fromUtf8("M\xC3\xBC\x6E\xE2\x82\xAC"));
    // The third argument is the name announced to the server; only the part after the last
    // backslash is sent, so the header says "Bild 1.jpg" with its space kept.
    form.AddFile(QStringLiteral("uploadfile_0"), path, QStringLiteral("C:\\Users\\x\\Bild 1.jpg"));

    // Text parts have no Content-Type line, only file parts do; "ü" becomes the single byte 0xFC
    // and "€" the byte 0x80.
    const QByteArray expected =
        kDelim + "\r\nContent-Disposition: form-data; name=\"imgcount\"\r\n\r\n3\r\n" + kDelim +
        "\r\nContent-Disposition: form-data; name=\"XML\"\r\n\r\nM\xFCn\x80\r\n" +
        FilePart("uploadfile_0", "Bild 1.jpg", content);
    EXPECT_EQ(form.Buffer(), expected);
    EXPECT_EQ(form.Finish().ReadAll(), expected + kClosing);
    // Size must equal the length ReadAll returns: Buffer plus the closing delimiter.
    EXPECT_EQ(form.Finish().Size(), expected.size() + kClosing.size());
}

TEST(HTTPPost, FinishIsRepeatableAndLoadFromClones)
{
    THTTPPost form;
    form.AddField(QStringLiteral("TYPE"), QStringLiteral("1"));
    const QByteArray first = form.Finish().ReadAll();
    // Finish leaves the form as it was, so it can be called again for a second attempt.
    EXPECT_EQ(form.Finish().ReadAll(), first) << "a second attempt must send the same body";

    THTTPPost attempt;
    attempt.AddField(QStringLiteral("old"), QStringLiteral("gone"));
    // LoadFrom replaces what attempt held: the "old" field disappears and a copy of form takes its
    // place.
    attempt.LoadFrom(form);
    attempt.AddField(QStringLiteral("XML"), QStringLiteral("<DATA/>"));
    EXPECT_EQ(form.Finish().ReadAll(), first) << "adding to the clone leaves the original alone";
    // The clone's buffer is the original's parts followed by the added XML field.
    EXPECT_TRUE(attempt.Buffer().startsWith(form.Buffer()));
    EXPECT_FALSE(attempt.Buffer().contains("gone"));
}

TEST(HTTPPost, AnnouncedNamesCannotInjectHeaders)
{
    const struct
    {
        QString announced;
        QByteArray header;
    } cases[] = {
        {QStringLiteral("XML"), "XML"},
        {QStringLiteral("say \"cheese\".jpg"), "say %22cheese%22.jpg"},
        {QStringLiteral("a.jpg\"\r\nX-Evil: 1\n"), "a.jpg%22%0D%0AX-Evil: 1%0A"},
        {QStringLiteral("/home/u/it's.jpg"), "it's.jpg"},
        {QStringLiteral("dir\\sub/x.png"), "x.png"},
    };
    TTestFolders folders;
    const QString path = folders.WriteFile(QStringLiteral("f.bin"), "x");
    // Each name is checked twice: through the static HeaderFileName and through a real form built
    // with it.
    for (const auto &c : cases) {
        EXPECT_EQ(THTTPPost::HeaderFileName(c.announced), c.header) << c.announced.toStdString();
        THTTPPost form;
        form.AddFile(QStringLiteral("f"), path, c.announced);
        EXPECT_EQ(form.Buffer(), FilePart("f", c.header, "x"));
        // FilePart has five CRLFs of its own; any CR or LF carried over raw from the announced
        // name would raise the count and start a new header line.
        EXPECT_EQ(form.Buffer().count("\r\n"), 5);
    }
}

TEST(HTTPPost, LargeFilesAreStreamedWithTheSameBytes)
{
    TTestFolders folders;
    // One byte below the limit is held in memory; one byte above is read while sending,
    // in 512000-byte blocks with progress.
    for (const qint64 size : {THTTPPost::LargeFileLimit, THTTPPost::LargeFileLimit + 1}) {
        const QByteArray content = Pattern(size);
        const QString path = folders.WriteFile(QStringLiteral("big.bin"), content);
        TRecordingProgress progress;
        QStringList memo;
        THTTPPost form;
        form.AddField(QStringLiteral("a"), QStringLiteral("1"));
        // After the announced name come the cancel flag (none here), the progress bar, the memo
        // text and the callback that receives that text when the file is read while sending.
        form.AddFile(QStringLiteral("uploadfile_0"), path, QStringLiteral("big.bin"), nullptr, &progress,
                     QStringLiteral("copying big.bin"), [&](const QString &line) { memo.append(line); });
        const TPostBody body = form.Finish();
        const QByteArray expected = kDelim + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" +
                                    FilePart("uploadfile_0", "big.bin", content) + kClosing;
        // Size is known before any byte is read, even when the file part is streamed.
        EXPECT_EQ(body.Size(), expected.size());

        // Read in odd chunks, as a socket would.
        auto reader = body.OpenReader();
        QByteArray sent;
        // 70001 bytes divide neither BlockSize nor the part lengths, so reads straddle block and
        // part borders.
        char chunk[70001];
        qint64 n;
        while ((n = reader->Read(chunk, sizeof chunk)) > 0)
            sent.append(chunk, n);
        // The loop must end on 0, the end of the body, not on a negative error value.
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(sent == expected) << "size " << size;

        if (size == THTTPPost::LargeFileLimit) {
            EXPECT_TRUE(memo.isEmpty());
            EXPECT_TRUE(progress.positions.isEmpty());
        } else {
            EXPECT_EQ(memo, QStringList{QStringLiteral("copying big.bin")});
            // Two maxima: the file size when streaming starts and the old maximum of 9 when it
            // ends. The positions start at 0, go up by BlockSize, reach the size as the
            // second-last entry, and the last entry puts back the old position 3.
            ASSERT_EQ(progress.maxima.size(), 2);
            EXPECT_EQ(progress.maxima.first(), size);
            EXPECT_EQ(progress.positions.first(), 0);
            EXPECT_EQ(progress.positions.at(1), THTTPPost::BlockSize);
            EXPECT_EQ(progress.positions.at(progress.positions.size() - 2), size);
            // The bar gets its old state back.
            EXPECT_EQ(progress.maximum, 9);
            EXPECT_EQ(progress.position, 3);
        }
    }
}

TEST(HTTPPost, CancelAndVanishedFileBreakOffTheBody)
{
    TTestFolders folders;
    const qint64 size = THTTPPost::LargeFileLimit + 100;
    const QString path = folders.WriteFile(QStringLiteral("big.bin"), Pattern(size));
    std::atomic<bool> cancel{false};
    THTTPPost form;
    form.AddFile(QStringLiteral("f"), path, QStringLiteral("big.bin"), &cancel);
    {
        // The reader goes out of scope at the end of this block, before the file is changed.
        auto reader = form.Finish().OpenReader();
        std::vector<char> chunk(THTTPPost::BlockSize);
        // A read before the flag is set still returns data.
        EXPECT_GT(reader->Read(chunk.data(), 1000), 0);
        cancel = true;
        qint64 n;
        while ((n = reader->Read(chunk.data(), chunk.size())) > 0) {
        }
        // After cancelling, Read gives -1 rather than 0, so a cut-off body is not taken for a
        // complete one.
        EXPECT_EQ(n, -1);
        EXPECT_EQ(reader->Error(), QStringLiteral("cancelled"));
    }
    // The flag is cleared so that the next failure comes from the file alone.
    cancel = false;
    QFile::resize(path, 10);
    // The file now holds 10 bytes, fewer than when it was added, and sending it throws.
    EXPECT_THROW(form.Finish().ReadAll(), std::runtime_error);
    // A missing file is refused at once by AddFile, while a changed file only fails when the body
    // is read.
    EXPECT_THROW(
        form.AddFile(QStringLiteral("g"), folders.Root() + QStringLiteral("/none"), QStringLiteral("n")),
        std::runtime_error);
}
