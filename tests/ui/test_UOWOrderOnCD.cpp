// A customer chooses the CD on the order wizard's transmission choice page: the transmission
// prepares the pictures and the CD dialog writes them with the order file, here through a
// "stdio:" pseudo writer into an image file whose listing and contents are checked.

#include "lab_order_support.h"
#include "wizard_support.h"

#include "service/LabService_support.h"
#include "service/ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "order/UCDOrderFile.h"
#include "order/UOrderList.h"
#include "platform/UCDBurnerInterface.h"
#include "platform/URegistry.h"
#include "service/UHttpClient.h"
#include "service/ULis.h"
#include "service/UNQ4.h"
#include "service/UTransmissionController.h"
#include "ui/UDlgWriteCD.h"
#include "ui/UMainWindow.h"
#include "ui/UOWTransmission.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

QString FileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

class OrderWizardOnCD : public ::testing::Test
{
protected:
    OrderWizardOnCD() : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo"))}) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        TTestFolders &f = m_env.Folders();
        f.WriteFile(QStringLiteral("install/locale.inf"),
                    "[SETTINGS]\r\nVENDORID=4711\r\nCLIENTTYPE=-1\r\nCS_DATACENTER=" +
                        m_lab.Url().toUtf8() +
                        "\r\nUseOrdering2=1\r\nCS_AGBCONFIRMATIONMODE=1\r\nCS_SHOWCONTINUEONLINEORDER=0\r\n"
                        "CS_ALLOWCDORDER=1\r\n[UPDATE]\r\nAppBaseURL=" +
                        m_lab.Url().toUtf8() + "\r\nAppServer=" + m_lab.Url().toUtf8() + "\r\n");
        f.WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                    "<DATA><SETTINGS><CS_AGBURL VALUE=\"https://kivo.example.org/agb.html\"/></SETTINGS></DATA>");
        for (const char *name : {"Formate.inf", "Haendler.inf"}) {
            QFile::remove(f.DataFolder() + QStringLiteral("net/") + QString::fromLatin1(name));
            QFile::copy(SourcePath(QStringLiteral("data/demo/") + QString::fromLatin1(name)),
                        f.DataFolder() + QStringLiteral("net/") + QString::fromLatin1(name));
        }
        ResetIndividualization();
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        NQ4Manager().SetWaitFunction([](int) {});
        ResetLisManager();
        ResetTransmissionController();
        TransmissionController().PreparationPauseMs = 0;
        ResetWizardLists();
        ResetCatalogue();
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        for (int i = 0; i < 2; ++i) {
            QImage image(640, 480, QImage::Format_RGB32);
            image.fill(QColor(70 * i, 140, 210));
            const QString path = f.Root() + QStringLiteral("/ferien%1.jpg").arg(i);
            ASSERT_TRUE(image.save(path, "JPG"));
            m_pictures << path;
        }
        m_image = f.Root() + QStringLiteral("/order.iso");
        CDBurner().AddPseudoWriter(m_image);
    }
    void TearDown() override
    {
        ResetWizardLists();
        ResetTransmissionController();
        ResetLisManager();
        ResetCatalogue();
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    QStringList m_pictures;
    QString m_image;
};

} // namespace

