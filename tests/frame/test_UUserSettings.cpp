/*
 * Checks the user-settings layer end to end: defaults on a first start, the shape of the settings
 * table, saving and reloading through the settings file, older keys and plain-text secrets carried
 * into the new form, remembered dialog answers, and the desktop entries that follow the settings.
 * Each test runs between two ResetIndividualization calls and in its own TTestFolders.
 * TMemorySecretStore decides per test whether a secret store answers at all. A ResetRegistry
 * followed by a fresh TUserSettings and Load plays a later run against the same settings file.
 */
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "platform/URegistry.h"
#include "platform/USecretStore.h"
#include "platform/UShellLinks.h"

#include "TestFolders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

// A secret store that answers, or one that is not there (as on a machine without keyring).
class TMemorySecretStore : public ISecretStore
{
public:
    // With present false every call behaves as if no keyring answers: Store keeps nothing and
    // returns false, and Lookup finds nothing. This lets a test run the same settings code with
    // and without a store.
    explicit TMemorySecretStore(bool present) : m_present(present) {}
    bool Available() override { return m_present; }
    bool Store(const QString &key, const QString &label, const QString &secret) override
    {
        Q_UNUSED(label);
        // The label is ignored; the return value tells whether the secret was kept, and with no
        // store Secrets stays unchanged.
        if (m_present)
            Secrets[key] = secret;
        return m_present;
    }
    std::optional<QString> Lookup(const QString &key) override
    {
        // An absent store answers nothing, even for a key that Secrets already holds.
        if (!m_present || !Secrets.contains(key))
            return std::nullopt;
        return Secrets.value(key);
    }
    void Remove(const QString &key) override { Secrets.remove(key); }

    // Public so tests can see exactly what the settings handed over, e.g. exactly one entry after
    // the plain-text password is moved.
    QMap<QString, QString> Secrets;

private:
    bool m_present;
};

class UserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetIndividualization(); }
    void TearDown() override { ResetIndividualization(); }

    // Flushes first so values written through Registry() are on disk before reading; a file that
    // cannot be opened yields empty bytes.
    QByteArray SettingsFileBytes()
    {
        Registry().Flush();
        QFile file(Registry().FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Gives each test its own root folder, used by the shell-link and XDG tests.
    TTestFolders folders;
};

} // namespace

// Load on an empty registry must fill every value from the table defaults. The individualization
// is changed before TUserSettings is built, and Systray and Language must follow USESYSTRAY and
// CS_CLIENTLANGUAGE.
TEST_F(UserSettingsTest, FirstStartGivesTheTableDefaults)
{
    TIndividualization &config = Individualization();
    config.USESYSTRAY = true;
    config.CS_CLEARIMAGEPOOLAFTERTRANSFER = 1;
    config.CS_DEFAULTSURFACE = 0x85;
    TMemorySecretStore secrets(false);
    TUserSettings settings(Registry(), secrets, config);
    settings.Load();
    EXPECT_EQ(settings.Int(TUserSetting::Left), -1); // centred
    EXPECT_EQ(settings.Int(TUserSetting::Width), 1024);
    EXPECT_EQ(settings.Int(TUserSetting::Height), 768);
    EXPECT_TRUE(settings.Bool(TUserSetting::Systray));
    EXPECT_EQ(settings.Int(TUserSetting::AfterOrderOption), 2);
    EXPECT_EQ(settings.Text(TUserSetting::StdWSDir), QStringLiteral("A:\\"));
    EXPECT_EQ(settings.Text(TUserSetting::Language), config.CS_CLIENTLANGUAGE);
    EXPECT_EQ(settings.Int(TUserSetting::HttpProxyPort), -1);
}

// The table must be indexable by TUserSetting, so entry i has to carry Id i. Section and name are
// compared lower-cased, so two entries that differ only in case count as duplicates.
TEST_F(UserSettingsTest, EveryEntryIsDeclaredOnceAndInOrder)
{
    const std::vector<TUserSettingSpec> &table = UserSettingTable();
    QSet<QString> seen;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(size_t(table[i].Id), i);
        const QString key = (QLatin1String(table[i].Section) + QLatin1Char('/') + QLatin1String(table[i].Name)).toLower();
        EXPECT_FALSE(seen.contains(key)) << key.toStdString();
        seen.insert(key);
        // An entry has an options tab exactly when it has a control: either both are None or
        // neither is.
        EXPECT_EQ(table[i].Control.Kind == TSettingControlKind::None, table[i].Tab == TOptionsTab::None) << key.toStdString();
    }
    // "START"/"rescue" and "Start"/"Picture Folder" live in one section.
    ASSERT_NE(FindUserSetting(QStringLiteral("start"), QStringLiteral("RESCUE")), nullptr);
}

