// The remembered MD5s of sent files: found only while the file is the one that was hashed.

#include "service/TXUpload.h"
#include "service/TXUploadMd5Cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Write truncates any earlier content, so rewriting with eight new bytes keeps the size while
// changing the content. A failing ASSERT only returns from this helper, and gtest still records
// the failure in the calling test.
void Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Dates the file's modification back by a minute (its status-change time stays now).
void Age(const QString &path)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // utimensat takes the access time first and the modification time second. The access time is
    // passed back as read, and only the modification second is moved back by 60.
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 60;
    // Setting times itself stamps the status-change time with now, which is why only the
    // modification time ends up in the past.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Hashes path and remembers it, as the uploader does.
QString HashAndRemember(TMd5Cache &cache, const QString &path)
{
    // The identity is read before the hash is computed. If it cannot be read, the MD5 is still
    // returned but nothing is remembered.
    const auto before = TFileIdentity::Of(path);
    const QString md5 = TTarvexUploader::FileMd5(path);
    if (before)
        cache.Remember(path, *before, md5);
    return md5;
}

} // namespace

TEST(Md5Cache, ARememberedMd5HoldsOnlyForTheUnchangedFile)
{
    // Each case starts from a fresh eight-byte file, aged a minute and hashed into an empty cache,
    // then applies one change and states whether Find may still return that MD5.
    const struct
    {
        const char *what;
        std::function<void(const QString &path)> change;
        bool found;
    } cases[] = {
        {"unchanged", [](const QString &) {}, true},
        {"same size, new bytes", [](const QString &p) { Write(p, "BBBBBBBB"); }, false},
        {"longer", [](const QString &p) { Write(p, "AAAAAAAAA"); }, false},
        {"replaced by another file",
         [](const QString &p) {
             // The replacement has the same bytes, the same size and the same backdated
             // modification time as the original, yet the case expects a miss.
             Write(p + QStringLiteral(".new"), "AAAAAAAA");
             Age(p + QStringLiteral(".new"));
             QFile::remove(p);
             QFile::rename(p + QStringLiteral(".new"), p);
         },
         false},
        {"removed", [](const QString &p) { QFile::remove(p); }, false},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("p.jpg"));
        Write(picture, "AAAAAAAA");
        Age(picture);
        // Each case gets its own temporary directory, so no cache file from an earlier case is
        // loaded.
        TMd5Cache cache(dir.filePath(QStringLiteral("cache")), 0);
        const QString md5 = HashAndRemember(cache, picture);
        // 32 characters is the hexadecimal form of a 128-bit MD5.
        ASSERT_EQ(md5.size(), 32);
        c.change(picture);
        // A miss must come back as an empty QString rather than the old MD5.
        EXPECT_EQ(cache.Find(picture), c.found ? md5 : QString()) << c.what;
    }
}

TEST(Md5Cache, KeptAcrossRunsAndNotForFilesChangedJustBeforeHashing)
{
    QTemporaryDir dir;
    const QString cacheFile = dir.filePath(QStringLiteral("cache"));
    const QString old = dir.filePath(QStringLiteral("old picture.jpg"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.jpg"));
    Write(old, "old bytes");
    Age(old);
    Write(fresh, "fresh bytes");
    QString oldMd5;
    {
        TMd5Cache cache(cacheFile, 0);
        oldMd5 = HashAndRemember(cache, old);
        // Save writes the entries to cacheFile, and the next TMd5Cache built on that path reads
        // them back.
        ASSERT_TRUE(cache.Save());
    }
    {
        // Both files changed within the last minute: a change in the same clock tick would not show.
        TMd5Cache cache(cacheFile, 60000);
        // fresh was written moments ago, inside the 60000 window that matches the minute in the
        // comment above, so its MD5 is expected not to be kept. old, aged a minute, was remembered
        // in the first run.
        HashAndRemember(cache, fresh);
        ASSERT_TRUE(cache.Save());
    }
    // A third instance reads what both runs saved. The second run's Save must keep the entry the
    // first run left.
    TMd5Cache again(cacheFile, 0);
    EXPECT_EQ(again.Find(old), oldMd5) << "kept from the first run";
    EXPECT_TRUE(again.Find(fresh).isEmpty());
}

TEST(Md5Cache, ABrokenCacheFileIsIgnoredLineByLine)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.jpg"));
    Write(picture, "picture");
    Age(picture);
    const QString cacheFile = dir.filePath(QStringLiteral("cache"));
    {
        TMd5Cache cache(cacheFile, 0);
        HashAndRemember(cache, picture);
        ASSERT_TRUE(cache.Save());
    }
    QFile f(cacheFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // Drops the saved file's first line, which the cases below replace with their own first line,
    // leaving only the entry lines.
    const QByteArray line = good.mid(good.indexOf('\n') + 1);
    // Unreadable lines are skipped one at a time: junk around a valid entry still lets it be
    // found. An MD5 field starting with non-hex characters, a different first line, or an empty
    // file yields no entry.
    const struct
    {
        const char *what;
        QByteArray text;
        bool found;
    } cases[] = {
        {"intact", good, true},
        {"garbage lines around", "kivo-md5 1\nnonsense\n" + line + "1 2 3\n", true},
        {"an MD5 that is none", "kivo-md5 1\nXYZ" + line.mid(3), false},
        {"unknown format", "other 2\n" + line, false},
        {"empty", QByteArray(), false},
    };
    for (const auto &c : cases) {
        // Only the cache text changes between cases; the picture and its identity stay as they
        // were hashed.
        Write(cacheFile, c.text);
        TMd5Cache cache(cacheFile, 0);
        EXPECT_EQ(cache.Find(picture).isEmpty(), !c.found) << c.what;
    }
}
