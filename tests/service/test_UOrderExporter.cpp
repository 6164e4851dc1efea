// The CD order (wizard path) and the order export and import, written through the burner's
// "stdio:" pseudo writer into image files.

#include "ServiceTest_support.h"
#include "TestSupport.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UDealerFileLimits.h"
#include "frame/UIndividualization.h"
#include "order/UCDOrderFile.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "order/UVoucher.h"
#include "layouts/ULayoutInformation.h"
#include "platform/UCDBurnerInterface.h"
#include "service/UCDOrderTransfer.h"
#include "service/UOrderExporter.h"
#include "service/UTransmissionController.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

QString Md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Attributes of the elements of a CD order text, element by element.
QList<QPair<QString, QXmlStreamAttributes>> Elements(const QByteArray &text)
{
    QList<QPair<QString, QXmlStreamAttributes>> out;
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            out.append({reader.name().toString(), reader.attributes()});
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

class OrderOnDisc : public ::testing::Test
{
protected:
    // Writes the locale file first; the tests below expect its LABID 731, COOPID 4 and app name in
    // the order files, as the "731X4X" file-name prefix and the Creator element's values.
    void SetUp() override
    {
        m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"),
                                  "[SETTINGS]\r\nLABID=731\r\nCOOPID=4\r\n[APP]\r\nAppName=Kivo Test\r\n");
        // Runs only after locale.inf is in place, so the values it reads come from the file just
        // written.
        ResetIndividualization();
        // Three products: 12 (0.19), 20 (5) and 30 (20), and only product 30 carries layout=1. The
        // expected prices, sizes and the photo book line all depend on these entries.
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                                  "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\nid=12\r\n"
                                  "price=0.19\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n\r\n[2]\r\nname=Poster\r\n"
                                  "id=20\r\nprice=5\r\npgroup=4\r\nwidth=300\r\nheight=400\r\n\r\n[3]\r\n"
                                  "name=Fotobuch\r\nid=30\r\nprice=20\r\npgroup=5\r\nwidth=210\r\nheight=280\r\n"
                                  "layout=1\r\n");
        // The catalogue is loaded from the Formate.inf written above, with DeleteExpiredFile
        // turned off in the environment passed in.
        TCatalogueEnvironment env = DefaultCatalogueEnvironment();
        env.DeleteExpiredFile = false;
        LoadProductList(0, false, env);
        // The disc image file that the "stdio:" writer produces and that Listing and the imports
        // read back.
        m_image = m_env.Folders().Root() + QStringLiteral("/disc.iso");
    }

    // Writes the picture under pictures/ and adds it to the list as one line of the given product
    // code and copy count; returns the written path.
    QString AddPicture(const QString &name, const QByteArray &bytes, const QString &product, int copies)
    {
        const QString path = m_env.Folders().WriteFile(QStringLiteral("pictures/") + name, bytes);
        const auto added = m_list.AddPictures({path}, product, copies, -1, false);
        // A single path must give exactly one new line, or the later line indexes and disc names
        // would shift.
        EXPECT_EQ(added.Lines.size(), 1);
        return path;
    }

    // True when xorriso is on the PATH. The tests that list the image with it skip themselves
    // without it.
    static bool Tools()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty();
    }
    // Lists the image with "xorriso -indev <image> -find", waiting up to 60 s. Both output
    // channels are merged so the volume id and the file names can be searched in one string.
    QString Listing() const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("xorriso"), {QStringLiteral("-indev"), m_image, QStringLiteral("-find")});
        p.waitForFinished(60000);
        return QString::fromLocal8Bit(p.readAll());
    }

    // A photo book line whose working folder holds the document and a frame picture; its second
    // area shows the customer's picture from outside the folder.
    TNodeStructure &AddPhotoBook(const QString &customerPicture)
    {
        // The working folder data/tmp/LB1 holds the document and frame.jpg. The first image area
        // names frame.jpg relative to that folder, while the second names the customer's picture
        // by the path passed in and carries a crop of 1,2,30,40.
        const QString work = m_env.Folders().DataFolder() + QStringLiteral("tmp/LB1/");
        m_env.Folders().WriteFile(QStringLiteral("data/tmp/LB1/frame.jpg"), Jpeg(4));
        m_env.Folders().WriteFile(
            QStringLiteral("data/tmp/LB1/layout.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Layout><Specification ID=\"7\">"
                           "<Position Width=\"10cm\" Height=\"10cm\"/></Specification><Pages><Page>"
                           "<Image Editable=\"1\" Modified=\"1\"><Position Left=\"0cm\" Top=\"0cm\" "
                           "Width=\"5cm\" Height=\"5cm\" Z-Index=\"1\"/><Value>frame.jpg</Value></Image>"
                           "<Image Editable=\"1\" Modified=\"1\"><Position Left=\"5cm\" Top=\"0cm\" "
                           "Width=\"5cm\" Height=\"5cm\" Z-Index=\"2\"/><Value>%1</Value>"
                           "<Crop Left=\"1\" Top=\"2\" Right=\"30\" Bottom=\"40\"/></Image>"
                           "</Page></Pages></Layout>\n")
                .arg(customerPicture)
                .toUtf8());
        // Product 30 is the catalogue entry with layout=1. The round-trip test expects this line
        // to come back with 2 copies and LayoutLocked set.
        TNodeStructure *book = m_list.AddEmptyLine(QStringLiteral("30"), 2, true, false);
        EXPECT_NE(book, nullptr);
        // The line's layout is opened from the document just written; a null result would make
        // every photo book test fail here.
        book->LayoutInfo = TLayoutInformation::Open(work + QStringLiteral("layout.xml"));
        EXPECT_NE(book->LayoutInfo, nullptr);
        return *book;
    }

    TServiceTestEnvironment m_env;
    TOrderList m_list;
    QString m_image;
};

} // namespace