TEST_F(OrderWizardOnCD, CustomerChoosesTheCdAndTheDialogWritesTheOrder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
        GTEST_SKIP() << "xorriso is needed";
    TLabOrderWindow window;
    window.Create();
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(PumpUntil([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));

    const QString writer = QStringLiteral("stdio:") + m_image;
    QString dialogWriter;
    TOrderWizardCustomer wizard;
    wizard.OtherPage = [&](QWidget *modal, const QString &name) {
        if (name == QLatin1String("TDOWTransmissionChoice")) {
            modal->findChild<QCheckBox *>(QStringLiteral("cbCD"))->setChecked(true);
            auto *writers = modal->findChild<QComboBox *>(QStringLiteral("cbWriter"));
            writers->setCurrentIndex(writers->findText(writer));
            modal->findChild<QPushButton *>(QStringLiteral("btnNext"))->click();
        } else if (name == QLatin1String("TDDlgWriteCD")) {
            // The writer chosen on the choice page is taken over; the customer writes.
            dialogWriter = modal->findChild<QComboBox *>(QStringLiteral("cbWriter"))->currentText();
            modal->findChild<QPushButton *>(QStringLiteral("btnWrite"))->click();
        } else if (name != QLatin1String("TDOWTransmission")) {
            if (auto *next = modal->findChild<QPushButton *>(QStringLiteral("btnNext")))
                next->click();
        }
    };
    window.StartOrder();
    const QStringList &pages = wizard.Pages;
    const QStringList &boxes = wizard.Boxes;

    ASSERT_TRUE(pages.contains(QStringLiteral("TDOWTransmissionChoice")))
        << pages.join(QLatin1Char(' ')).toStdString() << "\n" << boxes.join(QLatin1Char('|')).toStdString() << "\n"
        << window.Messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(pages.contains(QStringLiteral("TDDlgWriteCD"))) << pages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(dialogWriter, writer);
    ASSERT_TRUE(QFileInfo(m_image).size() > 0) << boxes.join(QLatin1Char('|')).toStdString();

    QProcess xorriso;
    xorriso.setProcessChannelMode(QProcess::MergedChannels);
    xorriso.start(QStringLiteral("xorriso"), {QStringLiteral("-indev"), m_image, QStringLiteral("-find")});
    xorriso.waitForFinished(60000);
    const QString listing = QString::fromLocal8Bit(xorriso.readAll());
    EXPECT_TRUE(listing.contains(QStringLiteral("Volume id    : 'KIVO-ORDER'"))) << listing.toStdString();
    QStringList entries;
    for (const QString &line : listing.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("'./")))
            entries.append(line.mid(3).chopped(1));
    // The two prepared pictures and the order file, nothing else.
    ASSERT_EQ(entries.size(), 3) << listing.toStdString();
    const QStringList orderFile = entries.filter(QStringLiteral(".xml.iec"));
    ASSERT_EQ(orderFile.size(), 1) << listing.toStdString();
    entries.removeOne(orderFile.first());
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("1-ferien0.jpg"), QStringLiteral("2-ferien1.jpg")}));

    // The order file names every picture on the disc with its MD5 and the customer's copies.
    const QString back = m_env.Folders().Root() + QStringLiteral("/back");
    ASSERT_EQ(ExtractDiscImage(m_image, back), QStringLiteral("KIVO-ORDER"));
    const QStringList orderFiles = QDir(back).entryList({QStringLiteral("*.xml.iec")});
    ASSERT_EQ(orderFiles.size(), 1) << QDir(back).entryList().join(QLatin1Char(' ')).toStdString();
    QFile file(back + QLatin1Char('/') + orderFiles.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(CDOrderTextFromFile(file.readAll(), Individualization().LabId()));
    QStringList customer, pictures;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = reader.attributes();
        if (reader.name() == QLatin1String("Customer"))
            customer << a.value(QStringLiteral("Name")).toString() << a.value(QStringLiteral("City")).toString();
        if (reader.name() == QLatin1String("Picture"))
            pictures << a.value(QStringLiteral("Filename")).toString();
        if (reader.name() == QLatin1String("FileInfo"))
            pictures << a.value(QStringLiteral("MD5")).toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(customer, (QStringList{QStringLiteral("Muster"), QStringLiteral("Musterstadt")}));
    EXPECT_EQ(pictures, (QStringList{QStringLiteral("1-ferien0.jpg"), FileMd5(back + QStringLiteral("/1-ferien0.jpg")),
                                     QStringLiteral("2-ferien1.jpg"), FileMd5(back + QStringLiteral("/2-ferien1.jpg"))}));
    EXPECT_TRUE(window.isEnabled());
}
