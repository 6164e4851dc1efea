/*
 * Tests the settings that Individualization() builds from install/locale.inf, a downloaded
 * data/net/locale.inf and data/net/clientconfig.xml, together with LocaleValue, CustomerEMail, and
 * the data folder name kept by Paths(). The result is kept between calls, so only
 * Individualization(true) reads the current files again. The fixture resets this shared state
 * before each test, and afterwards also resets languages and the user-setting reader, so nothing
 * carries over into the next test. Install and Net write files at the paths the code reads.
 */
#include "frame/UIndividualization.h"

#include "frame/LanguageManager.h"

#include "TestFolders.h"
#include "TestSupport.h"
#include "platform/UPaths.h"

#include <gtest/gtest.h>

namespace {

class IndividualizationTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetIndividualization(); }
    void TearDown() override
    {
        ResetLanguages();
        ResetIndividualization();
        // The reader set in CustomerEMailPrefersTheAddressSetting captures a local map by
        // reference, so it must be removed before that map goes out of scope.
        SetUserSettingReader({});
    }
    void Install(const QByteArray &text) { m_folders.WriteFile(QStringLiteral("install/locale.inf"), text); }
    void Net(const QString &name, const QByteArray &text)
    {
        m_folders.WriteFile(QStringLiteral("data/net/") + name, text);
    }

    TTestFolders m_folders;
};

} // namespace

TEST_F(IndividualizationTest, WithoutAnyFileTheDefaultsHold)
{
    const TIndividualization &config = Individualization();
    EXPECT_TRUE(config.AppName.isEmpty());
    EXPECT_TRUE(config.AppCaption.isEmpty());
    // Protocol 3 and LabId 730 are the built-in values when there is no file, and GroupId is -1.
    EXPECT_EQ(config.Protocol(), 3);
    EXPECT_FALSE(config.NewProtocol());
    EXPECT_TRUE(config.FirstLocaleRead());
    EXPECT_EQ(config.CS_CLIENTLANGUAGE, QStringLiteral("DE"));
    EXPECT_EQ(config.CS_FORCEADDRESSELEMENTS, QStringLiteral("00000001100001100110"));
    EXPECT_EQ(config.CS_MAXORDERPERPRINT, 100);
    EXPECT_EQ(config.ICONPATH, QStringLiteral("kivo-icon.ico"));
    EXPECT_DOUBLE_EQ(config.EUROFACTOR, 1.95583);
    EXPECT_TRUE(config.CS_SHOWSPLASHDLG);
    EXPECT_FALSE(config.CS_ALLOWCDORDER);
    EXPECT_EQ(config.CoopId(), 1);
    EXPECT_EQ(config.ClientType(), 1);
    EXPECT_EQ(config.LabId(), 730);
    EXPECT_EQ(config.GroupId(), -1);
    EXPECT_DOUBLE_EQ(config.UnitFactor(), 1.0);
    EXPECT_EQ(config.CS_PICKUPSORTCRITERIA_L3, 4);
    // The data folder of an empty caption has two blanks in its name.
    ResetPaths();
    Paths().SetAppCaption(config.AppCaption);
    EXPECT_TRUE(Paths().DataFolder().endsWith(QStringLiteral("/My  Files/")));
}

