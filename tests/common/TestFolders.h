#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the data folder, the installation folder and the settings at fresh
// temporary folders for the life of the object, so a test never touches the
// real home folder.
class TTestFolders
{
public:
    TTestFolders();
    ~TTestFolders();

    QString Root() const { return m_root.path(); }
    QString DataFolder() const;    // ends with '/'
    QString InstallFolder() const; // ends with '/'
    // Writes bytes to a file below the root (folders created); returns its path.
    QString WriteFile(const QString &relativePath, const QByteArray &bytes) const;

private:
    QTemporaryDir m_root;
};

// The repository's folder, for fixtures under tests/data and data/.
QString SourcePath(const QString &relativePath);

// The bytes of a file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString &path);
