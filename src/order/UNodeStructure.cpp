/*
 * Implements the order line, the table of product groups that may be ordered together, and the
 * splitter that cuts tier-priced lines into parts. A line holds a product code, copies, crop and
 * either a picture or a layout document. It finds its product through the owning list's
 * environment when that list sets a lookup, keeps the list's per-product counters in step whenever
 * copies or product change, and rebuilds thumbnail, caption and print size on Refresh. Layout
 * folder names come from one process-wide set guarded by a mutex. The splitter shares one tier
 * record per product code across all lines of a run.
 */
#include "order/UNodeStructure.h"

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/ULogging.h"
#include "frame/UNumberText.h"
#include "frame/UTnTIniFile.h"
#include "order/UOrderList.h"
#include "platform/UPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

namespace {

constexpr int CaptionLength = 18;

// An empty code or "0" means the line has no product: Product() answers null and AdjustCounter
// ignores such codes.
bool NoProductCode(const QString &code)
{
    return code.isEmpty() || code == QLatin1String("0");
}

// The unit price of a line by its own copies, as the order list's columns show it.
double ColumnUnitPrice(const TFormatSpecification &p, int copies)
{
    // Tiers are tested from the lowest limit upward and the first limit not yet reached picks the
    // price. Example with Limit1=10 and Limit2=50: 9 copies get Price, 10 get Price1, 49 get
    // Price1 and 50 get Price2.
    if (copies < p.Limit1)
        return p.Price;
    if (copies < p.Limit2)
        return p.Price1;
    if (copies < p.Limit3)
        return p.Price2;
    if (copies < p.Limit4)
        return p.Price3;
    return p.Price4;
}

// Layout folder names handed out in this run, so two lines never share one even when
// they are made within the same millisecond.
std::set<QString> &ReservedLayoutNames()
{
    // Names are only ever inserted, never removed, so a name stays taken for the rest of the run
    // even after its line is gone.
    static std::set<QString> names;
    return names;
}
std::mutex &ReservedLayoutNamesMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// ---------------------------------------------------------------------------
// Order line

TNodeStructure::TNodeStructure(TOrderList *owner) : m_owner(owner)
{}

TNodeStructure::~TNodeStructure()
{
    // Lines without an owner and splitter parts never added to a counter, so they take nothing
    // away. A part also shares its original's PicturePath, so it must not delete the file.
    if (!m_owner || IsPart)
        return;
    // The line's copies leave the product counter.
    AdjustCounter(m_productCode, -m_copies);
    m_copies = 0;
    DeleteTemporaryPicture();
}

void TNodeStructure::DeleteTemporaryPicture()
{
    if (PicturePath.isEmpty())
        return;
    // Only a file that really lies in the program's own "Temp" folder goes: both paths
    // are compared in canonical form, so "Temp/../x" or a link out of it never matches.
    const QString tempRoot = QFileInfo(Paths().DataFolder() + QStringLiteral("Temp")).canonicalFilePath();
    // canonicalFilePath is empty when the folder does not exist; with no Temp folder nothing is
    // ever removed.
    if (tempRoot.isEmpty())
        return;
    const QFileInfo picture(PicturePath);
    if (!picture.isFile() || picture.isSymLink())
        return;
    const QString canonical = picture.canonicalFilePath();
    if (!canonical.startsWith(tempRoot + QLatin1Char('/')))
        return;
    // Another line (a duplicate) still prints the same file.
    if (m_owner)
        for (int i = 0; i < m_owner->Count(); ++i) {
            const TNodeStructure *other = m_owner->Line(i);
            if (other != this && !other->PicturePath.isEmpty() &&
                QFileInfo(other->PicturePath).canonicalFilePath() == canonical)
                return;
        }
    QFile::remove(canonical);
}

TFormatSpecification *TNodeStructure::Product() const
{
    if (NoProductCode(m_productCode))
        return nullptr;
    // The owner's lookup hook wins; without an owner or hook the global product lookup is used.
    if (m_owner && m_owner->Environment().FindProduct)
        return m_owner->Environment().FindProduct(m_productCode);
    return FindProduct(m_productCode);
}

bool TNodeStructure::IsLayoutLine() const
{
    const TFormatSpecification *p = Product();
    return p && p->LayoutKind != 0;
}

bool TNodeStructure::IsPrintLine() const
{
    const TFormatSpecification *p = Product();
    return p && p->LayoutKind == 0;
}

bool TNodeStructure::CropToFormat() const
{
    // The forced setting overrides the stored flag, but m_cropToFormat keeps its own value for
    // when the setting is off again.
    if (m_owner && m_owner->Environment().IntelligentAlwaysCrop)
        return true;
    return m_cropToFormat;
}

void TNodeStructure::SetCropToFormat(bool value)
{
    m_cropToFormat = value;
    // LabCrop is kept equal to the crop flag on every change made through this setter.
    LabCrop = value;
}

int TNodeStructure::DisplayedWidth() const
{
    return ::DisplayedWidth(PixelWidth, PixelHeight, Rotation);
}

int TNodeStructure::DisplayedHeight() const
{
    return ::DisplayedHeight(PixelWidth, PixelHeight, Rotation);
}

void TNodeStructure::AdjustCounter(const QString &code, int delta) const
{
    if (m_owner && !IsPart && delta != 0 && !NoProductCode(code))
        m_owner->AdjustProductCounter(code, delta);
}

void TNodeStructure::SetPicture(const QString &path)
{
    const bool changed = path != PicturePath;
    PicturePath = path;
    SourcePath = path;
    // ShortPath uses the local 8-bit file name encoding.
    ShortPath = QFile::encodeName(path);
    // The name starts after the last backslash, slash or colon; with none of them cut is -1 and
    // the whole path is kept. Example: "C:\pics\a.jpg" gives "a.jpg", "C:b.jpg" gives "b.jpg".
    const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                                    path.lastIndexOf(QLatin1Char(':'))});
    DisplayName = path.mid(cut + 1);
    // Thumbnail work happens only when the path really changed on a print line that has an owner;
    // a slot is allocated once and reused later.
    if (changed && IsPrintLine() && m_owner) {
        if (ImageIndex < 0)
            ImageIndex = m_owner->AllocateThumbnailSlot();
        if (!path.isEmpty())
            m_owner->RebuildThumbnail(*this);
        Refresh();
    }
}

