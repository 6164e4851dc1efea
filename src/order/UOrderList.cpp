/*
 * Keeps the lines of one order as owned TNodeStructure objects, with a sorted selection of line
 * indexes and a list of thumbnail slots that lines refer to by ImageIndex. Every edit ends in
 * MarkChanged, which emits OrderChanged at once or, while a bulk load is open, once when the
 * outermost bulk load ends. Product lookup, configuration, texts, layouts, picture measuring and
 * thumbnails all come through the TOrderEnvironment functions, which DefaultOrderEnvironment fills
 * from the running program. Adding pictures goes through preselection, measuring, insertion,
 * selection, default crop and refresh. Product changes first pass CheckCompatibility, which tests
 * product groups and then categories.
 */
#include "order/UOrderList.h"

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UNumberText.h"
#include "images/UImageLibrary.h"
#include "layouts/ULayoutInformation.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <exception>

namespace {

const QString kSource = QStringLiteral("TOrderList");

// A product counts as a layout product only when it exists and has a non-zero LayoutKind, so a
// null product is treated as a print product by every check below.
bool IsLayoutProduct(const TFormatSpecification *p)
{
    return p && p->LayoutKind != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Environment

QString TOrderEnvironment::LanguageText(int number) const
{
    // Without a text source the number itself is shown, e.g. 10010 becomes "#10010", so a message
    // never comes out empty.
    return Text ? Text(number) : QStringLiteral("#") + QString::number(number);
}

// Plain values such as limits and flags are read once here; the functions look up the catalogue,
// texts and registry each time they are called.
TOrderEnvironment DefaultOrderEnvironment()
{
    TOrderEnvironment env;
    env.FindProduct = [](const QString &code) { return ::FindProduct(code); };
    env.Products = [] { return Catalogue().FiledProducts(); };
    env.HiddenProducts = [] { return Catalogue().FilteredOut(); };
    const TIndividualization &config = Individualization();
    env.IntelligentAlwaysCrop = config.CS_INTELLIGENTALWAYSCROP;
    env.AllowMixingOfCategories = config.CS_ALLOWMIXINGOFCATEGORIES;
    env.FormatChangeWarning = config.CS_FORMATCHANGEWARNING;
    // A configured MaxOrderPerPrint of zero or less means 100 copies per line.
    env.MaxOrderPerPrint = config.CS_MAXORDERPERPRINT > 0 ? config.CS_MAXORDERPERPRINT : 100;
    env.Units = config.CS_UNITSOFMESSUREMENT;
    env.UnitFactor = config.UnitFactor();
    // The user settings, with the configured defaults when none is stored.
    env.DefaultCropType =
        StrToIntDef(ReadUserSetting(QStringLiteral("Start"), QStringLiteral("IntelligentAlwaysCrop")),
                    config.CS_INTELLIGENTALWAYSCROPDEFAULT);
    // The stored "FullImgStd" value wins over the configured option; any non-zero number turns the
    // full-image standard on.
    env.FullImageStandard =
        StrToIntDef(ReadUserSetting(QStringLiteral("Start"), QStringLiteral("FullImgStd")),
                    config.CS_FULLIMGSTDOPT) != 0;
    env.AlwaysAskFormat = StrToIntDef(ReadUserSetting(QStringLiteral("Start"), QStringLiteral("ShowAppDlg")),
                                      config.CS_ALWAYSFORMATSELECTION) != 0;
    env.Text = [](int number) { return Languages().Text(number); };
    env.CreateLayout = [](const TFormatSpecification &product, const QString &folder) -> std::unique_ptr<ILineLayout> {
        return TLayoutInformation::Create(product, folder);
    };
    // The product argument is not used: opening reads the layout from its main file alone.
    env.OpenLayout = [](const TFormatSpecification &, const QString &mainFile) -> std::unique_ptr<ILineLayout> {
        return TLayoutInformation::Open(mainFile);
    };
    env.WriteUserSetting = [](const QString &section, const QString &name, const QString &value) {
        Registry().WriteString(section, name, value);
    };
    // The size the file reports; a file whose header says nothing is decoded.
    env.ReadPictureSize = [](const QString &path, int &width, int &height) {
        TImageFileInfo info;
        // A header that cannot be read counts as one that says nothing, so the decode below still
        // runs.
        try {
            info = TImageLibrary::FileInfo(path);
        } catch (const std::exception &) {
            info = TImageFileInfo{};
        }
        if (info.Width <= 0 || info.Height <= 0) {
            // Only the Width and Height of the decoded picture are kept; the 64×64 size returned
            // by the callback plays no part in them.
            const TDecodedPicture decoded = TImageLibrary::Load(path, [](int, int) { return QSize(64, 64); });
            info.Width = decoded.Width;
            info.Height = decoded.Height;
        }
        width = info.Width;
        height = info.Height;
        // False when neither the header nor the decode gives a positive size, e.g. a 0×0 result.
        return width > 0 && height > 0;
    };
    // A configured thumbnail width or height of zero or less falls back to 100 pixels for that
    // side.
    const QSize cell(config.CS_THUMBNAILWIDTH > 0 ? config.CS_THUMBNAILWIDTH : 100,
                     config.CS_THUMBNAILHEIGHT > 0 ? config.CS_THUMBNAILHEIGHT : 100);
    env.MakeThumbnail = [cell](const QString &path, int rotation, bool wholeOnly) {
        return RebuildOrderThumbnail(path, cell, rotation, wholeOnly);
    };
    return env;
}

// ---------------------------------------------------------------------------
// Order list

namespace {
// The order whose name answers language text 900002: the one made last (the program has one).
const TOrderList *g_namedOrder = nullptr;
} // namespace

TOrderList::TOrderList(TOrderEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment))
{
    // Each new list takes over text 900002, so a list made later replaces an earlier one as the
    // named order.
    g_namedOrder = this;
    // The text is produced when it is asked for, so it follows CurrentOrderName as that changes.
    SetRuntimeText(900002, [] { return g_namedOrder ? g_namedOrder->CurrentOrderName : QString(); });
}

TOrderList::~TOrderList()
{
    // Only the registered list clears the text, so destroying an older list leaves the newer
    // list's text in place.
    if (g_namedOrder == this) {
        g_namedOrder = nullptr;
        SetRuntimeText(900002, {});
    }
    // Lines leave one by one so that each still sees the others (shared pictures).
    while (!m_lines.empty())
        TakeLine(Count() - 1).reset();
}

IOrderPrompts &TOrderList::Prompts()
{
    // Without installed prompts the silent prompts answer, so operations can run without a user
    // interface.
    return m_prompts ? *m_prompts : m_silent;
}

TNodeStructure *TOrderList::Line(int index) const
{
    // Any index outside the list, negative included, gives null.
    return index >= 0 && index < Count() ? m_lines[size_t(index)].get() : nullptr;
}

int TOrderList::IndexOf(const TNodeStructure *line) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_lines[size_t(i)].get() == line)
            return i;
    // -1 when the line is not in this list, e.g. a line not yet inserted.
    return -1;
}

