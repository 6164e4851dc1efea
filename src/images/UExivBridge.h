#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Every call into the exiv2 library lives behind these functions, so that a change of its API touches
// one file. None of them throws: failures come back as empty results or false with a reason.

// The preview stamp stored in the picture's Exif block (a small JPEG), or empty when there is none.
QByteArray ReadStoredPreview(const QString &path);
// Stores jpeg as the picture's preview stamp (replacing an old one). Used to give freshly written
// pictures a stamp that matches them, and by the bench corpus.
bool WriteStoredPreview(const QString &path, const QByteArray &jpeg, QString *error = nullptr);
// The Exif payload of a picture re-saved at width × height: the stored preview stamp removed (it would
// show the picture before its rotation or crop), the Exif size set, the orientation reset to
// "top-left" (the pixels are turned already). Empty when the payload cannot be parsed.
QByteArray ExifPayloadForResavedPicture(const QByteArray &payload, int width, int height);
// The Exif data of any picture the Exif library reads (JPEG, TIFF, PNG, WebP, HEIF/AVIF, the camera
// RAW formats built on TIFF, CR3) as an APP1 payload ("Exif\0\0" + TIFF block): the picture's
// description, camera and shot values, GPS; without maker notes and without the tags that
// describe how the file stores its pixels. Empty when the library cannot read the file or it has
// no Exif data.
QByteArray ReadExifPayload(const QString &path);

// Camera values from another reader, made into an Exif APP1 payload (ReadExifPayload's form).
struct TCameraValues
{
    QString Make;
    QString Model;
    QDateTime Taken; // invalid: not known
    double ExposureTime = 0; // seconds; 0: not known
    double FNumber = 0;
    double FocalLength = 0; // millimetres
    int Iso = 0;
    int Orientation = 0; // Exif orientation 1..8; 0: not known
};
// Empty when no value is known.
QByteArray ExifPayloadFromValues(const TCameraValues &values);

// Called once before pictures are read on several threads.
void InitialiseExiv();
