/*
 * Builds the program's fee list and its hidden on/off options, and sums the fees of the options
 * that are switched on. LoadFees empties a TFeeList and fills it from the OPTIONFEE sections of
 * the product list first, then from the FEE elements of Fees.xml. A THiddenOptionList takes each
 * option's state from its THiddenOptionStorage when the option is created, writes every change
 * back at once and all states again when it is destroyed, and mirrors each state onto bound
 * controls through their "checked" property. OptionFeeTotal joins the two by matching option
 * numbers to fee numbers.
 */
#include "catalogue/UFee.h"

#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "frame/ULogging.h"
#include "frame/UNumberText.h"
#include "frame/UPlainIniFile.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"

#include <QFileInfo>
#include <QVariant>

#include <limits>

namespace {

const QString kSource = QStringLiteral("UFee");

// Walks OPTIONFEE1, OPTIONFEE2 and so on in order: with prices 2.5, 0 and 1.0 in sections 1 to 3
// and no readable price in section 4, sections 1 and 3 become fees and reading stops at 4. Without
// a languageText callback the description stays empty.
void ReadOptionFees(TFeeList &fees, const QString &path, const std::function<QString(int)> &languageText)
{
    const TPlainIniFile ini(path);
    for (int n = 1; n < std::numeric_limits<int>::max(); ++n) {
        const QString section = QStringLiteral("OPTIONFEE") + QString::number(n);
        // A section without a readable price ends the list; a price of 0 or less
        // only leaves that section out.
        double price = 0;
        if (!TryTolerantStrToFloat(ini.ReadString(section, QStringLiteral("feeprice"), QStringLiteral("leer")), price))
            break;
        if (price <= 0)
            continue;
        auto fee = std::make_unique<TFee>();
        fee->FeeId = ini.ReadInteger(section, QStringLiteral("feeid"), 0);
        const int textNumber = ini.ReadInteger(section, QStringLiteral("feestringid"), 0);
        fee->Description = languageText ? languageText(textNumber) : QString();
        fee->FeePrice = price;
        fee->IsOptionFee = true;
        fees.Add(std::move(fee));
    }
}

// One "FEE" element. An unreadable "ID" leaves the fee with number 0 and nothing else.
std::unique_ptr<TFee> ReadFee(const TPXmlNode &node)
{
    auto fee = std::make_unique<TFee>();
    int id = 0;
    // Returning here still hands back a fee, so the caller adds an entry numbered 0.
    if (!TryStrToInt(node.GetValue(QStringLiteral("ID")).trimmed(), id))
        return fee;
    fee->FeeId = id;
    const QString productId = node.GetValue(QStringLiteral("TIER/PRODUCTID")).trimmed();
    // An empty product id keeps the struct's default of "0"; the same holds for the anti product
    // id below.
    if (!productId.isEmpty())
        fee->FeeProductId = productId;
    const QString antiProductId = node.GetValue(QStringLiteral("TIER/ANTIPRODUCTID")).trimmed();
    if (!antiProductId.isEmpty())
        fee->AntiProductId = antiProductId;
    fee->FeePrice = TolerantStrToFloat(node.GetValue(QStringLiteral("TIER/PRICE")), 0);
    fee->AntiPrice = TolerantStrToFloat(node.GetValue(QStringLiteral("TIER/ANTIPRICE")), 0);
    return fee;
}

void ReadFeesXml(TFeeList &fees, const QString &path)
{
    TXMLSimpleParser parser;
    if (!parser.ParseFile(path)) {
        // Only a parse failure is logged; a document without /DATA/FEES returns without a message.
        LogFile().LogError(kSource, QStringLiteral("LoadFees"), QStringLiteral("Fees.xml not read: ") + parser.ErrorText());
        return;
    }
    const TPXmlNode *list = parser.Document()->NodeAt(QStringLiteral("/DATA/FEES"));
    if (!list)
        return;
    for (const TPXmlNode *node : list->Children(QStringLiteral("FEE")))
        fees.Add(ReadFee(*node));
}

std::unique_ptr<TFeeList> &FeesInstance()
{
    // Created empty by the first Fees() call and destroyed by ResetFees, after which the next
    // Fees() builds a new empty list; references taken before the reset must not be used after it.
    static std::unique_ptr<TFeeList> instance;
    return instance;
}

} // namespace

// ---------------------------------------------------------------------------
// Fees

TFee *TFeeList::Add(std::unique_ptr<TFee> fee)
{
    m_fees.push_back(std::move(fee));
    // Each fee lives on the heap, so the returned pointer stays valid while the vector grows,
    // until Clear.
    return m_fees.back().get();
}

const TFee *TFeeList::FindFee(int number) const
{
    // Linear scan; null when no fee has the number.
    for (const auto &fee : m_fees)
        if (fee->FeeId == number)
            return fee.get();
    return nullptr;
}

