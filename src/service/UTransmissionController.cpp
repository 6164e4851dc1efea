/*
 * Drives an order's transmission from picture preparation to the service's confirmation and
 * reports each step through ITransmissionUi. RunOrder calls PerformOrder, which checks missing
 * pictures, prepares files into PCSFiles, splits lines by price tier and hands over to a CD
 * transfer or to TransferPerPOST. That method gets a TAN and order id, opens the order, uploads,
 * checks what the service holds, sends the order data under the older (NQ3) or newer protocol, and
 * ends with Close. Abort sets m_abort and cancels a running burn or upload; m_uploaderMutex guards
 * the uploader pointer. RunOrder reads counters and resume state from members after each attempt.
 */
#include "service/UTransmissionController.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UBuiltInTexts.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "order/UNodeStructure.h"
#include "order/UOStore.h"
#include "order/UOrderOverview.h"
#include "order/UOrderList.h"
#include "platform/UPaths.h"
#include "service/UCDOrderTransfer.h"
#include "service/UConnectivity.h"
#include "service/UOrderPreparation.h"
#include "service/UHttpClient.h"
#include "service/UKeepAliveThread.h"
#include "service/ULis.h"
#include "service/UNQ3.h"
#include "service/UServiceIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <cmath>

QString PreparationStatus(const QString &text, int done, int total, const QString &picture)
{
    // Done and total go into the text through FillText. The picture's file name is added in
    // brackets, as in "... - (a.jpg)", and is left off when picture is empty.
    QString status = FillText(text, {QString::number(done), QString::number(total)});
    const QString name = QFileInfo(picture).fileName();
    if (!name.isEmpty())
        status += QStringLiteral(" - (") + name + QLatin1Char(')');
    return status;
}

namespace {

const QString kUnit = QStringLiteral("TTransmissionController");
const QString kError = QStringLiteral("<Error>");

std::unique_ptr<TTransmissionController> g_controller;

QString ProductName(const TFormatSpecification &p)
{
    // With CS_NAMECAT set and a first category, the name is both categories joined by a blank,
    // even when Category2 is empty.
    if (Individualization().CS_NAMECAT && !p.Category1.isEmpty())
        return p.Category1 + QLatin1Char(' ') + p.Category2;
    return p.Name;
}

QString PcsFolder()
{
    return Paths().DataFolder() + QStringLiteral("PCSFiles/");
}

} // namespace

QString TTransmissionResult::StateText(TState state)
{
    switch (state) {
    case Confirmed:
        return QStringLiteral("confirmed");
    case Cancelled:
        return QStringLiteral("cancelled");
    case Resumable:
        return QStringLiteral("resumable");
    case Failed:
        // Failed, and any value outside the listed ones, falls through to "failed".
        break;
    }
    return QStringLiteral("failed");
}

// Routes the uploader's reports to the page.
class TTransmissionController::TUploadRelay : public IUploadObserver
{
public:
    explicit TUploadRelay(TTransmissionController &owner) : m_owner(owner) {}
    // Empty memo lines are dropped by showAction.
    void Memo(const QString &line) override { m_owner.showAction(line); }
    void FileProgress(int position, int maximum) override { m_owner.m_ui->FileProgress(position, maximum); }
    void BytesProgress(qint64 done, qint64 total) override { m_owner.OnBytes(done, total); }

private:
    TTransmissionController &m_owner;
};

TTransmissionController::TTransmissionController()
{
    // m_ui points at the member m_noUi until another UI is set, so calls through it need no null
    // check.
    m_ui = &m_noUi;
}

TTransmissionController::~TTransmissionController() = default;

QString TTransmissionController::Text(int number) const
{
    return ServiceText(number);
}

void TTransmissionController::showAction(const QString &text)
{
    // Empty texts are neither shown nor logged.
    if (text.isEmpty())
        return;
    m_ui->ShowAction(text);
    LogFile().LogTrace(kUnit, QStringLiteral("showAction"), text);
}

void TTransmissionController::Abort()
{
    m_abort = true;
    // The CD burner is cancelled only while PerformOrder's CD transfer runs.
    if (m_cdRunning)
        CDBurner().Cancel();
    // The uploader lives on TransferPerPOST's stack. The lock keeps that method from clearing
    // m_uploader while it is being cancelled here.
    std::lock_guard<std::mutex> lock(m_uploaderMutex);
    if (m_uploader)
        m_uploader->Cancel();
}

void TTransmissionController::SetResume(const QString &tan, const QString &orderId)
{
    m_resumeTan = tan;
    m_resumeOrderId = orderId;
    // Resume is on only when both TAN and order id are non-empty; otherwise the values are stored
    // but m_resume is false.
    m_resume = !tan.isEmpty() && !orderId.isEmpty();
}

void TTransmissionController::OnBytes(qint64 done, qint64 total)
{
    m_bytesDone = done;
    m_bytesTotal = total;
    m_ui->ByteProgress(done, total);
    // The time label changes at most twice a second (the clock time costs a time-zone lookup).
    if (done > 0 && total > 0 && m_uploadClock.isValid() && m_uploadClock.elapsed() - m_lastEta >= 500) {
        m_lastEta = m_uploadClock.elapsed();
        const qint64 expected = qint64(double(m_lastEta) / double(done) * double(total));
        m_ui->TimeLabel(QStringLiteral("Eta: ") +
                        m_startTime.addMSecs(expected).time().toString(QStringLiteral("HH:mm:ss")));
    }
}

bool TTransmissionController::isKivoOkToOrder()
{
    const QString op = QStringLiteral("isKivoOkToOrder");
    LogFile().LogTrace(kUnit, op, QStringLiteral("checking for new files and versions"));
    // Without an update check, ordering is always allowed.
    if (!m_updateCheck)
        return true;
    try {
        if (m_updateCheck->NewFilesAvailable()) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("new inf-files ... orderprocess will stop now"));
            return false;
        }
        if (m_updateCheck->VersionMayOrder()) {
            Connectivity().HangUpDialUpConnection(true);
            return true;
        }
        LogFile().LogTrace(kUnit, op, QStringLiteral("this version is not allowed to order ... orderprocess will stop now"));
        return false;
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
        // Errors are logged and passed on to the caller unchanged.
        throw;
    }
}

