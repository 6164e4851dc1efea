/*
 * Checks the order document that TOrderInformations writes for the lab. The OrderDocument fixture
 * builds an order through TOrderTestBase and prices it with a TPriceCalculation wired to a
 * catalogue, a fee list and hidden options. Tests then attach that order and its prices to a
 * TOrderInformations, set named values, a payment and delivery method and a voucher, and either
 * inspect the built node tree or write the file and compare it with expected XML through
 * CompareXmlFields. The last tests cover timestamps, price formatting and loading customer files,
 * which run without an order.
 */
#include "XmlFields.h"
#include "order_support.h"

#include "catalogue/UFee.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/PXmlModel.h"
#include "order/UOrderInformations.h"
#include "platform/UCodePage.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Layout stub for the photo-book line: only Folder carries a value, and the last component of that
// folder shows up as the book image's Layout attribute in the expected document.
class TFakeLayout : public ILineLayout
{
public:
    explicit TFakeLayout(QString folder) : m_folder(std::move(folder)) {}
    QString Folder() const override { return m_folder; }
    QString MainFileName() const override { return QStringLiteral("layout.xml"); }
    QStringList PlacedPictures() const override { return {}; }
    bool HasMainArea() const override { return false; }
    QSizeF MainAreaSize() const override { return {}; }

private:
    QString m_folder;
};

// A small order: two lines of one plain product (3 and 5 copies), a poster line of a
// tier-mode product that is cut into two tier parts, a photo book; customer, delivery and
// dealer values with characters the XML must escape; option, transfer, payment and delivery
// fees; a free-print voucher.
class OrderDocument : public ::testing::Test, public TOrderTestBase
{
protected:
    // Registers three products and the groups that may share an order, loads the catalogue, adds
    // fees and hidden options, and wires m_prices so tests can hand it to Attach without further
    // setup.
    OrderDocument()
    {
        // Limit1 8 with Price1 0.40 and Code1 102: the fixture's two print lines have 3 + 5 = 8
        // copies, so both are written with Size ID 102, Single 0.40 and Total 8 × 0.40 = 3.20.
        TFormatSpecification &print = AddProduct(QStringLiteral("101"), 10, 15, 0.50);
        print.Limit1 = 8;
        print.Price1 = 0.40;
        print.Code1 = QStringLiteral("102");
        print.ProductGroup = 7;
        print.Name = QStringLiteral("Print 10x15");
        print.Category1 = QStringLiteral("Prints");
        print.Category2 = QStringLiteral("10x15");
        TFormatSpecification &poster = AddProduct(QStringLiteral("201"), 20, 30, 1.00);
        // In tier mode the 12-copy poster line is written as two images: 9 copies at 1.00 (Total
        // 9.00, ID 201) and 3 copies at 0.80 (Total 2.40, ID 202).
        poster.TierMode = 1;
        poster.Limit1 = 10;
        poster.Price1 = 0.80;
        poster.Code1 = QStringLiteral("202");
        poster.ProductGroup = 3;
        poster.Name = QStringLiteral("Poster");
        TFormatSpecification &book = AddProduct(QStringLiteral("301"), 21, 28, 20.00);
        // LayoutKind 1 makes the book line appear as a Layout.xml image of type xml/xml rather
        // than a picture.
        book.LayoutKind = 1;
        book.ProductGroup = 9;
        book.Name = QStringLiteral("Book");
        Order().Compatibilities().Add(3, 7);
        Order().Compatibilities().Add(3, 9);
        Order().Compatibilities().Add(7, 9);

        TCatalogueEnvironment catalogueEnv;
        catalogueEnv.ConfigCurrency = QStringLiteral("EUR");
        // The configured currency EUR is what the document writes as Price Cur.
        m_catalogue.Load(0, false, catalogueEnv);

        // Option fee 3 has a price, so it appears under Fees; fee 4 costs 0 and only shows up in
        // NonPrintDefaults.
        AddFee(3, QStringLiteral("Index & print"), 1.5, QStringLiteral("F3"));
        AddFee(4, QStringLiteral("Free option"), 0, QStringLiteral("F4"));
        // Fee 12 has no name, so the document takes it from Text(343), and its price comes from
        // the "Transfer" value rather than from FeePrice.
        AddFee(12, QString(), 0, QStringLiteral("F12"));
        // Hidden options 1 to 5 start off; only 3 and 4 are then switched on, which gives the
        // first NonPrintDefaults block its two entries.
        for (int n = 1; n <= 5; ++n)
            m_options.AddHiddenOption(n, false);
        m_options.SetOptionState(m_options.HiddenOption(4), true);
        m_options.SetOptionState(m_options.HiddenOption(3), true);
        m_prices.SetCatalogue(&m_catalogue);
        m_prices.SetFees(&m_fees);
        m_prices.SetHiddenOptions(&m_options);
    }