// The wizard's CD branch: the prepared pictures and the scrambled order file on a disc labelled
// "KIVO-ORDER"; the order file read back field by field.
TEST_F(OrderOnDisc, CDOrderThroughTheTransmission)
{
    // The image is listed with xorriso below, so the test cannot check anything without it.
    if (!Tools())
        GTEST_SKIP() << "xorriso is needed";
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 2);
    AddPicture(QStringLiteral("Berg.jpg"), Jpeg(2), QStringLiteral("20"), 1);
    AddPicture(QStringLiteral("See Kopie.jpg"), Jpeg(1), QStringLiteral("12"), 3); // the same bytes

    // Each line of the list goes into the order in insertion order, and the disc names are
    // numbered from 1 in that order: 1-See, 2-Berg, 3-See Kopie.
    TTransmissionOrder order;
    order.Lines = m_list.ConstLines();
    order.Cd = true;
    order.SetValue(QStringLiteral("CustName"), QStringLiteral("Müller & Söhne"));
    order.SetValue(QStringLiteral("SendTo"), QStringLiteral("shop"));
    // The "stdio:" writer makes the burner write an image file at m_image.
    order.SetValue(QStringLiteral("CDWriter"), QStringLiteral("stdio:") + m_image);
    order.Payment.Card = true;
    // The card number and security code are set so the checks below can see that the number is
    // written and the 737 code is not.
    order.Payment.CardNumber = QStringLiteral("4111111111111111");
    order.Payment.Csc = QStringLiteral("737");
    order.Shipping.Name = QStringLiteral("Abholung");
    TRecordingTransmissionUi customer;
    TTransmissionController controller;
    controller.SetUi(&customer);
    // Set to zero so the order runs without the preparation pause.
    controller.PreparationPauseMs = 0;
    // The recorded UI messages, joined by '|', explain a failure.
    ASSERT_TRUE(controller.PerformOrder(order)) << customer.messages.join(QLatin1Char('|')).toStdString();

    const QString listing = Listing();
    // The disc is expected to carry the volume id KIVO-ORDER and all three prepared pictures,
    // including the copy whose bytes match the first.
    EXPECT_TRUE(listing.contains(QStringLiteral("Volume id    : 'KIVO-ORDER'"))) << listing.toStdString();
    for (const char *name : {"'./1-See.jpg'", "'./2-Berg.jpg'", "'./3-See Kopie.jpg'"})
        EXPECT_TRUE(listing.contains(QString::fromUtf8(name))) << name;

    const QString back = m_env.Folders().Root() + QStringLiteral("/back");
    EXPECT_EQ(ExtractDiscImage(m_image, back), QStringLiteral("KIVO-ORDER"));
    // Exactly one ".xml.iec" order file must be on the disc, and its name starts with the LABID
    // and COOPID from locale.inf.
    const QStringList orderFiles = QDir(back).entryList({QStringLiteral("*.xml.iec")});
    ASSERT_EQ(orderFiles.size(), 1);
    EXPECT_TRUE(orderFiles.first().startsWith(QStringLiteral("731X4X")));
    const QByteArray file = ReadFileBytes(back + QLatin1Char('/') + orderFiles.first());
    // The raw bytes must not show the root element, while the text unscrambled with key 731 starts
    // with DATA.
    EXPECT_FALSE(file.contains("<DATA")); // scrambled
    const QByteArray text = CDOrderTextFromFile(file, 731);
    EXPECT_FALSE(text.contains("737")) << "the security code is never written to a disc";

    const auto elements = Elements(text);
    QStringList names, md5s, fileNames, copies, prices;
    for (const auto &[name, attributes] : elements) {
        names.append(name);
        if (name == QLatin1String("Customer")) {
            // The name is percent-encoded by its Latin-1 bytes. For example, ü becomes %FC, the
            // space %20 and & %26.
            EXPECT_EQ(attributes.value(QStringLiteral("Name")).toString(), QStringLiteral("M%FCller%20%26%20S%F6hne"));
        }
        if (name == QLatin1String("Order")) {
            // chopped(8) removes the 8 characters of ".xml.iec", so the Order ID equals the file
            // name without its extension.
            EXPECT_EQ(attributes.value(QStringLiteral("ID")).toString(), orderFiles.first().chopped(8));
            EXPECT_EQ(attributes.value(QStringLiteral("Kind")).toString(), QStringLiteral("A211"));
        }
        if (name == QLatin1String("Image"))
            copies.append(attributes.value(QStringLiteral("Copies")).toString());
        if (name == QLatin1String("Picture"))
            fileNames.append(attributes.value(QStringLiteral("Filename")).toString());
        if (name == QLatin1String("FileInfo"))
            md5s.append(attributes.value(QStringLiteral("MD5")).toString());
        // Only Price elements with a Single attribute are per-line prices; the order total uses
        // Total without Single.
        if (name == QLatin1String("Price") && attributes.hasAttribute(QStringLiteral("Single")))
            prices.append(attributes.value(QStringLiteral("Single")).toString() + QLatin1Char('/') +
                          attributes.value(QStringLiteral("Total")).toString());
        // Only the card block marked available=1 is checked: its number is written and its
        // SecurityCode is left empty.
        if (name == QLatin1String("CreditCard") && attributes.value(QStringLiteral("available")) == QLatin1String("1")) {
            EXPECT_EQ(attributes.value(QStringLiteral("SecurityCode")).toString(), QString());
            EXPECT_EQ(attributes.value(QStringLiteral("CardNumber")).toString(), QStringLiteral("4111111111111111"));
        }
    }
    EXPECT_EQ(names.first(), QStringLiteral("DATA"));
    // One Image per line, with copies 2, 1 and 3 in line order.
    EXPECT_EQ(copies, (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3")}));
    // The third line's file has the bytes of the first: it names the first line's file.
    EXPECT_EQ(fileNames, (QStringList{QStringLiteral("1-See.jpg"), QStringLiteral("2-Berg.jpg"), QStringLiteral("1-See.jpg")}));
    // MD5 is the hash of the bytes that were added, so the duplicate line repeats the first line's
    // hash.
    EXPECT_EQ(md5s, (QStringList{Md5(Jpeg(1)), Md5(Jpeg(2)), Md5(Jpeg(1))}));
    // The picture files on the disc keep the bytes of the originals.
    EXPECT_EQ(ReadFileBytes(back + QStringLiteral("/2-Berg.jpg")), Jpeg(2));
    // 5 copies of product 12 at 0.19 in the whole order; 1 poster at 5.
    EXPECT_EQ(prices, (QStringList{QStringLiteral("0.19/0.95"), QStringLiteral("5.00/5.00"), QStringLiteral("0.19/0.95")}));
    // The prepared folder is gone after the order.
    EXPECT_FALSE(QFileInfo::exists(m_env.Folders().DataFolder() + QStringLiteral("PCSFiles")));
}

// No xorriso is needed here: only the order file is written into a folder, without burning.
TEST_F(OrderOnDisc, CDOrderForDoNotProcessIsPlain)
{
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 1);
    TTransmissionOrder order;
    order.Lines = m_list.ConstLines();
    // With the customer name DONOTPROCESS, the order file is written unscrambled, as plain
    // ISO-8859-1 XML.
    order.SetValue(QStringLiteral("CustName"), QStringLiteral("DONOTPROCESS"));
    const QString folder = m_env.Folders().Root() + QStringLiteral("/pcs");
    QDir().mkpath(folder);
    TTransmissionFile f;
    f.Path = m_env.Folders().Root() + QStringLiteral("/pictures/See.jpg");
    // One transfer file ties the written picture path to the order's first line.
    f.Line = order.Lines.first();
    // Returns the written file's path, which ends in ".xml.iec" like the scrambled files.
    const QString path = TCDOrderTransfer::WriteOrderFile({f}, order, folder);
    EXPECT_TRUE(path.endsWith(QStringLiteral(".xml.iec")));
    EXPECT_TRUE(ReadFileBytes(path).startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"));
}

// Export → image → import gives the order back: lines, products, copies, crops and rotation.
TEST_F(OrderOnDisc, ExportImageImportRoundTrip)
{
    // The image is burned and imported, and the listing check uses xorriso, so the test skips
    // without it.
    if (!Tools())
        GTEST_SKIP() << "xorriso is needed";
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 2);
    AddPicture(QStringLiteral("Berg.jpg"), Jpeg(2), QStringLiteral("20"), 3);
    // Only the second line gets a crop and a 90° rotation, so the round trip must keep values that
    // differ from the defaults of the first line.
    TNodeStructure &second = *m_list.Line(1);
    second.CropRect = TCropRect{4, 2, 40, 30};
    second.Rotation = 90;

    TOrderExporter exporter(m_list);
    const QString folder = TOrderExporter::NewExportFolder();
    // Preparing copies the pictures into the export folder and sets each line's ExportPath to a
    // numbered name, as the next check shows for "1-See.jpg".
    ASSERT_TRUE(exporter.PreparePictures(folder));
    EXPECT_EQ(QFileInfo(m_list.Line(0)->ExportPath).fileName(), QStringLiteral("1-See.jpg"));
    TExportAddress address;
    address.Name = QStringLiteral("Meier");
    address.City = QStringLiteral("Köln");
    // The export files are written after the pictures are prepared, for an address with a name and
    // a city.
    exporter.WriteExportFiles(folder, address);
    TCDWriteRequest choice;
    choice.Writer = QStringLiteral("stdio:") + m_image;
    ICDBurnerFeedback feedback;
    // Burn must report Written. The image then has the volume id OrderCD and holds Order.inf and
    // Order.xml, each with a scrambled ".iec2" copy.
    ASSERT_EQ(TOrderExporter::Burn(folder, choice, feedback).Result, TCDWriteOutcome::Written);
    const QString listing = Listing();
    EXPECT_TRUE(listing.contains(QStringLiteral("Volume id    : 'OrderCD'")));
    for (const char *name : {"'./Order.inf'", "'./Order.xml'", "'./order.inf.iec2'", "'./order.xml.iec2'"})
        EXPECT_TRUE(listing.contains(QString::fromUtf8(name))) << name;

    // Each line is summarised as "name product copies left,top,right,bottom rotation". For
    // example, "Berg.jpg 20 3 4,2,40,30 90" for the second line.
    const QList<const TNodeStructure *> before = m_list.ConstLines();
    QStringList expected;
    for (const TNodeStructure *line : before)
        expected.append(QStringLiteral("%1 %2 %3 %4,%5,%6,%7 %8")
                            .arg(QFileInfo(line->PicturePath).fileName(), line->ProductCode())
                            .arg(line->Copies())
                            .arg(line->CropRect.Left)
                            .arg(line->CropRect.Top)
                            .arg(line->CropRect.Right)
                            .arg(line->CropRect.Bottom)
                            .arg(line->Rotation));
    // Emptying the list and deleting the export folder means the import can only restore the order
    // from the image.
    m_list.Clear();
    QDir(folder).removeRecursively();

    const TOrderLoadResult result = exporter.Import(m_image);
    ASSERT_TRUE(result.Loaded) << result.Problems.join(QLatin1Char('|')).toStdString();
    QStringList after;
    for (const TNodeStructure *line : m_list.ConstLines()) {
        // Imported pictures get numbered names such as "2-Berg.jpg". section('-', 1) drops the
        // number, giving "Berg.jpg", so the names compare with the originals. A name of two
        // characters or fewer gives an empty name.
        after.append(QStringLiteral("%1 %2 %3 %4,%5,%6,%7 %8")
                         .arg(QFileInfo(line->PicturePath).fileName().mid(2).isEmpty()
                                  ? QString()
                                  : QFileInfo(line->PicturePath).fileName().section(QLatin1Char('-'), 1),
                              line->ProductCode())
                         .arg(line->Copies())
                         .arg(line->CropRect.Left)
                         .arg(line->CropRect.Top)
                         .arg(line->CropRect.Right)
                         .arg(line->CropRect.Bottom)
                         .arg(line->Rotation));
        // The pictures now live in the data folder, not on the disc.
        EXPECT_TRUE(line->PicturePath.startsWith(m_env.Folders().DataFolder() + QStringLiteral("Imports/")));
    }
    // The restored lines must match the originals in order and in every field of the summary.
    EXPECT_EQ(after, expected);
}