QList<TTransmissionFile> TTransmissionController::SplitByTier(const QList<TTransmissionFile> &files,
                                                           std::vector<std::unique_ptr<TNodeStructure>> &parts)
{
    // lines holds each line once, in the order of its first file, and byLine collects that line's
    // files.
    QList<const TNodeStructure *> lines;
    QHash<const TNodeStructure *, QList<TTransmissionFile>> byLine;
    for (const TTransmissionFile &f : files) {
        if (!byLine.contains(f.Line))
            lines.append(f.Line);
        byLine[f.Line].append(f);
    }
    // The splitter may turn one line into several parts. A part's PartOf names the original line,
    // and a part without one stands for the line itself.
    parts = TOrderItemSplitter().Split(lines);
    QList<TTransmissionFile> result;
    for (const std::unique_ptr<TNodeStructure> &part : parts) {
        const TNodeStructure *origin = part->PartOf ? part->PartOf : part.get();
        // Each part gets a copy of every file of its original line, with Line pointing at the
        // part. parts owns these new lines, so it must outlive the result.
        for (TTransmissionFile f : byLine.value(origin)) {
            f.Line = part.get();
            result.append(f);
        }
    }
    return result;
}

QList<TUploadItem> TTransmissionController::UploadItems(const QList<TTransmissionFile> &files)
{
    QList<TUploadItem> items;
    for (const TTransmissionFile &f : files) {
        TUploadItem u;
        const TNodeStructure &line = *f.Line;
        u.Kind = f.Kind;
        u.Path = f.Path;
        u.Md5 = f.Md5;
        // OrigName prefers the line's display name over the picture's file name. PictureFileName
        // falls back to the prepared path when the line has no picture.
        u.OrigName = line.DisplayName.isEmpty() ? QFileInfo(line.PicturePath).fileName() : line.DisplayName;
        u.PictureFileName = line.PicturePath.isEmpty() ? f.Path : line.PicturePath;
        u.Copies = line.Copies();
        u.TransmissionQuality = f.TransmissionQuality;
        u.CustomerImages = f.CustomerImages;
        const TFormatSpecification *p = line.Product();
        if (f.Auxiliary) {
            // A picture of a layout: no product of its own, grouped by the layout's name.
            u.Folder = f.FolderText;
            u.OrigName = f.SourceName;
            u.PictureFileName = f.SourceName;
            p = nullptr;
        }
        if (p) {
            u.HasProduct = true;
            u.ProductName = ProductName(*p);
            u.ProductGroup = p->ProductGroup;
            // Tiered products are priced by the line's tier, or tier 1 when the line has none;
            // other products by the product's ordered count.
            if (p->TierMode != 0) {
                const int tier = line.TierIndex > 0 ? line.TierIndex : 1;
                u.SinglePrice = p->TierUnitPrice(tier);
                u.ProductId = p->TierCode(tier);
            } else {
                u.SinglePrice = p->UnitPriceFor(p->OrderedCount);
                u.ProductId = p->CodeFor(p->OrderedCount);
            }
        }
        // Files with CropKnown false, such as layout parts, use the line's crop.
        const bool cropToFormat = f.CropKnown ? f.CropToFormat : line.CropToFormat();
        const TCropRect crop = f.CropKnown ? f.CropRect : line.CropRect;
        // An item is cropped only when crop-to-format is on and the rectangle has positive width
        // and height; otherwise the crop edges are not set.
        u.Cropped = cropToFormat && crop.Width() > 0 && crop.Height() > 0;
        if (u.Cropped) {
            u.CropLeft = crop.Left;
            u.CropTop = crop.Top;
            u.CropRight = crop.Right;
            u.CropBottom = crop.Bottom;
        }
        items.append(u);
    }
    return items;
}

void TTransmissionController::DefaultRescue(const TTransmissionOrder &order, const QString &tan,
                                            const QString &orderId)
{
    // With no lines, or a first line without an owner list, the rescue is neither saved nor
    // dropped.
    if (order.Lines.isEmpty() || !order.Lines.first()->Owner())
        return;
    // The rescue is stored through the order list that owns the first line.
    TOrderStore store(*order.Lines.first()->Owner());
    store.SaveRescue(orderId, tan);
}

void TTransmissionController::DefaultRemoveRescue(const TTransmissionOrder &order)
{
    if (order.Lines.isEmpty() || !order.Lines.first()->Owner())
        return;
    TOrderStore store(*order.Lines.first()->Owner());
    store.DropRescue();
}

