/*
 * Runs the products subcommand against the demo product list copied from the source tree and
 * checks the JSON it prints. The checks cover the [INFO] values, fields of chosen products, the
 * drop-down selection, the layout families and the codes a --surface filter drops. The fixture
 * gives every test fresh temporary folders and writes the list to net/Formate.inf below the data
 * folder. A further test installs the demo layouts as zip archives and checks the layout products
 * made from them. A missing list or a bad option ends with 2, an empty standard output and a
 * message.
 */
#include "TestFolders.h"
#include "cli_support.h"
#include "layouts/layouts_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Searches the array linearly for a matching Code. It returns an empty object when nothing
// matches, which callers test with isEmpty or see as missing values.
QJsonObject ProductByCode(const QJsonArray &products, const QString &code)
{
    for (const QJsonValue &v : products)
        if (v.toObject().value(QStringLiteral("Code")).toString() == code)
            return v.toObject();
    return {};
}

class CliProducts : public ::testing::Test
{
protected:
    CliProducts()
    {
        // If the demo list cannot be opened, readAll yields no bytes and an empty list is written,
        // so later checks fail as well.
        QFile demo(SourcePath(QStringLiteral("data/demo/Formate.inf")));
        EXPECT_TRUE(demo.open(QIODevice::ReadOnly));
        m_folders.WriteFile(QStringLiteral("data/net/Formate.inf"), demo.readAll());
    }
    // Ends with '/', so relative paths are appended without a separator.
    QString DataDir() const { return m_folders.DataFolder(); }

    TTestFolders m_folders;
};

} // namespace