// Values pass through Save, a ResetRegistry and a fresh Load. Some come back clamped or masked as
// they were written: Left -40 returns as 0, and 0x183 returns as 3.
TEST_F(UserSettingsTest, RoundTripKeepsValuesAndTheirBounds)
{
    TMemorySecretStore secrets(true);
    {
        TUserSettings settings(Registry(), secrets, Individualization());
        settings.Load();
        settings.Set(TUserSetting::Left, -40);
        settings.Set(TUserSetting::Top, 25);
        settings.Set(TUserSetting::FilterSurface, 0x183);
        settings.Set(TUserSetting::PictureFolderPath, QStringLiteral("/tmp/Bilder äöü"));
        settings.Set(TUserSetting::IntelligentAlwaysCrop, 3);
        settings.Set(TUserSetting::DirectLoad, true);
        ASSERT_TRUE(settings.Save());
    }
    // Plays a later run against the same settings file.
    ResetRegistry();
    TUserSettings again(Registry(), secrets, Individualization());
    again.Load();
    EXPECT_EQ(again.Int(TUserSetting::Left), 0); // written as at least 0
    EXPECT_EQ(again.Int(TUserSetting::Top), 25);
    EXPECT_EQ(again.Int(TUserSetting::FilterSurface), 3); // low 7 bits
    EXPECT_EQ(again.Text(TUserSetting::PictureFolderPath), QStringLiteral("/tmp/Bilder äöü"));
    EXPECT_EQ(again.Int(TUserSetting::IntelligentAlwaysCrop), 3);
    EXPECT_TRUE(again.Bool(TUserSetting::DirectLoad));
    // Every value the file lacked was written with its default.
    EXPECT_EQ(Registry().ReadInteger(QStringLiteral("Start"), QStringLiteral("StdBPS"), 0), 3000);
}

// A value another part writes between two saves must survive the second save. Section names match
// regardless of case: "START" is written and "Start" is read.
TEST_F(UserSettingsTest, SaveKeepsWhatOtherPartsWroteMeanwhile)
{
    TMemorySecretStore secrets(false);
    TUserSettings settings(Registry(), secrets, Individualization());
    settings.Load();
    settings.Save();
    // The order store writes the rescue name while the program runs.
    Registry().WriteString(QStringLiteral("START"), QStringLiteral("rescue"), QStringLiteral("_resume_"));
    settings.Set(TUserSetting::Systray, true);
    settings.Save();
    EXPECT_EQ(Registry().ReadString(QStringLiteral("Start"), QStringLiteral("rescue"), QString()),
              QStringLiteral("_resume_"));
    EXPECT_TRUE(Registry().ReadBool(QStringLiteral("Start"), QStringLiteral("Systray"), false));
}

TEST_F(UserSettingsTest, NewOptimiserValuesOverrideTheOlderNames)
{
    // Options/useImageOptimizer (false) wins over Start/ImageOptimizer (true). For the
    // transmission optimiser only the older Start name exists, so its false is what Load yields.
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("ImageOptimizer"), true);
    Registry().WriteBool(QStringLiteral("Options"), QStringLiteral("useImageOptimizer"), false);
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("TransmissionOptimizer"), false);
    TMemorySecretStore secrets(false);
    TUserSettings settings(Registry(), secrets, Individualization());
    settings.Load();
    EXPECT_FALSE(settings.Bool(TUserSetting::UseImageOptimizer));
    // Without a new value the older one counts.
    EXPECT_FALSE(settings.Bool(TUserSetting::UseTransmissionOptimizer));
}

