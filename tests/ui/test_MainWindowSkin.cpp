// The demo dealer's skin on the main window: its menu, the surface choice that rebuilds the product
// list, and the order list's column layout.

#include "TestFolders.h"
#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UQtTranslations.h"
#include "frame/UUserSettings.h"
#include "platform/URegistry.h"
#include "ui/UMainWindow.h"
#include "ui/UOrderListView.h"
#include "ui/USkinManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Main window started with no arguments whose message dialogs answer without showing anything. The
// splash and explanation are no-ops, and the connection settings count as confirmed, so Create
// runs with no user input. The using-declarations make ApplySkin and TranslateWindow callable from
// the tests.
class TSkinnedWindow : public TDMainWindow
{
public:
    TSkinnedWindow() : TDMainWindow({}) {}
    using TDBasicMainWindow::ApplySkin;
    using TDBasicMainWindow::TranslateWindow;

    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &, QMessageBox::StandardButtons buttons) override
    {
        // The answer is Ok when Ok is offered and Yes otherwise, whatever the message.
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    }

protected:
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    bool ConfirmConnectionSettings() override { return true; }
};

// Collects the Surface value of every product the catalogue lists at the time of the call. The
// test calls it again after each filter choice to see which products remain.
QSet<int> Surfaces()
{
    QSet<int> surfaces;
    for (const TFormatSpecification *product : Catalogue().AllProducts())
        surfaces.insert(product->Surface);
    return surfaces;
}

} // namespace

TEST(MainWindowSkin, DemoSkinAddsItsMenuAndTheSurfaceChoiceFiltersTheProducts)
{
    // The demo Formate.inf goes into the data folder's net subfolder, and the skin's scin.xml and
    // banner go into the install folder's scin subfolder. These are the copies the catalogue and
    // the skin manager are reset to read.
    TTestFolders folders;
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
    QDir().mkpath(folders.DataFolder() + QStringLiteral("net"));
    ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/demo/Formate.inf")),
                            folders.DataFolder() + QStringLiteral("net/Formate.inf")));
    QDir().mkpath(folders.InstallFolder() + QStringLiteral("scin/img"));
    for (const QString &name : {QStringLiteral("scin.xml"), QStringLiteral("img/banner.jpg")})
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/install/scin/") + name),
                                folders.InstallFolder() + QStringLiteral("scin/") + name));
    ResetCatalogue();
    ResetSkinManager();
    {
        // The window lives in an inner scope so that it is destroyed before the skin manager and
        // the catalogue are reset again.
        TSkinnedWindow window;
        window.Create();
        window.resize(1200, 800);
        window.ApplySkin();
        EXPECT_TRUE(SkinManager().Refused().isEmpty()) << SkinManager().Refused().join(QLatin1Char('|')).toStdString();

        // The dealer menu comes from the skin. It must be on the menu bar and hold exactly 3
        // actions.
        auto *menu = window.findChild<QMenu *>(QStringLiteral("mnuDealer"));
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(window.menuBar()->actions().contains(menu->menuAction()));
        EXPECT_EQ(menu->actions().size(), 3);

        // Surface 1 must be present before filtering, or the check that it is gone after choosing
        // surface 2 would prove nothing.
        ASSERT_TRUE(Surfaces().contains(1));
        auto *surface = window.findChild<QComboBox *>(QStringLiteral("cbSurface"));
        ASSERT_NE(surface, nullptr);
        // findData returns the index of the entry whose data is 2, or -1 if there is none.
        const int matt = surface->findData(2);
        ASSERT_GE(matt, 0);
        surface->setCurrentIndex(matt);
        // In Qt, setCurrentIndex does not emit activated, which normally comes from user
        // interaction. The test emits it itself so the window's handler rebuilds the product list.
        surface->activated(matt);
        EXPECT_FALSE(Surfaces().contains(1)); // glossy products are filtered out
        EXPECT_TRUE(Surfaces().contains(2));
        EXPECT_EQ(UserSettings().Int(TUserSetting::FilterSurface), 2);
        // The entry with data 0 lifts the filter, so products with surface 1 must come back.
        const int all = surface->findData(0);
        surface->setCurrentIndex(all);
        surface->activated(all);
        EXPECT_TRUE(Surfaces().contains(1));

        // The order list's columns in shares of its width.
        TOrderListView *list = window.OrderListView();
        // The report view is set before show, and events are processed so the viewport has its
        // real width. For a viewport 1000 px wide, column 0 must be about 440 px and column 3
        // about 180 px, within 1 px.
        list->SetReportView(true);
        window.show();
        QApplication::processEvents();
        const int width = list->viewport()->width();
        EXPECT_NEAR(list->Header()->sectionSize(0), width * 0.44, 1.0);
        EXPECT_NEAR(list->Header()->sectionSize(3), width * 0.18, 1.0);
    }
    ResetSkinManager();
    ResetCatalogue();
}

