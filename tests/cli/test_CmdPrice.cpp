/*
 * Runs the price subcommand of the command-line program against saved orders written into
 * temporary folders. It checks the JSON or text on standard output, the messages on the error
 * stream and the exit code. The fixture writes a small product list, two pictures and a seven-line
 * order. RunPrice and Args put the subcommand, --order and --data-dir in front, so a test adds
 * only the options it varies. A line that cannot be priced is left out and reported while the run
 * still ends with 0. Input that cannot be used at all ends with 2 and nothing on standard output.
 */
#include "TestFolders.h"
#include "cli_support.h"

#include "frame/UIndividualization.h"
#include "order/UOStore.h"
#include "platform/URegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Prepends the subcommand name, so callers pass only options; the result carries the exit code,
// standard output and error output that the tests inspect.
TKivoCliRun RunPrice(const QStringList &arguments)
{
    return RunKivoCli(QStringList{QStringLiteral("price")} + arguments);
}

// [INFO] gives the currency and the shipping and transfer fees that every total adds, [1] to [3]
// are products 201, 202 and 203, and [OPTIONFEE1] charges 2.00 as fee 5. Products 201 and 202 both
// drop to price1 from the tenth copy on. Only 202 has tiermode=1, and it charges the first nine
// copies at the base price: 9 x 0.30 + 3 x 0.25 = 3.45. Product 201 instead charges all 12 copies
// at 0.15, which gives 1.8.
const QByteArray kProductList = "[INFO]\ncurrency=EUR\npriceshipping=4.95\npricetransfer=0.50\n"
                                "[1]\nid=201\nname=9x13\nprice=0.20\nprice1=0.15\nlimit1=10\n"
                                "[2]\nid=202\nname=10x15\nprice=0.30\nprice1=0.25\nlimit1=10\nid1=2021\ntiermode=1\n"
                                "[3]\nid=203\nname=Karte\nprice=1.50\nlayout=2\n"
                                "[OPTIONFEE1]\nfeeprice=2.00\nfeeid=5\n";

// Each test gets fresh temporary folders with the list in data/net/Formate.inf and the order and
// its pictures below order/. Relative picture names in the order are resolved against the order
// file's folder.
class CliPrice : public ::testing::Test
{
protected:
    CliPrice()
    {
        m_folders.WriteFile(QStringLiteral("data/net/Formate.inf"), kProductList);
        m_folders.WriteFile(QStringLiteral("order/pics/a.jpg"), "picture a");
        // m_picture is the absolute path of order/b.jpg. P1 names that file by this path, while P2
        // and P6 name it relatively as b.jpg.
        m_picture = m_folders.WriteFile(QStringLiteral("order/b.jpg"), "picture b");
        // A saved order: relative and absolute picture names, two layout lines of one
        // product, a missing picture and a product the list does not have.
        m_order = m_folders.WriteFile(QStringLiteral("order/OS240515120000000.inf"),
                                      "[OrderStore]\nName=Check\nDate=45427\nCount=7\nSpool=1\n"
                                      "[P0]\nName=pics\\a.jpg\nCopies=6\nProdID=201\nCropit=True\n"
                                      "[P1]\nName=" + m_picture.toUtf8() + "\nCopies=6\nProdID=201\n"
                                      "[P2]\nName=b.jpg\nCopies=12\nProdID=202\n"
                                      "[P3]\nName=\nCopies=2\nProdID=203\nLayout=1\nLayoutDirectory=1715770000001\n"
                                      "LayoutMainFile=Layout.xml\n"
                                      "[P4]\nName=\nCopies=5\nProdID=203\nLayout=1\nLayoutDirectory=1715770000002\n"
                                      "LayoutMainFile=Layout.xml\n"
                                      "[P5]\nName=gone.jpg\nCopies=1\nProdID=201\n"
                                      "[P6]\nName=b.jpg\nCopies=1\nProdID=777\n");
    }
    // Returns the options that point a run at the fixture's order and data folder, followed by the
    // ones a test adds. Tests that price another order build their list by hand.
    QStringList Args(const QStringList &more = {}) const
    {
        return QStringList{QStringLiteral("--order"), m_order, QStringLiteral("--data-dir"), m_folders.DataFolder()}
               + more;
    }

    TTestFolders m_folders;
    QString m_picture;
    // Path of the seven-line order, which is also the source of the scrambled copy.
    QString m_order;
};

} // namespace