TEST_F(CliProducts, ListsTheDemoCatalogue)
{
    const TKivoCliRun run = RunKivoCli({QStringLiteral("products"), QStringLiteral("--data-dir"), DataDir()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(run.Out).object();

    const QJsonObject info = root.value(QStringLiteral("info")).toObject();
    EXPECT_EQ(info.value(QStringLiteral("currency")).toString(), QStringLiteral("EUR"));
    EXPECT_EQ(info.value(QStringLiteral("shopname")).toString(), QStringLiteral("Kivo Demo Fotoservice"));
    EXPECT_DOUBLE_EQ(info.value(QStringLiteral("priceshipping")).toDouble(), 3.95);

    const QJsonArray products = root.value(QStringLiteral("products")).toArray();
    // Only a lower bound on the number of products is checked.
    EXPECT_GE(products.size(), 19);
    const QJsonObject prints = ProductByCode(products, QStringLiteral("105"));
    EXPECT_EQ(prints.value(QStringLiteral("Limit1")).toInt(), 50);
    EXPECT_TRUE(prints.value(QStringLiteral("Limit2")).isNull()); // tier switched off
    EXPECT_DOUBLE_EQ(prints.value(QStringLiteral("Height2")).toDouble(), 16.9);
    EXPECT_EQ(prints.value(QStringLiteral("RequiredWidth")).toInt(), 1524);
    const QJsonObject passport = ProductByCode(products, QStringLiteral("111"));
    EXPECT_EQ(passport.value(QStringLiteral("Caption")).toString(), QStringLiteral("Bildersets"));
    EXPECT_EQ(passport.value(QStringLiteral("Category2")).toString(), QStringLiteral("Passbilder"));
    // Flags comes as a JSON array, here holding only 1.
    EXPECT_EQ(passport.value(QStringLiteral("Flags")).toArray(), QJsonArray{1});
    EXPECT_EQ(passport.value(QStringLiteral("ProductType")).toString(), QStringLiteral("picset1"));

    const QJsonArray selection = root.value(QStringLiteral("selection")).toArray();
    ASSERT_FALSE(selection.isEmpty());
    // The selection keeps an order, and its first entry is product 101.
    EXPECT_EQ(selection.first().toObject().value(QStringLiteral("code")).toString(), QStringLiteral("101"));
    // With no archives below Layouts, exactly these five family codes are listed.
    EXPECT_EQ(root.value(QStringLiteral("layoutFamilies")).toArray(),
              (QJsonArray{QStringLiteral("119"), QStringLiteral("120"), QStringLiteral("121"),
                          QStringLiteral("122"), QStringLiteral("124")}));
    // Without --surface, no product is filtered out.
    EXPECT_TRUE(root.value(QStringLiteral("filteredOut")).toArray().isEmpty());

    // With --surface 2, exactly 101, 103 and 106 are dropped, and they are listed by code.
    const TKivoCliRun matt = RunKivoCli({QStringLiteral("products"), QStringLiteral("--surface"),
                                         QStringLiteral("2"), QStringLiteral("--data-dir"), DataDir()});
    ASSERT_EQ(matt.ExitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(matt.Out).object().value(QStringLiteral("filteredOut")).toArray(),
              (QJsonArray{QStringLiteral("101"), QStringLiteral("103"), QStringLiteral("106")}));
}

TEST_F(CliProducts, BadInputEndsWithExitCode2)
{
    // DataDir() ends with '/', so this removes the list the fixture wrote and leaves the data
    // folder without one.
    QFile::remove(DataDir() + QStringLiteral("net/Formate.inf"));
    const QString missing = m_folders.Root() + QStringLiteral("/nowhere");
    struct Case
    {
        QStringList args;
        const char *message;
    } cases[] = {
        {{QStringLiteral("products"), QStringLiteral("--data-dir"), DataDir()}, "no product list"},
        {{QStringLiteral("products"), QStringLiteral("--data-dir"), missing}, "no product list"},
        {{QStringLiteral("products"), QStringLiteral("--surface"), QStringLiteral("glossy"),
          QStringLiteral("--data-dir"), DataDir()},
         "--surface"},
    };
    // A removed list and a missing folder give the same message. A non-numeric --surface value is
    // refused with a message naming the option.
    for (const Case &c : cases) {
        const TKivoCliRun run = RunKivoCli(c.args);
        EXPECT_EQ(run.ExitCode, 2) << c.message;
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.Err.contains(c.message)) << run.Err.constData();
    }
    // Looking does not create the folder that was asked about.
    EXPECT_FALSE(QFile::exists(missing));
}

// The layout products come from the archives in "Layouts": one product per archive of a layout family,
// coded as the family's code, "S" and the layout number, as the window lists them. kivo-cli listed none.
TEST_F(CliProducts, ListsTheLayoutProductsOfTheInstalledArchives)
{
    // The demo layouts as the update installs them: "Layouts/<family>/<layout>.zip".
    const QDir demo(SourcePath(QStringLiteral("data/demo/Layouts")));
    // Each <family>/<layout> folder of the demo becomes one archive. Its entry names are relative
    // to the layout folder, so the archive has no extra top folder.
    for (const QString &family : demo.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &layout : QDir(demo.filePath(family)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir folder(demo.filePath(family + QLatin1Char('/') + layout));
            QList<TZipEntrySpec> entries;
            QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                QFile f(file);
                // A fatal failure here ends the whole test, not just this file.
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                entries.append({folder.relativeFilePath(file), f.readAll()});
            }
            QDir().mkpath(DataDir() + QStringLiteral("Layouts/") + family);
            WriteZip(DataDir() + QStringLiteral("Layouts/") + family + QLatin1Char('/') + layout + QStringLiteral(".zip"),
                     entries);
        }

    const TKivoCliRun run = RunKivoCli({QStringLiteral("products"), QStringLiteral("--data-dir"), DataDir()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject root = QJsonDocument::fromJson(run.Out).object();
    const QJsonArray products = root.value(QStringLiteral("products")).toArray();
    struct Case
    {
        const char *code;
        const char *folder;
        double price; // the family's
    } cases[] = {{"119S1", "fotobuch_a4", 24.95}, {"121S2", "kalender_a3", 19.95}, {"124S3", "klappkarte_a6", 2.49}};
    for (const Case &c : cases) {
        const QJsonObject product = ProductByCode(products, QString::fromLatin1(c.code));
        // The first 400 bytes of output go into the failure message to show what was listed
        // instead.
        ASSERT_FALSE(product.isEmpty()) << c.code << " missing: " << run.Out.left(400).constData();
        EXPECT_EQ(product.value(QStringLiteral("LayoutLocation")).toString(), QString::fromLatin1(c.folder));
        EXPECT_DOUBLE_EQ(product.value(QStringLiteral("Price")).toDouble(), c.price) << c.code;
    }
    // The photo books' entry of the product drop-down is the layout product.
    bool listed = false;
    // The flag is set once any entry has the code 119S1.
    for (const QJsonValue &entry : root.value(QStringLiteral("selection")).toArray())
        listed |= entry.toObject().value(QStringLiteral("code")).toString() == QStringLiteral("119S1");
    EXPECT_TRUE(listed);
}