QList<const TNodeStructure *> TOrderList::ConstLines() const
{
    QList<const TNodeStructure *> lines;
    lines.reserve(Count());
    for (const auto &line : m_lines)
        lines.append(line.get());
    return lines;
}

std::unique_ptr<TNodeStructure> TOrderList::NewLine()
{
    // The new line knows this list from the start but is not part of it until Insert.
    return std::make_unique<TNodeStructure>(this);
}

TNodeStructure *TOrderList::Insert(std::unique_ptr<TNodeStructure> line, int position)
{
    // Insert sets the owner to this list for whatever line it is given.
    line->SetOwner(this);
    TNodeStructure *raw = line.get();
    // A position below zero or past the end appends: with 3 lines, position 7 inserts at index 3.
    const int index = (position < 0 || position > Count()) ? Count() : position;
    m_lines.insert(m_lines.begin() + index, std::move(line));
    // Selected indexes at or after the insertion move up by one so they still name the same lines:
    // selection {1,4} with an insert at 2 becomes {1,5}.
    for (int &selected : m_selection)
        if (selected >= index)
            ++selected;
    // LineInserted goes out even during a bulk load; only OrderChanged is held back by
    // MarkChanged.
    Q_EMIT LineInserted(index);
    MarkChanged();
    return raw;
}

std::unique_ptr<TNodeStructure> TOrderList::TakeLine(int index)
{
    // Precondition: index must name a line. TakeLine emits nothing and marks nothing changed;
    // Remove, Clear and the destructor add the signals they need.
    std::unique_ptr<TNodeStructure> line = std::move(m_lines[size_t(index)]);
    m_lines.erase(m_lines.begin() + index);
    QList<int> selection;
    // The taken index leaves the selection and later ones move down: {1,3,5} taking 3 gives {1,4}.
    for (int selected : std::as_const(m_selection))
        if (selected != index)
            selection.append(selected > index ? selected - 1 : selected);
    m_selection = selection;
    return line;
}

