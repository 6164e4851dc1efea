// The CD order (wizard path) and the order export and import, written through the burner's
// "stdio:" pseudo writer into image files.

#include "ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "order/UCDOrderFile.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "platform/UCDBurnerInterface.h"
#include "service/UCDOrderTransfer.h"
#include "service/UOrderExporter.h"
#include "service/UTransmissionController.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

QByteArray Jpeg(int seed)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 53) % 360, 180, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

QString Md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

struct TScriptedCustomer : ITransmissionUi
{
    QStringList Actions, Messages;
    void ShowAction(const QString &text) override { Actions.append(text); }
    void ShowMessage(const QString &text) override { Messages.append(text); }
};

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
    void SetUp() override
    {
        m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"),
                                  "[SETTINGS]\r\nLABID=731\r\nCOOPID=4\r\n[APP]\r\nAppName=Kivo Test\r\n");
        ResetIndividualization();
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                                  "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\nid=12\r\n"
                                  "price=0.19\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n\r\n[2]\r\nname=Poster\r\n"
                                  "id=20\r\nprice=5\r\npgroup=4\r\nwidth=300\r\nheight=400\r\n");
        TCatalogueEnvironment env = DefaultCatalogueEnvironment();
        env.DeleteExpiredFile = false;
        LoadProductList(0, false, env);
        m_image = m_env.Folders().Root() + QStringLiteral("/disc.iso");
    }

    QString AddPicture(const QString &name, const QByteArray &bytes, const QString &product, int copies)
    {
        const QString path = m_env.Folders().WriteFile(QStringLiteral("pictures/") + name, bytes);
        const auto added = m_list.AddPictures({path}, product, copies, -1, false);
        EXPECT_EQ(added.Lines.size(), 1);
        return path;
    }

    static bool Tools()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty();
    }
    QString Listing() const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("xorriso"), {QStringLiteral("-indev"), m_image, QStringLiteral("-find")});
        p.waitForFinished(60000);
        return QString::fromLocal8Bit(p.readAll());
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
    if (!Tools())
        GTEST_SKIP() << "xorriso is needed";
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 2);
    AddPicture(QStringLiteral("Berg.jpg"), Jpeg(2), QStringLiteral("20"), 1);
    AddPicture(QStringLiteral("See Kopie.jpg"), Jpeg(1), QStringLiteral("12"), 3); // the same bytes

    TTransmissionOrder order;
    order.Lines = m_list.ConstLines();
    order.Cd = true;
    order.SetValue(QStringLiteral("CustName"), QStringLiteral("Müller & Söhne"));
    order.SetValue(QStringLiteral("SendTo"), QStringLiteral("shop"));
    order.SetValue(QStringLiteral("CDWriter"), QStringLiteral("stdio:") + m_image);
    order.Payment.Card = true;
    order.Payment.CardNumber = QStringLiteral("4111111111111111");
    order.Payment.Csc = QStringLiteral("737");
    order.Shipping.Name = QStringLiteral("Abholung");
    TScriptedCustomer customer;
    TTransmissionController controller;
    controller.SetUi(&customer);
    controller.PreparationPauseMs = 0;
    ASSERT_TRUE(controller.PerformOrder(order)) << customer.Messages.join(QLatin1Char('|')).toStdString();

    const QString listing = Listing();
    EXPECT_TRUE(listing.contains(QStringLiteral("Volume id    : 'KIVO-ORDER'"))) << listing.toStdString();
    for (const char *name : {"'./1-See.jpg'", "'./2-Berg.jpg'", "'./3-See Kopie.jpg'"})
        EXPECT_TRUE(listing.contains(QString::fromUtf8(name))) << name;

    const QString back = m_env.Folders().Root() + QStringLiteral("/back");
    EXPECT_EQ(ExtractDiscImage(m_image, back), QStringLiteral("KIVO-ORDER"));
    const QStringList orderFiles = QDir(back).entryList({QStringLiteral("*.xml.iec")});
    ASSERT_EQ(orderFiles.size(), 1);
    EXPECT_TRUE(orderFiles.first().startsWith(QStringLiteral("731X4X")));
    const QByteArray file = ReadFileBytes(back + QLatin1Char('/') + orderFiles.first());
    EXPECT_FALSE(file.contains("<DATA")); // scrambled
    const QByteArray text = CDOrderTextFromFile(file, 731);
    EXPECT_FALSE(text.contains("737")) << "the security code is never written to a disc";

    const auto elements = Elements(text);
    QStringList names, md5s, fileNames, copies, prices;
    for (const auto &[name, attributes] : elements) {
        names.append(name);
        if (name == QLatin1String("Customer"))
            EXPECT_EQ(attributes.value(QStringLiteral("Name")).toString(), QStringLiteral("M%FCller%20%26%20S%F6hne"));
        if (name == QLatin1String("Order")) {
            EXPECT_EQ(attributes.value(QStringLiteral("ID")).toString(), orderFiles.first().chopped(8));
            EXPECT_EQ(attributes.value(QStringLiteral("Kind")).toString(), QStringLiteral("A211"));
        }
        if (name == QLatin1String("Image"))
            copies.append(attributes.value(QStringLiteral("Copies")).toString());
        if (name == QLatin1String("Picture"))
            fileNames.append(attributes.value(QStringLiteral("Filename")).toString());
        if (name == QLatin1String("FileInfo"))
            md5s.append(attributes.value(QStringLiteral("MD5")).toString());
        if (name == QLatin1String("Price") && attributes.hasAttribute(QStringLiteral("Single")))
            prices.append(attributes.value(QStringLiteral("Single")).toString() + QLatin1Char('/') +
                          attributes.value(QStringLiteral("Total")).toString());
        if (name == QLatin1String("CreditCard") && attributes.value(QStringLiteral("available")) == QLatin1String("1")) {
            EXPECT_EQ(attributes.value(QStringLiteral("SecurityCode")).toString(), QString());
            EXPECT_EQ(attributes.value(QStringLiteral("CardNumber")).toString(), QStringLiteral("4111111111111111"));
        }
    }
    EXPECT_EQ(names.first(), QStringLiteral("DATA"));
    EXPECT_EQ(copies, (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3")}));
    // The third line's file has the bytes of the first: it names the first line's file.
    EXPECT_EQ(fileNames, (QStringList{QStringLiteral("1-See.jpg"), QStringLiteral("2-Berg.jpg"), QStringLiteral("1-See.jpg")}));
    EXPECT_EQ(md5s, (QStringList{Md5(Jpeg(1)), Md5(Jpeg(2)), Md5(Jpeg(1))}));
    EXPECT_EQ(ReadFileBytes(back + QStringLiteral("/2-Berg.jpg")), Jpeg(2));
    // 5 copies of product 12 at 0.19 in the whole order; 1 poster at 5.
    EXPECT_EQ(prices, (QStringList{QStringLiteral("0.19/0.95"), QStringLiteral("5.00/5.00"), QStringLiteral("0.19/0.95")}));
    // The prepared folder is gone after the order.
    EXPECT_FALSE(QFileInfo::exists(m_env.Folders().DataFolder() + QStringLiteral("PCSFiles")));
}

TEST_F(OrderOnDisc, CDOrderForDoNotProcessIsPlain)
{
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 1);
    TTransmissionOrder order;
    order.Lines = m_list.ConstLines();
    order.SetValue(QStringLiteral("CustName"), QStringLiteral("DONOTPROCESS"));
    const QString folder = m_env.Folders().Root() + QStringLiteral("/pcs");
    QDir().mkpath(folder);
    TTransmissionFile f;
    f.Path = m_env.Folders().Root() + QStringLiteral("/pictures/See.jpg");
    f.Line = order.Lines.first();
    const QString path = TCDOrderTransfer::WriteOrderFile({f}, order, folder);
    EXPECT_TRUE(path.endsWith(QStringLiteral(".xml.iec")));
    EXPECT_TRUE(ReadFileBytes(path).startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"));
}

// Export → image → import gives the order back: lines, products, copies, crops and rotation.
TEST_F(OrderOnDisc, ExportImageImportRoundTrip)
{
    if (!Tools())
        GTEST_SKIP() << "xorriso is needed";
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 2);
    AddPicture(QStringLiteral("Berg.jpg"), Jpeg(2), QStringLiteral("20"), 3);
    TNodeStructure &second = *m_list.Line(1);
    second.CropRect = TCropRect{4, 2, 40, 30};
    second.Rotation = 90;

    TOrderExporter exporter(m_list);
    const QString folder = TOrderExporter::NewExportFolder();
    ASSERT_TRUE(exporter.PreparePictures(folder));
    EXPECT_EQ(QFileInfo(m_list.Line(0)->ExportPath).fileName(), QStringLiteral("1-See.jpg"));
    TExportAddress address;
    address.Name = QStringLiteral("Meier");
    address.City = QStringLiteral("Köln");
    exporter.WriteExportFiles(folder, address);
    TCDWriteRequest choice;
    choice.Writer = QStringLiteral("stdio:") + m_image;
    ICDBurnerFeedback feedback;
    ASSERT_EQ(TOrderExporter::Burn(folder, choice, feedback).Result, TCDWriteOutcome::Written);
    const QString listing = Listing();
    EXPECT_TRUE(listing.contains(QStringLiteral("Volume id    : 'OrderCD'")));
    for (const char *name : {"'./Order.inf'", "'./Order.xml'", "'./order.inf.iec2'", "'./order.xml.iec2'"})
        EXPECT_TRUE(listing.contains(QString::fromUtf8(name))) << name;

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
    m_list.Clear();
    QDir(folder).removeRecursively();

    const TOrderLoadResult result = exporter.Import(m_image);
    ASSERT_TRUE(result.Loaded) << result.Problems.join(QLatin1Char('|')).toStdString();
    QStringList after;
    for (const TNodeStructure *line : m_list.ConstLines()) {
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
    EXPECT_EQ(after, expected);
}

// A hostile export folder: ".." names, absolute paths and a link out of the folder import
// nothing from outside it.
TEST_F(OrderOnDisc, HostileExportImportsNothingFromOutside)
{
    const QString outside = m_env.Folders().WriteFile(QStringLiteral("secret/outside.jpg"), Jpeg(7));
    const QString folder = m_env.Folders().Root() + QStringLiteral("/export");
    m_env.Folders().WriteFile(QStringLiteral("export/good.jpg"), Jpeg(3));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.jpg")));
    ASSERT_TRUE(QFile::link(m_env.Folders().Root() + QStringLiteral("/secret"), folder + QStringLiteral("/sub")));
    QByteArray inf = "[OrderStore]\r\nORDERONCD=1\r\nName=\r\nCount=5\r\n\r\n";
    const QStringList names{QStringLiteral("../secret/outside.jpg"), outside, QStringLiteral("link.jpg"),
                            QStringLiteral("sub/outside.jpg"), QStringLiteral("good.jpg")};
    for (int i = 0; i < names.size(); ++i)
        inf += "[P" + QByteArray::number(i) + "]\r\nName=" + names.at(i).toUtf8() +
               "\r\nCopies=1\r\nProdID=12\r\nCropit=False\r\n\r\n";
    m_env.Folders().WriteFile(QStringLiteral("export/order.inf.iec2"), ScrambleOrderBytes(inf, 731));

    TOrderExporter exporter(m_list);
    const TOrderLoadResult result = exporter.Import(folder);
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
    EXPECT_FALSE(exporter.Import(empty).Loaded);
    EXPECT_EQ(m_list.Count(), 0);
}

TEST_F(OrderOnDisc, DoNotProcessExportHasNoScrambledCopies)
{
    AddPicture(QStringLiteral("See.jpg"), Jpeg(1), QStringLiteral("12"), 1);
    TOrderExporter exporter(m_list);
    const QString folder = TOrderExporter::NewExportFolder();
    ASSERT_TRUE(exporter.PreparePictures(folder));
    TExportAddress address;
    address.Name = QStringLiteral("DONOTPROCESS");
    exporter.WriteExportFiles(folder, address);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Order.inf")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Order.xml")));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.iec2")}).isEmpty());
    EXPECT_TRUE(ReadFileBytes(folder + QStringLiteral("Order.inf")).contains("ORDERONCD=1"));
}
