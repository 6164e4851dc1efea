#pragma once

#include "TestFolders.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

// Temporary folders, a client configuration ("locale.inf" in the installation folder)
// and fresh service singletons for one test.
class TServiceTestEnvironment
{
public:
    // localeSettings: extra "[SETTINGS]" lines, e.g. "CLIENTTYPE=-1".
    explicit TServiceTestEnvironment(const QStringList &localeSettings = {});
    ~TServiceTestEnvironment();

    TTestFolders &Folders() { return m_folders; }
    // Writes a new "locale.inf" and makes the configuration read it again.
    void Configure(const QStringList &localeSettings);
    QString TempFolder() const; // the data folder's "tmp", ends with '/'

private:
    TTestFolders m_folders;
};

// Builds a zip archive with one entry per (name, bytes) pair; password empty = none.
QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &entries, const QString &password = QString());
