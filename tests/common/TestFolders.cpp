/*
 * Gives each test its own temporary root with data, install and config folders. It points the
 * program's paths and the KIVO_CONFIG_DIR environment variable at them and undoes both on
 * destruction.
 */
#include "TestFolders.h"

#include "platform/UPaths.h"
#include "platform/URegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// m_root already exists when this body runs, so the folders can be made below it.
TTestFolders::TTestFolders()
{
    ResetPaths();
    ResetRegistry();
    QDir(m_root.path()).mkpath(QStringLiteral("data"));
    QDir(m_root.path()).mkpath(QStringLiteral("install"));
    QDir(m_root.path()).mkpath(QStringLiteral("config"));
    Paths().SetDataFolder(m_root.path() + QStringLiteral("/data"));
    Paths().SetInstallFolder(m_root.path() + QStringLiteral("/install"));
    qputenv("KIVO_CONFIG_DIR", (m_root.path() + QStringLiteral("/config")).toUtf8());
}

// Runs before m_root is deleted, so the paths and registry are reset while the folders still
// exist.
TTestFolders::~TTestFolders()
{
    ResetRegistry();
    ResetPaths();
    qunsetenv("KIVO_CONFIG_DIR");
}

QString TTestFolders::DataFolder() const
{
    return m_root.path() + QStringLiteral("/data/");
}

QString TTestFolders::InstallFolder() const
{
    return m_root.path() + QStringLiteral("/install/");
}

// If the file cannot be opened, nothing is written but the path is still returned.
QString TTestFolders::WriteFile(const QString &relativePath, const QByteArray &bytes) const
{
    const QString path = m_root.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QString SourcePath(const QString &relativePath)
{
    // KIVO_SOURCE_DIR must be a string literal, because it is joined to "/" at compile time.
    return QStringLiteral(KIVO_SOURCE_DIR "/") + relativePath;
}

QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