// Prices the fixture's order as JSON, as text and as a scrambled copy, and all three must reach
// the same total.
TEST_F(CliPrice, PricesASavedOrder)
{
    const TKivoCliRun run = RunPrice(Args({QStringLiteral("--json")}));
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(run.Out).object();

    const QJsonArray lines = root.value(QStringLiteral("lines")).toArray();
    // P0 to P4 become lines. P5, whose picture is missing, and P6, with unknown product 777, are
    // left out and reported further down.
    ASSERT_EQ(lines.size(), 5);
    const QJsonObject first = lines.at(0).toObject();
    // The relative name pics\a.jpg is resolved against the order's folder, with the backslash
    // turned into a slash.
    EXPECT_EQ(first.value(QStringLiteral("picture")).toString(), m_folders.Root() + QStringLiteral("/order/pics/a.jpg"));
    EXPECT_EQ(first.value(QStringLiteral("code")).toString(), QStringLiteral("201"));
    EXPECT_EQ(first.value(QStringLiteral("copies")).toInt(), 6);
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("unitPrice")).toDouble(), 0.15); // 12 copies of 201 in the order
    EXPECT_EQ(first.value(QStringLiteral("tierCode")).toString(), QStringLiteral("0")); // tier 2 has no code of its own
    // P1's absolute name comes back unchanged.
    EXPECT_EQ(lines.at(1).toObject().value(QStringLiteral("picture")).toString(), m_picture);
    const QJsonObject graduated = lines.at(2).toObject();
    EXPECT_EQ(graduated.value(QStringLiteral("tierCode")).toString(), QStringLiteral("2021"));
    EXPECT_DOUBLE_EQ(graduated.value(QStringLiteral("unitPrice")).toDouble(), 0.25);
    // P3 is a layout line whose Name is empty, and its picture stays empty instead of being
    // resolved to a path.
    EXPECT_EQ(lines.at(3).toObject().value(QStringLiteral("picture")).toString(), QString());

    const QJsonArray products = root.value(QStringLiteral("products")).toArray();
    // Only the products that were priced appear here: 201, 202 and 203, with nothing for 777.
    ASSERT_EQ(products.size(), 3);
    // Packs code, ordered count and amount into one string so each product is checked in one
    // comparison. QString::number drops trailing zeros, which is why the strings read 1.8 and
    // 10.5.
    const auto product = [&](int i) {
        const QJsonObject o = products.at(i).toObject();
        return o.value(QStringLiteral("Code")).toString() + QLatin1Char(' ')
               + QString::number(o.value(QStringLiteral("OrderedCount")).toInt()) + QLatin1Char(' ')
               + QString::number(o.value(QStringLiteral("Amount")).toDouble());
    };
    // 6 + 6 copies reach the tier at 10, so all 12 copies cost 0.15 each: 1.8.
    EXPECT_EQ(product(0), QStringLiteral("201 12 1.8"));
    EXPECT_EQ(product(1), QStringLiteral("202 12 3.45"));  // 9 x 0.30 + 3 x 0.25
    EXPECT_EQ(product(2), QStringLiteral("203 7 10.5"));   // AmountFor(OrderedCount)
    EXPECT_TRUE(root.value(QStringLiteral("optionFees")).toArray().isEmpty()); // no option switched on

    // Both lines of cards are paid, as the product's amount shows: 7 x 1.50.
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("orderValue")).toDouble(), 15.75);
    // Shipping and transfer come unchanged from [INFO].
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("shipping")).toDouble(), 4.95);
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("transfer")).toDouble(), 0.50);
    // orderValue 1.8 + 3.45 + 10.5 = 15.75, plus 4.95 shipping and 0.50 transfer, gives 21.20.
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("total")).toDouble(), 21.20);
    // The text form has two decimals followed by the currency from [INFO].
    EXPECT_EQ(root.value(QStringLiteral("totalText")).toString(), QStringLiteral("21.20 EUR"));

    // What could not be priced is reported, never asked about.
    EXPECT_TRUE(run.Err.contains("P5: picture not found")) << run.Err.constData();
    // Both skipped lines are named on the error stream, and the exit code above was still 0.
    EXPECT_TRUE(run.Err.contains("P6: product 777 is not in the product list")) << run.Err.constData();

    // Without --json the same prices as text.
    const TKivoCliRun text = RunPrice(Args());
    ASSERT_EQ(text.ExitCode, 0);
    // The text output carries the same total as the JSON.
    EXPECT_TRUE(text.Out.contains("Total: 21.20 EUR")) << text.Out.constData();

    // The scrambled copy of the order costs the same.
    QFile plain(m_order);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    // The copy holds the order's bytes passed through ScrambleOrderBytes with the lab number,
    // stored under the order's name with .iec2 appended.
    const QString scrambled =
        m_folders.WriteFile(QStringLiteral("order/OS240515120000000.inf.iec2"),
                            ScrambleOrderBytes(plain.readAll(), Individualization().LabId()));
    // Both sides read the lab number from the same (empty) installation folder.
    const TKivoCliRun copy = RunPrice({QStringLiteral("--order"), scrambled, QStringLiteral("--data-dir"),
                                       m_folders.DataFolder(), QStringLiteral("--install-dir"),
                                       m_folders.InstallFolder(), QStringLiteral("--json")});
    // The copy must price to the same 21.20 EUR as the plain file.
    ASSERT_EQ(copy.ExitCode, 0) << copy.Err.constData();
    EXPECT_EQ(QJsonDocument::fromJson(copy.Out).object().value(QStringLiteral("totalText")).toString(),
              QStringLiteral("21.20 EUR"));
}