void TNodeStructure::SetProduct(const QString &code)
{
    // The copies leave the old code's counter before the code changes and join the new one after.
    // Going from no product to a product therefore only adds; going to "0" only subtracts.
    AdjustCounter(m_productCode, -m_copies);
    m_productCode = code;
    AdjustCounter(m_productCode, m_copies);
    if (CropType == CropTypeNone)
        ChooseCropType();
}

void TNodeStructure::ChangeProduct(const QString &code)
{
    if (code == m_productCode)
        return;
    // The pictures the line had go into the new layout: its own picture, or those placed in the
    // layout it leaves (a card that becomes a photo book keeps its picture).
    QStringList oldPictures;
    // Pictures are collected before the old layout is destroyed, because after reset its placed
    // pictures can no longer be asked for.
    if (!PicturePath.isEmpty())
        oldPictures << PicturePath;
    if (LayoutInfo)
        for (const QString &placed : LayoutInfo->PlacedPictures())
            if (!oldPictures.contains(placed))
                oldPictures << placed;
    LayoutInfo.reset();
    SetProduct(code);
    const TFormatSpecification *p = Product();
    const bool layout = p && p->LayoutKind != 0;
    if (layout && m_owner && m_owner->Environment().CreateLayout) {
        // LayoutFolderName is cached per line, so every layout this line creates lives in the same
        // folder name below "tmp".
        const QString folder = Paths().DataSubfolder(QStringLiteral("tmp")) + LayoutFolderName();
        QDir().mkpath(folder);
        LayoutInfo = m_owner->Environment().CreateLayout(*p, folder);
    }
    const bool picset = p && p->ProductType.contains(QLatin1String("picset"));
    const bool fullImage = m_owner && m_owner->Environment().FullImageStandard;
    // Cropping is off only for a print line whose environment sets FullImageStandard and whose
    // product type has no "picset".
    SetCropToFormat(picset || layout || !fullImage);
    if (layout) {
        // The layout line loses its own picture; since the line is no longer a print line,
        // SetPicture starts no thumbnail work here.
        SetPicture(QString());
    } else {
        DefaultCrop();
        if (m_owner && HasPicture())
            m_owner->RebuildThumbnail(*this);
    }
    // Each old picture goes once into the new layout, since duplicates were filtered when the list
    // was built.
    if (layout && LayoutInfo)
        for (const QString &picture : std::as_const(oldPictures))
            LayoutInfo->PlacePicture(picture);
    Refresh();
}

