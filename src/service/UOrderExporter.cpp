/*
 * Exports the current order to a folder meant for a disc, and imports such an export back. On
 * export, NewExportFolder empties and recreates "PCSFiles", PreparePictures converts each picture
 * line (or copies its layout folder through ExportLayoutFolder) into it and marks the line with
 * ExportPath and Prepared, WriteExportFiles writes Order.inf and Order.xml plus scrambled copies,
 * and Burn writes the folder to disc. On import, StageImport copies a folder (confined to its
 * root) or extracts a disc image into a timestamped "Imports" folder. CheckedOrderFile then bounds
 * the order file and blanks picture and layout entries that do not lie inside the staged folder,
 * and Import loads the rewritten file. The exporter works on the order it was given by reference.
 */
#include "service/UOrderExporter.h"

#include "service/ICCProfiling.h"

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UDealerFileLimits.h"
#include "frame/UBuiltInTexts.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UUserSettings.h"
#include "layouts/ULayoutInformation.h"
#include "order/UNodeStructure.h"
#include "order/UOrderInformations.h"
#include "order/UOrderList.h"
#include "order/UOrderPrompts.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"
#include "service/ICCProfiling.h"
#include "service/UImagePreparation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <stdexcept>

#ifndef KIVO_VERSION
// Only the first two dotted parts reach the order information as Version1, so this fallback gives
// "0.0".
#define KIVO_VERSION "0.0.0"
#endif

namespace {

const QString kUnit = QStringLiteral("TOrderExporter");
// 16 GiB: the total a single import may copy or extract, shared as one budget across the whole
// copied tree.
constexpr qint64 kImportLimit = qint64(16) * 1024 * 1024 * 1024;

// Looks the text up through ProgramText, handing it the current language's text for the same
// number.
QString Text(int number)
{
    return ProgramText(number, Languages().Text(number));
}

// QSaveFile replaces the target only on a successful commit, so a short write or failed commit
// throws and leaves any earlier file as it was.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Reads the whole file into memory; CheckedOrderFile measures its files against the size limit
// before calling this.
QByteArray ReadBytes(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return in.readAll();
}

// Accepts a single path component only: "IMG_1.jpg" passes, while "", ".", "..", "a/b.jpg",
// "a\b.jpg", "C:x" and names holding a control character or DEL fail.
bool IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Copies what lies inside root: plain files and folders, never a link, never deeper than 8.
void CopyConfined(const QString &root, const QString &from, const QString &to, int depth, qint64 &budget)
{
    // Root is depth 0, so nine folder levels are copied; anything deeper is skipped without an
    // error.
    if (depth > 8)
        return;
    // Made before the entries are read, so empty folders are recreated too.
    QDir().mkpath(to);
    const QDir dir(from);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (info.isSymLink() || !IsPlainFileName(info.fileName()))
            continue;
        // The canonical path resolves links in parent folders; the entry must lie strictly below
        // root, which StageImportInto passes already canonical, so both sides compare alike.
        const QString canonical = info.canonicalFilePath();
        if (!canonical.startsWith(root + QLatin1Char('/')))
            continue;
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir()) {
            CopyConfined(root, canonical, target, depth + 1, budget);
        } else if (info.isFile()) {
            // The budget is passed by reference and shrinks across every folder: with 0.5 GiB
            // left, a 1 GiB file throws and stops the whole copy, while a file of exactly the
            // remaining size still fits.
            if (info.size() > budget)
                throw std::runtime_error("the export holds more than may be imported");
            budget -= info.size();
            if (!QFile::copy(canonical, target))
                throw std::runtime_error("cannot copy " + canonical.toStdString());
        }
    }
}

