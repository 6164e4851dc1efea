/*
 * Prepares and burns a CD order. BuildInput turns the prepared transmission files and the order
 * into a TCDOrderInput, taking defaults from the individualization and prices from each line's
 * product. WriteOrderFile serialises that input with a fresh file id and TAN into the output
 * folder through an atomic save. Run first exports each distinct layout's folder beside the files,
 * then writes the order file, picks a writer and hands the folder to the burner. TransferOrderToCD
 * routes the burner's questions, progress and log lines to the transmission page and shows a
 * message for any outcome other than Written.
 */
#include "service/UCDOrderTransfer.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "order/UNodeStructure.h"
#include "order/UOrderInformations.h"
#include "order/UVoucher.h"
#include "platform/UPaths.h"
#include "service/UOrderExporter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <climits>
#include <set>
#include <stdexcept>

#ifndef KIVO_VERSION
// Fallback version; BuildInput takes only its first two dot-separated parts as version1, so
// "0.0.0" gives "0.0".
#define KIVO_VERSION "0.0.0"
#endif

namespace {

const QString kUnit = QStringLiteral("TCDOrderTransfer");

// Hashes the file by reading the device to its end; returns an empty string when the file cannot
// be opened, so the caller gets an empty MD5 rather than an error.
QString FileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// A line that is part of another (PartOf set) answers with the line it belongs to, so picture path
// and layout come from the whole; only one level is followed, and a line without PartOf is its own
// origin.
const TNodeStructure &Origin(const TNodeStructure &line)
{
    return line.PartOf ? *line.PartOf : line;
}

} // namespace

// Returns empty text for any question value outside the three handled cases; ContinueWithoutErase
// joins two texts on a line break.
QString CDQuestionText(ICDBurnerFeedback::TQuestion question, const std::function<QString(int)> &text)
{
    switch (question) {
    case ICDBurnerFeedback::InsertDisc:
        return text(24429);
    case ICDBurnerFeedback::EraseDisc:
        return text(24430);
    case ICDBurnerFeedback::ContinueWithoutErase:
        return text(3102) + QLatin1Char('\n') + text(3103);
    }
    return {};
}

// Cancelled and NoDisc share one three-line text; NoAccess, Failed and any unlisted result fall
// through to the burner's own Message.
QString CDOutcomeText(const TCDWriteOutcome &outcome, const std::function<QString(int)> &text)
{
    switch (outcome.Result) {
    case TCDWriteOutcome::Written:
        return text(3108);
    case TCDWriteOutcome::Cancelled:
    case TCDWriteOutcome::NoDisc:
        return text(3100) + QLatin1Char('\n') + text(3111) + QLatin1Char('\n') + text(3110);
    case TCDWriteOutcome::TooFewBlocks:
        return text(3115);
    case TCDWriteOutcome::DoesNotFit:
        return text(3120);
    case TCDWriteOutcome::EraseFailed:
        return text(3106);
    case TCDWriteOutcome::NoAccess:
    case TCDWriteOutcome::Failed:
        break;
    }
    return outcome.Message;
}

QString TCDOrderTransfer::NewFileId()
{
    const TIndividualization &config = Individualization();
    return QString::number(config.LabId()) + QLatin1Char('X') + QString::number(config.CoopId()) + QLatin1Char('X') +
           QString::number(QRandomGenerator::global()->bounded(10000000));
}

// Returns nothing when no voucher is active or its kind is 0. Kind 1 takes its money value from
// the manager; other kinds use the voucher's order value, or its product value when the order
// value is not positive. Kind 2 counts the manager's used prints, every other kind the voucher's
// free prints used, 0 without a voucher.
std::optional<TCDOrderVoucher> TCDOrderTransfer::Voucher(const TVoucherManager &vouchers)
{
    if (!vouchers.Active() || vouchers.Kind() == 0)
        return std::nullopt;
    TCDOrderVoucher v;
    v.Id = vouchers.Code();
    const int kind = vouchers.Kind();
    if (kind == 5)
        return v; // the service's voucher: the lab knows it by its code
    const TVoucher *voucher = vouchers.Voucher();
    v.Event = vouchers.OrderVoucher().Event;
    v.ProductId = vouchers.ProductNumber();
    // Two decimals with a point as separator, whatever the formatting yields: 3.5 becomes "3.50".
    const auto money = [](double value) {
        return QString::asprintf("%2.2f", value).replace(QLatin1Char(','), QLatin1Char('.'));
    };
    if (kind == 1)
        v.Value = money(vouchers.MoneyValue());
    else if (voucher && (voucher->OrderValue > 0 || voucher->ProductValue > 0))
        v.Value = money(voucher->OrderValue > 0 ? voucher->OrderValue : voucher->ProductValue);
    if (kind == 2) {
        v.Count = QString::number(vouchers.Used());
        // An older free-print voucher's code names its event and serial number.
        if (const std::optional<TActivationCode> code = TActivationCode::Parse(v.Id)) {
            v.Event = QString::number(code->Event);
            v.Serial = QString::number(code->Serial);
        }
    }
    else
        v.Count = QString::number(voucher ? voucher->FreePrintsUsed : 0);
    return v;
}

