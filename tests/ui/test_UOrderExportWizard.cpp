/*
 * Drives the order export wizard and the CD write dialog through their named child widgets,
 * against a pseudo writer that writes a disc image into the test folder. Before each test the
 * fixture puts one product and one picture line into the order. Click finds a button by object
 * name and refuses to press it when it is missing or disabled. The walk test goes Start, Address,
 * Writer and Progress, waits for the Finish page, then unpacks the image to check the files on it.
 * The other tests call the static CheckAddress directly, and give the dialog their own job and
 * answer function to see which thread runs what.
 */
#include "TestSupport.h"
#include "dialogs_support.h"

#include "order/UNodeStructure.h"
#include "ui/UDlgWriteCD.h"
#include "ui/UOrderExportWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class OrderExportWizard : public ::testing::Test, public TOrderTestBase
{
protected:
    void SetUp() override
    {
        // The product must exist before the picture line below can name it as "10".
        AddProduct(QStringLiteral("10"), 10, 15);
        // One picture with 2 copies under product "10"; on the disc it later appears as 1-a.jpg.
        Order().AddPictures({Picture(QStringLiteral("pics/a.jpg"), 300, 200)}, QStringLiteral("10"), 2, -1, false);
        m_image = Folders.Root() + QStringLiteral("/export.iso");
        // The image path becomes a writer, which the wizard and the dialog list as "stdio:"
        // followed by the path; the tests select it by that text.
        m_burner.AddPseudoWriter(m_image);
    }
    void Click(QWidget &dialog, const char *button)
    {
        auto *b = dialog.findChild<QPushButton *>(QString::fromLatin1(button));
        // An ASSERT in a void helper only returns from Click, not from the test; the test goes on
        // but is marked as failed.
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
    }
    TCDBurnerInterface m_burner;
    QString m_image;
};

} // namespace

// Start, address (refused while incomplete), writer, back and forth, then the disc image and the
// finish page.
TEST_F(OrderExportWizard, WalksThePagesAndWritesTheDisc)
{
    TDOrderExportWizard wizard(Order(), nullptr, m_burner);
    wizard.show();
    EXPECT_EQ(wizard.CurrentPage(), TDOrderExportWizard::StartPage);
    // The first page has nothing to go back to, so Back starts disabled.
    EXPECT_FALSE(wizard.findChild<QPushButton *>(QStringLiteral("btnBack"))->isEnabled());
    Click(wizard, "btnNext");
    EXPECT_EQ(wizard.CurrentPage(), TDOrderExportWizard::AddressPage);

    Click(wizard, "btnNext"); // nothing filled in
    EXPECT_EQ(wizard.CurrentPage(), TDOrderExportWizard::AddressPage);
    // The refusal is shown in the problem label and not in a message box; with every field empty,
    // its text names the PLZ field.
    EXPECT_TRUE(wizard.findChild<QLabel *>(QStringLiteral("lblAddressProblem"))->text().contains(QStringLiteral("PLZ")))
        << wizard.findChild<QLabel *>(QStringLiteral("lblAddressProblem"))->text().toStdString();
    const QList<QPair<const char *, const char *>> fields{
        {"edName", "Meier"}, {"edFirstName", "Eva"}, {"edAddress1", "Weg 2"}, {"edZip", "50667"}, {"edCity", "Köln"},
        {"edEmail", "eva@example.org"}};
    for (const auto &[name, value] : fields)
        wizard.findChild<QLineEdit *>(QString::fromLatin1(name))->setText(QString::fromUtf8(value));
    Click(wizard, "btnNext");
    ASSERT_EQ(wizard.CurrentPage(), TDOrderExportWizard::WriterPage);
    // Address() holds what the page accepted; decoding the value with fromUtf8 keeps the umlaut in
    // the city.
    EXPECT_EQ(wizard.Address().City, QStringLiteral("Köln"));
    auto *writer = wizard.findChild<QComboBox *>(QStringLiteral("cbWriter"));
    writer->setCurrentIndex(writer->findText(QStringLiteral("stdio:") + m_image));
    // The speed box starts on "Max" without being touched.
    EXPECT_EQ(wizard.findChild<QComboBox *>(QStringLiteral("cbSpeed"))->currentText(), QStringLiteral("Max"));
    // Going back to the address page and forward again must keep the chosen writer; the second
    // Next below starts the write.
    Click(wizard, "btnBack");
    EXPECT_EQ(wizard.CurrentPage(), TDOrderExportWizard::AddressPage);
    Click(wizard, "btnNext");
    Click(wizard, "btnNext");
    // The click itself switches to the progress page; the write then runs on while WaitFor
    // processes events.
    EXPECT_EQ(wizard.CurrentPage(), TDOrderExportWizard::ProgressPage);
    // The write may take up to 60000 ms before the finish page shows.
    ASSERT_TRUE(WaitFor([&] { return wizard.CurrentPage() == TDOrderExportWizard::FinishPage; }, 60000));
    EXPECT_EQ(wizard.Outcome().Result, TCDWriteOutcome::Written) << wizard.Outcome().Message.toStdString();
    EXPECT_TRUE(QFileInfo(m_image).size() > 0);
    const QString back = Folders.Root() + QStringLiteral("/back");
    // ExtractDiscImage unpacks the image into back and returns its volume label.
    EXPECT_EQ(ExtractDiscImage(m_image, back), QStringLiteral("OrderCD"));
    for (const char *name : {"1-a.jpg", "Order.inf", "Order.xml", "order.inf.iec2", "order.xml.iec2"})
        EXPECT_TRUE(QFileInfo::exists(back + QLatin1Char('/') + QString::fromLatin1(name))) << name;
    // The progress log must have received at least one line during the write.
    EXPECT_FALSE(wizard.findChild<QPlainTextEdit *>(QStringLiteral("memoLog"))->toPlainText().isEmpty());
}

