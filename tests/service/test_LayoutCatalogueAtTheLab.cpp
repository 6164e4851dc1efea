// The layout catalogue against kivo-labd: the update run fetches the dealer's layouts as one
// package, a second run downloads nothing, newer versions come again and withdrawn ones go.

#include "LabService_support.h"
#include "ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "layouts/ULayoutManager.h"
#include "platform/UPaths.h"
#include "service/UConnectivity.h"
#include "service/UInternetConnectThread.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UUpdateRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Answers every connectivity query with true. Start installs it through Connectivity(), so the
// update code's connectivity checks do not depend on the host's network.
struct TOnline : INetworkState
{
    bool HasConnection() override { return true; }
};

// Update view that drops step marks and progress and keeps only each error text. A test can then
// expect a run to show no errors, and print them joined by '|' when it does.
struct TQuietView : IUpdateView
{
    QStringList errors;
    void StepMark(TUpdateStep, TUpdateMark) override {}
    void Progress(int, int) override {}
    void ShowError(const QString &text) override { errors.append(text); }
};

// Creates the parent folders first, because QFile::open does not create them. It truncates the
// file, so rewriting the dealer's layoutlist.xml replaces the old list. ASSERT_TRUE in this void
// helper returns only from the helper, not from the calling test.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Each test calls Start itself with its own dealer folder and vendor. TearDown then clears the lab
// address and the layout interface for the next test.
class LayoutCatalogueAtTheLab : public ::testing::Test
{
protected:
    // The lab must start first, because its URL is only known then; that URL goes into both
    // KIVO_DATACENTER and the CS_DATACENTER setting. The SSL manager is reset before the test CA
    // file is set, and the layout interface is reset last, once the configuration points at this
    // lab.
    void Start(const QString &dealerFolder, const QString &vendor)
    {
        m_lab = std::make_unique<TLabService>(
            QStringList{QStringLiteral("--dealer"), dealerFolder, QStringLiteral("--vendor-id"), vendor});
        // On a failed start the lab's log is printed to show why.
        ASSERT_TRUE(m_lab->Started()) << m_lab->Log().toStdString();
        qputenv("KIVO_DATACENTER", m_lab->Url().toUtf8());
        m_env.Configure({QStringLiteral("VENDORID=") + vendor, QStringLiteral("CLIENTTYPE=1"),
                         QStringLiteral("CS_DATACENTER=") + m_lab->Url()});
        ResetSSLManager();
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        Connectivity().SetNetworkState(&m_online);
        ResetLayoutInterface();
    }
    // Runs even when an assertion ended the test early, so the variable does not point later tests
    // at this lab's address.
    void TearDown() override
    {
        qunsetenv("KIVO_DATACENTER");
        ResetLayoutInterface();
    }
    // DataFolder() is joined without a separator, so it must end in one. For example,
    // Layouts("karten/5.zip") names <data folder>Layouts/karten/5.zip, which is where an installed
    // archive <product folder>/<layout id>.zip lies.
    QString Layouts(const QString &name)
    {
        return m_env.Folders().DataFolder() + QStringLiteral("Layouts/") + name;
    }
    // Counts the getLayout requests this lab recorded since Start, so the count adds up over runs:
    // 1 after the first run stays 1 when a later run fetches nothing.
    int PackagesFetched() const { return int(m_lab->Requests(QStringLiteral("getLayout")).size()); }

    // Members are destroyed in reverse order (m_online, then the lab, then the environment), so
    // the environment outlives the lab.
    TServiceTestEnvironment m_env;
    std::unique_ptr<TLabService> m_lab;
    TOnline m_online;
};

} // namespace

TEST_F(LayoutCatalogueAtTheLab, UpdateRunInstallsTheDemoLayoutsOnceAndKeepsThem)
{
    Start(SourcePath(QStringLiteral("data/demo")), QStringLiteral("KIVODEMO"));
    TUpdateHooks hooks;
    // The run takes its product version and product reload from these hooks, which give -1 and an
    // empty TProductReload.
    hooks.CurrentProductVersion = [] { return -1; };
    hooks.ReloadProducts = [] { return TProductReload(); };
    TQuietView view;
    const TUpdateRunResult first = TUpdateRun(view, hooks).Run();
    ASSERT_EQ(first.Outcome, TUpdateRunResult::Succeeded) << first.FailureReason.toStdString();
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join(QLatin1Char('|')).toStdString();

    // The demo dealer holds three layouts. Each archive path is the product's layout folder plus
    // the layout id.
    const QStringList archives{QStringLiteral("fotobuch_a4/1.zip"), QStringLiteral("kalender_a3/2.zip"),
                               QStringLiteral("klappkarte_a6/3.zip")};
    // Sizes after the first run, compared after the second run to show that the files were left
    // alone.
    QList<qint64> sizes;
    for (const QString &archive : archives) {
        EXPECT_TRUE(QFileInfo(Layouts(archive)).isFile()) << archive.toStdString();
        sizes << QFileInfo(Layouts(archive)).size();
    }
    EXPECT_EQ(PackagesFetched(), 1) << "all layouts in one package";
    EXPECT_TRUE(QFileInfo::exists(Paths().DataFile(QStringLiteral("net"), QStringLiteral("layoutlist.xml"))));
    // After installing, the layout list is kept under net, while the downloaded package is gone
    // from tmp.
    EXPECT_FALSE(QFileInfo::exists(Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("layoutspackage.zip"))));

    // The installed archive is the photo book the product list offers.
    TFormatSpecification family;
    // Code 119 and layout location fotobuch_a4 make this the family of the first archive.
    // LayoutProduct reads that archive and must yield the product 119S1.
    family.Code = QStringLiteral("119");
    family.LayoutLocation = QStringLiteral("fotobuch_a4");
    const auto book = LayoutInterface().LayoutProduct(Layouts(archives.first()), family);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->Code, QStringLiteral("119S1"));
    EXPECT_EQ(book->Caption, QStringLiteral("Fotobuch Querformat"));

    const TUpdateRunResult second = TUpdateRun(view, hooks).Run();
    ASSERT_EQ(second.Outcome, TUpdateRunResult::Succeeded) << second.FailureReason.toStdString();
    // Still 1, because the count spans both runs.
    EXPECT_EQ(PackagesFetched(), 1) << "nothing new: no package";
    for (int i = 0; i < archives.size(); ++i)
        EXPECT_EQ(QFileInfo(Layouts(archives.at(i))).size(), sizes.at(i)) << archives.at(i).toStdString();
}