    // Every fee added here is an option fee, keyed by number, with its own product id that the
    // document writes as prodid.
    void AddFee(int number, const QString &name, double price, const QString &productId)
    {
        auto fee = std::make_unique<TFee>();
        fee->FeeId = number;
        fee->Description = name;
        fee->FeePrice = price;
        fee->FeeProductId = productId;
        fee->IsOptionFee = true;
        m_fees.Add(std::move(fee));
    }

    // Each line is a 3000×2000 picture; the call must add exactly one line, which is taken as the
    // last one. LabCrop is cleared so the crop is written as zeros unless a test sets it again.
    TNodeStructure *AddLine(const QString &file, const QString &code, int copies)
    {
        const auto result = Order().AddPictures({Picture(file, 3000, 2000)}, code, copies);
        EXPECT_EQ(result.Added, 1) << file.toStdString();
        TNodeStructure *line = Order().Line(Order().Count() - 1);
        line->LabCrop = false;
        return line;
    }

    void BuildFixtureOrder()
    {
        // The file name has a space and a hash, which the expected Filename shows percent-encoded
        // behind the line number: "1-a%20b%231.jpg".
        TNodeStructure *first = AddLine(QStringLiteral("pics/a b#1.jpg"), QStringLiteral("101"), 3);
        first->LabCrop = true;
        // LabCrop true writes Crop Option 1 with this rectangle as Left, Top, Right, Bottom.
        first->CropRect = TCropRect{10, 20, 310, 220};
        TNodeStructure *second = AddLine(QStringLiteral("pics/b.jpg"), QStringLiteral("101"), 5);
        // With a SourcePath set, the written Filename is built from that file, "2-2_b.jpg", while
        // OrigName still comes from the picture.
        second->SourcePath = Folders.Root() + QStringLiteral("/PCSFiles/2_b.jpg");
        second->CropRect = TCropRect{1, 2, 3, 4}; // not cropped by the lab: written as zeros
        // Both tier parts of this poster line are written with the same picture name and
        // consecutive IDs 3 and 4.
        AddLine(QString::fromUtf8("pics/\xC3\x84 x.jpg"), QStringLiteral("201"), 12);
        // The book does not pass through AddLine, so its LabCrop is not cleared; the expected
        // document shows Crop Option 1 with zero edges.
        TNodeStructure *book = Order().AddEmptyLine(QStringLiteral("301"), 1, true, false);
        ASSERT_NE(book, nullptr);
        book->LayoutInfo =
            std::make_unique<TFakeLayout>(Folders.Root() + QStringLiteral("/tmp/1700000000000/"));
    }

