/*
 * Builds the fixture files the layout tests read (pictures, a minimal Layout.xml, zip archives)
 * and measures how much of an image region matches a colour. Each writer first creates the parent
 * folder, so tests can name files in subfolders of a temporary folder that don't exist yet.
 * Failures are not reported: WritePicture and WriteLayoutXml return the path whether or not the
 * write worked, and WriteZip simply stops.
 */
#include "layouts_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

QString WritePicture(const QString &path, int width, int height, const QColor &left, const QColor &right)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(left);
    if (right.isValid()) {
        QPainter p(&image);
        // The right half starts at width / 2 and takes the remainder, so an odd width gives the
        // extra column to the right: for width 5, left is columns 0–1 and right is 2–4.
        p.fillRect(QRect(width / 2, 0, width - width / 2, height), right);
    }
    // A null format lets the suffix choose PNG or JPEG; quality 95 only matters for the lossy one.
    image.save(path, nullptr, 95);
    return path;
}

QString WriteLayoutXml(const QString &path, const QString &pageXml, double width, double height,
                       const QString &specExtra)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The Specification always gets ID 7 and sizes in cm. Passing specExtra and pageXml in one arg
    // call fills %3 and %4 in a single pass, so a "%4" inside specExtra is not substituted again.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Layout><Specification ID=\"7\">"
                                        "<Position Width=\"%1cm\" Height=\"%2cm\"/>%3</Specification>"
                                        "<Pages><Page>%4</Page></Pages></Layout>\n")
                             .arg(width)
                             .arg(height)
                             .arg(specExtra, pageXml);
    f.write(text.toUtf8());
    return path;
}

double ColourShare(const QImage &image, const QRect &rect, const QColor &colour, int tolerance)
{
    // Clipping first counts only pixels that exist; a rect wholly outside returns 0 instead of
    // dividing by zero.
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return 0;
    int hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel is checked on its own: with tolerance 40, (230, 30, 20) counts as red
            // and (200, 0, 0) does not.
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++hits;
        }
    return double(hits) / (r.width() * r.height());
}

#include <sys/stat.h>
#include <zip.h>

void WriteZip(const QString &path, const QList<TZipEntrySpec> &entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    int error = 0;
    // Removing the old file and ZIP_TRUNCATE both ensure a fresh archive; if opening fails, no
    // file is written.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return;
    for (const TZipEntrySpec &e : entries) {
        // libzip keeps the buffer until the archive is closed.
        void *copy = malloc(size_t(std::max<qsizetype>(e.Bytes.size(), 1)));
        memcpy(copy, e.Bytes.constData(), size_t(e.Bytes.size()));
        // The last argument 1 makes libzip free the copy, so this function never frees it.
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(e.Bytes.size()), 1);
        const zip_int64_t index = zip_file_add(archive, e.Name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // A link is marked by the Unix mode S_IFLNK | 0777 in the high 16 bits of the external
        // attributes, and its bytes become the link target; a failed add (negative index) is
        // skipped.
        if (e.Link && index >= 0)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    zip_close(archive);
}
