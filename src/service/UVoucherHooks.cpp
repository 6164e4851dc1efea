#include "service/UVoucherHooks.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "order/UContingent.h"
#include "order/UVoucher.h"
#include "platform/UPaths.h"
#include "service/UNQ3.h"
#include "service/UNQ4.h"
#include "service/UTransmissionController.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

bool OlderVoucherProtocol()
{
    return !Individualization().NewProtocol();
}

TVoucherFetch ServiceVoucherFetch(const QString &orderVendorId)
{
    if (OlderVoucherProtocol())
        return [](const QString &code, const QString &) {
            const QString target = Paths().DataFile(QStringLiteral("net"), QStringLiteral("Update.inf"));
            NQ3Manager().decryptVoucher(code, target);
            return target;
        };
    return [orderVendorId](const QString &code, const QString &pin) {
        const QString vendor = Individualization().VENDORID;
        return NQ4Manager().decryptFTVoucher(vendor, code, pin, orderVendorId.isEmpty() ? vendor : orderVendorId,
                                             code);
    };
}

void InstallOrderHooks(TTransmissionController &controller, QObject *context, std::function<void()> afterOrder)
{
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
        const TVoucher *v = vouchers.Voucher();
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
        request.UsedPrints = v->FreePrintsUsed;
        request.SinglePrice = v->AvgUnitPrice;
        try {
            NQ4Manager().registerVoucher(request);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    if (!context) {
        controller.OrderSucceeded = std::move(afterOrder);
        return;
    }
    controller.OrderSucceeded = [guard = QPointer<QObject>(context), afterOrder = std::move(afterOrder)] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), afterOrder, Qt::QueuedConnection);
    };
}