// The options are switched on under the HiddenOptions settings key. Option 5 has a fee entry in
// the list and option 6 has none.
TEST_F(CliPrice, SwitchedOnOptionsAddTheirFees)
{
    // The customer's settings: option 5 on (fee 5, 2.00), option 6 on without a fee.
    ResetRegistry();
    Registry().WriteBool(QStringLiteral("HiddenOptions"), QStringLiteral("5"), true);
    Registry().WriteBool(QStringLiteral("HiddenOptions"), QStringLiteral("6"), true);
    ResetRegistry();
    const TKivoCliRun run = RunPrice(Args({QStringLiteral("--json")}));
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(run.Out).object();
    const QJsonArray fees = root.value(QStringLiteral("optionFees")).toArray();
    // Only one fee is charged, because option 6 has no fee in the list.
    ASSERT_EQ(fees.size(), 1);
    EXPECT_EQ(fees.at(0).toObject().value(QStringLiteral("FeeId")).toInt(), 5);
    EXPECT_DOUBLE_EQ(fees.at(0).toObject().value(QStringLiteral("FeePrice")).toDouble(), 2.00);
    // The fee counts toward the order value: 15.75 + 2.00 = 17.75. The total rises by the same
    // 2.00, to 23.20 EUR.
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("orderValue")).toDouble(), 17.75);
    EXPECT_EQ(root.value(QStringLiteral("totalText")).toString(), QStringLiteral("23.20 EUR"));
}