TEST_F(IndividualizationTest, TheSecondLocaleFallsBackToBuiltInDefaultsExceptTheNamedKeys)
{
    Install(
        "[APP]\r\nAppName=Foto Shop\r\nAppCaption=Foto Shop Caption\r\n"
        "[SETTINGS]\r\nCS_ALLOWCDORDER=1\r\nCS_SHOWSPLASHDLG=0\r\nICONPATH=first.ico\r\nICONNAME=first\r\n"
        "SID=S1\r\nLABID=12\r\nVENDORID=V1\r\nCS_PROTOCOL=3\r\nCS_MAXORDERPERPRINT=0\r\n"
        "CS_SKINOPTION7=seven\r\n[CURRENCY]\r\nname=EUR\r\n");
    // The second locale's empty AppName, its ICONPATH and its SID are all ignored below, while its
    // comma decimal and hex number are read.
    Net(QStringLiteral("locale.inf"), "[APP]\r\nAppName=\r\n[SETTINGS]\r\nICONPATH=second.ico\r\nSID=S2\r\n"
                                      "CS_UNITSOFMESSUREMENTFACTOR=2,54\r\nCS_THUMBNAILWIDTH=0x80\r\n");
    const TIndividualization &config = Individualization();
    // Only the name, caption, icon and SID keys keep the first locale's values. Every other
    // first-locale value falls back to its built-in default.
    EXPECT_EQ(config.AppName, QStringLiteral("Foto Shop"));
    EXPECT_EQ(config.AppCaption, QStringLiteral("Foto Shop Caption"));
    EXPECT_EQ(Paths().AppCaption(), QStringLiteral("Foto Shop Caption"));
    EXPECT_EQ(config.DesktopName, QStringLiteral("Foto Shop"));
    EXPECT_FALSE(config.CS_ALLOWCDORDER);
    EXPECT_TRUE(config.CS_SHOWSPLASHDLG);
    EXPECT_EQ(config.ICONPATH, QStringLiteral("first.ico"));
    EXPECT_EQ(config.ICONNAME, QStringLiteral("first"));
    EXPECT_EQ(config.SID, QStringLiteral("S1"));
    EXPECT_EQ(config.LABID, -1);
    // LABID holds -1, and LabId() then reports the built-in 730.
    EXPECT_EQ(config.LabId(), 730);
    EXPECT_EQ(config.VENDORID, QString());
    EXPECT_EQ(config.Protocol(), 3);
    EXPECT_EQ(config.CS_MAXORDERPERPRINT, 100);
    EXPECT_EQ(config.SkinOption(7), QString());
    EXPECT_EQ(config.CurrencyName, QString());
    // "2,54" is read with a comma as the decimal mark, and "0x80" in the next key as hex 128.
    EXPECT_DOUBLE_EQ(config.UnitFactor(), 2.54);
    EXPECT_EQ(config.CS_THUMBNAILWIDTH, 128);
}

TEST_F(IndividualizationTest, FirstLocaleAloneSetsValuesAndProtocolFollowsTheVendor)
{
    Install(
        "[APP]\r\nAppName=Foto Shop\r\n[SETTINGS]\r\nCS_ALLOWCDORDER=1\r\nVENDORID=V1\r\nCS_PROTOCOL=3\r\n"
        "CS_MAXORDERPERPRINT=0\r\nCS_SKINOPTION7=seven\r\nGID=4\r\n[CURRENCY]\r\nname=EUR\r\n");
    const TIndividualization &config = Individualization();
    // Without an AppCaption the caption takes AppName.
    EXPECT_EQ(config.AppCaption, QStringLiteral("Foto Shop"));
    EXPECT_TRUE(config.CS_ALLOWCDORDER);
    // A VENDORID is set, so CS_PROTOCOL=3 is reported as 4.
    EXPECT_EQ(config.Protocol(), 4);
    EXPECT_TRUE(config.NewProtocol());
    // A zero CS_MAXORDERPERPRINT is replaced by 100.
    EXPECT_EQ(config.CS_MAXORDERPERPRINT, 100);
    EXPECT_EQ(config.SkinOption(7), QStringLiteral("seven"));
    EXPECT_EQ(config.SkinOption(0), QString());
    EXPECT_EQ(config.GroupId(), 4);
    EXPECT_EQ(config.CurrencyName, QStringLiteral("EUR"));
}

TEST_F(IndividualizationTest, OnlyTheShippedCaptionNamesTheDataFolder)
{
    Install("[APP]\r\nAppName=Shop\r\nAppCaption=Shipped\r\n");
    Net(QStringLiteral("locale.inf"), "[APP]\r\nAppCaption=Downloaded\r\n");
    EXPECT_EQ(Individualization().AppCaption, QStringLiteral("Downloaded"));
    // The downloaded caption changes the config, but the data folder keeps the shipped caption, so
    // the folder does not move after a download.
    EXPECT_EQ(Paths().AppCaption(), QStringLiteral("Shipped"));
}

