/*
 * Tests the `order-store` subcommands on two saved orders written into data/Orders by the fixture.
 * "Zoo" has a cropped, rotated picture line and a layout line; "Apes" has Status=1 and a
 * non-numeric Copies value. Each test calls Run, which adds the subcommand and the data folder,
 * checks the exit code and keeps the raw output for text checks. The tests cover listing, showing
 * one order by name and rejecting bad arguments.
 */
#include "TestFolders.h"
#include "cli_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class CliOrderStore : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, so every test starts from these same files.
    CliOrderStore()
    {
        // Zoo carries an order id and a transaction number; its second line has an empty picture
        // name and points at a layout folder.
        m_folders.WriteFile(QStringLiteral("data/Orders/OS090503140507045.inf"),
                            "[OrderStore]\r\nName=Zoo\r\nDate=39936\r\nCount=2\r\nSpool=1\r\n"
                            "orderid=4711\r\ntan=SECRET-TAN\r\nsurface=glossy\r\nSL=3\r\n\r\n"
                            "[P0]\r\nName=pics/lion.jpg\r\nordername=Zoo\r\nCopies=2\r\nProdID=101\r\n"
                            "Cropit=True\r\nCropLeft=0\r\nCropTop=10\r\nCropRight=300\r\nCropBottom=210\r\n"
                            "Angle=90\r\nCropType=1\r\n\r\n"
                            "[P1]\r\nName=\r\nordername=Zoo\r\nCopies=1\r\nProdID=500\r\nLayout=1\r\n"
                            "LayoutDirectory=/home/x/tmp/1241352000000\r\nLayoutMainFile=layout.xml\r\n");
        // Copies=zwei is not a number, so showing Apes must report a problem.
        m_folders.WriteFile(QStringLiteral("data/Orders/OS090101000000000.inf"),
                            "[OrderStore]\r\nName=Apes\r\nDate=39814\r\nCount=1\r\nSpool=0\r\nStatus=1\r\n"
                            "[P0]\r\nName=ape.jpg\r\nProdID=101\r\nCopies=zwei\r\n");
        // Makes pictureFound true for Zoo's first line; the tests look only at whether it is
        // found, and its bytes are not a real JPEG.
        m_folders.WriteFile(QStringLiteral("data/Orders/pics/lion.jpg"), "jpeg");
    }
    QString DataDir() const { return m_folders.DataFolder(); }
    // Returns the parsed stdout object, empty when stdout is not a JSON object; the output is also
    // kept in m_out and m_err so tests can search the raw text.
    QJsonObject Run(const QStringList &args, int expectedExit = 0)
    {
        // The --data-dir option is appended after the subcommand's own arguments.
        const TKivoCliRun run = RunKivoCli(QStringList{QStringLiteral("order-store")} + args +
                                           QStringList{QStringLiteral("--data-dir"), DataDir()});
        EXPECT_EQ(run.ExitCode, expectedExit) << run.Err.constData();
        m_err = run.Err;
        m_out = run.Out;
        return QJsonDocument::fromJson(run.Out).object();
    }

    TTestFolders m_folders;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace

TEST_F(CliOrderStore, ListsSavedOrdersByName)
{
    const QJsonObject root = Run({QStringLiteral("list")});
    const QJsonArray orders = root.value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(orders.size(), 2);
    // Apes is expected first.
    const QJsonObject apes = orders.at(0).toObject();
    EXPECT_EQ(apes.value(QStringLiteral("name")).toString(), QStringLiteral("Apes"));
    EXPECT_EQ(apes.value(QStringLiteral("date")).toString(), QStringLiteral("2009-01-01"));
    // Status=1 is listed with the German label "übertragen".
    EXPECT_EQ(apes.value(QStringLiteral("status")).toString(), QStringLiteral("übertragen"));
    const QJsonObject zoo = orders.at(1).toObject();
    EXPECT_EQ(zoo.value(QStringLiteral("count")).toInt(), 2);
    EXPECT_TRUE(zoo.value(QStringLiteral("spool")).toBool());
    // Only the bare file name is reported, not its folder.
    EXPECT_EQ(zoo.value(QStringLiteral("file")).toString(), QStringLiteral("OS090503140507045.inf"));
}

TEST_F(CliOrderStore, ShowsTheLinesWithoutTheTransactionNumber)
{
    const QJsonObject root = Run({QStringLiteral("show"), QStringLiteral("Zoo")});
    EXPECT_EQ(root.value(QStringLiteral("orderId")).toString(), QStringLiteral("4711"));
    // The output says a transaction number exists, but its value must not appear anywhere on
    // stdout.
    EXPECT_TRUE(root.value(QStringLiteral("hasTan")).toBool());
    EXPECT_FALSE(m_out.contains("SECRET-TAN"));
    const QJsonArray lines = root.value(QStringLiteral("lines")).toArray();
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject lion = lines.at(0).toObject();
    // The relative picture name is resolved against the Orders folder of the data folder.
    EXPECT_EQ(lion.value(QStringLiteral("picturePath")).toString(),
              DataDir() + QStringLiteral("Orders/pics/lion.jpg"));
    EXPECT_TRUE(lion.value(QStringLiteral("pictureFound")).toBool());
    EXPECT_EQ(lion.value(QStringLiteral("crop")).toObject().value(QStringLiteral("bottom")).toInt(), 210);
    EXPECT_EQ(lion.value(QStringLiteral("angle")).toInt(), 90);
    const QJsonObject book = lines.at(1).toObject();
    // Only the last part of LayoutDirectory is reported.
    EXPECT_EQ(book.value(QStringLiteral("layoutFolder")).toString(), QStringLiteral("1241352000000"));

    // Garbage is reported, and the sound part still shown.
    const QJsonObject apes = Run({QStringLiteral("show"), QStringLiteral("Apes")});
    // The malformed Copies falls back to 1, while the problem is listed once in "problems" and
    // named on stderr.
    EXPECT_EQ(apes.value(QStringLiteral("lines"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("copies"))
                  .toInt(),
              1);
    EXPECT_EQ(apes.value(QStringLiteral("problems")).toArray().size(), 1);
    EXPECT_TRUE(m_err.contains("\"Copies\""));
}

TEST_F(CliOrderStore, BadArguments)
{
    // An unknown order name is a usage error, exit code 2, and stderr quotes the name.
    Run({QStringLiteral("show"), QStringLiteral("Nobody")}, 2);
    EXPECT_TRUE(m_err.contains("no saved order named \"Nobody\""));
    // "delete" is rejected with exit code 2, as is a call with no subcommand at all.
    Run({QStringLiteral("delete"), QStringLiteral("Zoo")}, 2);
    Run({}, 2);
}