void TNodeStructure::SetCopies(int copies)
{
    const int old = m_copies;
    m_copies = copies;
    // Only the difference reaches the counter: 3 copies set to 5 adds 2, set to 0 subtracts 3.
    AdjustCounter(m_productCode, copies - old);
}

void TNodeStructure::CopyAttributesFrom(const TNodeStructure &other)
{
    // When both lines carry layouts with templates, only the layout content is copied; copies,
    // picture and crop of this line stay as they were.
    if (LayoutInfo && other.LayoutInfo && LayoutInfo->HasTemplate() && other.LayoutInfo->HasTemplate()) {
        LayoutInfo->CopyContentFrom(*other.LayoutInfo);
    } else {
        SetCopies(other.Copies());
        PixelWidth = other.PixelWidth;
        PixelHeight = other.PixelHeight;
        // SetPicture overwrites SourcePath and DisplayName from the path, so the other line's own
        // values are copied after it.
        SetPicture(other.PicturePath);
        SourcePath = other.SourcePath;
        DisplayName = other.DisplayName;
        CropType = other.CropType;
        Rotation = other.Rotation;
        SetCropToFormat(other.m_cropToFormat);
        CropRect = other.CropRect;
    }
    Refresh();
}

bool TNodeStructure::SelectSurface(int surface, bool dryRun)
{
    const TFormatSpecification *p = Product();
    // A product without a surface, or one already on the requested surface, counts as success and
    // nothing changes.
    if (!p || p->Surface == 0)
        return true;
    if (p->Surface == surface)
        return true;
    const TFormatSpecification *target = nullptr;
    if (m_owner) {
        const TOrderEnvironment &env = m_owner->Environment();
        QList<TFormatSpecification *> candidates;
        if (env.Products)
            candidates += env.Products();
        if (env.HiddenProducts)
            candidates += env.HiddenProducts();
        // Visible products are searched before hidden ones; the first match in the same surface
        // group wins.
        for (const TFormatSpecification *c : candidates)
            if (c->SurfaceGroup == p->SurfaceGroup && c->Surface == surface) {
                target = c;
                break;
            }
    }
    if (!target)
        return false;
    // A dry run only answers whether a product for that surface exists.
    if (!dryRun) {
        SetProduct(target->Code);
        Refresh();
    }
    return true;
}

double TNodeStructure::UnitPrice() const
{
    const TFormatSpecification *p = Product();
    return p ? ColumnUnitPrice(*p, m_copies) : 0.0;
}

double TNodeStructure::LinePrice() const
{
    try {
        const TFormatSpecification *p = Product();
        if (!p)
            return 0.0;
        // Tier-mode products show no line price in the column; 0 is returned.
        if (p->TierMode != 0)
            return 0.0;
        return UnitPrice() * m_copies;
    } catch (const std::exception &) {
        // A failing price calculation shows as 9999.99 instead of raising.
        return 9999.99;
    }
}

QString TNodeStructure::DimensionText(const QString &templateText) const
{
    const TFormatSpecification *p = Product();
    QString text = templateText;
    QString units = QStringLiteral("cm");
    double factor = 1.0;
    if (m_owner) {
        const TOrderEnvironment &env = m_owner->Environment();
        if (text.isEmpty())
            text = env.LanguageText(7004);
        units = env.Units;
        // A unit factor of 0 is treated as 1, so sizes stay in the product's own measure.
        factor = env.UnitFactor == 0 ? 1.0 : env.UnitFactor;
    }
    if (!p)
        return text;
    const double width = LineWidth() * factor;
    // EffectiveHeight may choose a crop type and so is non-const, hence the cast from this const
    // method.
    const double height = const_cast<TNodeStructure *>(this)->EffectiveHeight() * factor;
    // With Round 1 the width is a whole number (15.24 gives "15"), otherwise one decimal ("15.2");
    // the height always has one decimal.
    const QString widthText =
        p->Round == 1 ? QString::number(std::lround(width)) : QString::asprintf("%1.1f", width);
    text.replace(QStringLiteral("$UNITS"), units, Qt::CaseInsensitive);
    text.replace(QStringLiteral("$WIDTH"), widthText, Qt::CaseInsensitive);
    text.replace(QStringLiteral("$HEIGHT"), QString::asprintf("%1.1f", height), Qt::CaseInsensitive);
    return text;
}

