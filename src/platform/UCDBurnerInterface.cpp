/*
 * Drives optical writers through libburn and builds ISO 9660 images with libisofs. It lists real
 * drives and "stdio:" pseudo writers that write image files, reports write speeds, and checks
 * access and free space. WriteFolder writes a folder as one finalised data track. It holds the
 * class mutex for the whole job, grabs the drive into a TDrive, waits for a disc and may erase it.
 * It then builds the image into a TWriteJob and polls the drive, passing progress to the feedback
 * and passing on the flag Cancel sets. Both libraries are started through InitLibraries before
 * first use. ExtractDiscImage reads an image back into a folder, checking each name and keeping
 * within a byte budget.
 */
#include "platform/UCDBurnerInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <stdexcept>

// libisofs declares its own global burn_source; libburn's lives in namespace burn. The image
// source libisofs makes is handed to libburn with a cast (same layout, one definition each).
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>

namespace {

// kB/s of a 1 x write. "8 x" becomes lround(8 × 176.4) = 1411, and a drive speed of 7056 kB/s maps
// back to 40 x.
constexpr double SingleSpeedKb = 176.4;

void InitLibraries()
{
    static std::once_flag once;
    // If the lambda throws, std::call_once leaves the flag unset, so the next caller tries the
    // start-up again.
    std::call_once(once, [] {
        if (burn::burn_initialize() != 1)
            throw std::runtime_error("the CD writing library cannot start");
        // Messages are fetched and logged by us, not printed.
        burn::burn_msgs_set_severities(const_cast<char *>("NEVER"), const_cast<char *>("NEVER"),
                                       const_cast<char *>("kivo: "));
        if (iso_init() != 1)
            throw std::runtime_error("the disc image library cannot start");
        iso_set_msgs_severities(const_cast<char *>("NEVER"), const_cast<char *>("NEVER"),
                                const_cast<char *>("kivo"));
    });
}

// The library's queued messages of severity SORRY and above, one per line.
QString LibraryMessages()
{
    QStringList lines;
    // Drains at most 20 messages per call; any further ones stay queued for the next call.
    for (int i = 0; i < 20; ++i) {
        int code = 0, osErrno = 0;
        char text[BURN_MSGS_MESSAGE_LEN] = {0};
        char severity[80] = {0};
        // A result of zero or less means no message at SORRY or above is left (or the query
        // failed), which ends the loop.
        if (burn::burn_msgs_obtain(const_cast<char *>("SORRY"), &code, text, &osErrno, severity) <= 0)
            break;
        lines.append(QString::fromLocal8Bit(text));
    }
    return lines.join(QLatin1Char('\n'));
}

bool IsPseudo(const QString &address)
{
    // libburn opens a "stdio:" address as a file, so such writers need no device checks.
    return address.startsWith(QLatin1String("stdio:"));
}

// A grabbed drive, released when it goes.
struct TDrive
{
    burn::burn_drive_info *Info = nullptr;
    burn::burn_drive *Drive = nullptr;
    // The drive is released before the info list that holds it is freed. WriteFolder sets Drive to
    // null after releasing it early, so it is not released twice.
    ~TDrive()
    {
        if (Drive)
            burn::burn_drive_release(Drive, 0);
        if (Info)
            burn::burn_drive_info_free(Info);
    }
    bool Grab(const QString &address)
    {
        QByteArray adr = address.toLocal8Bit();
        if (burn::burn_drive_scan_and_grab(&Info, adr.data(), 1) <= 0 || !Info) {
            // Reset so the destructor does not free a failed scan result. A grab that returns
            // false with Info set still has Info freed by the destructor.
            Info = nullptr;
            return false;
        }
        Drive = Info[0].drive;
        return Drive != nullptr;
    }
};

// Everything one write builds, freed in the order libburn wants.
struct TWriteJob
{
    IsoImage *Image = nullptr;
    IsoWriteOpts *IsoOpts = nullptr;
    burn::burn_source *ImageSource = nullptr;
    burn::burn_source *Fifo = nullptr;
    burn::burn_disc *Disc = nullptr;
    burn::burn_session *Session = nullptr;
    burn::burn_track *Track = nullptr;
    burn::burn_write_opts *WriteOpts = nullptr;
    // All fields start null and are set as WriteFolder builds the job, so an early return frees
    // only what was made, in the order below.
    ~TWriteJob()
    {
        if (WriteOpts)
            burn::burn_write_opts_free(WriteOpts);
        if (Fifo)
            burn::burn_source_free(Fifo);
        if (ImageSource)
            burn::burn_source_free(ImageSource);
        if (Track)
            burn::burn_track_free(Track);
        if (Session)
            burn::burn_session_free(Session);
        if (Disc)
            burn::burn_disc_free(Disc);
        if (IsoOpts)
            iso_write_opts_free(IsoOpts);
        if (Image)
            iso_image_unref(Image);
    }
};

QStringList OpticalDeviceNodes()
{
    QStringList nodes;
    // QDir::System is needed because device nodes are not regular files. For example, this yields
    // "/dev/sr0" and "/dev/sr1".
    for (const QString &name :
         QDir(QStringLiteral("/dev")).entryList({QStringLiteral("sr*")}, QDir::System | QDir::Files))
        nodes.append(QStringLiteral("/dev/") + name);
    return nodes;
}

// Created on the first CDBurner() call and kept until static destruction.
std::unique_ptr<TCDBurnerInterface> g_burner;

} // namespace

