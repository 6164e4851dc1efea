/*
 * Remembers file MD5s by absolute path in a text file of one header line and one line per entry:
 * MD5, device, inode, size, modified and changed times in nanoseconds, a use counter and the
 * percent-encoded path. Find trusts an entry only while stat still reports the same identity,
 * dropping stale ones. Remember stores an MD5 only if the file was unchanged across the hash and
 * has been still for the settle time, evicting the least recently used entries beyond MaxEntries.
 * A mutex guards the map, and Save replaces the file as a whole through QSaveFile, only when
 * something changed.
 */
#include "service/TXUploadMd5Cache.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace {

const QByteArray kHeader("kivo-md5 1\n");

// Exactly 32 lower-case hex characters; upper-case lines are skipped on load.
bool IsMd5(const QByteArray &text)
{
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

qint64 Nanoseconds(const timespec &t)
{
    // e.g. 2 s and 5 ns give 2000000005.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

std::optional<TFileIdentity> TFileIdentity::Of(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    TFileIdentity id;
    id.Device = qint64(st.st_dev);
    id.Inode = qint64(st.st_ino);
    id.Size = qint64(st.st_size);
    id.ModifiedNs = Nanoseconds(st.st_mtim);
    id.ChangedNs = Nanoseconds(st.st_ctim);
    return id;
}

TMd5Cache::TMd5Cache(const QString &file, qint64 settleMs) : m_file(file), m_settleMs(settleMs)
{
    Load();
}

void TMd5Cache::Load()
{
    QFile in(m_file);
    // An oversized file or a wrong header leaves the cache empty.
    if (!in.open(QIODevice::ReadOnly) || in.size() > MaxFileBytes || in.readLine() != kHeader)
        return;
    while (!in.atEnd()) {
        const QList<QByteArray> f = in.readLine().trimmed().split(' ');
        if (f.size() != 8 || !IsMd5(f[0]))
            continue;
        TEntry e;
        bool ok[6] = {};
        e.Md5 = QString::fromLatin1(f[0]);
        e.Identity.Device = f[1].toLongLong(&ok[0]);
        e.Identity.Inode = f[2].toLongLong(&ok[1]);
        e.Identity.Size = f[3].toLongLong(&ok[2]);
        e.Identity.ModifiedNs = f[4].toLongLong(&ok[3]);
        e.Identity.ChangedNs = f[5].toLongLong(&ok[4]);
        e.Used = f[6].toLongLong(&ok[5]);
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(f[7]));
        if (std::find(std::begin(ok), std::end(ok), false) != std::end(ok) || path.isEmpty())
            continue;
        // The clock resumes above the highest stored counter, so new uses rank later.
        m_clock = std::max(m_clock, e.Used);
        m_entries.insert(path, e);
    }
}

QString TMd5Cache::Find(const QString &path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    const std::optional<TFileIdentity> now = TFileIdentity::Of(key);
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return QString();
    // A vanished or changed file deletes its entry.
    if (!now || !(*now == it->Identity)) {
        m_entries.erase(it);
        m_changed = true;
        return QString();
    }
    it->Used = ++m_clock;
    m_changed = true;
    return it->Md5;
}

void TMd5Cache::Remember(const QString &path, const TFileIdentity &before, const QString &md5)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    const std::optional<TFileIdentity> after = TFileIdentity::Of(key);
    // The file times come from the kernel's coarse clock: the fine one is never behind them.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = Nanoseconds(now);
    // With settleMs 2000, a file modified 1 s ago is not remembered.
    if (!after || !(*after == before) || !IsMd5(md5.toLatin1()) ||
        nowNs - before.ChangedNs < m_settleMs * 1000000 || nowNs - before.ModifiedNs < m_settleMs * 1000000)
        return;
    std::lock_guard lock(m_mutex);
    m_entries.insert(key, TEntry{before, md5, ++m_clock});
    m_changed = true;
    if (m_entries.size() <= MaxEntries)
        return;
    std::vector<std::pair<qint64, QString>> byUse;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        byUse.emplace_back(it->Used, it.key());
    std::sort(byUse.begin(), byUse.end());
    // Sorted by ascending counter, so the surplus removed is the least recently used.
    for (size_t i = 0; i < byUse.size() - MaxEntries; ++i)
        m_entries.remove(byUse[i].second);
}

bool TMd5Cache::Save()
{
    std::lock_guard lock(m_mutex);
    if (!m_changed)
        return true;
    QByteArray text = kHeader;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const TFileIdentity &id = it->Identity;
        text += it->Md5.toLatin1() + ' ' + QByteArray::number(id.Device) + ' ' + QByteArray::number(id.Inode) + ' ' +
                QByteArray::number(id.Size) + ' ' + QByteArray::number(id.ModifiedNs) + ' ' +
                QByteArray::number(id.ChangedNs) + ' ' + QByteArray::number(it->Used) + ' ' +
                it.key().toUtf8().toPercentEncoding() + '\n';
    }
    QSaveFile out(m_file);
    // On failure m_changed stays true, so a later Save tries again.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return false;
    m_changed = false;
    return true;
}
