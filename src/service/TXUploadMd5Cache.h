#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// What tells one state of a file from another without reading it: device, inode, size and the
// modification and status-change times in nanoseconds. Any write changes the status-change
// time, which no program can set back.
struct TFileIdentity
{
    qint64 Device = 0;
    qint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    bool operator==(const TFileIdentity &) const = default;

    // The identity of a regular file; none when it does not exist or is no regular file.
    static std::optional<TFileIdentity> Of(const QString &path);
};

// The MD5s of files the client has hashed before, kept in a small file of the data folder, so
// that sending the same pictures again (a resumed order, a repeated one) does not read each
// file once more only to hash it. An entry holds only while the file keeps its identity; a file
// changed within the last SettleMs before it was hashed is not remembered, since a change in
// the same clock tick would not show in its times.
class TMd5Cache
{
public:
    static constexpr int MaxEntries = 4096;
    static constexpr qint64 MaxFileBytes = 2 << 20;

    explicit TMd5Cache(const QString &file, qint64 settleMs = 2000);

    // The MD5 (lower-case hex) remembered for path when the file is still the one hashed.
    QString Find(const QString &path);
    // Remembers md5 for path. before: the file's identity taken before hashing began; nothing
    // is remembered when the file changed meanwhile or too shortly before.
    void Remember(const QString &path, const TFileIdentity &before, const QString &md5);
    // Writes the cache file when something changed; false when it could not be written.
    bool Save();

private:
    struct TEntry
    {
        TFileIdentity Identity;
        QString Md5;
        qint64 Used = 0; // order of last use, for dropping the oldest
    };
    void Load();

    QString m_file;
    qint64 m_settleMs;
    std::mutex m_mutex;
    QHash<QString, TEntry> m_entries; // by absolute path
    qint64 m_clock = 0;
    bool m_changed = false;
};
