/*
 * Builds the XML order document that goes with an order to the lab. Customer and delivery values
 * are read from an INI customer file, or set one by one, into a map whose keys ignore case. Attach
 * supplies the order lines, the price calculation and the hidden options that are switched on.
 * BuildDocument then walks these sources and adds the DATA elements in a fixed order, and
 * WriteDocument stores the result. Values and Attach must therefore come before a build; with no
 * price calculation attached, currency and fees come from the global catalogue and fee list
 * instead.
 */
#include "order/UOrderInformations.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UNodeDocument.h"
#include "frame/UPlainIniFile.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "order/UVoucher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <climits>
#include <cmath>
#include <stdexcept>

#ifndef KIVO_VERSION
// Used only when the build does not define the version; it becomes the second half of the
// Creator's VERSION1 attribute.
#define KIVO_VERSION "0.0.0"
#endif

namespace {

// Unit name under which AddFees logs a payment or delivery method whose fee could not be written.
const QString kUnit = QStringLiteral("TOrderInformations");

// Builds one element: attributes in the order given.
class TElement
{
public:
    // The new child is added to parent at once, so elements appear in the document in the order
    // the TElement objects are created.
    TElement(TPXmlNode &parent, const QString &name) : m_node(parent.AddChild(name)) {}
    TElement &Attr(const QString &name, const QString &value)
    {
        // Attributes are appended, so the chained order of Attr and Empty calls is the attribute
        // order in the output.
        m_node->AddAttribute(name, value);
        return *this;
    }
    // Writes the attribute with an empty value rather than leaving it out, so the lab always sees
    // the full attribute set.
    TElement &Empty(const QString &name) { return Attr(name, QString()); }
    TPXmlNode &Node() const { return *m_node; }

private:
    // Points into the parent's tree; the element must not outlive the document it was built in.
    TPXmlNode *m_node;
};

// A number the way the running program writes decimals ("." as separator, no trailing zeros).
QString DecimalText(double value)
{
    // Fifteen significant digits in 'g' form drop trailing zeros, e.g. 3.0 gives "3" and 2.5 gives
    // "2.5".
    return QString::number(value, 'g', 15);
}

QString Rounded(double value)
{
    // Half values round away from zero: a voucher percent of 0.125 scaled by 100 gives 12.5 and is
    // written as "13".
    return QString::number(std::llround(value));
}

const TNodeStructure &Origin(const TNodeStructure &part)
{
    // A part split off an order line refers to that line through PartOf; the layout information is
    // kept only on the line itself.
    return part.PartOf ? *part.PartOf : part;
}

// A user's customer file is often UTF-8 without a byte-order mark; the INI reader takes such
// a file as Windows-1252, so it reads a copy that carries the mark.
QString ReadableCustomerFile(const QString &path, QTemporaryDir &scratch)
{
    // Any failure in this function is thrown, and LoadCustomerFile lets it reach its caller, so a
    // customer file that cannot be read stops the whole load.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the customer file " + path.toStdString());
    const QByteArray bytes = file.readAll();
    // A file that already opens with a byte-order mark is read by the INI reader as it is.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return path;
    // Stateless decoding of the whole content at once, so hasError reports any invalid byte
    // sequence anywhere in the file.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 128;
    // A pure ASCII file reads the same either way, and a file that is not valid UTF-8 is left to
    // the INI reader's own reading; only valid UTF-8 with non-ASCII bytes needs the copy.
    if (ascii || utf8.hasError())
        return path;
    if (!scratch.isValid())
        throw std::runtime_error("cannot read the customer file " + path.toStdString());
    // The copy lives in the temporary folder owned by the caller, so it stays readable only while
    // that QTemporaryDir exists.
    const QString copy = scratch.filePath(QStringLiteral("customer.ini"));
    QFile out(copy);
    // A short write counts as a failure: all bytes plus the three of the mark must land in the
    // copy.
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray("\xEF\xBB\xBF") + bytes) != bytes.size() + 3)
        throw std::runtime_error("cannot read the customer file " + path.toStdString());
    return copy;
}

} // namespace