// A hostile export folder: ".." names, absolute paths and a link out of the folder import
// nothing from outside it.
TEST_F(OrderOnDisc, HostileExportImportsNothingFromOutside)
{
    // The secret file lies beside the export folder under the same root, so any way out of the
    // folder would reach it.
    const QString outside = m_env.Folders().WriteFile(QStringLiteral("secret/outside.jpg"), Jpeg(7));
    const QString folder = m_env.Folders().Root() + QStringLiteral("/export");
    m_env.Folders().WriteFile(QStringLiteral("export/good.jpg"), Jpeg(3));
    // A file link to the secret picture and a folder link to the secret folder, both placed inside
    // the export folder.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.jpg")));
    ASSERT_TRUE(QFile::link(m_env.Folders().Root() + QStringLiteral("/secret"), folder + QStringLiteral("/sub")));
    // Count=5 matches the five [P<i>] sections written below: a ".." path, an absolute path, the
    // file link, a path through the folder link and one ordinary name.
    QByteArray inf = "[OrderStore]\r\nORDERONCD=1\r\nName=\r\nCount=5\r\n\r\n";
    const QStringList names{QStringLiteral("../secret/outside.jpg"), outside, QStringLiteral("link.jpg"),
                            QStringLiteral("sub/outside.jpg"), QStringLiteral("good.jpg")};
    for (int i = 0; i < names.size(); ++i)
        inf += "[P" + QByteArray::number(i) + "]\r\nName=" + names.at(i).toUtf8() +
               "\r\nCopies=1\r\nProdID=12\r\nCropit=False\r\n\r\n";
    // The order file is scrambled with key 731, the LABID, as the importer reads it.
    m_env.Folders().WriteFile(QStringLiteral("export/order.inf.iec2"), ScrambleOrderBytes(inf, 731));

    TOrderExporter exporter(m_list);
    const TOrderLoadResult result = exporter.Import(folder);
    // Only good.jpg may become a line. The reported problems are shown if the count differs.
    ASSERT_EQ(m_list.Count(), 1) << result.Problems.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QFileInfo(m_list.Line(0)->PicturePath).fileName(), QStringLiteral("good.jpg"));
    EXPECT_TRUE(m_list.Line(0)->PicturePath.startsWith(m_env.Folders().DataFolder() + QStringLiteral("Imports/")));
    // Neither the link nor the linked folder was copied.
    const QString staged = QFileInfo(m_list.Line(0)->PicturePath).absolutePath();
    EXPECT_FALSE(QFileInfo::exists(staged + QStringLiteral("/link.jpg")));
    EXPECT_FALSE(QFileInfo::exists(staged + QStringLiteral("/sub")));

    // A folder without an export says so.
    m_list.Clear();
    const QString empty = m_env.Folders().Root() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    // A folder with no order file gives Loaded false and adds no lines.
    EXPECT_FALSE(exporter.Import(empty).Loaded);
    EXPECT_EQ(m_list.Count(), 0);
}

