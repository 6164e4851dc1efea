// The demo dealer's skin on the main window: its menu, the surface choice that rebuilds the product
// list, and the order list's column layout.

#include "TestFolders.h"
#include "catalogue/UFormatSpecification.h"
#include "frame/UUserSettings.h"
#include "platform/URegistry.h"
#include "ui/UMainWindow.h"
#include "ui/UOrderListView.h"
#include "ui/USkinManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <gtest/gtest.h>

namespace {

class TSkinnedWindow : public TDMainWindow
{
public:
    TSkinnedWindow() : TDMainWindow({}) {}
    using TDBasicMainWindow::ApplySkin;

    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &, QMessageBox::StandardButtons buttons) override
    {
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    }

protected:
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    bool ConfirmConnectionSettings() override { return true; }
};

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
        TSkinnedWindow window;
        window.Create();
        window.resize(1200, 800);
        window.ApplySkin();
        EXPECT_TRUE(SkinManager().Refused().isEmpty()) << SkinManager().Refused().join(QLatin1Char('|')).toStdString();

        auto *menu = window.findChild<QMenu *>(QStringLiteral("mnuDealer"));
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(window.menuBar()->actions().contains(menu->menuAction()));
        EXPECT_EQ(menu->actions().size(), 3);

        ASSERT_TRUE(Surfaces().contains(1));
        auto *surface = window.findChild<QComboBox *>(QStringLiteral("cbSurface"));
        ASSERT_NE(surface, nullptr);
        const int matt = surface->findData(2);
        ASSERT_GE(matt, 0);
        surface->setCurrentIndex(matt);
        surface->activated(matt);
        EXPECT_FALSE(Surfaces().contains(1)); // glossy products are filtered out
        EXPECT_TRUE(Surfaces().contains(2));
        EXPECT_EQ(UserSettings().Int(TUserSetting::FilterSurface), 2);
        const int all = surface->findData(0);
        surface->setCurrentIndex(all);
        surface->activated(all);
        EXPECT_TRUE(Surfaces().contains(1));

        // The order list's columns in shares of its width.
        TOrderListView *list = window.OrderListView();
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
