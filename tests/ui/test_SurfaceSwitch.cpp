// Choosing a surface in the skin's drop-down moves the order lines to the products of that surface.
// The lines used to keep the codes of the old surface, which the new filter hides: they lost their
// product and dropped out of the prices.

#include "TestFolders.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UUserSettings.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "ui/UMainWindow.h"
#include "ui/USkinManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class TSurfaceWindow : public TDMainWindow
{
public:
    TSurfaceWindow() : TDMainWindow({}) {}
    using TDBasicMainWindow::ApplySkin;

    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &text,
                                              QMessageBox::StandardButtons buttons) override
    {
        Messages.append(text);
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    }

    QStringList Messages;

protected:
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    bool ConfirmConnectionSettings() override { return true; }
};

class SurfaceSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        QDir().mkpath(Folders.DataFolder() + QStringLiteral("net"));
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/demo/Formate.inf")),
                                Folders.DataFolder() + QStringLiteral("net/Formate.inf")));
        QDir().mkpath(Folders.InstallFolder() + QStringLiteral("scin/img"));
        for (const QString &name : {QStringLiteral("scin.xml"), QStringLiteral("img/banner.jpg")})
            ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/install/scin/") + name),
                                    Folders.InstallFolder() + QStringLiteral("scin/") + name));
        ResetCatalogue();
        ResetSkinManager();
        Window = std::make_unique<TSurfaceWindow>();
        Window->Create();
        Window->ApplySkin();
        Surface = Window->findChild<QComboBox *>(QStringLiteral("cbSurface"));
        ASSERT_NE(Surface, nullptr);
    }

    void TearDown() override
    {
        Window.reset();
        ResetSkinManager();
        ResetCatalogue();
    }

    void Choose(int surface)
    {
        const int index = Surface->findData(surface);
        ASSERT_GE(index, 0);
        Surface->setCurrentIndex(index);
        Q_EMIT Surface->activated(index);
        QApplication::processEvents();
    }

    double OrderValue()
    {
        QApplication::processEvents();
        Window->Prices().MarkPricesOutdated();
        Window->Prices().RecalculatePrices();
        return Window->Prices().OrderValue();
    }

    // The lines' product codes in list order, "101,103".
    std::string Codes() const
    {
        QStringList codes;
        for (const TNodeStructure *line : Window->OrderList().ConstLines())
            codes.append(line->ProductCode());
        return codes.join(QLatin1Char(',')).toStdString();
    }

    TTestFolders Folders;
    std::unique_ptr<TSurfaceWindow> Window;
    QComboBox *Surface = nullptr;
};

} // namespace

TEST_F(SurfaceSwitch, LinesMoveToTheProductsOfTheChosenSurfaceAndKeepTheirPrices)
{
    TOrderList &order = Window->OrderList();
    ASSERT_NE(order.AddEmptyLine(QStringLiteral("101"), 3, true), nullptr); // 9x13 glossy
    ASSERT_NE(order.AddEmptyLine(QStringLiteral("103"), 2, true), nullptr); // 10x15 glossy
    ASSERT_NE(order.AddEmptyLine(QStringLiteral("107"), 1, true), nullptr); // 20x30, no surface
    const double before = OrderValue();
    ASSERT_GT(before, 0.0);

    Choose(2); // matt
    EXPECT_EQ(Codes(), "102,104,107");
    for (const TNodeStructure *line : order.ConstLines()) {
        ASSERT_NE(line->Product(), nullptr) << line->ProductCode().toStdString();
        EXPECT_NE(line->Product()->Surface, 1);
    }
    EXPECT_EQ(FindProduct(QStringLiteral("101")), nullptr); // the filter hides the glossy ones
    EXPECT_DOUBLE_EQ(OrderValue(), before); // glossy and matt cost the same in the demo list
    EXPECT_EQ(UserSettings().Int(TUserSetting::FilterSurface), 2);
    EXPECT_TRUE(Window->Messages.isEmpty()) << Window->Messages.join(QLatin1Char('|')).toStdString();

    // Every surface again: nothing is hidden, the lines stay as they are.
    Choose(0);
    EXPECT_EQ(Codes(), "102,104,107");
    EXPECT_DOUBLE_EQ(OrderValue(), before);
}

TEST_F(SurfaceSwitch, ARefusedSwitchSaysSoAndKeepsThePreviousSurface)
{
    TOrderList &order = Window->OrderList();
    ASSERT_NE(order.AddEmptyLine(QStringLiteral("101"), 3, true), nullptr);
    ASSERT_NE(order.AddEmptyLine(QStringLiteral("106"), 1, true), nullptr); // square: glossy only
    const double before = OrderValue();
    ASSERT_GT(before, 0.0);

    Choose(2);
    ASSERT_EQ(Window->Messages.size(), 1);
    EXPECT_EQ(Window->Messages.first(), Languages().Text(21120));
    EXPECT_EQ(Codes(), "101,106");
    EXPECT_EQ(Surface->currentData().toInt(), 0); // the drop-down shows the previous surface again
    EXPECT_EQ(SkinManager().CurrentSurface(), 0);
    EXPECT_EQ(UserSettings().Int(TUserSetting::FilterSurface), 0);
    EXPECT_NE(FindProduct(QStringLiteral("106")), nullptr);
    EXPECT_DOUBLE_EQ(OrderValue(), before);
}
