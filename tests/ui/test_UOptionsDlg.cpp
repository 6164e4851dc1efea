/*
 * Checks the options dialog against the user-settings table. Each test builds a TUserSettings from
 * Registry(), a secret store that refuses everything and the individualization, then drives a
 * TOptionsDlg through either its ShowSettings/TakeSettings pair or a modal Execute. A modal run is
 * closed by a zero-delay timer queued just before Execute, so the queued lambda runs inside the
 * dialog's own loop, reads or edits controls and then accepts or rejects. Controls are found by
 * the object names the table gives, and a control's tab is found by walking up to the first
 * ancestor that carries an "optionsTab" property.
 */
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "platform/URegistry.h"
#include "platform/USecretStore.h"
#include "ui/UDesktopPalette.h"
#include "ui/UOptionsDlg.h"
#include "ui/UTranslate.h"
#include "frame/LanguageManager.h"

#include "TestFolders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// Reports itself unavailable and keeps nothing, so a password can never go to a secret store; the
// password test then checks that the typed value is still readable from the settings but absent
// from the saved file.
class TNoSecretStore : public ISecretStore
{
public:
    bool Available() override { return false; }
    bool Store(const QString &, const QString &, const QString &) override { return false; }
    std::optional<QString> Lookup(const QString &) override { return std::nullopt; }
    void Remove(const QString &) override {}
};

class OptionsDialog : public ::testing::Test
{
protected:
    // Members are built before this body runs, so m_folders and m_secrets already exist here;
    // individualization is reset first because TUserSettings takes it in its constructor, and Load
    // fills the settings from Registry() before any dialog reads them.
    OptionsDialog()
    {
        ResetIndividualization();
        m_settings = std::make_unique<TUserSettings>(Registry(), m_secrets, Individualization());
        m_settings->Load();
    }
    // Reset again on the way out so individualization set during one test does not reach the next.
    ~OptionsDialog() override { ResetIndividualization(); }

    // Closes the dialog as soon as it runs, with OK or Cancel, after looking at it.
    void CloseWhenShown(TOptionsDlg &dialog, bool ok, const std::function<void()> &look = {})
    {
        // A zero-delay single shot fires only once an event loop runs, which here is the modal
        // loop that Execute enters; the dialog as context object drops the call if the dialog dies
        // first, and the dialog is captured by reference, so callers must call Execute right after
        // queueing.
        QTimer::singleShot(0, &dialog, [&dialog, ok, look] {
            if (look)
                look();
            // Accept makes Execute take the control values into the settings; reject leaves them
            // as they were, which is what the OK/Cancel tests compare.
            ok ? dialog.accept() : dialog.reject();
        });
    }

    TTestFolders m_folders;
    TNoSecretStore m_secrets;
    // Declared after m_secrets, so it is destroyed first and never outlives the store it was
    // given.
    std::unique_ptr<TUserSettings> m_settings;
};

// A value other than the setting's current one, as its control takes it.
QVariant OtherValue(const TUserSettingSpec &spec, const QVariant &current)
{
    // A value that differs from the current one and suits the control kind. Check flips the bool,
    // text kinds get a text built from the setting's name, and Choice takes the last index, e.g.
    // First 1 and Count 3 give 3. Any other kind returns the current value unchanged.
    switch (spec.Control.Kind) {
    case TSettingControlKind::Check:
        return !current.toBool();
    case TSettingControlKind::Edit:
    case TSettingControlKind::Password:
        return QStringLiteral("wert-%1").arg(QLatin1String(spec.Name));
    case TSettingControlKind::Port:
        return 8080;
    case TSettingControlKind::Choice:
        return spec.Control.First + spec.Control.Count - 1;
    default:
        return current;
    }
}

// Writes a value into the widget the way a user would. Port values go in as text, and a choice
// clicks the radio button named by the control name plus the index, so its group unchecks the
// others.
void SetControl(TOptionsDlg &dialog, const TUserSettingSpec &spec, const QVariant &value)
{
    const QString name = QString::fromLatin1(spec.Control.Name);
    switch (spec.Control.Kind) {
    case TSettingControlKind::Check:
        dialog.findChild<QCheckBox *>(name)->setChecked(value.toBool());
        break;
    case TSettingControlKind::Edit:
    case TSettingControlKind::Password:
    case TSettingControlKind::Port:
        dialog.findChild<QLineEdit *>(name)->setText(value.toString());
        break;
    case TSettingControlKind::Choice:
        dialog.findChild<QRadioButton *>(name + QString::number(value.toInt()))->click();
        break;
    default:
        break;
    }
}

} // namespace