QStringList TNodeStructure::ColumnTexts() const
{
    const TFormatSpecification *p = Product();
    if (!p)
        return {QString::number(m_copies), QString(), QString(), QString()};
    return {QString::number(m_copies), p->Name, FormatPrice(UnitPrice()), FormatPrice(LinePrice())};
}

void TNodeStructure::Refresh()
{
    const TFormatSpecification *p = Product();
    // A print line keeps no layout document; a product without a LayoutKind of 0 is left untouched
    // here.
    if (p && p->LayoutKind == 0)
        LayoutInfo.reset(); // a print line keeps no layout
    if (p && p->LayoutKind != 0) {
        if (LayoutInfo && m_owner)
            m_owner->RebuildThumbnail(*this);
    } else if (ThumbnailPending && m_owner) {
        // The line showed a layout rendering before; it shows its own picture again
        // and starts from the default crop of its product.
        ThumbnailPending = false;
        SetCropToFormat(!m_owner->Environment().FullImageStandard);
        CropRect = TCropRect{};
        DefaultCrop();
        m_owner->RebuildThumbnail(*this);
    }
    const bool reportView = m_owner && m_owner->ReportView;
    const QString name = p ? p->Name : QString();
    // Report view shows the first 18 characters of the picture path; LayoutKind 2 shows the
    // product name; else e.g. 3 copies of "10x15 glossy" give "3 * 10x15 glossy", cut at 18
    // characters.
    if (reportView)
        Caption = PicturePath.left(CaptionLength);
    else if (p && p->LayoutKind == 2)
        Caption = name.left(CaptionLength);
    else
        Caption = (QString::number(m_copies) + QStringLiteral(" * ") + name).left(CaptionLength);
    UpdatePrintSize();
    if (m_owner)
        m_owner->NotifyLineRefreshed(this);
}

QStringList TNodeStructure::Pictures() const
{
    if (LayoutInfo)
        return LayoutInfo->PlacedPictures();
    if (PicturePath.isEmpty())
        return {};
    return {PicturePath};
}

TCropSettings TNodeStructure::CropSettings() const
{
    return m_owner ? m_owner->Environment().CropSettings() : TCropSettings{};
}

void TNodeStructure::ChooseCropType()
{
    // An already chosen type is kept; when the chooser throws, the type stays None.
    if (CropType != CropTypeNone)
        return;
    const TFormatSpecification *p = Product();
    if (!p)
        return;
    try {
        CropType = ::ChooseCropType(*p, DisplayedWidth(), DisplayedHeight(), CropSettings());
    } catch (const std::exception &) {
        CropType = CropTypeNone;
    }
}

double TNodeStructure::LineWidth() const
{
    const TFormatSpecification *p = Product();
    return p ? p->Width : 0.0;
}

double TNodeStructure::EffectiveHeight()
{
    const TFormatSpecification *p = Product();
    if (!p)
        return 0.0;
    const TCropSettings settings = CropSettings();
    // With IntelligentAlwaysCrop set, asking for the height first fixes a crop type, which is why
    // this method cannot be const.
    if (settings.IntelligentAlwaysCrop && CropType == CropTypeNone)
        ChooseCropType();
    return ::EffectiveHeight(*p, CropType, CropRect, settings);
}