// A layout folder of an export: a plain folder of root whose document reads with every picture
// inside that folder.
bool IsConfinedLayout(const QString &root, const QString &folderName, const QString &mainFile)
{
    // The document is read with ConfineToFolder set; whether that read succeeds decides the
    // answer, so a document naming pictures outside the folder makes the layout unusable.
    if (!IsPlainFileName(folderName) || !IsPlainFileName(mainFile))
        return false;
    const QFileInfo folder(root + QLatin1Char('/') + folderName);
    const QFileInfo document(folder.filePath() + QLatin1Char('/') + mainFile);
    if (!folder.isDir() || folder.isSymLink() || !document.isFile() || document.isSymLink())
        return false;
    TPATemplate layout;
    TLayoutReadOptions options;
    options.ConfineToFolder = true;
    return layout.ReadLayout(document.filePath(), options);
}

// The entry of folder whose name matches without regard to case.
QString FindFile(const QString &folder, const QString &name)
{
    // Only files are compared; the first match in listing order wins and an empty string means
    // none.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
        if (info.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return info.absoluteFilePath();
    return {};
}

} // namespace

// prices may be null; WriteExportFiles then uses a freshly made price calculation.
TOrderExporter::TOrderExporter(TOrderList &order, const TPriceCalculation *prices) : m_order(order), m_prices(prices)
{}

QString TOrderExporter::NewExportFolder()
{
    // Any earlier export in "PCSFiles" is removed whole before the folder is made again; the
    // returned path ends with a slash.
    const QString folder = Paths().DataFolder() + QStringLiteral("PCSFiles/");
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    return folder;
}

bool TOrderExporter::PreparePictures(const QString &folder)
{
    const QString op = QStringLiteral("PreparePictures");
    // The TEnd guard below ends the progress display on every way out, including the early returns
    // and exceptions.
    LogFile().LogTrace(kUnit, op, Text(3112));
    TPreparationSettings settings;
    settings.ForCd = true;
    settings.Threads = 1;
    settings.TargetProfile = ConfiguredTargetProfile(Individualization().CS_TARGETICCPROFILE);
    const TImagePreparation preparation(settings, folder);
    IOrderPrompts &prompts = m_order.Prompts();
    prompts.ProgressBegin(m_order.Count(), true);
    struct TEnd
    {
        IOrderPrompts &Prompts;
        ~TEnd() { Prompts.ProgressEnd(); }
    } end{prompts};
    for (int i = 0; i < m_order.Count(); ++i) {
        TNodeStructure &line = *m_order.Line(i);
        // Cleared for every line first, so a line skipped in this run keeps no path from an
        // earlier run.
        line.ExportPath.clear();
        line.Prepared = false;
        if (line.Copies() <= 0)
            continue;
        // A layout line is exported as its whole folder; a failure is only logged and leaves the
        // line unprepared while the export goes on, and it takes no progress step.
        if (line.LayoutInfo) {
            try {
                line.ExportPath = ExportLayoutFolder(*line.LayoutInfo, folder);
                line.Prepared = true;
            } catch (const std::exception &e) {
                LogFile().LogError(kUnit, op, QString::fromLocal8Bit(e.what()));
            }
            continue;
        }
        if (!line.HasPicture())
            continue;
        // The customer's source file is preferred over the working picture.
        const QString picture = line.SourcePath.isEmpty() ? line.PicturePath : line.SourcePath;
        bool skip = false;
        // While the file is missing the customer is asked: Yes skips the line, Cancel aborts the
        // whole preparation with false, and No checks the file again, giving time to put it back.
        while (!QFileInfo(picture).isFile()) {
            QString question = Text(3139);
            question.replace(QLatin1String("$FILENAME"), QFileInfo(picture).fileName(), Qt::CaseInsensitive);
            question.replace(QLatin1String("$PRODUCTNAME"), line.Product() ? line.Product()->Category1 : QString(),
                             Qt::CaseInsensitive);
            const TMessageAnswer answer =
                m_order.Prompts().Message(TMessageKind::Warning, question, TMessageButtons::YesNoCancel);
            if (answer == TMessageAnswer::Cancel) {
                LogFile().LogTrace(kUnit, op, Text(3100));
                return false;
            }
            if (answer == TMessageAnswer::Yes) {
                skip = true;
                break;
            }
        }
        if (skip)
            continue;
        TPrepareRequest request;
        // Item numbers count from 1, while the index passed to PrepareOne counts from 0.
        request.ItemNumber = i + 1;
        request.PicturePath = picture;
        request.Copies = line.Copies();
        // The saved order keeps the rotation; the file stays as the customer has it.
        request.Rotation = 0;
        std::vector<TPreparedFile> files;
        try {
            preparation.PrepareOne(request, i, files);
        } catch (const std::exception &e) {
            LogFile().LogError(kUnit, op, QString::fromLocal8Bit(e.what()));
            continue;
        }
        if (files.empty())
            continue;
        // Only the first prepared file becomes the line's export path.
        line.ExportPath = files.front().Path;
        line.Prepared = true;
        // The lab crop is the customer's crop unchanged, since the file keeps its rotation of 0.
        line.LabCropRect = line.CropRect;
        LogFile().LogTrace(kUnit, op, Text(3113) + QLatin1Char(' ') + line.ExportPath);
        // A false answer from the progress display cancels the export after this line.
        if (!m_order.Prompts().ProgressStep(i + 1)) {
            LogFile().LogTrace(kUnit, op, Text(3100));
            return false;
        }
    }
    LogFile().LogTrace(kUnit, op, Text(3114));
    return true;
}