// With English chosen the window still showed German: the skin's captions, the empty order list's
// hint, and Qt's own buttons. Every text on the window comes from the chosen language file.
TEST(MainWindowSkin, TheWindowSpeaksTheChosenLanguageOnly)
{
    // One row per language: the language file to copy, the code written to Options/LANG, and the
    // texts the window must show in that language.
    const struct
    {
        const char *file, *code;
        const char *link, *surfaces, *prices, *emptyHint, *qtLanguage;
    } languages[] = {
        {"data/demo/lang.def", "DE", "Zur Webseite des Kivo Demo Fotoservice", "Alle Oberflächen", "Unsere Preise",
         "Keine Bilder geladen", "de"},
        {"data/demo/lang.def.EN", "EN", "Visit the web site of Kivo Demo Fotoservice", "All surfaces", "Our prices",
         "No pictures loaded", "en"},
    };
    for (const auto &l : languages) {
        // Each iteration gets its own TTestFolders, so the German files do not carry over into the
        // English run.
        TTestFolders folders;
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        Registry().WriteString(QStringLiteral("Options"), QStringLiteral("LANG"), QLatin1String(l.code));
        QDir().mkpath(folders.DataFolder() + QStringLiteral("net"));
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/demo/Formate.inf")),
                                folders.DataFolder() + QStringLiteral("net/Formate.inf")));
        // Either language file is copied under the same name, net/lang.def.
        ASSERT_TRUE(QFile::copy(SourcePath(QLatin1String(l.file)), folders.DataFolder() + QStringLiteral("net/lang.def")));
        QDir().mkpath(folders.InstallFolder() + QStringLiteral("scin/img"));
        for (const QString &name : {QStringLiteral("scin.xml"), QStringLiteral("img/banner.jpg")})
            ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/install/scin/") + name),
                                    folders.InstallFolder() + QStringLiteral("scin/") + name));
        // Languages, catalogue and skin manager are reset after the copies so that they read this
        // iteration's files.
        ResetLanguages();
        ResetCatalogue();
        ResetSkinManager();
        {
            TSkinnedWindow window;
            window.Create();
            window.ApplySkin();
            window.TranslateWindow();
            auto *link = window.findChild<QLabel *>(QStringLiteral("lblDealerLink"));
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->text(), QString::fromUtf8(l.link)) << l.code;
            auto *surface = window.findChild<QComboBox *>(QStringLiteral("cbSurface"));
            ASSERT_NE(surface, nullptr);
            // The entry with data 0 is the all-surfaces choice.
            EXPECT_EQ(surface->itemText(surface->findData(0)), QString::fromUtf8(l.surfaces)) << l.code;
            auto *prices = window.findChild<QAction *>(QStringLiteral("actDealerPrices"));
            ASSERT_NE(prices, nullptr);
            EXPECT_EQ(prices->text(), QString::fromUtf8(l.prices)) << l.code;
            EXPECT_EQ(window.OrderListView()->EmptyHint, QString::fromUtf8(l.emptyHint)) << l.code;
            // Qt's own language is checked only when qtbase_de.qm exists in Qt's translations
            // path; otherwise this check is skipped.
            if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
                EXPECT_EQ(QtTranslations().Current(), QLatin1String(l.qtLanguage)) << l.code;

            // For English, every button text, label text and tooltip, and action text is searched
            // for umlauts and ß. Each hit is listed with its object name.
            if (QLatin1String(l.code) == QLatin1String("EN")) {
                // No German letter on any caption, button, menu entry or label of the window.
                static const QRegularExpression german(QStringLiteral("[äöüÄÖÜß]"));
                QStringList found;
                for (const QAbstractButton *b : window.findChildren<QAbstractButton *>())
                    if (german.match(b->text()).hasMatch())
                        found << b->objectName() + QStringLiteral(": ") + b->text();
                for (const QLabel *label : window.findChildren<QLabel *>())
                    if (german.match(label->text()).hasMatch() || german.match(label->toolTip()).hasMatch())
                        found << label->objectName() + QStringLiteral(": ") + label->text();
                for (const QAction *a : window.findChildren<QAction *>())
                    if (german.match(a->text()).hasMatch())
                        found << a->objectName() + QStringLiteral(": ") + a->text();
                EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral(" | ")).toStdString();
            }
        }
        // The resets run after the window is gone, so the next language starts from fresh
        // managers.
        ResetSkinManager();
        ResetCatalogue();
        ResetLanguages();
    }
    QtTranslations().Follow(QString());
}
