/*
 * Exports a saved order to an ISO image with `export`, reads the image back with `import` and
 * checks the order lines and the files on the disc. The data folder holds a one-product format
 * list, the picture, and an order store file whose single line refers to both.
 */
#include "TestFolders.h"
#include "TestSupport.h"
#include "cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// A saved order exported to an image and read back: the lines and the files of the disc.
TEST(CliExport, SavedOrderToImageAndBack)
{
    TTestFolders folders;
    // Product id 12 here is the one the order line's ProdID=12 refers to.
    folders.WriteFile(QStringLiteral("data/net/Formate.inf"),
                      "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\nid=12\r\nprice=0.19\r\n"
                      "pgroup=3\r\nwidth=100\r\nheight=150\r\n");
    // Written at the relative path the order line names in Name=pics/See.jpg.
    folders.WriteFile(QStringLiteral("pics/See.jpg"), Jpeg());
    // One line: 3 copies of product 12, cropped to left 1, top 2, right 40, bottom 30; the
    // returned path is passed as --order.
    const QString order = folders.WriteFile(
        QStringLiteral("OS1.inf"), "[OrderStore]\r\nName=Urlaub\r\nCount=1\r\n\r\n[P0]\r\nName=pics/See.jpg\r\n"
                                   "Copies=3\r\nProdID=12\r\nCropit=True\r\nCropLeft=1\r\nCropTop=2\r\n"
                                   "CropRight=40\r\nCropBottom=30\r\nAngle=0\r\n");
    const QString iso = folders.Root() + QStringLiteral("/order.iso");
    const QStringList common{QStringLiteral("--data-dir"), folders.DataFolder()};

    const TKivoCliRun exported =
        RunKivoCli(QStringList{QStringLiteral("export"), QStringLiteral("--order"), order, QStringLiteral("--iso"), iso} +
                   common);
    ASSERT_EQ(exported.ExitCode, 0) << exported.Err.constData();
    // The export summary counts the single order line.
    EXPECT_EQ(QJsonDocument::fromJson(exported.Out).object().value(QStringLiteral("lines")).toInt(), 1);

    const TKivoCliRun imported = RunKivoCli(QStringList{QStringLiteral("import"), iso} + common);
    ASSERT_EQ(imported.ExitCode, 0) << imported.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(imported.Out).object();
    EXPECT_TRUE(root.value(QStringLiteral("orderOnCd")).toBool());
    const QJsonArray files = root.value(QStringLiteral("files")).toArray();
    // On the disc the picture gets a "1-" prefix, next to the order files in INF and XML form and
    // their .iec2 files.
    for (const char *name : {"1-See.jpg", "Order.inf", "Order.xml", "order.inf.iec2", "order.xml.iec2"})
        EXPECT_TRUE(files.contains(QString::fromLatin1(name))) << name;
    const QJsonObject line = root.value(QStringLiteral("lines")).toArray().at(0).toObject();
    EXPECT_EQ(line.value(QStringLiteral("picture")).toString(), QStringLiteral("1-See.jpg"));
    EXPECT_EQ(line.value(QStringLiteral("copies")).toInt(), 3);
    // The crop comes back as [left, top, right, bottom], matching the Crop* keys written above.
    EXPECT_EQ(line.value(QStringLiteral("crop")).toArray(), (QJsonArray{1, 2, 40, 30}));

    // Bad calls say how to call.
    EXPECT_EQ(RunKivoCli(QStringList{QStringLiteral("export"), QStringLiteral("--order"), order} + common).ExitCode, 2);
    // A path that does not exist is a runtime failure, exit code 1, whereas missing --iso above is
    // a usage error, exit code 2.
    EXPECT_EQ(RunKivoCli(QStringList{QStringLiteral("import"), folders.Root() + QStringLiteral("/none")} + common).ExitCode,
              1);
}