TCDBurnerInterface::TCDBurnerInterface()
{
    const QString images = qEnvironmentVariable("KIVO_CD_IMAGE");
    // "/tmp/a.iso; /tmp/b.iso" gives two writers, the second trimmed of its space. Empty parts
    // such as ";;" are skipped.
    for (const QString &path : images.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        AddPseudoWriter(path.trimmed());
}

TCDBurnerInterface::~TCDBurnerInterface() = default;

void TCDBurnerInterface::AddPseudoWriter(const QString &imagePath)
{
    if (imagePath.isEmpty())
        return;
    // Made absolute before the duplicate check, so "a.iso" and "./a.iso" from the same working
    // directory add one writer.
    const QString name = QStringLiteral("stdio:") + QFileInfo(imagePath).absoluteFilePath();
    // Guards m_pseudo against Writers() running on another thread.
    std::lock_guard lock(m_mutex);
    if (!m_pseudo.contains(name))
        m_pseudo.append(name);
}

QString TCDBurnerInterface::AddressOf(const QString &writer)
{
    // Real drives are shown as "VENDOR PRODUCT [/dev/sr0]".
    const qsizetype open = writer.lastIndexOf(QLatin1Char('['));
    // Pseudo names are returned unchanged even if they hold brackets. For "X [/dev/sr0]", open is
    // 2 and size is 12, so mid(3, 8) gives "/dev/sr0". The "[/dev/sr1]" entries of unopenable
    // drives map the same way.
    if (!IsPseudo(writer) && open >= 0 && writer.endsWith(QLatin1Char(']')))
        return writer.mid(open + 1, writer.size() - open - 2);
    return writer;
}

QStringList TCDBurnerInterface::Writers()
{
    QStringList writers;
    const QStringList nodes = OpticalDeviceNodes();
    if (!nodes.isEmpty()) {
        // Scanning costs time and finds nothing without device nodes.
        InitLibraries();
        // Held through the scan so the scan does not overlap a running write.
        std::lock_guard lock(m_mutex);
        burn::burn_drive_info *infos = nullptr;
        unsigned int count = 0;
        int state = 0;
        // A return of 0 means the scan is still running, so it is polled every 50 ms. Above 0
        // means done and below 0 means failure; on failure only the unlisted nodes below are
        // added.
        while ((state = burn::burn_drive_scan(&infos, &count)) == 0)
            QThread::msleep(50);
        QStringList found;
        if (state > 0 && infos) {
            for (unsigned int i = 0; i < count; ++i) {
                char adr[BURN_DRIVE_ADR_LEN] = {0};
                // Drives whose address cannot be read are skipped here, but their node is still
                // added by the loop below.
                if (burn::burn_drive_get_adr(&infos[i], adr) <= 0)
                    continue;
                const QString address = QString::fromLocal8Bit(adr);
                found.append(address);
                writers.append(QString::fromLatin1(infos[i].vendor).trimmed() + QLatin1Char(' ') +
                               QString::fromLatin1(infos[i].product).trimmed() + QStringLiteral(" [") + address +
                               QLatin1Char(']'));
            }
            // Freed only after vendor, product and address were copied into QStrings.
            burn::burn_drive_info_free(infos);
        }
        // Drives the user may not open are listed too: writing then says what is missing.
        for (const QString &node : nodes)
            if (!found.contains(node))
                writers.append(QStringLiteral("[") + node + QLatin1Char(']'));
    }
    // Pseudo writers are appended even when the machine has no /dev/sr* nodes.
    std::lock_guard lock(m_mutex);
    writers.append(m_pseudo);
    return writers;
}

QStringList TCDBurnerInterface::Speeds(const QString &writer)
{
    QStringList speeds;
    const QString address = AddressOf(writer);
    // Pseudo writers and drives the user cannot open get just "Max", with no grab attempted.
    if (!IsPseudo(address) && AccessProblem(address).isEmpty()) {
        InitLibraries();
        std::lock_guard lock(m_mutex);
        TDrive drive;
        if (drive.Grab(address)) {
            burn::burn_speed_descriptor *list = nullptr;
            QList<int> factors;
            if (burn::burn_drive_get_speedlist(drive.Drive, &list) > 0) {
                for (auto *d = list; d; d = d->next) {
                    const int factor = int(std::lround(d->write_speed / SingleSpeedKb));
                    // Several descriptors can round to the same factor, so duplicates are dropped.
                    // Factors that round to 0 are dropped too.
                    if (factor > 0 && !factors.contains(factor))
                        factors.append(factor);
                }
                burn::burn_drive_free_speedlist(&list);
            }
            // Ascending, so the list reads e.g. "4 x", "8 x", "16 x", "Max".
            std::sort(factors.begin(), factors.end());
            for (const int f : factors)
                speeds.append(QString::number(f) + QStringLiteral(" x"));
        }
    }
    // "Max" always closes the list, so it is never empty.
    speeds.append(QStringLiteral("Max"));
    return speeds;
}

int TCDBurnerInterface::SpeedKbPerSecond(const QString &speed)
{
    const QString text = speed.trimmed();
    // Matched case-insensitively. 0 tells libburn to use the drive's own maximum.
    if (text.compare(QLatin1String("Max"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    // Only the text before the first space counts: "16 x" gives 16, which becomes lround(2822.4) =
    // 2822. Text such as "abc" or "0 x" falls back to 0, the maximum.
    const int factor = text.section(QLatin1Char(' '), 0, 0).toInt(&ok);
    if (!ok || factor <= 0)
        return 0;
    return int(std::lround(factor * SingleSpeedKb));
}

TCDWriteOutcome TCDBurnerInterface::CheckSpace(qint64 freeBlocks, qint64 imageBytes)
{
    TCDWriteOutcome outcome;
    outcome.FreeBlocks = freeBlocks;
    // Rounded up, so 1025 bytes count as 2 KB.
    outcome.ImageKb = (imageBytes + 1023) / 1024;
    // 100000 free blocks give (204800000 − 41943040) / 1024 = 159040 KB. At the minimum of 10
    // blocks the result is negative, so any image counts as not fitting.
    outcome.UsableKb = TCDSpace::UsableKilobytes(freeBlocks);
    // Checked first, so 9 free blocks refuse even an empty image.
    if (freeBlocks < TCDSpace::MinimumFreeBlocks) {
        outcome.Result = TCDWriteOutcome::TooFewBlocks;
        outcome.Message = QStringLiteral("FreeBlocksOnDisc is to low for burning");
    } else if (outcome.ImageKb > outcome.UsableKb) {
        outcome.Result = TCDWriteOutcome::DoesNotFit;
        outcome.Message = QStringLiteral("Image does not fit on medium %1 KB > %2 KB")
                              .arg(outcome.ImageKb)
                              .arg(outcome.UsableKb);
    } else {
        outcome.Result = TCDWriteOutcome::Written;
    }
    return outcome;
}

QString TCDBurnerInterface::AccessProblem(const QString &address)
{
    // Only /dev paths are checked; anything else gets no message.
    if (IsPseudo(address) || !address.startsWith(QLatin1String("/dev/")))
        return {};
    const QByteArray path = address.toLocal8Bit();
    if (::access(path.constData(), F_OK) != 0)
        return QStringLiteral("The writer %1 is not present.").arg(address);
    if (::access(path.constData(), R_OK | W_OK) == 0)
        return {};
    // QFileInfo::group() is empty when the group id has no name, and "cdrom" is named then.
    const QString group = QFileInfo(address).group();
    return QStringLiteral("Writing to %1 needs membership in its group \"%2\": ask the administrator to add "
                          "this user to the group, then log in again.")
        .arg(address, group.isEmpty() ? QStringLiteral("cdrom") : group);
}

void TCDBurnerInterface::Cancel()
{
    // Only sets the flag. WaitForDisc, FollowDrive and WriteFolder poll it, and WriteFolder clears
    // it once it holds the mutex.
    m_cancel = true;
}

namespace {

// Waits for a blank or erasable disc; false when the customer stops.
bool WaitForDisc(burn::burn_drive *drive, ICDBurnerFeedback &feedback, int checks, int intervalMs,
                 const std::atomic<bool> &cancel)
{
    for (;;) {
        // At least one check per round. With the defaults of 50 × 100 ms, the user is asked again
        // about every 5 s.
        for (int i = 0; i < std::max(1, checks); ++i) {
            const burn::burn_disc_status status = burn::burn_disc_get_status(drive);
            // A full disc counts as present, so WriteFolder can offer to erase it.
            if (status == burn::BURN_DISC_BLANK || status == burn::BURN_DISC_APPENDABLE ||
                status == burn::BURN_DISC_FULL)
                return true;
            if (cancel)
                return false;
            QThread::msleep(intervalMs);
        }
        // Declining the prompt ends the wait, and a Cancel during the prompt also ends it.
        if (!feedback.Ask(ICDBurnerFeedback::InsertDisc) || cancel)
            return false;
    }
}

// Runs until the drive is idle again; reports the sectors as bytes and passes a cancel on.
void FollowDrive(burn::burn_drive *drive, ICDBurnerFeedback &feedback, const std::atomic<bool> &cancel,
                 qint64 knownTotal)
{
    burn::burn_progress progress{};
    bool cancelled = false;
    // Waits out the start of libburn's worker, so the idle test below does not end the loop before
    // work begins.
    while (burn::burn_drive_get_status(drive, &progress) == burn::BURN_DRIVE_SPAWNING)
        QThread::msleep(20);
    while (burn::burn_drive_get_status(drive, &progress) != burn::BURN_DRIVE_IDLE) {
        // The write passes the image size; erasing passes 0 and uses the drive's sector count.
        // Sector 1000 shows as 2048000 bytes done, clamped to the total.
        const qint64 total = knownTotal > 0 ? knownTotal : qint64(progress.sectors) * 2048;
        feedback.Progress(std::min(total, qint64(progress.sector) * 2048), total);
        // The cancel is passed on once. The loop keeps running until the drive is idle, so the
        // caller frees nothing the worker still uses.
        if (cancel && !cancelled) {
            burn::burn_drive_cancel(drive);
            cancelled = true;
        }
        QThread::msleep(50);
    }
}

} // namespace

TCDWriteOutcome TCDBurnerInterface::WriteFolder(const TCDWriteRequest &request, ICDBurnerFeedback &feedback)
{
    TCDWriteOutcome outcome;
    // Stores the result and message, logs the message, and returns a copy of outcome, which keeps
    // any sizes already filled in.
    const auto fail = [&](TCDWriteOutcome::TResult result, const QString &message) {
        outcome.Result = result;
        outcome.Message = message;
        feedback.Log(message);
        return outcome;
    };
    if (!QFileInfo(request.Folder).isDir())
        return fail(TCDWriteOutcome::Failed, QStringLiteral("no folder to write: ") + request.Folder);
    InitLibraries();
    // Held for the whole write, so scans, speed queries and other writes wait until it finishes.
    std::lock_guard lock(m_mutex);
    m_cancel = false;

    const QString address = AddressOf(request.Writer);
    QString target; // the image file of a pseudo writer
    QString grabAddress = address;
    if (IsPseudo(address)) {
        // Written beside the target and renamed at the end: a cancel leaves no half image.
        target = address.mid(6);
        if (target.isEmpty() || !QFileInfo(QFileInfo(target).absolutePath()).isDir())
            return fail(TCDWriteOutcome::Failed, QStringLiteral("no folder for the image ") + target);
        // A leftover .part from an earlier run is removed before libburn opens it.
        QFile::remove(target + QStringLiteral(".part"));
        grabAddress = QStringLiteral("stdio:") + target + QStringLiteral(".part");
    } else if (const QString problem = AccessProblem(address); !problem.isEmpty()) {
        return fail(TCDWriteOutcome::NoAccess, problem);
    }
    feedback.Log(QStringLiteral("Writer: ") + address);

    // Whatever ends the write early, no half image stays behind (declared before the drive, so
    // it runs after the drive let go of the file).
    struct TRemovePart
    {
        QString Path;
        ~TRemovePart()
        {
            if (!Path.isEmpty())
                QFile::remove(Path);
        }
    } partGuard{target.isEmpty() ? QString() : target + QStringLiteral(".part")};
    TDrive drive;
    // On failure the access check runs again, so a permission problem is reported as NoAccess
    // rather than a generic failure.
    if (!drive.Grab(grabAddress)) {
        const QString problem = AccessProblem(address);
        return fail(problem.isEmpty() ? TCDWriteOutcome::Failed : TCDWriteOutcome::NoAccess,
                    problem.isEmpty() ? QStringLiteral("cannot open the writer ") + address + QLatin1Char(' ') +
                                            LibraryMessages()
                                      : problem);
    }
    const auto removePart = [&] {
        if (!target.isEmpty())
            QFile::remove(target + QStringLiteral(".part"));
    };

    // If the flag is set, the user cancelled; otherwise they declined the insert prompt.
    if (!WaitForDisc(drive.Drive, feedback, DiscChecks, DiscCheckIntervalMs, m_cancel))
        return fail(m_cancel ? TCDWriteOutcome::Cancelled : TCDWriteOutcome::NoDisc,
                    QStringLiteral("no disc in the writer"));

    // Appendable or full discs reach here.
    if (burn::burn_disc_get_status(drive.Drive) != burn::BURN_DISC_BLANK) {
        if (burn::burn_disc_erasable(drive.Drive)) {
            // Erasing needs both the request's Erase flag and the user's yes. Otherwise the write
            // goes ahead on the disc as it is.
            if (request.Erase && feedback.Ask(ICDBurnerFeedback::EraseDisc)) {
                feedback.Log(QStringLiteral("erasing the disc"));
                burn::burn_disc_erase(drive.Drive, 1);
                // Passes 0 as the total, so progress uses the drive's sector counts during the
                // erase.
                FollowDrive(drive.Drive, feedback, m_cancel, 0);
                if (m_cancel)
                    return fail(TCDWriteOutcome::Cancelled, QStringLiteral("erasing cancelled"));
                // If the disc is still not blank after the erase, the erase failed.
                if (burn::burn_disc_get_status(drive.Drive) != burn::BURN_DISC_BLANK)
                    return fail(TCDWriteOutcome::EraseFailed,
                                QStringLiteral("the disc could not be erased ") + LibraryMessages());
            }
        } else if (!feedback.Ask(ICDBurnerFeedback::ContinueWithoutErase)) {
            return fail(TCDWriteOutcome::Cancelled, QStringLiteral("the disc cannot be erased"));
        }
    }

    TWriteJob job;
    // Latin-1 bytes, used both for the image's name and its volume id.
    const QByteArray label = request.VolumeLabel.toLatin1();
    if (iso_image_new(label.constData(), &job.Image) < 0)
        return fail(TCDWriteOutcome::Failed, QStringLiteral("cannot create the disc image"));
    iso_image_set_volume_id(job.Image, label.constData());
    // Only what lies in the folder: no links followed, no device files.
    iso_tree_set_follow_symlinks(job.Image, 0);
    iso_tree_set_ignore_special(job.Image, 1);
    const QByteArray folder = QFile::encodeName(QFileInfo(request.Folder).absoluteFilePath());
    // The folder's contents become the root of the image, not the folder itself.
    if (iso_tree_add_dir_rec(job.Image, iso_image_get_root(job.Image), folder.constData()) < 0)
        return fail(TCDWriteOutcome::Failed, QStringLiteral("cannot read the folder ") + request.Folder);
    iso_write_opts_new(&job.IsoOpts, 0);
    iso_write_opts_set_rockridge(job.IsoOpts, 1);
    iso_write_opts_set_joliet(job.IsoOpts, 1);
    iso_write_opts_set_relaxed_vol_atts(job.IsoOpts, 1); // the label as given ("OrderCD")
    ::burn_source *isoSource = nullptr;
    if (iso_image_create_burn_source(job.Image, job.IsoOpts, &isoSource) < 0 || !isoSource)
        return fail(TCDWriteOutcome::Failed, QStringLiteral("cannot create the disc image"));
    // The cast the comment at the includes describes. From here the source is owned and freed by
    // job.
    job.ImageSource = reinterpret_cast<burn::burn_source *>(isoSource);
    // The size is known before any data is produced. It drives both the space check and the
    // progress total.
    const qint64 imageBytes = qint64(job.ImageSource->get_size(job.ImageSource));

    job.WriteOpts = burn::burn_write_opts_new(drive.Drive);
    // The write options are needed here, so they are made before the disc is checked for space.
    const qint64 freeBytes = qint64(burn::burn_disc_available_space(drive.Drive, job.WriteOpts));
    // Bytes are turned into whole blocks, rounding down.
    const TCDWriteOutcome space = CheckSpace(freeBytes / TCDSpace::BlockSize, imageBytes);
    outcome.ImageKb = space.ImageKb;
    outcome.UsableKb = space.UsableKb;
    outcome.FreeBlocks = space.FreeBlocks;
    if (space.Result != TCDWriteOutcome::Written) {
        removePart();
        return fail(space.Result, space.Message);
    }

    job.Disc = burn::burn_disc_create();
    job.Session = burn::burn_session_create();
    burn::burn_disc_add_session(job.Disc, job.Session, BURN_POS_END);
    job.Track = burn::burn_track_create();
    burn::burn_track_define_data(job.Track, 0, 0, 1, BURN_MODE1);
    // A buffer of 1024 chunks of 2048 bytes (2 MiB) between the image builder and the drive.
    job.Fifo = burn::burn_fifo_source_new(job.ImageSource, 2048, 1024, 0);
    if (!job.Fifo || burn::burn_track_set_source(job.Track, job.Fifo) != burn::BURN_SOURCE_OK)
        return fail(TCDWriteOutcome::Failed, QStringLiteral("cannot hand the image to the writer"));
    burn::burn_session_add_track(job.Session, job.Track, BURN_POS_END);

    // Enables power calibration and underrun protection, turns off simulation, and closes the disc
    // as a single session.
    burn::burn_write_opts_set_perform_opc(job.WriteOpts, 1);
    burn::burn_write_opts_set_underrun_proof(job.WriteOpts, 1);
    burn::burn_write_opts_set_simulate(job.WriteOpts, 0);
    burn::burn_write_opts_set_multi(job.WriteOpts, 0); // finalised
    char reasons[BURN_REASONS_LEN] = {0};
    // libburn picks a write type that suits this disc. BURN_WRITE_NONE means none does, and
    // reasons then holds why.
    if (burn::burn_write_opts_auto_write_type(job.WriteOpts, job.Disc, reasons, 0) == burn::BURN_WRITE_NONE) {
        removePart();
        return fail(TCDWriteOutcome::Failed,
                    QStringLiteral("the disc cannot be written: ") + QString::fromLocal8Bit(reasons));
    }
    // "Max" and unreadable speed texts both give 0, the drive's maximum.
    burn::burn_drive_set_speed(drive.Drive, 0, SpeedKbPerSecond(request.Speed));
    feedback.Log(QStringLiteral("writing %1 KB, label %2").arg(space.ImageKb).arg(request.VolumeLabel));
    // Starts the write in libburn's worker and returns; FollowDrive waits for it to finish.
    burn::burn_disc_write(job.WriteOpts, job.Disc);
    FollowDrive(drive.Drive, feedback, m_cancel, imageBytes);
    const bool wroteWell = burn::burn_drive_wrote_well(drive.Drive) == 1;
    // A cancel takes precedence over the write result.
    if (m_cancel) {
        removePart();
        return fail(TCDWriteOutcome::Cancelled, QStringLiteral("writing cancelled"));
    }
    if (!wroteWell) {
        removePart();
        return fail(TCDWriteOutcome::Failed, QStringLiteral("writing failed ") + LibraryMessages());
    }
    // Shows completion, since the last poll may have stopped short of the total.
    feedback.Progress(imageBytes, imageBytes);
    if (!target.isEmpty()) {
        // The drive must let go of the file before it is renamed.
        burn::burn_drive_release(drive.Drive, 0);
        // Set to null so the TDrive destructor does not release the drive a second time.
        drive.Drive = nullptr;
        // QFile::rename does not overwrite, so an older image at the target is removed first.
        QFile::remove(target);
        if (!QFile::rename(target + QStringLiteral(".part"), target)) {
            removePart();
            // After a successful rename, partGuard's remove finds no .part file and does nothing.
            return fail(TCDWriteOutcome::Failed, QStringLiteral("cannot write the image ") + target);
        }
    }
    outcome.Result = TCDWriteOutcome::Written;
    outcome.Message = QStringLiteral("disc written");
    feedback.Log(outcome.Message);
    return outcome;
}

TCDBurnerInterface &CDBurner()
{
    // Made on first use and shared by every caller after that.
    if (!g_burner)
        g_burner = std::make_unique<TCDBurnerInterface>();
    return *g_burner;
}

// ---------------------------------------------------------------------------
// Reading an image back

namespace {

bool IsPlainName(const QString &name)
{
    // Rejects names that could leave the target folder, such as "..", "a/b" or "a\b". A name such
    // as "a.txt" passes.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

void ExtractDir(IsoDir *dir, const QString &folder, int depth, qint64 &budget)
{
    // Bounds recursion on images with very deep folder trees.
    if (depth > 32)
        throw std::runtime_error("the image's folders are nested too deep");
    IsoDirIter *iter = nullptr;
    if (iso_dir_get_children(dir, &iter) < 0)
        throw std::runtime_error("cannot read a folder of the image");
    // Frees the iterator on every exit, including the throws below.
    std::unique_ptr<IsoDirIter, void (*)(IsoDirIter *)> guard(iter, iso_dir_iter_free);
    IsoNode *node = nullptr;
    while (iso_dir_iter_next(iter, &node) == 1) {
        const QString name = QString::fromUtf8(iso_node_get_name(node));
        if (!IsPlainName(name))
            continue; // never a name that leaves the folder
        const QString path = folder + QLatin1Char('/') + name;
        switch (iso_node_get_type(node)) {
        case LIBISO_DIR:
            if (!QDir().mkpath(path))
                throw std::runtime_error("cannot create " + path.toStdString());
            ExtractDir(reinterpret_cast<IsoDir *>(node), path, depth + 1, budget);
            break;
        case LIBISO_FILE: {
            IsoStream *stream = iso_file_get_stream(reinterpret_cast<IsoFile *>(node));
            const qint64 size = qint64(iso_stream_get_size(stream));
            // Checked before anything is written. With a budget of 100, files of 60 then 50 bytes
            // make the second file throw.
            if (size < 0 || size > budget)
                throw std::runtime_error("the image holds more than may be read");
            budget -= size;
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot write " + path.toStdString());
            if (iso_stream_open(stream) < 0)
                throw std::runtime_error("cannot read " + name.toStdString() + " from the image");
            char buffer[65536];
            qint64 left = size;
            int n = 0;
            while (left > 0 && (n = iso_stream_read(stream, buffer, sizeof buffer)) > 0) {
                // Never writes past the declared size, even if the stream yields more.
                out.write(buffer, std::min<qint64>(n, left));
                left -= n;
            }
            iso_stream_close(stream);
            // An error from iso_stream_read or a stream that ended early both count as a failed
            // read.
            if (n < 0 || left > 0)
                throw std::runtime_error("cannot read " + name.toStdString() + " from the image");
            break;
        }
        default:
            break; // links, devices and boot entries are not part of an order
        }
    }
}

} // namespace

QString ExtractDiscImage(const QString &imagePath, const QString &targetFolder, qint64 maxBytes)
{
    InitLibraries();
    IsoDataSource *source = nullptr;
    const QByteArray path = QFile::encodeName(imagePath);
    if (iso_data_source_new_from_file(path.constData(), &source) < 0)
        throw std::runtime_error("cannot open the image " + imagePath.toStdString());
    // The guards free the image, options and source in reverse order of creation, including when
    // an exception is thrown.
    std::unique_ptr<IsoDataSource, void (*)(IsoDataSource *)> sourceGuard(source, iso_data_source_unref);
    IsoReadOpts *options = nullptr;
    iso_read_opts_new(&options, 0);
    std::unique_ptr<IsoReadOpts, void (*)(IsoReadOpts *)> optionsGuard(options, iso_read_opts_free);
    IsoImage *image = nullptr;
    iso_image_new("import", &image);
    std::unique_ptr<IsoImage, void (*)(IsoImage *)> imageGuard(image, iso_image_unref);
    if (iso_image_import(image, source, options, nullptr) < 0)
        throw std::runtime_error("not a disc image: " + imagePath.toStdString());
    // The pointer stays valid while image lives, which lasts until the return below.
    const char *volume = iso_image_get_volume_id(image);
    if (!QDir().mkpath(targetFolder))
        throw std::runtime_error("cannot create " + targetFolder.toStdString());
    qint64 budget = maxBytes;
    // The budget is shared across the whole tree, so maxBytes bounds all files together.
    ExtractDir(iso_image_get_root(image), QDir(targetFolder).absolutePath(), 0, budget);
    return volume ? QString::fromLatin1(volume).trimmed() : QString();
}
