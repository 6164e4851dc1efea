/*
 * Formats amounts for display and prices the order. ComputeOrderValue adds the option fees to each
 * filed product's charge for its ordered copies. RecalculatePrices reruns it only while the value
 * is marked outdated, then adds shipping and transfer, subtracts a money voucher and emits
 * PricesRecalculated. The catalogue and fee list are the program-wide ones unless the calculation
 * holds its own.
 */
#include "catalogue/UPriceCalculation.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace {
const QString kSource = QStringLiteral("UPriceCalculation");
} // namespace

TAmountFormat CurrentAmountFormat()
{
    return TAmountFormat{Catalogue().Info().Currency, Individualization().LEADINGCURRENCY};
}

QString FormatPrice(double value)
{
    // Beyond this the cents no longer fit a 64-bit count; such a value is broken anyway.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return QString::number(value, 'f', 2);
    // Amounts are sums of decimal prices held in binary: 1.005 is stored as
    // 1.00499999...; a tolerance far below a cent lets it round as written.
    const double scaled = value * 100.0;
    // If 1.005 scales to a value just under 100.5, adding 1e-6 lifts it past the half. llround
    // then rounds half away from zero to 101 cents, giving "1.01"; the negative offset does the
    // same for -1.005.
    const qint64 cents = std::llround(scaled + (scaled >= 0 ? 1e-6 : -1e-6));
    // Splitting the absolute count keeps negatives right. -5 cents gives whole 5, so the text is
    // "0.05" with "-" prepended; integer division of -5 by 100 would have dropped the sign.
    const qint64 whole = std::llabs(cents);
    QString text = QString::number(whole / 100) + QLatin1Char('.')
                   + QStringLiteral("%1").arg(whole % 100, 2, 10, QLatin1Char('0'));
    if (cents < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString FormatAmount(double value, const TAmountFormat &format)
{
    // Either "currency amount" or "amount currency", always with one space, even when the currency
    // is empty.
    if (format.LeadingCurrency)
        return format.Currency + QLatin1Char(' ') + FormatPrice(value);
    return FormatPrice(value) + QLatin1Char(' ') + format.Currency;
}

QString FormatAmount(double value)
{
    return FormatAmount(value, CurrentAmountFormat());
}

QString PriceLabel(const TFormatSpecification &product)
{
    // Uncategorised products show Caption. Categorised ones prefer Name and fall back to
    // DisplayLabel.
    if (product.Category1.isEmpty())
        return product.Caption;
    return product.Name.isEmpty() ? product.DisplayLabel() : product.Name;
}

TPriceEnvironment DefaultPriceEnvironment()
{
    const TIndividualization &config = Individualization();
    TPriceEnvironment env;
    env.Text = [](int number) { return Languages().Text(number); };
    env.LeadingCurrency = config.LEADINGCURRENCY;
    env.UseMegaHint = config.CS_USEMEGAHINT;
    env.PriceGridSelectProduct = config.CS_PRICEGRIDSELECTPRODUCT;
    env.MinOrderValue = config.CS_MINORDERVALUE;
    return env;
}

// ---------------------------------------------------------------------------
// Price calculation

TPriceCalculation::TPriceCalculation(TPriceEnvironment env, QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
}

const TCatalogue &TPriceCalculation::CatalogueInUse() const
{
    return m_catalogue ? *m_catalogue : Catalogue();
}

const TFeeList &TPriceCalculation::FeesInUse() const
{
    return m_fees ? *m_fees : Fees();
}

QList<const TFormatSpecification *> TPriceCalculation::PricedProducts(const TCatalogue &catalogue)
{
    QList<const TFormatSpecification *> products;
    for (const TFormatSpecification *p : catalogue.FiledProducts())
        products.append(p);
    return products;
}

void TPriceCalculation::ComputeOrderValue()
{
    m_charges.clear();
    double value = m_options ? OptionFeeTotal(*m_options, FeesInUse()) : 0;
    const bool active = m_voucher && m_voucher->HasActiveVoucher();
    const int kind = active ? m_voucher->Kind() : 0;
    // Voucher kinds 4 and 5 price the products themselves. The per-product loop is skipped and
    // m_charges stays empty.
    if (kind == 4 || kind == 5) {
        value += m_voucher->ApplyVouchers(false);
        m_orderValue = value;
        return;
    }

    // Every product is charged for the copies the customer ordered, layout products too: each of
    // their lines is an item of its own (a card, a book), and the price grid shows the same count.
    for (const TFormatSpecification *p : PricedProducts(CatalogueInUse())) {
        const qint64 count = p->OrderedCount;
        if (count <= 0)
            continue;
        // Each product counts by itself: a failure leaves out only this product.
        try {
            qint64 free = 0;
            // Free prints apply only with voucher kind 2 or 3, and only to the product whose Code
            // equals the voucher's product number. A negative count left is clamped to 0.
            if ((kind == 2 || kind == 3) && m_voucher->ProductNumber() == p->Code)
                free = std::max(m_voucher->FreePrintsLeft(), 0);
            const qint64 charged = std::max<qint64>(count - free, 0);
            // The free copies come off the front. With 10 ordered and 3 free, the price is that of
            // the last 7 of 10 copies, so the tier still follows the full count.
            const double amount = p->AmountOfLast(count, charged);
            value += amount;
            m_charges.append(TProductCharge{p, count, charged, amount});
            // ReportCount takes an int, so larger counts are capped at INT_MAX.
            if (active)
                m_voucher->ReportCount(*p, int(std::min<qint64>(count, INT_MAX)));
        } catch (const std::exception &e) {
            // The failing product appears in neither the value nor m_charges; the loop goes on
            // with the next one.
            LogFile().LogException(kSource, QStringLiteral("RecalculatePrices"),
                                   p->Code + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        }
    }
    m_orderValue = value;
}

void TPriceCalculation::RecalculatePrices()
{
    // While suspended, m_outdated keeps its state, so the first run after resuming recomputes
    // whatever was missed.
    if (m_suspended)
        return;
    Q_EMIT DetailControlsRequested();
    // The order value is cached. Shipping, transfer and voucher money are applied again on every
    // run. For example, order 10, voucher 15, shipping 4 and transfer 1 give a total of 5, since
    // the order part is never below 0.
    if (m_outdated) {
        ComputeOrderValue();
        m_outdated = false;
    }
    double voucherMoney = 0;
    // Kinds 2 and 3 already took their free prints off the product charges, so they subtract no
    // money here.
    if (m_voucher && m_voucher->HasActiveVoucher() && m_voucher->Kind() != 2 && m_voucher->Kind() != 3)
        voucherMoney = m_voucher->MoneyValue();
    const TProductListInfo &info = CatalogueInUse().Info();
    m_total = info.PriceShipping + info.PriceTransfer + std::max(m_orderValue - voucherMoney, 0.0);
    Q_EMIT PricesRecalculated();
}

TAmountFormat TPriceCalculation::AmountFormat() const
{
    return TAmountFormat{CatalogueInUse().Info().Currency, m_env.LeadingCurrency};
}

QString TPriceCalculation::TotalText() const
{
    QString text = m_env.LanguageText(12) + QStringLiteral(": ") + FormatAmount(m_total, AmountFormat());
    // With nothing charged yet the total is the fixed costs alone: it says which they are, instead of
    // claiming an amount for an empty order.
    if (m_orderValue <= 0 && m_total > 0) {
        const TProductListInfo &info = CatalogueInUse().Info();
        QStringList parts;
        const auto part = [&](int number, double amount) {
            if (amount > 0)
                parts.append((m_env.LanguageText(number) + QLatin1Char(' ') + FormatAmount(amount, AmountFormat()))
                                 .trimmed());
        };
        part(344, info.PriceShipping);
        part(343, info.PriceTransfer);
        if (!parts.isEmpty())
            text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return text;
}

QString TPriceCalculation::TransferCostText() const
{
    return m_env.LanguageText(343) + QLatin1Char(' ')
           + FormatAmount(CatalogueInUse().Info().PriceTransfer, AmountFormat());
}

double TPriceCalculation::OrderWeight() const
{
    double weight = 0;
    // Without a line source the weight is 0. Each line adds copies times product weight: 3 copies
    // at 0.02 give 0.06, and lines with no product or no copies are skipped.
    if (!m_lines)
        return weight;
    for (const TPricedLine &line : m_lines())
        if (line.Product && line.Copies > 0)
            weight += line.Copies * line.Product->Weight;
    return weight;
}
