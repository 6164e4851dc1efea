// The order document as the lab records it: the overview's price check carries it to
// kivo-labd, and the recorded manifest is compared field by field with the document the lab
// expects, written out by hand.

#include "LabService_support.h"
#include "ServiceTest_support.h"
#include "XmlFields.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "order/UOrderInformations.h"
#include "order/UOrderList.h"
#include "order/UOrderOverview.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceUi.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Returns, as UTF-8, the value of the first entry in the recorded request's fields array that has
// this name. An absent field gives an empty array, which fails the comparisons below.
QByteArray RecordedField(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &f : request.value(QStringLiteral("fields")).toArray())
        if (f.toObject().value(QStringLiteral("name")).toString() == name)
            return f.toObject().value(QStringLiteral("value")).toString().toUtf8();
    return {};
}

// Hand-written manifest the lab expects. The customer name arrives in its attribute already
// entity-escaped once, hence &amp;apos; and &amp;amp;, while the ü in the city is a character
// reference. OrigName keeps the picture's own name; Filename adds the item number prefix and
// percent-encodes the ü. Single 0.30 times 4 copies gives Total 1.20. The fee row carries the
// Transfer value 0.99 with three decimals, and VERSION1 joins Sid S1 and program version 0.1.0.
const char kExpected[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<DATA>
 <Creator Name="" ID="" SID="" GID="" AppKind="1" COOPID="" CLIENTTYPE="1" LABID="" VERSION1="S1 0.1.0"
          VERSION2="" Land="" LANG="en"/>
 <Dealer GroupID="" ID="" Title="" Name="" FirstName="" AddressLine1="" AddressLine2="" AdderssLine3="" Zip=""
         City="" Country="" LANDID="" State="" Phone="" EMail="" StateText="" StateID=""/>
 <Order ID="100001" TAN="" Date="02.01.2026" Time="08:00:30" TimeStamp="0" LocalTimeStamp="1767340830">
  <OrderInfo/><ShippingMethod/><ShippingKind/><PaymentMethod/><PaymentKind/>
  <VENDORID>4711</VENDORID><PARENTVENDORID/>
 </Order>
 <Customer ID="" Company="" Salut="" Name="O&amp;apos;Hara &amp;amp; Sons" FirstName="Ann" AddressLine1=""
           AddressLine2="" AdderssLine3="" Zip="" City="Z&#252;rich" Country="" LANDID="" State="" Phone=""
           EMail="" StateText="" StateID=""/>
 <Price Cur="CHF"/>
 <Lab ID="0" SubLab="2"/>
 <Images Count="0" BaseURL="0">
  <Image ID="1" Copies="4" Backprint="" LFDNR="0">
   <URL/>
   <Picture Filename="1-h%FCtte.jpg" OrigName="hütte.jpg" Type="" Layout="" ImageID=""/>
   <Price Single="0.30" Total="1.20"/>
   <Size ID="P1" Name="Print"/>
   <FileInfo MD5="" Units="Bytes" Size="0"/>
   <Crop Option="0" Left="0" Top="0" Right="0" Bottom="0"/>
   <NonPrint/>
  </Image>
 </Images>
 <CreditCard available="0"/>
 <ExtraInfo/>
 <Delivery Use="0"/>
 <Payment/>
 <Shipping/>
 <Fees>
  <Fee type="12" name="Transfer" prodid="0" price="0.990" count="1"/>
 </Fees>
 <NonPrintDefaults/>
 <NonPrintDefaults/>
 <ACCOUNTING>
  <TAXES><TAXEMODEL><ID/></TAXEMODEL></TAXES>
  <SUMS><TOTAL><TAXESINCLUDED/><TAXESEXCLUDED/><TAXES/><DISCOUNT/></TOTAL></SUMS>
 </ACCOUNTING>
</DATA>
)";

} // namespace