bool TTransmissionController::PerformOrder(TTransmissionOrder &order)
{
    const QString op = QStringLiteral("PerformOrder");
    LogFile().LogTrace(kUnit, op, QStringLiteral("invoked"));
    // The resume values belong to this run: the next order of the session gets a TAN of its own.
    struct TEndResume
    {
        TTransmissionController &c;
        ~TEndResume()
        {
            c.m_resume = false;
            c.m_resumeTan.clear();
            c.m_resumeOrderId.clear();
        }
    } endResume{*this};
    showAction(Text(328));
    // A non-CD order with shipping kind 2 stops here until a shop has been chosen.
    if (!order.Cd && order.Shipping.Kind == 2 && !order.Shipping.ShopChosen) {
        m_ui->ShowMessage(Text(327));
        return false;
    }
    // The previous run's counters are reset, so RunOrder reports this run's numbers only.
    m_uploaded = m_cloned = m_skipped = 0;
    m_notHeld = m_filesToSend = 0;
    m_percentSent = 0;
    const QString folder = PcsFolder();
    // PCSFiles is emptied and created again, so files left by an earlier run never mix in.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QList<TTransmissionFile> prepared;
    std::vector<std::unique_ptr<TNodeStructure>> parts;
    bool success = false;
    const auto cleanup = [&] {
        LogFile().LogTrace(kUnit, op, QStringLiteral("Doing cleanup of PCSFiles"));
        // Only what the preparation made: the customer's own pictures stay.
        for (const TTransmissionFile &f : prepared)
            if (QFileInfo(f.Path).absoluteFilePath().startsWith(QFileInfo(folder).absoluteFilePath() + QLatin1Char('/')))
                QFile::remove(f.Path);
        QDir(folder).removeRecursively();
        LogFile().LogTrace(kUnit, op, QStringLiteral("Well fokes - we're done! Nice job to all!"));
    };
    try {
        m_ui->FileProgress(0, int(order.Lines.size()));
        LogFile().LogTrace(kUnit, op, QStringLiteral("Preparing Orderinformations ..."));
        // PARENTVENDORID is always the client's vendor; VENDORID gets that value only when the
        // order has none.
        const TNQ4ClientInfo client = NQ4Manager().ClientInfo();
        order.SetValue(QStringLiteral("PARENTVENDORID"), client.VendorId);
        if (order.Value(QStringLiteral("VENDORID")).isEmpty())
            order.SetValue(QStringLiteral("VENDORID"), client.VendorId);
        order.SetValue(QStringLiteral("CustomerId"),
                       TNQ4Manager::CustomerId(order.Value(QStringLiteral("CustFirstName")),
                                               order.Value(QStringLiteral("CustName")),
                                               order.Value(QStringLiteral("CustStreet")),
                                               order.Value(QStringLiteral("CustCity"))));
        LogFile().LogTrace(kUnit, op, QStringLiteral("done!"));
        LogFile().LogTrace(kUnit, op, QStringLiteral("Preparing images ... this may take a while"));
        const TIndividualization &config = Individualization();
        // The overview must be confirmed before sending in pro mode or when
        // CS_ORDERCONFIRMATIONBEFOREORDERING is set, but it is skipped on a resume.
        if ((config.CS_USEPROMODE || config.CS_ORDERCONFIRMATIONBEFOREORDERING) && !m_resume &&
            !ShowOverview(order, false)) {
            cleanup();
            return false;
        }

        // Without a preparation the pictures go as they are; layout lines still become their parts.
        TLayoutPartsPreparation unchanged;
        // A CD order carries the customer's quality: JPEG files copied, others converted.
        std::unique_ptr<TOrderPreparation> forCd;
        if (order.Cd) {
            TPreparationSettings settings = TOrderPreparation::CurrentSettings();
            settings.ForCd = true;
            forCd = std::make_unique<TOrderPreparation>(settings);
        }
        // A CD order uses the CD preparation; otherwise the injected m_preparation is used, and
        // without one the pass-through preparation.
        IOrderPreparation &preparation = forCd ? *forCd : m_preparation ? *m_preparation : unchanged;
        const int count = int(order.Lines.size());
        // Missing pictures first: the customer answers Abort, Retry or Ignore for each.
        QList<const TNodeStructure *> lines;
        for (int i = 0; i < count; ++i) {
            const TNodeStructure *line = order.Lines.at(i);
            // Lines without copies are left out before any picture check.
            if (line->Copies() <= 0)
                continue;
            bool keep = true;
            for (;;) {
                const QString source = line->SourcePath.isEmpty() ? line->PicturePath : line->SourcePath;
                // Layout lines and lines without a source path are never asked about; only a
                // source path that is not a file leads to a question.
                if (line->IsLayoutLine() || source.isEmpty() || QFileInfo(source).isFile())
                    break;
                // Retry checks again, Ignore drops the line, and any other answer cancels the
                // whole order.
                const auto answer = m_ui->AskMissingPicture(Text(330).replace(QLatin1String("%s"), source));
                if (answer == ITransmissionUi::MissingRetry)
                    continue;
                if (answer == ITransmissionUi::MissingIgnore) {
                    keep = false;
                    break;
                }
                cleanup();
                return false;
            }
            if (keep)
                lines.append(line);
        }
        // m_abort is checked once after the loop, not for each line.
        if (m_abort) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("user requested abort ... ok"));
            cleanup();
            return false;
        }
        const QDateTime started = QDateTime::currentDateTime();
        // From the second picture on, the end time scales the elapsed time by total/done: 10 s
        // after 2 of 8 pictures gives 40 s after the start.
        const auto progress = [&](int done, int total, const QString &picture) {
            showAction(PreparationStatus(Text(329), done, total, picture));
            m_ui->FileProgress(done, total);
            if (done > 1) {
                const qint64 elapsed = started.msecsTo(QDateTime::currentDateTime());
                m_ui->TimeLabel(QStringLiteral("Eta: ") +
                                started.addMSecs(elapsed * total / done).time().toString(QStringLiteral("HH:mm:ss")));
            }
            if (m_abort)
                LogFile().LogTrace(kUnit, op, QStringLiteral("user requested abort ... ok"));
            // Returning false asks the preparation to stop.
            return !m_abort;
        };
        try {
            prepared = preparation.Prepare(lines, folder, progress);
        } catch (const std::exception &e) {
            // When an abort is pending, an exception ends the order without an error message.
            if (m_abort) {
                cleanup();
                return false;
            }
            LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
            showAction(Text(331) + QLatin1Char(' ') + QString::fromStdString(e.what()));
            m_ui->ShowMessage(Text(331));
            cleanup();
            return false;
        }
        if (m_abort) {
            cleanup();
            return false;
        }
        m_ui->TimeLabel(QString());
        m_ui->FileProgress(count, count);
        // PreparationPauseMs holds the bar at full for that long before it is reset for the
        // transfer.
        if (PreparationPauseMs > 0)
            QThread::msleep(PreparationPauseMs);
        m_ui->FileProgress(0, count);

        LogFile().LogTrace(kUnit, op, QStringLiteral("splitting order items"));
        // split's lines point into parts, which is why parts is declared at function scope and
        // stays alive through the transfer.
        const QList<TTransmissionFile> split = SplitByTier(prepared, parts);
        if (order.Cd) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("transfering control to TransferPerCD"));
            m_cdRunning = true;
            // TransferPerCD, when set, replaces the built-in CD transfer. m_cdRunning lets Abort
            // cancel the burner meanwhile.
            success = TransferPerCD ? TransferPerCD(split, order) : TransferOrderToCD(split, order, *m_ui);
            m_cdRunning = false;
        } else {
            LogFile().LogTrace(kUnit, op, QStringLiteral("transfering control to TransferPerPost"));
            success = TransferPerPOST(split, order);
        }
        LogFile().LogTrace(kUnit, op, QStringLiteral("transfering control back to me"));
        // The rescue is dropped only after a success without an abort; in every other case it
        // stays.
        if (!m_abort && success) {
            if (RemoveRescue)
                RemoveRescue(order);
            else
                DefaultRemoveRescue(order);
            LogFile().LogTrace(kUnit, op,
                               QStringLiteral("order is ok ... good ... generating info for user! He will be happy!"));
            // The outcome of the after-sending overview does not change success.
            ShowOverview(order, true);
            if (OrderSucceeded)
                OrderSucceeded();
        }
        // An abort during the transfer turns even a successful transfer into a false result.
        if (m_abort) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("user requested abort ... now, strange time!"));
            success = false;
        }
    } catch (...) {
        // Cleans up and passes the exception on; RunOrder turns it into a message.
        cleanup();
        throw;
    }
    cleanup();
    return success;
}

