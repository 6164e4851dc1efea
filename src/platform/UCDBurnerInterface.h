#pragma once

#include "platform/UCDWriterList.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

// What a burn asks and shows. The CD dialog and the export wizard implement it (their calls
// arrive on the burning thread); tests script it.
class ICDBurnerFeedback
{
public:
    enum TQuestion
    {
        InsertDisc,           // no writable disc in the writer: OK retries, Cancel stops
        EraseDisc,            // the disc is rewritable and holds data: erase it?
        ContinueWithoutErase, // the disc cannot be erased: write anyway?
    };
    virtual ~ICDBurnerFeedback() = default;
    virtual bool Ask(TQuestion question) { return question == ContinueWithoutErase; }
    // Written and total bytes of the running step (erasing or writing).
    virtual void Progress(qint64 done, qint64 total) { (void)done; (void)total; }
    // One line of the text log.
    virtual void Log(const QString &line) { (void)line; }
};

// One folder to write as a finalised data disc.
struct TCDWriteRequest
{
    QString Writer;               // as Writers() names it, or a drive address ("stdio:/path")
    QString Speed = QStringLiteral("Max"); // "n x" or "Max"
    QString Folder;
    QString VolumeLabel;
    bool Erase = false; // offer to erase a rewritable disc first
};

struct TCDWriteOutcome
{
    enum TResult
    {
        Written,
        Cancelled,
        NoDisc,       // the customer gave up waiting for a disc
        TooFewBlocks, // 9 free blocks or fewer
        DoesNotFit,   // the folder's image is larger than the usable space
        EraseFailed,
        NoAccess, // the writer cannot be opened for writing (group, permissions)
        Failed,
    };
    TResult Result = Failed;
    QString Message;      // for the log; the caller shows its language texts
    qint64 ImageKb = 0;   // size of the folder's image
    qint64 UsableKb = 0;  // usable space on the disc
    qint64 FreeBlocks = 0;
};

// Space on a disc: more than 9 free blocks are needed, and 40 MB are kept free. All in 64 bits:
// a DVD has more blocks than fit a 32-bit byte count.
struct TCDSpace
{
    static constexpr qint64 BlockSize = 2048;
    static constexpr qint64 Reserve = 41943040;
    static constexpr qint64 MinimumFreeBlocks = 10;
    static qint64 UsableKilobytes(qint64 freeBlocks) { return (freeBlocks * BlockSize - Reserve) / 1024; }
};

// The CD writing component on libburn and libisofs: writers and their speeds, erasing a
// rewritable disc, writing a folder as a finalised data disc with a volume label. A "stdio:"
// pseudo writer writes an image file instead of a disc; such writers come from the variable
// KIVO_CD_IMAGE (image paths separated by ';') and from AddPseudoWriter.
class TCDBurnerInterface : public ICDWriterList
{
public:
    TCDBurnerInterface();
    ~TCDBurnerInterface() override;

    // Real drives found by a scan (also those the user may not open, so the message can say
    // why), then the pseudo writers.
    QStringList Writers() override;
    // "n x" entries of the writer's speeds (1 x = 176.4 kB/s), then "Max".
    QStringList Speeds(const QString &writer) override;

    void AddPseudoWriter(const QString &imagePath);
    // The drive address behind a name of Writers().
    static QString AddressOf(const QString &writer);
    // The speed for libburn in kB/s: 0 (the writer's own maximum) for "Max", else n × 176.4.
    static int SpeedKbPerSecond(const QString &speed);
    // The refusal before writing, or Written when the image fits.
    static TCDWriteOutcome CheckSpace(qint64 freeBlocks, qint64 imageBytes);
    // A clear text when the drive device exists but the user may not write to it.
    static QString AccessProblem(const QString &address);

    // Blocks until the disc is written, refused, or cancelled.
    TCDWriteOutcome WriteFolder(const TCDWriteRequest &request, ICDBurnerFeedback &feedback);
    // Any thread: stops a running erase or write.
    void Cancel();

    // Checks between disc prompts (50 × 100 ms); tests make it short.
    int DiscChecks = 50;
    int DiscCheckIntervalMs = 100;

private:
    std::mutex m_mutex; // one libburn operation at a time
    std::atomic<bool> m_cancel{false};
    std::atomic<void *> m_running{nullptr};
    QStringList m_pseudo;
};

// The process-wide burner.
TCDBurnerInterface &CDBurner();

// Reads an ISO image (a written order disc) into targetFolder: folders and plain files only,
// each name a plain name (no "..", no separators), at most maxBytes together. Returns the
// volume label; throws std::runtime_error when the image cannot be read.
QString ExtractDiscImage(const QString &imagePath, const QString &targetFolder,
                         qint64 maxBytes = qint64(16) * 1024 * 1024 * 1024);