void TOrderList::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The line is destroyed only after it is out of m_lines.
    TakeLine(index).reset();
    Q_EMIT LineRemoved(index);
    MarkChanged();
}

void TOrderList::Clear()
{
    // An empty list emits nothing and stays marked as it was.
    if (m_lines.empty())
        return;
    while (!m_lines.empty())
        TakeLine(Count() - 1).reset();
    m_selection.clear();
    // The thumbnail slots go too, so lines added afterwards allocate from slot 0 again.
    m_thumbnails.clear();
    Q_EMIT OrderCleared();
    MarkChanged();
}

void TOrderList::SetSelection(const QList<int> &indexes)
{
    QList<int> selection;
    // Out-of-range and duplicate indexes are dropped and the rest sorted: {5,2,2,-1} on 4 lines
    // gives {2}.
    for (int index : indexes)
        if (index >= 0 && index < Count() && !selection.contains(index))
            selection.append(index);
    std::sort(selection.begin(), selection.end());
    m_selection = selection;
    // Emitted even when the new selection equals the old one.
    Q_EMIT SelectionChanged();
}

void TOrderList::Select(int index)
{
    // Replaces the whole selection; an index of -1 leaves nothing selected.
    SetSelection({index});
}

QList<TNodeStructure *> TOrderList::SelectedLines() const
{
    QList<TNodeStructure *> lines;
    for (int index : m_selection)
        if (TNodeStructure *line = Line(index))
            lines.append(line);
    return lines;
}

void TOrderList::AdjustProductCounter(const QString &code, int delta)
{
    // An unknown code, or no lookup function, counts nothing.
    TFormatSpecification *p = m_env.FindProduct ? m_env.FindProduct(code) : nullptr;
    if (!p)
        return;
    // The counter never goes below zero: 2 with delta -5 gives 0.
    p->OrderedCount = std::max<qint64>(p->OrderedCount + delta, 0);
}

void TOrderList::RecountProducts()
{
    // Hidden products are reset too, so a product filtered out of the catalogue still loses its
    // old count.
    QList<TFormatSpecification *> products;
    if (m_env.Products)
        products += m_env.Products();
    if (m_env.HiddenProducts)
        products += m_env.HiddenProducts();
    for (TFormatSpecification *p : products)
        p->OrderedCount = 0;
    // Parts are not counted; every other line adds its copies, so two lines of one code with 3 and
    // 2 copies give 5.
    for (const auto &line : m_lines)
        if (!line->IsPart)
            AdjustProductCounter(line->ProductCode(), line->Copies());
}

void TOrderList::ProductListReloaded(const QString &productListPath)
{
    // Counters come first, then the compatibility rules of the new product list, then each line
    // refreshes against the reloaded products.
    RecountProducts();
    m_compatibilities.LoadFromProductList(productListPath);
    TBulkLoad bulk(*this);
    for (const auto &line : m_lines)
        line->Refresh();
    MarkChanged();
}

TNodeStructure *TOrderList::FirstLineWithProduct(const TFormatSpecification *product) const
{
    // A null product matches nothing, not even lines that have no product.
    if (!product)
        return nullptr;
    for (const auto &line : m_lines)
        if (line->Product() == product)
            return line.get();
    return nullptr;
}

QList<int> TOrderList::PoorPrintLines() const
{
    QList<int> poor;
    for (int i = 0; i < Count(); ++i) {
        TNodeStructure *line = Line(i);
        // Only print lines are rated, so layout lines never appear in the result.
        if (line->IsPrintLine() && line->RatePictureQuality() == TQualityRating::Poor)
            poor.append(i);
    }
    return poor;
}

void TOrderList::BeginBulkLoad()
{
    // Bulk loads nest by depth; only the end that brings the depth back to zero may emit.
    ++m_bulkDepth;
}

void TOrderList::EndBulkLoad()
{
    // An end without a matching begin is ignored, so the depth never goes negative.
    if (m_bulkDepth == 0)
        return;
    // One OrderChanged stands for every change made inside the bulk load, and none is sent when
    // nothing changed.
    if (--m_bulkDepth == 0 && m_changedDuringBulk) {
        m_changedDuringBulk = false;
        Q_EMIT OrderChanged();
    }
}

void TOrderList::MarkChanged()
{
    // Every change drops SentOrderId, so the id of an earlier sending no longer stands for the
    // edited order.
    ChangedSinceSaved = true;
    SentOrderId.clear();
    if (BulkLoading()) {
        m_changedDuringBulk = true;
        return;
    }
    Q_EMIT OrderChanged();
}