// No password, card number or security code ever reaches the settings file.
TEST_F(UserSettingsTest, SecretsStayOutOfTheSettingsFile)
{
    // Each case runs the whole save-and-reload cycle once, first with a store and then without
    // one.
    struct Case
    {
        const char *name;
        bool storePresent;
    };
    for (const Case &c : {Case{"with a secret store", true}, Case{"without a secret store", false}}) {
        SCOPED_TRACE(c.name);
        // Removing the file between two resets lets the second case start without the first case's
        // file.
        ResetRegistry();
        QFile::remove(Registry().FileName());
        ResetRegistry();
        TMemorySecretStore secrets(c.storePresent);
        {
            TUserSettings settings(Registry(), secrets, Individualization());
            settings.Load();
            // The user name is not secret and must appear in the file, which also shows that the
            // file was written at all.
            settings.Set(TUserSetting::ProxyUser, QStringLiteral("anna"));
            settings.Set(TUserSetting::ProxyPassword, QStringLiteral("Geheim-Proxy-42"));
            settings.Set(TUserSetting::FirewallPassword, QStringLiteral("Geheim-FW-17"));
            settings.Set(TUserSetting::CardNumber, QStringLiteral("4111111111111111"));
            settings.Set(TUserSetting::CardCheckCode, QStringLiteral("737"));
            settings.Set(TUserSetting::CardName, QStringLiteral("Anna Karteninhaber"));
            ASSERT_TRUE(settings.Save());
            // Secrets count as kept only when the store took them.
            EXPECT_EQ(settings.SecretsKept(), c.storePresent);
            // For the rest of the run the values are there.
            EXPECT_EQ(settings.TextOf(QStringLiteral("FW"), QStringLiteral("ProxyPassword")),
                      QStringLiteral("Geheim-Proxy-42"));
        }
        // In either case none of the secret texts may be in the written bytes, including the card
        // holder's name.
        const QByteArray file = SettingsFileBytes();
        EXPECT_TRUE(file.contains("anna"));
        for (const char *secret : {"Geheim-Proxy-42", "Geheim-FW-17", "4111111111111111", "737", "Karteninhaber"})
            EXPECT_FALSE(file.contains(secret)) << secret;

        ResetRegistry();
        TUserSettings next(Registry(), secrets, Individualization());
        next.Load();
        // In the next run only the proxy password comes back, and only through the store. The card
        // number stays empty even when a store exists.
        EXPECT_EQ(next.Text(TUserSetting::ProxyPassword),
                  c.storePresent ? QStringLiteral("Geheim-Proxy-42") : QString());
        EXPECT_TRUE(next.Text(TUserSetting::CardNumber).isEmpty());
    }
}

// An older file holds the proxy password and the card check code in plain text. Load brings the
// password back and drops the check code. Save then moves the password into the store, removes
// both values from the file, and leaves exactly one secret in the store.
TEST_F(UserSettingsTest, ClearPasswordOfAnOlderVersionMovesToTheSecretStore)
{
    Registry().WriteString(QStringLiteral("FW"), QStringLiteral("ProxyPassword"), QStringLiteral("alt-im-klartext"));
    Registry().WriteString(QStringLiteral("CC"), QStringLiteral("ccCSC"), QStringLiteral("123"));
    Registry().Flush();
    TMemorySecretStore secrets(true);
    TUserSettings settings(Registry(), secrets, Individualization());
    settings.Load();
    EXPECT_EQ(settings.Text(TUserSetting::ProxyPassword), QStringLiteral("alt-im-klartext"));
    EXPECT_TRUE(settings.Text(TUserSetting::CardCheckCode).isEmpty());
    settings.Save();
    EXPECT_FALSE(SettingsFileBytes().contains("alt-im-klartext"));
    EXPECT_FALSE(Registry().ValueExists(QStringLiteral("CC"), QStringLiteral("ccCSC")));
    EXPECT_EQ(secrets.Secrets.size(), 1);
}

// With the session-bus variable guarded away, the desktop store must fail quietly: nothing stored,
// nothing found, and Available false.
TEST_F(UserSettingsTest, DesktopSecretStoreWithoutSessionBusKeepsNothing)
{
    const TEnvironmentGuard noBus("DBUS_SESSION_BUS_ADDRESS");
    std::unique_ptr<ISecretStore> store = CreateDesktopSecretStore();
    EXPECT_FALSE(store->Store(QStringLiteral("Software\\Kivo/FW/ProxyPassword"), QStringLiteral("x"),
                              QStringLiteral("secret")));
    EXPECT_FALSE(store->Lookup(QStringLiteral("Software\\Kivo/FW/ProxyPassword")).has_value());
    EXPECT_FALSE(store->Available());
}

// AskOnce takes the text, an answer the ticked box must match (-1: any), an answer to remember
// instead of the given one (-1: the given one), and the function that shows the dialog. A
// remembered answer lives under DisabledDialogs at AskOnceKey(text), a 32-character key, and is
// returned without showing anything.
TEST_F(UserSettingsTest, SilencedMessageAnswersAtOnceAlsoInLaterRuns)
{
    const QString text = QStringLiteral("Sollen die Änderungen übernommen werden?");
    int shown = 0;
    // Counts each time the dialog is shown, ticks the box and answers 6.
    const auto yesWithBox = [&shown](bool &box) {
        ++shown;
        box = true;
        return 6; // Yes
    };
    EXPECT_EQ(AskOnce(Registry(), text, -1, -1, yesWithBox), 6);
    ResetRegistry(); // a later run
    // This call is answered from the registry: the lambda is not called again, so shown stays 1.
    EXPECT_EQ(AskOnce(Registry(), text, -1, -1, yesWithBox), 6);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(AskOnceKey(text).size(), 32);
    EXPECT_EQ(Registry().ReadInteger(QStringLiteral("DisabledDialogs"), AskOnceKey(text), -1), 6);

    // An answer other than the remembered one leaves the box unread.
    const QString other = QStringLiteral("Andere Frage");
    const auto noWithBox = [](bool &box) {
        box = true;
        return 7;
    };
    // The box is ticked, but the answer 7 is not the required 6. Nothing is remembered and 7 is
    // returned.
    EXPECT_EQ(AskOnce(Registry(), other, 6, -1, noWithBox), 7);
    EXPECT_FALSE(Registry().ValueExists(QStringLiteral("DisabledDialogs"), AskOnceKey(other)));
    // A given stored answer is what is kept.
    EXPECT_EQ(AskOnce(Registry(), other, -1, 6, noWithBox), 7);
    EXPECT_EQ(Registry().ReadInteger(QStringLiteral("DisabledDialogs"), AskOnceKey(other), -1), 6);
}

