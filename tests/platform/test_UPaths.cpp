#include "TestFolders.h"
#include "TestSupport.h"

#include "platform/UCodePage.h"
#include "platform/UPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Paths, ArgumentsOverrideEnvironmentAndAreRemoved)
{
    ResetPaths();
    const TScopeGuard resetPaths([] { ResetPaths(); });
    const TEnvironmentGuard data("KIVO_DATA_DIR", "/tmp/kivo-env-data");
    const TEnvironmentGuard install("KIVO_INSTALL_DIR", "/tmp/kivo-env-install");
    QStringList args{QStringLiteral("a.jpg"), QStringLiteral("--data-dir"), QStringLiteral("/tmp/kivo-arg-data"),
                     QStringLiteral("/F=x")};
    Paths().ConfigureFromArguments(args);
    EXPECT_EQ(args, (QStringList{QStringLiteral("a.jpg"), QStringLiteral("/F=x")}));
    EXPECT_EQ(Paths().DataFolder(), QStringLiteral("/tmp/kivo-arg-data/"));
    EXPECT_EQ(Paths().InstallFolder(), QStringLiteral("/tmp/kivo-env-install/"));
}

TEST(Paths, SubfoldersAreCreatedOnDemand)
{
    TTestFolders folders;
    const QString net = Paths().DataSubfolder(QStringLiteral("net"));
    EXPECT_EQ(net, folders.DataFolder() + QStringLiteral("net/"));
    EXPECT_TRUE(QFileInfo(net).isDir());
    EXPECT_EQ(Paths().DataFile(QStringLiteral("a//b"), QStringLiteral("x.txt")),
              folders.DataFolder() + QStringLiteral("a/b/x.txt"));
    EXPECT_TRUE(Paths().IsInsideDataFolder(folders.DataFolder() + QStringLiteral("net/none.jpg")));
    EXPECT_FALSE(Paths().IsInsideDataFolder(folders.DataFolder() + QStringLiteral("net/../../x")));
    EXPECT_FALSE(Paths().IsInsideDataFolder(QStringLiteral("/etc/passwd")));
}

TEST(Paths, TmpAndTmpAreOneFolder)
{
    TTestFolders folders;
    const QString tmp = folders.DataFolder() + QStringLiteral("tmp/");
    for (const char *name : {"tmp", "Tmp", "TMP"})
        EXPECT_EQ(Paths().DataSubfolder(QLatin1String(name)), tmp) << name;
    EXPECT_EQ(Paths().DataFile(QStringLiteral("Tmp/123"), QStringLiteral("layout.xml")),
              tmp + QStringLiteral("123/layout.xml"));
    EXPECT_EQ(Paths().DataSubfolder(QStringLiteral("Temp")), folders.DataFolder() + QStringLiteral("Temp/"));
    EXPECT_EQ(Paths().DataSubfolder(QStringLiteral("tmpx")), folders.DataFolder() + QStringLiteral("tmpx/"));
    EXPECT_EQ(QDir(folders.DataFolder()).entryList({QStringLiteral("t*"), QStringLiteral("T*")}, QDir::Dirs),
              (QStringList{QStringLiteral("Temp"), QStringLiteral("tmp"), QStringLiteral("tmpx")}));
}

TEST(Paths, CaptionBecomesOneSafeFolderName)
{
    struct Case
    {
        QString caption;
        QString expected;
    } cases[] = {{QStringLiteral("Foto Shop"), QStringLiteral("Foto Shop")},
                 {QStringLiteral("../../etc"), QStringLiteral("etc")},
                 {QStringLiteral("a/b\\c:d*e?\"<>|"), QStringLiteral("abcde")},
                 {QStringLiteral("x\ty"), QStringLiteral("xy")},
                 {QString(), QString()}};
    for (const Case &c : cases)
        EXPECT_EQ(SafeFileNamePart(c.caption), c.expected) << c.caption.toStdString();
    ResetPaths();
    Paths().SetAppCaption(QString());
    EXPECT_TRUE(Paths().DataFolder().endsWith(QStringLiteral("/My  Files/")));
    ResetPaths();
}

TEST(Paths, InstalledProgramFindsItsSharedDefaults)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.path();
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/usr/bin")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/usr/share/kivo")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/opt/bin")));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/portable")));
    const struct {
        QString programFolder;
        QString installFolder;
    } cases[] = {
        {prefix + QStringLiteral("/usr/bin"), prefix + QStringLiteral("/usr/share/kivo/")},
        // No share/kivo beside bin, or not a bin folder: the defaults lie beside the program.
        {prefix + QStringLiteral("/opt/bin"), prefix + QStringLiteral("/opt/bin/")},
        {prefix + QStringLiteral("/portable"), prefix + QStringLiteral("/portable/")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TPaths::InstallFolderOf(c.programFolder), c.installFolder) << qPrintable(c.programFolder);
}

TEST(CodePage, Cp1252RoundTrip)
{
    const QByteArray bytes("\x80\x9F\xA0\xFF" "abc\x81", 8);
    const QString text = FromCp1252(bytes);
    EXPECT_EQ(text.at(0), QChar(0x20AC));
    EXPECT_EQ(text.at(1), QChar(0x0178));
    EXPECT_EQ(ToCp1252(text), bytes);
    EXPECT_FALSE(FitsCp1252(QStringLiteral("\u4e2d")));
    EXPECT_EQ(ToCp1252(QStringLiteral("a\u4e2d")), QByteArray("a?"));
}

// Without overrides the folders follow the XDG rules of the user's (here a scratch) home: the
// settings in $XDG_CONFIG_HOME (a relative value is ignored), the data folder in the documents
// folder that user-dirs.dirs names.
TEST(Paths, DefaultFoldersFollowXdg)
{
    QTemporaryDir home;
    const TEnvironmentGuard homeGuard("HOME", home.path().toUtf8());
    const TEnvironmentGuard configGuard("XDG_CONFIG_HOME");
    const TEnvironmentGuard kivoConfigGuard("KIVO_CONFIG_DIR");
    const TScopeGuard resetPaths([] { ResetPaths(); });
    QDir(home.path()).mkpath(QStringLiteral("cfg"));
    QFile dirs(home.path() + QStringLiteral("/cfg/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    dirs.close();
    ResetPaths();
    Paths().SetAppCaption(QStringLiteral("Kivo"));

    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/cfg")).toUtf8());
    EXPECT_EQ(Paths().SettingsFolder(), home.path() + QStringLiteral("/cfg/"));
    EXPECT_EQ(Paths().DataFolder(), home.path() + QStringLiteral("/Dokumente/My Kivo Files/"));
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(Paths().SettingsFolder(), home.path() + QStringLiteral("/.config/"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Paths().SettingsFolder(), home.path() + QStringLiteral("/.config/"));
    // A run on its own data folder keeps its settings there.
    Paths().SetDataFolder(home.path() + QStringLiteral("/portable"));
    EXPECT_EQ(Paths().SettingsFolder(), home.path() + QStringLiteral("/portable/.settings/"));
}