TEST_F(OrderOnDisc, DoNotProcessExportHasNoScrambledCopies)
{
    // Same export path as the round trip, but without burning, for a customer named DONOTPROCESS.
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 1);
    TOrderExporter exporter(m_list);
    const QString folder = TOrderExporter::NewExportFolder();
    ASSERT_TRUE(exporter.PreparePictures(folder));
    TExportAddress address;
    address.Name = QStringLiteral("DONOTPROCESS");
    exporter.WriteExportFiles(folder, address);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Order.inf")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Order.xml")));
    // Order.inf and Order.xml are written, but no scrambled ".iec2" copy of them is.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.iec2")}).isEmpty());
    // The plain Order.inf still carries the ORDERONCD=1 flag.
    EXPECT_TRUE(ReadFileBytes(folder + QStringLiteral("Order.inf")).contains("ORDERONCD=1"));
}

namespace {

// Each element of a CD order text as "Name a=v a=v ...", attributes in file order.
QStringList ElementLines(const QByteArray &text)
{
    // Builds on Elements, so a parse error fails the calling test too; values are joined as read,
    // without decoding.
    QStringList out;
    for (const auto &[name, attributes] : Elements(text)) {
        QString line = name;
        for (const QXmlStreamAttribute &a : attributes)
            line += QLatin1Char(' ') + a.name().toString() + QLatin1Char('=') + a.value().toString();
        out.append(line);
    }
    return out;
}

} // namespace