bool TTransmissionController::TransferPerPOST(const QList<TTransmissionFile> &files, TTransmissionOrder &order)
{
    const QString op = QStringLiteral("TransferPerPOST");
    LogFile().LogTrace(kUnit, op, QStringLiteral("Invoked"));
    // NewProtocol off selects the older NQ3 service. There resume is switched off, and
    // TransferPerNQ3, when set, takes over entirely.
    const bool nq3 = !Individualization().NewProtocol();
    if (nq3) {
        m_resume = false;
        if (TransferPerNQ3)
            return TransferPerNQ3(files, order);
    }
    // Each transfer starts fresh, with success assumed until a step fails.
    m_abort = false;
    m_success = true;
    m_percentSent = 0;
    m_bytesDone = m_bytesTotal = 0;
    const TNQ4ClientInfo client = NQ4Manager().ClientInfo();
    const QString version = client.Version;
    TNQ4Manager &nq4 = NQ4Manager();
    std::unique_ptr<TKeepAliveThread> keepAlive;
    // finish stops the keep-alive thread and hangs up the dial-up connection; it runs on every
    // return and before every error is passed on.
    const auto finish = [&] {
        if (keepAlive)
            keepAlive->Stop();
        keepAlive.reset();
        Connectivity().HangUpDialUpConnection(true);
        LogFile().LogTrace(kUnit, op, QStringLiteral("complete"));
    };

    Connectivity().EnsureOnline();
    showAction(Text(400));

    // ContingentCheck(true, ...) is asked before any TAN is requested. A refusal sets m_abort, so
    // RunOrder reports Cancelled and not Failed.
    if (ContingentCheck && !ContingentCheck(true, order)) {
        m_ui->ShowMessage(Text(26154));
        m_success = false;
        m_abort = true;
        finish();
        return false;
    }

    if (m_resume) {
        LogFile().LogTrace(kUnit, op, QStringLiteral("we are in resume mode!!!"));
        showAction(Text(23401));
        // A TAN the service cannot resume may be given up for a new order if the customer agrees;
        // No cancels the order.
        if (!nq4.canResume(m_resumeTan)) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("order can not be resumed - ask customer!"));
            if (!m_ui->AskYesNo(Text(23402))) {
                LogFile().LogTrace(kUnit, op, QStringLiteral("customer did not want to continue"));
                m_abort = true;
                finish();
                return false;
            }
            LogFile().LogTrace(kUnit, op, QStringLiteral("cancel resume, normal order"));
            showAction(Text(23403));
            m_resume = false;
            m_resumeTan.clear();
            m_resumeOrderId.clear();
        }
    }

    showAction(Text(423));
    m_ui->FileProgress(0, 0);
    m_ui->ByteProgress(0, 0);
    LogFile().LogTrace(kUnit, op, QStringLiteral("request tan"));
    try {
        // A resume reuses the saved TAN and order id, and no new ones are requested.
        if (m_resume) {
            m_tan = m_resumeTan;
            m_orderId = m_resumeOrderId;
        } else if (nq3) {
            // The older service answers "<Error>" when it has no TAN: reported below, not thrown.
            try {
                m_tan = NQ3Manager().getTAN();
                m_orderId = NQ3Manager().getOrderId(m_tan, TNQ4Manager::TargetFor(order.DeliveryChosen, order.Shipping.Kind));
            } catch (const TNQ3Exception &e) {
                LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
                // Both become "<Error>", which the check after this block catches.
                m_tan = m_orderId = kError;
            }
        } else {
            nq4.getTAN(TNQ4Manager::TargetFor(order.DeliveryChosen, order.Shipping.Kind), m_tan, m_orderId);
        }
        // m_lastTan and m_lastOrderId outlive this run for RunOrder's result and a later resume.
        m_lastTan = m_tan;
        m_lastOrderId = m_orderId;
        // The rescue is saved before anything is sent, so the TAN and order id are stored if the
        // transfer breaks off.
        if (SaveRescue)
            SaveRescue(order, m_tan, m_orderId);
        else
            DefaultRescue(order, m_tan, m_orderId);
        order.SetValue(QStringLiteral("ORDERID"), m_orderId);
        order.SetValue(QStringLiteral("TAN"), m_tan);
        LogFile().LogTrace(kUnit, op, QStringLiteral("ORDERID: ") + m_orderId);
        // The TAN opens the order on the service: it is not written to the log.
        LogFile().LogTrace(kUnit, op, QStringLiteral("TAN: ***"));
        if (m_abort) {
            finish();
            return false;
        }
        if (RegisterVoucher) {
            showAction(Text(24089));
            // Under the older protocol the hook checks the voucher with the service instead.
            if (!RegisterVoucher(order, m_tan, m_orderId.trimmed()) && !m_resume) {
                LogFile().LogTrace(kUnit, op, QStringLiteral("voucher refused"));
                if (VoucherRefused)
                    VoucherRefused();
                if (!m_ui->AskYesNo(Text(21015))) {
                    showAction(Text(21025));
                    m_success = false;
                    m_abort = true;
                    finish();
                    return false;
                }
            }
        }
    } catch (const std::exception &e) {
        // Any other error marks both as "<Error>", runs finish and is passed on; Close is not
        // called on this path.
        m_tan = m_orderId = kError;
        LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
        finish();
        throw;
    }

    const QString orderVendor = order.Value(QStringLiteral("VENDORID"));
    bool reached = true; // the order exists on the service
    // reached false keeps Close from cancelling or failing an order the service never opened.
    if (m_tan == kError || m_orderId == kError || m_tan.isEmpty() || m_orderId.isEmpty()) {
        showAction(Text(439));
        LogFile().LogTrace(kUnit, op, QStringLiteral("Ordering not possible ... no tan/oid available... try later"));
        m_success = false;
        reached = false;
    } else {
        // Every request uses the trimmed order id, while the order values and the rescue keep the
        // untrimmed one.
        const QString oid = m_orderId.trimmed();
        LogFile().LogTrace(kUnit, op, QStringLiteral("transformed oid: ") + oid);
        try {
            // openorder is called only for a new order, never on a resume.
            if (!m_resume && nq3) {
                LogFile().LogTrace(kUnit, op, QStringLiteral("calling openorder"));
                try {
                    NQ3Manager().openOrder(oid, m_tan, order.Value(QStringLiteral("CustEmail")));
                } catch (const TNQ3Exception &e) {
                    // Its answer is not looked at.
                    LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
                }
            } else if (!m_resume) {
                LogFile().LogTrace(kUnit, op, QStringLiteral("calling openorder"));
                nq4.openOrder(m_tan, oid, int(files.size()), orderVendor, QString::number(client.ClientType()),
                              client.Currency, client.Language, version, order.Value(QStringLiteral("CustEmail")));
            }
        } catch (const std::exception &e) {
            // A failed opening is logged and marks the order as failed. It still counts as
            // reached, so Close reports the failure to the service.
            LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
            m_success = false;
        }
        if (m_abort) {
            Close(order, reached);
            finish();
            return false;
        }
        const TIndividualization &config = Individualization();
        // The heartbeat runs only with an AppBaseURL. Its query carries the lab id, vendor and lab
        // names, order id, TAN, e-mail and version; all but the lab id and the version are
        // percent-encoded.
        if (m_success && !config.AppBaseURL.isEmpty()) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("creating keep alive thread"));
            QString base = config.AppBaseURL;
            if (!base.endsWith(QLatin1Char('/')))
                base += QLatin1Char('/');
            m_heartbeatUrl = base + QStringLiteral("heartBeat.php?kind=%1&vendor=%2&lab=%3&orderid=%4&tan=%5&email=%6&sid=%7")
                                        .arg(QString::number(client.LabId()), PercentEncode(config.VendorName),
                                             PercentEncode(config.LabName), PercentEncode(oid), PercentEncode(m_tan),
                                             PercentEncode(order.Value(QStringLiteral("CustEmail"))), version);
            keepAlive = std::make_unique<TKeepAliveThread>(m_heartbeatUrl);
            if (KeepAliveStepMs > 0)
                keepAlive->SetStepMilliseconds(KeepAliveStepMs);
        }

        // Upload
        if (m_success) {
            std::unique_ptr<THttpClient> http = CreateServiceHttpClient();
            LogFile().LogTrace(kUnit, op, QStringLiteral("creating uploader"));
            TTarvexUploader uploader(config.AppServer, http.get(), 80);
            TUploadRelay relay(*this);
            uploader.Tan = m_tan;
            uploader.OrderId = oid;
            uploader.SetObserver(&relay);
            if (UploadReconnect)
                uploader.SetReconnect(UploadReconnect);
            // NQ3 needs an upload server, and without one the order fails. NQ4 without a storage
            // server counts as an abort, so Close cancels the order instead of failing it.
            if (nq3 && config.AppServer.isEmpty()) {
                LogFile().LogError(kUnit, op, QStringLiteral("no upload server configured"));
                m_success = false;
            } else if (!nq3 && !LisManager().UseLis()) {
                LogFile().LogTrace(kUnit, op, QStringLiteral("no storage server available"));
                m_abort = true;
            } else {
                // The older service takes the pictures at its own upload address.
                uploader.URL = (nq3 ? config.AppServer : LisManager().FirstServer()) + QStringLiteral("?tan=") + m_tan;
                {
                    std::lock_guard<std::mutex> lock(m_uploaderMutex);
                    // Published under the lock so Abort can cancel it; an abort that came before
                    // publishing is applied at once.
                    m_uploader = &uploader;
                }
                if (m_abort)
                    uploader.Cancel();
                LogFile().LogTrace(kUnit, op, QStringLiteral("transfering control to txupload ..."));
                m_startTime = QDateTime::currentDateTime();
                m_uploadClock.start();
                // -1000 lets the first byte report update the time label at once.
                m_lastEta = -1000;
                if (keepAlive)
                    keepAlive->Start();
                try {
                    // oid.toInt() gives 0 when the order id is not a number.
                    uploader.SendFiles(UploadItems(files), oid.toInt(), m_resume);
                } catch (const std::exception &e) {
                    LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
                    m_success = false;
                }
                {
                    std::lock_guard<std::mutex> lock(m_uploaderMutex);
                    // Cleared under the lock before the uploader goes out of scope.
                    m_uploader = nullptr;
                }
                m_uploaded = uploader.Uploaded();
                m_cloned = uploader.Cloned();
                m_skipped = uploader.Skipped();
                // Only an upload that succeeded and was not aborted is checked against what the
                // service holds.
                if (m_success && !m_abort)
                    CheckFilesHeld(files, uploader.DeliveredMd5s(), uploader.Missing());
                LogFile().LogTrace(kUnit, op, QStringLiteral("transfering control back to me!"));
            }
            m_ui->TimeLabel(QString());
        }

        if (m_success && !m_abort) {
            try {
                // A failure here marks the order failed, and Close then reports it to the service.
                if (nq3)
                    SendOrderDataNQ3(order);
                else
                    SendOrderData(order);
            } catch (const std::exception &e) {
                LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
                m_success = false;
            }
        }
    }

    try {
        // Close throws when the order failed; finish still runs before the exception is passed on.
        Close(order, reached);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return m_success && !m_abort;
}

