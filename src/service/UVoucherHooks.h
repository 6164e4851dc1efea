#pragma once

#include <QString>

#include <functional>

class QObject;
class TTransmissionController;

// The voucher request of the configured protocol: decryptFTVoucher with the configured vendor (the
// order vendor when given), or under the older protocol "/voucher/decrypt.php" into "Update.inf" of the
// "net" folder (the code alone; that protocol knows no PIN). Answers the answer file; throws on failure.
using TVoucherFetch = std::function<QString(const QString &code, const QString &pin)>;
TVoucherFetch ServiceVoucherFetch(const QString &orderVendorId = QString());
// True when the configured protocol is the older one: its answer is read in the older form.
bool OlderVoucherProtocol();

// The voucher and contingent steps of an order on the transmission controller: the contingent dry run
// and booking for the current product line, the registration of the voucher in use, and after a
// confirmed order afterOrder on context's thread (none: at once, on the controller's thread).
void InstallOrderHooks(TTransmissionController &controller, QObject *context, std::function<void()> afterOrder);
