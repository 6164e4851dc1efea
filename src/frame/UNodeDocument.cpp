/*
 * Escapes text for XML, percent-encodes 8-bit text, and writes a tree document to a target file
 * through an intermediate file. WriteNodeDocument first creates the intermediate file empty and
 * owner-only, lets the document writer fill it, reads it back, and writes the target as the UTF-8
 * byte-order mark followed by those bytes. A guard object deletes the intermediate file on every
 * way out, including the thrown errors.
 */
#include "frame/UNodeDocument.h"

#include "frame/PXmlModel.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

// Document files may carry addresses or payment data.
bool WriteNewFile(const QString &path, const QByteArray &bytes, bool userOnly)
{
    // QIODevice::NewOnly fails on an existing file, so an old file is removed first; the
    // permissions passed to open then apply to a freshly created file.
    QFile::remove(path);
    QFile file(path);
    const bool opened = userOnly ? file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                             QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                                 : file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!opened)
        return false;
    // A short write or a failed flush counts as failure; the file closes when it goes out of
    // scope.
    return file.write(bytes) == bytes.size() && file.flush();
}

// Removes the intermediate file however the writing ends.
struct TRemoveOnExit
{
    QString Path;
    ~TRemoveOnExit() { QFile::remove(Path); }
};

} // namespace

QString XmlEscape(const QString &text)
{
    QString s = text;
    // "&" goes first so the "&" of the entities added below is not escaped again: with it last,
    // "<" would end as "&amp;lt;".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return s;
}

QString PercentEncode(const QString &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    for (const char ch : ToCp1252(text)) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == ' ' || b == '#' || b == '%' || b == '&' || b == '*' || b == '+' || b == '<' || b == '>' ||
            b >= 128) {
            out += QLatin1Char('%');
            // High nibble first, then low nibble: a blank, byte 0x20, becomes "%20".
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 15]);
        } else {
            out += QLatin1Char(ch);
        }
    }
    return out;
}

void WriteNodeDocument(const TPXmlDocument &document, const QString &targetPath, bool privateTarget)
{
    // Declared first, so it is destroyed last, after the read handle in has closed.
    const TRemoveOnExit written{Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("nq4-2.xml"))};
    // Create the file user-only before the writer fills it.
    if (!WriteNewFile(written.Path, QByteArray(), true))
        throw std::runtime_error("cannot write the document file");
    TPXmlParser writer;
    if (!writer.SaveDocument(document, written.Path, false))
        throw std::runtime_error(writer.ErrorText().toStdString());
    QFile in(written.Path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the document file");
    if (!WriteNewFile(targetPath, QByteArray("\xEF\xBB\xBF") + in.readAll(), privateTarget))
        throw std::runtime_error("cannot write " + QFileInfo(targetPath).fileName().toStdString());
}