// Every control of the table shows its setting and hands a change back to it.
TEST_F(OptionsDialog, EveryControlIsBoundToItsSetting)
{
    TOptionsDlg dialog(*m_settings);
    int bound = 0;
    for (const TUserSettingSpec &spec : UserSettingTable()) {
        // None has no control to find, and Language is not driven through SetControl, so neither
        // is checked here.
        if (spec.Control.Kind == TSettingControlKind::None || spec.Control.Kind == TSettingControlKind::Language)
            continue;
        SCOPED_TRACE(spec.Control.Name);
        const QString name = QString::fromLatin1(spec.Control.Name);
        // A choice has one radio button per value, suffixed with its index, so the button for
        // First stands for the whole group.
        QWidget *control = spec.Control.Kind == TSettingControlKind::Choice
                               ? dialog.findChild<QWidget *>(name + QString::number(spec.Control.First))
                               : dialog.findChild<QWidget *>(name);
        ASSERT_NE(control, nullptr);
        // On the tab the table names.
        QWidget *page = control;
        // The tab page is the nearest ancestor carrying "optionsTab"; the walk ends at nullptr if
        // no ancestor has it, which the next assertion catches.
        while (page && page->property("optionsTab").isNull())
            page = page->parentWidget();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->property("optionsTab").toInt(), int(spec.Tab));

        const QVariant before = m_settings->Value(spec.Id);
        const QVariant other = OtherValue(spec, before);
        // ShowSettings first loads every control with the current values, so when TakeSettings
        // writes all controls back only the one changed by SetControl can differ.
        dialog.ShowSettings();
        SetControl(dialog, spec, other);
        dialog.TakeSettings();
        EXPECT_EQ(m_settings->Value(spec.Id), other);
        // And back: the control shows the value the setting now has.
        m_settings->Set(spec.Id, before);
        dialog.ShowSettings();
        dialog.TakeSettings();
        EXPECT_EQ(m_settings->Value(spec.Id), before);
        ++bound;
    }
    // Guards the loop itself: if the table shrank or the skips grew, fewer than 25 settings would
    // have been checked and this fails.
    EXPECT_GE(bound, 25);
}

TEST_F(OptionsDialog, ChoicesOutsideTheirRangeShowTheFirst)
{
    // 9 is beyond the choice's indices, and the dialog must fall back to the first radio button
    // rather than leave none checked.
    m_settings->Set(TUserSetting::IntelligentAlwaysCrop, 9);
    TOptionsDlg dialog(*m_settings);
    dialog.ShowSettings();
    EXPECT_TRUE(dialog.findChild<QRadioButton *>(QStringLiteral("rbAutoCropOpt0"))->isChecked());
    // A port of -1 (the system's proxy) shows empty and stays -1.
    EXPECT_TRUE(dialog.findChild<QLineEdit *>(QStringLiteral("IPProxyPortEdt"))->text().isEmpty());
    // Taking an empty port field back must not turn -1 into 0 or some other number.
    dialog.TakeSettings();
    EXPECT_EQ(m_settings->Int(TUserSetting::HttpProxyPort), -1);
}

TEST_F(OptionsDialog, ProxyFieldsFollowTheirCheckBox)
{
    TOptionsDlg dialog(*m_settings);
    dialog.ShowSettings();
    auto *check = dialog.findChild<QCheckBox *>(QStringLiteral("ProxyLoginChk"));
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("ProxyPasswordEdt"));
    // Ticking the login box enables the password field at once, without a round trip through the
    // settings, and the field masks what is typed.
    check->setChecked(true);
    EXPECT_TRUE(password->isEnabled());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    check->setChecked(false);
    EXPECT_FALSE(password->isEnabled());
    // With the settings as loaded, the picture-folder field is expected to be disabled.
    EXPECT_FALSE(dialog.findChild<QLineEdit *>(QStringLiteral("PicDirEdt"))->isEnabled());
}

// "Info" opens the dialog on "Hilfe"; closing it selects the tab that was active before.
TEST_F(OptionsDialog, InfoShowsHelpAndRestoresTheTab)
{
    TOptionsDlg dialog(*m_settings);
    // TabIndex maps a tab enum to its index in Tabs(); a negative result would mean the dialog has
    // no such tab, hence the assertion on help.
    const int connection = dialog.TabIndex(TOptionsTab::Connection);
    const int help = dialog.TabIndex(TOptionsTab::Help);
    ASSERT_GE(help, 0);
    dialog.Tabs()->setCurrentIndex(connection);
    int shown = -1;
    // The look lambda records the current tab while the dialog is showing, before reject closes
    // it.
    CloseWhenShown(dialog, false, [&] { shown = dialog.Tabs()->currentIndex(); });
    // Execute with a tab index opens on that tab and, once closed, selects the tab that was
    // current before, here connection.
    dialog.Execute(help);
    EXPECT_EQ(shown, help);
    EXPECT_EQ(dialog.Tabs()->currentIndex(), connection);
    // Opened without a tab it stays where the customer left it.
    dialog.Tabs()->setCurrentIndex(help);
    CloseWhenShown(dialog, false);
    // Without an index, Execute leaves the current tab alone both during and after the run.
    dialog.Execute();
    EXPECT_EQ(dialog.Tabs()->currentIndex(), help);
}

