/*
 * Stores the current order as INI-style text files in an orders folder and loads them back.
 * ReadSavedOrder parses and checks a saved file into plain lines, and TOrderStore::Load turns
 * those into order lines through TOrderList, asking the user through its prompts. WriteOrderFile
 * is the one writer, used by Save and SaveBeforeUpdate. TOrderStoreSlots keeps a most-recent list
 * of name=file pairs in the settings and is updated by Save and Delete. A "rescue" name under the
 * START settings section links a save made for the next start with PickUpRescue, and scrambled
 * ".iec2" copies are unscrambled into "tmp" before they are read.
 */
#include "order/UOStore.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UBuiltInTexts.h"
#include "frame/UDealerFileLimits.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UNumberText.h"
#include "frame/UPlainIniFile.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <set>

namespace {

// Source name passed to every log call made here.
const QString kSource = QStringLiteral("TOrderStore");
// Section name of a saved order's header, and also the settings section that holds the order
// slots.
const QString kHeader = QStringLiteral("OrderStore");

// Name of the section that holds line n of a saved order, e.g. 3 gives "P3".
QString LineSection(int n)
{
    return QStringLiteral("P") + QString::number(n);
}

// Counts days from the base date 1899-12-30: a day after it gives 1, a day before gives -1.
// Written as the header "Date" of each save.
int DayNumber(const QDate &date)
{
    return int(QDate(1899, 12, 30).daysTo(date));
}

// The last part of a path from a saved order, usable as one folder or file name in a
// folder of ours; empty when it is not (".", "..", control characters, drive letters).
QString PlainName(const QString &text)
{
    // Both separators are split on, so a path from either system works. Skip-empty drops the parts
    // around doubled or trailing separators: "C:\Orders\L1\" gives "C:", "Orders", "L1", and "L1"
    // is kept.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    const QString name = parts.last().trimmed();
    // A lone "C:" is the last part when the text is a bare drive, and the colon check refuses it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char(':')))
        return {};
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    return name;
}

// True when path names an entry directly inside folder (both canonical), so a delete or
// copy there never reaches anything outside, whatever links or ".." the names hold.
bool IsDirectChild(const QString &folder, const QString &path)
{
    // An empty canonical root means the folder does not exist, so nothing is taken as inside it.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(path);
    // A link is refused before it is resolved, since its canonical path could point elsewhere.
    if (root.isEmpty() || !info.exists() || info.isSymLink())
        return false;
    const QString canonical = info.canonicalFilePath();
    // The entry's parent must be the root itself, not a deeper folder, and the root is not its own
    // child.
    return QFileInfo(canonical).absolutePath() == root && canonical != root;
}

bool ReadIntValue(const TPlainIniFile &ini, const QString &section, const QString &key, int &value)
{
    // A missing key comes back as the empty string and is handed to TryStrToInt, which decides
    // whether it counts as a number.
    return TryStrToInt(ini.ReadString(section, key, QString()), value);
}

// A path written on another system ("C:\..." or "\\server\...").
bool IsForeignAbsolute(const QString &path)
{
    // Matches a drive letter followed by either separator; the UNC prefix is checked apart as two
    // backslashes.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(path).hasMatch() || path.startsWith(QLatin1String("\\\\"));
}

QString ResolvePicturePath(const QString &name, const QString &orderFolder)
{
    // Foreign absolute paths are kept as written rather than glued to the order folder, where they
    // would make a nonsense path.
    if (QDir::isAbsolutePath(name) || IsForeignAbsolute(name))
        return name;
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes become slashes before cleaning, so "sub\a.jpg" with folder "/o" gives
    // "/o/sub/a.jpg" and ".." parts are folded away.
    return QDir::cleanPath(orderFolder + QLatin1Char('/') + relative);
}

} // namespace

QString SavedPicturePath(const QString &name, const QString &orderFile)
{
    // Relative picture names are taken from the folder of the order file itself.
    return ResolvePicturePath(name, QFileInfo(orderFile).absolutePath());
}

namespace {

QString Text(const TOrderList &order, int number)
{
    // Looks the text number up in the environment's language and hands both the number and that
    // text to ProgramText.
    return ProgramText(number, order.Environment().LanguageText(number));
}

} // namespace

// ---------------------------------------------------------------------------
// Reading a saved order