// now is passed in rather than read here, and is formatted in the system locale's short date and
// long time forms.
TCDOrderInput TCDOrderTransfer::BuildInput(const QList<TTransmissionFile> &files, const TTransmissionOrder &order,
                                           const QString &fileId, const QString &tan, const QDateTime &now)
{
    const TIndividualization &config = Individualization();
    // Values the configuration gives when the order does not carry them.
    QMap<QString, QString> defaults{
        {QStringLiteral("gid"), QString::number(config.GroupId())},
        {QStringLiteral("coopid"), QString::number(config.CoopId())},
        {QStringLiteral("clienttype"), QString::number(config.ClientType())},
        {QStringLiteral("labid"), QString::number(config.LabId())},
        {QStringLiteral("version1"), QString::fromLatin1(KIVO_VERSION).section(QLatin1Char('.'), 0, 1)},
        {QStringLiteral("version2"), config.VersionText()},
        {QStringLiteral("currency"), Catalogue().Info().Currency},
    };
    TCDOrderInput in;
    // The lookup captures the order's value function and the defaults by value, so it stays valid
    // after BuildInput returns. Only an empty order value falls back, and the default is found by
    // the lower-cased name, so "LabId" and "labid" both reach the configured lab id.
    in.Value = [values = order.Values(), defaults](const QString &name) {
        const QString v = values(name);
        return v.isEmpty() ? defaults.value(name.toLower()) : v;
    };
    in.AppName = config.AppName;
    in.LabIdStored = QString::number(config.LABID);
    in.LabName = config.LabName;
    in.VendorName = config.VendorName;
    in.FileId = fileId;
    in.Tan = tan;
    in.Date = QLocale::system().toString(now.date(), QLocale::ShortFormat);
    in.Time = QLocale::system().toString(now.time(), QLocale::LongFormat);
    in.ProMode = config.CS_USEPROMODE;
    in.Voucher = Voucher(VoucherManager());

    // Products priced by count add their total to GoodsAmount once however many files share them,
    // since that total already covers the product's OrderedCount; tiered lines add per file.
    std::set<const TFormatSpecification *> counted;
    for (const TTransmissionFile &f : files) {
        const TNodeStructure &line = *f.Line;
        TCDOrderImage image;
        image.PreparedName = QFileInfo(f.Path).fileName();
        // Auxiliary files keep the name they came with; the others report their origin line's
        // picture name, not the prepared split file's name.
        image.OriginalFileName =
            f.Auxiliary ? f.SourceName : QFileInfo(Origin(line).PicturePath).fileName();
        // A precomputed MD5 is reused; otherwise the prepared file is read again to hash it.
        image.Md5 = f.Md5.isEmpty() ? FileMd5(f.Path) : f.Md5;
        image.Size = QFileInfo(f.Path).size();
        image.Copies = line.Copies();
        const TFormatSpecification *product = f.Auxiliary ? nullptr : line.Product();
        // Layout XML is "xml/xml" with a product and "xml/layout" without; a product image that is
        // not layout XML keeps Type at its default.
        if (f.Kind == TUploadItem::LayoutXml)
            image.Type = product ? QStringLiteral("xml/xml") : QStringLiteral("xml/layout");
        else if (f.Auxiliary || !product)
            image.Type = QStringLiteral("image/jpeg");
        image.HasProduct = product != nullptr;
        if (product) {
            // SubLab ends as the smallest product group among all images' products.
            in.SubLab = std::min(in.SubLab, product->ProductGroup);
            if (product->TierMode != 0) {
                // Tiered price: the line's tier unit price times its copies, e.g. 0.25 at 8 copies
                // gives 2.00.
                image.Single = product->TierUnitPrice(line.TierIndex);
                image.Total = image.Single * line.Copies();
                image.SizeId = product->TierCode(line.TierIndex);
                in.GoodsAmount += image.Total;
            } else {
                // Count-priced: the unit price follows the product's ordered count across the
                // order and Total is that count's price, while the size code follows this line's
                // copies.
                const qint64 q = product->OrderedCount;
                image.Single = product->UnitPriceFor(q);
                image.Total = image.Single * q;
                image.SizeId = product->CodeFor(line.Copies());
                if (counted.insert(product).second)
                    in.GoodsAmount += image.Total;
            }
            // With CS_NAMECAT and a non-empty first category, the size name is both categories
            // joined by a space; otherwise the product name.
            image.SizeName = config.CS_NAMECAT && !product->Category1.isEmpty()
                                 ? product->Category1 + QLatin1Char(' ') + product->Category2
                                 : product->Name;
        }
        // Crop values decided while preparing the file take precedence over the line's own.
        image.CropOption = f.CropKnown ? f.CropToFormat : line.CropToFormat();
        image.Crop = f.CropKnown ? f.CropRect : line.CropRect;
        in.Images.append(image);
    }

    // Each of the numbers 1 to 20 becomes a hidden option flagged with whether the order chose it,
    // so the file always lists 20 entries; chosen numbers above 20 appear only as fees.
    QList<int> on;
    for (const auto &option : order.Options)
        on.append(option.first);
    for (int number = 1; number <= 20; ++number)
        in.HiddenOptions.append({number, on.contains(number)});

    const TPaymentChoice &pay = order.Payment;
    in.Payment.Card = pay.Card;
    if (pay.Card) {
        // The card number goes to the lab that charges the card; the security code never
        // leaves the program on a disc.
        in.Payment.NameOnCard = pay.NameOnCard;
        in.Payment.IssueNumber = pay.IssueNumber;
        in.Payment.Start = pay.IssueDate;
        in.Payment.Expiration = pay.ExpiryMonth + QLatin1Char('/') + pay.ExpiryYear;
        in.Payment.CardNumber = pay.CardNumber;
        // Card payments carry the kind as PaymentMethod, other payments as Type.
        in.Payment.PaymentMethod = QString::number(pay.Kind);
    } else {
        in.Payment.Type = QString::number(pay.Kind);
        in.Payment.Id = pay.Id;
        in.Payment.Account = pay.AccountHolder;
        in.Payment.Bank = pay.BankName;
        in.Payment.AccountNumber = pay.AccountNumber;
        in.Payment.BankCode = pay.BankCode;
    }
    in.ShippingType = order.Shipping.Name;
    in.ShippingId = order.Shipping.Id;
    in.ShippingName = order.Shipping.Name;

    // Fees in order: each chosen option with a positive price (unknown numbers skipped), then the
    // payment fee as id "10", then the shipping fee as id "11".
    for (const int number : on)
        if (const TFee *fee = FindFee(number); fee && fee->FeePrice > 0)
            in.Fees.append({QString::number(fee->FeeId), fee->Description, fee->FeeProductId, fee->FeePrice});
    if (pay.Fee > 0)
        in.Fees.append({QStringLiteral("10"), pay.Name, pay.FeeProductId, pay.Fee});
    if (order.Shipping.Fee > 0)
        in.Fees.append({QStringLiteral("11"), order.Shipping.Name, order.Shipping.FeeProductId, order.Shipping.Fee});

    const QString extra = order.Value(QStringLiteral("extrainfo"));
    if (!extra.isEmpty())
        in.ExtraInfos = extra.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    return in;
}

