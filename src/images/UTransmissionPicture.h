#pragma once

#include "UCropRules.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A customer's picture opened for the upload: only its header is read when it is opened (the
// imaging layer's pixel limit is checked then), and Encode decodes it once, straight to the size
// the product needs. One object per picture and thread.
class TTransmissionPicture
{
public:
    // Throws EImageError (EImageTooLarge above the pixel limit).
    explicit TTransmissionPicture(const QString &path);
    ~TTransmissionPicture();
    TTransmissionPicture(const TTransmissionPicture &) = delete;
    TTransmissionPicture &operator=(const TTransmissionPicture &) = delete;

    // As stored, before any rotation.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The imaging layer's format name ("jpeg", "tiff", "png", "pcd", ...).
    QString Format() const { return m_format; }
    // The colour profile the picture's reader found (PNG, TIFF, WebP, ...), unchecked; empty when none.
    QByteArray EmbeddedProfile() const { return m_profile; }

    // The picture scaled to scaledWidth × scaledHeight (sizes as stored; its own size: not scaled),
    // turned clockwise by rotation (0, 90, 180, 270), cut to crop (pixels of the turned picture;
    // an empty crop keeps it whole; a crop reaching outside is cut back to the picture), as a
    // JPEG of 8-bit RGB at quality 1..100 without metadata. Throws EImageError.
    QByteArray EncodeJpeg(int scaledWidth, int scaledHeight, int rotation, const TCropRect &crop, int quality);

private:
    struct TVips;
    QString m_path;
    QString m_format;
    QByteArray m_profile;
    int m_width = 0;
    int m_height = 0;
    bool m_viaQImage = false; // formats libvips cannot read go through the imaging layer's Load
    bool m_raw = false;       // camera RAW: the embedded preview or the demosaiced picture
};