    // Values are named case-insensitively. Several of them contain &, quotes, angle brackets or an
    // apostrophe, which the expected document shows escaped twice.
    void SetFixtureValues(TOrderInformations &info)
    {
        const std::pair<const char *, const char *> values[] = {
            {"ORDERID", "100042"},
            {"TAN", "T-77"},
            {"Lang", "de"},
            {"ShippingMethod", "2"},
            {"ShippingKind", "1"},
            {"PaymentMethod", "5"},
            {"PaymentKind", "3"},
            {"VENDORID", "V&1"},
            {"PARENTVENDORID", "P1"},
            {"Transfer", "2,5"},
            {"optimage", "1"},
            {"CustGender", "Frau"},
            {"CustName", "M\xC3\xBCller & S\xC3\xB6hne"},
            {"CustFirstName", "Eva \"Evi\""},
            {"CustStreet", "Weg <3>"},
            {"CustAddress3", "c/o O'Neil"},
            {"CustZipPure", "12345"},
            {"CustCity", "K\xC3\xB6ln"},
            {"CustLand", "Deutschland"},
            {"CustLandID", "1"},
            {"CustPhone", "0221"},
            {"CustEmail", "eva@example.org"},
            {"CustStateID", "0"},
            {"alternateDelivery", "1"},
            {"DelName", "Schmidt & Co"},
            {"DelFirstName", "Jo"},
            {"DelStreet", "Hof 1"},
            {"DelZipPure", "50667"},
            {"DelCity", "K\xC3\xB6ln"},
            {"DelLand", "Deutschland"},
            {"DelLandID", "1"},
            {"ShopNR", "4711"},
            {"ShopTitle", "Foto & Co"},
            {"ShopName", "Markt"},
            {"ShopAddressLine1", "Platz 1"},
            {"ShopZip", "10115"},
            {"ShopCity", "Berlin"},
            {"ShopLand", "Deutschland"},
            {"ShopLandID", "1"},
            {"ShopPhone", "030"},
            {"ShopEmail", "shop@example.org"},
            {"ShopStateID", "0"},
        };
        // Keys and values are taken as UTF-8 so the non-ASCII names reach the document unchanged.
        for (const auto &[name, value] : values)
            info.SetValue(QString::fromUtf8(name), QString::fromUtf8(value));
        // The payment and delivery methods carry their own fee product and price, written as Fee
        // type 10 (1.950) and type 11 (4.900) after the option and transfer fees.
        info.SetPaymentMethod(
            TOrderMethod{QStringLiteral("5"), QStringLiteral("Nachnahme"), QStringLiteral("F10"), 1.95});
        info.SetDeliveryMethod(
            TOrderMethod{QStringLiteral("2"), QStringLiteral("DHL"), QStringLiteral("F11"), 4.9});
        // An applied kind-5 voucher is written in the newer upper-case form; its code loses the
        // dash and the space, giving TEXT AB1234.
        TOrderVoucher voucher;
        voucher.Kind = 5;
        voucher.Applied = true;
        voucher.Code = QStringLiteral("AB-12 34");
        voucher.VoucherId = QStringLiteral("9");
        voucher.Description = QStringLiteral("Ten free");
        voucher.Pin = QStringLiteral("0000");
        voucher.FreePrintsUsed = 10;
        voucher.ProductValueUsed = 4.5;
        info.SetVoucher(voucher);
        // This wall-clock time is written as Date and Time and as LocalTimeStamp 1772373909, while
        // TimeStamp stays 0.
        info.SetTimestamp(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)));
    }

    // Sid and ProgramVersion are joined with a space into VERSION1, and Version2 is copied to
    // VERSION2.
    TOrderDocumentEnvironment Environment(bool nameCat = true)
    {
        TOrderDocumentEnvironment env;
        env.Sid = QStringLiteral("KIVO:1.2.3.4");
        env.ProgramVersion = QStringLiteral("0.1.0");
        env.Version2 = QStringLiteral("V2");
        // With NameCat the Size name is Category1 and Category2 joined by a space ("Prints
        // 10x15"); without it the product Name is used.
        env.NameCat = nameCat;
        // Text 343 is the name of fee 12; every other number gets a placeholder text, so a wrong
        // lookup would show up in the comparison.
        env.Text = [](int number) {
            return number == 343 ? QStringLiteral("Transfer & handling")
                                 : QStringLiteral("text %1").arg(number);
        };
        return env;
    }

    // Writes to om.xml under the test root and returns the raw bytes, so the byte order mark and
    // the escaping can be checked.
    QByteArray Written(const TOrderInformations &info)
    {
        const QString target = Folders.Root() + QStringLiteral("/om.xml");
        info.WriteDocument(target);
        return ReadFileBytes(target);
    }

    TCatalogue m_catalogue;
    TFeeList m_fees;
    // The storage reports each option in the state it was asked for and stores nothing, so
    // SetOptionState only affects this list.
    THiddenOptionList m_options{
        THiddenOptionStorage{[](int, bool state) { return state; }, [](int, bool) {}}};
    // Starts from an empty price environment; the catalogue, fees and options are set in the
    // constructor.
    TPriceCalculation m_prices{TPriceEnvironment{}};
};