// Copies the layout's folder into parent under the same folder name, replacing an earlier copy
// there, and returns the copy's path.
QString TOrderExporter::ExportLayoutFolder(ILineLayout &layout, const QString &parent)
{
    const QString source = QDir::cleanPath(layout.Folder());
    const QString target = QDir::cleanPath(parent) + QLatin1Char('/') + QFileInfo(source).fileName();
    if (!IsPlainFileName(QFileInfo(source).fileName()))
        throw std::runtime_error("layout folder without a usable name: " + source.toStdString());
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target))
        throw std::runtime_error("cannot create " + target.toStdString());
    const QString mainName = QStringLiteral("Layout.xml");
    // Plain files of the top level only, links left out; the layout's own document and any
    // "Layout.xml" are skipped because the document is written separately as "Layout.xml".
    for (const QFileInfo &info : QDir(source).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (info.fileName() == layout.MainFileName() || info.fileName().compare(mainName, Qt::CaseInsensitive) == 0)
            continue;
        if (!QFile::copy(info.absoluteFilePath(), target + QLatin1Char('/') + info.fileName()))
            throw std::runtime_error("cannot copy " + info.absoluteFilePath().toStdString());
    }

    auto *info = dynamic_cast<TLayoutInformation *>(&layout);
    // A layout of another kind is copied as it is, its document renamed to "Layout.xml".
    if (!info) {
        if (!QFile::copy(source + QLatin1Char('/') + layout.MainFileName(), target + QLatin1Char('/') + mainName))
            throw std::runtime_error("cannot copy the layout document of " + source.toStdString());
        return target;
    }
    // The document is written anew with every picture inside the folder: one the working folder
    // holds is named by its copy, one from elsewhere (the customer's) is copied in beside it.
    info->SaveWorkingCopy();
    TPATemplate copy;
    copy.CopyFrom(info->Template());
    // Names already in the target, lower-cased, so collisions are found without regard to case.
    QSet<QString> taken;
    for (const QString &name : QDir(target).entryList(QDir::Files | QDir::Hidden))
        taken.insert(name.toLower());
    const auto bringIn = [&](TPImage *picture) {
        if (!picture || picture->FileName.isEmpty())
            return;
        const QFileInfo file(picture->FileName);
        if (!file.isFile())
            return;
        QString name = file.fileName();
        // A picture already in the layout folder was copied by the loop above and is only renamed
        // to its copy.
        if (QDir::cleanPath(file.absolutePath()) != source) {
            // A number goes in front until the name is free and is not "Layout.xml": if
            // "beach.jpg" is taken, "1_beach.jpg", then "2_beach.jpg"; each try starts from the
            // original name.
            for (int n = 1; taken.contains(name.toLower()) || name.compare(mainName, Qt::CaseInsensitive) == 0; ++n)
                name = QStringLiteral("%1_%2").arg(n).arg(file.fileName());
            if (!QFile::copy(file.absoluteFilePath(), target + QLatin1Char('/') + name))
                throw std::runtime_error("cannot copy " + file.absoluteFilePath().toStdString());
            taken.insert(name.toLower());
        }
        // The source path is cleared so the written document names only the copy inside the
        // folder.
        picture->FileName = target + QLatin1Char('/') + name;
        picture->SourcePath.clear();
    };
    // Areas of the copy and the template are matched by index, so both must hold the same count;
    // Modified is taken from the template's area.
    for (size_t i = 0; i < copy.Areas.size(); ++i) {
        copy.Areas[i]->Modified = info->Template().Areas[i]->Modified;
        bringIn(copy.Areas[i]->Picture.get());
        bringIn(copy.Areas[i]->Mask.get());
    }
    try {
        copy.WriteLayout(target + QLatin1Char('/') + mainName, TLayoutWriteOptions());
    } catch (const std::exception &e) {
        throw std::runtime_error(std::string("cannot write the layout document: ") + e.what());
    }
    return target;
}