void TTransmissionController::Close(TTransmissionOrder &order, bool reached)
{
    // Logs under TransferPerPOST's name, as its last step.
    const QString op = QStringLiteral("TransferPerPOST");
    TNQ4Manager &nq4 = NQ4Manager();
    const bool nq3 = !Individualization().NewProtocol();
    const QString oid = m_orderId.trimmed();
    // An abort cancels the order on the service, a failure reports it, and a success confirms it.
    // Cancel and failure are sent only when the order was reached.
    if (m_abort) {
        LogFile().LogTrace(kUnit, op, QStringLiteral("XAbort set ... user wanted to cancel!"));
        showAction(Text(428));
        if (reached) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("canceling order on server"));
            try {
                if (nq3)
                    NQ3Manager().cancelOrder(oid, m_tan);
                else
                    nq4.cancelOrder(m_tan, oid, QStringLiteral("0"), QString());
            } catch (const std::exception &e) {
                LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
            }
        }
        m_success = false;
    } else if (!m_success) {
        LogFile().LogTrace(kUnit, op, QStringLiteral("order not ok ... bad!"));
        showAction(Text(435));
        if (reached) {
            LogFile().LogTrace(kUnit, op, QStringLiteral("calling failure for order"));
            try {
                if (nq3)
                    NQ3Manager().failureOrder(oid, m_tan);
                else
                    nq4.failureOrder(m_tan, oid, QStringLiteral("0"), QString());
            } catch (const std::exception &e) {
                LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
            }
        }
    } else {
        LogFile().LogTrace(kUnit, op, QStringLiteral("order seems to be successfull ... good!"));
        showAction(Text(24090));
        LogFile().LogTrace(kUnit, op, QStringLiteral("closeing order on server"));
        try {
            if (nq3) {
                try {
                    NQ3Manager().closeOrder(oid, m_tan);
                } catch (const TNQ3Exception &) {
                    // The older service's close error is shown and passed on to the outer catch,
                    // which marks the order failed.
                    showAction(QStringLiteral("Auftrag konnte nicht korrekt abgeschlossen werden!"));
                    throw;
                }
            } else {
                nq4.confirmOrder(m_tan, oid);
            }
            // ContingentCheck(false, ...) follows the confirmation; its answer is not used.
            if (ContingentCheck)
                ContingentCheck(false, order);
            showAction(Text(427));
        } catch (const std::exception &e) {
            LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
            m_success = false;
        }
    }
    (void)order;
    LogFile().LogTrace(kUnit, op, QStringLiteral("resetting progressbars"));
    // The sent share comes from bytes, or is 100 when no byte total is known: 30 of 120 MB gives
    // 25.
    m_percentSent = m_bytesTotal > 0 ? int(std::lround(double(m_bytesDone) * 100.0 / double(m_bytesTotal))) : 100;
    // Files the lab lacks: the share it holds, so that a resume is offered when it holds some.
    if (m_notHeld > 0 && m_filesToSend > 0)
        m_percentSent = std::min(m_percentSent, (m_filesToSend - m_notHeld) * 100 / m_filesToSend);
    m_ui->FileProgress(0, 0);
    m_ui->ByteProgress(0, 0);
    LogFile().LogTrace(kUnit, op, QStringLiteral("finished official part of transfer"));
    // A failure without an abort throws, while an abort returns normally, so callers can tell the
    // two apart.
    if (!m_abort && !m_success)
        throw EInternetTransmissionException("the order failed");
}