// What the lab reads for the fixture order, written out by hand.
const char kExpectedFixtureDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<DATA>
 <Creator Name="" ID="" SID="" GID="" AppKind="1" COOPID="" CLIENTTYPE="1" LABID=""
          VERSION1="KIVO:1.2.3.4 0.1.0" VERSION2="V2" Land="" LANG="de"/>
 <Dealer GroupID="" ID="4711" Title="Foto &amp; Co" Name="Markt" FirstName="Jo" AddressLine1="Platz 1"
         AddressLine2="" AdderssLine3="" Zip="10115" City="Berlin" Country="Deutschland" LANDID="1" State=""
         Phone="030" EMail="shop@example.org" StateText="" StateID="0"/>
 <Order ID="100042" TAN="T-77" Date="01.03.2026" Time="14:05:09" TimeStamp="0" LocalTimeStamp="1772373909">
  <OrderInfo/>
  <ShippingMethod>2</ShippingMethod>
  <ShippingKind>1</ShippingKind>
  <PaymentMethod>5</PaymentMethod>
  <PaymentKind>3</PaymentKind>
  <VENDORID>V&amp;amp;1</VENDORID>
  <PARENTVENDORID>P1</PARENTVENDORID>
 </Order>
 <Customer ID="" Company="" Salut="Frau" Name="Müller &amp;amp; Söhne" FirstName="Eva &amp;quot;Evi&amp;quot;"
           AddressLine1="Weg &amp;lt;3&amp;gt;" AddressLine2="" AdderssLine3="c/o O&amp;apos;Neil" Zip="12345"
           City="Köln" Country="Deutschland" LANDID="1" State="" Phone="0221" EMail="eva@example.org"
           StateText="" StateID="0"/>
 <Price Cur="EUR"/>
 <Lab ID="0" SubLab="3"/>
 <Images Count="0" BaseURL="0">
  <Image ID="1" Copies="3" Backprint="" LFDNR="0">
   <URL/>
   <Picture Filename="1-a%20b%231.jpg" OrigName="a b#1.jpg" Type="" Layout="" ImageID=""/>
   <Price Single="0.40" Total="3.20"/>
   <Size ID="102" Name="Prints 10x15"/>
   <FileInfo MD5="" Units="Bytes" Size="0"/>
   <Crop Option="1" Left="10" Top="20" Right="310" Bottom="220"/>
   <NonPrint/>
  </Image>
  <Image ID="2" Copies="5" Backprint="" LFDNR="1">
   <URL/>
   <Picture Filename="2-2_b.jpg" OrigName="b.jpg" Type="" Layout="" ImageID=""/>
   <Price Single="0.40" Total="3.20"/>
   <Size ID="102" Name="Prints 10x15"/>
   <FileInfo MD5="" Units="Bytes" Size="0"/>
   <Crop Option="0" Left="0" Top="0" Right="0" Bottom="0"/>
   <NonPrint/>
  </Image>
  <Image ID="3" Copies="9" Backprint="" LFDNR="2">
   <URL/>
   <Picture Filename="3-%C4%20x.jpg" OrigName="Ä x.jpg" Type="" Layout="" ImageID=""/>
   <Price Single="1.00" Total="9.00"/>
   <Size ID="201" Name="Poster"/>
   <FileInfo MD5="" Units="Bytes" Size="0"/>
   <Crop Option="0" Left="0" Top="0" Right="0" Bottom="0"/>
   <NonPrint/>
  </Image>
  <Image ID="4" Copies="3" Backprint="" LFDNR="3">
   <URL/>
   <Picture Filename="4-%C4%20x.jpg" OrigName="Ä x.jpg" Type="" Layout="" ImageID=""/>
   <Price Single="0.80" Total="2.40"/>
   <Size ID="202" Name="Poster"/>
   <FileInfo MD5="" Units="Bytes" Size="0"/>
   <Crop Option="0" Left="0" Top="0" Right="0" Bottom="0"/>
   <NonPrint/>
  </Image>
  <Image ID="5" Copies="1" Backprint="" LFDNR="4">
   <URL/>
   <Picture Filename="Layout.xml" OrigName="Layout.xml" Layout="1700000000000" Type="xml/xml" ImageID=""/>
   <Price Single="20.00" Total="20.00"/>
   <Size ID="301" Name="Book"/>
   <FileInfo MD5="" Units="Bytes" Size="0"/>
   <Crop Option="1" Left="0" Top="0" Right="0" Bottom="0"/>
   <NonPrint/>
  </Image>
 </Images>
 <CreditCard available="0"/>
 <ExtraInfo/>
 <Vouchers>
  <Voucher CLASS="5">
   <TEXT>AB1234</TEXT>
   <ID>9</ID>
   <DESCRIPTION>Ten free</DESCRIPTION>
   <PIN>0000</PIN>
   <PRODUCT><USE><FREEPRINTS>10</FREEPRINTS><VALUE>4.5</VALUE></USE></PRODUCT>
   <ORDER><USE><VALUE>0</VALUE></USE></ORDER>
  </Voucher>
 </Vouchers>
 <Delivery Use="1" ID="" Company="" Salut="" Name="Schmidt &amp;amp; Co" FirstName="Jo" AddressLine1="Hof 1"
           AddressLine2="" AddressLine3="" Zip="50667" City="Köln" Country="Deutschland" LANDID="1" State=""
           Phone="" EMail="" StateText="" StateID=""/>
 <Payment/>
 <Shipping/>
 <Fees>
  <Fee type="3" name="Index &amp;amp; print" prodid="F3" price="1.500" count="1"/>
  <Fee type="12" name="Transfer &amp;amp; handling" prodid="F12" price="2.500" count="1"/>
  <Fee type="10" name="Nachnahme" prodid="F10" price="1.950" count="1"/>
  <Fee type="11" name="DHL" prodid="F11" price="4.900" count="1"/>
 </Fees>
 <NonPrintDefaults>
  <Option type="3" value="1"/>
  <Option type="4" value="1"/>
 </NonPrintDefaults>
 <NonPrintDefaults>
  <Option type="7" value="1"/>
 </NonPrintDefaults>
 <ACCOUNTING>
  <TAXES><TAXEMODEL><ID/></TAXEMODEL></TAXES>
  <SUMS><TOTAL><TAXESINCLUDED/><TAXESEXCLUDED/><TAXES/><DISCOUNT/></TOTAL></SUMS>
 </ACCOUNTING>
