#pragma once

// Small helpers shared by the units that drive libvips directly. Include after <vips/vips.h>
// (vips, through glib, must come before any Qt header).

#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <cstring>
#include <memory>

namespace VipsSupport {

struct TVipsUnref
{
    void operator()(VipsImage *image) const
    {
        if (image)
            g_object_unref(image);
    }
};
using TVipsImagePtr = std::unique_ptr<VipsImage, TVipsUnref>;

// Throws E with the path and libvips' own message (what, when libvips said nothing); clears
// libvips' error buffer so the next failure does not repeat this one.
template <typename E> [[noreturn]] void Fail(const QString &path, const char *what)
{
    QString detail = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    if (detail.isEmpty())
        detail = QString::fromLatin1(what);
    throw E(QStringLiteral("%1: %2").arg(path, detail).toStdString());
}

// Applies one vips operation that makes a new image from image; throws E with what on failure.
template <typename E, typename Op> void Step(TVipsImagePtr &image, const QString &path, const char *what, Op op)
{
    VipsImage *out = nullptr;
    if (op(image.get(), &out)) {
        if (out)
            g_object_unref(out);
        Fail<E>(path, what);
    }
    image.reset(out);
}

// A decoded QImage as an 8-bit sRGB vips image of its own (the pixels are copied).
template <typename E> TVipsImagePtr FromQImage(const QImage &source, const QString &path)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throw E(QStringLiteral("%1: nothing decoded").arg(path).toStdString());
    const size_t row = size_t(rgb.width()) * 3;
    QByteArray packed(qsizetype(row * size_t(rgb.height())), Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(packed.data() + row * size_t(y), rgb.constScanLine(y), row);
    TVipsImagePtr image(vips_image_new_from_memory_copy(packed.constData(), size_t(packed.size()), rgb.width(),
                                                        rgb.height(), 3, VIPS_FORMAT_UCHAR));
    if (!image)
        Fail<E>(path, "cannot hold the picture");
    image->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

// Photo CD pictures are read through ImageMagick, not libvips.
inline bool IsPhotoCd(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("pcd"), Qt::CaseInsensitive) == 0;
}

} // namespace VipsSupport