bool TTransmissionController::ShowOverview(TTransmissionOrder &order, bool afterSending)
{
    const QString op = QStringLiteral("PerformOrder");
    // Both kinds of overview write the same page file, which the UI then shows.
    const QString page = Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("test.html"));
    try {
        if (Individualization().CS_USEPROMODE) {
            // Pro mode builds the page here from the lines. Other modes ask the service, whose
            // calc answer goes into the page file.
            OrderOverview().BuildProfessionalOverview(page, m_lastOrderId.trimmed(), afterSending && !order.Cd,
                                                      afterSending, order.Informations, order.Lines);
        } else {
            showAction(Text(21380));
            OrderOverview().RequestServiceOverview(
                page, afterSending, order.Informations,
                [](const QString &manifest, const QString &tan, int type, const QString &vendorId,
                   const QString &outputFile) { NQ4Manager().calc(manifest, tan, type, vendorId, outputFile); });
        }
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
        // After sending the order stands; only the page is missing.
        if (!afterSending)
            m_ui->ShowMessage(Text(21381));
        return false;
    }
    // The page is shown after sending too; the answer is returned, but PerformOrder does not look
    // at it then.
    const bool ok = m_ui->ShowOverview(page, afterSending);
    if (!ok && !afterSending)
        LogFile().LogTrace(kUnit, op, QStringLiteral("customer did not confirm the overview"));
    return ok;
}

void TTransmissionController::CheckFilesHeld(const QList<TTransmissionFile> &files, const QStringList &md5s,
                                             int missing)
{
    const QString op = QStringLiteral("TransferPerPOST");
    const bool nq3 = !Individualization().NewProtocol();
    m_filesToSend = int(files.size());
    m_notHeld = 0;
    for (int i = 0; i < files.size() && !m_abort; ++i) {
        // md5s is matched to files by index, and a missing or empty MD5 counts as not held.
        const QString md5 = md5s.value(i);
        // The older service cannot be asked; there the uploader's answer counts.
        const bool held = !md5.isEmpty() && (nq3 || NQ4Manager().isFileOnServer(m_tan, md5, i));
        if (held)
            continue;
        ++m_notHeld;
        LogFile().LogError(kUnit, op, QStringLiteral("the service does not hold file %1: ").arg(i) + files.at(i).Path);
        showAction(ProgramText(TextFileNotAtTheLab).replace(QLatin1String("%s"), QFileInfo(files.at(i).Path).fileName()));
    }
    // The larger of the count checked here and the uploader's missing count is kept. Either being
    // non-zero fails the order, so Close does not confirm it.
    if (m_notHeld > 0 || missing > 0) {
        LogFile().LogError(kUnit, op, QStringLiteral("%1 of %2 files not at the service: the order is not confirmed")
                                          .arg(qMax(m_notHeld, missing))
                                          .arg(files.size()));
        m_notHeld = qMax(m_notHeld, missing);
        m_success = false;
    }
}

