/*
 * Runs the `config` command against a temporary data folder and checks the JSON object it prints
 * on stdout. The first test copies the demo locale and client config into data/net and expects the
 * demo dealer's values alongside those from data/install. The second sets KIVO_DATACENTER in the
 * child's environment and expects it echoed as CS_DATACENTER, with protocol 3 when no demo files
 * are present. It also checks that a stray positional argument is a usage error.
 */
#include "TestFolders.h"
#include "cli_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened fails the test but still returns, with empty bytes, so the test
// goes on and reports later mismatches too.
QByteArray ReadSource(const QString &relativePath)
{
    QFile file(SourcePath(relativePath));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relativePath.toStdString();
    return file.readAll();
}

} // namespace

TEST(CliConfig, ShowsTheDemoDealerOverTheShippedDefaults)
{
    TTestFolders folders;
    // The demo files must sit under data/net of the data folder given by --data-dir for their
    // values to appear in the output.
    folders.WriteFile(QStringLiteral("data/net/locale.inf"),
                      ReadSource(QStringLiteral("data/demo/locale.inf")));
    folders.WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                      ReadSource(QStringLiteral("data/demo/clientconfig.xml")));
    const TKivoCliRun run =
        RunKivoCli({QStringLiteral("config"), QStringLiteral("--data-dir"), folders.DataFolder(),
                    QStringLiteral("--install-dir"), SourcePath(QStringLiteral("data/install"))});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject json = QJsonDocument::fromJson(run.Out).object();
    // An empty object means stdout was not a JSON object, so the raw output is printed.
    ASSERT_FALSE(json.isEmpty()) << run.Out.constData();
    EXPECT_EQ(json.value(QStringLiteral("AppName")).toString(), QStringLiteral("Kivo"));
    EXPECT_EQ(json.value(QStringLiteral("AppCaption")).toString(), QStringLiteral("Kivo Demo Fotoservice"));
    EXPECT_EQ(json.value(QStringLiteral("VENDORID")).toString(), QStringLiteral("KIVODEMO"));
    // The demo files give protocol 4; without them the next test expects 3.
    EXPECT_EQ(json.value(QStringLiteral("protocol")).toInt(), 4);
    EXPECT_EQ(json.value(QStringLiteral("labId")).toInt(), 730);
    EXPECT_TRUE(json.value(QStringLiteral("CS_ALLOWCDORDER")).toBool());
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("CS_MINORDERVALUE")).toDouble(), 5.0);
    EXPECT_EQ(json.value(QStringLiteral("CS_AGBCONFIRMATIONMODE")).toInt(), 3);
    EXPECT_EQ(json.value(QStringLiteral("CS_SKINOPTION4")).toString(),
              QStringLiteral("Ihr Fotolabor um die Ecke"));
    EXPECT_TRUE(json.value(QStringLiteral("CDADDRESS")).toString().contains(QStringLiteral("Musterstadt")));
    EXPECT_EQ(json.value(QStringLiteral("Source")).toString(), QStringLiteral("Kivo 0.1.0"));
    EXPECT_EQ(json.value(QStringLiteral("ICONPATH")).toString(), QStringLiteral("kivo-icon.ico"));
}

TEST(CliConfig, TheEnvironmentPointsTheClientAtALocalService)
{
    TTestFolders folders;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable reaches only the child process through the environment passed to RunKivoCli.
    env.insert(QStringLiteral("KIVO_DATACENTER"), QStringLiteral("https://127.0.0.1:40123/"));
    const TKivoCliRun run =
        RunKivoCli({QStringLiteral("config"), QStringLiteral("--data-dir"), folders.DataFolder(),
                    QStringLiteral("--install-dir"), SourcePath(QStringLiteral("data/install"))},
                   env);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject json = QJsonDocument::fromJson(run.Out).object();
    EXPECT_EQ(json.value(QStringLiteral("CS_DATACENTER")).toString(),
              QStringLiteral("https://127.0.0.1:40123/"));
    // No demo files were written here, so protocol comes out as 3 rather than the 4 of the first
    // test.
    EXPECT_EQ(json.value(QStringLiteral("protocol")).toInt(), 3);

    // An extra positional argument is a usage error: exit code 2 with a message on stderr.
    const TKivoCliRun bad = RunKivoCli({QStringLiteral("config"), QStringLiteral("extra"),
                                        QStringLiteral("--data-dir"), folders.DataFolder()});
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_FALSE(bad.Err.isEmpty());
}