// Collects what every document needs from the program's configuration; the text lookup is wrapped
// so it is asked at build time, not copied now.
TOrderDocumentEnvironment DefaultOrderDocumentEnvironment()
{
    const TIndividualization &config = Individualization();
    TOrderDocumentEnvironment env;
    env.Sid = config.SID;
    env.ProgramVersion = QStringLiteral(KIVO_VERSION);
    env.Version2 = config.VersionText();
    env.NameCat = config.CS_NAMECAT;
    env.Text = [](int number) { return Languages().Text(number); };
    return env;
}

TOrderInformations::TOrderInformations(TOrderDocumentEnvironment env) : m_env(std::move(env))
{}

TOrderInformations::~TOrderInformations() = default;

// --- values ---------------------------------------------------------------------------------------

void TOrderInformations::SetValue(const QString &name, const QString &text)
{
    // Keys are lowercased on the way in and on every lookup, so "CustZip" and "custzip" name one
    // entry and a later write replaces the earlier value.
    m_values.insert(name.toLower(), text);
}

void TOrderInformations::SetIntValue(const QString &name, qint64 value)
{
    // Stores the number as decimal text; there is no separate numeric store.
    SetValue(name, QString::number(value));
}

QString TOrderInformations::GetValue(const QString &name) const
{
    // An unknown name gives an empty string, which the document writes as an empty attribute; use
    // HasValue to tell the two apart.
    return m_values.value(name.toLower());
}

bool TOrderInformations::HasValue(const QString &name) const
{
    return m_values.contains(name.toLower());
}

void TOrderInformations::LoadCustomerFile(const QString &path)
{
    // The scratch folder must live until the INI file below has been read, since the path it
    // returns may point into it.
    QTemporaryDir scratch;
    // The path handed over is either the user's file or its marked copy, chosen by
    // ReadableCustomerFile.
    const TPlainIniFile ini(ReadableCustomerFile(path, scratch));
    if (!ini.Loaded())
        throw std::runtime_error("cannot read the customer file " + path.toStdString());
    LoadCustomerValues(ini);
}

void TOrderInformations::LoadCustomerValues(const TPlainIniFile &ini)
{
    const QString customer = QStringLiteral("Customer");
    const QString delivery = QStringLiteral("Delivery");
    // Only the Customer section is required; a missing Delivery section simply yields no keys.
    if (!ini.SectionExists(customer))
        throw std::runtime_error("the customer file has no section \"Customer\"");
    bool deliveryGiven = false;
    // Customer is read before Delivery, so a key present in both ends up with the Delivery value.
    for (const QString &section : {customer, delivery}) {
        for (const QString &key : ini.Keys(section)) {
            const QString value = ini.ReadString(section, key, QString());
            SetValue(key, value);
            // Any non-empty Delivery value other than alternateDelivery itself counts as an
            // address given, e.g. DelName=Smith alone makes alternateDelivery "1" below.
            if (section == delivery && !value.isEmpty() &&
                key.compare(QStringLiteral("alternateDelivery"), Qt::CaseInsensitive) != 0)
                deliveryGiven = true;
        }
    }
    // The files name the postal code as the addresses do; the document wants it pure.
    for (const QString &prefix : {QStringLiteral("Cust"), QStringLiteral("Del")}) {
        // ZipPure is only filled when it is empty and Zip exists; a ZipPure given in the file is
        // kept as it is.
        if (GetValue(prefix + QStringLiteral("ZipPure")).isEmpty() &&
            HasValue(prefix + QStringLiteral("Zip")))
            SetValue(prefix + QStringLiteral("ZipPure"), GetValue(prefix + QStringLiteral("Zip")));
    }
    // An explicit alternateDelivery in either section wins over the guess from the Delivery
    // values.
    if (!HasValue(QStringLiteral("alternateDelivery")))
        SetValue(QStringLiteral("alternateDelivery"),
                 deliveryGiven ? QStringLiteral("1") : QStringLiteral("0"));
}

// --- sources ------------------------------------------------------------------------------------

void TOrderInformations::Attach(const QList<const TNodeStructure *> &orderItems,
                                const TPriceCalculation &prices)
{
    // The lines and the price calculation are kept by pointer, so both must outlive every later
    // BuildDocument or WriteDocument.
    m_items = orderItems;
    m_prices = &prices;
    // Options of an earlier Attach are dropped first, so calling Attach again does not pile up
    // option numbers.
    m_options.clear();
    // Only hidden options whose state is on are kept; their numbers feed both the option fees and
    // the first NonPrintDefaults element.
    if (const THiddenOptionList *options = prices.HiddenOptions())
        for (const THiddenOption *option : options->Options())
            if (option->State())
                m_options.append(option->Number());
}