// The CD order file of an order with a second delivery address, direct debit, fees and an older
// voucher, unscrambled and read back element by element against the order.
TEST_F(OrderOnDisc, CDOrderFileReadsBackFieldByField)
{
    // The folder holds the prepared picture copies that the order file describes.
    const QString folder = m_env.Folders().Root() + QStringLiteral("/pcs");
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 2);
    AddPicture(QStringLiteral("Berg.jpg"), Jpeg(2), QStringLiteral("20"), 1);
    TTransmissionOrder order;
    order.Lines = m_list.ConstLines();
    QList<TTransmissionFile> files;
    for (int i = 0; i < 2; ++i) {
        TTransmissionFile f;
        f.Line = order.Lines.at(i);
        // The copies are named "<n>-<original name>", as in "1-See.jpg", and hold the same bytes
        // as the originals, so the MD5 and Size values match Jpeg(1) and Jpeg(2).
        f.Path = m_env.Folders().WriteFile(QStringLiteral("pcs/%1-%2").arg(i + 1).arg(QFileInfo(f.Line->PicturePath).fileName()),
                                           Jpeg(i + 1));
        files.append(f);
    }
    // Every value the order file reads. Amounts use a decimal comma, as in "0,50", and come back
    // with a point. extrainfo holds a line break.
    const QList<QPair<QString, QString>> values{
        {"CustGender", "Frau"}, {"CustName", "Schmidt"}, {"CustFirstName", "Anna"}, {"CustStreet", "Hauptstr. 5"},
        {"CustZip", "10115"}, {"CustCity", "Berlin"}, {"CustLand", "Deutschland"}, {"CustEmail", "anna@example.org"},
        {"Lang", "de"}, {"CustAddress2", "Hinterhaus"}, {"ShopNR", "17"}, {"ShopID", "Foto Mitte"},
        {"ShopADR", "Marktplatz 1"}, {"GID", "3"}, {"COOPID", "4"}, {"CLIENTTYPE", "-1"}, {"LABID", "731"},
        {"Version1", "3.2"}, {"Version2", "3.2.1"}, {"SendTo", "home"}, {"Currency", "EUR"}, {"Transfer", "0,50"},
        {"Shipping", "3,90"}, {"optimage", "1"}, {"alternateDelivery", "1"}, {"DelName", "Schmidt"},
        {"DelFirstName", "Otto"}, {"DelStreet", "Nebenweg 2"}, {"DelAddress2", "2. OG"}, {"DelZip", "20095"},
        {"DelState", "HH"}, {"DelCity", "Hamburg"}, {"DelLand", "Deutschland"}, {"extrainfo", "Bitte matt\nDanke"}};
    for (const auto &[name, value] : values)
        order.SetValue(name, value);
    order.Payment.Kind = 3;
    order.Payment.Id = QStringLiteral("5");
    order.Payment.Name = QStringLiteral("Lastschrift");
    order.Payment.Fee = 1.5;
    order.Payment.AccountHolder = QStringLiteral("Anna Schmidt");
    order.Payment.BankName = QStringLiteral("Sparkasse");
    order.Payment.AccountNumber = QStringLiteral("123456");
    order.Payment.BankCode = QStringLiteral("10050000");
    order.Shipping.Id = QStringLiteral("2");
    order.Shipping.Name = QStringLiteral("Post");
    order.Shipping.Fee = 3.9;
    auto voucher = std::make_unique<TVoucher>();
    voucher->VoucherClass = 4;
    voucher->ProductID = 12;
    voucher->ProductValue = 1.5;
    voucher->FreePrintsUsed = 2;
    // The voucher code contains a space and comes back as "AB-12%2034". Its product 12, value 1.50
    // and count 2 appear in the Voucher element.
    VoucherManager().SetVoucher(std::move(voucher), QStringLiteral("AB-12 34"));

    const QString path = TCDOrderTransfer::WriteOrderFile(files, order, folder);
    // The voucher is dropped right after writing, so the process-wide manager does not carry it
    // into other tests.
    ResetVoucherManager();
    const QByteArray text = CDOrderTextFromFile(ReadFileBytes(path), 731);
    QStringList lines = ElementLines(text);
    // At least six elements are needed before lines.at(3) is split.
    ASSERT_GT(lines.size(), 5) << text.toStdString();

    // The order's id and TAN are drawn anew for each file, date and time are the clock's.
    const QString fileId = QFileInfo(path).fileName().chopped(8);
    // Values are percent-encoded and hold no spaces, so the Order element splits into 7 tokens:
    // the name, ID, the TAN-like number, Kind, SendTo, date and time.
    const QStringList order4 = lines.at(3).split(QLatin1Char(' '));
    ASSERT_EQ(order4.size(), 7) << lines.at(3).toStdString();
    EXPECT_EQ(order4.at(1), QStringLiteral("ID=") + fileId);
    EXPECT_TRUE(fileId.startsWith(QStringLiteral("731X4X")));
    // mid(4) skips the attribute name and '='. The drawn number must be below 10,000,000.
    EXPECT_LT(order4.at(2).mid(4).toInt(), 10000000);
    EXPECT_GT(order4.at(5).size(), 5);
    EXPECT_GT(order4.at(6).size(), 5);
    // Keeps the first five tokens and drops the clock's date and time, so the line can be compared
    // with fixed text.
    lines[3] = order4.mid(0, 5).join(QLatin1Char(' '));

    // The Lab element's name and vendor come from the individualization, encoded by CDOrderValue.
    const TIndividualization &config = Individualization();
    const auto md5 = [&](int i) { return Md5(Jpeg(i)); };
    const auto size = [&](int i) { return QString::number(Jpeg(i).size()); };
    // When the line crops to its format, Option is 1 and the line's crop rectangle is given;
    // otherwise all five values are 0.
    const auto crop = [&](int i) {
        const TNodeStructure &line = *order.Lines.at(i);
        const bool on = line.CropToFormat();
        return QStringLiteral("Crop Option=%1 Left=%2 Top=%3 Right=%4 Bottom=%5")
            .arg(on ? 1 : 0)
            .arg(on ? line.CropRect.Left : 0)
            .arg(on ? line.CropRect.Top : 0)
            .arg(on ? line.CropRect.Right : 0)
            .arg(on ? line.CropRect.Bottom : 0);
    };
    // Expected elements in file order. Empty attributes are still written, as "SID=" or "X=" show.
    QStringList expected{
        QStringLiteral("DATA Version=1"),
        QStringLiteral("Creator Name=Kivo%20Test ID=731 SID= GID=3 AppKind=731 COOPID=4 CLIENTTYPE=-1 LABID=731 "
                       "VERSION1=3.2 VERSION2=3.2.1"),
        QStringLiteral("Dealer GroupID=3 ID=17 Name=Foto%20Mitte Address=Marktplatz%201"),
        QStringLiteral("Order ID=") + fileId + QStringLiteral(" ") + order4.at(2) + QStringLiteral(" Kind=A211 SendTo=home"),
        QStringLiteral("Customer ID= Salut=Frau Name=Schmidt FirstName=Anna Street=Hauptstr.%205 Zip=10115 City=Berlin "
                       "Country=Deutschland State= Phone= EMail=anna@example.org Lang=de Company= "
                       "AddressLine1=Hauptstr.%205 AddressLine2=Hinterhaus AddressLine3="),
        // 2 × 0.19 + 5.00 for the goods, 0.50 transfer, 3.90 shipping to the customer's home.
        QStringLiteral("Price Cur=EUR Total=9.78 Transfer=0.50 Shipping=3.90 MWST=0.0"),
        QStringLiteral("Lab ID=0 SubLab=3 Name=%1 Vendor=%2").arg(CDOrderValue(config.LabName), CDOrderValue(config.VendorName)),
        QStringLiteral("Images Count=2"),
        QStringLiteral("Image ID=0 Copies=2 Backprint="),
        QStringLiteral("Picture Type= Filename=1-See.jpg OriginalFileName=See.jpg ImageID= Layout="),
        QStringLiteral("Price Single=0.19 Total=0.38"),
        QStringLiteral("Size Name=Abzug ID=12 X= Y="),
        QStringLiteral("FileInfo MD5=%1 Units=Byte Size=%2").arg(md5(1), size(1)),
        crop(0),
        QStringLiteral("Image ID=1 Copies=1 Backprint="),
        QStringLiteral("Picture Type= Filename=2-Berg.jpg OriginalFileName=Berg.jpg ImageID= Layout="),
        QStringLiteral("Price Single=5.00 Total=5.00"),
        QStringLiteral("Size Name=Poster ID=20 X= Y="),
        QStringLiteral("FileInfo MD5=%1 Units=Byte Size=%2").arg(md5(2), size(2)),
        crop(1),
        QStringLiteral("CreditCard available=0"),
        QStringLiteral("Voucher ID=AB-12%2034 Event= ProductID=12 Value=1.50 Serial= Count=2"),
        QStringLiteral("NonPrintDefaults"),
        QStringLiteral("Option type=7 value=1"),
    };
    // After type 7 with value 1, every type from 1 to 20 is listed with value 0.
    for (int n = 1; n <= 20; ++n)
        expected.append(QStringLiteral("Option type=%1 value=0").arg(n));
    // The delivery street joins street and second address line with %0D, and the zip joins zip and
    // state with %20. The separate AddressLine values keep them apart.
    expected << QStringLiteral("Delivery Use=1 Salut= Name=Schmidt FirstName=Otto Street=Nebenweg%202%0D2.%20OG "
                               "Zip=20095%20HH City=Hamburg Country=Deutschland Email= Phone= Company= "
                               "AddressLine1=Nebenweg%202 AddressLine2=2.%20OG AddressLine3=")
             << QStringLiteral("Payment type=3 ID=5 account=Anna%20Schmidt bank=Sparkasse ktnr=123456 blz=10050000")
             << QStringLiteral("Shipping type=Post ID=2 Name=Post") << QStringLiteral("Fees")
             << QStringLiteral("Fee type=10 name=Lastschrift prodid=0 price=1.500 count=1")
             << QStringLiteral("Fee type=11 name=Post prodid=0 price=3.900 count=1") << QStringLiteral("ExtraInfos");
    EXPECT_EQ(lines, expected);
    // The free text is written inside ExtraInfos, each of its lines percent-encoded and ended by
    // CR LF, followed by the document's end.
    EXPECT_TRUE(text.contains("<ExtraInfos>\r\nBitte%20matt\r\nDanke\r\n</ExtraInfos>\r\n\r\n</DATA>\r\n"));
}

