#pragma once

#include <QByteArray>
#include <QString>

// Every call into the exiv2 library lives behind these functions, so that a change of its API touches
// one file. None of them throws: failures come back as empty results or false with a reason.

// The preview stamp stored in the picture's Exif block (a small JPEG), or empty when there is none.
QByteArray ReadStoredPreview(const QString &path);
// Stores jpeg as the picture's preview stamp (replacing an old one). Used to give freshly written
// pictures a stamp that matches them, and by the bench corpus.
bool WriteStoredPreview(const QString &path, const QByteArray &jpeg, QString *error = nullptr);
// Takes an Exif APP1 payload ("Exif\0\0" + TIFF block) and returns it with the Exif image width and
// height set to the given size; the payload unchanged when it cannot be parsed.
QByteArray ExifPayloadWithSize(const QByteArray &payload, int width, int height);
// The Exif payload of a picture re-saved at width × height: the stored preview stamp removed (it would
// show the picture before its rotation or crop), the Exif size set, the orientation reset to
// "top-left" (the pixels are turned already). Empty when the payload cannot be parsed.
QByteArray ExifPayloadForResavedPicture(const QByteArray &payload, int width, int height);
// Called once before pictures are read on several threads.
void InitialiseExiv();