void TOrderInformations::Attach(const TOrderList &order, const TPriceCalculation &prices)
{
    // Uses the order's current lines as they are at this moment; lines added to the order later
    // are not seen.
    Attach(order.ConstLines(), prices);
}

// --- helpers ------------------------------------------------------------------------------------

QString TOrderInformations::Plain(const QString &name) const
{
    // Values are returned as stored; the document writer does any escaping itself.
    return GetValue(name);
}

// Customer and delivery values reach the lab escaped once more than the writer does it.
QString TOrderInformations::Escaped(const QString &name) const
{
    return XmlEscape(GetValue(name));
}

// Example: 1970-01-02 00:00:10.900 gives one day times 86400 plus 10 seconds, 86410; milliseconds
// are cut off, not rounded.
qint64 TOrderInformations::LocalTimeStamp(const QDateTime &localTime)
{
    // Computed from the wall-clock date and time themselves, so no time zone or process-wide
    // date setting enters.
    if (!localTime.isValid())
        return 0;
    // The epoch's Julian day is computed once and reused on every call.
    static const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    const qint64 days = localTime.date().toJulianDay() - epochDay;
    return days * 86400 + localTime.time().msecsSinceStartOfDay() / 1000;
}

QString TOrderInformations::PriceText(double value)
{
    return FormatPrice(value);
}

QString TOrderInformations::FeePriceText(double value)
{
    // Three decimals are always written, e.g. 4.5 gives "4.500"; any comma is turned into a dot so
    // the lab reads a decimal point.
    return QString::asprintf("%2.3f", value).replace(QLatin1Char(','), QLatin1Char('.'));
}

// The copies of the whole order for the part's product: its own counter, else that of a
// product entry of the same name with copies ordered.
int TOrderInformations::OrderedCountOf(const TNodeStructure &part) const
{
    const TFormatSpecification *product = part.Product();
    if (!product)
        return 0;
    // Without an attached price calculation there is no catalogue to search, so the product's own
    // counter is returned even when it is zero.
    if (product->OrderedCount > 0 || !m_prices)
        return product->OrderedCount;
    // Example: the part's product has OrderedCount 0 and a catalogue product of the same name has
    // 12, so 12 is used for pricing every line of that product.
    for (const TFormatSpecification *other : m_prices->CatalogueInUse().AllProducts())
        if (other->Name == product->Name && other->OrderedCount > 0)
            return other->OrderedCount;
    return 0;
}

// --- the document ---------------------------------------------------------------------------------

void TOrderInformations::AddCreator(TPXmlNode &data) const
{
    // Every Creator attribute is written even when empty; only AppKind, CLIENTTYPE, the two
    // versions and LANG carry values.
    TElement(data, QStringLiteral("Creator"))
        .Empty(QStringLiteral("Name"))
        .Empty(QStringLiteral("ID"))
        .Empty(QStringLiteral("SID"))
        .Empty(QStringLiteral("GID"))
        .Attr(QStringLiteral("AppKind"), QStringLiteral("1"))
        .Empty(QStringLiteral("COOPID"))
        .Attr(QStringLiteral("CLIENTTYPE"), QStringLiteral("1"))
        .Empty(QStringLiteral("LABID"))
        .Attr(QStringLiteral("VERSION1"), m_env.Sid + QLatin1Char(' ') + m_env.ProgramVersion)
        .Attr(QStringLiteral("VERSION2"), m_env.Version2)
        .Empty(QStringLiteral("Land"))
        .Attr(QStringLiteral("LANG"), Plain(QStringLiteral("Lang")));
}