void TTransmissionController::SendPayment(TTransmissionOrder &order)
{
    const TPaymentChoice &m = order.Payment;
    TNQ4PaymentInfo p;
    p.OrderVendorId = order.Value(QStringLiteral("VENDORID"));
    p.Tan = m_tan;
    p.OrderId = m_orderId.trimmed();
    p.MethodId = m.Id;
    p.MethodName = m.Name;
    try {
        // A card payment sends a fee only when it is positive; other methods always send a fee
        // entry, even one of 0.
        if (m.Card) {
            showAction(Text(24086));
            if (m.Fee > 0)
                p.Fee = TNQ4Fee{QStringLiteral("10"), m.Name, m.FeeProductId, QStringLiteral("1"), FormatPrice(m.Fee)};
            p.NameOnCard = m.NameOnCard;
            p.CardNumber = m.CardNumber;
            p.ValidTill = m.ExpiryMonth + QLatin1Char('/') + m.ExpiryYear;
            p.Csc = m.Csc;
            p.CardInstitute = m.Bank;
            // Only kind 7 carries the issue number and valid-from date.
            if (m.Kind == 7) {
                p.IssueNumber = m.IssueNumber;
                p.ValidFrom = m.IssueDate;
            }
        } else {
            showAction(Text(24088));
            p.Fee = TNQ4Fee{QStringLiteral("10"), m.Name, m.FeeProductId, QStringLiteral("1"), FormatPrice(m.Fee)};
            // Only kind 3 sends the account data.
            if (m.Kind == 3) {
                p.AccountHolder = m.AccountHolder;
                p.AccountNumber = m.AccountNumber;
                p.BankName = m.BankName;
                p.BankCode = m.BankCode;
                p.Iban = m.Iban;
                p.Bic = m.Bic;
            }
        }
        NQ4Manager().addPaymentInfos(p);
    } catch (const std::exception &e) {
        showAction(QString::fromStdString(e.what()));
        // Every error is shown and then thrown again as EInternetTransmissionException.
        throw EInternetTransmissionException(e.what());
    }
}

void TTransmissionController::SendShipping(TTransmissionOrder &order)
{
    const TShippingChoice &s = order.Shipping;
    const QString oid = m_orderId.trimmed();
    try {
        showAction(Text(24084));
        NQ4Manager().addShippingInfos(m_tan, oid, s.Id, s.Name);
        // A delivery fee is sent when it is positive or when DeliveryFeeApplies is set, even at 0.
        if (s.Fee > 0 || s.DeliveryFeeApplies) {
            showAction(Text(24085));
            NQ4Manager().addFeeInfos(m_tan, oid,
                                     TNQ4Fee{QStringLiteral("11"), s.Name, s.FeeProductId, QStringLiteral("1"),
                                             FormatPrice(s.Fee)});
        }
        // Only shipping kind 2 sends pickup infos.
        if (s.Kind == 2)
            NQ4Manager().addPickupInfos(m_tan, oid, s.Pickup);
    } catch (const std::exception &e) {
        showAction(QString::fromStdString(e.what()));
        throw EInternetTransmissionException(e.what());
    }
}

void TTransmissionController::SendOrderData(TTransmissionOrder &order)
{
    const QString op = QStringLiteral("TransferPerPOST");
    TNQ4Manager &nq4 = NQ4Manager();
    const QString oid = m_orderId.trimmed();
    const TIndividualization &config = Individualization();
    // Pro mode sends no payment or shipping data.
    if (!config.CS_USEPROMODE) {
        SendPayment(order);
        SendShipping(order);
    }
    if (!order.Value(QStringLiteral("extrainfo")).isEmpty())
        nq4.addExtraInfos(m_tan, oid, order.Value(QStringLiteral("extrainfo")));
    showAction(Text(24092));
    try {
        // The customer data must go through: a failure here fails the order, unlike the fees,
        // delivery and options below.
        nq4.addCustomerInfos(m_tan, oid, order.Values());
    } catch (const std::exception &e) {
        throw EInternetTransmissionException(e.what());
    }
    // Transfer fee, delivery address and options: their errors do not fail the order.
    try {
        const double transfer = order.Value(QStringLiteral("Transfer")).toDouble();
        if (transfer > 0) {
            const TFee *fee = FindFee(TransferFeeId);
            nq4.addFeeInfos(m_tan, oid,
                            TNQ4Fee{QStringLiteral("12"), Text(343), fee ? fee->FeeProductId : QStringLiteral("0"),
                                    QStringLiteral("1"), FormatPrice(transfer)});
        }
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
    }
    try {
        if (!order.Value(QStringLiteral("alternateDelivery")).isEmpty())
            nq4.addDeliveryInfos(m_tan, oid, order.Values());
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
    }
    try {
        // All options share one try, so the first refused option stops the options after it.
        for (const auto &[id, name] : order.Options) {
            nq4.addOptionInfos(m_tan, oid, QString::number(id), name, -1, QStringLiteral("1"));
            const TFee *fee = FindFee(id);
            if (fee && fee->FeePrice > 0)
                nq4.addFeeInfos(m_tan, oid,
                                TNQ4Fee{QString::number(fee->FeeId), fee->Description, fee->FeeProductId,
                                        QStringLiteral("1"), FormatPrice(fee->FeePrice)});
        }
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
    }
    SendArchiveCdOption(order);
}

void TTransmissionController::SendArchiveCdOption(TTransmissionOrder &order)
{
    // The archive CD option goes only when IMGOPT is on and "optimage" is exactly "0"; a refusal
    // fails the order.
    if (!Individualization().IMGOPT || order.Value(QStringLiteral("optimage")) != QLatin1String("0"))
        return;
    try {
        NQ3Manager().addOrderOption(m_orderId.trimmed(), m_tan, order.Value(QStringLiteral("CustEmail")), 7,
                                    QStringLiteral("0"), -1);
    } catch (const TNQ3Exception &e) {
        LogFile().LogError(kUnit, QStringLiteral("TransferPerPOST"), QString::fromStdString(e.what()));
        showAction(QStringLiteral("Fehler beim Übertragen der Archiv-CD Informationen"));
        m_success = false;
    }
}

