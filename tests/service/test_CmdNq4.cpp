// kivo-cli nq4 against the lab service.

#include "LabService_support.h"
#include "TestFolders.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The outcome of one CLI run: the exit code (-1 when the process did not exit normally), standard
// output parsed as a JSON object (empty when it is not one) and standard error.
struct TCliRun
{
    int ExitCode = -1;
    QJsonObject Json;
    QByteArray Err;
};

// Points the CLI at the lab through the environment: the test CA, the lab's URL as data centre and
// a configuration folder inside the test folders. The data and installation folders go after the
// request's own arguments.
TCliRun Nq4(const TTestFolders &folders, const TLabService &lab, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KIVO_CA_FILE"), TestCertificate(QStringLiteral("ca.pem")));
    environment.insert(QStringLiteral("KIVO_DATACENTER"), lab.Url());
    environment.insert(QStringLiteral("KIVO_CONFIG_DIR"), folders.Root() + QStringLiteral("/config"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KIVO_CLI),
                  QStringList{QStringLiteral("nq4")} + arguments +
                      QStringList{QStringLiteral("--data-dir"), folders.DataFolder(),
                                  QStringLiteral("--install-dir"), folders.InstallFolder()});
    // Waits up to 60 seconds before the outcome is read.
    process.waitForFinished(60000);
    return TCliRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QJsonDocument::fromJson(process.readAllStandardOutput()).object(),
                   process.readAllStandardError()};
}

} // namespace

TEST(CmdNq4, AsksTheServiceAndPrintsTheOutcome)
{
    TTestFolders folders;
    // VENDORID 4711 is the vendor id the lab expects.
    folders.WriteFile(QStringLiteral("install/locale.inf"), "[SETTINGS]\r\nVENDORID=4711\r\n");
    TLabService lab;
    ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();

    // A successful getTAN exits 0 and prints a non-empty TAN with the HTTP status.
    TCliRun run = Nq4(folders, lab, {QStringLiteral("getTAN"), QStringLiteral("target=home")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_TRUE(run.Json.value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(run.Json.value(QStringLiteral("TAN")).toString().isEmpty());
    EXPECT_EQ(run.Json.value(QStringLiteral("httpStatus")).toInt(), 200);

    const QString file = folders.Root() + QStringLiteral("/Formate.inf");
    // getProducts writes the product list to the file given, and the output echoes that path with
    // a positive size.
    run = Nq4(folders, lab, {QStringLiteral("getProducts"), QStringLiteral("file=") + file});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_EQ(run.Json.value(QStringLiteral("file")).toString(), file);
    EXPECT_GT(run.Json.value(QStringLiteral("size")).toInt(), 0);

    // The service refuses: exit 1 with its status and answer.
    run = Nq4(folders, lab, {QStringLiteral("getTAN"), QStringLiteral("target=nowhere")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_FALSE(run.Json.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(run.Json.value(QStringLiteral("error")).toString(), QStringLiteral("NQ4-Error: 0"));
    EXPECT_EQ(run.Json.value(QStringLiteral("status")).toInt(), 102);

    // Bad input: exit 2 with a message, nothing sent.
    const int before = lab.Requests().size();
    // The cases are an unknown request, a request given no arguments, an argument without "=value"
    // and a logotype value the CLI does not accept.
    for (const QStringList &bad :
         {QStringList{QStringLiteral("noSuchRequest")}, QStringList{QStringLiteral("canResume")},
          QStringList{QStringLiteral("getTAN"), QStringLiteral("target")},
          QStringList{QStringLiteral("getDealerLogo"), QStringLiteral("file=x"),
                      QStringLiteral("logotype=big")}}) {
        run = Nq4(folders, lab, bad);
        EXPECT_EQ(run.ExitCode, 2) << bad.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(run.Err.isEmpty());
    }
    EXPECT_EQ(lab.Requests().size(), before);
}

TEST(CmdNq4, TheClientBlockCarriesTheCurrencyOfThePriceList)
{
    TLabService lab;
    ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();
    // One case has a product list with currency EUR and the other has no list, so the sent
    // currency must come from the list when there is one and from the CHF configuration otherwise.
    const struct
    {
        const char *name;
        QByteArray productList; // empty: none
        QString currency;
    } cases[] = {
        {"the product list's currency", "[INFO]\r\nversion=1\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\n"
                                        "id=12\r\nprice=0.19\r\n",
         QStringLiteral("EUR")},
        {"the configuration's without a list", QByteArray(), QStringLiteral("CHF")},
    };
    for (const auto &c : cases) {
        // Fresh folders per case, so the first case's product list is not seen by the second.
        TTestFolders folders;
        folders.WriteFile(QStringLiteral("install/locale.inf"),
                          "[SETTINGS]\r\nVENDORID=4711\r\n[CURRENCY]\r\nname=CHF\r\n");
        if (!c.productList.isEmpty())
            folders.WriteFile(QStringLiteral("data/net/Formate.inf"), c.productList);
        const TCliRun run = Nq4(folders, lab, {QStringLiteral("getTAN"), QStringLiteral("target=home")});
        EXPECT_EQ(run.ExitCode, 0) << c.name << ": " << run.Err.constData();
        // The lab records the XML body of each request; the last getTAN is the one this case just
        // sent.
        const QString sent = lab.LastRequest(QStringLiteral("getTAN")).value(QStringLiteral("xml")).toString();
        EXPECT_TRUE(sent.contains(QStringLiteral("<CURRENCY>") + c.currency + QStringLiteral("</CURRENCY>")))
            << c.name << ": " << sent.toStdString();
    }
}