TSavedOrderFile ReadSavedOrder(const QString &path, int maxCopies)
{
    // FilePath is set even when the file cannot be read, so callers can name it in messages;
    // Loaded stays false on every early return here.
    TSavedOrderFile file;
    file.FilePath = path;
    const QFileInfo info(path);
    if (!info.isFile())
        return file;
    // Saved orders can be placed in the folder by hand: one far above what the program writes is
    // refused before it is read, as an imported order is.
    if (info.size() > DealerFileLimits::OrderFileBytes) {
        file.Problems.append(QStringLiteral("the saved order has %1 bytes; a saved order may have at most %2 MB")
                                 .arg(info.size())
                                 .arg(DealerFileLimits::OrderFileBytes >> 20));
        return file;
    }
    const TPlainIniFile ini(path);
    if (!ini.Loaded())
        return file;
    // From here on the file counts as loaded even if every line is later left out; problems are
    // only collected.
    file.Loaded = true;
    const auto problem = [&](const QString &text) { file.Problems.append(text); };

    // Only the exact text "1" marks an order written for a CD.
    file.OrderOnCd = ini.ReadString(kHeader, QStringLiteral("ORDERONCD"), QString()) == QLatin1String("1");
    file.Name = ini.ReadString(kHeader, QStringLiteral("Name"), QString());
    file.Date = ini.ReadInteger(kHeader, QStringLiteral("Date"), 0);
    file.Spool = ini.ReadBool(kHeader, QStringLiteral("Spool"), false);
    file.Status = ini.ReadBool(kHeader, QStringLiteral("Status"), false);
    file.OrderId = ini.ReadString(kHeader, QStringLiteral("orderid"), QString());
    file.Tan = ini.ReadString(kHeader, QStringLiteral("tan"), QString());
    file.Surface = ini.ReadString(kHeader, QStringLiteral("surface"), QString());
    file.SL = ini.ReadString(kHeader, QStringLiteral("SL"), QString());
    file.SF2 = ini.ReadString(kHeader, QStringLiteral("SF2"), QString());

    // The line sections present; a "Count" beyond them (or unreadable) never makes the
    // reader walk numbers that have no section.
    std::set<int> present;
    for (const QString &section : ini.Sections()) {
        int n = -1;
        // Only "P" or "p" followed by a number written without extra signs or zeros counts: "P3"
        // gives 3, while "P03" is refused because "03" differs from "3".
        if (section.size() > 1 && section.at(0).toUpper() == QLatin1Char('P') &&
            TryStrToInt(section.mid(1), n) && n >= 0 && section.mid(1) == QString::number(n))
            present.insert(n);
    }
    // One past the highest section number, or 0 when no line section exists.
    const int end = present.empty() ? 0 : *present.rbegin() + 1;
    int count = 0;
    if (!ReadIntValue(ini, kHeader, QStringLiteral("Count"), count) || count < 0) {
        problem(QStringLiteral("\"Count\" is not a number of lines: the line sections present are read"));
        // With an unreadable or negative Count, every number up to the highest section present is
        // walked.
        count = end;
    }
    file.Count = count;

    // Walking to the smaller of Count and end stops both at a short Count and at missing trailing
    // sections. With sections P0 and P2 and Count 5, end is 3: P0 and P2 are read, P1 is reported
    // missing, and the mismatch is reported after the loop.
    for (int n = 0; n < std::min(count, end); ++n) {
        const QString section = LineSection(n);
        const QString where = section + QStringLiteral(": ");
        if (!present.count(n)) {
            problem(where + QStringLiteral("missing"));
            continue;
        }
        TSavedOrderLine line;
        line.Section = n;
        line.ProdID = ini.ReadString(section, QStringLiteral("ProdID"), QString()).trimmed();
        // "0" is treated like an empty product code.
        if (line.ProdID.isEmpty() || line.ProdID == QLatin1String("0")) {
            problem(where + QStringLiteral("no product (\"ProdID\"); left out"));
            continue;
        }
        line.Name = ini.ReadString(section, QStringLiteral("Name"), QString());
        line.OrderName = ini.ReadString(section, QStringLiteral("ordername"), QString());
        line.Layout = ini.ReadString(section, QStringLiteral("Layout"), QString()) == QLatin1String("1");

        // Copies are clamped to 1 to maxCopies, e.g. 40 with maxCopies 25 becomes 25 with a
        // problem noted.
        int copies = 1;
        if (!ReadIntValue(ini, section, QStringLiteral("Copies"), copies) || copies < 1) {
            problem(where + QStringLiteral("\"Copies\" is not a positive number; 1 copy taken"));
            copies = 1;
        } else if (copies > maxCopies) {
            problem(where + QStringLiteral("%1 copies are more than the %2 allowed; %2 taken")
                                .arg(copies)
                                .arg(maxCopies));
            copies = maxCopies;
        }
        line.Copies = copies;
        const QString cropit = ini.ReadString(section, QStringLiteral("Cropit"), QString());
        // Accepts "True" in any case or "1"; anything else, including a missing key, means no crop
        // to format.
        line.Cropit =
            cropit.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || cropit == QLatin1String("1");

        const QString cropKeys[4] = {QStringLiteral("CropLeft"), QStringLiteral("CropTop"),
                                     QStringLiteral("CropRight"), QStringLiteral("CropBottom")};
        int crop[4] = {0, 0, 0, 0};
        // cropPresent counts keys found, cropRead those that parsed; the crop is taken only when
        // all four parse, and a partial or broken set is reported.
        int cropRead = 0, cropPresent = 0;
        for (int k = 0; k < 4; ++k) {
            if (!ini.ValueExists(section, cropKeys[k]))
                continue;
            ++cropPresent;
            if (ReadIntValue(ini, section, cropKeys[k], crop[k]))
                ++cropRead;
        }
        if (cropRead == 4)
            line.Crop = TCropRect{crop[0], crop[1], crop[2], crop[3]};
        else if (cropPresent > 0)
            problem(where + QStringLiteral("the crop values are not numbers; the default crop is taken"));

        // A missing angle keeps the line's default silently; only a present but unusable value is
        // reported.
        if (ini.ValueExists(section, QStringLiteral("Angle"))) {
            int angle = 0;
            if (ReadIntValue(ini, section, QStringLiteral("Angle"), angle) &&
                (angle == 0 || angle == 90 || angle == 180 || angle == 270))
                line.Angle = angle;
            else
                problem(where + QStringLiteral("\"Angle\" is not 0, 90, 180 or 270; 0 taken"));
        }
        if (ini.ValueExists(section, QStringLiteral("CropType"))) {
            int type = 0;
            // Only values between CropTypeNone and CropTypeTotalFree are kept; otherwise the
            // line's default stays and is chosen anew on load.
            if (ReadIntValue(ini, section, QStringLiteral("CropType"), type) && type >= CropTypeNone &&
                type <= CropTypeTotalFree)
                line.CropType = type;
            else
                problem(where + QStringLiteral("\"CropType\" is not 0 to 4; chosen anew"));
        }

        if (line.Layout) {
            const QString directory = ini.ReadString(section, QStringLiteral("LayoutDirectory"), QString());
            const QString mainFile = ini.ReadString(section, QStringLiteral("LayoutMainFile"), QString());
            line.LayoutFolder = PlainName(directory);
            line.LayoutMainFile = PlainName(mainFile);
            // The main file must already be a bare name: "sub/Layout.xml" reduces to "Layout.xml",
            // which differs from the trimmed text, so the line is left out.
            if (line.LayoutFolder.isEmpty() || line.LayoutMainFile.isEmpty() ||
                mainFile.trimmed() != line.LayoutMainFile) {
                problem(where +
                        QStringLiteral("the layout folder or main file is not a plain name; left out"));
                continue;
            }
        } else if (line.Name.trimmed().isEmpty()) {
            problem(where + QStringLiteral("no picture (\"Name\"); left out"));
            continue;
        }
        file.Lines.push_back(line);
    }
    // Reported once after the walk, so the reader sees lines loaded despite the wrong count.
    if (count > end)
        problem(QStringLiteral("\"Count\" is %1 but the file holds line sections up to %2 only")
                    .arg(count)
                    .arg(end));
    return file;
}

// ---------------------------------------------------------------------------
// Settings and slots

