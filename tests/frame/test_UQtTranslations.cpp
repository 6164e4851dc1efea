// Qt's own texts (message box buttons, the file dialog) follow the program's language.
#include "frame/UIndividualization.h"
#include "frame/UQtTranslations.h"
#include "frame/UUserSettings.h"

#include "TestFolders.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Delivers posted events before reading the Cancel button's text, so a language switch made just
// before has already reached the box.
QString CancelText(const QDialogButtonBox &box)
{
    // A switch reaches existing widgets as a posted language-change event.
    QCoreApplication::sendPostedEvents();
    return box.button(QDialogButtonBox::Cancel)->text();
}

// The German case needs Qt's own qtbase_de.qm in Qt's translations folder. Without it the test is
// skipped rather than failed.
bool GermanQtInstalled()
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm"));
}

} // namespace

// Each case pairs a program code with the Qt language name it should give. Codes are trimmed and
// matched without case. Several differ from the Qt name: CZ gives cs, JP gives ja, NW gives nb. An
// unknown, empty or path-like code gives an empty name.
TEST(QtTranslations, ProgramCodesBecomeQtLanguageNames)
{
    const struct
    {
        const char *code;
        const char *language;
    } cases[] = {
        {"DE", "de"}, {"de", "de"}, {" EN ", "en"}, {"CZ", "cs"}, {"GR", "el"}, {"JP", "ja"},
        {"NW", "nb"}, {"CR", "hr"}, {"SW", "sv"}, {"UA", "uk"}, {"SI", "sl"}, {"DA", "da"},
        {"XX", ""},   {"", ""},     {"../de", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TQtTranslations::QtLanguageName(QLatin1String(c.code)), QLatin1String(c.language)) << c.code;
}

// One box is built while Qt is still English. It is then followed through switches to German, back
// to English, to an unknown code and to German again, with CancelText after each switch.
TEST(QtTranslations, ButtonsAndFileDialogFollowTheLanguage)
{
    if (!GermanQtInstalled())
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    const QString english = CancelText(box);
    EXPECT_EQ(english, QStringLiteral("Cancel"));
    {
        TQtTranslations translations;
        ASSERT_TRUE(translations.Follow(QStringLiteral("DE")));
        EXPECT_EQ(translations.Current(), QStringLiteral("de"));
        // A box made before the switch follows it, and so does a new one.
        EXPECT_EQ(CancelText(box), QStringLiteral("Abbrechen"));
        QDialogButtonBox fresh(QDialogButtonBox::Yes | QDialogButtonBox::No);
        // The '&' in "&Ja" is Qt's mnemonic marker.
        EXPECT_EQ(fresh.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Ja"));

        QFileDialog dialog;
        // Forces Qt's widget-based dialog so that its "lookInLabel" child exists to be checked.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const QLabel *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        ASSERT_NE(lookIn, nullptr);
        // Only checks that the label changed away from English, not what the German text is.
        EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));

        // Back to English: the German texts go.
        translations.Follow(QStringLiteral("EN"));
        EXPECT_EQ(CancelText(box), english);
        // A language Qt has no translation for leaves Qt's English, never the German of before.
        translations.Follow(QStringLiteral("DE"));
        // For XX, Follow fails, Current becomes empty and the German set just before is removed,
        // not kept.
        EXPECT_FALSE(translations.Follow(QStringLiteral("XX")));
        EXPECT_TRUE(translations.Current().isEmpty());
        EXPECT_EQ(CancelText(box), english);
        // German is left active on purpose, so that the end of the scope shows the destructor
        // removing it.
        translations.Follow(QStringLiteral("DE"));
    }
    // The translator goes with its owner.
    EXPECT_EQ(CancelText(box), english);
}

TEST(QtTranslations, AMissingFolderLeavesQtsEnglish)
{
    TTestFolders folders;
    // The constructor is given a translations folder. Pointing it at a folder that does not exist
    // makes Follow fail and leaves Qt's English in place.
    TQtTranslations translations(folders.Root() + QStringLiteral("/none"));
    EXPECT_FALSE(translations.Follow(QStringLiteral("DE")));
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(CancelText(box), QStringLiteral("Cancel"));
}

// ProgramLanguageCode falls back to the client language from Individualization until the Language
// user setting is set. Both are reset before and after the test, so other tests see the defaults.
TEST(QtTranslations, TheProgramLanguageIsTheSettingElseTheClientLanguage)
{
    TTestFolders folders;
    ResetIndividualization();
    ResetUserSettings();
    EXPECT_EQ(ProgramLanguageCode(), Individualization().CS_CLIENTLANGUAGE);
    UserSettings().Set(TUserSetting::Language, QStringLiteral("EN"));
    EXPECT_EQ(ProgramLanguageCode(), QStringLiteral("EN"));
    ResetUserSettings();
    ResetIndividualization();
}