// The price check runs through the order overview, so the manifest the lab records is the one the
// program builds from order, prices and values.
TEST(OrderDocumentAtTheLab, PriceCheckCarriesTheDocumentTheLabExpects)
{
    TServiceTestEnvironment env;
    TLabService lab;
    ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();
    env.Configure(
        {QStringLiteral("VENDORID=") + TLabService::Vendor, QStringLiteral("CS_DATACENTER=") + lab.Url()});
    // The lab's certificate is checked against the test CA.
    SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
    TRecordingServiceUi ui;
    // Every message the service shows is recorded; the recorder is taken out again at the end.
    SetServiceUi(&ui);

    TFormatSpecification print;
    print.Code = QStringLiteral("P1");
    print.Name = QStringLiteral("Print");
    print.Price = 0.30;
    print.ProductGroup = 2;
    TOrderEnvironment orderEnv;
    // Only P1 resolves; any other code yields nullptr.
    orderEnv.FindProduct = [&](const QString &code) -> TFormatSpecification * {
        return code == print.Code ? &print : nullptr;
    };
    TOrderList order(orderEnv);
    auto line = order.NewLine();
    line->SetProduct(QStringLiteral("P1"));
    // The picture name carries a ü as UTF-8, which shows up differently in Filename and OrigName.
    line->SetPicture(env.Folders().Root() + QString::fromUtf8("/h\xC3\xBCtte.jpg"));
    line->SetCopies(4);
    line->LabCrop = false;
    order.Insert(std::move(line));

    TCatalogue catalogue;
    TCatalogueEnvironment catalogueEnv;
    catalogueEnv.ConfigCurrency = QStringLiteral("CHF");
    // The catalogue's currency CHF becomes the Price Cur attribute.
    catalogue.Load(0, false, catalogueEnv);
    TFeeList fees;
    TPriceCalculation prices{TPriceEnvironment{}};
    prices.SetCatalogue(&catalogue);
    prices.SetFees(&fees);

    TOrderDocumentEnvironment documentEnv;
    documentEnv.Sid = QStringLiteral("S1");
    documentEnv.ProgramVersion = QStringLiteral("0.1.0");
    // Text 343 gives the fee name that appears in the Fees row; every other text number gives an
    // empty string.
    documentEnv.Text = [](int number) { return number == 343 ? QStringLiteral("Transfer") : QString(); };
    TOrderInformations values(documentEnv);
    // The values are attached to the order and the prices before any value is set; the manifest
    // draws on all three.
    values.Attach(order, prices);
    values.SetValue(QStringLiteral("ORDERID"), QStringLiteral("100001"));
    values.SetValue(QStringLiteral("Lang"), QStringLiteral("en"));
    values.SetValue(QStringLiteral("VENDORID"), TLabService::Vendor);
    values.SetValue(QStringLiteral("CustName"), QStringLiteral("O'Hara & Sons"));
    values.SetValue(QStringLiteral("CustFirstName"), QStringLiteral("Ann"));
    values.SetValue(QStringLiteral("CustCity"), QString::fromUtf8("Z\xC3\xBCrich"));
    values.SetValue(QStringLiteral("Transfer"), QStringLiteral("0.99"));
    // A fixed timestamp keeps Date, Time and LocalTimeStamp in the expected document reproducible.
    values.SetTimestamp(QDateTime(QDate(2026, 1, 2), QTime(8, 0, 30)));

    const QString page = env.TempFolder() + QStringLiteral("test.html");
    // The callback hands manifest, TAN, type and vendor to the lab's calc call, which writes its
    // answer to the output file, here page.
    TOrderOverview().RequestServiceOverview(
        page, false, values,
        [](const QString &manifest, const QString &tan, int type, const QString &vendorId,
           const QString &output) { NQ4Manager().calc(manifest, tan, type, vendorId, output); });
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(QLatin1Char('|')).toStdString();

    // The lab keeps the last calc request together with its posted fields.
    const QJsonObject request = lab.LastRequest(QStringLiteral("calc"));
    EXPECT_EQ(RecordedField(request, QStringLiteral("TYPE")), QByteArray("4"));
    const QByteArray recorded = RecordedField(request, QStringLiteral("ORDERMANIFEST"));
    // CompareXmlFields lists each differing field. On failure, both that list and the whole
    // recorded manifest are printed.
    const QStringList differences = CompareXmlFields(kExpected, recorded);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString() << "\n"
                                       << recorded.toStdString();

    // The service's page arrived as the overview page.
    QFile answer(page);
    // Asserted, because the content checks below need the page.
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    // The lab's page for the customer, in the order's language, with the customer's name escaped.
    const QByteArray shown = answer.readAll();
    EXPECT_TRUE(shown.contains("Please check your order")) << shown.constData();
    // The page puts the first name before the surname and escapes the apostrophe and the ampersand
    // as entities, while the city appears as raw UTF-8.
    EXPECT_TRUE(shown.contains("Ann O&apos;Hara &amp; Sons")) << shown.constData();
    EXPECT_TRUE(shown.contains("Z\xC3\xBCrich")) << shown.constData();
    // Reached only when no assertion above ended the test early.
    SetServiceUi(nullptr);
}
