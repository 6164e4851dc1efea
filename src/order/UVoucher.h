#pragma once

#include "catalogue/UPriceCalculation.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class TNodeStructure;
class TPXmlNode;
class TRegistry;
class ISecretStore;
struct TOrderVoucher;

// A voucher answer or saved voucher file that cannot be read.
class EVoucherException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One voucher as the service describes it. Money values are in the order currency;
// percentages are fractions (0.1 = 10 %). Kind 5 keeps working counters that every
// price calculation resets and consumes; the other kinds answer their loaded values.
struct TVoucher
{
    double ProductValue = 0;
    double ProductPercent = 0;
    int FreePrints = 0;
    double AvgUnitPrice = 0;
    int ProductID = 0;
    double OrderValue = 0;
    double OrderPercent = 0;
    int Description = 0;
    int ShippingFee = 0;
    bool Prepaid = false;
    int VoucherClass = 0;
    int ProductUsed = 0;
    int FreePrintsTotal = 0;
    int FreePrintsAvail = 0;
    int FreePrintsLeft = 0;
    int FreePrintsUsed = 0;
    double ProductValueTotal = 0;
    double ProductValueAvail = 0;
    double ProductValueLeft = 0;
    double ProductValueUsed = 0;
    double ProductPercentage = 0;
    double OrderValueTotal = 0;
    double OrderPercentage = 0;
    double OrderValueAvail = 0;
    double OrderValueLeft = 0;
    double OrderValueUsed = 0;
    int UseCase = 0;
    QList<int> ValidProducts;
    double MinValue = 0;
    int MinPrints = 0;
    int VoucherID = 0;
    QString Text;
    int VoucherGroupID = 0;
    bool Valid = false;
    bool Applied = false;

    // The service's answer, as XML text or as the path of the answer file: class 5 is read
    // in full, other classes with the compact reader. Throws EVoucherException when there is
    // no "/Data" element or the text cannot be parsed.
    static std::unique_ptr<TVoucher> FromAnswer(const QString &textOrFile);
    // The older answer file ("/Data/Voucher/..." with whole numbers, money in cents).
    static std::unique_ptr<TVoucher> FromOlderAnswer(const QString &path);
    // The kept voucher ("voucher.xml"). Written atomically; a file that is missing,
    // broken or not a class-5 voucher is refused with EVoucherException.
    void SaveToFile(const QString &path) const;
    static std::unique_ptr<TVoucher> LoadFromFile(const QString &path);
    // "voucher.xml" in the "net" data folder.
    static QString SavedFilePath();

    bool IsKind5() const { return VoucherClass == 5; }
    // Use cases 2 and 3 are prepaid vouchers that are kept from one run to the next.
    bool Keepable() const { return IsKind5() && (UseCase == 2 || UseCase == 3); }
    bool HasBenefit() const;
    bool IsValidFor(int productId) const;
    // Takes prints, order value and product value; false when one of them exceeded what
    // was left (that counter stops at 0).
    bool Consume(int prints, double orderValue, double productValue);
    void Reset();
    // After a successful order: what is left becomes what is available.
    void Commit();

    // What the arithmetic takes: the working values of kind 5, else the loaded ones.
    int FreePrintsNow() const;
    double ProductValueNow() const;
    double ProductPercentNow() const;
    double OrderValueNow() const;
    double OrderPercentNow() const;

    // The description: the language text numbered Description, with the kind-5
    // placeholders filled in.
    QString DescriptionText(const std::function<QString(int)> &text, const TAmountFormat &format) const;

private:
    void ReadKind5(const TPXmlNode &data);
    void ReadCompact(const TPXmlNode &data);
};

// Rounds to the cent as the amounts are shown.
double RoundToCent(double value);

// The code of an older free-print voucher (kind 2), activated with the service instead of fetched:
// five groups of digits joined by "-": product number, number of prints, serial number, event number
// and a check digit over the digits of the first four (the check digit of card numbers). Any other
// code is an older voucher the service sends whole (kind 4).
struct TActivationCode
{
    int Product = 0;
    int Value = 0; // the prints the voucher was issued for
    int Serial = 0;
    int Event = 0;

    static std::optional<TActivationCode> Parse(const QString &code);
    // The code of these numbers, check digit included.
    QString Text() const;
};

// The service's answer to an activation or check of an older free-print voucher: name=value pairs
// "status", "count" and "used" (one per line or joined by "&"). A missing or unreadable value is 0.
struct TActivationAnswer
{
    int Status = 0;
    int Count = 0; // free prints of the voucher
    int Used = 0;  // of them spent by earlier orders

    static TActivationAnswer Parse(const QString &text);
    // Refused: status 0 or below, no prints, or every print spent.
    bool Accepted() const { return Status > 0 && Count > 0 && Used < Count; }
};

// The voucher in use: the state of the voucher dialog (kind, active flag, code and PIN as
// entered, the older kind-2 counters) and the voucher arithmetic the prices call. One per
// program; the PIN lives only in memory and, between runs, in the desktop's secret store.
class TVoucherManager : public TPriceVoucher
{
public:
    enum TRedeemResult
    {
        Redeemed,
        NoVoucher, // nothing came back or the answer was unreadable
        NotValid   // the service says the voucher is not valid
    };