void TOrderInformations::AddDealer(TPXmlNode &data) const
{
    // "AdderssLine3" is the lab's own spelling.
    TElement(data, QStringLiteral("Dealer"))
        .Empty(QStringLiteral("GroupID"))
        .Attr(QStringLiteral("ID"), Plain(QStringLiteral("ShopNR")))
        .Attr(QStringLiteral("Title"), Plain(QStringLiteral("ShopTitle")))
        .Attr(QStringLiteral("Name"), Plain(QStringLiteral("ShopName")))
        .Attr(QStringLiteral("FirstName"), Escaped(QStringLiteral("DelFirstName")))
        .Attr(QStringLiteral("AddressLine1"), Plain(QStringLiteral("ShopAddressLine1")))
        .Attr(QStringLiteral("AddressLine2"), Plain(QStringLiteral("ShopAddressLine2")))
        .Attr(QStringLiteral("AdderssLine3"), Plain(QStringLiteral("ShopAddressLine3")))
        .Attr(QStringLiteral("Zip"), Plain(QStringLiteral("ShopZip")))
        .Attr(QStringLiteral("City"), Plain(QStringLiteral("ShopCity")))
        .Attr(QStringLiteral("Country"), Plain(QStringLiteral("ShopLand")))
        .Attr(QStringLiteral("LANDID"), Plain(QStringLiteral("ShopLandID")))
        .Attr(QStringLiteral("State"), Plain(QStringLiteral("ShopState")))
        .Attr(QStringLiteral("Phone"), Plain(QStringLiteral("ShopPhone")))
        .Attr(QStringLiteral("EMail"), Plain(QStringLiteral("ShopEmail")))
        .Attr(QStringLiteral("StateText"), Plain(QStringLiteral("ShopState")))
        .Attr(QStringLiteral("StateID"), Plain(QStringLiteral("ShopStateID")));
}

void TOrderInformations::AddOrder(TPXmlNode &data, const QDateTime &now) const
{
    TElement order(data, QStringLiteral("Order"));
    // TimeStamp is always "0"; only LocalTimeStamp carries the seconds computed from the
    // wall-clock time.
    order.Attr(QStringLiteral("ID"), Plain(QStringLiteral("ORDERID")))
        .Attr(QStringLiteral("TAN"), Plain(QStringLiteral("TAN")))
        .Attr(QStringLiteral("Date"), now.date().toString(QStringLiteral("dd.MM.yyyy")))
        .Attr(QStringLiteral("Time"), now.time().toString(QStringLiteral("HH:mm:ss")))
        .Attr(QStringLiteral("TimeStamp"), QStringLiteral("0"))
        .Attr(QStringLiteral("LocalTimeStamp"), QString::number(LocalTimeStamp(now)));
    TPXmlNode &node = order.Node();
    node.AddChild(QStringLiteral("OrderInfo"));
    // The four method fields are child elements with text, not attributes, and are written
    // unescaped.
    for (const char *name : {"ShippingMethod", "ShippingKind", "PaymentMethod", "PaymentKind"})
        node.AddChild(QString::fromLatin1(name), Plain(QString::fromLatin1(name)));
    node.AddChild(QStringLiteral("VENDORID"), Escaped(QStringLiteral("VENDORID")));
    node.AddChild(QStringLiteral("PARENTVENDORID"), Escaped(QStringLiteral("PARENTVENDORID")));
}

void TOrderInformations::AddCustomer(TPXmlNode &data) const
{
    TElement(data, QStringLiteral("Customer"))
        .Empty(QStringLiteral("ID"))
        .Attr(QStringLiteral("Company"), Escaped(QStringLiteral("CustCompany")))
        .Attr(QStringLiteral("Salut"), Escaped(QStringLiteral("CustGender")))
        .Attr(QStringLiteral("Name"), Escaped(QStringLiteral("CustName")))
        .Attr(QStringLiteral("FirstName"), Escaped(QStringLiteral("CustFirstName")))
        .Attr(QStringLiteral("AddressLine1"), Escaped(QStringLiteral("CustStreet")))
        .Attr(QStringLiteral("AddressLine2"), Escaped(QStringLiteral("CustAddress2")))
        .Attr(QStringLiteral("AdderssLine3"), Escaped(QStringLiteral("CustAddress3")))
        .Attr(QStringLiteral("Zip"), Escaped(QStringLiteral("CustZipPure")))
        .Attr(QStringLiteral("City"), Escaped(QStringLiteral("CustCity")))
        .Attr(QStringLiteral("Country"), Escaped(QStringLiteral("CustLand")))
        .Attr(QStringLiteral("LANDID"), Escaped(QStringLiteral("CustLandID")))
        .Attr(QStringLiteral("State"), Escaped(QStringLiteral("CustState")))
        .Attr(QStringLiteral("Phone"), Escaped(QStringLiteral("CustPhone")))
        .Attr(QStringLiteral("EMail"), Escaped(QStringLiteral("CustEmail")))
        .Attr(QStringLiteral("StateText"), Escaped(QStringLiteral("CustState")))
        .Attr(QStringLiteral("StateID"), Escaped(QStringLiteral("CustStateID")));
}

