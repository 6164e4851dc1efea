/*
 * Wires voucher and contingent handling into the order transmission: InstallOrderHooks sets the
 * controller's ContingentCheck, RegisterVoucher, VoucherRefused and OrderSucceeded callbacks, and
 * ServiceVoucherFetch returns how a voucher code is read from the service. OlderVoucherProtocol
 * decides the path. Under the older protocol a voucher is checked through the NQ3 manager before
 * the order, and an older free-print voucher's prints are spent after it. Under the newer protocol
 * the voucher is registered with the NQ4 manager. Callbacks that reach the interface run on the
 * context object's thread and are dropped once that object is gone.
 */
#include "service/UVoucherHooks.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "order/UContingent.h"
#include "order/UVoucher.h"
#include "platform/UPaths.h"
#include "service/UNQ3.h"
#include "service/UNQ4.h"
#include "service/UServiceIdentity.h"
#include "service/UServiceUi.h"
#include "service/UTransmissionController.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <cmath>

bool OlderVoucherProtocol()
{
    return !Individualization().NewProtocol();
}

namespace {

// What the code of an older free-print voucher says, or else what the voucher read says.
TNQ3VoucherPairs PairsFor(const QString &code, int kind, const TVoucher *voucher, int used)
{
    TNQ3VoucherPairs pairs;
    pairs.GroupId = NQ4Manager().ClientInfo().GroupId;
    pairs.Code = code.trimmed();
    pairs.Used = used;
    pairs.VoucherType = kind;
    // A code that parses as an activation code fills value, product, serial and event from itself,
    // and the voucher is then ignored. Otherwise the read voucher gives value and product. With
    // neither, those fields keep their defaults.
    if (const std::optional<TActivationCode> activation = TActivationCode::Parse(code)) {
        pairs.Value = activation->Value;
        pairs.Product = activation->Product;
        pairs.Serial = activation->Serial;
        pairs.Event = activation->Event;
    } else if (voucher) {
        pairs.Value = voucher->FreePrints;
        pairs.Product = voucher->ProductID;
    }
    return pairs;
}

// Under the older protocol the voucher of an order is checked with the service before the order goes.
bool CheckOlderVoucher()
{
    const TVoucherManager &vouchers = VoucherManager();
    // The prints counted for this order are sent as used, except for a voucher of a kind other
    // than 2, whose own FreePrintsUsed is sent instead.
    int used = vouchers.PrintsThisOrder();
    if (vouchers.Kind() != 2 && vouchers.Voucher())
        used = vouchers.Voucher()->FreePrintsUsed;
    try {
        const TActivationAnswer answer =
            TActivationAnswer::Parse(NQ3Manager().validDealerVoucher(OlderVoucherPairs(vouchers, used, true)));
        // Only a positive status accepts the voucher. A refusal or any exception is logged and
        // yields false, so the order is not sent with this voucher.
        if (answer.Status > 0)
            return true;
        LogFile().LogError(QStringLiteral("UVoucherHooks"), QStringLiteral("CheckOlderVoucher"),
                           QStringLiteral("voucher refused: status %1, count %2, used %3, this order %4")
                               .arg(answer.Status)
                               .arg(answer.Count)
                               .arg(answer.Used)
                               .arg(used));
    } catch (const std::exception &e) {
        LogFile().LogException(QStringLiteral("UVoucherHooks"), QStringLiteral("CheckOlderVoucher"),
                               QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// After a confirmed order under the older protocol: the prints an older free-print voucher gave are
// spent with the service too, so that they stay spent.
void SpendOlderVoucherPrints()
{
    const TVoucherManager &vouchers = VoucherManager();
    // Prints are spent only under the older protocol, with an active voucher of kind 2 and at
    // least one print in this order. Failures are only logged, because the order has already been
    // confirmed.
    if (!OlderVoucherProtocol() || !vouchers.Active() || vouchers.Kind() != 2)
        return;
    const int used = vouchers.PrintsThisOrder();
    if (used <= 0)
        return;
    try {
        const TActivationAnswer answer =
            TActivationAnswer::Parse(NQ3Manager().activateVoucher(OlderVoucherPairs(vouchers, used, false)));
        if (answer.Status <= 0)
            LogFile().LogError(QStringLiteral("UVoucherHooks"), QStringLiteral("SpendOlderVoucherPrints"),
                               QStringLiteral("the service did not take the %1 prints").arg(used));
    } catch (const std::exception &e) {
        LogFile().LogException(QStringLiteral("UVoucherHooks"), QStringLiteral("SpendOlderVoucherPrints"),
                               QString::fromLocal8Bit(e.what()));
    }
}

// Runs call on context's thread and waits for it (none, or the same thread: at once).
void RunOn(QObject *context, const std::function<void()> &call)
{
    // A call on the context's own thread runs directly, because a blocking queued call to one's
    // own thread would deadlock.
    if (!context || QThread::currentThread() == context->thread()) {
        call();
        return;
    }
    // The caller waits here until call has finished on the context's thread.
    QMetaObject::invokeMethod(context, call, Qt::BlockingQueuedConnection);
}

} // namespace

TNQ3VoucherPairs OlderVoucherPairs(const TVoucherManager &vouchers, int used, bool details)
{
    TNQ3VoucherPairs pairs = PairsFor(vouchers.Code(), vouchers.Kind(), vouchers.Voucher(), used);
    // Only the pre-order check asks for details. The single price is sent in cents, with negative
    // prices clamped to zero: 2.5 becomes 250, and -1.0 becomes 0.
    if (details) {
        pairs.Description = vouchers.DescriptionText();
        pairs.SinglePrice = int(std::llround(std::max(vouchers.SinglePrice(), 0.0) * 100));
    }
    return pairs;
}

TVoucherFetch ServiceVoucherFetch(const QString &orderVendorId)
{
    // Under the older protocol, an activation code is activated as a kind 2 voucher with nothing
    // used. Any other code is decrypted into Update.inf in the data folder's "net" folder, and
    // that path is returned.
    if (OlderVoucherProtocol())
        return [](const QString &code, const QString &) {
            // An older free-print voucher is activated; its answer is the voucher.
            if (TActivationCode::Parse(code))
                return NQ3Manager().activateVoucher(PairsFor(code, 2, nullptr, 0));
            const QString target = Paths().DataFile(QStringLiteral("net"), QStringLiteral("Update.inf"));
            NQ3Manager().decryptVoucher(code, target);
            return target;
        };
    // The configured VENDORID is the vendor, and it also stands in for the order vendor when
    // orderVendorId is empty; the code is passed in two arguments.
    return [orderVendorId](const QString &code, const QString &pin) {
        const QString vendor = Individualization().VENDORID;
        return NQ4Manager().decryptFTVoucher(vendor, code, pin, orderVendorId.isEmpty() ? vendor : orderVendorId,
                                             code);
    };
}

void InstallOrderHooks(TTransmissionController &controller, QObject *context, std::function<void()> afterOrder,
                       std::function<void()> afterRefusal)
{
    // The hook captures controller by reference, so the controller must outlive it. Every
    // catalogue product is checked against the current product line. Each contingent call carries
    // the controller's last TAN and its trimmed last order id.
    controller.ContingentCheck = [&controller](bool dryRun, const TTransmissionOrder &order) {
        QList<const TFormatSpecification *> products;
        for (const TFormatSpecification *p : Catalogue().AllProducts())
            products.append(p);
        const QString line = QString::number(ProductLines().CurrentLine());
        return ProductLines().CheckContingents(
            products, dryRun, [&](const TContingent &contingent, qint64 amount, bool dry) {
                return NQ4Manager().callContingent(controller.LastTan(), controller.LastOrderId().trimmed(),
                                                   order.Value(QStringLiteral("CustomerId")),
                                                   order.Value(QStringLiteral("VENDORID")), line,
                                                   QString::number(contingent.ID), QString::number(amount), dry);
            });
    };
    controller.RegisterVoucher = [](const TTransmissionOrder &order, const QString &tan, const QString &orderId) {
        TVoucherManager &vouchers = VoucherManager();
        // Under the older protocol the order may go when no voucher is active or its kind is 0;
        // otherwise the service check decides.
        if (OlderVoucherProtocol())
            return !vouchers.Active() || vouchers.Kind() == 0 || CheckOlderVoucher();
        const TVoucher *v = vouchers.Voucher();
        // Without an active voucher there is nothing to register, and the order goes.
        if (!vouchers.Active() || !v)
            return true;
        TNQ4Voucher request;
        request.Tan = tan;
        request.OrderId = orderId;
        request.Pin = vouchers.Pin();
        request.CustomerEMail = order.Value(QStringLiteral("CustEmail"));
        request.Code = vouchers.Code();
        request.Description = vouchers.DescriptionText();
        request.OrderVendorId = order.Value(QStringLiteral("VENDORID"));
        request.FreePrint = v->IsKind5();
        request.Confirmed = v->Valid;
        request.FreePrints = QString::number(v->FreePrintsUsed);
        request.ProductValue = QString::number(v->ProductValueUsed, 'f', 2);
        request.OrderValue = QString::number(v->OrderValueUsed, 'f', 2);
        request.ProductId = v->ProductID;
        // The prints a voucher made free are reported only for prepaid vouchers.
        request.UsedPrints = vouchers.Prepaid() ? v->FreePrintsUsed : 0;
        request.SinglePrice = v->AvgUnitPrice;
        try {
            NQ4Manager().registerVoucher(request);
            return true;
        } catch (const TNQ4RefusedException &e) {
            // The service's reason (another order holds the prints, the voucher is used up) is the
            // customer's to read before the question whether to order without the voucher.
            LogFile().LogError(QStringLiteral("UVoucherHooks"), QStringLiteral("RegisterVoucher"), e.Message());
            if (IServiceUi *ui = ServiceUi())
                ui->ShowError(ServiceText(21016).replace(QStringLiteral("$REASON"), e.Message(), Qt::CaseInsensitive));
            return false;
        } catch (const std::exception &) {
            return false;
        }
    };
    // hasContext tells a null context (call at once) apart from a context destroyed since
    // installation (do nothing).
    controller.VoucherRefused = [guard = QPointer<QObject>(context), hasContext = context != nullptr,
                                 afterRefusal = std::move(afterRefusal)] {
        if (hasContext && !guard)
            return;
        // The dialog reset and afterRefusal run on the context's thread, and the controller waits
        // for both.
        RunOn(guard.data(), [afterRefusal] {
            VoucherManager().ResetDialog(true);
            if (afterRefusal)
                afterRefusal();
        });
    };
    // Without a context, afterOrder runs on the controller's own thread right after the prints are
    // spent.
    if (!context) {
        controller.OrderSucceeded = [afterOrder = std::move(afterOrder)] {
            SpendOlderVoucherPrints();
            if (afterOrder)
                afterOrder();
        };
        return;
    }
    // Prints are spent even when the context is gone. afterOrder is only queued to the context's
    // thread, without waiting, and it is skipped once the context is destroyed.
    controller.OrderSucceeded = [guard = QPointer<QObject>(context), afterOrder = std::move(afterOrder)] {
        SpendOlderVoucherPrints();
        if (guard && afterOrder)
            QMetaObject::invokeMethod(guard.data(), afterOrder, Qt::QueuedConnection);
    };
}