void TNodeStructure::DefaultCrop()
{
    const TFormatSpecification *p = Product();
    if (!p)
        return;
    // A layout line crops to the aspect of its main picture area, or square when there is none,
    // and hands the crop to the layout.
    if (p->LayoutKind != 0) {
        const QSize aspect = (LayoutInfo && LayoutInfo->HasMainArea())
                                 ? LayoutCropAspect(LayoutInfo->MainAreaSize())
                                 : QSize(1, 1);
        CropRect = DefaultCropRect(aspect, DisplayedWidth(), DisplayedHeight());
        if (LayoutInfo)
            LayoutInfo->SetMainCrop(CropRect);
    } else {
        const double height = EffectiveHeight();
        // A print line crops to the product's width against its effective height, measured on the
        // rotated picture.
        const QSize aspect = PrintCropAspect(p->Width, height, DisplayedWidth(), DisplayedHeight());
        CropRect = DefaultCropRect(aspect, DisplayedWidth(), DisplayedHeight());
        ChooseCropType();
    }
    UpdatePrintSize();
}

void TNodeStructure::SetCropType(int type)
{
    // Values outside the known crop types are clamped to the nearest end of the range, then the
    // default crop is rebuilt for the new type.
    CropType = std::clamp(type, int(CropTypeNone), int(CropTypeTotalFree));
    DefaultCrop();
}

void TNodeStructure::UpdatePrintSize()
{
    const TFormatSpecification *p = Product();
    if (!p) {
        PrintShort = PrintLong = 0;
        return;
    }
    // The print size follows the product, the crop flag and the rotated pixel size; without a
    // product both sides are 0.
    const TPrintSize size =
        UncroppedPrintSize(p->Width, EffectiveHeight(), CropToFormat(), DisplayedWidth(), DisplayedHeight());
    PrintShort = size.Short;
    PrintLong = size.Long;
}

TQualityRating TNodeStructure::RatePictureQuality()
{
    try {
        const TFormatSpecification *p = Product();
        if (!p)
            return TQualityRating::None;
        TQualityInput input;
        input.DotsPerCm = p->DotsPerCm;
        input.MaxSize = p->MaxSize;
        input.GoodPercent = p->QualityGood;
        input.FairPercent = p->QualityFair;
        input.CropToFormat = CropToFormat();
        input.Crop = CropRect;
        input.DisplayedWidth = DisplayedWidth();
        input.DisplayedHeight = DisplayedHeight();
        // A layout line is rated against its main area in cm, or against 1 x 1 when the layout has
        // no main area.
        if (p->LayoutKind != 0) {
            const QSizeF area =
                (LayoutInfo && LayoutInfo->HasMainArea()) ? LayoutInfo->MainAreaSize() : QSizeF(1, 1);
            input.PrintWidth = area.width();
            input.PrintHeight = area.height();
            input.Layout = true;
        } else {
            input.PrintWidth = p->Width;
            input.PrintHeight = EffectiveHeight();
        }
        return QualityRating(input);
    } catch (const std::exception &) {
        return TQualityRating::None;
    }
}

