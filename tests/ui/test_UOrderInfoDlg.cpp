/*
 * Checks the order information dialog, which shows an HTML overview page in a text browser and
 * offers other buttons before and after sending. The fixture builds the page with TOrderOverview
 * in the data folder's tmp folder and then points the dialog at that page. Its text lookup turns
 * number n into "T" followed by n, and its customer values contain markup and an ampersand. Before
 * sending, only Abort and OK are shown and nothing else closes the dialog; after sending, Print
 * and Save appear, and the tests replace their printer and file prompts with lambdas. A separate
 * test loads the same word in several byte encodings and expects the same text each time.
 */
#include "TestFolders.h"

#include "order/UOrderInformations.h"
#include "order/UOrderOverview.h"
#include "ui/UOrderInfoDlg.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// An overview page built the way the transmission builds it, with hostile customer values.
class OrderInfoDialog : public ::testing::Test
{
protected:
    OrderInfoDialog()
    {
        TOverviewEnvironment env;
        // Turning text numbers into "T<number>" lets the tests find a known text on the page
        // without a language file.
        env.Text = [](int number) { return QStringLiteral("T%1").arg(number); };
        TOrderInformations values{TOrderDocumentEnvironment{}};
        values.SetValue(QStringLiteral("CustName"), QStringLiteral("<script>alert(1)</script>"));
        values.SetValue(QStringLiteral("CustCity"), QString::fromUtf8("K\xC3\xB6ln & Bonn"));
        m_page = m_folders.DataFolder() + QStringLiteral("tmp/test.html");
        // The overview is written into tmp, which a fresh data folder does not have yet.
        QDir().mkpath(m_folders.DataFolder() + QStringLiteral("tmp"));
        // The page is written to m_page; the dialog only gets its path.
        TOrderOverview(env).BuildProfessionalOverview(m_page, QStringLiteral("4711"), true, true, values, {});
        m_dialog.SetPagePath(m_page);
    }

    TTestFolders m_folders;
    QString m_page;
    TOrderInfoDlg m_dialog;
};

} // namespace

TEST_F(OrderInfoDialog, BeforeSendingOffersAbortAndOkOnlyAndCannotBeClosedOtherwise)
{
    m_dialog.SetAfterSending(false);
    m_dialog.show();
    EXPECT_TRUE(m_dialog.AbortButton()->isVisible());
    EXPECT_TRUE(m_dialog.OkButton()->isVisible());
    EXPECT_FALSE(m_dialog.PrintButton()->isVisible());
    EXPECT_FALSE(m_dialog.SaveButton()->isVisible());

    // QWidget::close returns false when the close was refused, and here it is.
    EXPECT_FALSE(m_dialog.close());
    // Neither reject, which Escape calls, nor done with Rejected hides the dialog; the check below
    // proves it is still shown.
    m_dialog.reject();
    m_dialog.done(QDialog::Rejected);
    EXPECT_TRUE(m_dialog.isVisible());

    m_dialog.AbortButton()->click();
    EXPECT_FALSE(m_dialog.isVisible());
    // Abort ends the dialog with its own result code, AbortResult, and not with Rejected.
    EXPECT_EQ(m_dialog.result(), TOrderInfoDlg::AbortResult);

    m_dialog.show();
    EXPECT_FALSE(m_dialog.close()); // an earlier answer does not open the close box
    m_dialog.OkButton()->click();
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), QDialog::Accepted);
}

TEST_F(OrderInfoDialog, ShowsThePageWithHostileValuesAsText)
{
    m_dialog.SetAfterSending(true);
    m_dialog.show();
    EXPECT_FALSE(m_dialog.AbortButton()->isVisible());
    EXPECT_TRUE(m_dialog.PrintButton()->isVisible());
    EXPECT_TRUE(m_dialog.SaveButton()->isVisible());
    // Reading the plain text shows the markup value as literal characters, so it was put on the
    // page as text and not as a tag.
    const QString shown = m_dialog.Browser()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("<script>alert(1)</script>"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("K\xC3\xB6ln & Bonn"))) << shown.toStdString();
    // This text reached the page through env.Text, which turned number 24456 into "T24456".
    EXPECT_TRUE(shown.contains(QStringLiteral("T24456")));
    m_dialog.OkButton()->click();
}

TEST_F(OrderInfoDialog, PrintsToPdfAndSavesACopy)
{
    m_dialog.SetAfterSending(true);
    m_dialog.show();
    const QString pdf = m_folders.Root() + QStringLiteral("/overview.pdf");
    int asked = 0;
    // AskPrinter takes the place of the print dialog; switching to PDF output with a file name
    // sends the printout to that file, and returning true acts as a confirmed dialog.
    m_dialog.AskPrinter = [&](QPrinter &printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    m_dialog.PrintButton()->click();
    EXPECT_EQ(asked, 1);
    const QByteArray printed = ReadFileBytes(pdf);
    // More than 1000 bytes and a "%PDF" header show that a document was rendered, not just that a
    // file was created.
    EXPECT_GT(printed.size(), 1000);
    EXPECT_TRUE(printed.startsWith("%PDF"));

    const QString copy = m_folders.Root() + QStringLiteral("/my order.html");
    // A file with other content already sits at the target, so the save must overwrite it.
    QFile old(copy);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // The file name contains a space, and the saved copy must match the page byte for byte.
    m_dialog.AskSaveFileName = [&] { return copy; };
    m_dialog.SaveButton()->click();
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(m_page));
    m_dialog.AskSaveFileName = [] { return QString(); }; // cancelled: nothing happens
    m_dialog.SaveButton()->click();
    // Cancelling the save leaves the dialog open.
    EXPECT_TRUE(m_dialog.isVisible());
    m_dialog.OkButton()->click();
}

TEST(OrderInfoDialogPage, ServicePagesAreReadInTheirCharset)
{
    TTestFolders folders;
    // Each literal is split before the "e" because a \x escape goes on through every hex digit
    // that follows, and "e" is one.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } pages[] = {
        {"declared UTF-8", "<html><head><meta charset=\"utf-8\"></head><body>Gr\xC3\xBC\xC3\x9F"
                           "e</body></html>"},
        {"undeclared UTF-8", "<html><body>Gr\xC3\xBC\xC3\x9F"
                             "e</body></html>"},
        {"Windows-1252", "<HTML><BODY>Gr\xFC\xDF"
                         "e</BODY></HTML>"},
        {"UTF-8 with mark", "\xEF\xBB\xBF<html><body>Gr\xC3\xBC\xC3\x9F"
                            "e</body></html>"},
    };
    // A new dialog for each page, so nothing from the previous load remains.
    for (const auto &p : pages) {
        TOrderInfoDlg dialog;
        dialog.SetPagePath(folders.WriteFile(QStringLiteral("page.html"), p.bytes));
        dialog.LoadPage();
        // Trimmed so whitespace around the body text does not count.
        EXPECT_EQ(dialog.Browser()->toPlainText().trimmed(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                                               "e"))
            << p.name;
    }
}