// The voucher block carries the code and what the older voucher kinds know.
TEST(CDOrderVoucher, CarriesTheCodeAndTheOlderKindsValues)
{
    // A case name, the setup applied to a fresh manager, and the six expected Voucher fields, or
    // nullopt when no Voucher element may be written.
    struct TCase
    {
        const char *Name;
        std::function<void(TVoucherManager &)> Set;
        std::optional<QStringList> Expected; // ID, Event, ProductID, Value, Serial, Count
    };
    // Builds a voucher of the given class for product 12, with an order value of 2.5 and 4 free
    // prints used. These give Value "2.50" and Count "4" in the older kind.
    const auto voucher = [](int kind) {
        auto v = std::make_unique<TVoucher>();
        v->VoucherClass = kind;
        v->ProductID = 12;
        v->OrderValue = 2.5;
        v->FreePrintsUsed = 4;
        return v;
    };
    const QList<TCase> cases{
        {"no voucher", [](TVoucherManager &) {}, std::nullopt},
        {"older free prints", [](TVoucherManager &m) { m.SetKind2(QStringLiteral("12"), 10, 3, 0); },
         QStringList{"", "", "12", "", "", "3"}},
        {"older free prints by their code: event and serial from it",
         [](TVoucherManager &m) {
             // The callback stands in for the remote answer, with status 1, count 10 and used 3.
             // The expected fields take ProductID 103, Serial 4711 and Event 1 from the
             // dash-separated code, and Count 3 from "used".
             m.Redeem(QStringLiteral("103-10-4711-1-4"), QString(),
                      [](const QString &, const QString &) { return QStringLiteral("status=1\r\ncount=10\r\nused=3"); },
                      true);
         },
         QStringList{"103-10-4711-1-4", "1", "103", "", "4711", "3"}},
        {"older service voucher", [&](TVoucherManager &m) { m.SetVoucher(voucher(4), QStringLiteral("X-1")); },
         QStringList{"X-1", "", "12", "2.50", "", "4"}},
        {"service voucher: its code only",
         [&](TVoucherManager &m) { m.SetVoucher(voucher(5), QStringLiteral("K5"), QStringLiteral("1234")); },
         QStringList{"K5", "", "", "", "", ""}},
        {"used up free prints are no voucher", [](TVoucherManager &m) { m.SetKind2(QStringLiteral("12"), 3, 3, 3); },
         std::nullopt},
    };
    for (const TCase &c : cases) {
        // A new manager for each case, so no voucher from an earlier case is seen.
        TVoucherManager manager;
        c.Set(manager);
        const auto v = TCDOrderTransfer::Voucher(manager);
        // The presence of a voucher must match first; the fields are compared only when one is
        // written.
        ASSERT_EQ(v.has_value(), c.Expected.has_value()) << c.Name;
        if (v) {
            EXPECT_EQ((QStringList{v->Id, v->Event, v->ProductId, v->Value, v->Serial, v->Count}), *c.Expected) << c.Name;
        }
    }
}