void TOrderInformations::AddLab(TPXmlNode &data) const
{
    // The smallest product group among the lines becomes SubLab; with no line that has a product
    // the value stays INT_MAX and 2147483647 is written.
    int subLab = INT_MAX;
    for (const TNodeStructure *line : m_items)
        if (const TFormatSpecification *product = line->Product())
            subLab = std::min(subLab, product->ProductGroup);
    TElement(data, QStringLiteral("Lab"))
        .Attr(QStringLiteral("ID"), QStringLiteral("0"))
        .Attr(QStringLiteral("SubLab"), QString::number(subLab));
}

void TOrderInformations::AddImages(TPXmlNode &data) const
{
    TElement images(data, QStringLiteral("Images"));
    images.Attr(QStringLiteral("Count"), QStringLiteral("0"))
        .Attr(QStringLiteral("BaseURL"), QStringLiteral("0"));
    // The parts live only while the document is built.
    TOrderItemSplitter splitter;
    const auto parts = splitter.Split(m_items);
    // Parts are numbered from zero here; AddImage writes ID as n + 1 and LFDNR as n.
    for (size_t n = 0; n < parts.size(); ++n)
        AddImage(images.Node(), *parts[n], int(n));
}

// Example for n = 2: ID "3", LFDNR "2", and a picture "photo.jpg" is written as Filename
// "3-photo.jpg" after percent encoding.
void TOrderInformations::AddImage(TPXmlNode &images, const TNodeStructure &part, int n) const
{
    TElement image(images, QStringLiteral("Image"));
    image.Attr(QStringLiteral("ID"), QString::number(n + 1))
        .Attr(QStringLiteral("Copies"), QString::number(part.Copies()))
        .Empty(QStringLiteral("Backprint"))
        .Attr(QStringLiteral("LFDNR"), QString::number(n));
    TPXmlNode &node = image.Node();
    node.AddChild(QStringLiteral("URL"));

    TElement picture(node, QStringLiteral("Picture"));
    // Layout lines name the fixed file Layout.xml, and their Layout attribute carries only the
    // last part of the layout folder's cleaned path.
    if (part.IsLayoutLine()) {
        picture.Attr(QStringLiteral("Filename"), QStringLiteral("Layout.xml"))
            .Attr(QStringLiteral("OrigName"), QStringLiteral("Layout.xml"));
        if (const ILineLayout *layout = Origin(part).LayoutInfo.get())
            picture.Attr(QStringLiteral("Layout"), QFileInfo(QDir::cleanPath(layout->Folder())).fileName());
        picture.Attr(QStringLiteral("Type"), QStringLiteral("xml/xml"));
    } else {
        // The source file is preferred; the picture path is used only when no source path is set.
        const QString source = part.SourcePath.isEmpty() ? part.PicturePath : part.SourcePath;
        picture
            .Attr(QStringLiteral("Filename"),
                  PercentEncode(QString::number(n + 1) + QLatin1Char('-') + QFileInfo(source).fileName()))
            .Attr(QStringLiteral("OrigName"), QFileInfo(part.DisplayName).fileName())
            .Empty(QStringLiteral("Type"))
            .Empty(QStringLiteral("Layout"));
    }
    picture.Empty(QStringLiteral("ImageID"));

    const TFormatSpecification *product = part.Product();
    double single = 0;
    double total = 0;
    QString sizeId;
    QString sizeName;
    if (product) {
        // Tier pricing takes the unit price and code of the part's own tier and multiplies by the
        // part's own copies.
        if (product->TierMode != 0) {
            single = product->TierUnitPrice(part.TierIndex);
            total = single * part.Copies();
            sizeId = product->TierCode(part.TierIndex);
        } else {
            // Every line of the product carries the product's total over the whole order.
            const int q = OrderedCountOf(part);
            // Example: 30 copies ordered over the whole order at a unit price of 0.20 give Single
            // 0.20 and Total 6.00 on every line of that product, whatever the line's own copies.
            single = product->UnitPriceFor(q);
            total = single * q;
            sizeId = product->CodeFor(q);
        }
        // With NameCat set and a first category present, the size name is "Category1 Category2";
        // otherwise the product name is used.
        sizeName = m_env.NameCat && !product->Category1.isEmpty()
                       ? product->Category1 + QLatin1Char(' ') + product->Category2
                       : product->Name;
    }
    TElement(node, QStringLiteral("Price"))
        .Attr(QStringLiteral("Single"), PriceText(single))
        .Attr(QStringLiteral("Total"), PriceText(total));
    TElement(node, QStringLiteral("Size"))
        .Attr(QStringLiteral("ID"), sizeId)
        .Attr(QStringLiteral("Name"), sizeName);
    TElement(node, QStringLiteral("FileInfo"))
        .Empty(QStringLiteral("MD5"))
        .Attr(QStringLiteral("Units"), QStringLiteral("Bytes"))
        .Attr(QStringLiteral("Size"), QStringLiteral("0"));
    // When the lab is not asked to crop, Option is "0" and all four coordinates are written as 0,
    // whatever the part's crop rectangle holds.
    const bool crop = part.LabCrop;
    const auto coordinate = [crop](int value) { return QString::number(crop ? value : 0); };
    TElement(node, QStringLiteral("Crop"))
        .Attr(QStringLiteral("Option"), crop ? QStringLiteral("1") : QStringLiteral("0"))
        .Attr(QStringLiteral("Left"), coordinate(part.CropRect.Left))
        .Attr(QStringLiteral("Top"), coordinate(part.CropRect.Top))
        .Attr(QStringLiteral("Right"), coordinate(part.CropRect.Right))
        .Attr(QStringLiteral("Bottom"), coordinate(part.CropRect.Bottom));
    node.AddChild(QStringLiteral("NonPrint"));
}

