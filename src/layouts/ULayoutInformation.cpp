/*
 * Manages the working folder of one order line's layout. Create unpacks a product's layout archive
 * into a folder, finds the layout document there and reads it confined to that folder; Open reads
 * a working document that was saved earlier. The editing calls (crop, picture placement, copying
 * content) change the held template, mark it Modified and then call SaveWorkingCopy, which writes
 * the document only when something changed or when forced. RenderThumbnail and ExportParts work
 * from the same template, and ExportParts works on a copy. The destructor deletes the working
 * folder when it lies below the data folder.
 */
#include "layouts/ULayoutInformation.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/ULogging.h"
#include "images/UImageLibrary.h"
#include "layouts/ULayoutDrawing.h"
#include "layouts/ULayoutManager.h"
#include "platform/UPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSource = QStringLiteral("TLayoutInformation");

// The layout document of an unpacked archive, whatever the case of its name.
QString FindMainFile(const QString &folder)
{
    // Names are compared case-insensitively, so "Layout.XML" matches too. The first match in
    // listing order wins, and only the bare file name is returned, to be joined to the folder.
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        if (name.compare(QLatin1String("layout.xml"), Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

} // namespace

// The folder is cleaned and given one trailing '/', so "/d/x" and "/d/x/" both become "/d/x/".
// MainFile and RenderThumbnail can then join names by plain concatenation.
TLayoutInformation::TLayoutInformation(const QString &folder, const QString &mainFileName)
    : m_folder(QDir::cleanPath(folder) + QLatin1Char('/')), m_mainFileName(mainFileName)
{
}

TLayoutInformation::~TLayoutInformation()
{
    // Only a folder of its own below the data folder goes, never the data folder itself.
    const QString folder = QDir::cleanPath(m_folder);
    // Both sides are cleaned before comparing, so a trailing slash cannot hide the data folder
    // itself.
    if (Paths().IsInsideDataFolder(folder) &&
        folder != QDir::cleanPath(Paths().DataFolder()) && QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
}

std::unique_ptr<TLayoutInformation> TLayoutInformation::Create(const TFormatSpecification &product,
                                                               const QString &folder)
{
    // No holder exists yet at this point, so a failed unpack returns without anything removing the
    // folder.
    if (!LayoutInterface().UnpackLayout(product, folder))
        return nullptr;
    const QString main = FindMainFile(folder);
    if (main.isEmpty())
        return nullptr;
    // From here on, each failure return destroys the holder, and its destructor removes the
    // unpacked folder when that folder lies below the data folder.
    auto info = std::make_unique<TLayoutInformation>(folder, main);
    TLayoutReadOptions options;
    // Only Create confines reading to the unpacked folder; Open reads with the default options.
    options.ConfineToFolder = true;
    if (!info->m_template.ReadLayout(info->MainFile(), options)) {
        LogFile().LogInfo(kSource, QStringLiteral("layout cannot be read: ") + info->MainFile());
        return nullptr;
    }
    // ExpandLayoutFamily sets LayoutVersion to -1 when the layout is unlisted and to -2 when its
    // version is not a number.
    info->m_exportVersion = product.LayoutVersion;
    return info;
}

std::unique_ptr<TLayoutInformation> TLayoutInformation::Open(const QString &mainFile)
{
    const QFileInfo file(mainFile);
    // The holder takes the document's own folder, so destroying it removes that folder.
    auto info = std::make_unique<TLayoutInformation>(file.absolutePath(), file.fileName());
    if (!info->m_template.ReadLayout(mainFile)) {
        // The folder is not this holder's to remove when it cannot be read.
        info->m_folder.clear();
        return nullptr;
    }
    return info;
}

void TLayoutInformation::SaveWorkingCopy(bool force)
{
    if (!m_template.Modified && !force)
        return;
    TLayoutWriteOptions options;
    options.Substitute = true;
    try {
        // Modified is cleared only after a successful write. A thrown failure is logged and leaves
        // Modified set, so the next call tries to write again.
        m_template.WriteLayout(MainFile(), options);
        m_template.Modified = false;
    } catch (const std::exception &e) {
        LogFile().LogException(kSource, QStringLiteral("SaveWorkingCopy"), QString::fromLocal8Bit(e.what()));
    }
}

void TLayoutInformation::SetMainCrop(const TCropRect &crop)
{
    TPATemplateArea *main = m_template.MainArea();
    // An empty or inverted crop is ignored, as is any crop when there is no main area or it holds
    // no picture.
    if (!main || !main->Picture || crop.Width() <= 0 || crop.Height() <= 0)
        return;
    main->SetCrop(QRect(crop.Left, crop.Top, crop.Width(), crop.Height()));
    main->Modified = true;
    m_template.Modified = true;
    SaveWorkingCopy();
}

void TLayoutInformation::PlacePicture(const QString &path)
{
    for (const auto &a : m_template.Areas)
        if (a->IsEditablePicture() && !a->HasPicture()) {
            if (TPATemplate::PlacePicture(*a, path)) {
                m_template.Modified = true;
                SaveWorkingCopy();
            }
            return;
        }
    if (TPATemplateArea *main = m_template.MainArea(); main && !main->HasPicture()) {
        if (TPATemplate::PlacePicture(*main, path)) {
            m_template.Modified = true;
            SaveWorkingCopy();
        }
    }
}

void TLayoutInformation::CopyContentFrom(const ILineLayout &other)
{
    // Content comes only from another TLayoutInformation; other ILineLayout types and copying from
    // itself are ignored.
    const auto *source = dynamic_cast<const TLayoutInformation *>(&other);
    if (!source || source == this)
        return;
    m_template.CopyFrom(source->m_template);
    m_template.Modified = true;
    SaveWorkingCopy();
}

QString TLayoutInformation::RenderThumbnail()
{
    // A holder whose folder was cleared by Open has no place for the picture.
    if (m_folder.isEmpty())
        return {};
    TLayoutDrawOptions options;
    // Page 1 is drawn at 20 dots per inch; a null picture (page too large) gives an empty name, as
    // does a failed save.
    const QImage page = RenderPage(m_template, 1, 20, TPADrawMode::dmThumbImage, options);
    if (page.isNull())
        return {};
    const QString file = m_folder + QStringLiteral("thumbnail.jpg");
    try {
        TImageLibrary::SaveJpeg(page, file, 90);
    } catch (const std::exception &) {
        return {};
    }
    return file;
}

QStringList TLayoutInformation::ExportParts(const QString &folder, const QString &namePrefix)
{
    // Unsaved edits reach the working document before the export starts.
    SaveWorkingCopy();
    // Exporting names the pictures "NOT EXPORTED" or by their part file; the working layout keeps
    // its own names.
    TPATemplate copy;
    copy.CopyFrom(m_template);
    // The Modified flags are copied area by area by index, which relies on the copy holding the
    // same areas in the same order as the working template.
    for (size_t i = 0; i < copy.Areas.size(); ++i)
        copy.Areas[i]->Modified = m_template.Areas[i]->Modified;
    return copy.ExportLayout(namePrefix, folder, false, m_exportVersion);
}