TEST_F(OptionsDialog, OkTakesTheValuesAndAppliesTheShellIntegrationCancelDoesNot)
{
    TOptionsDlg dialog(*m_settings);
    int applied = 0;
    // Counts calls to the shell-integration callback, which only an accepted run should make.
    dialog.SetApplyShellIntegration([&] { ++applied; });
    const bool before = m_settings->Bool(TUserSetting::StartUp);
    // Cancel: the toggled box must neither reach StartUp nor trigger the callback.
    CloseWhenShown(dialog, false, [&] { dialog.findChild<QCheckBox *>(QStringLiteral("StartupChk"))->setChecked(!before); });
    dialog.Execute();
    EXPECT_EQ(m_settings->Bool(TUserSetting::StartUp), before);
    EXPECT_EQ(applied, 0);
    // The same dialog is reused: OK takes the toggled value and calls the callback exactly once.
    CloseWhenShown(dialog, true, [&] { dialog.findChild<QCheckBox *>(QStringLiteral("StartupChk"))->setChecked(!before); });
    dialog.Execute();
    EXPECT_EQ(m_settings->Bool(TUserSetting::StartUp), !before);
    EXPECT_EQ(applied, 1);
}

// The password typed into the dialog is used for the run but never lands in the file.
TEST_F(OptionsDialog, PasswordFromTheDialogStaysOutOfTheSettingsFile)
{
    TOptionsDlg dialog(*m_settings);
    CloseWhenShown(dialog, true, [&] {
        dialog.findChild<QCheckBox *>(QStringLiteral("ProxyLoginChk"))->setChecked(true);
        dialog.findChild<QLineEdit *>(QStringLiteral("ProxyUserEdt"))->setText(QStringLiteral("proxyuser"));
        dialog.findChild<QLineEdit *>(QStringLiteral("ProxyPasswordEdt"))->setText(QStringLiteral("Pw-aus-Dialog"));
    });
    dialog.Execute();
    // Save writes the settings to Registry()'s file; TextOf still returns the typed password, so
    // the value is kept in memory for the run.
    ASSERT_TRUE(m_settings->Save());
    EXPECT_EQ(m_settings->TextOf(QStringLiteral("FW"), QStringLiteral("ProxyPassword")), QStringLiteral("Pw-aus-Dialog"));
    // Reading the raw file bytes shows the user name was written while the password was not.
    QFile file(Registry().FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("proxyuser"));
    EXPECT_FALSE(bytes.contains("Pw-aus-Dialog"));
}