void TOrderInformations::AddVoucher(TPXmlNode &data) const
{
    // A voucher set on this object takes precedence over the voucher manager's current one.
    const TOrderVoucher v = m_voucher ? *m_voucher : VoucherManager().OrderVoucher();
    // Class 5 vouchers are written only once applied and use nested elements; class 4 uses
    // attributes and is written whether applied or not; any other kind adds no Vouchers element.
    if (v.Kind == 5 && v.Applied) {
        TPXmlNode *voucher = data.AddChild(QStringLiteral("Vouchers"))->AddChild(QStringLiteral("Voucher"));
        voucher->AddAttribute(QStringLiteral("CLASS"), QStringLiteral("5"));
        QString code = v.Code;
        // Spaces and hyphens are stripped, e.g. "AB-12 34" becomes "AB1234".
        code.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        voucher->AddChild(QStringLiteral("TEXT"), code);
        voucher->AddChild(QStringLiteral("ID"), v.VoucherId);
        voucher->AddChild(QStringLiteral("DESCRIPTION"), v.Description);
        voucher->AddChild(QStringLiteral("PIN"), v.Pin);
        TPXmlNode *productUse = voucher->AddChild(QStringLiteral("PRODUCT"))->AddChild(QStringLiteral("USE"));
        productUse->AddChild(QStringLiteral("FREEPRINTS"), QString::number(v.FreePrintsUsed));
        productUse->AddChild(QStringLiteral("VALUE"), DecimalText(v.ProductValueUsed));
        voucher->AddChild(QStringLiteral("ORDER"))
            ->AddChild(QStringLiteral("USE"))
            ->AddChild(QStringLiteral("VALUE"), DecimalText(v.OrderValueUsed));
    } else if (v.Kind == 4) {
        TElement voucher(*data.AddChild(QStringLiteral("Vouchers")), QStringLiteral("Voucher"));
        voucher.Attr(QStringLiteral("Class"), QStringLiteral("4"))
            .Attr(QStringLiteral("Event"), v.Event)
            .Attr(QStringLiteral("ID"), v.Code)
            .Attr(QStringLiteral("From"), v.From)
            .Attr(QStringLiteral("Till"), v.Till)
            .Empty(QStringLiteral("Serial"))
            .Attr(QStringLiteral("Description"), v.DescriptionText)
            .Attr(QStringLiteral("Expired"), QStringLiteral("0"));
        TElement(voucher.Node(), QStringLiteral("Product"))
            .Attr(QStringLiteral("ID"), v.ProductId)
            .Attr(QStringLiteral("Count"), QString::number(v.PrintsUsed))
            .Attr(QStringLiteral("FreePrints"), QString::number(v.FreePrints))
            .Attr(QStringLiteral("Percent"), Rounded(v.ProductPercent * 100))
            .Attr(QStringLiteral("Value"), Rounded(v.ProductValue * 100))
            .Empty(QStringLiteral("BasePrice"));
        TElement(voucher.Node(), QStringLiteral("Order"))
            .Attr(QStringLiteral("Percent"), Rounded(v.OrderPercent * 100))
            .Attr(QStringLiteral("Value"), Rounded(v.OrderValue * 100));
    }
}

