// With English chosen, the dialogs still spoke German: the voucher dialog, the order overview, the
// product line choice, the CD writer, the CD export, the order management, the price list and the
// load's cancel button. Each dialog is walked in English and every text it shows is checked.

#include "dialogs_support.h"

#include "frame/LanguageManager.h"
#include "order/UContingent.h"
#include "order/UOStore.h"
#include "order/UVoucher.h"
#include "platform/UCDBurnerInterface.h"
#include "ui/UChangeUseCase.h"
#include "ui/UDOWBasic.h"
#include "ui/UDlgWriteCD.h"
#include "ui/UMainWindow.h"
#include "ui/UOrderExportWizard.h"
#include "ui/UOrderInfoDlg.h"
#include "ui/UOrderStoreDlg.h"
#include "ui/UPriceDlg.h"
#include "ui/UTokenDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace {

// German letters, and German words that have no umlaut (whole words, as written on buttons).
QStringList GermanIn(const QString &where, const QString &text)
{
    // The pattern is built once and reused on every call. Any umlaut or ß anywhere in the text
    // counts. The listed words count only as whole words, so "Datum" matches in "Datum:" but not
    // in "Datumsfeld". Matching is case-sensitive, which is why both "Abbrechen" and "abbrechen"
    // are listed.
    static const QRegularExpression german(QStringLiteral(
        "[äöüÄÖÜß]|\\b(Abbrechen|Schlie(ss|ß)en|Laden|Speichern|Drucken|Brenner|Brennen|Geschwindigkeit|Weiter|"
        "Fertig|Gutschein|Gutscheincode|Auftrag|Auftragsname|Auftragsverwaltung|Bitte|Firma|Anrede|Herr|Frau|"
        "Vorname|Ort|PLZ|Telefon|Bundesland|Adresszeile|Datum|offen|Bestellung|Preise|Artikel|Produktlinie|"
        "Assistent|Ihre|Ihren|Wiederbeschreibbare|vorher|abbrechen|Neue)\\b"));
    // A text yields at most one finding, however many German words it holds. The caller's label
    // goes first, so a failure names the widget as well as the text.
    return german.match(text).hasMatch() ? QStringList{where + QStringLiteral(": ") + text} : QStringList{};
}