TOrderStoreSettings DefaultOrderStoreSettings()
{
    TOrderStoreSettings settings;
    // Each callback reaches the shared registry; tests or other callers can pass their own
    // functions instead.
    settings.Read = [](const QString &section, const QString &name, const QString &defaultValue) {
        return Registry().ReadString(section, name, defaultValue);
    };
    settings.Write = [](const QString &section, const QString &name, const QString &value) {
        Registry().WriteString(section, name, value);
    };
    settings.Flush = [] { Registry().Flush(); };
    return settings;
}

void TOrderStoreSlots::Load(const TOrderStoreSettings &settings)
{
    // Cleared first, so without a Read callback the slots end empty rather than keeping old
    // entries.
    m_entries.clear();
    if (!settings.Read)
        return;
    for (int i = 0; i < SlotCount; ++i) {
        const QString value = settings.Read(kHeader, QString::number(i), FreeSlot());
        // The last '=' splits, so an order name may itself hold '=': "A=B=OS1.inf" gives name
        // "A=B" and file "OS1.inf".
        const qsizetype eq = value.lastIndexOf(QLatin1Char('='));
        // Free slots and values with nothing before or after the split are skipped.
        if (value == FreeSlot() || eq <= 0 || eq == value.size() - 1)
            continue;
        m_entries.append({value.left(eq), value.mid(eq + 1)});
    }
}

void TOrderStoreSlots::Save(const TOrderStoreSettings &settings) const
{
    if (!settings.Write)
        return;
    // Values pads to SlotCount, so each slot index is written and stale entries in the settings
    // are overwritten.
    const QStringList values = Values();
    for (int i = 0; i < SlotCount; ++i)
        settings.Write(kHeader, QString::number(i), values.at(i));
    // The ten values go into the file at once.
    if (settings.Flush)
        settings.Flush();
}

void TOrderStoreSlots::Remember(const QString &name, const QString &fileName)
{
    // A file already remembered moves to the front instead of appearing twice.
    Forget(fileName);
    m_entries.prepend({name, fileName});
    // The oldest entries drop off once the list passes SlotCount.
    while (m_entries.size() > SlotCount)
        m_entries.removeLast();
}

void TOrderStoreSlots::Forget(const QString &fileName)
{
    // Matches on the file name only, not the order name.
    m_entries.removeIf([&](const QPair<QString, QString> &e) { return e.second == fileName; });
}

QStringList TOrderStoreSlots::Values() const
{
    QStringList values;
    for (const auto &e : m_entries)
        values.append(e.first + QLatin1Char('=') + e.second);
    // Free slots fill the rest so the list always has SlotCount values.
    while (values.size() < SlotCount)
        values.append(FreeSlot());
    return values;
}

// ---------------------------------------------------------------------------
// Order store

TOrderStore::TOrderStore(TOrderList &order, TOrderStoreSettings settings)
    : m_order(order), m_settings(std::move(settings))
{
    // The slots are read once here; later changes are written back by Save and Delete.
    m_slots.Load(m_settings);
}

QString TOrderStore::OrdersFolder(bool create)
{
    // An "Orders" folder next to the installation wins when it exists, and is never created;
    // otherwise the data folder is used.
    const QString installed = Paths().InstallFolder() + QStringLiteral("Orders/");
    if (QFileInfo(installed).isDir())
        return installed;
    const QString folder = Paths().DataFolder() + QStringLiteral("Orders/");
    if (create)
        QDir().mkpath(folder);
    return folder;
}

QString TOrderStore::FileNameFor(const QDateTime &time)
{
    // "OS" plus fifteen digits of two-digit year, month, day, hour, minute, second and
    // milliseconds, so names sort by save time.
    return QStringLiteral("OS") + time.toString(QStringLiteral("yyMMddhhmmsszzz")) + QStringLiteral(".inf");
}

QString TOrderStore::NewFilePath()
{
    const QString folder = OrdersFolder();
    QDateTime time = QDateTime::currentDateTime();
    // Two saves within one millisecond get the next free name.
    QString path = folder + FileNameFor(time);
    // Each step adds one millisecond until a name is unused.
    while (QFileInfo::exists(path)) {
        time = time.addMSecs(1);
        path = folder + FileNameFor(time);
    }
    return path;
}

QList<TOrder> TOrderStore::List() const
{
    QList<TOrder> orders;
    // Not created here, so listing never makes a folder.
    const QString folder = OrdersFolder(false);
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("OS*.inf")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &fileName : files) {
        const TPlainIniFile ini(folder + fileName);
        if (!ini.Loaded())
            continue;
        TOrder order;
        order.Name = ini.ReadString(kHeader, QStringLiteral("Name"), QString());
        order.Date = ini.ReadInteger(kHeader, QStringLiteral("Date"), 0);
        // A negative Count is shown as 0.
        order.Count = std::max(0, ini.ReadInteger(kHeader, QStringLiteral("Count"), 0));
        order.Spool = ini.ReadBool(kHeader, QStringLiteral("Spool"), false);
        order.SL = ini.ReadString(kHeader, QStringLiteral("SL"), QString());
        order.SF2 = ini.ReadString(kHeader, QStringLiteral("SF2"), QString());
        order.Status = ini.ReadBool(kHeader, QStringLiteral("Status"), false);
        order.Surface = ini.ReadString(kHeader, QStringLiteral("Surface"), QStringLiteral("???"));
        order.FilePath = folder + fileName;
        orders.append(order);
    }
    // The entries come name-sorted by file, and the stable sort keeps that file order among orders
    // with the same name.
    std::stable_sort(orders.begin(), orders.end(),
                     [](const TOrder &a, const TOrder &b) { return QString::compare(a.Name, b.Name) < 0; });
    return orders;
}

std::optional<TOrder> TOrderStore::FindByName(const QString &name) const
{
    // Exact, case-sensitive match; with duplicate names the first in List order wins.
    for (const TOrder &order : List())
        if (order.Name == name)
            return order;
    return std::nullopt;
}