// Every odd value in the order is either replaced by 1 or causes its line to be left out. Each
// such change is named on the error stream, while the run still ends with 0.
TEST_F(CliPrice, HostileValuesAreLeftOutAndReported)
{
    // Count=99999999 is reported as well, which the check below finds by the word Count.
    const QString order = m_folders.WriteFile(
        QStringLiteral("order/OS240515120000001.inf"),
        "[OrderStore]\nName=Hostile\nCount=99999999\n"
        "[P0]\nName=b.jpg\nCopies=-4\nProdID=201\n"              // copies below 1: 1 taken
        "[P1]\nName=b.jpg\nCopies=lots\nProdID=202\n"            // not a number: 1 taken
        "[P2]\nName=../../../../etc/passwd\nCopies=1\nProdID=201\n" // a file, but no order of ours: priced
        "[P3]\nName=\nCopies=1\nProdID=203\nLayout=1\nLayoutDirectory=..\nLayoutMainFile=x\n"
        "[P4]\nName=b.jpg\nCopies=1\nProdID=\n");
    const TKivoCliRun run = RunPrice({QStringLiteral("--order"), order, QStringLiteral("--data-dir"),
                                      m_folders.DataFolder(), QStringLiteral("--json")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(run.Out).object();
    const QJsonArray lines = root.value(QStringLiteral("lines")).toArray();
    // P0 and P1 are priced with one copy each. P2 is priced only when the file it names exists on
    // this machine. P3 and P4 are never priced.
    EXPECT_EQ(lines.size(), QFile::exists(QStringLiteral("/etc/passwd")) ? 3 : 2);
    EXPECT_EQ(lines.at(0).toObject().value(QStringLiteral("copies")).toInt(), 1);
    // P2 is not expected among the reports, because a readable file is priced rather than
    // reported.
    for (const char *reported : {"P0:", "P1:", "P3:", "P4:", "Count"})
        EXPECT_TRUE(run.Err.contains(reported)) << reported << "\n" << run.Err.constData();
}

// 21,475 lines of 100,000 copies each overflowed the ordered count: priced 0.00 and the
// product list came back empty.
TEST_F(CliPrice, OrdersBeyondAnyOrderTotalAreRefused)
{
    // Sets CS_MAXORDERPERPRINT in the installation's locale file to 100000, the copy count of
    // every line below. Both runs pass --install-dir so that this setting is read.
    m_folders.WriteFile(QStringLiteral("install/locale.inf"), "[SETTINGS]\nCS_MAXORDERPERPRINT=100000\n");
    // Builds an order of the given number of lines, each with 100000 copies of 201. The file is
    // named after the line count, so each size gets its own file.
    const auto write = [this](int lines) {
        QByteArray file = "[OrderStore]\nName=Huge\nCount=" + QByteArray::number(lines) + "\n";
        for (int i = 0; i < lines; ++i)
            file += "[P" + QByteArray::number(i) + "]\nName=b.jpg\nCopies=100000\nProdID=201\n";
        return m_folders.WriteFile(QStringLiteral("order/OS%1.inf").arg(lines), file);
    };
    const auto run = [this](const QString &order) {
        return RunPrice({QStringLiteral("--order"), order, QStringLiteral("--data-dir"), m_folders.DataFolder(),
                         QStringLiteral("--install-dir"), m_folders.InstallFolder(), QStringLiteral("--json")});
    };
    // 100 lines: 10,000,000 copies, the most an order holds.
    const TKivoCliRun most = run(write(100));
    ASSERT_EQ(most.ExitCode, 0) << most.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(most.Out).object();
    const QJsonObject product = root.value(QStringLiteral("products")).toArray().at(0).toObject();
    // toInteger reads the count as a 64-bit value.
    EXPECT_EQ(product.value(QStringLiteral("OrderedCount")).toInteger(), 10000000);
    // 10,000,000 copies x 0.15 = 1,500,000.00.
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("orderValue")).toDouble(), 1500000.00);

    // 21,475 x 100,000 = 2,147,500,000, which is above the 2,147,483,647 that a signed 32-bit int
    // holds. The whole order is refused, and the message gives the full sum.
    const TKivoCliRun huge = run(write(21475));
    EXPECT_EQ(huge.ExitCode, 2);
    EXPECT_TRUE(huge.Out.isEmpty()) << huge.Out.constData();
    EXPECT_TRUE(huge.Err.contains("2147500000 copies")) << huge.Err.constData();
}

// Names from a saved order reached the terminal raw: a title change, a bell, a screen clear.
TEST_F(CliPrice, ControlCharactersFromTheOrderArePrintedEscaped)
{
    // Three bytes come before [OrderStore], yet P2 must still be priced. P0's picture name and
    // P1's product code carry control bytes.
    const QString order = m_folders.WriteFile(
        QStringLiteral("order/OS240515120000002.inf"),
        "\xEF\xBB\xBF[OrderStore]\nName=Escapes\nCount=3\n"
        "[P0]\nName=\x1B]0;owned\x07x.jpg\nCopies=1\nProdID=201\n"
        "[P1]\nName=b.jpg\nCopies=1\nProdID=\x1B[2J\xC2\x9B" "31m\x7F\n"
        "[P2]\nName=b.jpg\nCopies=2\nProdID=201\n");
    const TKivoCliRun run = RunPrice({QStringLiteral("--order"), order, QStringLiteral("--data-dir"),
                                      m_folders.DataFolder()});
    // The problems with P0 and P1 are only reported, so the exit code stays 0.
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    // Neither stream may contain a raw escape, bell, delete or carriage-return byte.
    for (const QByteArray &output : {run.Out, run.Err})
        for (const char raw : {'\x1B', '\x07', '\x7F', '\r'})
            EXPECT_FALSE(output.contains(raw)) << int(raw) << "\n" << output.constData();
    EXPECT_FALSE(run.Err.contains("\xC2\x9B"));
    EXPECT_TRUE(run.Err.contains("\\u001b]0;owned\\u0007x.jpg")) << run.Err.constData();
    EXPECT_TRUE(run.Err.contains("product \\u001b[2J\\u009b31m\\u007f is not")) << run.Err.constData();
    // Ordinary text and line breaks stay as they are.
    EXPECT_TRUE(run.Out.contains("Total: ")) << run.Out.constData();
    // P2's row in the text table starts with two spaces, then the copies, two spaces and the
    // product code.
    EXPECT_TRUE(run.Out.contains("\n  2  201  ")) << run.Out.constData();
}