QString TNodeStructure::PictureInformationText()
{
    if (!m_owner)
        return {};
    const TOrderEnvironment &env = m_owner->Environment();
    const bool cropped = CropToFormat();
    QString text = env.LanguageText(cropped ? 1701 : 1702);
    // Cropped text shows the crop rectangle's size as positive numbers; uncropped text shows the
    // rotated picture size.
    const int cropWidth = cropped ? std::abs(CropRect.Width()) : DisplayedWidth();
    const int cropHeight = cropped ? std::abs(CropRect.Height()) : DisplayedHeight();
    const TQualityRating rating = RatePictureQuality();
    // Rating None maps to 0, which makes the quality placeholder empty.
    const int ratingText = rating == TQualityRating::Good   ? 1621
                           : rating == TQualityRating::Fair ? 1622
                           : rating == TQualityRating::Poor ? 1630
                                                            : 0;
    text.replace(QStringLiteral("$IMGNAME"), DisplayName, Qt::CaseInsensitive);
    text.replace(QStringLiteral("$CROPWIDTH"), QString::number(cropWidth), Qt::CaseInsensitive);
    text.replace(QStringLiteral("$CROPHEIGHT"), QString::number(cropHeight), Qt::CaseInsensitive);
    text.replace(QStringLiteral("$WIDTH"), QString::number(PixelWidth), Qt::CaseInsensitive);
    text.replace(QStringLiteral("$HEIGHT"), QString::number(PixelHeight), Qt::CaseInsensitive);
    const QString quality = QStringLiteral("$QUALITY");
    // Only the first $QUALITY gets the rating text; any further ones are removed below.
    const qsizetype at = text.indexOf(quality, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.replace(at, quality.size(), ratingText ? env.LanguageText(ratingText) : QString());
    text.remove(quality, Qt::CaseInsensitive);
    return text;
}

QString TNodeStructure::LayoutFolderName()
{
    if (!LayoutTempName.isEmpty())
        return LayoutTempName;
    // The current milliseconds as before, made unique: a name already handed out in
    // this run or already present below "tmp" moves on to the next number.
    const QString tmp = Paths().DataFolder() + QStringLiteral("tmp/");
    // The lock covers both the check and the insert, so two threads never take the same name.
    std::lock_guard<std::mutex> lock(ReservedLayoutNamesMutex());
    std::set<QString> &reserved = ReservedLayoutNames();
    // Milliseconds since the epoch, counted upward past taken names: if 1000 is reserved or exists
    // as a folder, 1001 is tried next.
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    QString name = QString::number(stamp);
    while (reserved.count(name) || QFileInfo::exists(tmp + name))
        name = QString::number(++stamp);
    reserved.insert(name);
    LayoutTempName = name;
    return name;
}

QString TNodeStructure::ClaimLayoutFolderName(const QString &preferred)
{
    {
        const QString tmp = Paths().DataFolder() + QStringLiteral("tmp/");
        std::lock_guard<std::mutex> lock(ReservedLayoutNamesMutex());
        std::set<QString> &reserved = ReservedLayoutNames();
        // The block ends the lock before LayoutFolderName takes the same non-recursive mutex
        // again, which would otherwise block forever.
        if (!preferred.isEmpty() && !reserved.count(preferred) && !QFileInfo::exists(tmp + preferred)) {
            reserved.insert(preferred);
            LayoutTempName = preferred;
            return preferred;
        }
    }
    // The cache is cleared so LayoutFolderName makes a new name instead of answering the old one.
    LayoutTempName.clear();
    return LayoutFolderName();
}

std::unique_ptr<TNodeStructure> TNodeStructure::CloneAsPart() const
{
    // The part has the same owner, but IsPart keeps its copies out of the counters and its
    // destructor from deleting the picture; the layout document is not copied.
    auto part = std::make_unique<TNodeStructure>(m_owner);
    part->LayoutTempName = LayoutTempName;
    part->PrintShort = PrintShort;
    part->PrintLong = PrintLong;
    part->CropType = CropType;
    part->TierIndex = TierIndex;
    part->IsPart = true;
    part->PreparedFile = PreparedFile;
    part->Prepared = Prepared;
    part->StoredOrderName = StoredOrderName;
    part->StoreFile = StoreFile;
    part->DisplayName = DisplayName;
    part->ExportPath = ExportPath;
    part->PicturePath = PicturePath;
    part->SourcePath = SourcePath;
    part->ShortPath = ShortPath;
    part->ImageIndex = ImageIndex;
    part->PixelWidth = PixelWidth;
    part->PixelHeight = PixelHeight;
    part->LabCrop = LabCrop;
    part->CropRect = CropRect;
    part->LabCropRect = LabCropRect;
    part->Rotation = Rotation;
    part->ThumbnailPending = ThumbnailPending;
    part->PreviewWidth = PreviewWidth;
    part->PreviewHeight = PreviewHeight;
    part->Caption = Caption;
    part->LayoutLocked = LayoutLocked;
    // A part of a part still points at the first line, not at the intermediate part.
    part->PartOf = PartOf ? PartOf : this;
    part->m_copies = m_copies;
    part->m_productCode = m_productCode;
    part->m_cropToFormat = m_cropToFormat;
    return part;
}

// ---------------------------------------------------------------------------
// Compatibilities

QString TCompatibilities::PairText(int a, int b)
{
    // The smaller number comes first, so (5, 2) and (2, 5) both give "2-5" and one entry serves
    // both orders.
    return QString::number(std::min(a, b)) + QLatin1Char('-') + QString::number(std::max(a, b));
}

void TCompatibilities::Add(int a, int b)
{
    m_pairs.insert(PairText(a, b));
}

bool TCompatibilities::IsCompatible(int a, int b) const
{
    return m_pairs.count(PairText(a, b)) > 0;
}

void TCompatibilities::LoadFromProductList(const QString &productListPath)
{
    Clear();
    if (!QFileInfo::exists(productListPath))
        return;
    const TTnTIniFile ini(productListPath);
    const QString section = QStringLiteral("COMPAT");
    // Keys COMPAT0, COMPAT1, ... are read in order until one has no semicolon, which includes the
    // first missing key since its default is empty.
    for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
        const QString value = ini.ReadString(section, section + QString::number(n), QString());
        const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
        if (semicolon < 0)
            break;
        int group = 0;
        // A key whose group is no number is skipped, and reading goes on with the next key.
        if (!TryStrToInt(value.left(semicolon).trimmed(), group))
            continue;
        const QStringList others = value.mid(semicolon + 1).split(QLatin1Char(','));
        for (const QString &text : others) {
            int other = 0;
            if (!TryStrToInt(text.trimmed(), other))
                break; // the rest of this key is not read
            Add(group, other);
        }
    }
}