// A photo book on a CD order: its part files as the order file lists them, and its working
// folder with the customer's picture copied in.
TEST_F(OrderOnDisc, CDOrderCarriesThePhotoBookPartsAndFolder)
{
    // The customer's picture lies outside the working folder and is named there by its absolute
    // path.
    const QString customer = m_env.Folders().WriteFile(QStringLiteral("pictures/Strand.jpg"), Jpeg(5));
    AddPhotoBook(customer);
    // A plain picture line next to the book, so the order file must hold both kinds of Picture
    // type.
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 1);
    TTransmissionOrder order;
    order.Lines = m_list.ConstLines();
    order.Cd = true;
    order.SetValue(QStringLiteral("CustName"), QStringLiteral("Meier"));
    order.SetValue(QStringLiteral("CDWriter"), QStringLiteral("stdio:") + m_image);
    TRecordingTransmissionUi ui;
    TTransmissionController controller;
    controller.SetUi(&ui);
    controller.PreparationPauseMs = 0;
    ASSERT_TRUE(controller.PerformOrder(order)) << ui.messages.join(QLatin1Char('|')).toStdString();

    const QString back = m_env.Folders().Root() + QStringLiteral("/back");
    // The disc is unpacked into "back", and its volume id must be KIVO-ORDER.
    ASSERT_EQ(ExtractDiscImage(m_image, back), QStringLiteral("KIVO-ORDER"));
    // The book's part files are named LAYOUT_PART_1-*, and at least one of them is an XML file.
    const QStringList parts = QDir(back).entryList({QStringLiteral("LAYOUT_PART_1-*")});
    EXPECT_FALSE(parts.filter(QStringLiteral(".xml"), Qt::CaseInsensitive).isEmpty()) << parts.join(QLatin1Char(' ')).toStdString();
    // The working folder reaches the disc as LB1 with the frame and a copy of the customer's
    // picture.
    EXPECT_EQ(ReadFileBytes(back + QStringLiteral("/LB1/frame.jpg")), Jpeg(4));
    EXPECT_EQ(ReadFileBytes(back + QStringLiteral("/LB1/Strand.jpg")), Jpeg(5));
    const QByteArray document = ReadFileBytes(back + QStringLiteral("/LB1/Layout.xml"));
    // On the disc the document names the customer's picture by its bare file name inside LB1.
    EXPECT_TRUE(document.contains(">Strand.jpg</Value>")) << document.toStdString();
    EXPECT_FALSE(document.contains(customer.toUtf8())) << "no path of the customer's computer on the disc";

    const QString orderFile = QDir(back).entryList({QStringLiteral("*.xml.iec")}).value(0);
    QStringList types;
    // Collects the Type token of each Picture element: "xml/xml" for the book part and an empty
    // type for the plain picture.
    for (const QString &line : ElementLines(CDOrderTextFromFile(ReadFileBytes(back + QLatin1Char('/') + orderFile), 731)))
        if (line.startsWith(QStringLiteral("Picture ")))
            types.append(line.section(QLatin1Char(' '), 1, 1));
    EXPECT_TRUE(types.contains(QStringLiteral("Type=xml/xml"))) << types.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(types.contains(QStringLiteral("Type="))) << types.join(QLatin1Char(' ')).toStdString();
}

// Export → image → import brings a photo book back with its folder, even when the customer's
// picture and the working folder are gone.
TEST_F(OrderOnDisc, ExportImportRoundTripKeepsLayoutFolders)
{
    const QString customer = m_env.Folders().WriteFile(QStringLiteral("pictures/Strand.jpg"), Jpeg(5));
    AddPhotoBook(customer);
    // Three copies of product 12 after the book line, so the import must restore two lines in this
    // order.
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 3);

    TOrderExporter exporter(m_list);
    const QString folder = TOrderExporter::NewExportFolder();
    ASSERT_TRUE(exporter.PreparePictures(folder));
    // The export is written for an empty address.
    exporter.WriteExportFiles(folder, TExportAddress{});
    TCDWriteRequest choice;
    choice.Writer = QStringLiteral("stdio:") + m_image;
    ICDBurnerFeedback feedback;
    ASSERT_EQ(TOrderExporter::Burn(folder, choice, feedback).Result, TCDWriteOutcome::Written);
    m_list.Clear();
    QDir(folder).removeRecursively();
    // With the customer's picture and the working folder gone, the book can only be restored from
    // the disc's copies.
    QFile::remove(customer);
    ASSERT_FALSE(QFileInfo::exists(m_env.Folders().DataFolder() + QStringLiteral("tmp/LB1")));

    // Importing the image must restore the book from the disc alone.
    const TOrderLoadResult result = exporter.Import(m_image);
    ASSERT_TRUE(result.Loaded) << result.Problems.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(m_list.Count(), 2);
    const TNodeStructure &book = *m_list.Line(0);
    EXPECT_EQ(book.ProductCode(), QStringLiteral("30"));
    EXPECT_EQ(book.Copies(), 2);
    EXPECT_TRUE(book.LayoutLocked);
    // The book's layout must come back as a TLayoutInformation whose folder lies in the data
    // folder.
    auto *layout = dynamic_cast<TLayoutInformation *>(book.LayoutInfo.get());
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->Folder().startsWith(m_env.Folders().DataFolder()));
    QList<QByteArray> shown;
    TCropRect crop;
    for (const auto &area : layout->Template().Areas)
        if (area->Picture) {
            // Every picture shown in the restored layout must lie inside that folder; the bytes
            // are collected in area order.
            EXPECT_TRUE(area->Picture->FileName.startsWith(layout->Folder())) << area->Picture->FileName.toStdString();
            shown.append(ReadFileBytes(area->Picture->FileName));
            // The second picture area is the customer's. Its crop is read as left, top, left +
            // width, top + height, so the written crop 1,2,30,40 comes back as a width of 29 and a
            // height of 38.
            if (shown.size() == 2)
                crop = TCropRect{area->CropLeft, area->CropTop, area->CropLeft + area->CropWidth,
                                 area->CropTop + area->CropHeight};
        }
    EXPECT_EQ(shown, (QList<QByteArray>{Jpeg(4), Jpeg(5)}));
    EXPECT_EQ(crop, (TCropRect{1, 2, 30, 40}));
    EXPECT_EQ(m_list.Line(1)->Copies(), 3);
    EXPECT_EQ(m_list.Line(1)->ProductCode(), QStringLiteral("12"));
}

