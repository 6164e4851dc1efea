/*
 * Reads, unpacks and installs layout archives with bounds on what a zip may contain. OpenArchive
 * opens each zip, and CheckedEntries vets every entry (name, link, size, compression ratio) before
 * any byte is written. ReadEntry then counts the bytes actually decompressed. UnpackArchive and
 * ReadArchiveEntry build on these three. TLayoutInterface uses them in four ways: it turns each
 * layout archive in a family folder into a catalogue product and caches a small basics document
 * beside the archive; it unpacks a layout for an order line; it installs a fetched package through
 * a staging folder; and it updates layouts against a fetched list. Failures travel as ELayoutError
 * and are logged at the TLayoutInterface entry points, which then return false or nullptr.
 */
#include "layouts/ULayoutManager.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "frame/ULogging.h"
#include "layouts/PATmpl.h"
#include "platform/UPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>

namespace {

const QString kSource = QStringLiteral("TLayoutInterface");

using TZip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

TZip OpenArchive(const QString &path)
{
    int error = 0;
    // The path is passed in the local file-system encoding; the libzip error code is used only to
    // tell that opening failed.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        throw ELayoutError(QStringLiteral("%1 is not a readable zip archive").arg(path).toStdString());
    return TZip(archive, &zip_discard);
}

struct TEntry
{
    zip_uint64_t Index = 0;
    QString Name; // with '/' separators
    bool Directory = false;
    qint64 Size = 0;
    qint64 PackedSize = 0;
};

// The whole archive's ratio, from what was written so far against what it was packed in.
void CheckArchiveRatio(qint64 unpacked, qint64 packed, const TArchiveLimits &limits)
{
    // The ratio counts only above 1 MiB, so small, highly compressed files pass. The packed size
    // is at least 1. With a MaxRatio of 100 and 20,000 packed bytes, 2,000,001 unpacked bytes
    // throw and 2,000,000 do not.
    if (unpacked > 1024 * 1024 && unpacked > limits.MaxRatio * std::max<qint64>(packed, 1))
        throw ELayoutError(QStringLiteral("the archive unpacks to %1 bytes from %2, more than %3 times its size")
                               .arg(unpacked)
                               .arg(packed)
                               .arg(limits.MaxRatio)
                               .toStdString());
}

// Every entry of the archive, checked before anything is written.
QList<TEntry> CheckedEntries(zip_t *archive, const TArchiveLimits &limits)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A negative count means libzip could not read the central directory.
    if (count < 0 || count > limits.MaxEntries)
        throw ELayoutError("the archive has too many entries");
    QList<TEntry> entries;
    qint64 total = 0;
    qint64 packed = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            throw ELayoutError("an archive entry cannot be read");
        TEntry e;
        e.Index = zip_uint64_t(i);
        // Backslashes become '/', so archives written with Windows separators are checked and
        // unpacked the same way. A name ending in '/' is taken as a folder.
        e.Name = QString::fromUtf8(stat.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        e.Directory = e.Name.endsWith(QLatin1Char('/'));
        e.Size = qint64(stat.size);
        e.PackedSize = qint64(stat.comp_size);
        const std::string shown = e.Name.toStdString();
        // Rejects empty names, names rooted at '/' and any ':', which covers drive forms such as
        // "C:/x".
        if (e.Name.isEmpty() || e.Name.startsWith(QLatin1Char('/')) || e.Name.contains(QLatin1Char(':')))
            throw ELayoutError("archive entry with an absolute name: " + shown);
        // Empty steps, as in "a//b", are skipped; any ".." step or an embedded NUL rejects the
        // whole archive.
        for (const QString &step : e.Name.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            if (step == QLatin1String("..") || step.contains(QChar(0)))
                throw ELayoutError("archive entry leaving its folder: " + shown);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // Entries made on Unix keep their file mode in the upper 16 bits of the external
        // attributes, where S_ISLNK finds symbolic links. Entries from other systems, or without
        // attributes, pass this check.
        if (zip_file_get_external_attributes(archive, e.Index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16))
            throw ELayoutError("archive entry is a link: " + shown);
        // This is the size the header claims; ReadEntry enforces it against the bytes actually
        // produced.
        if (e.Size > limits.MaxEntrySize)
            throw ELayoutError("archive entry too large: " + shown);
        if (e.Size > 1024 * 1024 && e.Size > limits.MaxRatio * std::max<qint64>(qint64(stat.comp_size), 1))
            throw ELayoutError("archive entry unpacks to too much: " + shown);
        total += e.Size;
        packed += e.PackedSize;
        // The running total of declared sizes stops the loop as soon as it passes MaxTotalSize,
        // before later entries are looked at.
        if (total > limits.MaxTotalSize)
            throw ELayoutError(QStringLiteral("the archive unpacks to more than %1 MB")
                                   .arg(limits.MaxTotalSize >> 20)
                                   .toStdString());
        entries.append(e);
    }
    // What the directory claims; the bytes are counted again as they are written.
    CheckArchiveRatio(total, packed, limits);
    return entries;
}

// The entry's bytes, never more than its declared size or the limit, whatever its header says.
QByteArray ReadEntry(zip_t *archive, const TEntry &e, const TArchiveLimits &limits)
{
    zip_file_t *file = zip_fopen_index(archive, e.Index, 0);
    if (!file)
        throw ELayoutError("archive entry cannot be opened: " + e.Name.toStdString());
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> guard(file, &zip_fclose);
    QByteArray bytes;
    // Reads in 64 KiB blocks kept on the stack.
    char block[65536];
    while (true) {
        const zip_int64_t n = zip_fread(file, block, sizeof block);
        if (n < 0)
            throw ELayoutError("archive entry cannot be read: " + e.Name.toStdString());
        if (n == 0)
            break;
        bytes.append(block, qsizetype(n));
        // Checked after each block, so at most one block beyond the bound is held. An entry that
        // declares 100 bytes but yields 70,000 throws after its first 65,536-byte block.
        if (bytes.size() > std::min(e.Size, limits.MaxEntrySize))
            throw ELayoutError("archive entry larger than it says: " + e.Name.toStdString());
    }
    return bytes;
}

bool Inside(const QString &path, const QString &folder)
{
    // The added '/' keeps "/a/bc" from counting as inside "/a/b". The folder itself does not count
    // as inside itself.
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

std::unique_ptr<TPXmlDocument> ParseXml(const QByteArray &bytes)
{
    TPXmlParser parser;
    // A text that does not parse gives nullptr, which callers treat as having no document.
    if (!parser.ParseText(bytes))
        return nullptr;
    return parser.TakeDocument();
}

QString NodeText(const TPXmlNode *node, const QString &name)
{
    if (!node)
        return {};
    // An attribute wins over a child element of the same name; when neither exists the text is
    // empty.
    if (const TPXmlAttribute *a = node->Attribute(name))
        return a->Value;
    if (const TPXmlNode *c = node->FirstChild(name))
        return c->Value();
    return {};
}

// A layout's pictures are files of its own archive: every "Value" of its pictures and masks is a
// bare file name.
bool PicturesStayInside(const TPXmlNode &node)
{
    for (const auto &child : node.ChildNodes()) {
        // Walks every element at any depth and checks those named "Value", in any letter case.
        if (child->Kind() != TPXmlNode::Element)
            continue;
        if (child->Name().compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0) {
            const QString v = child->Value().trimmed();
            // Empty values and the "NOT EXPORTED" marker pass; every other value must pass
            // IsSinglePathComponent, so it cannot name a folder.
            if (!v.isEmpty() && v != QLatin1String("NOT EXPORTED") && !IsSinglePathComponent(v))
                return false;
        }
        if (!PicturesStayInside(*child))
            return false;
    }
    return true;
}

std::unique_ptr<TPXmlDocument> BasicsDocument(const QString &name, const QStringList &levels, int specVersion,
                                              const QString &id, const QString &type, const QString &original)
{
    auto doc = std::make_unique<TPXmlDocument>();
    // Builds the shape /Layout/Specification that LayoutProduct reads back from the cached basics
    // file.
    TPXmlNode *spec = doc->CreateRoot()->AddChild(QStringLiteral("Layout"))->AddChild(QStringLiteral("Specification"));
    spec->AddChild(QStringLiteral("Name"), name);
    TPXmlNode *cats = spec->AddChild(QStringLiteral("Categories"));
    // Always four Level elements; value(i) supplies an empty text for each missing level.
    for (int i = 0; i < 4; ++i)
        cats->AddChild(QStringLiteral("Level%1").arg(i + 1), levels.value(i));
    spec->AddChild(QStringLiteral("LayoutSpecVersion"), QString::number(specVersion));
    spec->AddChild(QStringLiteral("ID"), id);
    spec->AddChild(QStringLiteral("Type"), type);
    spec->AddChild(QStringLiteral("OriginalFile"), original);
    return doc;
}

// Throws ELayoutError when the archive holds no readable "layout.xml" with a "Specification" within
// the layout bounds.
void CheckLayoutArchive(const QString &archive, const QString &shown)
{
    TArchiveLimits limits;
    // Only layout.xml is read, so its own size is bounded by DocumentBytes and the vetted archive
    // as a whole by MaxLayoutBytes.
    limits.MaxEntrySize = TLayoutLimits::DocumentBytes;
    limits.MaxTotalSize = MaxLayoutBytes;
    try {
        // A missing layout.xml gives an empty text, which fails to parse and leads to the throw
        // below.
        const std::unique_ptr<TPXmlDocument> document = ParseXml(ReadArchiveEntry(archive, QStringLiteral("layout.xml"), limits));
        const TPXmlNode *layout = document ? document->NodeAt(QStringLiteral("/Layout")) : nullptr;
        if (!layout || !layout->FirstChild(QStringLiteral("Specification")))
            throw ELayoutError("no readable layout.xml");
        CheckLayoutLimits(*layout);
    } catch (const std::exception &e) {
        // Every failure, including those of CheckLayoutLimits, is rethrown with the entry's name
        // inside the package, so the message names the offending file.
        throw ELayoutError((shown + QStringLiteral(" is not a layout: ") + QString::fromLocal8Bit(e.what())).toStdString());
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

QMap<QString, TLayoutListEntry> ReadLayoutList(const QString &fileOrText, bool isFile)
{
    QMap<QString, TLayoutListEntry> list;
    TPXmlParser parser;
    const bool parsed = isFile ? parser.ParseFile(fileOrText) : parser.ParseText(fileOrText);
    if (!parsed || !parser.Document())
        return list;
    const TPXmlNode *root = parser.Document()->NodeAt(QStringLiteral("/DATA/LayoutList"));
    if (!root)
        return list;
    for (const TPXmlNode *node : root->Children(QStringLiteral("Layout"))) {
        TLayoutListEntry e;
        e.ProductID = NodeText(node, QStringLiteral("PRODID")).trimmed();
        e.ID = NodeText(node, QStringLiteral("ID")).trimmed();
        // Entries whose product id or id is not a single path component are skipped, because
        // UpdateLayouts joins both into archive paths.
        if (!IsSinglePathComponent(e.ProductID) || !IsSinglePathComponent(e.ID))
            continue;
        e.Version = NodeText(node, QStringLiteral("Version")).trimmed();
        // A non-numeric version gives 0 here; the text itself is kept in Version.
        e.VersionNumber = e.Version.toInt();
        e.Size = NodeText(node, QStringLiteral("Size")).trimmed().toLongLong();
        e.Removed = NodeText(node, QStringLiteral("Removed")).trimmed() == QLatin1String("1");
        const QString spec = NodeText(node, QStringLiteral("LayoutSpecVersion")).trimmed();
        e.SpecVersion = spec.isEmpty() ? 0 : spec.toInt();
        // An empty spec version counts as 0. Any text other than "0" or "1" marks the entry
        // removed, so "2" and "1.0" are both withdrawn.
        if (spec.isEmpty() ? false : (spec != QLatin1String("0") && spec != QLatin1String("1")))
            e.Removed = true; // a layout this program does not understand counts as withdrawn
        // A later entry with the same Key replaces an earlier one.
        list.insert(e.Key(), e);
    }
    return list;
}

QStringList UnpackArchive(const QString &archive, const QString &folder, bool keepPaths,
                          const TArchiveLimits &limits)
{
    TZip zip = OpenArchive(archive);
    // The whole archive is vetted before the target folder is even created.
    const QList<TEntry> entries = CheckedEntries(zip.get(), limits);
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    if (!QDir().mkpath(root))
        throw ELayoutError(QStringLiteral("Unable to create directory %1").arg(root).toStdString());
    // Canonical paths resolve links, so comparing canonical parents catches a link in the folder
    // that points elsewhere.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QStringList written;
    qint64 unpacked = 0;
    qint64 packed = 0;
    try {
        for (const TEntry &e : entries) {
            if (e.Directory) {
                // Folder entries are made only when paths are kept; flattened unpacking needs
                // none.
                if (keepPaths && !QDir().mkpath(root + QLatin1Char('/') + e.Name))
                    throw ELayoutError("folder cannot be made: " + e.Name.toStdString());
                continue;
            }
            // Without keepPaths only the last name part is used, so "pics/a.jpg" is written as
            // "a.jpg". Entries sharing a last part overwrite one another in archive order.
            const QString relative = keepPaths ? e.Name : e.Name.section(QLatin1Char('/'), -1);
            // Flattened entries whose last part fails IsSinglePathComponent are skipped without an
            // error.
            if (!keepPaths && !IsSinglePathComponent(relative))
                continue;
            const QString target = QDir::cleanPath(root + QLatin1Char('/') + relative);
            if (!Inside(target, root))
                throw ELayoutError("archive entry leaving its folder: " + e.Name.toStdString());
            const QString parent = QFileInfo(target).absolutePath();
            // The result is not checked here. If the parent could not be made, its canonical path
            // is empty and the check below throws.
            QDir().mkpath(parent);
            // A link already in the folder must not lead the entry elsewhere.
            const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
            if (canonicalParent != canonicalRoot && !Inside(canonicalParent, canonicalRoot))
                throw ELayoutError("archive entry leaving its folder: " + e.Name.toStdString());
            // An existing link at the target is removed first, so opening the file cannot write
            // through it.
            if (QFileInfo(target).isSymLink())
                QFile::remove(target);
            const QByteArray bytes = ReadEntry(zip.get(), e, limits);
            // These are the bytes actually decompressed, checked against the same totals and ratio
            // as the declared sizes.
            unpacked += bytes.size();
            packed += e.PackedSize;
            if (unpacked > limits.MaxTotalSize)
                throw ELayoutError("the archive unpacks to too much");
            CheckArchiveRatio(unpacked, packed, limits);
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw ELayoutError("file cannot be written: " + target.toStdString());
            // The target is recorded before writing, so a partly written file is removed as well.
            written.append(target);
            if (out.write(bytes) != bytes.size())
                throw ELayoutError("file cannot be written: " + target.toStdString());
        }
    } catch (...) {
        // Rollback removes only the files written; any folders made stay.
        for (const QString &f : written)
            QFile::remove(f);
        throw;
    }
    return written;
}

QByteArray ReadArchiveEntry(const QString &archive, const QString &name, const TArchiveLimits &limits)
{
    TZip zip = OpenArchive(archive);
    // The whole archive is vetted even to read one entry. The first file whose last name part
    // matches, in any letter case, is returned; none gives an empty array.
    for (const TEntry &e : CheckedEntries(zip.get(), limits))
        if (!e.Directory && e.Name.section(QLatin1Char('/'), -1).compare(name, Qt::CaseInsensitive) == 0)
            return ReadEntry(zip.get(), e, limits);
    return {};
}

// ---------------------------------------------------------------------------------------------

QString TLayoutInterface::LayoutsDirectory() const
{
    return Paths().DataSubfolder(QStringLiteral("Layouts"));
}

std::unique_ptr<TFormatSpecification> TLayoutInterface::LayoutProduct(
    const QString &archive, const TFormatSpecification &family, const std::function<QString(const QString &)> &translate)
{
    auto product = family.Copy();
    // A basics file at BasicsPath(archive) takes the place of reading the archive when it exists.
    const QString basics = BasicsPath(archive);
    const bool cached = QFileInfo::exists(basics);
    std::unique_ptr<TPXmlDocument> summary;
    try {
        if (cached) {
            TPXmlParser parser;
            // A cached basics file that does not parse leaves summary empty, and the product is
            // dropped below.
            if (parser.ParseFile(basics))
                summary = parser.TakeDocument();
        } else {
            // Without a cached file, only the layout document is read from the archive, within
            // document and layout bounds.
            TArchiveLimits limits;
            limits.MaxEntrySize = TLayoutLimits::DocumentBytes;
            limits.MaxTotalSize = MaxLayoutBytes;
            const QByteArray xml = ReadArchiveEntry(archive, QStringLiteral("layout.xml"), limits);
            summary = ParseXml(xml);
            if (const TPXmlNode *layout = summary ? summary->NodeAt(QStringLiteral("/Layout")) : nullptr) {
                if (!PicturesStayInside(*layout)) {
                    LogFile().LogInfo(kSource, QStringLiteral("layout refused, its pictures lie outside: ") + archive);
                    return nullptr;
                }
                // CheckLayoutLimits throws when the layout exceeds its bounds; the handler below
                // logs this and drops the product.
                CheckLayoutLimits(*layout);
            }
        }
    } catch (const std::exception &e) {
        LogFile().LogException(kSource, QStringLiteral("LayoutProduct"), QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    const TPXmlNode *spec = summary ? summary->NodeAt(QStringLiteral("/Layout/Specification")) : nullptr;
    if (!spec)
        return nullptr;

    const QString original = NodeText(spec, QStringLiteral("OriginalFile")).trimmed();
    // A cached summary must point at an existing archive. For example, "Cards\12.zip" must exist
    // as LayoutsDirectory() + "Cards/12.zip"; otherwise the stale summary is deleted and the
    // product is dropped.
    if (cached && !original.isEmpty()) {
        const QString folderName = original.section(QLatin1Char('\\'), 0, 0);
        const QString fileName = original.section(QLatin1Char('\\'), 1);
        if (!IsSinglePathComponent(folderName) || !IsSinglePathComponent(fileName) ||
            !QFileInfo::exists(LayoutsDirectory() + folderName + QLatin1Char('/') + fileName)) {
            QFile::remove(basics);
            return nullptr;
        }
    }
    const QString specText = NodeText(spec, QStringLiteral("LayoutSpecVersion")).trimmed();
    const int specVersion = specText.isEmpty() ? 0 : specText.toInt();
    if (specVersion != 0 && specVersion != 1)
        return nullptr;
    // Catches texts that toInt reads as 0 or 1 but that are written otherwise. For example, "abc"
    // yields 0 and passes the check above, but it is rejected here.
    if (!specText.isEmpty() && specText != QLatin1String("0") && specText != QLatin1String("1"))
        return nullptr;

    // The translate callback may be empty, in which case texts are used as they stand.
    const auto tr = [&](const QString &text) { return translate ? translate(text) : text; };
    const QString name = NodeText(spec, QStringLiteral("Name"));
    QStringList levels;
    // The first four element children are taken, whatever their names.
    if (const TPXmlNode *cats = spec->FirstChild(QStringLiteral("Categories")))
        for (const auto &c : cats->ChildNodes())
            if (c->Kind() == TPXmlNode::Element && levels.size() < 4)
                levels.append(c->Value());
    while (levels.size() < 4)
        levels.append(QString());
    product->Caption = tr(name);
    product->Category1 = tr(levels.at(0));
    product->Category2 = tr(levels.at(1));
    product->Category3 = tr(levels.at(2));
    product->Category4 = tr(levels.at(3));
    // When only the first category is set, it becomes the caption: Category1 "Cards" with an empty
    // Category2 gives the caption "Cards" and no categories. Category3 and Category4 are left as
    // read.
    if (!product->Category1.isEmpty() && product->Category2.isEmpty()) {
        product->Caption = product->Category1;
        product->Category1.clear();
        product->Category2.clear();
    }
    product->LayoutKind = 1;
    const QString id = NodeText(spec, QStringLiteral("ID")).trimmed();
    const QString suffix = QStringLiteral("S") + id;
    // All five codes get "S" and the id appended; an id of 17 appends "S17" to each.
    for (QString *code : {&product->Code, &product->Code1, &product->Code2, &product->Code3, &product->Code4})
        *code += suffix;
    product->LayoutId = id;
    if (!cached) {
        // The product keeps the summary only: the whole document of every layout stayed in memory
        // from the start on.
        summary = BasicsDocument(name, levels, specVersion, id, NodeText(spec, QStringLiteral("Type")),
                                 family.LayoutLocation + QLatin1Char('\\') + QFileInfo(archive).fileName());
        // The basics file is written once; later runs take the cached branch above. The result of
        // saving is not checked.
        TPXmlParser writer;
        writer.SaveDocument(*summary, basics, false);
    }
    // Cached or freshly built, the summary is handed over as a shared document.
    product->LayoutDocument = std::shared_ptr<TPXmlDocument>(summary.release());
    product->LayoutArchive = archive;
    return product;
}

QList<TFormatSpecification *> TLayoutInterface::ExpandLayoutFamily(
    const TFormatSpecification &family, TCatalogue &catalogue, const std::function<QString(const QString &)> &translate)
{
    QList<TFormatSpecification *> filed;
    const QString location = family.LayoutLocation.trimmed();
    // The location must be a single path component, so the family folder stays inside the layouts
    // directory.
    if (!IsSinglePathComponent(location))
        return filed;
    const QString folder = LayoutsDirectory() + location + QLatin1Char('/');
    if (!QFileInfo(folder).isDir())
        return filed;
    const QString info = folder + QStringLiteral("info.xml");
    const bool hasInfo = QFileInfo::exists(info);
    const QMap<QString, TLayoutListEntry> versions = hasInfo ? ReadLayoutList(info, true) : QMap<QString, TLayoutListEntry>();
    std::vector<std::unique_ptr<TFormatSpecification>> products;
    const QStringList archives =
        QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &file : archives) {
        auto product = LayoutProduct(folder + file, family, translate);
        if (!product)
            continue;
        const QString number = QFileInfo(file).completeBaseName();
        bool ok = false;
        // The archive's base name is its package number; a base name that is not a number gives
        // -1.
        product->LayoutPackageNumber = number.toInt(&ok);
        if (!ok)
            product->LayoutPackageNumber = -1;
        product->LayoutVersion = -1;
        // Entries are matched only by ID against the archive's base name. LayoutVersion stays -1
        // when there is no match and becomes -2 when the matching version is not a number. With
        // several matches, the last in key order wins.
        for (const TLayoutListEntry &e : versions)
            if (e.ID == number) {
                bool numeric = false;
                e.Version.toInt(&numeric);
                product->LayoutVersion = numeric ? e.VersionNumber : -2;
            }
        products.push_back(std::move(product));
    }
    // The sort is stable, so products with captions equal in any letter case keep file-name order.
    std::stable_sort(products.begin(), products.end(), [](const auto &a, const auto &b) {
        return QString::compare(a->Caption, b->Caption, Qt::CaseInsensitive) < 0;
    });
    for (auto &p : products)
        filed.append(catalogue.FileProduct(std::move(p)));
    return filed;
}

void TLayoutInterface::ExpandLayoutFamilies(TCatalogue &catalogue, const std::function<QString(const QString &)> &translate)
{
    const QList<TFormatSpecification *> families = catalogue.LayoutFamilies();
    for (const TFormatSpecification *family : families)
        ExpandLayoutFamily(*family, catalogue, translate);
}

void ExpandInstalledLayouts(TCatalogue &catalogue)
{
    // Installed layouts are expanded with texts resolved through the language manager.
    LayoutInterface().ExpandLayoutFamilies(catalogue, [](const QString &text) { return Languages().Resolve(text); });
}

bool TLayoutInterface::UnpackLayout(const TFormatSpecification &product, const QString &directory)
{
    if (product.LayoutArchive.isEmpty())
        return false;
    try {
        // Paths are flattened and the default archive limits apply.
        UnpackArchive(product.LayoutArchive, directory, false);
        return true;
    } catch (const std::exception &e) {
        LogFile().LogException(kSource, QStringLiteral("UnpackLayout"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TLayoutInterface::InstallPackage(const QString &package, int layouts)
{
    const QString root = LayoutsDirectory();
    // Beside the layouts, in the same file system, so that each file moves in by one rename.
    const QString staging = root + QStringLiteral(".unpacking");
    const auto removeStaging = [&] {
        // A staging link is removed as a file itself rather than followed into its target.
        if (QFileInfo(staging).isDir() && !QFileInfo(staging).isSymLink())
            QDir(staging).removeRecursively();
        else
            QFile::remove(staging);
    };
    m_lastError.clear();
    try {
        // Leftovers of an earlier run are cleared before unpacking.
        removeStaging();
        TArchiveLimits limits;
        limits.MaxEntrySize = MaxLayoutBytes;
        // The package may unpack to at most one MaxLayoutBytes per requested layout, counting at
        // least one and never exceeding the default total.
        limits.MaxTotalSize = std::min(limits.MaxTotalSize, std::max(1, layouts) * MaxLayoutBytes);
        const QStringList files = UnpackArchive(package, staging, true, limits);
        // Each layout archive must be one this program can offer, or it would replace a good one.
        for (const QString &file : files)
            if (file.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
                CheckLayoutArchive(file, QDir(staging).relativeFilePath(file));
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        for (const QString &file : files) {
            const QString relative = QDir(staging).relativeFilePath(file);
            // Targets mirror the staging tree below the layouts directory.
            const QString target = QDir::cleanPath(root + relative);
            const QString parent = QFileInfo(target).absolutePath();
            if (!QDir().mkpath(parent))
                throw ELayoutError(("folder cannot be made: " + parent).toStdString());
            const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
            if (canonicalParent != canonicalRoot && !Inside(canonicalParent, canonicalRoot))
                throw ELayoutError(("archive entry leaving its folder: " + relative).toStdString());
            std::error_code error;
            // The rename replaces any existing file at the target. Files already moved stay in
            // place when a later rename fails.
            std::filesystem::rename(QFile::encodeName(file).toStdString(), QFile::encodeName(target).toStdString(),
                                    error);
            if (error)
                throw ELayoutError(("file cannot be put in place: " + target).toStdString() + ": " + error.message());
        }
        removeStaging();
        return true;
    } catch (const std::exception &e) {
        removeStaging();
        // The message is kept in m_lastError for callers to show.
        m_lastError = QString::fromLocal8Bit(e.what());
        LogFile().LogException(kSource, QStringLiteral("InstallPackage"), m_lastError);
        return false;
    }
}

bool TLayoutInterface::UpdateLayouts(const TLayoutUpdateSource &source, const std::function<void(int)> &progress)
{
    const auto report = [&](int percent) {
        if (progress)
            progress(percent);
    };
    m_lastError.clear();
    try {
        const QString newList = Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("layoutlist.xml"));
        const QString oldList = Paths().DataFile(QStringLiteral("net"), QStringLiteral("layoutlist.xml"));
        // Removing the old temporary list first means an existing file afterwards was fetched by
        // this run.
        QFile::remove(newList);
        if (source.FetchList)
            source.FetchList(newList);
        // Without a fetched list nothing changes and the call returns false.
        if (!QFileInfo::exists(newList))
            return false;
        const QMap<QString, TLayoutListEntry> fresh = ReadLayoutList(newList, true);
        const bool hasOld = QFileInfo::exists(oldList);
        const QMap<QString, TLayoutListEntry> old = hasOld ? ReadLayoutList(oldList, true) : QMap<QString, TLayoutListEntry>();
        // takeOver decides whether the fetched list replaces the stored one. Without a stored
        // list, layouts are compared by file size instead of version.
        bool takeOver = !hasOld;
        QString request;
        const QString root = LayoutsDirectory();
        for (const TLayoutListEntry &e : fresh) {
            // ProductID and ID were checked by ReadLayoutList as single path components, so this
            // path stays in the layouts directory.
            const QString archive = root + e.ProductID + QLatin1Char('/') + e.ID + QStringLiteral(".zip");
            if (e.Removed) {
                // A withdrawn layout loses both its archive and its cached summary.
                QFile::remove(archive);
                QFile::remove(BasicsPath(archive));
                continue;
            }
            const QFileInfo present(archive);
            bool have = false;
            if (hasOld) {
                const auto it = old.constFind(e.Key());
                // With a stored list, a layout counts as present when its archive exists and the
                // stored version is at least the new one. Stored version 3 against new version 4
                // requests it.
                have = it != old.constEnd() && it->VersionNumber >= e.VersionNumber && present.isFile();
            } else {
                have = present.isFile() && present.size() == e.Size;
            }
            if (have)
                continue;
            // The stale summary is dropped, so LayoutProduct reads the new archive once it
            // arrives.
            QFile::remove(BasicsPath(archive));
            // One line per layout; InstallPackage gets the count of lines to size its limits.
            request += QStringLiteral("<ITEM PID=\"%1\" LID=\"%2\"/>\n").arg(e.ProductID, e.ID);
        }
        report(25);
        if (!request.isEmpty()) {
            const QString package = Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("layoutspackage.zip"));
            QFile::remove(package);
            bool installed = false;
            try {
                if (source.FetchPackage)
                    source.FetchPackage(request, package);
                report(50);
                if (!QFileInfo::exists(package))
                    m_lastError = QStringLiteral("no layout package arrived");
                else
                    installed = InstallPackage(package, int(request.count(QLatin1Char('\n'))));
            } catch (const std::exception &e) {
                m_lastError = QStringLiteral("the layout package cannot be fetched: ") + QString::fromLocal8Bit(e.what());
            }
            QFile::remove(package);
            report(75);
            // The list is taken over only after a successful install, so the stored list keeps the
            // older versions and the next run requests them again.
            takeOver = installed;
        } else {
            takeOver = true;
        }
        if (takeOver) {
            QFile::remove(oldList);
            // The old list is removed first because QFile::copy does not overwrite an existing
            // file.
            QFile::copy(newList, oldList);
        }
        QFile::remove(newList);
        report(100);
        return takeOver;
    } catch (const std::exception &e) {
        // Without a list nothing was changed; the next run asks again.
        LogFile().LogException(kSource, QStringLiteral("UpdateLayouts"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

TLayoutInterface &LayoutInterface()
{
    // Created on first use and kept until the program ends.
    static std::unique_ptr<TLayoutInterface> instance;
    if (!instance)
        instance = std::make_unique<TLayoutInterface>();
    return *instance;
}

void ResetLayoutInterface()
{
    // A fresh instance is move-assigned into the same object, so references from LayoutInterface
    // stay valid while state such as m_lastError is reset.
    LayoutInterface() = TLayoutInterface();
}