void TOrderInformations::AddDelivery(TPXmlNode &data) const
{
    const QString alternate = Plain(QStringLiteral("alternateDelivery"));
    TElement delivery(data, QStringLiteral("Delivery"));
    // Without an alternate delivery only Use="0" is written and none of the address attributes.
    if (alternate.isEmpty() || alternate == QLatin1String("0")) {
        delivery.Attr(QStringLiteral("Use"), QStringLiteral("0"));
        return;
    }
    delivery.Attr(QStringLiteral("Use"), QStringLiteral("1"))
        .Empty(QStringLiteral("ID"))
        .Attr(QStringLiteral("Company"), Escaped(QStringLiteral("DelCompany")))
        .Attr(QStringLiteral("Salut"), Escaped(QStringLiteral("DelGender")))
        .Attr(QStringLiteral("Name"), Escaped(QStringLiteral("DelName")))
        .Attr(QStringLiteral("FirstName"), Escaped(QStringLiteral("DelFirstName")))
        .Attr(QStringLiteral("AddressLine1"), Escaped(QStringLiteral("DelStreet")))
        .Attr(QStringLiteral("AddressLine2"), Escaped(QStringLiteral("DelAddress2")))
        .Attr(QStringLiteral("AddressLine3"), Escaped(QStringLiteral("DelAddress3")))
        .Attr(QStringLiteral("Zip"), Escaped(QStringLiteral("DelZipPure")))
        .Attr(QStringLiteral("City"), Escaped(QStringLiteral("DelCity")))
        .Attr(QStringLiteral("Country"), Escaped(QStringLiteral("DelLand")))
        .Attr(QStringLiteral("LANDID"), Escaped(QStringLiteral("DelLandID")))
        .Attr(QStringLiteral("State"), Escaped(QStringLiteral("DelState")))
        .Attr(QStringLiteral("Phone"), Escaped(QStringLiteral("DelPhone")))
        .Attr(QStringLiteral("EMail"), Escaped(QStringLiteral("DelEmail")))
        .Attr(QStringLiteral("StateText"), Escaped(QStringLiteral("DelState")))
        .Attr(QStringLiteral("StateID"), Escaped(QStringLiteral("DelStateID")));
}