// Each case is refused before any pricing. The run ends with 2, prints nothing on standard output
// and writes a message naming the problem.
TEST_F(CliPrice, BadInputEndsWithExitCode2)
{
    // This file exists but holds no order.
    const QString notAnOrder = m_folders.WriteFile(QStringLiteral("order/notes.txt"), "just text\n");
    // This data folder does not exist and is never created.
    const QString emptyData = m_folders.Root() + QStringLiteral("/empty");
    struct Case
    {
        QStringList args;
        const char *message;
    } cases[] = {
        {{QStringLiteral("--data-dir"), m_folders.DataFolder()}, "--order FILE"},
        {{QStringLiteral("--order"), m_folders.Root() + QStringLiteral("/none.inf"), QStringLiteral("--data-dir"),
          m_folders.DataFolder()},
         "no saved order"},
        {{QStringLiteral("--order"), notAnOrder, QStringLiteral("--data-dir"), m_folders.DataFolder()},
         "is not a saved order"},
        {{QStringLiteral("--order"), m_order, QStringLiteral("--data-dir"), emptyData}, "no product list"},
    };
    for (const Case &c : cases) {
        const TKivoCliRun run = RunPrice(c.args);
        EXPECT_EQ(run.ExitCode, 2) << c.message;
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.Err.contains(c.message)) << run.Err.constData();
    }
    // Looking for the product list did not create the missing data folder.
    EXPECT_FALSE(QFile::exists(emptyData));
}

// A dealer checks a voucher campaign against a saved order: 10 free prints of product 202 take the
// nine dearer copies of its first tier and one of the second, the rest is charged as before.
TEST_F(CliPrice, AKeptVoucherFilePricesTheOrderWithTheVoucher)
{
    // A voucher with CLASS 5, valid for product 202, carrying 10 free prints that are all still
    // available.
    const QString voucher = m_folders.WriteFile(
        QStringLiteral("voucher.xml"),
        "<DATA><VOUCHER><CLASS USECASE=\"2\">5</CLASS><ID>3</ID><VALID>1</VALID><DESCRIPTION>0</DESCRIPTION>"
        "<PRODUCT VOUCHERGROUPID=\"1\"><VALIDFOR><ID>202</ID></VALIDFOR><FREEPRINTS>10</FREEPRINTS>"
        "<AVAIL><FREEPRINTS>10</FREEPRINTS></AVAIL></PRODUCT></VOUCHER></DATA>");
    const TKivoCliRun run = RunPrice(Args({QStringLiteral("--voucher-file"), voucher, QStringLiteral("--json")}));
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(run.Out).object();
    // The free prints take 9 x 0.30 + 1 x 0.25 = 2.95 off 15.75, which leaves 12.80. Shipping and
    // transfer are then added as before: 12.80 + 4.95 + 0.50 = 18.25.
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("orderValue")).toDouble(), 12.80);
    EXPECT_DOUBLE_EQ(root.value(QStringLiteral("total")).toDouble(), 18.25);
    const QJsonObject used = root.value(QStringLiteral("voucher")).toObject();
    // kind echoes the voucher's CLASS, and freePrintsUsed counts the prints taken.
    EXPECT_EQ(used.value(QStringLiteral("kind")).toInt(), 5);
    EXPECT_EQ(used.value(QStringLiteral("freePrintsUsed")).toInt(), 10);

    // A voucher file that does not exist and a --voucher value of NOPIN both end with 2. Each
    // value is first turned into a path below the root.
    const struct
    {
        const char *option, *value;
    } bad[] = {{"--voucher-file", "missing.xml"}, {"--voucher", "NOPIN"}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.option);
        const TKivoCliRun refused =
            RunPrice(Args({QString::fromLatin1(b.option), m_folders.Root() + QLatin1Char('/') + QString::fromLatin1(b.value)}));
        EXPECT_EQ(refused.ExitCode, 2) << refused.Out.constData();
    }
}
