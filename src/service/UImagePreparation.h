#pragma once

#include "images/UCropRules.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

// Turns the pictures of an order into the files that are uploaded: rotated as the customer turned
// them, scaled to what the product needs, cropped on the client when the configuration says so,
// saved as Exif JPEG with the customer's colour profile and Exif data. Runs on every core; knows
// nothing of order lines or windows, so the transmission, the CD order and tests hand it plain
// requests.

// The code sent with each file as TRANSMISSIONQUALITY.
enum TTransmissionQuality : int
{
    TransmissionCustomerQuality = 1,        // the customer's file unchanged, or re-saved at the finest factor
    TransmissionOptimised = 3,              // scaled as needed, saved at the dealer's factor
    TransmissionOptimisedCropped = 4,       // the same, cropped on the client
    TransmissionCustomerQualityCropped = 5, // cropped on the client, saved at the finest factor
};

// The finest quality factor of the imaging scale ("maxtrfs" uses the same scale; lower is finer).
constexpr int FinestQualityFactor = 2;
// The JPEG quality (1..100) written for a quality factor (2 = finest .. 255 = coarsest).
int JpegQualityForFactor(int qualityFactor);

struct TPreparationSettings
{
    // Scale and recompress; off keeps the customer's quality. See OptimizerOn.
    bool TransmissionOptimizer = true;
    int QualityFactor = 20;          // the product list's "maxtrfs"
    bool ClientSideCropping = false; // CS_CLIENTSIDECROPPING
    bool AlwaysCrop = false;         // CS_INTELLIGENTALWAYSCROP: every item counts as cropped
    bool ForCd = false;              // a CD order: customer quality, JPEG files copied as they are
    int Threads = 0;                 // 0: one per core
    // CS_TARGETICCPROFILE: every picture is converted into this profile and carries it (no file is
    // then copied unchanged); empty: the customer's profile goes along as it is.
    QByteArray TargetProfile;

    // The user setting "useTransmissionOptimizer", forced on unless the product list's
    // "uncompressed" is 1.
    static bool OptimizerOn(bool userSetting, int uncompressed) { return userSetting || uncompressed != 1; }
};

// Writes a layout line's part files into folder, each name starting with namePrefix, and returns
// their paths ("*.xml" files are the layout's own, every other file a picture it uses).
using TLayoutPartExport = std::function<QStringList(const QString &folder, const QString &namePrefix)>;

// One order item to prepare.
struct TPrepareRequest
{
    int ItemNumber = 0;  // position in the order list, from 1; part of the file name
    QString PicturePath; // the file to transmit (the line's SourcePath, else PicturePath)
    int Copies = 1;      // items with 0 copies are skipped
    int Rotation = 0;    // 0, 90, 180, 270 degrees clockwise
    bool CropToFormat = false;
    TCropRect CropRect; // pixels of the rotated picture; empty: the default crop is filled in
    int LongSide = 0;   // the product's required long side in pixels; 0: never scaled
    QSizeF ProductSize; // the product's width and height (any unit), for the default crop
    // Layout lines: exports the part files; the picture values above are then unused.
    TLayoutPartExport LayoutParts;
    QString LayoutName; // the layout's file name, the folder text of the pictures it uses
};

// One file of the prepared-file list.
struct TPreparedFile
{
    int Request = -1; // index into the requests handed to Prepare
    QString Path;     // in "PCSFiles"
    // A picture used by a layout line: sent as an item of its own without product ("0"), grouped
    // by FolderText (the layout's file name) and named SourceName.
    bool Auxiliary = false;
    QString FolderText;
    QString SourceName;
    bool LayoutPart = false; // one of the layout's own "*.xml" files