QString TCDOrderTransfer::WriteOrderFile(const QList<TTransmissionFile> &files, const TTransmissionOrder &order,
                                         const QString &folder)
{
    const QString fileId = NewFileId();
    // The TAN is drawn independently of the file id, in the same range 0..9999999.
    const QString tan = QString::number(QRandomGenerator::global()->bounded(10000000));
    const TCDOrderInput input = BuildInput(files, order, fileId, tan, QDateTime::currentDateTime());
    const QByteArray bytes = CDOrderFileBytes(BuildCDOrderText(input), order.Value(QStringLiteral("CustName")),
                                              Individualization().LabId());
    const QString path = QDir(folder).filePath(CDOrderFileName(fileId));
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failed or
    // short write leaves no partial order file and throws.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("cannot write the CD order file " + path.toStdString());
    LogFile().LogTrace(kUnit, QStringLiteral("WriteOrderFile"), QStringLiteral("written: ") + path);
    return path;
}

TCDWriteOutcome TCDOrderTransfer::Run(const QList<TTransmissionFile> &files, const TTransmissionOrder &order,
                                      ICDBurnerFeedback &feedback, TCDBurnerInterface &burner)
{
    // With no files the data folder's PCSFiles folder is burned; otherwise the folder of the first
    // file, so every file must lie there.
    const QString folder = files.isEmpty() ? Paths().DataFolder() + QStringLiteral("PCSFiles")
                                           : QFileInfo(files.first().Path).absolutePath();
    TCDWriteOutcome outcome;
    // Any std::exception from exporting or writing returns the outcome with only its message set,
    // before any writer is chosen.
    try {
        // Beside the layout's part files the disc carries each layout's own folder.
        QSet<const ILineLayout *> layouts;
        // The set keeps a layout shared by several files from being exported twice.
        for (const TTransmissionFile &f : files)
            if (ILineLayout *layout = Origin(*f.Line).LayoutInfo.get(); layout && !layouts.contains(layout)) {
                layouts.insert(layout);
                TOrderExporter::ExportLayoutFolder(*layout, folder);
            }
        WriteOrderFile(files, order, folder);
    } catch (const std::exception &e) {
        outcome.Message = QString::fromLocal8Bit(e.what());
        feedback.Log(outcome.Message);
        return outcome;
    }
    TCDWriteRequest request;
    request.Writer = order.Value(QStringLiteral("CDWriter"));
    // An empty "CDWriter" value falls back to the first writer the burner lists; with none at all
    // the run stops before burning.
    if (request.Writer.isEmpty()) {
        const QStringList writers = burner.Writers();
        request.Writer = writers.isEmpty() ? QString() : writers.first();
    }
    if (request.Writer.isEmpty()) {
        outcome.Message = QStringLiteral("no CD writer");
        feedback.Log(outcome.Message);
        return outcome;
    }
    // Speed keeps the request's default unless the order sets CDSpeed; erasing happens only for
    // the exact value "1".
    if (!order.Value(QStringLiteral("CDSpeed")).isEmpty())
        request.Speed = order.Value(QStringLiteral("CDSpeed"));
    request.Erase = order.Value(QStringLiteral("CDErase")) == QLatin1String("1");
    request.Folder = folder;
    request.VolumeLabel = QStringLiteral("KIVO-ORDER");
    return burner.WriteFolder(request, feedback);
}

