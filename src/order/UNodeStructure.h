#pragma once

#include "images/UCropRules.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <vector>

struct TFormatSpecification;
class TOrderList;

// The layout document of a layout product line as the order sees it. The layout
// subsystem's holder implements it; destroying it removes its working folder.
class ILineLayout
{
public:
    virtual ~ILineLayout() = default;
    // The line's working folder (full path) and the main file's name in it.
    virtual QString Folder() const = 0;
    virtual QString MainFileName() const = 0;
    // The pictures the customer placed in the layout's editable areas.
    virtual QStringList PlacedPictures() const = 0;
    // Width and height in cm of the main picture area; none when the layout has no such area.
    virtual bool HasMainArea() const = 0;
    virtual QSizeF MainAreaSize() const = 0;
    virtual bool HasTemplate() const { return true; }
    // The crop of the line's own picture, handed to the main picture area.
    virtual void SetMainCrop(const TCropRect &crop) { (void)crop; }
    virtual void PlacePicture(const QString &path) { (void)path; }
    // Copies the other layout's content into this one and marks it changed.
    virtual void CopyContentFrom(const ILineLayout &other) { (void)other; }
    // Renders the first page as the line's thumbnail; the file's path, or empty.
    virtual QString RenderThumbnail() { return {}; }
    // Writes the layout's part files for the order into folder, named namePrefix + "-Layout.xml"
    // and the pictures the customer placed; returns the files written (throws on failure).
    virtual QStringList ExportParts(const QString &folder, const QString &namePrefix)
    {
        (void)folder;
        (void)namePrefix;
        return {};
    }
    // The customer's pictures the layout uses (counted for the upload of its document).
    virtual int CustomerPictureCount() const { return 0; }
    // A picture area meant for the customer is still empty.
    virtual bool IsIncomplete() const { return false; }
};

// One order line: a picture, or a layout product, bound to a product with copies, a
// crop and a rotation. The order list owns its lines; a line that belongs to the list
// keeps the product counters of the order up to date.
class TNodeStructure
{
public:
    explicit TNodeStructure(TOrderList *owner);
    ~TNodeStructure();
    TNodeStructure(const TNodeStructure &) = delete;
    TNodeStructure &operator=(const TNodeStructure &) = delete;

    std::unique_ptr<ILineLayout> LayoutInfo;
    QString LayoutTempName; // name of the line's private layout folder below "tmp"
    double PrintShort = 0;  // print size in cm, see UpdatePrintSize
    double PrintLong = 0;
    int CropType = CropTypeNone;
    int TierIndex = 0;   // price tier of a split part, 1..5
    bool IsPart = false; // a copy made by the splitter (never changes product counters)
    QString PreparedFile;
    bool Prepared = false;
    QString StoredOrderName; // "ordername" of the saved order the line came from
    QString StoreFile;       // that saved order's file
    QString DisplayName;     // the picture file's name as found on disk
    QString ExportPath;
    QString PicturePath;
    QString SourcePath;   // file to transmit; PicturePath when empty
    QByteArray ShortPath; // 8-bit form of PicturePath
    int ImageIndex = -1;  // thumbnail slot of the order list; -1 = none
    int PixelWidth = 0;   // as stored, before rotation
    int PixelHeight = 0;
    bool LabCrop = false;
    TCropRect CropRect; // pixels of the displayed (rotated) picture
    TCropRect LabCropRect;
    int Rotation = 0; // 0, 90, 180, 270
    bool ThumbnailPending = false;
    int PreviewWidth = 0;
    int PreviewHeight = 0;
    QString Caption;                        // at most 18 characters
    bool LayoutLocked = false;              // loaded from a saved order: not dissolved without pictures
    const TNodeStructure *PartOf = nullptr; // the line a splitter part was copied from