// With all four link settings on, ApplyShellLinks writes an entry on the desktop, one in the
// applications folder, an extra "-sendto" entry beside it, and one in autostart, all named after
// the target.
TEST_F(UserSettingsTest, ShellEntriesFollowTheSettings)
{
    const QString root = folders.Root();
    const TShellFolders shell{root + QStringLiteral("/Desktop"), root + QStringLiteral("/share/applications"),
                              root + QStringLiteral("/config/autostart")};
    TShellTarget target{QStringLiteral("Kivo Foto"), QStringLiteral("/opt/kivo 1/kivo"), QStringLiteral("/opt/kivo 1"),
                        QString()};
    TMemorySecretStore secrets(false);
    TUserSettings settings(Registry(), secrets, Individualization());
    settings.Load();
    for (TUserSetting s : {TUserSetting::Desktop, TUserSetting::Startmen, TUserSetting::SendTo, TUserSetting::StartUp})
        settings.Set(s, true);
    ASSERT_TRUE(ApplyShellLinks(settings, shell, target));
    const QString autostart = root + QStringLiteral("/config/autostart/Kivo Foto.desktop");
    const QString desktop = root + QStringLiteral("/Desktop/Kivo Foto.desktop");
    for (const QString &path : {autostart, desktop, root + QStringLiteral("/share/applications/Kivo Foto.desktop"),
                                root + QStringLiteral("/share/applications/Kivo Foto-sendto.desktop")})
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QFile file(autostart);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The program path contains a space, so Exec quotes it and appends %F.
    EXPECT_TRUE(content.contains("Exec=\"/opt/kivo 1/kivo\" %F\n"));
    EXPECT_TRUE(content.contains("Name=Kivo Foto\n"));
    // The desktop copy must be executable.
    EXPECT_TRUE(QFileInfo(desktop).isExecutable());

    // Switched off: the existing autostart entry goes.
    settings.Set(TUserSetting::StartUp, false);
    ASSERT_TRUE(ApplyShellLinks(settings, shell, target));
    EXPECT_FALSE(QFileInfo::exists(autostart));
    // The desktop entry stays when only StartUp is switched off.
    EXPECT_TRUE(QFileInfo::exists(desktop));
}

TEST_F(UserSettingsTest, ShellFoldersComeFromTheXdgVariables)
{
    const QString root = folders.Root();
    const TEnvironmentGuard data("XDG_DATA_HOME", (root + QStringLiteral("/xdata")).toUtf8());
    const TEnvironmentGuard config("XDG_CONFIG_HOME", (root + QStringLiteral("/xconfig")).toUtf8());
    folders.WriteFile(QStringLiteral("xconfig/user-dirs.dirs"),
                      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"" + root.toUtf8() + "/Schreibtisch\"\n");
    const TShellFolders shell = TShellFolders::FromEnvironment();
    EXPECT_EQ(shell.Applications, root + QStringLiteral("/xdata/applications"));
    EXPECT_EQ(shell.Autostart, root + QStringLiteral("/xconfig/autostart"));
    EXPECT_EQ(shell.Desktop, root + QStringLiteral("/Schreibtisch"));
}

// Paths without special characters stay bare. A space brings double quotes, and inside them $, "
// and ` each get a backslash. % is doubled even outside quotes.
TEST_F(UserSettingsTest, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    struct Case
    {
        const char *argument;
        const char *exec;
    };
    const Case cases[] = {
        {"/usr/bin/kivo", "/usr/bin/kivo"},
        {"/opt/My Kivo/kivo", "\"/opt/My Kivo/kivo\""},
        {"/opt/$HOME/k\"i`vo", "\"/opt/\\$HOME/k\\\"i\\`vo\""},
        {"/opt/100%/kivo", "/opt/100%%/kivo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.exec)) << c.argument;
}