void TTransmissionController::SendOrderDataNQ3(TTransmissionOrder &order)
{
    const QString op = QStringLiteral("TransferPerPOST");
    TNQ3Manager &nq3 = NQ3Manager();
    const QString oid = m_orderId.trimmed();
    const QString email = order.Value(QStringLiteral("CustEmail"));
    if (!Individualization().CS_USEPROMODE) {
        const TPaymentChoice &m = order.Payment;
        // Card payments, and methods other than kind 3, send only name, fee and id; kind 3 without
        // a card adds the account data.
        TNQ3Manager::TPayment payment{m.Name, FormatPrice(m.Fee), m.Id, {}, {}, {}, {}};
        try {
            showAction(Text(m.Card ? 24086 : 24088));
            if (m.Kind == 3 && !m.Card)
                payment = {m.Name, FormatPrice(m.Fee), m.Id, m.AccountHolder, m.BankName, m.AccountNumber, m.BankCode};
            nq3.addPaymentInfo(m_tan, oid, payment);
        } catch (const std::exception &e) {
            showAction(QString::fromStdString(e.what()));
            throw EInternetTransmissionException(e.what());
        }
        // Card data goes in a request of its own, which reads each field through a key lookup in
        // card.
        if (m.Card) {
            const QMap<QString, QString> card{{QStringLiteral("ccName"), m.NameOnCard},
                                              {QStringLiteral("ccNumber"), m.CardNumber},
                                              {QStringLiteral("ccValid"), m.ExpiryMonth + QLatin1Char('/') + m.ExpiryYear},
                                              {QStringLiteral("ccType"), m.Id},
                                              {QStringLiteral("ccInstitute"), m.Bank},
                                              {QStringLiteral("ccCSC"), m.Csc}};
            try {
                nq3.addCCInfos(oid, m_tan, email, [&](const QString &key) { return card.value(key); });
            } catch (const std::exception &e) {
                showAction(QStringLiteral("Your creditcard informations were not accepted! (Error: %1)")
                               .arg(NQ4Manager().LastHttpStatus()));
                showAction(QString::fromStdString(e.what()));
                throw EInternetTransmissionException(e.what());
            }
        }
        const TShippingChoice &s = order.Shipping;
        try {
            showAction(Text(24084));
            nq3.addShippingInfo(m_tan, oid, s.Id, s.Name);
            if (s.Fee > 0 || s.DeliveryFeeApplies) {
                showAction(Text(24085));
                nq3.addFeeInfo(m_tan, oid, QStringLiteral("11"), s.Name, s.FeeProductId, FormatPrice(s.Fee));
            }
        } catch (const std::exception &e) {
            showAction(QString::fromStdString(e.what()));
            throw EInternetTransmissionException(e.what());
        }
    }
    // ignored logs a request's error and swallows it, so only the requests outside it can fail the
    // order here.
    const auto ignored = [&](const std::function<void()> &request) {
        try {
            request();
        } catch (const std::exception &e) {
            LogFile().LogError(kUnit, op, QString::fromStdString(e.what()));
        }
    };
    if (!order.Value(QStringLiteral("extrainfo")).isEmpty())
        ignored([&] { nq3.addExtraInfos(oid, m_tan, order.Value(QStringLiteral("extrainfo"))); });
    showAction(Text(24092));
    try {
        nq3.addCustomerInfos(m_tan, oid, [&](const QString &key) { return order.Value(key); });
    } catch (const std::exception &e) {
        throw EInternetTransmissionException(e.what());
    }
    ignored([&] {
        const double transfer = order.Value(QStringLiteral("Transfer")).toDouble();
        if (transfer > 0) {
            const TFee *fee = FindFee(TransferFeeId);
            nq3.addFeeInfo(m_tan, oid, QStringLiteral("12"), Text(343), fee ? fee->FeeProductId : QStringLiteral("0"),
                           FormatPrice(transfer));
        }
    });
    if (!order.Value(QStringLiteral("alternateDelivery")).isEmpty())
        ignored([&] { nq3.addDeliveryInfos(oid, m_tan, [&](const QString &key) { return order.Value(key); }); });
    // Each option with its fee by itself: one the service refuses leaves the others their place.
    for (const auto &[id, name] : order.Options)
        ignored([&, id = id] {
            nq3.addOrderOption(oid, m_tan, email, id, QStringLiteral("1"), -1);
            const TFee *fee = FindFee(id);
            if (fee && fee->FeePrice > 0)
                nq3.addFeeInfo(m_tan, oid, QString::number(fee->FeeId), fee->Description, fee->FeeProductId,
                               FormatPrice(fee->FeePrice));
        });
    SendArchiveCdOption(order);
}

TTransmissionResult TTransmissionController::RunOrder(TTransmissionOrder &order)
{
    TTransmissionResult result;
    // An Abort of the previous order (say during its preparation) must not stop this one.
    m_abort = false;
    // Each pass is one attempt; a resume the customer accepts starts another pass with the saved
    // TAN and order id.
    for (;;) {
        bool ok = false;
        result.Error.clear();
        try {
            ok = PerformOrder(order);
        } catch (const std::exception &e) {
            result.Error = QString::fromStdString(e.what());
            // An exception becomes a message, and a Failed result that carries its text.
            m_ui->ShowMessage(Text(21355));
            ok = false;
        }
        result.OrderId = m_lastOrderId.trimmed();
        result.Tan = m_lastTan;
        result.PercentSent = m_percentSent;
        result.Uploaded = m_uploaded;
        result.Cloned = m_cloned;
        result.Skipped = m_skipped;
        if (ok) {
            result.State = TTransmissionResult::Confirmed;
            return result;
        }
        if (m_abort) {
            result.State = TTransmissionResult::Cancelled;
            return result;
        }
        result.State = TTransmissionResult::Failed;
        // A resume is offered only under the newer protocol and only for a partial send of 1 to 99
        // percent.
        if (Individualization().NewProtocol() && m_percentSent >= 1 && m_percentSent <= 99) {
            QString question = Text(23406);
            question.replace(QLatin1String("%d"), QString::number(m_percentSent));
            if (m_ui->AskYesNo(question)) {
                // SetResume leaves m_resume false when the TAN or order id is empty, and the
                // result then stays Failed.
                SetResume(m_lastTan, m_lastOrderId);
                if (m_resume) {
                    m_abort = false;
                    continue;
                }
            } else {
                // Declining marks the result Resumable.
                result.State = TTransmissionResult::Resumable;
            }
        }
        return result;
    }
}

TTransmissionController &TransmissionController()
{
    // Created on first use. ResetTransmissionController destroys it, and the next call makes a new
    // one.
    if (!g_controller)
        g_controller = std::make_unique<TTransmissionController>();
    return *g_controller;
}

void ResetTransmissionController()
{
    g_controller.reset();
}