</DATA>
)";

} // namespace

TEST_F(OrderDocument, FixtureOrderAsTheLabReadsIt)
{
    // Attach reads the lines built here, so the order has to be complete first.
    BuildFixtureOrder();
    TOrderInformations info(Environment());
    info.Attach(Order(), m_prices);
    SetFixtureValues(info);
    const QByteArray written = Written(info);

    // The file begins with the UTF-8 byte order mark followed directly by the XML declaration.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // An empty list of differences counts as a match; otherwise every difference is printed on its
    // own line.
    const QStringList differences = CompareXmlFields(kExpectedFixtureDocument, written);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
    // Customer and delivery values are escaped once by the order and once by the writer.
    EXPECT_TRUE(written.contains("Name=\"M\xC3\xBCller &amp;amp; S\xC3\xB6hne\""));
    // Dealer values are escaped only once, unlike customer, delivery, vendor and fee names.
    EXPECT_TRUE(written.contains("Title=\"Foto &amp; Co\""));
    // The intermediate file is gone; the order lines are as they were.
    EXPECT_FALSE(QFile::exists(Folders.DataFolder() + QStringLiteral("tmp/nq4-2.xml")));
    EXPECT_EQ(Order().Count(), 4);
    // The poster line is split only in the document: the order keeps its single line of 12 copies.
    EXPECT_EQ(Order().Line(2)->Copies(), 12);
}