// Every text the widget and its children show: captions, titles, tooltips, list and table entries.
QStringList GermanOn(const QWidget &top)
{
    QStringList found;
    // Class name and object name together identify the widget in the failure message, for example
    // "QLabel/lblTitle". A widget without an object name shows as "QLabel/".
    const auto name = [](const QObject *o) {
        return QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('/') + o->objectName();
    };
    found << GermanIn(name(&top) + QStringLiteral(" title"), top.windowTitle());
    // findChildren searches the whole tree, so widgets on pages that are not shown yet and inside
    // group boxes are checked too.
    for (const QWidget *w : top.findChildren<QWidget *>()) {
        found << GermanIn(name(w) + QStringLiteral(" tooltip"), w->toolTip());
        // Only child windows have a title a user sees; the windowTitle of a plain child widget is
        // never displayed.
        if (w->isWindow())
            found << GermanIn(name(w) + QStringLiteral(" title"), w->windowTitle());
        if (auto *b = qobject_cast<const QAbstractButton *>(w))
            found << GermanIn(name(w), b->text());
        if (auto *l = qobject_cast<const QLabel *>(w))
            found << GermanIn(name(w), l->text());
        if (auto *g = qobject_cast<const QGroupBox *>(w))
            found << GermanIn(name(w), g->title());
        if (auto *e = qobject_cast<const QLineEdit *>(w))
            found << GermanIn(name(w) + QStringLiteral(" placeholder"), e->placeholderText());
        if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
            found << GermanIn(name(w), p->toPlainText());
        // Every entry of a combo box is checked, not just the current one, because the customer
        // can open the list.
        if (auto *c = qobject_cast<const QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                found << GermanIn(name(w), c->itemText(i));
        if (auto *list = qobject_cast<const QListWidget *>(w))
            for (int i = 0; i < list->count(); ++i)
                found << GermanIn(name(w), list->item(i)->text());
        // Columns without a header item, and cells without an item, give null pointers and are
        // skipped.
        if (auto *t = qobject_cast<const QTableWidget *>(w)) {
            for (int c = 0; c < t->columnCount(); ++c)
                if (const QTableWidgetItem *h = t->horizontalHeaderItem(c))
                    found << GermanIn(name(w) + QStringLiteral(" header"), h->text());
            for (int r = 0; r < t->rowCount(); ++r)
                for (int c = 0; c < t->columnCount(); ++c)
                    if (const QTableWidgetItem *item = t->item(r, c))
                        found << GermanIn(name(w), item->text());
        }
    }
    // Actions are not widgets, so menu and toolbar entries are collected in a separate pass, with
    // both text and tooltip checked.
    for (const QAction *a : top.findChildren<QAction *>())
        found << GermanIn(name(a), a->text()) << GermanIn(name(a) + QStringLiteral(" tooltip"), a->toolTip());
    return found;
}

// The fixture takes its order, folders and language access from TOrderTestBase. Every test in this
// file runs with the English texts loaded.
class OneLanguage : public ::testing::Test, public TOrderTestBase
{
protected:
    void SetUp() override
    {
        // Product "10" plus one picture on it give the dialogs a non-empty order to show, so their
        // tables and lists hold entries to check.
        AddProduct(QStringLiteral("10"), 10, 15);
        Order().AddPictures({Picture(QStringLiteral("pics/a.jpg"), 300, 200)}, QStringLiteral("10"), 2, -1, false);
        // This copies the English language file into the install folder as lang.def. QFile::copy
        // does not overwrite an existing file, so the step depends on the folder not yet holding a
        // lang.def.
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/install/lang.def.EN")),
                                Folders.InstallFolder() + QStringLiteral("lang.def")));
        // The language texts are reloaded so the copied file takes effect before any dialog is
        // built.
        Languages(QString(), true);
        // This guards every test: if the English file was not picked up, entry 104 would not read
        // "Cancel" and a run with no German would prove nothing.
        ASSERT_EQ(Languages().Text(104), QStringLiteral("Cancel"));
    }
    // The languages are reset so the English texts loaded here do not carry over into later tests.
    void TearDown() override { ResetLanguages(); }
    void Check(const QWidget &dialog, const char *step)
    {
        const QStringList found = GermanOn(dialog);
        // There is one expectation per dialog state, listing all findings joined by " | ", so a
        // single run reports every German text and does not stop at the first.
        EXPECT_TRUE(found.isEmpty()) << step << ": " << found.join(QStringLiteral(" | ")).toStdString();
    }
};

// A main window that never blocks on a dialog, so Create can run inside a test.
class TQuietWindow : public TDMainWindow
{
public:
    TQuietWindow() : TDMainWindow({}) {}
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &, QMessageBox::StandardButtons buttons) override
    {
        // A box offering Ok gets Ok; any other box gets Yes.
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    }

protected:
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    bool ConfirmConnectionSettings() override { return true; }
};

} // namespace