TEST_F(LayoutCatalogueAtTheLab, NewerVersionsComeAgainAndWithdrawnLayoutsGo)
{
    QTemporaryDir dealer;
    // %1 is the specification ID. QByteArray(layout) copies the template before replace, which
    // changes its own object in place, so the same template serves layouts 5, 6 and 7.
    const QByteArray layout = "<Layout><Specification ID=\"%1\"><Position Width=\"10cm\" Height=\"10cm\"/>"
                              "<Name>Karte</Name></Specification><Pages Nr=\"1\"><Page/></Pages></Layout>";
    WriteFile(dealer.filePath(QStringLiteral("Layouts/karten/5/layout.xml")), QByteArray(layout).replace("%1", "5"));
    WriteFile(dealer.filePath(QStringLiteral("Layouts/karten/6/layout.xml")), QByteArray(layout).replace("%1", "6"));
    // Rewrites the dealer's list with status 0 around the given entries. The test calls it before
    // each run to change what the lab offers.
    const auto list = [&](const QByteArray &entries) {
        WriteFile(dealer.filePath(QStringLiteral("layoutlist.xml")),
                  "<DATA><STATUS><CODE>0</CODE></STATUS><LayoutList>" + entries + "</LayoutList></DATA>");
    };
    // Only layout 5 is listed, at version 1; layout 6 lies in the dealer's folder without a list
    // entry.
    list("<Layout PRODID=\"karten\" ID=\"5\" Version=\"1\"/>");
    Start(dealer.path(), TLabService::Vendor);

    UpdateLayoutCatalogue();
    EXPECT_TRUE(QFileInfo(Layouts(QStringLiteral("karten/5.zip"))).isFile());
    EXPECT_TRUE(QFileInfo(Layouts(QStringLiteral("karten/6.zip"))).isFile()) << "not in the dealer's list: version 1";
    EXPECT_EQ(PackagesFetched(), 1);

    // Layout 5 comes back at version 2, written as child elements instead of attributes, and
    // layout 6 is marked Removed.
    list("<Layout><PRODID>karten</PRODID><ID>5</ID><Version>2</Version></Layout>"
         "<Layout PRODID=\"karten\" ID=\"6\" Removed=\"1\"/>");
    UpdateLayoutCatalogue();
    // Asserted, because the request read next must be the second package's.
    ASSERT_EQ(PackagesFetched(), 2);
    // The item XML arrives with escaped quotes, so &quot; is turned back into " before looking for
    // the LID attributes.
    const QString items = m_lab->LastRequest(QStringLiteral("getLayout"))
                              .value(QStringLiteral("xml"))
                              .toString()
                              .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    EXPECT_TRUE(items.contains(QStringLiteral("LID=\"5\""))) << items.toStdString();
    // The package asks for the newer layout and not for the removed one.
    EXPECT_FALSE(items.contains(QStringLiteral("LID=\"6\""))) << items.toStdString();
    EXPECT_TRUE(QFileInfo(Layouts(QStringLiteral("karten/5.zip"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(Layouts(QStringLiteral("karten/6.zip")))) << "withdrawn";

    // A package request naming a layout outside the dealer's folder is refused; nothing is written.
    QFile::remove(Paths().DataFile(QStringLiteral("net"), QStringLiteral("layoutlist.xml")));
    WriteFile(dealer.filePath(QStringLiteral("secret/7/layout.xml")), QByteArray(layout).replace("%1", "7"));
    // The list claims version 9 of layout 5, so a package is due. The package request names the
    // product folder ../secret, which leads out of the Layouts folder to secret/7.
    TLayoutUpdateSource hostile;
    hostile.FetchList = [&](const QString &file) {
        WriteFile(file, "<DATA><LayoutList><Layout PRODID=\"karten\" ID=\"5\" Version=\"9\"/></LayoutList></DATA>");
    };
    hostile.FetchPackage = [&](const QString &, const QString &file) {
        NQ4Manager().getLayout(TLabService::Vendor, QStringLiteral("<ITEM PID=\"../secret\" LID=\"7\"/>\n"), file);
    };
    // The update fails, the lab records status 102 for that request, and no secret folder appears
    // in the data folder.
    EXPECT_FALSE(LayoutInterface().UpdateLayouts(hostile));
    EXPECT_EQ(m_lab->LastRequest(QStringLiteral("getLayout")).value(QStringLiteral("status")).toInt(), 102);
    EXPECT_FALSE(QFileInfo::exists(m_env.Folders().DataFolder() + QStringLiteral("secret")));
}