// ---------------------------------------------------------------------------
// Tier splitter

std::vector<std::unique_ptr<TNodeStructure>>
TOrderItemSplitter::Split(const QList<const TNodeStructure *> &lines)
{
    std::vector<std::unique_ptr<TNodeStructure>> result;
    std::map<QString, TUsedPrints> used;
    // Lines without a product or without tier mode are copied whole; tier-mode lines share one
    // record per product code, so earlier lines' copies count toward later lines' tiers.
    for (const TNodeStructure *line : lines) {
        try {
            const TFormatSpecification *p = line->Product();
            if (!p || p->TierMode == 0) {
                result.push_back(line->CloneAsPart());
                continue;
            }
            auto found = used.find(p->Code);
            if (found == used.end()) {
                TUsedPrints record;
                // Threshold[1..4] hold Limit1..Limit4 and Threshold[5] is unbounded; index 0 stays
                // unused because tiers start at 1.
                const int limits[4] = {p->Limit1, p->Limit2, p->Limit3, p->Limit4};
                for (int t = 0; t < 4; ++t)
                    record.Threshold[t + 1] = limits[t];
                record.Threshold[5] = std::numeric_limits<qint64>::max();
                found = used.emplace(p->Code, record).first;
            }
            SplitLine(*line, found->second, result);
        } catch (const std::exception &e) {
            LogFile().LogException(QStringLiteral("TOrderItemSplitter"), QStringLiteral("Split"),
                                   QString::fromLocal8Bit(e.what()));
        }
    }
    return result;
}

void TOrderItemSplitter::SplitLine(const TNodeStructure &line, TUsedPrints &used,
                                   std::vector<std::unique_ptr<TNodeStructure>> &result)
{
    // Each part carries its tier and copies set without counter updates, since the original line
    // already counted them.
    const auto part = [&](int tier, qint64 copies) {
        auto p = line.CloneAsPart();
        p->TierIndex = tier;
        p->SetCopiesUncounted(int(copies));
        result.push_back(std::move(p));
    };
    // Negative copies count as 0; a line with 0 copies still yields one part with 0 copies.
    qint64 copies = std::max(0, line.Copies());
    for (;;) {
        const qint64 threshold =
            used.Tier >= 5 ? std::numeric_limits<qint64>::max() : used.Threshold[used.Tier];
        // With Limit1=10 and Limit2=50 and nothing used, 15 copies do not fit tier 1 (15 is not
        // below 10); 9 go to tier 1, then 9+6 is below 50, so 6 go to tier 2 and Used becomes 15.
        if (used.Tier >= 5 || used.Used + copies < threshold) {
            part(used.Tier, copies);
            used.Used += copies;
            return;
        }
        // The tier is full: what still fits goes into it, the rest into the next tier.
        // A tier that is exactly full, or whose limit lies at or below the prints
        // already counted (limits out of order in the dealer's file), takes nothing.
        const qint64 room = threshold - used.Used - 1;
        const int tier = used.Tier;
        ++used.Tier;
        // Example: Used 9 at a threshold of 10 gives room 0, so the tier is skipped and the loop
        // tries the next one with the same copies.
        if (room <= 0)
            continue;
        part(tier, room);
        used.Used += room;
        copies -= room;
    }
}
