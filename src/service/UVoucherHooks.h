#pragma once

#include <QString>

#include <functional>

class QObject;
class TTransmissionController;

// The voucher request of the configured protocol: decryptFTVoucher with the configured vendor (the
// order vendor when given), or under the older protocol (the code alone; that protocol knows no PIN) the
// activation of an older free-print voucher for an activation code (TActivationCode; answers the
// activation answer) and "/voucher/decrypt.php" into "Update.inf" of the "net" folder for any other code.
// Answers the answer text or file; throws on failure.
using TVoucherFetch = std::function<QString(const QString &code, const QString &pin)>;
TVoucherFetch ServiceVoucherFetch(const QString &orderVendorId = QString());
// True when the configured protocol is the older one: its answer is read in the older form.
bool OlderVoucherProtocol();

// The voucher and contingent steps of an order on the transmission controller: the contingent dry run
// and booking for the current product line, the registration of the voucher in use (under the older
// protocol its check, "/voucher/validdealervoucher.php"), after a confirmed order the prints an older
// free-print voucher gave booked with the service and afterOrder, and after a refused voucher its reset
// and afterRefusal. afterOrder runs queued, the reset and afterRefusal before the controller asks the
// customer, both on context's thread (none: at once, on the controller's thread).
void InstallOrderHooks(TTransmissionController &controller, QObject *context, std::function<void()> afterOrder,
                       std::function<void()> afterRefusal = {});

class TVoucherManager;
struct TNQ3VoucherPairs;
// The older voucher requests' pairs for the voucher in use, with the prints the order takes; with
// details the description and the price of one print too.
TNQ3VoucherPairs OlderVoucherPairs(const TVoucherManager &vouchers, int used, bool details);