void TOrderList::NotifyLineRefreshed(const TNodeStructure *line)
{
    const int index = IndexOf(line);
    // A line not in the list emits nothing, e.g. one refreshed before its Insert.
    if (index >= 0)
        Q_EMIT LineRefreshed(index);
}

int TOrderList::AllocateThumbnailSlot()
{
    // Slots only grow: removing a line does not free its slot; only Clear empties them.
    m_thumbnails.emplace_back();
    return int(m_thumbnails.size()) - 1;
}

void TOrderList::SetThumbnail(int slot, const QImage &image)
{
    // A slot outside the list is ignored.
    if (slot >= 0 && slot < int(m_thumbnails.size()))
        m_thumbnails[size_t(slot)] = image;
}

QImage TOrderList::Thumbnail(int slot) const
{
    return slot >= 0 && slot < int(m_thumbnails.size()) ? m_thumbnails[size_t(slot)] : QImage();
}

void TOrderList::RebuildThumbnail(TNodeStructure &line)
{
    // Without a thumbnail maker the line keeps its thumbnail and sizes.
    if (!m_env.MakeThumbnail)
        return;
    try {
        TOrderThumbnail thumbnail;
        if (line.LayoutInfo) {
            // A layout line shows its first page, rendered by the layout.
            const QString rendering = line.LayoutInfo->RenderThumbnail();
            if (rendering.isEmpty())
                return;
            thumbnail = m_env.MakeThumbnail(rendering, 0, true);
            if (thumbnail.Bitmap.isNull())
                return;
            // A layout thumbnail sets the preview size and marks the thumbnail pending; the pixel
            // size of the line stays as it was.
            line.PreviewWidth = thumbnail.Width;
            line.PreviewHeight = thumbnail.Height;
            line.ThumbnailPending = true;
        } else {
            if (line.PicturePath.isEmpty())
                return;
            thumbnail = m_env.MakeThumbnail(line.PicturePath, line.Rotation, false);
            // For a picture the maker's size updates the pixel size even when its bitmap comes
            // back null.
            if (thumbnail.Width > 0 && thumbnail.Height > 0) {
                line.PixelWidth = thumbnail.Width;
                line.PixelHeight = thumbnail.Height;
            }
            if (thumbnail.Bitmap.isNull())
                return;
        }
        // A line without a valid slot, e.g. ImageIndex -1, gets a new one here.
        if (line.ImageIndex < 0 || line.ImageIndex >= int(m_thumbnails.size()))
            line.ImageIndex = AllocateThumbnailSlot();
        SetThumbnail(line.ImageIndex, thumbnail.Bitmap);
    } catch (const std::exception &e) {
        // Errors are logged and not thrown, so a failed thumbnail does not stop adding or changing
        // lines.
        LogFile().LogException(kSource, QStringLiteral("RebuildThumbnail"), QString::fromLocal8Bit(e.what()));
    }
}

// ---------------------------------------------------------------------------
// Operations

