#include "TestFolders.h"

#include "platform/URegistry.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(Registry, KeyMapsToOrganisationAndApplication)
{
    struct Case
    {
        const char *key;
        const char *organisation;
        const char *application;
    } cases[] = {
        {"Software\\Kivo", "Kivo", "Kivo"}, {"Software\\Photo Shop\\Client", "Photo Shop", "Client"},
        {"software\\Lab", "Lab", "Lab"},    {"Software\\..\\..\\etc", "etc", "etc"},
        {"Software\\", "Kivo", "Kivo"},
    };
    for (const Case &c : cases) {
        QString organisation, application;
        TRegistry::SplitKey(QString::fromLatin1(c.key), organisation, application);
        EXPECT_EQ(organisation, QLatin1String(c.organisation)) << c.key;
        EXPECT_EQ(application, QLatin1String(c.application)) << c.key;
    }
}

TEST(Registry, ValuesSurviveAndMatchWithoutCase)
{
    TTestFolders folders;
    {
        TRegistry registry(QStringLiteral("Software\\Photo Lab"));
        EXPECT_TRUE(registry.FileName().startsWith(folders.Root() + QStringLiteral("/config/Photo Lab/")));
        registry.WriteBool(QStringLiteral("Start"), QStringLiteral("Picture Folder"), true);
        registry.WriteString(QStringLiteral("Start"), QStringLiteral("Picture Folder Path"),
                             QStringLiteral("/a, b"));
        // The same section in another spelling: one section, as in the registry.
        registry.WriteString(QStringLiteral("START"), QStringLiteral("rescue"), QStringLiteral("OS2024.inf"));
        registry.WriteInteger(QStringLiteral("WinPos"), QStringLiteral("Left"), -1);
        registry.WriteString(QStringLiteral("DisabledDialogs"), QStringLiteral("a/b"), QStringLiteral("6"));
        EXPECT_TRUE(registry.Flush());
    }
    TRegistry registry(QStringLiteral("Software\\Photo Lab"));
    EXPECT_TRUE(registry.ReadBool(QStringLiteral("start"), QStringLiteral("PICTURE FOLDER"), false));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Start"), QStringLiteral("Picture Folder Path"), {}),
              QStringLiteral("/a, b"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Start"), QStringLiteral("Rescue"), {}),
              QStringLiteral("OS2024.inf"));
    EXPECT_EQ(
        registry.Sections()
            .filter(QRegularExpression(QStringLiteral("^start$"), QRegularExpression::CaseInsensitiveOption))
            .size(),
        1);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("WinPos"), QStringLiteral("Left"), 0), -1);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("DisabledDialogs"), QStringLiteral("a/b"), -1), 6);
    // Defaults for what is missing or not a number.
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("WinPos"), QStringLiteral("Width"), 1024), 1024);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("Start"), QStringLiteral("Picture Folder Path"), 7), 7);
    EXPECT_TRUE(registry.ReadBool(QStringLiteral("Nowhere"), QStringLiteral("x"), true));

    registry.DeleteKey(QStringLiteral("start"), QStringLiteral("RESCUE"));
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("Start"), QStringLiteral("rescue")));
    registry.EraseSection(QStringLiteral("winpos"));
    EXPECT_FALSE(registry.SectionExists(QStringLiteral("WinPos")));
}

TEST(Registry, AccessorFollowsTheApplicationName)
{
    TTestFolders folders;
    Registry().WriteString(QStringLiteral("Program"), QStringLiteral("Version"), QStringLiteral("1"));
    EXPECT_EQ(Registry().Key(), QStringLiteral("Software\\Kivo"));
    SetRegistryAppName(QStringLiteral("Dealer"));
    EXPECT_EQ(Registry().Key(), QStringLiteral("Software\\Dealer"));
    EXPECT_FALSE(Registry().ValueExists(QStringLiteral("Program"), QStringLiteral("Version")));
    Registry().WriteInteger(QStringLiteral("Start"), QStringLiteral("StartUp"), 0);
    EXPECT_TRUE(Registry().Flush());
    EXPECT_TRUE(QFileInfo::exists(folders.Root() + QStringLiteral("/config/Dealer/Dealer.ini")));
}
