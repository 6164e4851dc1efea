/*
 * Turns order lines into picture-preparation requests, runs TImagePreparation over them into a
 * folder, and maps each prepared file back to its line as a TTransmissionFile. TOrderPreparation
 * prepares every line with its settings and publishes the running preparation through an atomic
 * pointer, so Cancel can reach it while Prepare runs. TLayoutPartsPreparation prepares only layout
 * lines, with default settings, and passes all other pictures on by path. Both keep their prepared
 * files in a member until the next Prepare, which drops them before new files are written under
 * the same names.
 */
#include "service/UOrderPreparation.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "order/UNodeStructure.h"
#include "service/ICCProfiling.h"

#include <QFileInfo>

#include <vector>

TPreparationSettings TOrderPreparation::CurrentSettings()
{
    TPreparationSettings s;
    const TProductListInfo &info = Catalogue().Info();
    const QString setting = ReadUserSetting(QStringLiteral("Options"), QStringLiteral("useTransmissionOptimizer"));
    // An absent setting counts as on, and so does any value other than "0" once blanks are
    // trimmed: " 0 " is off, while "no" is on.
    const bool userOn = setting.isEmpty() || setting.trimmed() != QLatin1String("0");
    s.TransmissionOptimizer = TPreparationSettings::OptimizerOn(userOn, info.Uncompressed);
    s.QualityFactor = info.MaxTrfs;
    s.ClientSideCropping = Individualization().CS_CLIENTSIDECROPPING;
    s.AlwaysCrop = Individualization().CS_INTELLIGENTALWAYSCROP;
    s.TargetProfile = ConfiguredTargetProfile(Individualization().CS_TARGETICCPROFILE);
    return s;
}

void TOrderPreparation::Cancel()
{
    // The pointer is loaded once, so the preparation that is tested is the one cancelled. It is
    // set only while Prepare runs, so a Cancel outside a run does nothing.
    if (TImagePreparation *p = m_running.load())
        p->Cancel();
}

TPrepareRequest PreparationRequest(const TNodeStructure &line, int itemNumber)
{
    TPrepareRequest r;
    r.ItemNumber = itemNumber;
    r.PicturePath = line.SourcePath.isEmpty() ? line.PicturePath : line.SourcePath;
    r.Copies = line.Copies();
    r.Rotation = line.Rotation;
    r.CropToFormat = line.CropToFormat();
    r.CropRect = line.CropRect;
    // Long side and product size are set only when the line has a product; otherwise the request
    // keeps its defaults.
    if (const TFormatSpecification *p = line.Product()) {
        r.LongSide = p->RequiredLongSide();
        r.ProductSize = QSizeF(p->Width, p->Height);
    }
    if (ILineLayout *layout = line.LayoutInfo.get()) {
        r.LayoutName = layout->MainFileName();
        // The lambda captures the raw layout pointer, so it must not be called once the line's
        // LayoutInfo is gone.
        r.LayoutParts = [layout](const QString &folder, const QString &prefix) {
            return layout->ExportParts(folder, prefix);
        };
    }
    return r;
}

TTransmissionFile TransmissionFileOf(const TPreparedFile &p, const TNodeStructure *line)
{
    TTransmissionFile f;
    f.Path = p.Path;
    f.Line = line;
    f.Kind = p.LayoutPart ? TUploadItem::LayoutXml : TUploadItem::Picture;
    f.TransmissionQuality = p.TransmissionQuality;
    f.Md5 = QString::fromLatin1(p.Md5);
    f.Auxiliary = p.Auxiliary;
    f.FolderText = p.FolderText;
    f.SourceName = p.SourceName;
    // Layout parts get CropKnown false, so UploadItems falls back to the line's own crop for them.
    f.CropKnown = !p.LayoutPart;
    f.CropToFormat = p.CropToFormat;
    f.CropRect = p.CropRect;
    // Only layout parts count customer pictures; the LayoutInfo check covers lines that have none.
    if (p.LayoutPart && line->LayoutInfo)
        f.CustomerImages = line->LayoutInfo->CustomerPictureCount();
    return f;
}

QList<TTransmissionFile> TOrderPreparation::Prepare(const QList<const TNodeStructure *> &lines, const QString &folder,
                                                    const std::function<bool(int, int, const QString &)> &progress)
{
    std::vector<TPrepareRequest> requests;
    // Item numbers start at 1, but p.Request below is the 0-based index of the request. That index
    // equals the line's index only because requests follow the order of lines.
    for (int i = 0; i < lines.size(); ++i)
        requests.push_back(PreparationRequest(*lines.at(i), i + 1));
    // The files of an earlier run go first: they carry the same names, and letting them go after this
    // run would delete the files just written (a resumed order then lost every picture it still had to send).
    m_files.reset();
    TImagePreparation preparation(m_settings, folder);
    // The pointer is published before the run and cleared by TReset's destructor even when Prepare
    // throws, so Cancel never reaches a destroyed preparation.
    m_running = &preparation;
    struct TReset
    {
        std::atomic<TImagePreparation *> &running;
        ~TReset() { running = nullptr; }
    } reset{m_running};
    m_files = std::make_unique<TPreparedFiles>(preparation.Prepare(requests, progress));
    QList<TTransmissionFile> files;
    for (const TPreparedFile &p : m_files->Files())
        files.append(TransmissionFileOf(p, lines.at(p.Request)));
    return files;
}

QList<TTransmissionFile> TLayoutPartsPreparation::Prepare(const QList<const TNodeStructure *> &lines,
                                                          const QString &folder,
                                                          const std::function<bool(int, int, const QString &)> &progress)
{
    // The layout lines are exported first, numbered by their place in the order.
    std::vector<TPrepareRequest> requests;
    // Only layout lines get requests, so this maps a request's index back to the line's index in
    // lines.
    std::vector<int> lineOfRequest;
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i)->LayoutInfo) {
            requests.push_back(PreparationRequest(*lines.at(i), i + 1));
            lineOfRequest.push_back(i);
        }
    m_parts.reset(); // before the new parts are written under the same names
    if (!requests.empty())
        m_parts = std::make_unique<TPreparedFiles>(TImagePreparation(TPreparationSettings(), folder).Prepare(requests));
    QList<TTransmissionFile> files;
    for (int i = 0; i < lines.size(); ++i) {
        const TNodeStructure *line = lines.at(i);
        if (line->LayoutInfo) {
            // Each layout line scans all parts and keeps their order, so the result follows the
            // order of lines.
            for (const TPreparedFile &p : m_parts->Files())
                if (lineOfRequest.at(size_t(p.Request)) == i)
                    files.append(TransmissionFileOf(p, line));
        } else {
            TTransmissionFile f;
            f.Path = line->SourcePath.isEmpty() ? line->PicturePath : line->SourcePath;
            f.Line = line;
            // Plain pictures are not copied, and a missing one throws and ends the whole
            // preparation.
            if (!QFileInfo(f.Path).isFile())
                throw std::runtime_error("missing picture " + f.Path.toStdString());
            files.append(f);
        }
        // When progress returns false, the loop stops and the files gathered so far are returned.
        if (progress && !progress(i + 1, int(lines.size()), files.isEmpty() ? QString() : files.last().Path))
            break;
    }
    return files;
}
