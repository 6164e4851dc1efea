/*
 * Polls a folder on a Qt timer and claims the pictures in it by renaming each to a "~" name, then
 * passes the new paths on. The owner sets the Enabled, Folder, AddPictures and FirstTick callbacks
 * and calls Start. The first timeout only runs FirstTick. Each later one runs Tick, which calls
 * TakeFiles. RenameNoReplace does the claiming, so a file is never renamed over one that exists.
 */
#include "UWatchedFolder.h"

#include "UImagesHost.h"
#include "UPictureLoader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

// renameat2 with RENAME_NOREPLACE checks and renames in one step. Only the errors that mean the
// file system or kernel lacks the flag lead to the link-and-unlink fallback; any other error, such
// as an existing target, returns false at once.
bool RenameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // File systems without the flag: a hard link fails when the target exists, too.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    // When the source cannot be unlinked, the new link is removed again so the file stays only
    // under its old name, and the next tick tries it again.
    if (::unlink(source.constData()) != 0) {
        ::unlink(target.constData());
        return false;
    }
    return true;
}

TWatchedFolder::TWatchedFolder(QObject *parent) : QObject(parent)
{
    // Start's first interval is 1 ms, so FirstTick runs almost at once. That first timeout
    // switches to TickInterval and does no folder work.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_firstTickDone) {
            m_firstTickDone = true;
            m_timer.setInterval(TickInterval);
            if (FirstTick)
                FirstTick();
            return;
        }
        Tick();
    });
}

void TWatchedFolder::Start()
{
    m_timer.start(m_firstTickDone ? TickInterval : 1);
}

void TWatchedFolder::Stop()
{
    m_timer.stop();
}

void TWatchedFolder::Tick()
{
    if (Enabled && !Enabled())
        return;
    // The timer is stopped while AddPictures runs, so a slow load cannot pile up ticks. It is
    // restarted only if it was running, so calling Tick by hand while stopped leaves it stopped.
    const bool wasActive = m_timer.isActive();
    m_timer.stop();
    try {
        const QString folder = Folder ? Folder() : QString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            const QStringList taken = TakeFiles(folder);
            if (!taken.isEmpty() && AddPictures)
                AddPictures(taken);
        }
    } catch (const std::exception &e) {
        ImagesLog(QStringLiteral("TWatchedFolder"), QStringLiteral("Tick"), QString::fromLocal8Bit(e.what()));
    }
    if (wasActive)
        m_timer.start(TickInterval);
}

QStringList TWatchedFolder::TakeFiles(const QString &folder) const
{
    QStringList taken;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString &path : TPictureLoader::CollectFolder(folder)) {
        const QFileInfo info(path);
        // With MinimumAgeMs 2000, a file modified 1500 ms ago is skipped this tick.
        if (MinimumAgeMs > 0 && info.lastModified().toUTC().msecsTo(now) < MinimumAgeMs)
            continue;
        const QString renamed = info.absolutePath() + QStringLiteral("/~") + info.fileName();
        if (RenameNoReplace(path, renamed))
            taken << renamed;
        else
            ImagesLog(QStringLiteral("TWatchedFolder"), QStringLiteral("TakeFiles"),
                      QStringLiteral("cannot rename %1, trying again later").arg(path));
    }
    return taken;
}