TEST_F(OrderExportWizard, AddressCheck)
{
    TExportAddress a;
    a.Name = QStringLiteral("Meier");
    a.FirstName = QStringLiteral("Eva"); // required by the default address option
    a.Address1 = QStringLiteral("Weg 2");
    a.Zip = QStringLiteral("1");
    a.City = QStringLiteral("Ort");
    a.Email = QStringLiteral("eva@example.org");
    // The check returns its complaints as text, empty when all is well, so the tests search that
    // text for the field's name.
    EXPECT_TRUE(TDOrderExportWizard::CheckAddress(a).isEmpty()) << TDOrderExportWizard::CheckAddress(a).toStdString();
    // The wizard's address check: the e-mail address is required and must look like one.
    for (const char *email : {"kein at", "", "@example.org", "eva@org"}) {
        // Text without an @, empty text, nothing before the @, and a domain without a dot are each
        // reported under "E-Mail".
        a.Email = QString::fromLatin1(email);
        EXPECT_TRUE(TDOrderExportWizard::CheckAddress(a).contains(QStringLiteral("E-Mail"))) << email;
    }
    a.Email = QStringLiteral("eva@example.org");
    // A city made only of spaces counts as missing.
    a.City = QStringLiteral("   ");
    EXPECT_TRUE(TDOrderExportWizard::CheckAddress(a).contains(QStringLiteral("Ort"))) << "spaces are no city";
}

// The CD dialog writes off the interface thread and asks its questions on it.
TEST_F(OrderExportWizard, WriteDialogRunsTheJobAndAsks)
{
    TDDlgWriteCD dialog(m_burner);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CD-R"));
    auto *writer = dialog.findChild<QComboBox *>(QStringLiteral("cbWriter"));
    writer->setCurrentIndex(writer->findText(QStringLiteral("stdio:") + m_image));
    dialog.findChild<QCheckBox *>(QStringLiteral("cbErase"))->setChecked(true);
    QList<ICDBurnerFeedback::TQuestion> asked;
    // Answer replaces the dialog's question handler; returning false refuses every question, so
    // the job below ends with NoDisc.
    dialog.Runner().Answer = [&](ICDBurnerFeedback::TQuestion q) {
        asked.append(q);
        return false;
    };
    TCDWriteRequest seen;
    std::thread::id jobThread;
    // SetJob replaces the real burning with this lambda, which records the request the dialog
    // built from its controls and the thread it ran on.
    dialog.SetJob([&](ICDBurnerFeedback &feedback, const TCDWriteRequest &choice) {
        seen = choice;
        jobThread = std::this_thread::get_id();
        TCDWriteOutcome o;
        // Ask goes through the runner's feedback, so the question reaches Answer above and is
        // recorded in asked.
        o.Result = feedback.Ask(ICDBurnerFeedback::InsertDisc) ? TCDWriteOutcome::Written : TCDWriteOutcome::NoDisc;
        return o;
    });
    dialog.show();
    Click(dialog, "btnWrite");
    // The runner must have stopped and the outcome must have arrived before the checks, within 60
    // seconds.
    ASSERT_TRUE(WaitFor(
        [&] { return !dialog.Runner().Running() && dialog.Outcome().Result == TCDWriteOutcome::NoDisc; },
        60000));
    EXPECT_EQ(asked, QList<ICDBurnerFeedback::TQuestion>{ICDBurnerFeedback::InsertDisc});
    EXPECT_EQ(seen.Writer, QStringLiteral("stdio:") + m_image);
    EXPECT_EQ(seen.Speed, QStringLiteral("Max"));
    EXPECT_TRUE(seen.Erase);
    // The job did not run on the test's own thread.
    EXPECT_NE(jobThread, std::this_thread::get_id());
    // Once the job is over, the cancel button reads "Schließen".
    EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Schließen"));
}