    TOrderList *Owner() const { return m_owner; }
    int Copies() const { return m_copies; }
    QString ProductCode() const { return m_productCode; }
    // The product of the line, none for "0", empty or a code the product list lacks.
    TFormatSpecification *Product() const;
    bool HasProduct() const { return Product() != nullptr; }
    bool IsLayoutLine() const;
    bool IsPrintLine() const;
    bool HasPicture() const { return !PicturePath.isEmpty(); }

    // Printed cropped to the product's aspect; always true while the configuration
    // forces cropping.
    bool CropToFormat() const;
    void SetCropToFormat(bool value);

    int DisplayedWidth() const;
    int DisplayedHeight() const;

    void SetPicture(const QString &path);
    // Moves the copies from the old product's counter to the new one's; chooses the
    // crop type when none is chosen yet.
    void SetProduct(const QString &code);
    // The full product change of the line (layout, crop switch, default crop).
    void ChangeProduct(const QString &code);
    void SetCopies(int copies);
    // For splitter parts: no counter update.
    void SetCopiesUncounted(int copies) { m_copies = copies; }
    void CopyAttributesFrom(const TNodeStructure &other);
    // Switches to the product of the same surface group with the given surface.
    bool SelectSurface(int surface, bool dryRun);

    // Prices as the order list's columns show them.
    double UnitPrice() const;
    double LinePrice() const;
    QString DimensionText(const QString &templateText = QString()) const;
    // The order list's column texts: copies, product name, unit price, line price.
    QStringList ColumnTexts() const;

    void Refresh();
    QStringList Pictures() const;

    // Crop rules of the line.
    TCropSettings CropSettings() const;
    void ChooseCropType();
    double LineWidth() const;
    double EffectiveHeight();
    void DefaultCrop();
    void SetCropType(int type);
    void UpdatePrintSize();
    TQualityRating RatePictureQuality();
    // The picture information of the editing dialog: text 1701 (cropped) or 1702 (whole
    // picture) with the picture's name, sizes and rating filled in.
    QString PictureInformationText();

    // The name of the line's layout folder, made once and unique in this program run.
    QString LayoutFolderName();
    // Takes the preferred name (a saved order's layout folder) when no other line has it
    // and no such folder exists below "tmp"; else a new unique name.
    QString ClaimLayoutFolderName(const QString &preferred);

    // A copy for the splitter: every value except the layout (the part refers to this
    // line through PartOf), marked IsPart.
    std::unique_ptr<TNodeStructure> CloneAsPart() const;

    // The owner takes and gives lines back.
    void SetOwner(TOrderList *owner) { m_owner = owner; }

private:
    friend class TOrderList;
    void AdjustCounter(const QString &code, int delta) const;
    void DeleteTemporaryPicture();

    TOrderList *m_owner = nullptr;
    int m_copies = 0;
    QString m_productCode;
    bool m_cropToFormat = false;
};

// Product groups that may be ordered together. A pair is kept once, smaller group first.
class TCompatibilities
{
public:
    void Clear() { m_pairs.clear(); }
    void Add(int a, int b);
    bool IsCompatible(int a, int b) const;
    int Count() const { return int(m_pairs.size()); }
    // Fills the table from the "COMPAT" section of the product list ("COMPAT0", "COMPAT1",
    // ...: "group;g1,g2,..."), cleared first.
    void LoadFromProductList(const QString &productListPath);
    static QString PairText(int a, int b);

private:
    std::set<QString> m_pairs;
};

// Tier bookkeeping of one product during one split run.
struct TUsedPrints
{
    qint64 Used = 0;
    int Tier = 1;
    qint64 Threshold[6] = {0, 0, 0, 0, 0, 0};
};

// Cuts the lines of tier-mode products into parts by price tier for the order
// document; other lines are copied unchanged. The caller owns the result.
class TOrderItemSplitter
{
public:
    std::vector<std::unique_ptr<TNodeStructure>> Split(const QList<const TNodeStructure *> &lines);

private:
    void SplitLine(const TNodeStructure &line, TUsedPrints &used,
                   std::vector<std::unique_ptr<TNodeStructure>> &result);
};
