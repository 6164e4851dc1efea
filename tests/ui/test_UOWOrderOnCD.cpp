// A customer chooses the CD on the order wizard's transmission choice page: the transmission
// prepares the pictures and the CD dialog writes them with the order file, here through a
// "stdio:" pseudo writer into an image file whose listing and contents are checked.

#include "lab_order_support.h"

#include "service/LabService_support.h"
#include "service/ServiceTest_support.h"

#include "frame/UIndividualization.h"
#include "order/UCDOrderFile.h"
#include "order/UOrderList.h"
#include "platform/UCDBurnerInterface.h"
#include "ui/UDlgWriteCD.h"
#include "ui/UMainWindow.h"
#include "ui/UOWTransmission.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Hashes the whole file and returns the hex MD5. If the file cannot be opened it returns an empty
// string, so a missing extracted picture fails the comparison at the end of the test.
QString FileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

// Fixture built on the lab order base. It allows CD orders before the base setup runs, then
// registers a pseudo writer whose target is an image file in the test's root folder.
class OrderWizardOnCD : public TLabOrderTest
{
protected:
    // Set in the constructor because gtest runs it before SetUp, so the base SetUp already sees CD
    // orders allowed.
    OrderWizardOnCD() { m_allowCdOrder = true; }

    void SetUp() override
    {
        TLabOrderTest::SetUp();
        // A fatal failure in the base setup leaves no folder tree to put the image into, so no
        // writer is added.
        if (HasFatalFailure())
            return;
        m_image = m_env.Folders().Root() + QStringLiteral("/order.iso");
        // The wizard's writer combo then lists this image under the "stdio:" name built in the
        // test.
        CDBurner().AddPseudoWriter(m_image);
    }

    QString m_image;
};

} // namespace

TEST_F(OrderWizardOnCD, CustomerChoosesTheCdAndTheDialogWritesTheOrder)
{
    // The written image is listed with xorriso further down, so without it the test is skipped
    // rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
        GTEST_SKIP() << "xorriso is needed";
    TLabOrderWindow window;
    window.Create();
    window.QueuePicturesForOrder(m_pictures);
    // Waits up to 20 seconds until no picture is waiting and the order list holds two entries, the
    // two pictures the disc must contain later.
    ASSERT_TRUE(
        WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));

    const QString writer = QStringLiteral("stdio:") + m_image;
    QString dialogWriter;
    TOrderWizardCustomer wizard;
    // Called with each modal page or box the wizard opens, by class name. It chooses the CD and
    // the pseudo writer, writes in the CD dialog, leaves the running transmission alone and
    // presses Next wherever there is one.
    wizard.OtherPage = [&](QWidget *modal, const QString &name) {
        if (name == QLatin1String("TDOWTransmissionChoice")) {
            modal->findChild<QAbstractButton *>(QStringLiteral("cbCD"))->setChecked(true);
            auto *writers = modal->findChild<QComboBox *>(QStringLiteral("cbWriter"));
            // When the writer is not listed, findText gives -1 and the combo has no selection; the
            // comparison of dialogWriter below then reports it.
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

    // On failure the page names, box texts and window messages are printed, so a wizard that
    // stopped early shows where it stopped.
    ASSERT_TRUE(pages.contains(QStringLiteral("TDOWTransmissionChoice")))
        << pages.join(QLatin1Char(' ')).toStdString() << "\n" << boxes.join(QLatin1Char('|')).toStdString() << "\n"
        << window.Messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(pages.contains(QStringLiteral("TDDlgWriteCD"))) << pages.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(dialogWriter, writer);
    // A size above zero shows that the dialog wrote through the pseudo writer into the image file.
    ASSERT_TRUE(QFileInfo(m_image).size() > 0) << boxes.join(QLatin1Char('|')).toStdString();

    QProcess xorriso;
    xorriso.setProcessChannelMode(QProcess::MergedChannels);
    // "-find" prints every path in the image as a quoted './name' line, and merged channels bring
    // the volume summary into the same text.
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
    // With the order file removed only picture names remain; sorting makes the comparison
    // independent of listing order.
    entries.removeOne(orderFile.first());
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("1-urlaub0.jpg"), QStringLiteral("2-urlaub1.jpg")}));

    // The order file names every picture on the disc with its MD5 and the customer's copies.
    const QString back = m_env.Folders().Root() + QStringLiteral("/back");
    // The extraction returns the volume id, which reads the same image a second way.
    ASSERT_EQ(ExtractDiscImage(m_image, back), QStringLiteral("KIVO-ORDER"));
    const QStringList orderFiles = QDir(back).entryList({QStringLiteral("*.xml.iec")});
    ASSERT_EQ(orderFiles.size(), 1) << QDir(back).entryList().join(QLatin1Char(' ')).toStdString();
    QFile file(back + QLatin1Char('/') + orderFiles.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The order file's bytes pass through CDOrderTextFromFile with this installation's lab id
    // before they are parsed as XML.
    QXmlStreamReader reader(CDOrderTextFromFile(file.readAll(), Individualization().LabId()));
    QStringList customer, pictures;
    QString shipping;
    // Only start elements count: Price's Shipping, Customer's Name and City, and for each picture
    // its Filename followed by its FileInfo MD5. The list therefore alternates name and hash in
    // document order.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = reader.attributes();
        if (reader.name() == QLatin1String("Price") && a.hasAttribute(QStringLiteral("Shipping")))
            shipping = a.value(QStringLiteral("Shipping")).toString();
        if (reader.name() == QLatin1String("Customer"))
            customer << a.value(QStringLiteral("Name")).toString() << a.value(QStringLiteral("City")).toString();
        if (reader.name() == QLatin1String("Picture"))
            pictures << a.value(QStringLiteral("Filename")).toString();
        if (reader.name() == QLatin1String("FileInfo"))
            pictures << a.value(QStringLiteral("MD5")).toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(customer, (QStringList{QStringLiteral("Muster"), QStringLiteral("Musterstadt")}));
    // The shipping the window's total counts: the product list's "priceshipping" of the demo dealer.
    EXPECT_EQ(shipping, QStringLiteral("3.95"));
    // The hashes come from the extracted files, so the order file must describe the bytes actually
    // on the disc.
    EXPECT_EQ(pictures, (QStringList{QStringLiteral("1-urlaub0.jpg"), FileMd5(back + QStringLiteral("/1-urlaub0.jpg")),
                                     QStringLiteral("2-urlaub1.jpg"), FileMd5(back + QStringLiteral("/2-urlaub1.jpg"))}));
    // After the wizard has closed, the main window is usable again.
    EXPECT_TRUE(window.isEnabled());
}