TEST_F(OrderDocument, ValueNamesIgnoreCase)
{
    TOrderInformations info(Environment());
    // Both names differ only in case, so the second call overwrites the first.
    info.SetValue(QStringLiteral("custname"), QStringLiteral("a"));
    info.SetValue(QStringLiteral("CUSTNAME"), QStringLiteral("b"));
    // SetIntValue stores the number as text, which GetValue returns as "17".
    info.SetIntValue(QStringLiteral("OrderId"), 17);
    EXPECT_EQ(info.GetValue(QStringLiteral("CustName")), QStringLiteral("b"));
    EXPECT_EQ(info.GetValue(QStringLiteral("ORDERID")), QStringLiteral("17"));
    // A name that was never set reads as an empty string.
    EXPECT_EQ(info.GetValue(QStringLiteral("DelName")), QString());
    // Two entries, CustName and OrderId: the case-only duplicates share one slot.
    EXPECT_EQ(info.Values().size(), 2);
}

TEST_F(OrderDocument, DeliveryWithoutAlternateAddressHasOnlyUse)
{
    // Both "0" and an empty value count as no alternate delivery, so delivery values such as
    // DelName are not written and only Use="0" remains.
    for (const char *alternate : {"0", ""}) {
        TOrderInformations info(Environment());
        info.SetValue(QStringLiteral("alternateDelivery"), QString::fromLatin1(alternate));
        info.SetValue(QStringLiteral("DelName"), QStringLiteral("Not sent"));
        const auto document = info.BuildDocument();
        const TPXmlNode *delivery = document->NodeAt(QStringLiteral("/DATA/Delivery"));
        ASSERT_NE(delivery, nullptr);
        ASSERT_EQ(delivery->Attributes().size(), 1u) << alternate;
        EXPECT_EQ(delivery->Attributes()[0]->Name, QStringLiteral("Use"));
        EXPECT_EQ(delivery->Attributes()[0]->Value, QStringLiteral("0"));
    }
}

TEST_F(OrderDocument, EmptyOrderHasNoImagesVoucherOrFees)
{
    TOrderInformations info(Environment());
    info.Attach(Order(), m_prices);
    // With no options switched on, the first NonPrintDefaults block has no entries and no option
    // fees are written.
    info.SetSwitchedOnOptions({});
    // A payment method that costs 0 adds no Fee entry, so Fees stays empty.
    info.SetPaymentMethod(
        TOrderMethod{QStringLiteral("1"), QStringLiteral("Cash"), QStringLiteral("F10"), 0});
    const auto document = info.BuildDocument();
    // SubLab is 2147483647 when there are no lines; in the fixture order it is 3, the smallest
    // product group among the lines.
    EXPECT_EQ(document->NodeAt(QStringLiteral("/DATA/Lab"))->GetValue(QStringLiteral("SubLab")),
              QStringLiteral("2147483647"));
    EXPECT_TRUE(document->NodeAt(QStringLiteral("/DATA/Images"))->ChildNodes().empty());
    EXPECT_TRUE(document->NodeAt(QStringLiteral("/DATA/Fees"))->ChildNodes().empty());
    // Without any voucher set, no Vouchers element is written at all.
    EXPECT_EQ(document->NodeAt(QStringLiteral("/DATA/Vouchers")), nullptr);
    // The second NonPrintDefaults is there, empty, without "optimage".
    const QList<TPXmlNode *> defaults =
        document->NodeAt(QStringLiteral("/DATA"))->Children(QStringLiteral("NonPrintDefaults"));
    ASSERT_EQ(defaults.size(), 2);
    EXPECT_TRUE(defaults[1]->ChildNodes().empty());
}

