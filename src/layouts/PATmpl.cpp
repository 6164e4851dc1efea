/*
 * Loads, edits and saves photo-book layout templates kept as XML documents with their picture
 * files beside them. ReadLayout clears the template, checks the document against TLayoutLimits,
 * then reads the specification and each page into one flat Areas list. In that list each page
 * starts with a PageFrame entry, followed by its image, text and shape areas in document order.
 * WriteLayout walks the same list page by page to rebuild the XML and to copy or re-encode the
 * pictures next to it, and TPImage holds one picture file with its size and rotation. Text lines
 * keep placeholders such as <Page> in angle brackets in memory and in braces on disk, and
 * Substitute expands them; lengths travel as text with a two-letter unit and colours as integers
 * with red in the low byte.
 */
#include "layouts/PATmpl.h"

#include "frame/PXmlModel.h"
#include "images/UImageLibrary.h"
#include "images/UThumbnailEngine.h"
#include "frame/ULogging.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <QTransform>

#include <cmath>

namespace {

// Written in place of a picture path when an export skips an unchanged image; ResolveFile treats
// it, like an empty value, as no file at all.
const QString kNotExported = QStringLiteral("NOT EXPORTED");

// A value of a layout element: the attribute of that name, else the text of the child element.
std::optional<QString> Raw(const TPXmlNode &node, const QString &name)
{
    // Attributes win over child elements of the same name, so an element with Name="a" and a
    // <Name>b</Name> child yields "a"; when both are absent the result is nullopt, which lets
    // callers tell a missing value from an empty one.
    if (const TPXmlAttribute *a = node.Attribute(name))
        return a->Value;
    if (const TPXmlNode *c = node.FirstChild(name))
        return c->Value();
    return std::nullopt;
}

QString Text(const TPXmlNode &node, const QString &name, const QString &fallback = QString())
{
    return Raw(node, name).value_or(fallback);
}

// Whitespace is trimmed before parsing, so " 42 " gives 42, while a present but non-numeric value
// such as "4x" falls back exactly like a missing one.
int Int(const TPXmlNode &node, const QString &name, int fallback)
{
    const auto v = Raw(node, name);
    if (!v)
        return fallback;
    bool ok = false;
    const int n = v->trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// Only the exact text "1" after trimming is true; "true", "yes" or "2" read as false, and the
// fallback applies only when the value is absent.
bool Flag(const TPXmlNode &node, const QString &name, bool fallback = false)
{
    const auto v = Raw(node, name);
    return v ? v->trimmed() == QLatin1String("1") : fallback;
}

// Present values go through ParseLayoutLength, which itself falls back on unparsable text, so
// "abc" and a missing value both give fallback.
double Length(const TPXmlNode &node, const QString &name, double fallback)
{
    const auto v = Raw(node, name);
    return v ? ParseLayoutLength(*v, fallback) : fallback;
}

QString Num(int n)
{
    return QString::number(n);
}

QString Bit(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

TPXmlNode *Child(TPXmlNode *parent, const QString &name, const QString &value = QString())
{
    return parent->AddChild(name, value);
}

// Inverse of ParseHexColor: value 255 has red in its low byte and becomes "#FF0000"; negative
// values are written as black "#000000".
QString HexColor(int value)
{
    const QColor c = LayoutColor(value < 0 ? 0 : value);
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Accepts exactly "#RRGGBB"; short forms like "#F00", colour names or text without '#' give the
// fallback. "#FF0000" parses to 0xFF0000 and is repacked through LayoutColorValue into 255, the
// integer HexColor started from.
int ParseHexColor(const QString &text, int fallback)
{
    const QString t = text.trimmed();
    if (t.size() != 7 || !t.startsWith(QLatin1Char('#')))
        return fallback;
    bool ok = false;
    const int rgb = t.mid(1).toInt(&ok, 16);
    if (!ok)
        return fallback;
    return LayoutColorValue(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
}

// Appends 1, 2, ... to the base until no file of that name exists: base "Book3" with ".jpg" tries
// Book3.jpg, then Book31.jpg, then Book32.jpg.
QString UniqueName(const QString &folder, const QString &base, const QString &suffix)
{
    QString candidate = folder + base + suffix;
    for (int i = 1; QFileInfo::exists(candidate); ++i)
        candidate = folder + base + QString::number(i) + suffix;
    return candidate;
}

// Compares the file's directory with folder after cleaning both and ignoring case, so
// "/x/Pics/a.jpg" matches folder "/x/pics/"; WriteLayout uses it to decide whether a picture can
// be referenced by bare file name.
bool SameFolder(const QString &file, const QString &folder)
{
    return QDir::cleanPath(QFileInfo(file).absolutePath())
               .compare(QDir::cleanPath(folder), Qt::CaseInsensitive) == 0;
}

// The appended slash makes this a directory-prefix test: with folder "/a/b", "/a/b/c.jpg" is
// inside but "/a/bc/x.jpg" is not, and the folder itself is not inside; the comparison is
// case-sensitive.
bool IsInside(const QString &path, const QString &folder)
{
    const QString f = QDir::cleanPath(folder) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(f);
}

} // namespace

// ---------------------------------------------------------------------------------------------

double ParseLayoutLength(const QString &text, double fallback)
{
    QString t = text.trimmed();
    // The unit ("cm", "px") comes off; a value written without one keeps all its digits.
    if (t.size() >= 2 && t.at(t.size() - 1).isLetter() && t.at(t.size() - 2).isLetter())
        t.chop(2);
    // The comma swap lets decimal commas parse: "12,50cm" ends up as "12.50" and gives 12.5,
    // "12px" gives 12, while "3e" keeps both characters because only one is a letter, and then
    // fails to parse.
    t = t.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    // A non-finite result also gives the fallback, so no infinite or NaN length reaches an area.
    return ok && std::isfinite(v) ? v : fallback;
}

QString LayoutLengthText(double value)
{
    // Always two decimals plus "cm": 12.5 becomes "12.50cm", which ParseLayoutLength reads back as
    // 12.5; anything finer than hundredths is lost on saving.
    return QString::number(value, 'f', 2) + QStringLiteral("cm");
}

bool IsSinglePathComponent(const QString &name)
{
    // A name passes only if it can stand alone as one file name: empty, "." and "..", any '/',
    // '\\' or ':' and control characters below 32 are rejected, while "photo.jpg" and "..x" pass.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
            return false;
    return true;
}

QColor LayoutColor(int value)
{
    // Integers keep red in the lowest byte, then green, then blue, so 255 is pure red and 16777215
    // (0xFFFFFF) is white; bits above the 24th are ignored.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int LayoutColorValue(const QColor &color)
{
    // Inverse of LayoutColor; alpha is dropped.
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// ---------------------------------------------------------------------------------------------
// TPImage

TPImage::TPImage(const QString &fileName) : FileName(fileName)
{
    // ReadInfo's result is ignored here; callers such as PlacePicture test Width and Height
    // instead.
    ReadInfo();
}

void TPImage::SetRotation(int degrees)
{
    // Normalises into 0..359 even for negative input: -90 gives 270 and 450 gives 90. The C++ %
    // operator keeps the dividend's sign, hence the +360 and the second %.
    m_rotation = ((degrees % 360) + 360) % 360;
}

bool TPImage::ReadInfo()
{
    // SourcePath is used only when FileName does not exist, so a picture whose file has moved can
    // still be measured.
    const QString path = QFileInfo::exists(FileName) ? FileName : SourcePath;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    // Size and date are stored before decoding, so they are updated even when reading the image
    // header below fails.
    FileSize = info.size();
    FileDate = info.lastModified();
    // TImageLibrary::FileInfo reports failure by throwing; that becomes a false return and leaves
    // Width and Height as they were.
    try {
        const TImageFileInfo file = TImageLibrary::FileInfo(path);
        Width = file.Width;
        Height = file.Height;
    } catch (const std::exception &) {
        return false;
    }
    // True only for positive dimensions, so a file whose header gives 0×0 counts as unreadable.
    return Width > 0 && Height > 0;
}

void TPImage::WriteTo(const QString &target, int jpegQuality) const
{
    const QString from = QFileInfo(FileName).suffix();
    const QString to = QFileInfo(target).suffix();
    // Fast path: an unchanged, unrotated picture going to the same extension (compared ignoring
    // case, so .JPG to .jpg) is copied byte for byte, which avoids a lossy JPEG re-encode.
    if (!Modified && m_rotation == 0 && from.compare(to, Qt::CaseInsensitive) == 0) {
        // QFile::copy does not overwrite an existing file, so any existing target is removed
        // first.
        QFile::remove(target);
        if (!QFile::copy(FileName, target))
            throw EImageError(QStringLiteral("%1 cannot be copied to %2").arg(FileName, target).toStdString());
        // Adds owner write permission so the copy can later be replaced or deleted even if the
        // source file was read-only.
        QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
        return;
    }
    // Slow path: decode, apply the rotation to the pixels and flatten to 24-bit RGB, which
    // discards any alpha channel before saving.
    QImage image = TImageLibrary::Load(FileName).Image;
    if (m_rotation != 0)
        image = image.transformed(QTransform().rotate(m_rotation));
    image = image.convertToFormat(QImage::Format_RGB888);
    const QString ext = to.toLower();
    static const QStringList plain = {QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("tif"),
                                      QStringLiteral("tiff"), QStringLiteral("gif")};
    // Lossless formats are written by Qt, with the extension "tif" passed as format name "tiff".
    // Every other extension, including an empty one, is saved as JPEG at jpegQuality whatever the
    // name says.
    if (plain.contains(ext)) {
        if (!image.save(target, ext == QLatin1String("tif") ? "tiff" : ext.toLatin1().constData()))
            throw EImageError(QStringLiteral("%1 cannot be written").arg(target).toStdString());
        return;
    }
    TImageLibrary::SaveJpeg(image, target, jpegQuality);
}

// ---------------------------------------------------------------------------------------------
// TPATemplateArea

QRect TPATemplateArea::CropRect() const
{
    // Without a picture both sizes are 0.
    const int w = Picture ? Picture->ShownWidth() : 0;
    const int h = Picture ? Picture->ShownHeight() : 0;
    // CropWidth -1 means no crop, so the whole shown picture is used. Otherwise a stored width or
    // height of 0 stands for the full picture dimension: crop (10, 20, 0, 300) on an 800-wide
    // picture gives QRect(10, 20, 800, 300), and the offset is kept.
    if (CropWidth == -1)
        return QRect(0, 0, w, h);
    return QRect(CropLeft, CropTop, CropWidth == 0 ? w : CropWidth, CropHeight == 0 ? h : CropHeight);
}

void TPATemplateArea::SetCrop(const QRect &crop)
{
    // Stores the rectangle's own width and height, so a null QRect stores 0 and CropRect then
    // widens it to the full picture.
    CropLeft = crop.left();
    CropTop = crop.top();
    CropWidth = crop.width();
    CropHeight = crop.height();
}

std::unique_ptr<TPATemplateArea> TPATemplateArea::Clone() const
{
    // Field-by-field copy. Picture and mask are copied into new TPImage objects, so the clone owns
    // them and editing one area's picture never touches the other's; a field added to the class
    // must be added here too.
    auto copy = std::make_unique<TPATemplateArea>();
    TPATemplateArea &c = *copy;
    c.Kind = Kind;
    c.Page = Page;
    c.Left = Left;
    c.Top = Top;
    c.Width = Width;
    c.Height = Height;
    c.Angle = Angle;
    c.AreaNr = AreaNr;
    c.ID = ID;
    c.Name = Name;
    c.Hint = Hint;
    c.Editable = Editable;
    c.Moveable = Moveable;
    c.DefaultName = DefaultName;
    c.Modified = Modified;
    if (Picture)
        c.Picture = std::make_unique<TPImage>(*Picture);
    if (Mask)
        c.Mask = std::make_unique<TPImage>(*Mask);
    c.MaskID = MaskID;
    c.MaskModified = MaskModified;
    c.MaskEditable = MaskEditable;
    c.CropLeft = CropLeft;
    c.CropTop = CropTop;
    c.CropWidth = CropWidth;
    c.CropHeight = CropHeight;
    c.TransparentColor = TransparentColor;
    c.PoolImage = PoolImage;
    c.LowestZOrder = LowestZOrder;
    c.PublishBack = PublishBack;
    c.FrameRows = FrameRows;
    c.FrameCols = FrameCols;
    c.Color = Color;
    c.Lines = Lines;
    c.FontName = FontName;
    c.FontSize = FontSize;
    c.FontColor = FontColor;
    c.Bold = Bold;
    c.Italic = Italic;
    c.Underline = Underline;
    c.StrikeOut = StrikeOut;
    c.Align = Align;
    c.VCentre = VCentre;
    c.FontEditable = FontEditable;
    c.BgColor = BgColor;
    c.LineWidth = LineWidth;
    c.LineArrow1 = LineArrow1;
    c.LineArrow2 = LineArrow2;
    c.LineDirection = LineDirection;
    c.Transparent = Transparent;
    return copy;
}

// ---------------------------------------------------------------------------------------------
// TPATemplate: state

TPATemplate::TPATemplate()
{
    // Clear sets every default, so construction and a failed read end in the same starting state.
    Clear();
}

TPATemplate::~TPATemplate() = default;

void TPATemplate::Clear()
{
    PageSize = QSizeF(0, 0);
    // 16777215 is 0xFFFFFF, white under LayoutColor.
    BgColor = 16777215;
    ID = QStringLiteral("0");
    Name.clear();
    File.clear();
    Zoom = QStringLiteral("1");
    Version = 0;
    Type = 1;
    LayoutType = 0;
    Wizard = 0;
    RealPagesOnPage = 0;
    Categories.clear();
    // Default spine table: eleven counts from 16 to 96 in steps of 8, each paired with size "0" by
    // the next line; a SpineWidths element in a document replaces both lists.
    SpineCounts = {QStringLiteral("16"), QStringLiteral("24"), QStringLiteral("32"), QStringLiteral("40"),
                   QStringLiteral("48"), QStringLiteral("56"), QStringLiteral("64"), QStringLiteral("72"),
                   QStringLiteral("80"), QStringLiteral("88"), QStringLiteral("96")};
    SpineSizes = QStringList(SpineCounts.size(), QStringLiteral("0"));
    CoverLeft = CoverTop = CoverRight = CoverBottom = 0;
    CoverEditable = FirstEditable = false;
    MaxImageAreas = MaxTextAreas = 0;
    Modified = false;
    Areas.clear();
    // Resetting the refusal flag matters because ReadLayout calls Clear before reading and tests
    // the flag afterwards.
    m_pathRefused = false;
}

void TPATemplate::CopyFrom(const TPATemplate &other)
{
    // Copies the specification fields and File; m_readError and m_pathRefused keep their own
    // values.
    PageSize = other.PageSize;
    BgColor = other.BgColor;
    ID = other.ID;
    Name = other.Name;
    File = other.File;
    Zoom = other.Zoom;
    Version = other.Version;
    Type = other.Type;
    LayoutType = other.LayoutType;
    Wizard = other.Wizard;
    RealPagesOnPage = other.RealPagesOnPage;
    Categories = other.Categories;
    SpineCounts = other.SpineCounts;
    SpineSizes = other.SpineSizes;
    CoverLeft = other.CoverLeft;
    CoverTop = other.CoverTop;
    CoverRight = other.CoverRight;
    CoverBottom = other.CoverBottom;
    CoverEditable = other.CoverEditable;
    FirstEditable = other.FirstEditable;
    MaxImageAreas = other.MaxImageAreas;
    MaxTextAreas = other.MaxTextAreas;
    ShowVariables = other.ShowVariables;
    // Old areas are released before cloning, and each area is deep-copied through Clone, so the
    // two templates share no area or picture.
    Areas.clear();
    for (const auto &a : other.Areas)
        Areas.push_back(a->Clone());
    // The copy is always flagged Modified, whatever other.Modified says.
    Modified = true;
}

int TPATemplate::PageCount() const
{
    // Starts at 1, so a template with no areas, or only areas on page 0, still reports one page;
    // otherwise the highest page number wins, gaps included, so areas on pages 1 and 4 give 4.
    int pages = 1;
    for (const auto &a : Areas)
        pages = std::max(pages, a->Page);
    return pages;
}

QSizeF TPATemplate::PageSizeOf(int page) const
{
    // A page frame with positive width and height overrides the template size. ReadPage creates
    // frames of size 0 when the Page element has no Width or Height, and those fall through to
    // PageSize.
    for (const auto &a : Areas)
        if (a->Kind == TAreaKind::PageFrame && a->Page == page && a->Width > 0 && a->Height > 0)
            return QSizeF(a->Width, a->Height);
    return PageSize;
}

TPATemplateArea *TPATemplate::BackgroundOf(int page) const
{
    // A background on the page itself wins.
    for (const auto &a : Areas)
        if (a->Kind == TAreaKind::Background && a->Page == page)
            return a.get();
    // Otherwise the nearest earlier background marked PublishBack is inherited: with published
    // backgrounds on pages 1 and 3, page 5 gets page 3's and page 2 gets page 1's. Because best
    // starts at 0, backgrounds on page 0 or below are never inherited, and null means none.
    TPATemplateArea *found = nullptr;
    int best = 0;
    for (const auto &a : Areas)
        if (a->Kind == TAreaKind::Background && a->PublishBack && a->Page < page && a->Page > best) {
            best = a->Page;
            found = a.get();
        }
    return found;
}

// The pointers stay owned by Areas and become invalid when the areas are cleared or replaced.
QList<TPATemplateArea *> TPATemplate::AreasOfPage(int page) const
{
    QList<TPATemplateArea *> list;
    for (const auto &a : Areas)
        if (a->Page == page)
            list.append(a.get());
    return list;
}

bool TPATemplate::HasEmptyPictureArea() const
{
    // False when there are no areas at all.
    return std::any_of(Areas.begin(), Areas.end(),
                       [](const auto &a) { return a->IsEditablePicture() && !a->HasPicture(); });
}

int TPATemplate::CountUsedPictures() const
{
    // Counts only areas whose Modified flag is set, so pictures read with the layout and flagged
    // Modified 0 are not counted.
    return int(std::count_if(Areas.begin(), Areas.end(), [](const auto &a) {
        return a->IsEditablePicture() && a->Modified && a->HasPicture();
    }));
}

TPATemplateArea *TPATemplate::MainArea() const
{
    // First non-editable Picture area whose PoolImage is exactly 1, in Areas order; background
    // areas never qualify because their Kind is Background.
    for (const auto &a : Areas)
        if (a->Kind == TAreaKind::Picture && a->PoolImage == 1 && !a->Editable)
            return a.get();
    return nullptr;
}

QSizeF TPATemplate::MainAreaSize() const
{
    const TPATemplateArea *a = MainArea();
    // Returns 1×1 when there is no main area, so callers always get a non-zero size.
    return a ? QSizeF(a->Width, a->Height) : QSizeF(1, 1);
}

QStringList TPATemplate::PlacedPictures() const
{
    QStringList list;
    // Distinct file names in area order, so the same file placed twice appears once; the
    // comparison is exact, so two spellings of one path count separately.
    for (const auto &a : Areas)
        if (a->IsEditablePicture() && a->HasPicture() && !list.contains(a->Picture->FileName))
            list.append(a->Picture->FileName);
    return list;
}

bool TPATemplate::PlacePicture(TPATemplateArea &area, const QString &path)
{
    // Nothing changes on failure: an area whose new file cannot be measured keeps its old picture,
    // crop and Modified flag.
    auto picture = std::make_unique<TPImage>(path);
    if (picture->Width <= 0 || picture->Height <= 0)
        return false;
    const QRect whole(0, 0, picture->ShownWidth(), picture->ShownHeight());
    // The area size in cm is scaled by 1000 and rounded so FitRect gets integers with three
    // decimals of the aspect ratio: 10.5 × 7.25 becomes 10500 × 7250. An area without a positive
    // size gets the whole picture as its crop.
    const int aw = int(std::lround(area.Width * 1000)), ah = int(std::lround(area.Height * 1000));
    area.SetCrop(aw > 0 && ah > 0 ? FitRect(whole, aw, ah) : whole);
    // The new picture replaces and destroys any previous one.
    area.Picture = std::move(picture);
    area.Modified = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Placeholders

namespace {

// Replaces the first occurrence of marker (exact case); an empty value becomes a blank.
void ReplaceFirst(QString &text, const QString &marker, const QString &value)
{
    const qsizetype at = text.indexOf(marker);
    // A second "<Page>" in the same text therefore stays literal.
    if (at >= 0)
        text.replace(at, marker.size(), value.isEmpty() ? QStringLiteral(" ") : value);
}

// Every "<" + prefix ... ">" passage, replaced by what make returns for it.
void ReplaceTagged(QString &text, const QString &prefix, bool all,
                   const std::function<QString(const QString &)> &make)
{
    // The passage runs from the prefix to the next '>', so "<Rem any note>" is one passage.
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(prefix, from);
        if (at < 0)
            return;
        // A prefix with no later '>' ends the whole scan and leaves it and everything after it
        // untouched.
        const qsizetype end = text.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            return;
        const QString value = make(text.mid(at, end - at + 1));
        const QString put = value.isEmpty() ? QStringLiteral(" ") : value;
        text.replace(at, end - at + 1, put);
        // Scanning resumes after the inserted text, so a replacement that itself contains the
        // prefix is never expanded again, and because put is never empty the loop always moves
        // forward.
        from = at + put.size();
        // With all false only the first passage is replaced.
        if (!all)
            return;
    }
}

QString DayCell(const QString &marker)
{
    // "<Day" sep NN sep MM sep YYYY ">"
    if (marker.size() != 16)
        return QString();
    // Characters 5-6 hold the cell number, 8-9 the month and 11-14 the year; digits that do not
    // parse become 0, and a month or year of 0 makes the date invalid.
    const int n = marker.mid(5, 2).toInt();
    const int m = marker.mid(8, 2).toInt();
    const int y = marker.mid(11, 4).toInt();
    const QDate first(y, m, 1);
    if (!first.isValid())
        return QString();
    // Cells count from Monday (dayOfWeek 1). If the month starts on a Wednesday, w is 3: cells 1
    // and 2 stay blank, cell 3 shows 1 and cell 5 shows 3, and cells past the month's last day are
    // blank too.
    const int w = first.dayOfWeek();
    const int day = n - w + 1;
    return n >= w && day <= first.daysInMonth() ? QString::number(day) : QString();
}

} // namespace

QString TPATemplate::Substitute(const QString &source, const TPATemplateArea &area,
                                const TPlaceholderContext &context) const
{
    // Returned unchanged when variables are to be shown as written, or when no '<' could start a
    // marker.
    QString text = source;
    if (ShowVariables || !text.contains(QLatin1Char('<')))
        return text;
    const QLocale locale;
    // Counts the picture-kind areas holding a picture across the whole template, not only this
    // area's page.
    int images = 0;
    for (const auto &a : Areas)
        if (a->IsPictureKind() && a->HasPicture())
            ++images;
    // Each fixed marker is matched case-sensitively and replaced once, so "<page>" is left alone;
    // date and time use the default locale's short format.
    ReplaceFirst(text, QStringLiteral("<Number>"), QString::number(area.AreaNr));
    ReplaceFirst(text, QStringLiteral("<Date>"), locale.toString(context.Now.date(), QLocale::ShortFormat));
    ReplaceFirst(text, QStringLiteral("<Time>"), locale.toString(context.Now.time(), QLocale::ShortFormat));
    ReplaceFirst(text, QStringLiteral("<Year>"), context.Now.date().toString(QStringLiteral("yyyy")));
    ReplaceFirst(text, QStringLiteral("<Pages>"), QString::number(PageCount()));
    ReplaceFirst(text, QStringLiteral("<Page>"), QString::number(area.Page));
    ReplaceFirst(text, QStringLiteral("<Images>"), QString::number(images));
    // Every day cell is expanded, but only the first <Month...> passage becomes the list "1 2 ...
    // 31 " and only the first <Rem...> passage is blanked.
    ReplaceTagged(text, QStringLiteral("<Day"), true, DayCell);
    ReplaceTagged(text, QStringLiteral("<Month"), false, [](const QString &) {
        QString days;
        for (int d = 1; d <= 31; ++d)
            days += QString::number(d) + QLatin1Char(' ');
        return days;
    });
    ReplaceTagged(text, QStringLiteral("<Rem"), false, [](const QString &) { return QString(); });
    // These markers have no source here and are blanked, first occurrence only.
    for (const char *marker : {"<Web name>", "<Web info>", "<Web firm name>", "<Web firm info>", "<Web date>",
                               "<Web images>", "<VC name>", "<VC street>", "<VC city>", "<Img name>",
                               "<Img size>", "<Img colors>", "<Img width>", "<Img height>", "<Img widthCM>",
                               "<Img heightCM>", "<Img remark>", "<Img remark2>", "<Img category>"})
        ReplaceFirst(text, QLatin1String(marker), QString());
    // No picture area shares its picture with a text field, so picture markers stay blank.
    ReplaceTagged(text, QStringLiteral("<Img exif"), true, [](const QString &) { return QString(); });
    return text;
}

QStringList TPATemplate::DisplayLines(const TPATemplateArea &area, const TPlaceholderContext &context) const
{
    // The lines are joined so one Substitute call covers the whole text, and then split back,
    // which means a tagged marker's closing '>' may be found on a later line. An area with no
    // lines still yields one empty line.
    const QString joined = Substitute(area.Lines.join(QLatin1Char('\n')), area, context);
    return joined.split(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// Reading

void CheckLayoutLimits(const TPXmlNode &layout)
{
    // Runs on the raw XML before any area is built, so an oversized document is refused before
    // areas are allocated for it. A layout without Pages passes here and is rejected later by
    // ReadDocument.
    const TPXmlNode *pages = layout.FirstChild(QStringLiteral("Pages"));
    if (!pages)
        return;
    qint64 pageCount = 0, areas = 0, texts = 0;
    // Page and TextField tags match ignoring case, and every element child of a page counts as an
    // area, including the ones ReadPage later skips.
    for (const auto &page : pages->ChildNodes()) {
        if (page->Kind() != TPXmlNode::Element || page->Name().compare(QLatin1String("Page"), Qt::CaseInsensitive) != 0)
            continue;
        ++pageCount;
        for (const auto &area : page->ChildNodes()) {
            if (area->Kind() != TPXmlNode::Element)
                continue;
            ++areas;
            if (area->Name().compare(QLatin1String("TextField"), Qt::CaseInsensitive) == 0)
                ++texts;
        }
    }
    // The thrown ELayoutError is caught in ReadLayout, and its message becomes the read error
    // text.
    const auto refuse = [](const char *what, qint64 count, int limit) {
        throw ELayoutError(QStringLiteral("the layout has %1 %2; at most %3 are read")
                               .arg(count)
                               .arg(QLatin1String(what))
                               .arg(limit)
                               .toStdString());
    };
    if (pageCount > TLayoutLimits::Pages)
        refuse("pages", pageCount, TLayoutLimits::Pages);
    if (areas > TLayoutLimits::Areas)
        refuse("areas", areas, TLayoutLimits::Areas);
    if (texts > TLayoutLimits::Texts)
        refuse("text fields", texts, TLayoutLimits::Texts);
}

bool TPATemplate::ReadLayout(const QString &path, const TLayoutReadOptions &options)
{
    // Clearing first means a failed read never leaves a mix of old and new content.
    Clear();
    m_readError.clear();
    bool ok = false;
    // Exceptions from the limits, the parser or image access are caught, logged and kept in
    // m_readError; a plain false return leaves that text empty.
    try {
        ok = ReadDocument(path, options);
    } catch (const std::exception &e) {
        m_readError = QString::fromLocal8Bit(e.what());
        LogFile().LogError(QStringLiteral("TPATemplate"), QStringLiteral("ReadLayout"), path + QStringLiteral(": ") + m_readError);
        ok = false;
    }
    // A refused picture path sets m_pathRefused. Either failure clears everything read so far, and
    // File stays empty.
    if (!ok || m_pathRefused) {
        Clear();
        return false;
    }
    // File and a clean Modified flag are set only after a complete read.
    File = path;
    Modified = false;
    return true;
}

bool TPATemplate::ReadDocument(const QString &path, const TLayoutReadOptions &options)
{
    const QFileInfo info(path);
    // A missing file is a plain failure, while an oversized one throws, so the caller records why.
    if (!info.isFile())
        return false;
    // The size check comes before parsing, so a file over the limit is never loaded; the message
    // gives the limit in MB by shifting off 20 bits.
    if (info.size() > TLayoutLimits::DocumentBytes)
        throw ELayoutError(QStringLiteral("the layout document has %1 bytes; at most %2 MB are read")
                               .arg(info.size())
                               .arg(TLayoutLimits::DocumentBytes >> 20)
                               .toStdString());
    TPXmlParser parser;
    if (!parser.ParseFile(path) || !parser.Document())
        return false;
    const TPXmlNode *layout = parser.Document()->Root()->FirstChild(QStringLiteral("Layout"));
    if (!layout)
        return false;
    CheckLayoutLimits(*layout);
    const TPXmlNode *spec = layout->FirstChild(QStringLiteral("Specification"));
    const TPXmlNode *pages = layout->FirstChild(QStringLiteral("Pages"));
    // A usable layout needs a Specification with a Position and at least one Page; without any of
    // them the read fails with no error text.
    if (!spec || !pages || !pages->FirstChild(QStringLiteral("Page")) ||
        !spec->FirstChild(QStringLiteral("Position")))
        return false;
    ReadSpecification(*spec);
    // With no positive page area the specification alone is kept, the pages are not read, and the
    // read still counts as successful.
    if (PageSize.width() * PageSize.height() <= 0)
        return true;
    // Relative picture paths are resolved against the document's own folder, and ResolveFile and
    // IsInside rely on the trailing slash.
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    const QList<TPXmlNode *> list = pages->Children(QStringLiteral("Page"));
    for (int c = 1; c <= list.size(); ++c) {
        // Progress reports the share of pages reached, rounded: three pages report 33, 67 and 100.
        if (options.Progress)
            options.Progress(int(std::lround(double(c) / list.size() * 100)));
        // Pages are numbered from 1 in document order, and the first page that fails stops the
        // read.
        if (!ReadPage(*list.at(c - 1), c, folder, options))
            return false;
    }
    return true;
}

void TPATemplate::ReadSpecification(const TPXmlNode &spec)
{
    // Missing values keep defaults: Zoom, BgColor and ID fall back to the values Clear set, and
    // the integers to fixed ones.
    Name = Text(spec, QStringLiteral("Name"));
    Zoom = Text(spec, QStringLiteral("Zoom"), Zoom);
    Version = Int(spec, QStringLiteral("Version"), 0);
    Wizard = Int(spec, QStringLiteral("Wizard"), 0);
    Type = Int(spec, QStringLiteral("Type"), 1);
    LayoutType = Int(spec, QStringLiteral("LayoutType"), 0);
    RealPagesOnPage = Int(spec, QStringLiteral("RealPagesOnPage"), 0);
    BgColor = Int(spec, QStringLiteral("BgColor"), BgColor);
    ID = Text(spec, QStringLiteral("ID"), ID);
    // Every element child becomes a category, in order; Clear emptied the list first, so nothing
    // is duplicated.
    if (const TPXmlNode *cats = spec.FirstChild(QStringLiteral("Categories")))
        for (const auto &c : cats->ChildNodes())
            if (c->Kind() == TPXmlNode::Element)
                Categories.append(c->Value());
    // A SpineWidths element replaces the default table entirely, even when it has no items. Counts
    // and sizes are appended together, so the two lists keep the same length, and decimal commas
    // in sizes become dots.
    if (const TPXmlNode *spine = spec.FirstChild(QStringLiteral("SpineWidths"))) {
        SpineCounts.clear();
        SpineSizes.clear();
        for (const auto &c : spine->ChildNodes()) {
            if (c->Kind() != TPXmlNode::Element)
                continue;
            SpineCounts.append(Text(*c, QStringLiteral("Count")).trimmed());
            SpineSizes.append(Text(*c, QStringLiteral("Size")).trimmed().replace(QLatin1Char(','), QLatin1Char('.')));
        }
    }
    if (const TPXmlNode *cover = spec.FirstChild(QStringLiteral("PhotobookCoverSize"))) {
        CoverLeft = Length(*cover, QStringLiteral("Left"), 0);
        CoverTop = Length(*cover, QStringLiteral("Top"), 0);
        CoverRight = Length(*cover, QStringLiteral("Right"), 0);
        CoverBottom = Length(*cover, QStringLiteral("Bottom"), 0);
    }
    if (const TPXmlNode *book = spec.FirstChild(QStringLiteral("Photobook"))) {
        CoverEditable = Flag(*book, QStringLiteral("CoverEditable"));
        FirstEditable = Flag(*book, QStringLiteral("FirstEditable"));
        MaxImageAreas = Int(*book, QStringLiteral("MaxImageAreas"), 0);
        MaxTextAreas = Int(*book, QStringLiteral("MaxTextAreas"), 0);
    }
    // Precondition: ReadDocument has already checked that Position exists.
    const TPXmlNode *position = spec.FirstChild(QStringLiteral("Position"));
    PageSize = QSizeF(Length(*position, QStringLiteral("Width"), 0), Length(*position, QStringLiteral("Height"), 0));
}

std::optional<QString> TPATemplate::ResolveFile(const QString &value, const QString &folder, bool confine) const
{
    // Three outcomes: nullopt for an empty value or the NOT EXPORTED marker, meaning no file; an
    // empty string for a refused path, which callers turn into m_pathRefused; otherwise the full
    // path.
    const QString v = value.trimmed();
    if (v.isEmpty() || v == kNotExported)
        return std::nullopt;
    // Backslashes become slashes so Windows-style values resolve everywhere; a '/' or ':' marks a
    // value that names more than a bare file.
    const QString normal = QString(v).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool hasFolder = normal.contains(QLatin1Char('/')) || normal.contains(QLatin1Char(':'));
    // Bare names are appended to folder as they are, while paths with folders are cleaned:
    // "..\\x.jpg" with folder "/a/b/" becomes "/a/x.jpg".
    const QString path = QDir::isAbsolutePath(normal) ? normal
                         : hasFolder                  ? QDir::cleanPath(folder + normal)
                                                      : folder + normal;
    // When confining, absolute paths, values with ':' and anything that cleans to outside folder
    // are refused. The "/a/x.jpg" above is refused, while "sub/p.jpg" resolves to "/a/b/sub/p.jpg"
    // and passes.
    if (confine) {
        if (QDir::isAbsolutePath(normal) || normal.contains(QLatin1Char(':')) || !IsInside(path, folder))
            return QString(); // refused
        // This second check resolves symbolic links, so a link inside the folder that points
        // elsewhere is refused too; a file that does not exist has no canonical path and passes
        // this step.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && !IsInside(canonical, canonicalFolder))
            return QString();
    }
    return path;
}

bool TPATemplate::ReadPage(const TPXmlNode &page, int number, const QString &folder,
                           const TLayoutReadOptions &options)
{
    // Each page starts with a PageFrame area holding the Page element's own size, 0 when absent,
    // so PageSizeOf then falls back to the template size.
    auto frame = std::make_unique<TPATemplateArea>();
    frame->Kind = TAreaKind::PageFrame;
    frame->Page = number;
    frame->Width = Length(page, QStringLiteral("Width"), 0);
    frame->Height = Length(page, QStringLiteral("Height"), 0);
    Areas.push_back(std::move(frame));

    const auto readPosition = [](const TPXmlNode &pos, TPATemplateArea &a) {
        a.Left = Length(pos, QStringLiteral("Left"), 0);
        a.Top = Length(pos, QStringLiteral("Top"), 0);
        a.Width = Length(pos, QStringLiteral("Width"), 0);
        a.Height = Length(pos, QStringLiteral("Height"), 0);
    };
    const auto readCommon = [](const TPXmlNode &e, TPATemplateArea &a) {
        a.Editable = Flag(e, QStringLiteral("Editable"));
        a.Moveable = Flag(e, QStringLiteral("Moveable"));
        a.DefaultName = Flag(e, QStringLiteral("DefaultName"));
        a.Modified = Flag(e, QStringLiteral("Modified"));
        a.Angle = Int(e, QStringLiteral("Angle"), 0);
        a.AreaNr = Int(e, QStringLiteral("AreaNr"), 0);
        a.ID = Text(e, QStringLiteral("ID"));
        a.Hint = Text(e, QStringLiteral("Hint"));
        a.Name = Text(e, QStringLiteral("Name"));
    };

    // Only element children with a Position child become areas. Tags are compared lower-cased, so
    // "Image" and "IMAGE" both count.
    for (const auto &child : page.ChildNodes()) {
        if (child->Kind() != TPXmlNode::Element)
            continue;
        const QString tag = child->Name().toLower();
        const TPXmlNode *pos = child->FirstChild(QStringLiteral("Position"));
        if (!pos)
            continue;
        auto a = std::make_unique<TPATemplateArea>();
        a->Page = number;
        readCommon(*child, *a);
        readPosition(*pos, *a);
        if (tag == QLatin1String("image")) {
            a->Kind = TAreaKind::Picture;
            a->LowestZOrder = Flag(*child, QStringLiteral("LowestZOrder"));
            a->PublishBack = Flag(*child, QStringLiteral("PublishBack"));
            a->FrameRows = Int(*child, QStringLiteral("FrameRows"), 0);
            a->FrameCols = Int(*child, QStringLiteral("FrameCols"), 0);
            a->PoolImage = Int(*child, QStringLiteral("PoolImage"), 0);
            a->TransparentColor = Int(*child, QStringLiteral("TransparentColor"), -1);
            // A Z-Index of exactly "0" on the Position turns the image into a page background;
            // WriteLayout writes backgrounds back with Z-Index 0.
            if (const TPXmlAttribute *z = pos->Attribute(QStringLiteral("Z-Index")); z && z->Value.trimmed() == "0")
                a->Kind = TAreaKind::Background;
            // The colour is read from the Position element and defaults to white (0xFFFFFF).
            a->Color = Int(*pos, QStringLiteral("Color"), 16777215);
            // A mask whose value is blank is ignored entirely, including its flags and ID.
            if (const TPXmlNode *mask = child->FirstChild(QStringLiteral("MaskImage"))) {
                const QString value = Text(*mask, QStringLiteral("Value"));
                if (!value.trimmed().isEmpty()) {
                    const auto file = ResolveFile(value, folder, options.ConfineToFolder);
                    // An empty path means ResolveFile refused it; the read stops at once and
                    // ReadLayout discards everything.
                    if (file && file->isEmpty()) {
                        m_pathRefused = true;
                        return false;
                    }
                    // A resolved path whose file is missing is not an error: the mask flags are
                    // kept but no image is attached.
                    if (file && QFileInfo(*file).isFile())
                        a->Mask = std::make_unique<TPImage>(*file);
                    a->MaskModified = Flag(*mask, QStringLiteral("Modified"));
                    a->MaskEditable = Flag(*mask, QStringLiteral("Editable"));
                    a->MaskID = Text(*mask, QStringLiteral("ID"));
                }
            }
            if (const TPXmlNode *value = child->FirstChild(QStringLiteral("Value"))) {
                const auto file = ResolveFile(value->Value(), folder, options.ConfineToFolder);
                if (file && file->isEmpty()) {
                    m_pathRefused = true;
                    return false;
                }
                // The picture is attached only when its file exists, so an area whose file has
                // vanished stays empty but still gets its crop below.
                if (file && QFileInfo(*file).isFile()) {
                    auto picture = std::make_unique<TPImage>();
                    picture->FileName = *file;
                    // SetRotation normalises the angle into 0..359, and TmpValue is stored as
                    // SourcePath before ReadInfo measures the file.
                    picture->SetRotation(Int(*value, QStringLiteral("ImageAngle"), 0));
                    if (const TPXmlNode *tmp = child->FirstChild(QStringLiteral("TmpValue")))
                        picture->SourcePath = tmp->Value();
                    picture->ReadInfo();
                    a->Picture = std::move(picture);
                }
            }
            // The file stores crop edges, and they become width and height here: Left 10 with
            // Right 110 gives CropWidth 100. Without a Crop element the area keeps its default
            // crop.
            if (const TPXmlNode *crop = child->FirstChild(QStringLiteral("Crop"))) {
                a->CropLeft = Int(*crop, QStringLiteral("Left"), 0);
                a->CropTop = Int(*crop, QStringLiteral("Top"), 0);
                a->CropWidth = Int(*crop, QStringLiteral("Right"), 0) - a->CropLeft;
                a->CropHeight = Int(*crop, QStringLiteral("Bottom"), 0) - a->CropTop;
            }
        } else if (tag == QLatin1String("textfield")) {
            a->Kind = TAreaKind::Text;
            a->BgColor = Int(*child, QStringLiteral("bgcolor"), -1);
            if (const TPXmlNode *font = child->FirstChild(QStringLiteral("Font"))) {
                a->FontName = Text(*font, QStringLiteral("Family"), a->FontName);
                a->FontEditable = Flag(*font, QStringLiteral("Editable"));
                // The font size accepts a unit such as "px" and keeps the area default on bad
                // input; the colour must be "#RRGGBB".
                a->FontSize = ParseLayoutLength(Text(*font, QStringLiteral("Size")), a->FontSize);
                a->FontColor = ParseHexColor(Text(*font, QStringLiteral("Color")), a->FontColor);
                const QString align = Text(*font, QStringLiteral("align")).trimmed().toLower();
                a->Align = align == QLatin1String("right")    ? THAlign::Right
                           : align == QLatin1String("center") ? THAlign::Centre
                                                              : THAlign::Left;
                // Bold is set only for a Weight of exactly "800", the value WriteLayout writes;
                // any other weight reads as plain.
                a->Bold = Text(*font, QStringLiteral("Weight")).trimmed() == QLatin1String("800");
                a->Italic = Flag(*font, QStringLiteral("Italic"));
                a->Underline = Flag(*font, QStringLiteral("Underline"));
                a->StrikeOut = Flag(*font, QStringLiteral("Strikeout"));
                a->VCentre =
                    Text(*font, QStringLiteral("alignVertical")).trimmed().toLower() == QLatin1String("center");
            }
            if (const TPXmlNode *value = child->FirstChild(QStringLiteral("Value"))) {
                QStringList lines;
                for (const auto &line : value->ChildNodes())
                    if (line->Kind() == TPXmlNode::Element)
                        lines.append(line->Value());
                // Lines are joined so the braces can be swapped for angle brackets in one pass: a
                // stored "{Page}" becomes the "<Page>" marker Substitute expands. A Value without
                // Line elements gives an empty list rather than one empty line.
                QString joined = lines.join(QLatin1Char('\n'));
                joined.replace(QLatin1Char('{'), QLatin1Char('<')).replace(QLatin1Char('}'), QLatin1Char('>'));
                a->Lines = lines.isEmpty() ? QStringList() : joined.split(QLatin1Char('\n'));
            }
        } else if (tag == QLatin1String("line") || tag == QLatin1String("rectangle") ||
                   tag == QLatin1String("ellipse")) {
            a->Kind = tag == QLatin1String("line")        ? TAreaKind::Line
                      : tag == QLatin1String("rectangle") ? TAreaKind::Rectangle
                                                          : TAreaKind::Ellipse;
            a->LineArrow1 = Int(*child, QStringLiteral("LineArrow1"), 0);
            a->LineArrow2 = Int(*child, QStringLiteral("LineArrow2"), 0);
            a->LineDirection = Int(*child, QStringLiteral("LineDirection"), 0);
            a->LineWidth = Length(*child, QStringLiteral("LineWidth"), 0);
            a->Transparent = Flag(*child, QStringLiteral("Transparent"));
            a->BgColor = Int(*child, QStringLiteral("bgcolor"), -1);
            a->Color = Int(*child, QStringLiteral("color"), 0);
        } else {
            // Other tags are dropped, and the area built for them is freed here.
            continue;
        }
        Areas.push_back(std::move(a));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

QStringList TPATemplate::WriteLayout(const QString &path, const TLayoutWriteOptions &options)
{
    // The document is always written as <base>.xml in the target folder, whatever suffix path has:
    // "out/Book.lay" writes "out/Book.xml", and pictures go to that same folder.
    const QFileInfo info(path);
    const QString folder = QDir::cleanPath(info.absolutePath()) + QLatin1Char('/');
    const QString docBase = info.completeBaseName();
    const QString target = folder + docBase + QStringLiteral(".xml");
    if (!QDir().mkpath(folder))
        throw ELayoutError(QStringLiteral("Unable to create directory %1").arg(folder).toStdString());

    // Collects every file written: pictures in the order they are written, the XML document last.
    QStringList written;
    TPXmlDocument document;
    TPXmlNode *root = document.CreateRoot();
    TPXmlNode *layout = Child(root, QStringLiteral("Layout"));
    TPXmlNode *spec = Child(layout, QStringLiteral("Specification"));
    spec->AddAttribute(QStringLiteral("ID"), ID);
    TPXmlNode *position = Child(spec, QStringLiteral("Position"));
    position->AddAttribute(QStringLiteral("Width"), LayoutLengthText(PageSize.width()));
    position->AddAttribute(QStringLiteral("Height"), LayoutLengthText(PageSize.height()));
    Child(spec, QStringLiteral("Name"), Name);
    Child(spec, QStringLiteral("Type"), Num(Type));
    Child(spec, QStringLiteral("LayoutType"), Num(LayoutType));
    Child(spec, QStringLiteral("Wizard"), Num(Wizard));
    TPXmlNode *cats = Child(spec, QStringLiteral("Categories"));
    // Categories are written as Level1, Level2, ... in list order.
    for (int i = 0; i < Categories.size(); ++i)
        Child(cats, QStringLiteral("Level%1").arg(i + 1), Categories.at(i));
    TPXmlNode *spine = Child(spec, QStringLiteral("SpineWidths"));
    for (int i = 0; i < SpineCounts.size(); ++i) {
        TPXmlNode *item = Child(spine, QStringLiteral("Item"));
        item->AddAttribute(QStringLiteral("Count"), SpineCounts.at(i));
        // A count without a matching size is written with size "0", so a shorter SpineSizes list
        // still pairs up.
        item->AddAttribute(QStringLiteral("Size"), SpineSizes.value(i, QStringLiteral("0")));
    }
    TPXmlNode *cover = Child(spec, QStringLiteral("PhotobookCoverSize"));
    cover->AddAttribute(QStringLiteral("Left"), LayoutLengthText(CoverLeft));
    cover->AddAttribute(QStringLiteral("Top"), LayoutLengthText(CoverTop));
    cover->AddAttribute(QStringLiteral("Right"), LayoutLengthText(CoverRight));
    cover->AddAttribute(QStringLiteral("Bottom"), LayoutLengthText(CoverBottom));
    TPXmlNode *book = Child(spec, QStringLiteral("Photobook"));
    book->AddAttribute(QStringLiteral("CoverEditable"), Bit(CoverEditable));
    book->AddAttribute(QStringLiteral("FirstEditable"), Bit(FirstEditable));
    book->AddAttribute(QStringLiteral("MaxImageAreas"), Num(MaxImageAreas));
    book->AddAttribute(QStringLiteral("MaxTextAreas"), Num(MaxTextAreas));
    // Filename records the document's own file name, not the path passed in.
    Child(spec, QStringLiteral("Filename"), docBase + QStringLiteral(".xml"));
    Child(spec, QStringLiteral("Version"), Num(Version));
    Child(spec, QStringLiteral("Zoom"), Zoom);
    Child(spec, QStringLiteral("Bgcolor"), Num(BgColor));
    Child(spec, QStringLiteral("RealPagesOnPage"), Num(RealPagesOnPage));

    const int pageCount = PageCount();
    TPXmlNode *pages = Child(layout, QStringLiteral("Pages"));
    pages->AddAttribute(QStringLiteral("Nr"), Num(pageCount));
    // n counts picture and background areas across all pages, giving each written picture its own
    // base name.
    int n = 0;
    // Name for a new picture file: docBase, the running image number, an optional tail and an
    // extension. The picture's own suffix is used, or the default when it has none, and a forced
    // one overrides both, lower-cased. The third image of "Book" with forced "JPG" becomes
    // Book3.jpg, its mask Book3_msk.jpg, or Book31.jpg if Book3.jpg already exists.
    const auto pictureTarget = [&](const TPImage &picture, const QString &tail) {
        QString ext = QFileInfo(picture.FileName).suffix();
        if (ext.isEmpty())
            ext = options.DefaultExtension.toLower();
        if (!options.ForcedExtension.isEmpty())
            ext = options.ForcedExtension.toLower();
        return UniqueName(folder, docBase + Num(n) + tail, QLatin1Char('.') + ext);
    };
    // Files in the document's folder are written as bare names, which ReadPage resolves back
    // against that folder; all others keep their full path.
    const auto valueText = [&](const QString &file) {
        return SameFolder(file, folder) ? QFileInfo(file).fileName() : file;
    };

    // Areas are written page by page in Areas order; areas on page 0 or below are never written.
    for (int p = 1; p <= pageCount; ++p) {
        TPXmlNode *page = Child(pages, QStringLiteral("Page"));
        for (int i = 0; i < int(Areas.size()); ++i) {
            TPATemplateArea &a = *Areas[i];
            if (a.Page != p)
                continue;
            // Z-Index is the area's 1-based position in Areas, so it follows the in-memory order.
            const QString z = Num(i + 1);
            const auto addPosition = [&](TPXmlNode *e, bool background) {
                TPXmlNode *pos = Child(e, QStringLiteral("Position"));
                pos->AddAttribute(QStringLiteral("Left"), LayoutLengthText(a.Left));
                pos->AddAttribute(QStringLiteral("Top"), LayoutLengthText(a.Top));
                pos->AddAttribute(QStringLiteral("Width"), LayoutLengthText(a.Width));
                pos->AddAttribute(QStringLiteral("Height"), LayoutLengthText(a.Height));
                // Only backgrounds carry the colour and Z-Index 0, and that Z-Index is what
                // ReadPage uses to recognise them.
                if (background)
                    pos->AddAttribute(QStringLiteral("Color"), Num(a.Color));
                pos->AddAttribute(QStringLiteral("Z-Index"), background ? QStringLiteral("0") : z);
            };
            switch (a.Kind) {
            case TAreaKind::PageFrame:
                // A page frame becomes the Page element's size only when it is positive, which
                // matches ReadPage's default of 0.
                if (a.Width > 0 && a.Height > 0) {
                    page->AddAttribute(QStringLiteral("Width"), LayoutLengthText(a.Width));
                    page->AddAttribute(QStringLiteral("Height"), LayoutLengthText(a.Height));
                }
                break;
            case TAreaKind::Text: {
                TPXmlNode *e = Child(page, QStringLiteral("TextField"));
                e->AddAttribute(QStringLiteral("Name"), a.Name);
                e->AddAttribute(QStringLiteral("Hint"), a.Hint);
                e->AddAttribute(QStringLiteral("Editable"), Bit(a.Editable));
                e->AddAttribute(QStringLiteral("Moveable"), Bit(a.Moveable));
                e->AddAttribute(QStringLiteral("DefaultName"), Bit(a.DefaultName));
                e->AddAttribute(QStringLiteral("Modified"), Bit(a.Modified));
                e->AddAttribute(QStringLiteral("ID"), a.ID);
                e->AddAttribute(QStringLiteral("AreaNr"), Num(a.AreaNr));
                e->AddAttribute(QStringLiteral("Angle"), Num(a.Angle));
                e->AddAttribute(QStringLiteral("BgColor"), Num(a.BgColor));
                TPXmlNode *font = Child(e, QStringLiteral("Font"));
                font->AddAttribute(QStringLiteral("Editable"), Bit(a.FontEditable));
                font->AddAttribute(QStringLiteral("Color"), HexColor(a.FontColor));
                font->AddAttribute(QStringLiteral("Family"), a.FontName);
                font->AddAttribute(QStringLiteral("Size"), QString::number(a.FontSize) + QStringLiteral("px"));
                font->AddAttribute(QStringLiteral("align"), a.Align == THAlign::Right    ? QStringLiteral("right")
                                                            : a.Align == THAlign::Centre ? QStringLiteral("center")
                                                                                         : QStringLiteral("left"));
                if (a.VCentre)
                    font->AddAttribute(QStringLiteral("alignVertical"), QStringLiteral("center"));
                if (a.Bold)
                    font->AddAttribute(QStringLiteral("Weight"), QStringLiteral("800"));
                if (a.Italic)
                    font->AddAttribute(QStringLiteral("Italic"), QStringLiteral("1"));
                if (a.Underline)
                    font->AddAttribute(QStringLiteral("Underline"), QStringLiteral("1"));
                if (a.StrikeOut)
                    font->AddAttribute(QStringLiteral("Strikeout"), QStringLiteral("1"));
                addPosition(e, false);
                TPXmlNode *value = Child(e, QStringLiteral("Value"));
                // With Substitute set, placeholders are expanded before saving and the markers are
                // lost; otherwise the raw lines are kept.
                const QStringList lines = options.Substitute ? DisplayLines(a) : a.Lines;
                // Each line is a copy, so turning angle brackets into braces leaves the area
                // unchanged; ReadPage reverses the swap.
                for (QString line : lines)
                    Child(value, QStringLiteral("Line"),
                          line.replace(QLatin1Char('<'), QLatin1Char('{')).replace(QLatin1Char('>'), QLatin1Char('}')));
                break;
            }
            case TAreaKind::Picture:
            case TAreaKind::Background: {
                // n is incremented before any name is built, so the first image is number 1.
                ++n;
                TPXmlNode *e = Child(page, QStringLiteral("Image"));
                e->AddAttribute(QStringLiteral("ID"), a.ID);
                e->AddAttribute(QStringLiteral("Editable"), Bit(a.Editable));
                e->AddAttribute(QStringLiteral("Moveable"), Bit(a.Moveable));
                e->AddAttribute(QStringLiteral("DefaultName"), Bit(a.DefaultName));
                e->AddAttribute(QStringLiteral("LowestZOrder"), Bit(a.LowestZOrder));
                e->AddAttribute(QStringLiteral("PublishBack"), Bit(a.PublishBack));
                e->AddAttribute(QStringLiteral("FrameRows"), Num(a.FrameRows));
                e->AddAttribute(QStringLiteral("FrameCols"), Num(a.FrameCols));
                QString name = a.Name;
                // An unnamed image takes its picture's base name.
                if (name.isEmpty() && a.Picture)
                    name = QFileInfo(a.Picture->FileName).completeBaseName();
                e->AddAttribute(QStringLiteral("Name"), name);
                e->AddAttribute(QStringLiteral("Hint"), a.Hint);
                e->AddAttribute(QStringLiteral("PoolImage"), Num(a.PoolImage));
                e->AddAttribute(QStringLiteral("Modified"), Bit(a.Modified));
                e->AddAttribute(QStringLiteral("AreaNr"), Num(a.AreaNr));
                e->AddAttribute(QStringLiteral("Angle"), Num(a.Angle));
                e->AddAttribute(QStringLiteral("TransparentColor"), Num(a.TransparentColor));
                addPosition(e, a.Kind == TAreaKind::Background);
                TPXmlNode *value = Child(e, QStringLiteral("Value"));
                if (a.Picture) {
                    TPImage &picture = *a.Picture;
                    QString file;
                    // Choosing the file: outside export, an existing file is referenced in place.
                    // In export, an unchanged area gets the NOT EXPORTED marker unless Force is
                    // set. Every other case gets a new unique file in the target folder.
                    if (!options.ExportMode && QFileInfo(picture.FileName).isFile())
                        file = picture.FileName;
                    else if (options.ExportMode && !a.Modified && !options.Force)
                        file = kNotExported;
                    else
                        file = pictureTarget(picture, QString());
                    bool fresh = false;
                    // Outside export, only a file that does not yet exist is written; in export
                    // every chosen file is written.
                    if (file != kNotExported && (options.ExportMode || !QFileInfo::exists(file))) {
                        picture.WriteTo(file);
                        written.append(file);
                        fresh = true;
                    }
                    // In export, ExportName records the chosen file or the NOT EXPORTED marker.
                    if (options.ExportMode)
                        picture.ExportName = file;
                    value->SetValue(QString(), file == kNotExported ? file : valueText(file));
                    // WriteTo bakes the rotation into the pixels of a freshly written file, so its
                    // angle is 0 and it needs no TmpValue; a referenced file keeps its rotation
                    // and source path.
                    value->AddAttribute(QStringLiteral("ImageAngle"), fresh ? QStringLiteral("0") : Num(picture.Rotation()));
                    if (!fresh)
                        Child(e, QStringLiteral("TmpValue"), picture.SourcePath);
                }
                if (a.Mask) {
                    TPXmlNode *mask = Child(e, QStringLiteral("MaskImage"));
                    mask->AddAttribute(QStringLiteral("Modified"), Bit(a.MaskModified));
                    mask->AddAttribute(QStringLiteral("ID"), a.MaskID);
                    mask->AddAttribute(QStringLiteral("Name"), QStringLiteral("AlphaMask"));
                    mask->AddAttribute(QStringLiteral("Editable"), QStringLiteral("0"));
                    // Outside export the mask's own path is written unchanged; in export it is
                    // written under a _msk name only when modified or forced. The mask is always
                    // marked not editable, whatever MaskEditable holds.
                    QString file = a.Mask->FileName;
                    if (options.ExportMode) {
                        if (a.MaskModified || options.Force) {
                            file = pictureTarget(*a.Mask, QStringLiteral("_msk"));
                            a.Mask->WriteTo(file);
                            written.append(file);
                        } else {
                            file = kNotExported;
                        }
                    }
                    Child(mask, QStringLiteral("Value"), file == kNotExported ? file : valueText(file));
                }
                TPXmlNode *crop = Child(e, QStringLiteral("Crop"));
                // Option is 0 when width plus height is below 1, which covers -1 and zero sizes.
                // Right and Bottom turn width and height back into edges, so Left 10 with width
                // 100 gives Right 110, the inverse of ReadPage.
                crop->AddAttribute(QStringLiteral("Option"),
                                   a.CropWidth + a.CropHeight < 1 ? QStringLiteral("0") : QStringLiteral("1"));
                crop->AddAttribute(QStringLiteral("Left"), Num(a.CropLeft));
                crop->AddAttribute(QStringLiteral("Top"), Num(a.CropTop));
                crop->AddAttribute(QStringLiteral("Right"), Num(a.CropLeft + a.CropWidth));
                crop->AddAttribute(QStringLiteral("Bottom"), Num(a.CropTop + a.CropHeight));
                break;
            }
            case TAreaKind::Line:
            case TAreaKind::Rectangle:
            case TAreaKind::Ellipse: {
                TPXmlNode *e = Child(page, a.Kind == TAreaKind::Line        ? QStringLiteral("Line")
                                           : a.Kind == TAreaKind::Rectangle ? QStringLiteral("Rectangle")
                                                                            : QStringLiteral("Ellipse"));
                e->AddAttribute(QStringLiteral("Editable"), Bit(a.Editable));
                e->AddAttribute(QStringLiteral("Moveable"), Bit(a.Moveable));
                e->AddAttribute(QStringLiteral("DefaultName"), Bit(a.DefaultName));
                e->AddAttribute(QStringLiteral("Color"), Num(a.Color));
                e->AddAttribute(QStringLiteral("BgColor"), Num(a.BgColor));
                e->AddAttribute(QStringLiteral("Angle"), Num(a.Angle));
                e->AddAttribute(QStringLiteral("LineArrow1"), Num(a.LineArrow1));
                e->AddAttribute(QStringLiteral("LineArrow2"), Num(a.LineArrow2));
                // LineWidth is written without a unit, which Length accepts when ReadPage reads it
                // back.
                e->AddAttribute(QStringLiteral("LineWidth"), QString::number(a.LineWidth));
                e->AddAttribute(QStringLiteral("LineDirection"), Num(a.LineDirection));
                e->AddAttribute(QStringLiteral("Transparent"), Bit(a.Transparent));
                addPosition(e, false);
                break;
            }
            }
        }
    }
    // The document is saved only after every picture is written, so a picture that fails throws
    // before any XML exists, while pictures written earlier stay on disk.
    TPXmlParser writer;
    if (!writer.SaveDocument(document, target, false))
        throw ELayoutError(QStringLiteral("%1 cannot be written: %2").arg(target, writer.ErrorText()).toStdString());
    written.append(target);
    return written;
}

QStringList TPATemplate::ExportLayout(const QString &prefix, const QString &directory, bool force, int version)
{
    // A positive version is stored on the template itself, not only in the written document.
    if (version > 0)
        Version = version;
    // Export writes pictures under a .jpg name, re-encoded as JPEG unless an unchanged .jpg source
    // can be copied. The document becomes <prefix>-Layout.xml in directory, so prefix "Trip" gives
    // Trip-Layout.xml with pictures Trip-Layout1.jpg, Trip-Layout2.jpg, and so on.
    TLayoutWriteOptions options;
    options.ForcedExtension = QStringLiteral("JPG");
    options.ExportMode = true;
    options.Force = force;
    return WriteLayout(QDir::cleanPath(directory) + QLatin1Char('/') + prefix + QStringLiteral("-Layout.xml"),
                       options);
}