TEST_F(IndividualizationTest, CaptionIsCleanedBeforeItNamesTheDataFolder)
{
    Install("[APP]\r\nAppName=Shop\r\nAppCaption=../../etc/My: \"Shop\"\r\n");
    const TIndividualization &config = Individualization();
    // The config keeps the caption exactly as written, and only the copy held by Paths is cleaned.
    EXPECT_EQ(config.AppCaption, QStringLiteral("../../etc/My: \"Shop\""));
    EXPECT_FALSE(Paths().AppCaption().contains(QLatin1Char('/')));
    EXPECT_FALSE(Paths().AppCaption().contains(QLatin1String("..")));
    EXPECT_FALSE(Paths().AppCaption().contains(QLatin1Char(':')));
    EXPECT_FALSE(config.SafeAppName().isEmpty());
}

TEST_F(IndividualizationTest, ClientConfigOverridesAndClearsTermsBits)
{
    Install(
        "[SETTINGS]\r\nCS_AGBCONFIRMATIONMODE=3\r\nCS_SKINOPTION2=ini two\r\nCS_SKINOPTION3=ini three\r\n");
    // The client config overrides locale keys, but an empty VALUE does not, as SKINOPTION3,
    // FORCEADDRESSELEMENTS and the empty CS_AGBURL show. A value may also come from a VALUE child
    // element, as with SKINOPTION99.
    Net(QStringLiteral("clientconfig.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATA><SETTINGS>"
        "<CS_SKINOPTION2 VALUE=\"xml two\"/><CS_SKINOPTION3 "
        "VALUE=\"\"/><CS_SKINOPTION99><VALUE>99</VALUE></CS_SKINOPTION99>"
        "<CS_DEALERWEBPAGEURL VALUE=\"https://dealer.example/a+b\"/><CS_FORCEADDRESSELEMENTS VALUE=\"\"/>"
        "<CS_MINORDERVALUE VALUE=\"12,50\"/><CS_AGBURL VALUE=\"\"/><CS_DSBURL "
        "VALUE=\"https://d.example/dsb\"/>"
        "<CDADDRESS><VALUE><TITLE>Lab</TITLE><NAME>Muster</NAME><FIRSTNAME>Max</FIRSTNAME>"
        "<ADDRESSLINE1>Weg 1</ADDRESSLINE1><ZIP>12345</ZIP><CITY>Stadt</CITY></VALUE></CDADDRESS>"
        "</SETTINGS></DATA>");
    const TIndividualization &config = Individualization();
    EXPECT_EQ(config.SkinOption(2), QStringLiteral("xml two"));
    EXPECT_EQ(config.SkinOption(3), QStringLiteral("ini three"));
    EXPECT_EQ(config.SkinOption(99), QStringLiteral("99"));
    // The '+' survives, so this URL is not decoded the way GetValue decodes text.
    EXPECT_EQ(config.CS_DEALERWEBPAGEURL, QStringLiteral("https://dealer.example/a+b"));
    EXPECT_EQ(config.CS_FORCEADDRESSELEMENTS, QStringLiteral("00000001100001100110"));
    EXPECT_FLOAT_EQ(config.CS_MINORDERVALUE, 12.5f);
    // With CS_AGBURL empty, confirmation mode 3 from the locale loses its 1 bit and becomes 2.
    EXPECT_EQ(config.CS_AGBCONFIRMATIONMODE, 2);
    // The lines are the title, then name and first name, then the street, then zip and city,
    // joined by CR.
    EXPECT_EQ(config.CDAddressText(), QStringLiteral("Lab\rMuster Max\rWeg 1\r12345 Stadt"));
}

TEST_F(IndividualizationTest, ABrokenClientConfigLeavesTheLocaleValues)
{
    Install("[SETTINGS]\r\nCS_AGBCONFIRMATIONMODE=3\r\nCS_DEALERWEBPAGEURL=https://ini.example/\r\n");
    // The XML is truncated, so the whole file is ignored.
    Net(QStringLiteral("clientconfig.xml"), "<DATA><SETTINGS><CS_AGBURL VALUE=\"\"/>");
    const TIndividualization &config = Individualization();
    // The locale's mode 3 stays as it was, because the broken client config cannot clear any bit.
    EXPECT_EQ(config.CS_AGBCONFIRMATIONMODE, 3);
    EXPECT_EQ(config.CS_DEALERWEBPAGEURL, QStringLiteral("https://ini.example/"));
    EXPECT_EQ(config.ClientConfig(), nullptr);
    EXPECT_EQ(config.CDAddressText(), QString());
}

TEST_F(IndividualizationTest, RecreateReadsNewFilesAndTheEnvironmentNamesTheOrderService)
{
    EXPECT_EQ(Individualization().VENDORID, QString());
    Net(QStringLiteral("locale.inf"), "[SETTINGS]\r\nVENDORID=V9\r\nCS_DATACENTER=https://dc.example/\r\n");
    // The cached settings still hold the earlier read, so the new file is not seen yet.
    EXPECT_EQ(Individualization().VENDORID, QString());
    EXPECT_EQ(Individualization(true).VENDORID, QStringLiteral("V9"));
    EXPECT_EQ(Individualization().CS_DATACENTER, QStringLiteral("https://dc.example/"));
    const TEnvironmentGuard datacenter("KIVO_DATACENTER", "https://127.0.0.1:4711/");
    // Once rebuilt, KIVO_DATACENTER takes precedence over the locale's CS_DATACENTER.
    EXPECT_EQ(Individualization(true).CS_DATACENTER, QStringLiteral("https://127.0.0.1:4711/"));
}

TEST_F(IndividualizationTest, LocaleValuePrefersTheNetCopyAndPersoGivesTheVersionText)
{
    Install("[SETTINGS]\r\nDEFLAND=A\r\n");
    m_folders.WriteFile(QStringLiteral("install/perso.inf"), "[APP]\r\nSource = 7.1 Shop \r\n");
    EXPECT_EQ(LocaleValue(QStringLiteral("SETTINGS"), QStringLiteral("DEFLAND"), {}), QStringLiteral("A"));
    EXPECT_EQ(
        LocaleValue(QStringLiteral("SETTINGS"), QStringLiteral("AVAILLAND"), QStringLiteral("{D,CH,A,F}")),
        QStringLiteral("{D,CH,A,F}"));
    Net(QStringLiteral("locale.inf"), "[settings]\r\n defland = CH \r\n");
    // The net copy wins, and section and key names match without regard to case, with blanks
    // trimmed.
    EXPECT_EQ(LocaleValue(QStringLiteral("SETTINGS"), QStringLiteral("DEFLAND"), {}), QStringLiteral("CH"));
    // VersionText is the perso.inf Source value with its blanks trimmed.
    EXPECT_EQ(Individualization().VersionText(), QStringLiteral("7.1 Shop"));
    const QJsonObject json = Individualization().ToJson();
    EXPECT_EQ(json.value(QStringLiteral("protocol")).toInt(), 3);
    EXPECT_EQ(json.value(QStringLiteral("DEFLAND")).toString(), QStringLiteral("CH"));
    EXPECT_TRUE(json.contains(QStringLiteral("CS_ALLOWCDORDER")));
}

TEST_F(IndividualizationTest, CustomerEMailPrefersTheAddressSetting)
{
    // With no reader installed there is no address, and the result is empty.
    EXPECT_EQ(CustomerEMail(), QString());
    QMap<QString, QString> values{
        {QStringLiteral("Customer/CustEMailEdt"), QStringLiteral("wizard@example.org")}};
    SetUserSettingReader([&values](const QString &section, const QString &name) {
        return values.value(section + QLatin1Char('/') + name);
    });
    EXPECT_EQ(CustomerEMail(), QStringLiteral("wizard@example.org"));
    values.insert(QStringLiteral("Adress/EMail"), QStringLiteral("address@example.org"));
    // Once Adress/EMail is set, it is preferred over the wizard's Customer/CustEMailEdt.
    EXPECT_EQ(CustomerEMail(), QStringLiteral("address@example.org"));
    // The product list's name (text 900000) follows the stored product use case.
    EXPECT_EQ(Languages().Text(900000), QStringLiteral(" "));
    values.insert(QStringLiteral("Start/ProductUseCase"), QStringLiteral("1"));
    // Setting Start/ProductUseCase to "1" changes text 900000 from a single blank to a product
    // name.
    EXPECT_EQ(Languages().Text(900000), QStringLiteral("Kivo Premium"));
}