// A kind-4 voucher is written in the older form, with attributes instead of child elements.
TEST_F(OrderDocument, OlderServiceVoucher)
{
    TOrderInformations info(Environment());
    TOrderVoucher voucher;
    voucher.Kind = 4;
    voucher.Event = QStringLiteral("77");
    voucher.Code = QStringLiteral("XMAS");
    voucher.From = QStringLiteral("01.12.2026");
    voucher.Till = QStringLiteral("31.12.2026");
    voucher.DescriptionText = QStringLiteral("Christmas");
    voucher.ProductId = QStringLiteral("101");
    voucher.PrintsUsed = 6;
    voucher.FreePrints = 10;
    // Percents are written multiplied by 100 and rounded, and values in hundredths: 0.125 gives
    // 13, 2.345 gives 235, 0.05 gives 5 and 5 gives 500. Count is PrintsUsed, 6.
    voucher.ProductPercent = 0.125;
    voucher.ProductValue = 2.345;
    voucher.OrderPercent = 0.05;
    voucher.OrderValue = 5;
    info.SetVoucher(voucher);
    const QString target = Folders.Root() + QStringLiteral("/v.xml");
    info.WriteDocument(target);
    const QByteArray expected = R"(<Vouchers>
  <Voucher Class="4" Event="77" ID="XMAS" From="01.12.2026" Till="31.12.2026" Serial="" Description="Christmas"
           Expired="0">
   <Product ID="101" Count="6" FreePrints="10" Percent="13" Value="235" BasePrice=""/>
   <Order Percent="5" Value="500"/>
  </Voucher>
 </Vouchers>)";
    // Compare only the voucher block: cut it out of the written document.
    const QByteArray written = ReadFileBytes(target);
    const qsizetype begin = written.indexOf("<Vouchers>");
    const qsizetype end = written.indexOf("</Vouchers>");
    ASSERT_GE(begin, 0);
    // 11 is the length of "</Vouchers>", so the cut includes the closing tag.
    const QStringList differences = CompareXmlFields(expected, written.mid(begin, end + 11 - begin));
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OrderDocument, UnappliedFreePrintVoucherIsLeftOut)
{
    TOrderInformations info(Environment());
    TOrderVoucher voucher;
    // Kind 5 is only written when Applied is set; unapplied, the whole Vouchers element is
    // omitted.
    voucher.Kind = 5;
    voucher.Applied = false;
    info.SetVoucher(voucher);
    EXPECT_EQ(info.BuildDocument()->NodeAt(QStringLiteral("/DATA/Vouchers")), nullptr);
}

TEST_F(OrderDocument, SizeNamedByProductNameWithoutNameCat)
{
    // One copy stays below Limit1 8, so the plain product code 101 is kept.
    AddLine(QStringLiteral("pics/c.jpg"), QStringLiteral("101"), 1);
    TOrderInformations info(Environment(false));
    info.Attach(Order(), m_prices);
    const auto document = info.BuildDocument();
    EXPECT_EQ(document->NodeAt(QStringLiteral("/DATA/Images/Image/Size"))->GetValue(QStringLiteral("Name")),
              QStringLiteral("Print 10x15"));
    EXPECT_EQ(document->NodeAt(QStringLiteral("/DATA/Images/Image/Size"))->GetValue(QStringLiteral("ID")),
              QStringLiteral("101"));
}

TEST_F(OrderDocument, TargetIsReplacedAndBeginsWithByteOrderMark)
{
    const QString target = Folders.Root() + QStringLiteral("/Order.xml");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is larger than the new document; any leftover "x" would show that it was not
    // truncated.
    old.write(QByteArray(100000, 'x'));
    old.close();
    TOrderInformations info(Environment());
    info.WriteDocument(target);
    const QByteArray written = ReadFileBytes(target);
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF<?xml"));
    EXPECT_FALSE(written.contains("xxxx"));
    // The new content ends with the closing root element, with nothing left over from the old
    // file.
    EXPECT_TRUE(written.trimmed().endsWith("</DATA>"));
}

TEST_F(OrderDocument, UnwritableTargetThrows)
{
    TOrderInformations info(Environment());
    // A target in a folder that does not exist makes WriteDocument throw std::runtime_error
    // instead of failing silently.
    EXPECT_THROW(info.WriteDocument(Folders.Root() + QStringLiteral("/no/such/folder/om.xml")),
                 std::runtime_error);
}