void TOrderExporter::WriteExportFiles(const QString &folder, const TExportAddress &a)
{
    const QString inf = QDir(folder).filePath(QStringLiteral("Order.inf"));
    const QString xml = QDir(folder).filePath(QStringLiteral("Order.xml"));
    TOrderStore store(m_order);
    TOrderWriteOptions options;
    options.OrderOnCd = true;
    options.Spool = false;
    QString error;
    // The order file is written for a disc and not for the spool; its error text becomes the
    // exception.
    if (!store.WriteOrderFile(inf, options, &error))
        throw std::runtime_error(error.toStdString());

    const TIndividualization &config = Individualization();
    TOrderInformations info;
    // The customer block comes from the address given; state and land ids are fixed to "0" and the
    // client type to "1", and "optimage" is "0" only when the user setting is exactly "0", else
    // "1".
    const QList<QPair<const char *, QString>> values{
        {"CustGender", a.Salutation},  {"CustName", a.Name},          {"CustFirstName", a.FirstName},
        {"CustStreet", a.Address1},    {"CustZip", a.Zip},            {"CustCompany", a.Company},
        {"CustAddress2", a.Address2},  {"CustAddress3", a.Address3},  {"CustPhone", a.Phone},
        {"CustZipPure", a.Zip},        {"CustCity", a.City},          {"CustEmail", a.Email},
        {"CustState", a.State},        {"CustLand", a.Country},       {"CustStateID", QStringLiteral("0")},
        {"CustLandID", QStringLiteral("0")}, {"CLIENTTYPE", QStringLiteral("1")},
        {"Version1", QString::fromLatin1(KIVO_VERSION).section(QLatin1Char('.'), 0, 1)},
        {"extrainfo", QString()},      {"Lang", config.CS_CLIENTLANGUAGE},
        {"Currency", Catalogue().Info().Currency},
        {"optimage", ReadUserSetting(QStringLiteral("Options"), QStringLiteral("useTransmissionOptimizer")) ==
                             QLatin1String("0")
                         ? QStringLiteral("0")
                         : QStringLiteral("1")},
        {"PARENTVENDORID", config.VENDORID},
        {"VENDORID", config.VENDORID},
    };
    for (const auto &[name, value] : values)
        info.SetValue(QString::fromLatin1(name), value);
    TPriceCalculation own;
    // The given price calculation, or the freshly made one when none was given.
    info.Attach(m_order, m_prices ? *m_prices : own);
    info.WriteDocument(xml);

    // The customer "DONOTPROCESS" gets no scrambled copies; the import then reads the plain
    // Order.inf.
    if (a.Name != QLatin1String("DONOTPROCESS")) {
        const int lab = config.LabId();
        // Scrambled with the configured lab id; CheckedOrderFile unscrambles with the lab id
        // configured where the import runs.
        WriteBytes(QDir(folder).filePath(QStringLiteral("order.inf.iec2")), ScrambleOrderBytes(ReadBytes(inf), lab));
        WriteBytes(QDir(folder).filePath(QStringLiteral("order.xml.iec2")), ScrambleOrderBytes(ReadBytes(xml), lab));
    }
}