bool TOrderList::MeasurePicture(TNodeStructure &line, const QString &path)
{
    // A missing or throwing size reader, or a non-positive size, gives false and leaves the line's
    // pixel size unchanged.
    int width = 0, height = 0;
    try {
        if (!m_env.ReadPictureSize || !m_env.ReadPictureSize(path, width, height))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    if (width <= 0 || height <= 0)
        return false;
    line.PixelWidth = width;
    line.PixelHeight = height;
    return true;
}

QList<TFormatSpecification *> TOrderList::PreselectionProducts() const
{
    QList<TFormatSpecification *> products =
        m_env.Products ? m_env.Products() : QList<TFormatSpecification *>();
    // Stable order by section number, then by display label within a section.
    std::stable_sort(products.begin(), products.end(),
                     [](const TFormatSpecification *a, const TFormatSpecification *b) {
                         if (a->SectionNumber != b->SectionNumber)
                             return a->SectionNumber < b->SectionNumber;
                         return a->DisplayLabel() < b->DisplayLabel();
                     });
    QList<TFormatSpecification *> offered;
    for (TFormatSpecification *p : products) {
        // A SurfaceFilter of 0 offers every surface, and a product with surface 0 passes any
        // filter.
        if (m_env.SurfaceFilter != 0 && p->Surface != 0 && p->Surface != m_env.SurfaceFilter)
            continue;
        // Silent check: products that clash with the current lines are left out without a message.
        if (!const_cast<TOrderList *>(this)->CheckCompatibility(p->Code, false, true))
            continue;
        offered.append(p);
    }
    return offered;
}

bool TOrderList::ChoosePreselection(QString &productCode, int &copies)
{
    // The remembered product is the last chosen preselection, as long as the lookup still finds
    // it.
    TFormatSpecification *remembered = PreselectedProductCode.isEmpty() || !m_env.FindProduct
                                           ? nullptr
                                           : m_env.FindProduct(PreselectedProductCode);
    TFormatChoice choice;
    choice.DontShowAgain = !m_env.AlwaysAskFormat;
    // With the dialog switched off and a remembered product, that product is used without asking
    // and copies stay as given.
    if (choice.DontShowAgain && remembered) {
        productCode = remembered->Code;
        return true;
    }
    choice.Offered = PreselectionProducts();
    choice.Preselected =
        remembered ? remembered : (m_env.FindProduct ? m_env.FindProduct(CurrentProductCode) : nullptr);
    choice.MaxCopies = m_env.MaxOrderPerPrint;
    // Copies start clamped to 1..MaxOrderPerPrint: 0 becomes 1, 250 with a maximum of 100 becomes
    // 100.
    choice.Copies = std::clamp(copies, 1, std::max(1, m_env.MaxOrderPerPrint));
    // Cancelling, or confirming without a product, returns false with productCode and copies
    // unchanged.
    if (!Prompts().ChooseFormat(choice) || !choice.Chosen)
        return false;
    productCode = choice.Chosen->Code;
    copies = std::clamp(choice.Copies, 1, std::max(1, m_env.MaxOrderPerPrint));
    PreselectedProductCode = productCode;
    // The dialog's "don't show again" choice goes both into the environment and into the user
    // setting "ShowAppDlg".
    m_env.AlwaysAskFormat = !choice.DontShowAgain;
    if (m_env.WriteUserSetting)
        m_env.WriteUserSetting(QStringLiteral("Start"), QStringLiteral("ShowAppDlg"),
                               m_env.AlwaysAskFormat ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

TOrderList::TAddResult TOrderList::AddPictures(const QStringList &files, const QString &productCode,
                                               int copies, int position, bool allowPreselection,
                                               bool showProgress)
{
    TAddResult result;
    // An empty file list returns an empty result without asking anything.
    if (files.isEmpty())
        return result;
    QString code = productCode;
    // Without a product code the user is asked when allowed and the dialog is on; otherwise
    // CurrentProductCode is used.
    if (code.isEmpty()) {
        if (allowPreselection && m_env.AlwaysAskFormat) {
            if (!ChoosePreselection(code, copies)) {
                result.Cancelled = true;
                return result;
            }
        } else {
            code = CurrentProductCode;
        }
    }
    const TFormatSpecification *product = m_env.FindProduct ? m_env.FindProduct(code) : nullptr;
    // A progress display only for more than 5 files, e.g. 6.
    const bool progress = showProgress && files.size() > 5;
    if (progress)
        Prompts().ProgressBegin(int(files.size()), true);
    TBulkLoad bulk(*this);
    try {
        for (int i = 0; i < files.size(); ++i) {
            const QString &file = files.at(i);
            auto line = NewLine();
            line->SetPicture(file);
            line->DisplayName = QFileInfo(file).fileName();
            // Picture-set products always crop to the format; other products crop unless the
            // full-image standard is on.
            const bool picset = product && product->ProductType.contains(QLatin1String("picset"));
            line->SetCropToFormat(picset || !m_env.FullImageStandard);
            line->CropRect = TCropRect{};
            // An unreadable file is reported with text 10010, listed in Unreadable and not added.
            if (!MeasurePicture(*line, file)) {
                // The file stays where it is, whatever folder it lies in.
                line->PicturePath.clear();
                result.Unreadable.append(file);
                Prompts().Message(TMessageKind::Error, m_env.LanguageText(10010) + QLatin1Char('\r') + file,
                                  TMessageButtons::Ok);
            } else {
                if (product)
                    line->SetProduct(product->Code);
                line->SetCopies(copies);
                line->ImageIndex = AllocateThumbnailSlot();
                RebuildThumbnail(*line);
                // With a position, each added picture goes after the one before: position 2 with
                // three pictures fills 2, 3 and 4, and unreadable files take no place.
                const int at = position >= 0 ? position + result.Added : -1;
                TNodeStructure *added = Insert(std::move(line), at);
                // Each added line becomes the only selected one, so after the loop the last added
                // line is selected.
                Select(IndexOf(added));
                // Only print products get the default crop; an unknown product gets none.
                if (product && product->LayoutKind == 0)
                    added->DefaultCrop();
                added->Refresh();
                result.Lines.append(added);
                ++result.Added;
            }
            // A cancelled progress stops after the current file; lines already added stay.
            if (progress && !Prompts().ProgressStep(i + 1)) {
                result.Cancelled = true;
                break;
            }
        }
    } catch (...) {
        // The progress display is closed before the error goes on to the caller.
        if (progress)
            Prompts().ProgressEnd();
        throw;
    }
    if (progress)
        Prompts().ProgressEnd();
    return result;
}

bool TOrderList::CheckCompatibility(const QString &productCode, bool ignoreSelected, bool silent)
{
    // An empty order accepts any code, even an unknown one.
    if (IsEmpty())
        return true;
    const TFormatSpecification *p = m_env.FindProduct ? m_env.FindProduct(productCode) : nullptr;
    // Otherwise an unknown code is always rejected.
    if (!p)
        return false;
    QList<const TFormatSpecification *> others;
    for (int i = 0; i < Count(); ++i) {
        // With ignoreSelected the selected lines, the ones about to take the new product, don't
        // count against it.
        if (ignoreSelected && m_selection.contains(i))
            continue;
        if (const TFormatSpecification *q = Line(i)->Product())
            others.append(q);
    }
    // Lines of the same product group always fit; other groups must be compatible under the rules
    // loaded from the product list, else text 21105.
    for (const TFormatSpecification *q : others)
        if (q->ProductGroup != p->ProductGroup &&
            !m_compatibilities.IsCompatible(p->ProductGroup, q->ProductGroup)) {
            if (!silent)
                Prompts().Message(TMessageKind::Warning, m_env.LanguageText(21105), TMessageButtons::Ok);
            return false;
        }
    // When mixing is allowed the category rule below is skipped.
    if (m_env.AllowMixingOfCategories)
        return true;
    // Two print products clash only when both have a Category2 and they differ; an empty category
    // fits any (text 21114).
    for (const TFormatSpecification *q : others)
        if (!IsLayoutProduct(p) && !IsLayoutProduct(q) && !p->Category2.isEmpty() &&
            !q->Category2.isEmpty() && p->Category2 != q->Category2) {
            if (!silent)
                Prompts().Message(TMessageKind::Warning, m_env.LanguageText(21114), TMessageButtons::Ok);
            return false;
        }
    return true;
}

TNodeStructure *TOrderList::AddEmptyLine(const QString &productCode, int copies, bool silent,
                                         bool createLayout)
{
    // Null when the product does not fit the current lines.
    if (!CheckCompatibility(productCode, false, silent))
        return nullptr;
    auto line = NewLine();
    line->SetProduct(productCode);
    line->SetCopies(copies);
    line->ImageIndex = AllocateThumbnailSlot();
    const TFormatSpecification *p = line->Product();
    // A layout line always crops to its format.
    if (IsLayoutProduct(p))
        line->SetCropToFormat(true);
    if (IsLayoutProduct(p) && createLayout && m_env.CreateLayout) {
        // The layout gets its own folder under the "tmp" data folder, created before the layout is
        // made.
        const QString folder = Paths().DataSubfolder(QStringLiteral("tmp")) + line->LayoutFolderName();
        QDir().mkpath(folder);
        line->LayoutInfo = m_env.CreateLayout(*p, folder);
    }
    TNodeStructure *added = Insert(std::move(line));
    Select(IndexOf(added));
    added->Refresh();
    return added;
}

void TOrderList::DuplicateSelected()
{
    // The sources are taken first because each AddEmptyLine replaces the selection.
    const QList<TNodeStructure *> sources = SelectedLines();
    TBulkLoad bulk(*this);
    for (TNodeStructure *source : sources) {
        // Lines with neither a picture nor a layout are not duplicated, and a copy rejected by the
        // compatibility check is skipped.
        if (!source->HasPicture() && !source->LayoutInfo)
            continue;
        TNodeStructure *copy = AddEmptyLine(source->ProductCode(), source->Copies());
        if (copy)
            copy->CopyAttributesFrom(*source);
    }
}

bool TOrderList::DeleteSelected(bool ask)
{
    if (m_selection.isEmpty())
        return false;
    // The user is asked with text 1027; any answer but Yes cancels.
    if (ask && Prompts().Message(TMessageKind::Confirmation, m_env.LanguageText(1027),
                                 TMessageButtons::YesNo) != TMessageAnswer::Yes)
        return false;
    QList<int> indexes = m_selection;
    // Highest index first so each removal leaves the remaining indexes valid: {1,3} removes 3,
    // then 1.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    TBulkLoad bulk(*this);
    for (int index : indexes)
        Remove(index);
    return true;
}

void TOrderList::ChangeCopiesOfSelected(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Empty or non-numeric text changes nothing.
    if (trimmed.isEmpty())
        return;
    qint64 value = 0;
    if (!TryStrToInt64(trimmed, value))
        return;
    const int maximum = std::max(1, m_env.MaxOrderPerPrint);
    // Copies are clamped: "0" and "-3" give 1, "500" with a maximum of 100 gives 100.
    const int copies = value > maximum ? maximum : (value <= 0 ? 1 : int(value));
    TBulkLoad bulk(*this);
    for (TNodeStructure *line : SelectedLines()) {
        line->SetCopies(copies);
        line->Refresh();
    }
    MarkChanged();
}

void TOrderList::KeepCrop(TNodeStructure &line, const TCropRect &oldCrop)
{
    const TFormatSpecification *p = line.Product();
    // Without a product or an old crop the new crop stays as ChangeProduct made it.
    if (!p || oldCrop.IsNull())
        return;
    line.CropRect = KeptCropRect(oldCrop, line.DisplayedWidth(), line.DisplayedHeight(), p->Width,
                                 line.EffectiveHeight(), line.CropToFormat());
    line.UpdatePrintSize();
}

bool TOrderList::DissolveLayout(int index, const QString &productCode)
{
    // Precondition: index names a line of this list.
    TNodeStructure *line = Line(index);
    const QStringList pictures = line->LayoutInfo ? line->LayoutInfo->PlacedPictures() : QStringList();
    // A layout without placed pictures changes its product in place unless it is locked, which
    // shows text 6017 and returns false.
    if (pictures.isEmpty()) {
        if (line->LayoutLocked) {
            Prompts().Message(TMessageKind::Information, m_env.LanguageText(6017), TMessageButtons::Ok);
            return false;
        }
        line->ChangeProduct(productCode);
        return true;
    }
    // Each placed picture becomes its own appended line with 1 copy and no preselection dialog,
    // then the layout line is removed.
    for (const QString &picture : pictures)
        AddPictures({picture}, productCode, 1, -1, false);
    Remove(IndexOf(line));
    return true;
}

void TOrderList::ApplyProductToSelected(const QString &productCode, bool fromSubcategory)
{
    const TFormatSpecification *product = m_env.FindProduct ? m_env.FindProduct(productCode) : nullptr;
    const QList<TNodeStructure *> lines = SelectedLines();
    if (!product || lines.isEmpty())
        return;
    if (!CheckCompatibility(productCode, true, false))
        return;

    // A change from a subcategory keeps the crops without asking.
    bool keepCrops = fromSubcategory;
    // Text 25010 is asked only when the warning is on and a selected print line crops to its
    // format: Yes keeps crops, No drops them, Cancel or Abort stops everything.
    if (!fromSubcategory && m_env.FormatChangeWarning) {
        const bool anyCropped = std::any_of(lines.cbegin(), lines.cend(), [](const TNodeStructure *l) {
            return l->IsPrintLine() && l->CropToFormat();
        });
        if (anyCropped) {
            const TMessageAnswer answer = Prompts().Message(
                TMessageKind::Confirmation, m_env.LanguageText(25010), TMessageButtons::YesNoCancel);
            if (answer == TMessageAnswer::Cancel || answer == TMessageAnswer::Abort)
                return;
            keepCrops = answer == TMessageAnswer::Yes;
        }
    }

    const bool toLayout = IsLayoutProduct(product);
    // Each question and notice is shown at most once per call.
    bool asked6041 = false, told6042 = false, asked6015 = false;
    TBulkLoad bulk(*this);
    for (TNodeStructure *line : lines) {
        // A line no longer in the list, or already on the product, is skipped.
        if (IndexOf(line) < 0 || line->ProductCode() == productCode)
            continue;
        const bool layoutLine = line->IsLayoutLine();
        const bool placed = line->LayoutInfo && !line->LayoutInfo->PlacedPictures().isEmpty();
        // Layout to layout with placed pictures asks 6041 once; No stops the loop for all
        // remaining lines, Yes also shows notice 6042.
        if (layoutLine && toLayout && placed) {
            if (!asked6041) {
                if (Prompts().Message(TMessageKind::Warning, m_env.LanguageText(6041),
                                      TMessageButtons::YesNo) != TMessageAnswer::Yes)
                    break;
                Prompts().Message(TMessageKind::Information, m_env.LanguageText(6042), TMessageButtons::Ok);
                asked6041 = told6042 = true;
            }
        } else if (!layoutLine && line->HasPicture() && toLayout) {
            if (!told6042) {
                Prompts().Message(TMessageKind::Information, m_env.LanguageText(6042), TMessageButtons::Ok);
                told6042 = true;
            }
        } else if (layoutLine && !toLayout) {
            if (!asked6015 && placed) {
                if (Prompts().Message(TMessageKind::Warning, m_env.LanguageText(6015),
                                      TMessageButtons::YesNo) != TMessageAnswer::Yes)
                    break;
                asked6015 = true;
            }
            // The lines DissolveLayout adds are not in the collected list, so this loop does not
            // process them again.
            DissolveLayout(IndexOf(line), productCode);
            continue;
        }
        const TCropRect oldCrop = line->CropRect;
        // Crops are kept only for print lines moving to a print product.
        const bool keep = keepCrops && line->IsPrintLine() && !toLayout;
        if (toLayout)
            Prompts().Wait(true);
        // A failed change is logged, and the line is still refreshed.
        try {
            line->ChangeProduct(productCode);
        } catch (const std::exception &e) {
            LogFile().LogException(kSource, QStringLiteral("ApplyProductToSelected"),
                                   QString::fromLocal8Bit(e.what()));
        }
        if (toLayout)
            Prompts().Wait(false);
        if (keep)
            KeepCrop(*line, oldCrop);
        line->Refresh();
    }
    // The order is marked changed even when the loop stopped early or changed no line.
    MarkChanged();
}

bool TOrderList::SwitchSurface(int surface)
{
    // A dry run first: if any line refuses the surface, no line changes and the result is false.
    for (const auto &line : m_lines)
        if (!line->SelectSurface(surface, true))
            return false;
    TBulkLoad bulk(*this);
    for (const auto &line : m_lines)
        line->SelectSurface(surface, false);
    MarkChanged();
    return true;
}

void ConnectPrices(TOrderList &order, TPriceCalculation &prices)
{
    // The price calculation reads the lines each time it calls this; the order is captured by
    // reference, so it must outlive that use.
    prices.SetOrderLines([&order] {
        QList<TPricedLine> lines;
        lines.reserve(order.Count());
        for (const TNodeStructure *line : order.ConstLines())
            lines.append(TPricedLine{line->Product(), line->Copies()});
        return lines;
    });
    // Each OrderChanged marks prices outdated and recalculates at once; inside a bulk load that
    // happens once at its end.
    QObject::connect(&order, &TOrderList::OrderChanged, &prices, [&prices] {
        prices.MarkPricesOutdated();
        prices.RecalculatePrices();
    });
}

namespace {

bool IncompleteLayout(const TNodeStructure &line)
{
    return line.LayoutInfo && line.LayoutInfo->IsIncomplete();
}

bool PrintLineWithoutPicture(const TNodeStructure &line)
{
    // A print line counts as without picture only when it has neither a picture path nor a source
    // path.
    return !line.IsLayoutLine() && line.PicturePath.isEmpty() && line.SourcePath.isEmpty();
}

} // namespace

// Indexes into the given list: print lines without a picture, and layout lines with no picture of
// their own and no placed pictures.
QList<int> EmptyOrderLines(const QList<const TNodeStructure *> &lines)
{
    QList<int> empty;
    for (int i = 0; i < lines.size(); ++i) {
        const TNodeStructure &line = *lines.at(i);
        const bool layoutWithoutPicture = line.IsLayoutLine() && !line.HasPicture() &&
                                          (!line.LayoutInfo || line.LayoutInfo->PlacedPictures().isEmpty());
        if (PrintLineWithoutPicture(line) || layoutWithoutPicture)
            empty.append(i);
    }
    return empty;
}

// Indexes of print lines without a picture and of layouts that report themselves incomplete.
QList<int> IncompleteOrderLines(const QList<const TNodeStructure *> &lines)
{
    QList<int> incomplete;
    for (int i = 0; i < lines.size(); ++i)
        if (PrintLineWithoutPicture(*lines.at(i)) || IncompleteLayout(*lines.at(i)))
            incomplete.append(i);
    return incomplete;
}