namespace {

// The burn's questions and progress on the transmission page.
class TTransmissionBurnFeedback : public ICDBurnerFeedback
{
public:
    // Holds a reference, so this feedback must not outlive the ui.
    explicit TTransmissionBurnFeedback(ITransmissionUi &ui) : m_ui(ui) {}
    bool Ask(TQuestion question) override { return m_ui.AskYesNo(CDQuestionText(question, Text)); }
    void Progress(qint64 done, qint64 total) override { m_ui.ByteProgress(done, total); }
    void Log(const QString &line) override
    {
        LogFile().LogTrace(kUnit, QStringLiteral("Burn"), line);
        m_ui.ShowAction(line);
    }
    // Language text by number; also handed to CDOutcomeText as its text function.
    static QString Text(int number) { return Languages().Text(number); }

private:
    ITransmissionUi &m_ui;
};

} // namespace

// Uses the default burner. A cancelled burn first shows a fixed action line, then, like every
// outcome other than Written, the outcome's text as a message.
bool TransferOrderToCD(const QList<TTransmissionFile> &files, TTransmissionOrder &order, ITransmissionUi &ui)
{
    TTransmissionBurnFeedback feedback(ui);
    const TCDWriteOutcome outcome = TCDOrderTransfer::Run(files, order, feedback);
    if (outcome.Result == TCDWriteOutcome::Cancelled)
        ui.ShowAction(QStringLiteral("Der Brennvorgang wurde abgebrochen."));
    if (outcome.Result != TCDWriteOutcome::Written)
        ui.ShowMessage(CDOutcomeText(outcome, TTransmissionBurnFeedback::Text));
    return outcome.Result == TCDWriteOutcome::Written;
}