TCDWriteOutcome TOrderExporter::Burn(const QString &folder, const TCDWriteRequest &choice, ICDBurnerFeedback &feedback,
                                     TCDBurnerInterface &burner)
{
    // The caller's choice is copied so its folder and volume label can be set without changing it;
    // the outcome is returned whatever it is, and only a written disc is logged.
    TCDWriteRequest request = choice;
    request.Folder = folder;
    request.VolumeLabel = QStringLiteral("OrderCD");
    const TCDWriteOutcome outcome = burner.WriteFolder(request, feedback);
    if (outcome.Result == TCDWriteOutcome::Written)
        LogFile().LogTrace(kUnit, QStringLiteral("Burn"), Text(3108));
    return outcome;
}

QString TOrderExporter::StageImport(const QString &source)
{
    // The name is "Import" and a 15-digit timestamp down to milliseconds; any folder of that name
    // is removed first.
    const QString target = Paths().DataSubfolder(QStringLiteral("Imports")) + QStringLiteral("Import") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmsszzz"));
    QDir(target).removeRecursively();
    StageImportInto(source, target);
    return target;
}

void TOrderExporter::StageImportInto(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (!info.exists())
        throw std::runtime_error("no such file or folder: " + source.toStdString());
    if (!QDir().mkpath(target))
        throw std::runtime_error("cannot create " + target.toStdString());
    // On any failure the partly staged folder is removed before the exception goes on, so no half
    // copy stays behind.
    try {
        if (info.isDir()) {
            const QString root = info.canonicalFilePath();
            qint64 budget = kImportLimit;
            CopyConfined(root, root, QDir(target).absolutePath(), 0, budget);
        } else {
            // Anything other than a folder is treated as a disc image, bounded by the same limit.
            ExtractDiscImage(source, target, kImportLimit);
        }
    } catch (...) {
        QDir(target).removeRecursively();
        throw;
    }
}