TEST(OrderInformations, LocalTimeStampIsWallClockSeconds)
{
    // The date and time are counted as seconds as if they were UTC, whatever the machine's zone.
    // One day plus one second gives 86400 + 1 = 86401, and the 999 ms are dropped. A second before
    // the start gives -1, and an invalid QDateTime gives 0.
    const struct
    {
        QDateTime time;
        qint64 seconds;
    } cases[] = {
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0)), 0},
        {QDateTime(QDate(1970, 1, 2), QTime(0, 0, 1, 999)), 86401},
        {QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)), 1772373909},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59)), -1},
        {QDateTime(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TOrderInformations::LocalTimeStamp(c.time), c.seconds) << c.time.toString().toStdString();
}

TEST(OrderInformations, PriceTexts)
{
    // Item prices have two decimals, rounded half up: 0.125 becomes "0.13".
    EXPECT_EQ(TOrderInformations::PriceText(3.2), QStringLiteral("3.20"));
    EXPECT_EQ(TOrderInformations::PriceText(0.125), QStringLiteral("0.13"));
    // Fee prices have three decimals, as in the Fees block: 2.5 becomes "2.500" and 12 becomes
    // "12.000".
    EXPECT_EQ(TOrderInformations::FeePriceText(2.5), QStringLiteral("2.500"));
    EXPECT_EQ(TOrderInformations::FeePriceText(12), QStringLiteral("12.000"));
}

TEST_F(OrderDocument, CustomerFile)
{
    // The same customer data in UTF-8, in UTF-8 with a byte order mark and CRLF-ended, and in a
    // single-byte code page must all load to the same values.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"UTF-8",
         "[Customer]\nCustName=M\xC3\xBCller\nCustZip=12345\n[Delivery]\nDelName=Ot & to\nDelZip=99\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF[Customer]\nCustName=M\xC3\xBCller\nCustZip=12345\n[Delivery]"
                            "\nDelName=Ot & to\nDelZip=99\n"},
        {"Windows-1252", "[Customer]\r\nCustName=M\xFCller\r\nCustZip=12345\r\n[Delivery]\r\nDelName=Ot & "
                         "to\r\nDelZip=99\r\n"},
    };
    for (const auto &f : files) {
        const QString path = Folders.WriteFile(QStringLiteral("customer.ini"), f.bytes);
        TOrderInformations info(Environment());
        info.LoadCustomerFile(path);
        EXPECT_EQ(info.GetValue(QStringLiteral("CustName")), QString::fromUtf8("M\xC3\xBCller")) << f.name;
        // CustZip and DelZip from the file are stored under the Pure names.
        EXPECT_EQ(info.GetValue(QStringLiteral("CustZipPure")), QStringLiteral("12345")) << f.name;
        EXPECT_EQ(info.GetValue(QStringLiteral("DelZipPure")), QStringLiteral("99")) << f.name;
        EXPECT_EQ(info.GetValue(QStringLiteral("DelName")), QStringLiteral("Ot & to")) << f.name;
        // A [Delivery] section in the file sets alternateDelivery to 1.
        EXPECT_EQ(info.GetValue(QStringLiteral("alternateDelivery")), QStringLiteral("1")) << f.name;
    }
}

TEST_F(OrderDocument, CustomerFileWithoutDeliveryOrCustomer)
{
    TOrderInformations info(Environment());
    info.LoadCustomerFile(
        Folders.WriteFile(QStringLiteral("c.ini"), "[Customer]\nCustName=A\nCustZipPure=1\nCustZip=D-1\n"));
    // Without a [Delivery] section, alternateDelivery is set to 0.
    EXPECT_EQ(info.GetValue(QStringLiteral("alternateDelivery")), QStringLiteral("0"));
    // With both CustZipPure and CustZip in the file, CustZipPure reads 1.
    EXPECT_EQ(info.GetValue(QStringLiteral("CustZipPure")), QStringLiteral("1"));
    // A file without a [Customer] section throws, and so does a file that does not exist.
    EXPECT_THROW(info.LoadCustomerFile(Folders.WriteFile(QStringLiteral("d.ini"), "[Delivery]\nDelName=A\n")),
                 std::runtime_error);
    EXPECT_THROW(info.LoadCustomerFile(Folders.Root() + QStringLiteral("/missing.ini")), std::runtime_error);
}