bool TOrderStore::CopyLayoutFolder(const QString &source, const QString &target, QString *error) const
{
    QDir targetDir(target);
    // A link at the target is refused so emptying and copying never reach the folder it points to.
    if (QFileInfo(target).isSymLink()) {
        if (error)
            *error = QStringLiteral("not a folder of its own: ") + target;
        return false;
    }
    // Subfolders of an existing target are kept; only files directly in it are removed.
    if (targetDir.exists()) {
        // Emptied first; only its own plain files.
        for (const QFileInfo &info : targetDir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden))
            QFile::remove(info.absoluteFilePath());
    } else if (!QDir().mkpath(target)) {
        if (error)
            *error = QStringLiteral("cannot create ") + target;
        return false;
    }
    const QDir sourceDir(source);
    // Only files directly in the source are copied, links excluded; the first failing copy stops
    // the walk and files copied so far stay.
    for (const QFileInfo &info : sourceDir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QString to = targetDir.absoluteFilePath(info.fileName());
        if (!QFile::copy(info.absoluteFilePath(), to)) {
            if (error)
                *error = QStringLiteral("cannot copy ") + info.absoluteFilePath();
            return false;
        }
    }
    return true;
}

bool TOrderStore::WriteOrderFile(const QString &path, const TWriteOptions &options, QString *error)
{
    const QString folder = OrdersFolder();
    QString text;
    // Rough room for the header and each line section, to avoid growing the text repeatedly.
    text.reserve(160 + m_order.Count() * 260);
    const auto add = [&](const QString &key, const QString &value) {
        text += key;
        text += QLatin1Char('=');
        text += value;
        text += QLatin1String("\r\n");
    };
    text += QLatin1String("[OrderStore]\r\n");
    if (options.OrderOnCd)
        add(QStringLiteral("ORDERONCD"), QStringLiteral("1"));
    // An order for CD is written without a name.
    add(QStringLiteral("Name"), options.OrderOnCd ? QString() : options.Name);
    // The save date is always today, not the date the order was first saved.
    add(QStringLiteral("Date"), QString::number(DayNumber(QDate::currentDate())));
    add(QStringLiteral("Count"), QString::number(m_order.Count()));
    add(QStringLiteral("Spool"), options.Spool ? QStringLiteral("1") : QStringLiteral("0"));
    // Order id and TAN are written only as a pair.
    if (!options.OrderId.isEmpty() && !options.Tan.isEmpty()) {
        add(QStringLiteral("orderid"), options.OrderId);
        add(QStringLiteral("tan"), options.Tan);
    }
    // Surface and group are taken from the first line's product only; with no lines or no product
    // both keys are left out.
    if (const TNodeStructure *first = m_order.Line(0))
        if (const TFormatSpecification *p = first->Product()) {
            add(QStringLiteral("surface"), p->Category2);
            add(QStringLiteral("SL"), QString::number(p->ProductGroup));
        }
    text += QLatin1String("\r\n");

    QList<QPair<QString, QString>> layoutCopies; // source folder, folder name
    for (int n = 0; n < m_order.Count(); ++n) {
        const TNodeStructure *line = m_order.Line(n);
        // A line with layout info is saved as a layout line with an empty picture name.
        const bool layout = line->LayoutInfo != nullptr;
        text += QLatin1Char('[') + LineSection(n) + QLatin1String("]\r\n");
        QString name = line->PicturePath;
        if (layout)
            name.clear();
        else if (options.OrderOnCd)
            name = QFileInfo(line->ExportPath).fileName();
        add(QStringLiteral("Name"), name);
        add(QStringLiteral("ordername"), options.Name);
        add(QStringLiteral("Copies"), QString::number(line->Copies()));
        add(QStringLiteral("ProdID"), line->ProductCode());
        add(QStringLiteral("Cropit"),
            line->CropToFormat() ? QStringLiteral("True") : QStringLiteral("False"));
        add(QStringLiteral("CropLeft"), QString::number(line->CropRect.Left));
        add(QStringLiteral("CropTop"), QString::number(line->CropRect.Top));
        add(QStringLiteral("CropRight"), QString::number(line->CropRect.Right));
        add(QStringLiteral("CropBottom"), QString::number(line->CropRect.Bottom));
        add(QStringLiteral("Angle"), QString::number(line->Rotation));
        add(QStringLiteral("CropType"), QString::number(line->CropType));
        if (layout) {
            const QString directory = QDir::cleanPath(line->LayoutInfo->Folder());
            const QString folderName = QFileInfo(directory).fileName();
            add(QStringLiteral("Layout"), QStringLiteral("1"));
            // A CD order stores just the folder name and a fixed main file name, and nothing is
            // copied for it.
            add(QStringLiteral("LayoutDirectory"), options.OrderOnCd ? folderName : directory);
            add(QStringLiteral("LayoutMainFile"),
                options.OrderOnCd ? QStringLiteral("Layout.xml") : line->LayoutInfo->MainFileName());
            if (!options.OrderOnCd)
                layoutCopies.append({directory, folderName});
        }
        text += QLatin1String("\r\n");
    }

    // The layout folders are copied before the order file is written, so a failed copy leaves no
    // order file pointing at a missing layout.
    for (const auto &[source, folderName] : layoutCopies) {
        // A folder name that PlainName would change cannot be stored as a plain folder of the
        // orders folder, so the whole save fails.
        if (PlainName(folderName) != folderName) {
            if (error)
                *error = QStringLiteral("layout folder without a usable name: ") + source;
            return false;
        }
        // A layout folder of the same name already in the orders folder is emptied and refilled.
        if (!CopyLayoutFolder(source, folder + folderName, error))
            return false;
    }

    // Written whole or not at all; UTF-8 with a byte-order mark only when Windows-1252
    // cannot hold a path.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    out.write(EncodeEightBitText(text));
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

bool TOrderStore::Save(const TSaveOptions &options)
{
    try {
        // A target that is not among the listed orders leaves selected empty, but is still written
        // to.
        QString target = options.TargetFile;
        std::optional<TOrder> selected;
        if (!target.isEmpty())
            for (const TOrder &o : List())
                if (o.FilePath == target)
                    selected = o;

        QString name;
        if (options.Silent) {
            // Silent saves never prompt; an empty name falls back to the current order name.
            name = options.Name.isEmpty() ? m_order.CurrentOrderName : options.Name;
        } else {
            name = options.Name.isEmpty() ? (selected ? selected->Name : m_order.CurrentOrderName)
                                          : options.Name;
            // The prompt appears only when no name was given, and starts from the selected order's
            // name or the current one.
            if (options.Name.isEmpty() && !m_order.Prompts().AskOrderName(name))
                return false;
        }
        // A blank name saves nothing.
        if (name.trimmed().isEmpty())
            return false;
        // Saving under a name that already exists overwrites that order's file instead of adding a
        // second one.
        if (target.isEmpty() && (!options.Name.isEmpty() || options.ProMode))
            if (const auto existing = FindByName(name))
                target = existing->FilePath;
        const bool existing = !target.isEmpty() && QFileInfo(target).isFile();
        if (target.isEmpty())
            target = NewFilePath();

        TWriteOptions write;
        write.Name = name;
        // Only a newly created file is marked for spooling; overwriting keeps the file out of the
        // spool.
        write.Spool = !existing;
        write.OrderId = options.OrderId;
        write.Tan = options.Tan;
        QString error;
        if (!WriteOrderFile(target, write, &error)) {
            LogFile().LogError(kSource, QStringLiteral("Save"), error);
            return false;
        }
        // Order state and slots change only after the file was written.
        m_order.CurrentOrderName = name;
        m_order.ChangedSinceSaved = false;
        m_slots.Remember(name, QFileInfo(target).fileName());
        m_slots.Save(m_settings);
        return true;
    } catch (const std::exception &e) {
        // Any standard exception from listing, prompting or writing is logged and turns into a
        // failed save.
        LogFile().LogException(kSource, QStringLiteral("Save"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

TOrderStore::TLoadResult TOrderStore::Load(const QString &file, const TLoadOptions &options)
{
    TLoadResult result;
    IOrderPrompts &prompts = m_order.Prompts();
    const TOrderEnvironment &env = m_order.Environment();
    QString path = file;

    // A scrambled copy is unscrambled into "tmp" first.
    if (file.endsWith(QLatin1String(".iec2"), Qt::CaseInsensitive)) {
        const QString tmp = Paths().DataSubfolder(QStringLiteral("tmp"));
        const QString copy = tmp + QStringLiteral("temp-order.inf.iec2");
        // Both old temp files go first, so a failed unscramble never leaves a stale order to read.
        QFile::remove(copy);
        QFile::remove(tmp + QStringLiteral("temp-order.inf"));
        // Unscrambling writes "temp-order.inf" beside the copy by cutting the ".iec2" ending.
        if (!QFile::copy(file, copy) || !UnscrambleOrderFile(copy, Individualization().LabId())) {
            result.Problems.append(QStringLiteral("cannot unscramble ") + file);
            return result;
        }
        path = tmp + QStringLiteral("temp-order.inf");
    }
    // At least 1 copy is always allowed, even when the environment gives 0 or less.
    const TSavedOrderFile saved = ReadSavedOrder(path, std::max(1, env.MaxOrderPerPrint));
    if (!saved.Loaded) {
        result.Problems.append(QStringLiteral("cannot read ") + file);
        result.Problems.append(saved.Problems);
        return result;
    }
    result.Problems = saved.Problems;
    // Pictures and CD layouts are looked for beside the given file, not in "tmp", even for a
    // scrambled copy.
    const QString orderFolder = QFileInfo(file).absolutePath();
    // Summed as a 64-bit number so many large copy counts cannot overflow before the limit check.
    qint64 savedCopies = 0;
    for (const TSavedOrderLine &line : saved.Lines)
        savedCopies += line.Copies;
    // A too-large order is refused before the current order is touched or any progress is shown.
    if (savedCopies > MaxOrderCopies) {
        const QString refusal = OrderTooLargeText(Text(m_order, 26157), savedCopies);
        result.Problems.append(refusal);
        prompts.Message(TMessageKind::Warning, refusal, TMessageButtons::Ok);
        result.Stopped = true;
        return result;
    }

    if (options.FromDialog && !m_order.IsEmpty()) {
        bool compatible = true;
        QStringList codes;
        for (const TSavedOrderLine &line : saved.Lines)
            if (!codes.contains(line.ProdID))
                codes.append(line.ProdID);
        for (const QString &code : codes)
            compatible = compatible && m_order.CheckCompatibility(code, false, true);
        // Incompatible products never append: after the first confirmation the clearing
        // confirmation still follows. With compatible products, answering No also leads to
        // clearing.
        bool append = false;
        if (!compatible) {
            if (prompts.Message(TMessageKind::Confirmation, Text(m_order, 24466),
                                TMessageButtons::OkCancel) != TMessageAnswer::Ok) {
                result.Stopped = true;
                return result;
            }
        } else {
            append = prompts.Message(TMessageKind::Confirmation, Text(m_order, 24463),
                                     TMessageButtons::YesNo) == TMessageAnswer::Yes;
        }
        // Cancelling the clearing confirmation stops the load with the current order untouched.
        if (!append) {
            if (prompts.Message(TMessageKind::Confirmation, Text(m_order, 1023), TMessageButtons::OkCancel) !=
                TMessageAnswer::Ok) {
                result.Stopped = true;
                return result;
            }
            m_order.Clear();
        }
    }

    m_order.OrderId = saved.OrderId;
    m_order.Tan = saved.Tan;
    // A saved TAN needs the user's consent; declining clears both values and stops before any line
    // is added.
    if (!saved.Tan.isEmpty() && prompts.Message(TMessageKind::Confirmation, Text(m_order, 23405),
                                                TMessageButtons::YesNo) != TMessageAnswer::Yes) {
        m_order.OrderId.clear();
        m_order.Tan.clear();
        result.Stopped = true;
        return result;
    }

    TBulkLoad bulk(m_order);
    // When spooling, the caller's total spans all spooled orders; otherwise it is this file's line
    // count.
    const int total = options.ProgressTotal > 0 ? options.ProgressTotal : int(saved.Lines.size());
    prompts.ProgressBegin(total, true);
    // Spooled orders are merged, so the current order name is kept.
    if (!options.Spooling)
        m_order.CurrentOrderName = saved.Name;
    const QString tmp = Paths().DataSubfolder(QStringLiteral("tmp"));
    const QString orders = OrdersFolder();

    int step = 0;
    for (const TSavedOrderLine &entry : saved.Lines) {
        const QString where = LineSection(entry.Section) + QStringLiteral(": ");
        try {
            const TFormatSpecification *product = env.FindProduct ? env.FindProduct(entry.ProdID) : nullptr;
            // Missing products are listed once each, while every affected line gets its own
            // problem entry.
            if (!product) {
                if (!result.MissingProducts.contains(entry.ProdID))
                    result.MissingProducts.append(entry.ProdID);
                result.Problems.append(
                    where + QStringLiteral("product %1 is not in the product list").arg(entry.ProdID));
            } else if (!entry.Layout) {
                const QString picture = ResolvePicturePath(entry.Name, orderFolder);
                bool skip = false;
                // Retry asks again until the file exists; Abort stops the whole load, and any
                // other answer skips just this line.
                while (!QFileInfo(picture).isFile()) {
                    const TMessageAnswer answer =
                        prompts.Message(TMessageKind::Warning, FillText(Text(m_order, 1024), {picture}),
                                        TMessageButtons::AbortRetryIgnore);
                    if (answer == TMessageAnswer::Abort) {
                        result.Stopped = true;
                        break;
                    }
                    if (answer != TMessageAnswer::Retry) {
                        skip = true;
                        break;
                    }
                }
                // Leaves the line loop after an abort; the break inside the retry loop only leaves
                // that loop.
                if (result.Stopped)
                    break;
                TNodeStructure *line = nullptr;
                if (!skip) {
                    const auto added = m_order.AddPictures({picture}, entry.ProdID, 1, -1, false);
                    line = added.Lines.isEmpty() ? nullptr : added.Lines.first();
                    // When the picture added is not the one asked for, compared without case, the
                    // line is taken out again and reported.
                    if (line && line->PicturePath.compare(picture, Qt::CaseInsensitive) != 0) {
                        m_order.Remove(m_order.IndexOf(line));
                        line = nullptr;
                    }
                }
                if (!line) {
                    result.Problems.append(where + QStringLiteral("picture not loaded: ") + picture);
                } else {
                    line->SetCropToFormat(entry.Cropit);
                    line->StoredOrderName = entry.OrderName;
                    line->StoreFile = file;
                    // Added with its own product already: no product change that would
                    // overwrite the saved crop switch.
                    line->Rotation = entry.Angle;
                    line->SetCropType(entry.CropType);
                    if (entry.Crop) {
                        const TCropRect &c = *entry.Crop;
                        // The crop must be a non-empty rectangle within the displayed size: with
                        // width 1000, Left 0 and Right 1000 fit, but Right 1001 is refused and the
                        // default crop stays.
                        if (c.Left >= 0 && c.Top >= 0 && c.Left < c.Right && c.Top < c.Bottom &&
                            c.Right <= line->DisplayedWidth() && c.Bottom <= line->DisplayedHeight())
                            line->CropRect = c;
                        else
                            result.Problems.append(where +
                                                   QStringLiteral("the crop lies outside the picture; "
                                                                  "the default crop is taken"));
                    }
                    line->SetCopies(entry.Copies);
                    line->Refresh();
                    ++result.Lines;
                }
            } else {
                const QString source =
                    (saved.OrderOnCd ? orderFolder + QLatin1Char('/') : orders) + entry.LayoutFolder;
                const bool sourceOk = saved.OrderOnCd
                                          ? QFileInfo(source).isDir() && !QFileInfo(source).isSymLink()
                                          : IsDirectChild(orders, source) && QFileInfo(source).isDir();
                TNodeStructure *line =
                    sourceOk ? m_order.AddEmptyLine(entry.ProdID, 1, true, false) : nullptr;
                if (!sourceOk) {
                    result.Problems.append(where + QStringLiteral("saved layout folder not found: ") +
                                           entry.LayoutFolder);
                } else if (!line) {
                    result.Problems.append(
                        where + QStringLiteral("product %1 cannot join this order").arg(entry.ProdID));
                } else {
                    line->SetCropToFormat(entry.Cropit);
                    line->StoredOrderName = entry.OrderName;
                    line->StoreFile = file;
                    // The line may get a different folder name than the saved one; the copy goes
                    // to "tmp" under that name.
                    const QString folderName = line->ClaimLayoutFolderName(entry.LayoutFolder);
                    QString error;
                    // A failed copy is reported but the line still stays, so its layout is opened
                    // from whatever was copied.
                    if (!CopyLayoutFolder(source, tmp + folderName, &error))
                        result.Problems.append(where + error);
                    const QString mainFile = tmp + folderName + QLatin1Char('/') + entry.LayoutMainFile;
                    if (env.OpenLayout)
                        line->LayoutInfo = env.OpenLayout(*product, mainFile);
                    // Unlike picture lines, the layout line takes its crop as saved without
                    // checking it against a size.
                    line->LayoutLocked = true;
                    line->Rotation = entry.Angle;
                    line->CropType = entry.CropType;
                    if (entry.Crop)
                        line->CropRect = *entry.Crop;
                    line->SetCopies(entry.Copies);
                    line->Refresh();
                    ++result.Lines;
                }
            }
        } catch (const std::exception &e) {
            result.Problems.append(where + QString::fromLocal8Bit(e.what()));
        }
        // The step counts from the caller's offset so spooled orders share one progress bar; a
        // false answer stops the load.
        if (!prompts.ProgressStep(options.ProgressOffset + ++step)) {
            result.Stopped = true;
            break;
        }
    }
    // Every path that began progress reaches this end; the early returns above never began it.
    prompts.ProgressEnd();
    // Loaded means not stopped, so a load with problems or no lines still counts as loaded.
    result.Loaded = !result.Stopped;
    for (const QString &problem : std::as_const(result.Problems))
        LogFile().LogError(kSource, QStringLiteral("Load"), file + QStringLiteral(": ") + problem);
    // Even a merge into an already changed order is marked unchanged.
    m_order.ChangedSinceSaved = false;
    if (!result.MissingProducts.isEmpty())
        prompts.Message(TMessageKind::Information, Text(m_order, 1031), TMessageButtons::Ok);
    return result;
}

TOrderStore::TLoadResult TOrderStore::LoadByName(const QString &name)
{
    const auto order = FindByName(name);
    // No order of that name gives a default result.
    if (!order)
        return TLoadResult{};
    return Load(order->FilePath);
}

QStringList TOrderStore::LayoutFoldersOf(const QString &file) const
{
    QStringList folders;
    const TPlainIniFile ini(file);
    for (const QString &section : ini.Sections()) {
        // Any section starting with P counts, without the number checks ReadSavedOrder makes; each
        // usable folder name is listed once.
        if (!section.startsWith(QLatin1Char('P'), Qt::CaseInsensitive))
            continue;
        const QString folder =
            PlainName(ini.ReadString(section, QStringLiteral("LayoutDirectory"), QString()));
        if (!folder.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

bool TOrderStore::Delete(const TOrder &order, bool ask)
{
    const QString folder = OrdersFolder();
    // Only a real file directly in the orders folder is deleted, whatever path the order carries.
    if (!IsDirectChild(folder, order.FilePath)) {
        LogFile().LogError(kSource, QStringLiteral("Delete"),
                           QStringLiteral("not a saved order: ") + order.FilePath);
        return false;
    }
    if (ask &&
        m_order.Prompts().Message(TMessageKind::Confirmation, FillText(Text(m_order, 1025), {order.Name}),
                                  TMessageButtons::YesNo) != TMessageAnswer::Yes)
        return false;

    // Every line section's layout folder goes, unless another saved order still uses it.
    const QString own = QFileInfo(order.FilePath).canonicalFilePath();
    std::set<QString> stillUsed;
    for (const TOrder &other : List())
        if (QFileInfo(other.FilePath).canonicalFilePath() != own)
            for (const QString &name : LayoutFoldersOf(other.FilePath))
                stillUsed.insert(name);
    for (const QString &name : LayoutFoldersOf(order.FilePath)) {
        const QString path = folder + name;
        // Folders still used, missing, or not a plain child of the orders folder are left alone.
        if (stillUsed.count(name) || !QFileInfo(path).isDir() || !IsDirectChild(folder, path))
            continue;
        QDir(path).removeRecursively();
    }
    const bool removed = QFile::remove(order.FilePath);
    // The slot is forgotten even when removing the file failed; the return value tells whether it
    // was removed.
    m_slots.Forget(QFileInfo(order.FilePath).fileName());
    m_slots.Save(m_settings);
    return removed;
}

bool TOrderStore::DeleteByName(const QString &name, bool ask)
{
    const auto order = FindByName(name);
    return order && Delete(*order, ask);
}

void TOrderStore::MarkTransmitted(const QList<const TNodeStructure *> &lines)
{
    QStringList files;
    // Each distinct source file is updated once, however many lines came from it.
    for (const TNodeStructure *line : lines)
        if (!line->StoreFile.isEmpty() && !files.contains(line->StoreFile))
            files.append(line->StoreFile);
    for (const QString &file : files) {
        // Scrambled copies and files that no longer exist are not rewritten.
        if (!QFileInfo(file).isFile() || file.endsWith(QLatin1String(".iec2"), Qt::CaseInsensitive))
            continue;
        TPlainIniFile ini(file);
        ini.WriteString(kHeader, QStringLiteral("Spool"), QStringLiteral("0"));
        ini.WriteString(kHeader, QStringLiteral("Status"), QStringLiteral("1"));
        if (!ini.UpdateFile())
            LogFile().LogError(kSource, QStringLiteral("MarkTransmitted"),
                               QStringLiteral("cannot write ") + file);
    }
}

bool TOrderStore::SetSpool(const TOrder &order, bool spool)
{
    // Refuses any file that is not directly in the orders folder.
    if (!IsDirectChild(OrdersFolder(), order.FilePath))
        return false;
    TPlainIniFile ini(order.FilePath);
    ini.WriteString(kHeader, QStringLiteral("Spool"), spool ? QStringLiteral("1") : QStringLiteral("0"));
    return ini.UpdateFile();
}

TOrderStore::TSpoolResult TOrderStore::LoadSpooled()
{
    TSpoolResult result;
    // A non-empty order is cleared only after the user agrees; an empty one is cleared without
    // asking.
    if (!m_order.IsEmpty()) {
        if (m_order.Prompts().Message(TMessageKind::Confirmation, Text(m_order, 1023),
                                      TMessageButtons::OkCancel) != TMessageAnswer::Ok) {
            result.Cancelled = true;
            return result;
        }
    }
    m_order.Clear();
    QList<TOrder> spooled;
    for (const TOrder &order : List())
        if (order.Spool)
            spooled.append(order);
    if (spooled.isEmpty())
        return result;
    // The first spooled order in name order sets the SL and SF2 pair; only orders with the same
    // pair are loaded and the others are counted.
    const QString sl = spooled.first().SL;
    const QString sf2 = spooled.first().SF2;
    int total = 0;
    for (const TOrder &order : spooled)
        if (order.SL == sl && order.SF2 == sf2)
            total += order.Count;
    int offset = 0;
    for (const TOrder &order : spooled) {
        if (order.SL != sl || order.SF2 != sf2) {
            ++result.OtherOrders;
            continue;
        }
        TLoadOptions options;
        options.Spooling = true;
        options.ProgressOffset = offset;
        options.ProgressTotal = total;
        const TLoadResult loaded = Load(order.FilePath, options);
        // The offset moves by the header count, not by lines loaded, to stay in step with the
        // total.
        offset += order.Count;
        if (loaded.Loaded)
            ++result.Loaded;
        // A stop in one order, by the user or by a refusal, ends the whole spool.
        if (loaded.Stopped)
            break;
    }
    return result;
}

QString TOrderStore::CheckNewOrderName(const QString &name) const
{
    if (name.trimmed().isEmpty())
        return Text(m_order, TextOrderNameEmpty);
    if (FindByName(name))
        return Text(m_order, TextOrderNameTaken);
    return {};
}

bool TOrderStore::NewPartialOrder()
{
    IOrderPrompts &prompts = m_order.Prompts();
    // The offer to save appears only when there are unsaved changes in a non-empty order.
    if (!m_order.IsEmpty() && m_order.ChangedSinceSaved &&
        prompts.Message(TMessageKind::Confirmation, Text(m_order, TextSaveCurrentOrderFirst),
                        TMessageButtons::YesNo) == TMessageAnswer::Yes) {
        TSaveOptions options;
        options.Silent = true;
        // ProMode lets the save overwrite an existing order of the same name; its result is not
        // checked.
        options.ProMode = true;
        Save(options);
    }
    m_order.Clear();
    m_order.CurrentOrderName.clear();
    m_order.ChangedSinceSaved = false;
    // Asks again after each refused name until a usable one is given or the user cancels.
    for (;;) {
        QString name;
        if (!prompts.AskOrderName(name))
            return false;
        const QString error = CheckNewOrderName(name);
        if (error.isEmpty()) {
            m_order.CurrentOrderName = name;
            return true;
        }
        prompts.Message(TMessageKind::Error, error, TMessageButtons::Ok);
    }
}

bool TOrderStore::SaveBeforeUpdate()
{
    if (m_order.IsEmpty())
        return true;
    TWriteOptions options;
    // The timestamp serves as the order name, so it is found by name on the next start.
    options.Name = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmsszzz"));
    QString error;
    // Written directly rather than through Save, so slots, order name and change flag stay as they
    // are.
    if (!WriteOrderFile(NewFilePath(), options, &error)) {
        LogFile().LogError(kSource, QStringLiteral("SaveBeforeUpdate"), error);
        return false;
    }
    // The restart after the update loads it again.
    WriteRescueName(options.Name);
    return true;
}

bool TOrderStore::KeepAtClose()
{
    if (m_order.IsEmpty())
        return false;
    // A rescue already waiting and still present is not replaced, so an earlier kept order is not
    // lost.
    const QString waiting = m_settings.Read
                                ? m_settings.Read(QStringLiteral("START"), QStringLiteral("rescue"), QString())
                                : QString();
    if (!waiting.isEmpty() && FindByName(waiting))
        return false;
    TSaveOptions options;
    options.Name = QString::fromLatin1(ClosedOrderName);
    const bool saved = SaveForNextStart(options);
    if (!saved)
        LogFile().LogError(kSource, QStringLiteral("KeepAtClose"), QStringLiteral("the order could not be kept"));
    return saved;
}

bool TOrderStore::SaveRescue(const QString &orderId, const QString &tan)
{
    TSaveOptions options;
    options.Name = QString::fromLatin1(RescueName);
    options.OrderId = orderId;
    options.Tan = tan;
    return SaveForNextStart(options);
}

bool TOrderStore::SaveForNextStart(TSaveOptions options)
{
    // Always silent, since these saves happen without the user.
    options.Silent = true;
    // The customer's own name of the order stays; the kept file carries its own.
    const QString currentName = m_order.CurrentOrderName;
    const bool changed = m_order.ChangedSinceSaved;
    // Save replaces the current name and clears the change flag; both are put back afterwards so
    // the open order looks untouched.
    const bool saved = Save(options);
    m_order.CurrentOrderName = currentName;
    m_order.ChangedSinceSaved = changed;
    // The name is recorded only after a good save, so the next start never looks for a file that
    // was not written.
    if (saved)
        WriteRescueName(options.Name);
    return saved;
}

void TOrderStore::WriteRescueName(const QString &name)
{
    // Without a Write callback the name is not recorded, so nothing is picked up on the next
    // start.
    if (!m_settings.Write)
        return;
    m_settings.Write(QStringLiteral("START"), QStringLiteral("rescue"), name);
    if (m_settings.Flush)
        m_settings.Flush();
}

void TOrderStore::DropRescue()
{
    DeleteByName(QString::fromLatin1(RescueName));
    // The empty name stops the next start from looking for a rescue order.
    WriteRescueName(QString());
}

std::optional<TOrderStore::TLoadResult> TOrderStore::PickUpRescue()
{
    const QString name = m_settings.Read
                             ? m_settings.Read(QStringLiteral("START"), QStringLiteral("rescue"), QString())
                             : QString();
    if (name.isEmpty())
        return std::nullopt;
    // Cleared before the order is loaded: an order that cannot be loaded (or breaks the
    // program while it loads) must not stop every later start.
    WriteRescueName(QString());
    // The order is cleared so the rescue order is loaded alone.
    m_order.Clear();
    const TLoadResult result = LoadByName(name);
    // Only a rescue order that came back into the order is thrown away; one the
    // customer declined stays in the order store.
    if (result.Loaded) {
        DeleteByName(name);
        if (name != QLatin1String(RescueName))
            m_order.ChangedSinceSaved = true;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Scrambled copies

namespace {

quint8 NextKey(quint8 key, quint8 plain)
{
    // The next key depends on the previous key and the plain byte, so each byte's key follows from
    // all the bytes before it.
    return quint8((unsigned(key) * 167u + plain + 13u) % 251u);
}

bool WriteWhole(const QString &path, const QByteArray &bytes)
{
    // Written whole or not at all, so a failed write leaves any older file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

QByteArray ScrambleOrderBytes(const QByteArray &plain, int labNumber)
{
    QByteArray out(plain.size(), Qt::Uninitialized);
    // Only the low 8 bits of the lab number seed the key: 300 gives 44.
    quint8 key = quint8(labNumber);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const quint8 p = quint8(plain.at(i));
        out[i] = char(p ^ key);
        // The key advances with the plain byte, which unscrambling recovers before it advances, so
        // both sides stay in step.
        key = NextKey(key, p);
    }
    return out;
}

QByteArray UnscrambleOrderBytes(const QByteArray &scrambled, int labNumber)
{
    QByteArray out(scrambled.size(), Qt::Uninitialized);
    quint8 key = quint8(labNumber);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        // XOR with the same key gives back the plain byte, which then drives the key as it did
        // when scrambling.
        const quint8 p = quint8(scrambled.at(i)) ^ key;
        out[i] = char(p);
        key = NextKey(key, p);
    }
    return out;
}

bool ScrambleOrderFile(const QString &path, int labNumber)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The scrambled copy sits beside the file with ".iec2" appended; the plain file stays.
    return WriteWhole(path + QStringLiteral(".iec2"), ScrambleOrderBytes(in.readAll(), labNumber));
}

bool UnscrambleOrderFile(const QString &path, int labNumber)
{
    if (!path.endsWith(QLatin1String(".iec2"), Qt::CaseInsensitive))
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Cutting the five characters of ".iec2" gives the plain file's name, which is overwritten
    // when it exists.
    return WriteWhole(path.left(path.size() - 5), UnscrambleOrderBytes(in.readAll(), labNumber));
}