// Returns the path of the rewritten "order.inf" in the staged folder, or an empty string when the
// folder holds neither order file.
QString TOrderExporter::CheckedOrderFile(const QString &stagedFolder)
{
    QString scrambled = FindFile(stagedFolder, QStringLiteral("order.inf.iec2"));
    QByteArray bytes;
    const auto tooLarge = [](qint64 size, qint64 lines) {
        const QString has = lines < 0 ? QStringLiteral("%1 bytes").arg(size) : QStringLiteral("%1 lines").arg(lines);
        return std::runtime_error(QStringLiteral("the order file has %1; an order file may have at most %2 MB and "
                                                 "%3 lines")
                                      .arg(has)
                                      .arg(DealerFileLimits::OrderFileBytes >> 20)
                                      .arg(DealerFileLimits::OrderFileLines)
                                      .toStdString());
    };
    // Measured before it is read: the file is outside input.
    for (const QString &file : {scrambled, FindFile(stagedFolder, QStringLiteral("Order.inf"))})
        if (!file.isEmpty() && QFileInfo(file).size() > DealerFileLimits::OrderFileBytes)
            throw tooLarge(QFileInfo(file).size(), -1);
    // The scrambled file is preferred when both are present.
    if (!scrambled.isEmpty()) {
        bytes = UnscrambleOrderBytes(ReadBytes(scrambled), Individualization().LabId());
    } else if (const QString plain = FindFile(stagedFolder, QStringLiteral("Order.inf")); !plain.isEmpty()) {
        bytes = ReadBytes(plain); // an export for the customer "DONOTPROCESS"
    } else {
        return {};
    }
    // Lines are counted as newline characters, so a final line without one is not counted.
    if (bytes.count('\n') > DealerFileLimits::OrderFileLines)
        throw tooLarge(bytes.size(), bytes.count('\n'));
    // Picture names are outside input: only a plain name of a file of the staged folder stays.
    // A layout folder must be a folder of the staged one whose document names only files inside
    // it; otherwise its line is left out.
    const QString text = DecodeText(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    struct TLayoutKeys
    {
        int DirectoryLine = -1;
        QString Directory, MainFile;
    };
    QList<TLayoutKeys> layouts;
    bool lineSection = false;
    // Keeps the key and empties the value: "Name=../x.jpg" becomes "Name=\r", which keeps the CR
    // LF line ending after the join.
    const auto refuse = [&](QString &line, const QString &what) {
        LogFile().LogError(kUnit, QStringLiteral("Import"), what);
        line = line.section(QLatin1Char('='), 0, 0) + QStringLiteral("=\r");
    };
    for (int i = 0; i < lines.size(); ++i) {
        QString &line = lines[i];
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            // A header such as "[P1]" opens a line section, matched without regard to case; it
            // starts a new set of layout keys so last() belongs to it, and any other header closes
            // the section.
            lineSection = trimmed.size() > 2 && trimmed.at(1).toUpper() == QLatin1Char('P');
            if (lineSection)
                layouts.append(TLayoutKeys());
            continue;
        }
        if (!lineSection)
            continue;
        const QString key = trimmed.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = trimmed.section(QLatin1Char('='), 1).trimmed();
        if (key.compare(QLatin1String("LayoutDirectory"), Qt::CaseInsensitive) == 0) {
            layouts.last().DirectoryLine = i;
            layouts.last().Directory = value;
        } else if (key.compare(QLatin1String("LayoutMainFile"), Qt::CaseInsensitive) == 0) {
            layouts.last().MainFile = value;
        } else if (key.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
            const QFileInfo file(stagedFolder + QLatin1Char('/') + value);
            if (!IsPlainFileName(value) || !file.isFile() || file.isSymLink())
                refuse(line, QStringLiteral("picture name refused: ") + value);
        }
    }
    // Checked after the whole file is read because the directory and main file keys may come in
    // either order; a refused layout only has its directory line emptied.
    for (const TLayoutKeys &keys : layouts)
        if (keys.DirectoryLine >= 0 && !IsConfinedLayout(stagedFolder, keys.Directory, keys.MainFile))
            refuse(lines[keys.DirectoryLine], QStringLiteral("layout folder refused: ") + keys.Directory);
    const QString checked = QDir(stagedFolder).filePath(QStringLiteral("order.inf"));
    QFile::remove(checked);
    // Lines are joined with the bare newline they were split on; any CR before it was kept, so the
    // original line endings come back.
    WriteBytes(checked, EncodeEightBitText(lines.join(QLatin1Char('\n'))));
    return checked;
}

// Each failure adds its reason to the result's problems and shows message 3121; the staged folder
// is removed, except when staging itself failed, since StageImportInto has already cleaned up
// then.
TOrderLoadResult TOrderExporter::Import(const QString &source)
{
    TOrderLoadResult result;
    QString staged;
    try {
        staged = StageImport(source);
    } catch (const std::exception &e) {
        result.Problems.append(QString::fromLocal8Bit(e.what()));
        m_order.Prompts().Message(TMessageKind::Error, Text(3121), TMessageButtons::Ok);
        return result;
    }
    QString file;
    try {
        file = CheckedOrderFile(staged);
    } catch (const std::exception &e) {
        QDir(staged).removeRecursively();
        result.Problems.append(QString::fromLocal8Bit(e.what()));
        m_order.Prompts().Message(TMessageKind::Error, Text(3121), TMessageButtons::Ok);
        return result;
    }
    if (file.isEmpty()) {
        QDir(staged).removeRecursively();
        result.Problems.append(QStringLiteral("no order.inf.iec2 in ") + source);
        m_order.Prompts().Message(TMessageKind::Error, Text(3121), TMessageButtons::Ok);
        return result;
    }
    TOrderLoadOptions options;
    options.FromDialog = true;
    // On success the order is loaded from the staged copy, which stays in place because the
    // checked entries point into it.
    return TOrderStore(m_order).Load(file, options);
}
