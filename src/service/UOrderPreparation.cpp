#include "service/UOrderPreparation.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "order/UNodeStructure.h"

#include <vector>

TPreparationSettings TOrderPreparation::CurrentSettings()
{
    TPreparationSettings s;
    const TProductListInfo &info = Catalogue().Info();
    const QString setting = ReadUserSetting(QStringLiteral("Options"), QStringLiteral("useTransmissionOptimizer"));
    const bool userOn = setting.isEmpty() || setting.trimmed() != QLatin1String("0");
    s.TransmissionOptimizer = TPreparationSettings::OptimizerOn(userOn, info.Uncompressed);
    s.QualityFactor = info.MaxTrfs;
    s.ClientSideCropping = Individualization().CS_CLIENTSIDECROPPING;
    s.AlwaysCrop = Individualization().CS_INTELLIGENTALWAYSCROP;
    return s;
}

void TOrderPreparation::Cancel()
{
    if (TImagePreparation *p = m_running.load())
        p->Cancel();
}

QList<TTransmissionFile> TOrderPreparation::Prepare(const QList<const TNodeStructure *> &lines, const QString &folder,
                                                    const std::function<bool(int, int, const QString &)> &progress)
{
    std::vector<TPrepareRequest> requests;
    for (int i = 0; i < lines.size(); ++i) {
        const TNodeStructure &line = *lines.at(i);
        TPrepareRequest r;
        r.ItemNumber = i + 1;
        r.PicturePath = line.SourcePath.isEmpty() ? line.PicturePath : line.SourcePath;
        r.Copies = line.Copies();
        r.Rotation = line.Rotation;
        r.CropToFormat = line.CropToFormat();
        r.CropRect = line.CropRect;
        if (const TFormatSpecification *p = line.Product()) {
            r.LongSide = p->RequiredLongSide();
            r.ProductSize = QSizeF(p->Width, p->Height);
        }
        if (ILineLayout *layout = line.LayoutInfo.get()) {
            r.LayoutName = layout->MainFileName();
            r.LayoutParts = [layout](const QString &folder, const QString &prefix) {
                return layout->ExportParts(folder, prefix);
            };
        }
        requests.push_back(r);
    }
    TImagePreparation preparation(m_settings, folder);
    m_running = &preparation;
    struct TReset
    {
        std::atomic<TImagePreparation *> &running;
        ~TReset() { running = nullptr; }
    } reset{m_running};
    m_files = std::make_unique<TPreparedFiles>(preparation.Prepare(requests, progress));
    QList<TTransmissionFile> files;
    for (const TPreparedFile &p : m_files->Files()) {
        TTransmissionFile f;
        f.Path = p.Path;
        f.Line = lines.at(p.Request);
        f.Kind = p.LayoutPart ? TUploadItem::LayoutXml : TUploadItem::Picture;
        f.TransmissionQuality = p.TransmissionQuality;
        f.Md5 = QString::fromLatin1(p.Md5);
        f.Auxiliary = p.Auxiliary;
        f.FolderText = p.FolderText;
        f.SourceName = p.SourceName;
        f.CropKnown = !p.LayoutPart;
        f.CropToFormat = p.CropToFormat;
        f.CropRect = p.CropRect;
        if (p.LayoutPart && f.Line->LayoutInfo)
            f.CustomerImages = f.Line->LayoutInfo->CustomerPictureCount();
        files.append(f);
    }
    return files;
}