    // What the arithmetic prices: the order lines in list order and every product of the list
    // (the process-wide catalogue's when not set).
    void SetOrderLines(std::function<QList<const TNodeStructure *>()> lines) { m_lines = std::move(lines); }
    void SetProducts(std::function<QList<TFormatSpecification *>()> products) { m_products = std::move(products); }
    // Language texts (descriptions) and the amount format.
    void SetText(std::function<QString(int)> text) { m_text = std::move(text); }
    void SetAmountFormat(std::function<TAmountFormat()> format) { m_format = std::move(format); }

    // The service request the voucher dialog uses; none: the running program's request. Tests and
    // kivo-cli set their own.
    std::function<QString(const QString &code, const QString &pin)> Fetch;

    // Fetches and checks a voucher; fetch answers the answer text or file (throws on failure). With
    // olderForm the answer is the older protocol's: for an activation code (TActivationCode) the
    // activation answer (a kind-2 voucher, refused unless TActivationAnswer::Accepted), else the answer
    // file ("/Data/Voucher/...", a kind-4 voucher).
    TRedeemResult Redeem(const QString &code, const QString &pin,
                         const std::function<QString(const QString &code, const QString &pin)> &fetch,
                         bool olderForm = false);
    // Takes a voucher read elsewhere (a saved voucher, kivo-cli).
    void SetVoucher(std::unique_ptr<TVoucher> voucher, const QString &code = QString(),
                    const QString &pin = QString());
    // The dialog's reset: a kind-5 voucher is dropped when it is not kept between runs or has no
    // benefit left; forced (the service refused the voucher), every voucher is dropped.
    void ResetDialog(bool forced);
    // The customer left the dialog with abort: voucher amounts are no longer shown.
    void Abort();
    // After a confirmed order: the used part is spent, then the dialog's reset.
    void OrderSucceeded();
    // Removes voucher, code, PIN and "voucher.xml".
    void Drop();

    TVoucher *Voucher() const { return m_voucher.get(); }
    bool Active() const { return m_active; }
    QString Code() const { return m_code; }
    QString Pin() const { return m_pin; }
    // The code entered in contingent mode, for the product-line request.
    QString ProductLineCode() const { return m_productLineCode; }
    void SetProductLineCode(const QString &code) { m_productLineCode = code; }

    // Kind 2 (older free prints of one product): count is the voucher's prints, used what earlier
    // orders spent of them, wasted what the order at hand takes (recorded by every price calculation).
    void SetKind2(const QString &productNumber, int count, int used, int wasted);
    int Count() const { return m_count; }
    int Used() const { return m_used; }
    int Wasted() const { return m_wasted; }
    // The free prints the order at hand takes: the ordered copies of the voucher's product, at most
    // what is left (kind 2; 0 for the other kinds).
    int PrintsThisOrder() const;
    // The active voucher grants free shipping ("SHIPPINGFEE" above 0): delivery methods are priced as
    // if they shipped free. Asking marks the voucher applied, so that the order reports it.
    bool GrantsShipping();
    // The price of one print the voucher is for: the product's unit price at the ordered count (kind 2),
    // the average unit price of the last calculation (the other kinds).
    double SinglePrice() const;
    // Kind 2 always, the others as the service said.
    bool Prepaid() const;

    // The voucher label's text; empty without an active voucher.
    QString DescriptionText() const;
    // The voucher block of the order document.
    TOrderVoucher OrderVoucher() const;

    // Between runs: the "VOUCHER" section of the user settings and "voucher.xml". A saved file
    // that cannot be read is discarded; its message is answered (empty when all went well).
    void SaveState(TRegistry &registry, ISecretStore &secrets) const;
    QString RestoreState(TRegistry &registry, ISecretStore &secrets);

    // The order total after vouchers over the given lines, plus extra.
    double ApplyVouchers(const QList<const TNodeStructure *> &lines, bool withoutVoucher, double extra);

    // TPriceVoucher
    bool HasActiveVoucher() const override;
    int Kind() const override { return m_kind; }
    double ApplyVouchers(bool withoutVoucher) override;
    QString ProductNumber() const override { return m_productNumber; }
    int FreePrintsLeft() const override;
    void ReportCount(const TFormatSpecification &product, int count) override;
    double MoneyValue() const override { return m_kind == 1 ? m_moneyValue : 0; }

private:
    TRedeemResult RedeemActivation(const QString &code, const QString &pin, const TActivationCode &activation,
                                   const std::function<QString(const QString &code, const QString &pin)> &fetch);
    // No voucher, no kind, no counters; code and PIN stay as entered.
    void ForgetVoucher();
    // The product of a kind-2 voucher: its entry with copies ordered, else its first entry.
    const TFormatSpecification *Kind2Product() const;
    QString Txt(int number) const { return m_text ? m_text(number) : QString(); }
    TAmountFormat Format() const;
    const TFormatSpecification *OrderedEntry(const TFormatSpecification &product) const;
    int QualifyingPrints() const;
    QList<TFormatSpecification *> Products() const;

    std::unique_ptr<TVoucher> m_voucher;
    int m_kind = 0;
    bool m_active = false;
    QString m_code, m_pin, m_productLineCode;
    QString m_productNumber;
    int m_count = 0, m_used = 0, m_wasted = 0;
    double m_moneyValue = 0;
    std::function<QList<const TNodeStructure *>()> m_lines;
    std::function<QList<TFormatSpecification *>()> m_products;
    std::function<QString(int)> m_text;
    std::function<TAmountFormat()> m_format;
};

TVoucherManager &VoucherManager();
// Tests: a fresh manager.
void ResetVoucherManager();