    int TransmissionQuality = TransmissionCustomerQuality;
    int Width = 0;  // the picture as loaded, after rotation
    int Height = 0; // (0 for layout parts)
    int SentWidth = 0;  // the prepared file's pixel size
    int SentHeight = 0;
    qint64 SourceFileSize = 0; // the customer's file
    qint64 FileSize = 0;       // the prepared file
    QByteArray Md5;            // of the prepared file, lower-case hexadecimal
    bool CopiedUnchanged = false;
    // The item's crop afterwards: scaled with the picture, filled with the default when it was
    // empty; after cropping on the client the rectangle is empty and CropToFormat off.
    bool CropToFormat = false;
    TCropRect CropRect;
};

// Copies the Exif data of the source JPEG into the target JPEG, replacing the target's, without the
// source's preview stamp and with the target's pixel size. False, with the target unchanged, when
// the source has no usable Exif data or the target is not a JPEG.
bool CopyExifData(const QString &sourceJpeg, const QString &targetJpeg);

// The prepared files. Removes every file and the "PCSFiles" folder when destroyed, whatever
// happened to the order in between.
class TPreparedFiles
{
public:
    TPreparedFiles() = default;
    explicit TPreparedFiles(QString folder) : m_folder(std::move(folder)) {}
    ~TPreparedFiles();
    TPreparedFiles(TPreparedFiles &&other) noexcept;
    TPreparedFiles &operator=(TPreparedFiles &&other) noexcept;
    TPreparedFiles(const TPreparedFiles &) = delete;
    TPreparedFiles &operator=(const TPreparedFiles &) = delete;

    // In item order; the files of one layout line follow each other in export order.
    const std::vector<TPreparedFile> &Files() const { return m_files; }
    int Count() const { return int(m_files.size()); }
    const TPreparedFile &operator[](int i) const { return m_files[size_t(i)]; }
    QString Folder() const { return m_folder; }

    // Removes the files and the folder now.
    void Clear();

private:
    friend class TImagePreparation;
    QString m_folder;
    std::vector<TPreparedFile> m_files;
};

// A picture that could not be prepared: the order stops and the prepared files are removed.
class EPreparationError : public std::runtime_error
{
public:
    EPreparationError(const std::string &message, int request, const QString &path, bool missingFile = false)
        : std::runtime_error(message), m_request(request), m_path(path), m_missingFile(missingFile)
    {
    }
    int Request() const { return m_request; }
    QString Path() const { return m_path; }
    bool MissingFile() const { return m_missingFile; }

private:
    int m_request;
    QString m_path;
    bool m_missingFile;
};

// Cancel was asked for; the prepared files are removed.
class EPreparationCancelled : public std::runtime_error
{
public:
    EPreparationCancelled() : std::runtime_error("preparation cancelled") {}
};

class TImagePreparation
{
public:
    // folder: the "PCSFiles" folder from the paths service.
    TImagePreparation(const TPreparationSettings &settings, const QString &folder);

    // After each finished item, on the calling thread: items done (in any order), the item count
    // and the finished item's picture. Returning false cancels.
    using TProgress = std::function<bool(int done, int total, const QString &picturePath)>;

    // Empties the folder, prepares every request with copies on all cores and returns the files in
    // request order. Throws EPreparationError or EPreparationCancelled; the folder is then emptied.
    TPreparedFiles Prepare(const std::vector<TPrepareRequest> &requests, const TProgress &progress = {});

    // Any thread: the running Prepare stops after the pictures being worked on now. A cancelled
    // preparation stays cancelled.
    void Cancel() { m_cancel.store(true); }

    // One request, on the calling thread (what Prepare runs per item). Appends to files.
    void PrepareOne(const TPrepareRequest &request, int index, std::vector<TPreparedFile> &files) const;

private:
    void PrepareLayout(const TPrepareRequest &request, int index, std::vector<TPreparedFile> &files) const;
    TPreparedFile PreparePicture(const TPrepareRequest &request, int index) const;
    void EmptyFolder() const;

    TPreparationSettings m_settings;
    QString m_folder;
    std::atomic<bool> m_cancel{false};
};