// The colour scheme shows the stored choice (an unknown value as the desktop's), and OK turns the
// palette light or dark at once; Cancel leaves both the setting and the palette.
TEST_F(OptionsDialog, ColorSchemeIsAppliedOnOk)
{
    // OK changes the application-wide palette, so the original is saved here and restored once the
    // dialog and palette have gone out of scope.
    const QPalette original = QApplication::palette();
    {
        TDesktopPalette palette;
        TOptionsDlg dialog(*m_settings);
        dialog.SetPalette(&palette);
        auto *box = dialog.findChild<QComboBox *>(QStringLiteral("cbColorScheme"));
        ASSERT_NE(box, nullptr);
        QWidget *page = box->parentWidget();
        EXPECT_EQ(page->property("optionsTab").toInt(), int(TOptionsTab::General));

        // Stored value against the entry the box should show: 2 is Dark, 1 is Light, 0 is Desktop,
        // and the unknown 9 also shows as Desktop.
        const struct
        {
            int stored;
            TColorScheme shown;
        } shown[] = {{2, TColorScheme::Dark}, {1, TColorScheme::Light}, {0, TColorScheme::Desktop}, {9, TColorScheme::Desktop}};
        for (const auto &c : shown) {
            m_settings->Set(TUserSetting::ColorScheme, c.stored);
            dialog.ShowSettings();
            EXPECT_EQ(box->currentData().toInt(), int(c.shown)) << c.stored;
        }

        // Selects by item data, not position, so the choice does not depend on the order of the
        // items.
        auto choose = [&](TColorScheme scheme) { box->setCurrentIndex(box->findData(int(scheme))); };
        m_settings->Set(TUserSetting::ColorScheme, int(TColorScheme::Light));
        // Setting and palette both start as Light, so the cancelled Dark choice can be seen to
        // change neither.
        palette.SetChoice(TColorScheme::Light);
        CloseWhenShown(dialog, false, [&] { choose(TColorScheme::Dark); });
        dialog.Execute();
        EXPECT_EQ(m_settings->Int(TUserSetting::ColorScheme), int(TColorScheme::Light));
        EXPECT_FALSE(palette.Dark());

        CloseWhenShown(dialog, true, [&] { choose(TColorScheme::Dark); });
        dialog.Execute();
        EXPECT_EQ(m_settings->Int(TUserSetting::ColorScheme), int(TColorScheme::Dark));
        EXPECT_TRUE(palette.Dark());
        // The application palette turns dark straight away; the widgets only follow after the
        // event loop runs.
        EXPECT_TRUE(TDesktopPalette::IsDark(QApplication::palette()));
        QApplication::processEvents(); // the widgets take the new palette from the event loop
        EXPECT_TRUE(TDesktopPalette::IsDark(box->palette()));

        CloseWhenShown(dialog, true, [&] { choose(TColorScheme::Light); });
        dialog.Execute();
        EXPECT_EQ(m_settings->Int(TUserSetting::ColorScheme), int(TColorScheme::Light));
        // Switching back to Light through OK brings the application palette out of dark again.
        EXPECT_FALSE(TDesktopPalette::IsDark(QApplication::palette()));
    }
    QApplication::setPalette(original);
}

// With English chosen the dialog kept "Einstellungen", "Sprache", "Farbschema" and "Wie der Desktop":
// the dialog lives on between switches and its row captions and the colour scheme had no tags.
TEST_F(OptionsDialog, AnotherLanguageRelabelsTheDialogAndKeepsTheChoices)
{
    // German, then English, then German again, so relabelling is checked in both directions on one
    // long-lived dialog.
    const struct
    {
        const char *file;
        const char *title, *language, *scheme, *desktop;
    } languages[] = {
        {"data/install/lang.def", "Einstellungen", "Sprache", "Farbschema", "Wie der Desktop"},
        {"data/install/lang.def.EN", "Settings", "Language", "Colour scheme", "As the desktop"},
        {"data/install/lang.def", "Einstellungen", "Sprache", "Farbschema", "Wie der Desktop"},
    };
    QWidget owner; // the main window owns the dialog and translates it with itself
    // Owned by owner, which deletes it; translating owner must reach the dialog as a child.
    auto *dialog = new TOptionsDlg(*m_settings, &owner);
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("cbColorScheme"));
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(box->findData(int(TColorScheme::Dark)));
    // A row caption is the QLabel the field's QFormLayout pairs with it; an empty string comes
    // back if the parent has no form layout or no such label.
    auto rowCaption = [&](const QWidget *field) {
        auto *form = qobject_cast<QFormLayout *>(field->parentWidget()->layout());
        auto *label = form ? qobject_cast<QLabel *>(form->labelForField(const_cast<QWidget *>(field))) : nullptr;
        return label ? label->text() : QString();
    };
    auto *language = dialog->findChild<QComboBox *>(QStringLiteral("cbLangSelect"));
    ASSERT_NE(language, nullptr);
    for (const auto &l : languages) {
        // Removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(m_folders.InstallFolder() + QStringLiteral("lang.def"));
        ASSERT_TRUE(QFile::copy(SourcePath(QLatin1String(l.file)), m_folders.InstallFolder() + QStringLiteral("lang.def")));
        Languages(QString(), true);
        // Translates owner and its children with the language just loaded.
        TranslateForm(&owner);
        EXPECT_EQ(dialog->windowTitle(), QLatin1String(l.title)) << l.file;
        EXPECT_EQ(rowCaption(language), QString::fromUtf8(l.language)) << l.file;
        EXPECT_EQ(rowCaption(box), QString::fromUtf8(l.scheme)) << l.file;
        EXPECT_EQ(box->itemText(box->findData(int(TColorScheme::Desktop))), QString::fromUtf8(l.desktop)) << l.file;
        // Three entries after every switch: relabelling must rename the items, not add more, and
        // must keep the selection made before the loop.
        EXPECT_EQ(box->count(), 3) << l.file;
        EXPECT_EQ(box->currentData().toInt(), int(TColorScheme::Dark)) << l.file << ": the choice stays";
    }
    // Restores language state so later tests do not run in whatever language the loop left behind.
    ResetLanguages();
}