// Layout folders of a hostile export: a document that names files outside its folder, a folder
// that is a link or lies above the export, import nothing; the sound folder comes through.
TEST_F(OrderOnDisc, HostileLayoutFoldersImportNothingFromOutside)
{
    const QString outside = m_env.Folders().WriteFile(QStringLiteral("secret/outside.jpg"), Jpeg(7));
    // A one-area document whose Value names the picture to show.
    const auto document = [](const QString &value) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Layout><Specification ID=\"7\">"
                              "<Position Width=\"10cm\" Height=\"10cm\"/></Specification><Pages><Page>"
                              "<Image Editable=\"1\"><Position Left=\"0cm\" Top=\"0cm\" Width=\"5cm\" Height=\"5cm\" "
                              "Z-Index=\"1\"/><Value>%1</Value></Image></Page></Pages></Layout>\n")
            .arg(value)
            .toUtf8();
    };
    // Folder "absolute" names the secret file by its full path, "parent" climbs out with "../..",
    // and "good" names a file inside itself.
    const QList<QPair<QString, QString>> folders{{QStringLiteral("absolute"), outside},
                                                 {QStringLiteral("parent"), QStringLiteral("../../secret/outside.jpg")},
                                                 {QStringLiteral("good"), QStringLiteral("inside.jpg")}};
    for (const auto &[name, value] : folders)
        m_env.Folders().WriteFile(QStringLiteral("export/%1/Layout.xml").arg(name), document(value));
    m_env.Folders().WriteFile(QStringLiteral("export/good/inside.jpg"), Jpeg(3));
    const QString folder = m_env.Folders().Root() + QStringLiteral("/export");
    // The "linked" folder is a link to the secret folder, so its files lie outside the export.
    ASSERT_TRUE(QFile::link(m_env.Folders().Root() + QStringLiteral("/secret"), folder + QStringLiteral("/linked")));
    // Five book lines of product 30. They differ only in LayoutDirectory: the three folders above,
    // the link, and "..", which is above the export.
    QByteArray inf = "[OrderStore]\r\nORDERONCD=1\r\nName=\r\nCount=5\r\n\r\n";
    const QStringList names{QStringLiteral("absolute"), QStringLiteral("parent"), QStringLiteral("linked"),
                            QStringLiteral(".."), QStringLiteral("good")};
    for (int i = 0; i < names.size(); ++i)
        inf += "[P" + QByteArray::number(i) + "]\r\nName=\r\nCopies=1\r\nProdID=30\r\nCropit=False\r\nLayout=1\r\n"
               "LayoutDirectory=" + names.at(i).toUtf8() + "\r\nLayoutMainFile=Layout.xml\r\n\r\n";
    m_env.Folders().WriteFile(QStringLiteral("export/order.inf.iec2"), ScrambleOrderBytes(inf, 731));

    TOrderExporter exporter(m_list);
    const TOrderLoadResult result = exporter.Import(folder);
    // Only the line whose folder is "good" may be imported.
    ASSERT_EQ(m_list.Count(), 1) << result.Problems.join(QLatin1Char('|')).toStdString();
    auto *layout = dynamic_cast<TLayoutInformation *>(m_list.Line(0)->LayoutInfo.get());
    ASSERT_NE(layout, nullptr);
    for (const auto &area : layout->Template().Areas)
        if (area->Picture) {
            // Every shown picture must have been copied into the data folder and hold the bytes of
            // inside.jpg, Jpeg(3).
            EXPECT_TRUE(area->Picture->FileName.startsWith(m_env.Folders().DataFolder()));
            EXPECT_EQ(ReadFileBytes(area->Picture->FileName), Jpeg(3));
        }
}

// An "Order.inf" of 300,000 lines took 770 MB on import. An order file above the lines or bytes an
// order can have is refused before it is read as an order, with the reason.
TEST_F(OrderOnDisc, OversizedOrderFilesAreRefusedWithTheReason)
{
    m_env.Folders().WriteFile(QStringLiteral("big/good.jpg"), Jpeg(3));
    // One ordinary line, which the padding below follows.
    QByteArray inf = "[OrderStore]\r\nORDERONCD=1\r\nName=\r\nCount=1\r\n\r\n[P0]\r\nName=good.jpg\r\nCopies=1\r\n"
                     "ProdID=12\r\nCropit=False\r\n";
    const struct
    {
        const char *name;
        QByteArray padding;
        const char *reason; // empty: imported
    } cases[] = {
        {"ordinary", QByteArray(), ""},
        {"too many lines", QByteArray(DealerFileLimits::OrderFileLines, '\n'), "lines"},
        {"too many bytes", QByteArray(DealerFileLimits::OrderFileBytes, ';'), "bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty list, so a line imported by an earlier case does not
        // count.
        m_list.Clear();
        // Each case writes over the same order file in the "big" folder.
        m_env.Folders().WriteFile(QStringLiteral("big/order.inf.iec2"), ScrambleOrderBytes(inf + c.padding, 731));
        TOrderExporter exporter(m_list);
        const TOrderLoadResult result = exporter.Import(m_env.Folders().Root() + QStringLiteral("/big"));
        // A non-empty reason marks a refused case: nothing may load and the problems must name
        // "lines" or "bytes".
        if (*c.reason) {
            EXPECT_FALSE(result.Loaded);
            EXPECT_EQ(m_list.Count(), 0);
            EXPECT_TRUE(result.Problems.join(QLatin1Char('|')).contains(QLatin1String(c.reason)))
                << result.Problems.join(QLatin1Char('|')).toStdString();
        } else {
            // The unpadded file imports its one line.
            EXPECT_EQ(m_list.Count(), 1) << result.Problems.join(QLatin1Char('|')).toStdString();
        }
    }
}
