// Contingent mode against kivo-labd: the code the customer types in the voucher dialog goes into the
// update's product-line request, so a contingent granted by that code loads; a code the service does
// not know is shown with the service's reason. The request used to carry the empty voucher code.

#include "service/LabService_support.h"

#include "TestFolders.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "platform/URegistry.h"
#include "order/UContingent.h"
#include "order/UVoucher.h"
#include "service/UConnectivity.h"
#include "service/UHttpClient.h"
#include "service/UInternetConnectThread.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceIdentity.h"
#include "ui/UTokenDlg.h"
#include "ui/UWebProgDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A network state that always reports a connection; SetUp hands it to Connectivity.
struct TOnline : INetworkState
{
    bool HasConnection() override { return true; }
};

// The demo dealer with two product lines: one for everybody, one that only the code "KLASSE-7B" grants.
QString DealerWithProductLines()
{
    // The folder is built once and shared by every test. The static temporary dir lives until the
    // program ends, and made stops a second copy.
    static QTemporaryDir dealer;
    static bool made = false;
    if (!made) {
        made = true;
        const QDir source(SourcePath(QStringLiteral("data/demo")));
        // Copies the whole demo dealer tree, creating each file's folder first; productlines.xml
        // is then written over.
        QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = dealer.filePath(source.relativeFilePath(from));
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::copy(from, to);
        }
        QFile file(dealer.filePath(QStringLiteral("productlines.xml")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("<DATA><STATUS><CODE>0</CODE></STATUS><ProductLines>"
                       "<ProductLine><ID>4</ID><Name>Alle</Name><ContingentList><Contingent><ID>401</ID>"
                       "<Available>50</Available><Product>101</Product><Customer><Free>10</Free></Customer>"
                       "</Contingent></ContingentList></ProductLine>"
                       "<ProductLine><ID>7</ID><Name>Klasse 7b</Name><VoucherCode>KLASSE-7B</VoucherCode>"
                       "<ContingentList><Contingent><ID>701</ID><Available>90</Available><Product>103</Product>"
                       "<Customer><Free>24</Free></Customer></Contingent></ContingentList></ProductLine>"
                       "</ProductLines></DATA>");
    }
    return dealer.path();
}

class ContingentCode : public ::testing::Test
{
protected:
    // The lab serves this dealer as vendor KIVODEMO, the same VENDORID that SetUp writes into
    // locale.inf.
    ContingentCode()
        : m_lab({QStringLiteral("--dealer"), DealerWithProductLines(), QStringLiteral("--vendor-id"),
                 QStringLiteral("KIVODEMO")})
    {}
    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        ResetIndividualization();
        ResetNQ4Manager();
        ResetSSLManager();
        ResetConnectivity();
        ResetRegistry();
        ResetLanguages();
        ResetVoucherManager();
        ResetProductLines();
        // The data center reaches the client through the KIVO_DATACENTER environment variable
        // rather than locale.inf; TearDown unsets it.
        qputenv("KIVO_DATACENTER", m_lab.Url().toUtf8());
        m_folders.WriteFile(QStringLiteral("install/locale.inf"),
                            "[SETTINGS]\r\nVENDORID=KIVODEMO\r\nCLIENTTYPE=1\r\n");
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        Connectivity().SetNetworkState(&m_online);
        ProductLines().SetContingentMode(true);
    }
    // Undoes SetUp in the singletons and the environment; the registry and languages are reset
    // only in SetUp.
    void TearDown() override
    {
        qunsetenv("KIVO_DATACENTER");
        SetServiceCaFile(QString());
        ResetConnectivity();
        ResetIndividualization();
        ResetNQ4Manager();
        ResetSSLManager();
        ResetVoucherManager();
        ResetProductLines();
    }

    // The customer types the code into the voucher dialog of contingent mode and presses OK.
    void EnterCode(const QString &code)
    {
        // The fetch fails the test if it is ever called: in contingent mode the typed code must
        // not be fetched as a voucher.
        TDTokenDlg dialog(VoucherManager());
        dialog.SetContingentMode(true);
        dialog.SetFetch([](const QString &, const QString &) -> QString {
            ADD_FAILURE() << "contingent mode fetches no voucher";
            return QString();
        });
        dialog.show();
        // Being an ASSERT inside a void helper, a failure here returns from EnterCode only, and
        // the test goes on.
        ASSERT_TRUE(dialog.HaveNoVoucher()->isVisible());
        dialog.CodeEdit()->setText(code);
        dialog.OkButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }

    // The update dialog with the program's own product-line step; answers the errors it showed.
    QStringList RunUpdate()
    {
        TWebProgDlg dialog;
        QStringList errors;
        // Error texts go into errors; the second callback answers every question with false.
        dialog.SetMessages([&](const QString &text) { errors.append(text); }, [](const QString &) { return false; });
        dialog.SetHooks(TUpdateHooks());
        // A single-shot guard ends the dialog with -1 after 60 s, so a stalled update fails the
        // test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &dialog, [&] { dialog.done(-1); });
        guard.start(60000);
        const int result = dialog.exec();
        EXPECT_NE(result, -1) << "the update did not end in time";
        return errors;
    }

    // Takes the text between the first opening and closing VOUCHERCODE tags of the last
    // getProductlines request; 13 is the length of the opening tag. For
    // "<VOUCHERCODE>KLASSE-7B</VOUCHERCODE>" it gives "KLASSE-7B"; a missing tag, or a closing tag
    // before the opening one, gives an empty string.
    QString RequestedCode() const
    {
        const QString xml = m_lab.LastRequest(QStringLiteral("getProductlines")).value(QStringLiteral("xml")).toString();
        const int from = xml.indexOf(QStringLiteral("<VOUCHERCODE>"));
        const int to = xml.indexOf(QStringLiteral("</VOUCHERCODE>"));
        return from < 0 || to < from ? QString() : xml.mid(from + 13, to - from - 13);
    }

    TTestFolders m_folders;
    TLabService m_lab;
    TOnline m_online;
};

} // namespace

TEST_F(ContingentCode, TheCodeTypedInTheVoucherDialogLoadsTheContingentItGrants)
{
    EnterCode(QStringLiteral("KLASSE-7B"));
    EXPECT_FALSE(VoucherManager().Active()); // a product line code is no voucher
    const QStringList errors = RunUpdate();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(RequestedCode(), QStringLiteral("KLASSE-7B"));
    const TProductLineDefinition *line = ProductLines().FindLine(7);
    ASSERT_NE(line, nullptr) << "the code-granted product line did not load";
    ASSERT_NE(line->Contingents.ForProduct(103), nullptr);
    EXPECT_EQ(line->Contingents.ForProduct(103)->Free, 24);
    EXPECT_NE(ProductLines().FindLine(4), nullptr);
}

TEST_F(ContingentCode, WithoutACodeOnlyTheOpenLinesLoad)
{
    const QStringList errors = RunUpdate();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(ProductLines().FindLine(4), nullptr);
    EXPECT_EQ(ProductLines().FindLine(7), nullptr);
}

TEST_F(ContingentCode, AnUnknownCodeIsShownWithTheServicesReason)
{
    EnterCode(QStringLiteral("KLASSE-9Z"));
    const QStringList errors = RunUpdate();
    EXPECT_EQ(RequestedCode(), QStringLiteral("KLASSE-9Z"));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().contains(QStringLiteral("unknown product line code KLASSE-9Z")))
        << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ProductLines().Lines().isEmpty());
}