void LoadFees(TFeeList &fees, const std::function<QString(int)> &languageText)
{
    // Always emptied first, so that loading twice never lists a fee twice.
    fees.Clear();
    const QString productList = Paths().DataFile(QStringLiteral("net"), QStringLiteral("Formate.inf"));
    if (QFileInfo::exists(productList))
        ReadOptionFees(fees, productList, languageText);
    const QString feesXml = Paths().DataFile(QStringLiteral("net"), QStringLiteral("Fees.xml"));
    if (QFileInfo::exists(feesXml))
        ReadFeesXml(fees, feesXml);
}

TFeeList &Fees()
{
    auto &instance = FeesInstance();
    if (!instance)
        instance = std::make_unique<TFeeList>();
    return *instance;
}

void LoadFees()
{
    // Fills the shared list, taking option fee descriptions from the program's language texts by
    // number.
    LoadFees(Fees(), [](int number) { return Languages().Text(number); });
}

void ResetFees()
{
    FeesInstance().reset();
}

const TFee *FindFee(int number)
{
    return Fees().FindFee(number);
}

// ---------------------------------------------------------------------------
// Hidden options

QList<QObject *> THiddenOption::Controls() const
{
    QList<QObject *> controls;
    // A QPointer turns null once its control is destroyed, so destroyed controls drop out here.
    for (const QPointer<QObject> &control : m_controls)
        if (control)
            controls.append(control.data());
    return controls;
}

THiddenOptionList::THiddenOptionList(THiddenOptionStorage storage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage))
{
}

THiddenOptionList::~THiddenOptionList()
{
    if (!m_storage.Write)
        return;
    // Without a Write callback nothing is stored; otherwise every option's state is written in
    // creation order.
    for (const auto &option : m_options)
        m_storage.Write(option->m_number, option->m_state);
}

THiddenOption *THiddenOptionList::HiddenOption(int number) const
{
    for (const auto &option : m_options)
        if (option->m_number == number)
            return option.get();
    return nullptr;
}

THiddenOption *THiddenOptionList::AddHiddenOption(int number, bool defaultState)
{
    if (THiddenOption *existing = HiddenOption(number))
        return existing;
    // Read is consulted only on creation; for an existing number both the stored state and
    // defaultState are ignored.
    const bool state = m_storage.Read ? m_storage.Read(number, defaultState) : defaultState;
    m_options.push_back(std::unique_ptr<THiddenOption>(new THiddenOption(number, state)));
    return m_options.back().get();
}

QList<const THiddenOption *> THiddenOptionList::Options() const
{
    QList<const THiddenOption *> options;
    for (const auto &option : m_options)
        options.append(option.get());
    return options;
}

void THiddenOptionList::BindControl(THiddenOption *option, QObject *control)
{
    if (!option || !control)
        return;
    // Null entries left by destroyed controls are pruned first, so rebinding recreated controls
    // does not grow the list.
    option->m_controls.removeAll(QPointer<QObject>());
    if (!option->m_controls.contains(control))
        option->m_controls.append(control);
    control->setProperty("checked", option->m_state);
}

void THiddenOptionList::SetOptionState(THiddenOption *option, bool state)
{
    // Setting the bound check boxes reports their change back here; the unchanged
    // state ends that round.
    if (!option || option->m_state == state)
        return;
    option->m_state = state;
    // The storage is written at each change, not only when the list is destroyed.
    if (m_storage.Write)
        m_storage.Write(option->m_number, state);
    for (QObject *control : option->Controls())
        control->setProperty("checked", state);
    Q_EMIT OptionStateChanged(option->m_number, state);
    if (option->m_number == InitMessageOption)
        Q_EMIT InitMessage();
}

THiddenOptionStorage UserSettingsHiddenOptionStorage()
{
    // Both callbacks capture their own copy of the section name; option 7 is stored under the
    // value name "7".
    const QString section = QLatin1String(HiddenOptionsSection);
    return THiddenOptionStorage{
        [section](int number, bool defaultState) {
            return Registry().ReadBool(section, QString::number(number), defaultState);
        },
        [section](int number, bool state) { Registry().WriteBool(section, QString::number(number), state); }};
}

double OptionFeeTotal(const THiddenOptionList &options, const TFeeList &fees)
{
    double total = 0;
    // Example: options 3 and 5 on, 7 off, fee 3 priced 1.5, fee 5 priced 0, no fee 7: the total is
    // 1.5. An option without a matching fee adds nothing.
    for (const THiddenOption *option : options.Options()) {
        if (!option->State())
            continue;
        const TFee *fee = fees.FindFee(option->Number());
        if (fee && fee->FeePrice > 0)
            total += fee->FeePrice;
    }
    return total;
}
