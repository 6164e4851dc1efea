// The dealer (shop) choice dialog on the demo dealer file, and the terms window with its print.

#include "wizard_support.h"

#include "TestFolders.h"
#include "TestSupport.h"

#include "ui/UOWAGBWindow.h"
#include "ui/UOWChooseShop.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Gathers each row's text in one column, top to bottom; it calls text() on item(r, column) without
// a null check, so every row must have an item in that column.
QStringList Column(QTableWidget *grid, int column)
{
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->item(r, column)->text();
    return texts;
}

TEST(ChooseShopForm, ListsFiltersFindsAndConfirmsADealer)
{
    TTestFolders folders;
    QDir().mkpath(folders.DataFolder() + QStringLiteral("net"));
    TChooseShopForm form;
    EXPECT_EQ(form.Grid()->rowCount(), 0); // no dealer file yet
    ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/demo/Haendler.inf")),
                            folders.DataFolder() + QStringLiteral("net/Haendler.inf")));

    // The handler runs inside the dialog's own modal loop, so it only records values here and the
    // checks follow after ChooseShop returns.
    bool accepted = false;
    QStringList zips, names, filtered;
    {
        // The first lambda matches only this form as the modal widget; the second drives the form
        // while it is shown.
        const TDialogAnswer answer([&form](QWidget *modal) { return modal == &form; },
                                   [&](QWidget *) {
                                       // Read again when shown, sorted by postcode.
                                       zips = Column(form.Grid(), 1);
                                       names = Column(form.Grid(), 4);
                                       // Choosing the "5" entry of the postcode filter leaves only
                                       // the 54321 row, whose column 2 should read
                                       // "Beispielhausen".
                                       form.ZipFilter()->setCurrentIndex(
                                           form.ZipFilter()->findText(QStringLiteral("5")));
                                       filtered = Column(form.Grid(), 2);
                                       // Going back to index 0 clears the filter, so the city
                                       // search below runs over every row.
                                       form.ZipFilter()->setCurrentIndex(0);
                                       form.CitySearch()->setText(QStringLiteral("beisp"));
                                       form.FindCityClicked();
                                       const QTableWidgetItem *item = form.Grid()->selectedItems().value(0);
                                       // Without a selection the dialog is rejected, so ChooseShop
                                       // returns and the test does not hang.
                                       if (!item) {
                                           ADD_FAILURE() << "the city search selected no shop";
                                           form.reject();
                                           return;
                                       }
                                       // A double click on the found row is what confirms the
                                       // choice; that row is expected to be shop number 3.
                                       Q_EMIT form.Grid()->cellDoubleClicked(item->row(), 0);
                                   });
        accepted = form.ChooseShop();
    }
    EXPECT_TRUE(accepted);
    // The rows come out sorted by postcode, and column 4 of the first row holds its name.
    EXPECT_EQ(zips, (QStringList{QStringLiteral("12345"), QStringLiteral("12349"), QStringLiteral("54321")}));
    EXPECT_EQ(names.value(0), QStringLiteral("Foto Demo Mitte"));
    EXPECT_EQ(filtered, QStringList{QStringLiteral("Beispielhausen")});
    ASSERT_NE(form.SelectedShop(), nullptr);
    EXPECT_EQ(form.SelectedShop()->Number, 3);
    EXPECT_EQ(form.FindShop(2)->Name, QStringLiteral("Foto Demo Nord"));
    EXPECT_EQ(form.FindShop(4), nullptr);

    // A zero-delay single shot runs inside the next ChooseShop's event loop and rejects the
    // dialog, so that call returns false.
    QTimer::singleShot(0, [&] { form.reject(); });
    EXPECT_FALSE(form.ChooseShop());
}

TEST(TermsWindow, ShowsTheDownloadedTermsAndPrintsThemToPdf)
{
    TTestFolders folders;
    // No terms page has been written yet, so no terms file is found.
    EXPECT_TRUE(TDAGBWindow::TermsFile().isEmpty());
    folders.WriteFile(QStringLiteral("data/net/agb.html"), "<html><body><p>alt</p></body></html>");
    const QString text = folders.WriteFile(
        QStringLiteral("data/text/agb.html"),
        "<html><head><title>Kopfzeile</title></head><body><h1>Allgemeine Gesch\xc3\xa4"
        "ftsbedingungen</h1><p>Es gilt deutsches Recht.</p></body></html>");
    // The page the update keeps in "text" comes first.
    EXPECT_EQ(QFileInfo(TDAGBWindow::TermsFile()).canonicalFilePath(), QFileInfo(text).canonicalFilePath());

    TDAGBWindow window;
    // An empty path loads nothing and returns false.
    EXPECT_FALSE(window.LoadTerms(QString()));
    ASSERT_TRUE(window.LoadTerms());
    // The window title stays "AGB" rather than the page's own title "Kopfzeile".
    EXPECT_EQ(window.windowTitle(), QStringLiteral("AGB"));
    EXPECT_TRUE(window.Browser()->toPlainText().contains(QStringLiteral("Es gilt deutsches Recht.")));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = folders.Root() + QStringLiteral("/agb.pdf");
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(window.Print(printer));
    const QByteArray bytes = ReadFileBytes(pdf);
    // A real PDF starts with "%PDF", and more than 1000 bytes shows that page content was written,
    // not just an empty shell.
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 1000);

    TDAGBWindow empty;
    QPrinter other(QPrinter::HighResolution);
    other.setOutputFormat(QPrinter::PdfFormat);
    other.setOutputFileName(folders.Root() + QStringLiteral("/empty.pdf"));
    // A window that never loaded any terms refuses to print, and the printer writes no file.
    EXPECT_FALSE(empty.Print(other)); // nothing shown, nothing printed
    EXPECT_FALSE(QFileInfo::exists(folders.Root() + QStringLiteral("/empty.pdf")));
}

} // namespace
