#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The program's one 8-bit code page: Windows-1252. Every file or value that the
// program treats as "8-bit text" goes through these functions.
QString FromCp1252(const QByteArray &bytes);
// Characters the code page cannot hold become '?'.
QByteArray ToCp1252(const QString &text);
bool FitsCp1252(const QString &text);
// The bytes of an 8-bit text file: Windows-1252 when the code page holds the text,
// else UTF-8 with a byte-order mark (which the loader below honours).
QByteArray EncodeEightBitText(const QString &text);

// Reads a text file the way the program's Unicode-aware loader does: a byte-order
// mark selects UTF-16 (LE/BE) or UTF-8, otherwise the bytes are Windows-1252.
// Returns false (and an empty text) when the file cannot be read.
bool LoadTextFile(const QString &path, QString &text);
// The same, split into lines at CR LF, LF or CR.
QStringList LoadTextLines(const QString &path, bool *ok = nullptr);
QString DecodeText(const QByteArray &bytes);
