#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// A picture file of one colour (or a left/right split of two), written as PNG or JPEG by suffix.
QString WritePicture(const QString &path, int width, int height, const QColor &left,
                     const QColor &right = QColor());
// A "Layout.xml" with the given page content (the inner XML of one "Page") and page size.
QString WriteLayoutXml(const QString &path, const QString &pageXml, double width = 10, double height = 10,
                       const QString &specExtra = QString());
// The share of pixels inside rect whose colour is within tolerance of colour.
double ColourShare(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 40);

#include <QByteArray>
#include <QList>

// One entry of a zip archive made for a test.
struct TZipEntrySpec
{
    QString Name;
    QByteArray Bytes;
    bool Link = false; // stored as a Unix symbolic link pointing at Bytes
};
// Writes a zip archive with the entries (compressed).
void WriteZip(const QString &path, const QList<TZipEntrySpec> &entries);
