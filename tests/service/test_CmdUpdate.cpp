// kivo-cli update against the lab service serving the demo dealer.

#include "LabService_support.h"
#include "TestFolders.h"
#include "service/UHttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct TCliRun
{
    // Stays -1 when the process did not exit normally, so a crash can't pass as a real exit code.
    int ExitCode = -1;
    QJsonObject Json;
    QString Err;
};

class CmdUpdate : public ::testing::Test
{
protected:
    // The lab is started under vendor id KIVODEMO with the demo folder as dealer, and locale.inf
    // must use the same id.
    CmdUpdate()
        : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")), QStringLiteral("--vendor-id"),
                 QStringLiteral("KIVODEMO")})
    {
        // This is written in the body because it needs m_lab.Url(), which exists only once the
        // members are constructed; lines end in CRLF.
        m_folders.WriteFile(QStringLiteral("install/locale.inf"),
                            "[SETTINGS]\r\nVENDORID=KIVODEMO\r\nCLIENTTYPE=1\r\nCS_DATACENTER=" + m_lab.Url().toUtf8() +
                                "\r\n");
        // The fault rules go to the lab from this process.
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
    }
    // Clears the CA file set in the constructor so it does not outlast this fixture.
    ~CmdUpdate() override { SetServiceCaFile(QString()); }

    // Each call starts a fresh process, and the caller's arguments go between "update" and the
    // fixed folder options, so tests can add --check or bad arguments.
    TCliRun Update(const QStringList &arguments = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KIVO_CA_FILE"), TestCertificate(QStringLiteral("ca.pem")));
        environment.insert(QStringLiteral("KIVO_DATACENTER"), m_lab.Url());
        environment.insert(QStringLiteral("KIVO_CONFIG_DIR"), m_folders.Root() + QStringLiteral("/config"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KIVO_CLI),
                      QStringList{QStringLiteral("update")} + arguments +
                          QStringList{QStringLiteral("--data-dir"), m_folders.DataFolder(), QStringLiteral("--install-dir"),
                                      m_folders.InstallFolder()});
        // Waits at most 180000 ms, three minutes, for the whole update.
        process.waitForFinished(180000);
        // Output that is not a JSON object gives an empty object, so the field checks fail instead
        // of the test crashing.
        return TCliRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       QJsonDocument::fromJson(process.readAllStandardOutput()).object(),
                       QString::fromUtf8(process.readAllStandardError())};
    }
    // No slash is added, so DataFolder must end with one; for example Net("Fees.xml") gives
    // DataFolder + "net/Fees.xml".
    QString Net(const QString &name) const { return m_folders.DataFolder() + QStringLiteral("net/") + name; }

    TTestFolders m_folders;
    TLabService m_lab;
};

} // namespace

// The first run starts from an empty data folder and downloads the lists. The second run finds
// nothing newer, skips the product list and reloads no products. The last --check reports no new
// files and allows ordering.
TEST_F(CmdUpdate, RunsTheUpdateAndASecondRunChangesNothing)
{
    ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
    // Nothing local yet: the order would stop for the newer lists.
    TCliRun check = Update({QStringLiteral("--check")});
    EXPECT_EQ(check.ExitCode, 0) << check.Err.toStdString();
    EXPECT_TRUE(check.Json.value(QStringLiteral("newFiles")).toBool());

    TCliRun run = Update();
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Json.value(QStringLiteral("outcome")).toString(), QStringLiteral("succeeded"));
    const QJsonArray changed = run.Json.value(QStringLiteral("changed")).toArray();
    // "changed" lists full paths, so entries are matched against Net paths rather than bare names.
    EXPECT_TRUE(changed.contains(Net(QStringLiteral("Formate.inf")))) << run.Err.toStdString();
    EXPECT_TRUE(changed.contains(Net(QStringLiteral("Fees.xml"))));
    // The downloaded list must equal the dealer's source file byte for byte.
    EXPECT_EQ(ReadFileBytes(Net(QStringLiteral("Formate.inf"))), ReadFileBytes(SourcePath(QStringLiteral("data/demo/Formate.inf"))));
    // The lab offers no program update, so the report carries a JSON null here.
    EXPECT_TRUE(run.Json.value(QStringLiteral("programUpdate")).isNull());
    EXPECT_TRUE(run.Json.value(QStringLiteral("productsReloaded")).toBool());
    // Every step is told with its outcome as it ends.
    for (const char *line : {"connect: done", "versions: done", "configFiles: done", "productList: done"})
        EXPECT_TRUE(run.Err.contains(QLatin1String(line))) << line << " in " << run.Err.toStdString();

    // Same data folder as the first run, so every list is already current.
    run = Update();
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Json.value(QStringLiteral("changed")).toArray().isEmpty())
        << QJsonDocument(run.Json).toJson().constData();
    EXPECT_EQ(run.Json.value(QStringLiteral("steps")).toObject().value(QStringLiteral("productList")).toString(),
              QStringLiteral("skipped"));
    EXPECT_FALSE(run.Json.value(QStringLiteral("productsReloaded")).toBool());

    check = Update({QStringLiteral("--check")});
    EXPECT_EQ(check.ExitCode, 0) << check.Err.toStdString();
    EXPECT_FALSE(check.Json.value(QStringLiteral("newFiles")).toBool()) << check.Err.toStdString();
    EXPECT_TRUE(check.Json.value(QStringLiteral("mayOrder")).toBool()) << check.Err.toStdString();
}

// Formate.inf is seeded with version 1 before the run. The lab answers getProductListVersion with
// HTTP 500, so the versions step fails, the run exits with 1, and the seeded file must be left
// exactly as written.
TEST_F(CmdUpdate, AFailedStepEndsWithExitOneAndKeepsTheOldLists)
{
    ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
    m_folders.WriteFile(QStringLiteral("data/net/Formate.inf"), "[INFO]\r\nVersion=1\r\n");
    // A fault rule names the lab request and the HTTP status to answer it with.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getProductListVersion http 500\n")));
    const TCliRun run = Update();
    EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
    EXPECT_EQ(run.Json.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(run.Json.value(QStringLiteral("failedStep")).toString(), QStringLiteral("versions"));
    EXPECT_TRUE(run.Err.contains(QLatin1String("versions: failed"))) << run.Err.toStdString();
    EXPECT_EQ(ReadFileBytes(Net(QStringLiteral("Formate.inf"))), QByteArray("[INFO]\r\nVersion=1\r\n"));

    // Arguments it does not take: exit 2, nothing asked.
    const qsizetype before = m_lab.Requests().size();
    // Bad arguments must be rejected before any request is made, so the lab's request count stays
    // at the value taken just before.
    EXPECT_EQ(Update({QStringLiteral("now")}).ExitCode, 2);
    EXPECT_EQ(Update({QStringLiteral("--vendor"), QStringLiteral("x")}).ExitCode, 2);
    EXPECT_EQ(m_lab.Requests().size(), before);
}