TEST_F(OneLanguage, TheDialogsShowNoGermanWithEnglishChosen)
{
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is built.
        TVoucherManager manager;
        TDTokenDlg voucher(manager);
        // Contingent mode is switched on before the check, so the texts that mode shows are the
        // ones tested.
        voucher.SetContingentMode(true);
        Check(voucher, "voucher");
    }
    {
        TOrderInfoDlg overview;
        overview.SetAfterSending(false);
        Check(overview, "order overview");
    }
    {
        TProductLineManager lines;
        TDChangeUseCase useCase(lines);
        Check(useCase, "product line");
    }
    {
        TPriceDlg prices;
        Check(prices, "price list");
    }
    {
        TCDBurnerInterface burner;
        // The pseudo writer targets an image file under the test root. The writer dialog and the
        // wizard's writer page then have a drive to list without hardware.
        burner.AddPseudoWriter(Folders.Root() + QStringLiteral("/disc.iso"));
        TDDlgWriteCD writer(burner);
        Check(writer, "CD writer");

        // The wizard shares the same burner, so its writer page offers the same pseudo drive.
        TDOrderExportWizard wizard(Order(), nullptr, burner);
        Check(wizard, "export start");
        wizard.Next();
        ASSERT_EQ(wizard.CurrentPage(), TDOrderExportWizard::AddressPage);
        // With every field empty, this second Next has to stay on the address page and fill the
        // problem label. The assertions below read that label.
        wizard.Next(); // nothing filled in: the problem line names the fields
        const QString problem = wizard.findChild<QLabel *>(QStringLiteral("lblAddressProblem"))->text();
        EXPECT_TRUE(problem.startsWith(QStringLiteral("Please check:"))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QStringLiteral("Postcode"))) << problem.toStdString();
        Check(wizard, "export address");
        // The map is keyed by pointers, so the fields are filled in address order. That is
        // harmless, since each field is set on its own.
        const std::map<const char *, const char *> fields{
            {"edName", "Meier"}, {"edFirstName", "Eva"}, {"edAddress1", "Weg 2"},
            {"edZip", "50667"},  {"edCity", "Cologne"},  {"edEmail", "eva@example.org"}};
        for (const auto &[field, value] : fields)
            wizard.findChild<QLineEdit *>(QString::fromLatin1(field))->setText(QString::fromLatin1(value));
        auto *salutation = wizard.findChild<QComboBox *>(QStringLiteral("cbSalutation"));
        salutation->setCurrentIndex(1);
        EXPECT_EQ(salutation->currentText(), QStringLiteral("Ms"));
        // The export file keeps the word the importing program reads.
        EXPECT_EQ(wizard.Address().Salutation, QStringLiteral("Frau"));
        // Once the address is filled, Next passes on to the writer page. The ASSERT stops the test
        // before it checks the wrong page.
        wizard.Next();
        ASSERT_EQ(wizard.CurrentPage(), TDOrderExportWizard::WriterPage);
        Check(wizard, "export writer");
    }
    {
        TOrderStoreSettings settings;
        std::map<QString, QString> kept;
        // Read returns the value last written under "section/name", or the default it was given.
        // The store's settings therefore live only in memory for this block.
        settings.Read = [&](const QString &section, const QString &name, const QString &def) {
            const auto it = kept.find(section + QLatin1Char('/') + name);
            return it == kept.end() ? def : it->second;
        };
        settings.Write = [&](const QString &section, const QString &name, const QString &value) {
            kept[section + QLatin1Char('/') + name] = value;
        };
        TOrderStore store(Order(), settings);
        // The name is set before SaveOrder, which must succeed. The plain dialog below then opens
        // on a store that already holds this order.
        Prompts().OrderName = QStringLiteral("Holiday");
        TOrderStoreDlg pro(store, Order(), true);
        ASSERT_TRUE(pro.SaveOrder());
        Check(pro, "order management (professional)");
        TOrderStoreDlg plain(store, Order(), false);
        Check(plain, "order management");
        TOrderNameDlg name;
        Check(name, "order name");
    }
}

// The order wizard's pages showed "weiter", "zurück" and "Abort" whatever the language.
TEST_F(OneLanguage, TheWizardPagesButtonsSpeakEnglish)
{
    // A bare wizard page: PreparePage always returns true, so nothing else on the page needs
    // setting up.
    struct TPage : TDOWFrame
    {
        TPage() : TDOWFrame(QStringLiteral("Customer")) {}
        bool PreparePage() override { return true; }
    } page;
    const std::map<const char *, const char *> expected{{"btnNext", "Next"}, {"btnBack", "Back"}, {"btnAbort", "Cancel"}};
    for (const auto &[name, text] : expected) {
        auto *button = page.findChild<QPushButton *>(QString::fromLatin1(name));
        // The ASSERT stops the test before a missing button would be dereferenced.
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromLatin1(text)) << name;
    }
    Check(page, "wizard page");
}

TEST_F(OneLanguage, TheMainWindowsLoadCancelSpeaksEnglish)
{
    TQuietWindow window;
    window.Create();
    auto *cancel = window.findChild<QToolButton *>(QStringLiteral("LoadCancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("Stop loading"));
}

// The scanner choice said "TWAIN-Auswahl", a Windows name, in the German file and built in.
TEST_F(OneLanguage, TheScannerChoiceNamesNoWindowsInterface)
{
    // Both German files, the install one and the demo one, are checked in turn.
    for (const char *file : {"data/install/lang.def", "data/demo/lang.def"}) {
        // The previous lang.def is removed first, because QFile::copy will not replace an existing
        // file.
        QFile::remove(Folders.InstallFolder() + QStringLiteral("lang.def"));
        ASSERT_TRUE(QFile::copy(SourcePath(QLatin1String(file)), Folders.InstallFolder() + QStringLiteral("lang.def")));
        Languages(QString(), true);
        // A new window is created for each file, so the action text comes from the texts just
        // loaded.
        TQuietWindow window;
        window.Create();
        auto *choice = window.findChild<QAction *>(QStringLiteral("actScannerChoice"));
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->text(), QStringLiteral("Scanner wählen")) << file;
    }
}