void TOrderInformations::AddFees(TPXmlNode &data) const
{
    TPXmlNode *fees = data.AddChild(QStringLiteral("Fees"));
    // Every attribute of a fee is escaped here, and count is always 1.
    const auto fee = [fees](const QString &type, const QString &name, const QString &productId,
                            double price) {
        TElement(*fees, QStringLiteral("Fee"))
            .Attr(QStringLiteral("type"), XmlEscape(type))
            .Attr(QStringLiteral("name"), XmlEscape(name))
            .Attr(QStringLiteral("prodid"), XmlEscape(productId))
            .Attr(QStringLiteral("price"), XmlEscape(FeePriceText(price)))
            .Attr(QStringLiteral("count"), XmlEscape(QStringLiteral("1")));
    };
    const TFeeList &list = m_prices ? m_prices->FeesInUse() : Fees();
    for (const int number : m_options) {
        const TFee *optionFee = list.FindFee(number);
        // Options whose fee is unknown or not priced above zero add no Fee element.
        if (optionFee && optionFee->FeePrice > 0)
            fee(QString::number(optionFee->FeeId), optionFee->Description, optionFee->FeeProductId,
                optionFee->FeePrice);
    }
    bool ok = false;
    // A decimal comma is accepted, e.g. "2,50" is read as 2.5; text that does not parse or is zero
    // adds no transfer fee.
    const double transfer =
        Plain(QStringLiteral("Transfer")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (ok && transfer > 0) {
        const TFee *transferFee = list.FindFee(TransferFeeId);
        // Type 12 marks the transfer fee; the product id falls back to "0" when the fee list has
        // no transfer fee.
        fee(QStringLiteral("12"), m_env.LanguageText(343),
            transferFee ? transferFee->FeeProductId : QStringLiteral("0"), transfer);
    }
    // A method that cannot be written leaves its fee out; the order still goes.
    const auto methodFee = [&](const std::optional<TOrderMethod> &method, const QString &type) {
        try {
            if (method && method->Costs > 0)
                fee(type, method->Name, method->FeeProductId, method->Costs);
        } catch (const std::exception &e) {
            LogFile().LogException(kUnit, QStringLiteral("AddFees"), QString::fromLocal8Bit(e.what()));
        }
    };
    // Payment is written as type 10 and delivery as type 11; a method that is unset or costs
    // nothing adds no fee.
    methodFee(m_payment, QStringLiteral("10"));
    methodFee(m_delivery, QStringLiteral("11"));
}

void TOrderInformations::AddNonPrintDefaults(TPXmlNode &data) const
{
    // The first NonPrintDefaults element lists every option switched on at Attach, each with value
    // 1.
    TPXmlNode *options = data.AddChild(QStringLiteral("NonPrintDefaults"));
    for (const int number : m_options)
        TElement(*options, QStringLiteral("Option"))
            .Attr(QStringLiteral("type"), QString::number(number))
            .Attr(QStringLiteral("value"), QStringLiteral("1"));
    // A second NonPrintDefaults element is always added, empty unless the customer value optimage
    // is "1", in which case it holds option type 7.
    TPXmlNode *image = data.AddChild(QStringLiteral("NonPrintDefaults"));
    if (Plain(QStringLiteral("optimage")) == QLatin1String("1"))
        TElement(*image, QStringLiteral("Option"))
            .Attr(QStringLiteral("type"), QStringLiteral("7"))
            .Attr(QStringLiteral("value"), QStringLiteral("1"));
}

std::unique_ptr<TPXmlDocument> TOrderInformations::BuildDocument() const
{
    auto document = std::make_unique<TPXmlDocument>();
    TPXmlNode &data = *document->CreateRoot()->AddChild(QStringLiteral("DATA"));
    // A fixed timestamp set on this object replaces the current time, so Date, Time and
    // LocalTimeStamp can be reproduced.
    const QDateTime now = m_timestamp.value_or(QDateTime::currentDateTime());

    // The calls below fix the order of the DATA children in the output; moving one moves its
    // element in the document.
    AddCreator(data);
    AddDealer(data);
    AddOrder(data, now);
    AddCustomer(data);
    // The currency follows the attached price calculation, else the global catalogue's.
    const QString currency = m_prices ? m_prices->AmountFormat().Currency : Catalogue().Info().Currency;
    TElement(data, QStringLiteral("Price")).Attr(QStringLiteral("Cur"), currency);
    AddLab(data);
    AddImages(data);
    TElement(data, QStringLiteral("CreditCard")).Attr(QStringLiteral("available"), QStringLiteral("0"));
    data.AddChild(QStringLiteral("ExtraInfo"));
    AddVoucher(data);
    AddDelivery(data);
    data.AddChild(QStringLiteral("Payment"));
    data.AddChild(QStringLiteral("Shipping"));
    AddFees(data);
    AddNonPrintDefaults(data);

    // The accounting block is a fixed skeleton of empty elements; no tax or sum is computed here.
    TPXmlNode *accounting = data.AddChild(QStringLiteral("ACCOUNTING"));
    accounting->AddChild(QStringLiteral("TAXES"))
        ->AddChild(QStringLiteral("TAXEMODEL"))
        ->AddChild(QStringLiteral("ID"));
    TPXmlNode *total = accounting->AddChild(QStringLiteral("SUMS"))->AddChild(QStringLiteral("TOTAL"));
    for (const char *name : {"TAXESINCLUDED", "TAXESEXCLUDED", "TAXES", "DISCOUNT"})
        total->AddChild(QString::fromLatin1(name));
    return document;
}

void TOrderInformations::WriteDocument(const QString &targetPath, bool privateFile) const
{
    // The document is built anew on every write, so it reflects the values and attached sources at
    // the time of the call.
    const std::unique_ptr<TPXmlDocument> document = BuildDocument();
    WriteNodeDocument(*document, targetPath, privateFile);
}
