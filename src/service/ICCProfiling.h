#pragma once

#include <QByteArray>
#include <QString>

// Colour profiles carried from the customer's picture into the prepared JPEG. A JPEG stores its
// profile in APP2 segments ("ICC_PROFILE", a zero byte, sequence number, count, then the chunk).
// Nothing read from a file is trusted: chunk lengths, sequence numbers and counts must agree, and
// the profile must carry its own size and signature before it is used.

// The profile of a JPEG file, assembled from its APP2 chunks; empty when there is none or the
// chunks do not make one whole profile.
QByteArray IccProfileOfJpeg(const QString &path);
// The same from a header already read (its APP2 payloads kept).
struct TJpegHeader;
QByteArray IccProfileOfJpegHeader(const TJpegHeader &header);
// The profile of any other file: found by its signature "acsp" (36 bytes after the profile's start)
// and its own size field; empty when none checks out.
QByteArray IccProfileOfFile(const QString &path);

// True when profile is one whole ICC profile: its size field equals its length, the signature
// stands where it belongs, and the colour management library can open it.
bool IsWholeIccProfile(const QByteArray &profile);
// The profile's colour space signature ("RGB ", "GRAY", "CMYK", ...); empty when too short.
QByteArray IccColourSpace(const QByteArray &profile);

// Writes the embedded profile of picture (JPEG or other) to profileFile (folder created). False
// when there is none or anything fails.
bool ExtractIccProfile(const QString &picture, const QString &profileFile);
// Inserts the profile in profileFile into the JPEG file in front of its first quantisation table,
// replacing the profile it had. False, with the file untouched, when either file is unusable or
// the JPEG has no quantisation table before its scan.
bool EmbedIccProfile(const QString &jpegFile, const QString &profileFile);

// The same on bytes: the JPEG with the profile's APP2 segments in front of the first quantisation
// table (any old profile segments removed); empty when it cannot be done.
QByteArray JpegWithIccProfile(const QByteArray &jpeg, const QByteArray &profile);
// The APP2 segments of a profile: chunks of 32000 bytes while more than 32016 remain, the rest in
// the last one. Empty when the profile needs more than 255 chunks.
QByteArray IccProfileSegments(const QByteArray &profile);

// The JPEG's pixels converted from sourceProfile (sRGB when it is empty or no whole RGB profile) into
// targetProfile, encoded at quality 1..100 and carrying targetProfile; only the pixels and the profile
// are kept. Empty when the target is no whole RGB profile or the conversion fails.
QByteArray JpegInTargetProfile(const QByteArray &jpeg, const QByteArray &sourceProfile,
                               const QByteArray &targetProfile, int quality);
// The target colour profile of the configuration (CS_TARGETICCPROFILE): a file name below the
// installation folder or a full path; empty when none is set, it cannot be read or is no whole RGB
// profile (the reason is logged).
QByteArray ConfiguredTargetProfile(const QString &setting);
