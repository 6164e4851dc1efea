/*
 * Builds the settings dialog from the user setting table and moves values between the settings and
 * its controls. Each table entry becomes a control named after its setting and placed on its tab.
 * ShowSettings and TakeSettings later find the controls by those names, so the names tie the
 * passes together. Tags let language texts relabel captions, a color scheme drop-down joins the
 * general tab, and a help tab shows the program's name, version and vendor. Execute shows the
 * values, runs the dialog modally and stores them only when it is accepted.
 */
#include "ui/UOptionsDlg.h"

#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULanguage.h"
#include "ui/UDesktopPalette.h"
#include "ui/UKivoApplication.h"
#include "ui/UTranslate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The caption of a control: its language text, else the setting's own name.
QString Caption(int number, const char *fallback)
{
    // Numbers of 0 or below skip the lookup, and an empty language text also falls back to the
    // given name.
    const QString text = number > 0 ? Languages().Text(number) : QString();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// The caption in front of an edit or a drop-down; tagged, so a language switch relabels it.
QLabel *RowLabel(int number, const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    SetTag(label, number);
    return label;
}

// With an index the value is appended, as for radio buttons: a name "X" with value 2 gives "X2".
QString ControlName(const TSettingControl &control, int index = -1)
{
    QString name = QString::fromLatin1(control.Name);
    if (index >= 0)
        name += QString::number(index);
    return name;
}

} // namespace

// The list only selects tabs; their order always follows the table in BuildTabs.
TOptionsDlg::TOptionsDlg(TUserSettings &settings, QWidget *parent)
    : TOptionsDlg(settings,
                  {TOptionsTab::General, TOptionsTab::Pictures, TOptionsTab::Connection, TOptionsTab::Transmission,
                   TOptionsTab::Help},
                  parent)
{}

TOptionsDlg::TOptionsDlg(TUserSettings &settings, const QList<TOptionsTab> &tabs, QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("OptionsDlg"));
    // Tag 3 matches the title's caption number, so translation can relabel the title.
    SetTag(this, 3);
    setWindowTitle(Caption(3, "Einstellungen"));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(m_tabs);
    // BindEnabling looks the controls up by name, so the tabs must be built first.
    BuildTabs(tabs);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    SetTag(buttons->button(QDialogButtonBox::Cancel), 44);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    BindEnabling();
    TranslateForm(this, true);
    resize(520, 420);
}

void TOptionsDlg::BuildTabs(const QList<TOptionsTab> &tabs)
{
    struct Page
    {
        TOptionsTab Tab;
        int Label;
        const char *Name;
        const char *Fallback;
    };
    // Tabs appear in this array's order whatever the order of the list passed in; TabIndex finds
    // them by the stored "optionsTab" property, since left-out tabs shift the positions.
    const Page pages[] = {{TOptionsTab::General, 3300, "tsGeneral", "Allgemein"},
                          {TOptionsTab::Pictures, 3301, "tsPictures", "Bilder"},
                          {TOptionsTab::Connection, 3302, "tsConnection", "Verbindung"},
                          {TOptionsTab::Transmission, 3303, "tsTransmission", "Übertragung"},
                          {TOptionsTab::Help, 3304, "tsHelp", "Hilfe"}};
    for (const Page &page : pages) {
        if (!tabs.contains(page.Tab))
            continue;
        // The help tab holds no settings, so it skips the table loop and the form layout.
        if (page.Tab == TOptionsTab::Help) {
            QWidget *help = BuildHelpPage();
            help->setObjectName(QString::fromLatin1(page.Name));
            help->setProperty("optionsTab", int(page.Tab));
            SetTag(help, page.Label);
            m_tabs->addTab(help, Caption(page.Label, page.Fallback));
            continue;
        }
        auto *widget = new QWidget(m_tabs);
        widget->setObjectName(QString::fromLatin1(page.Name));
        widget->setProperty("optionsTab", int(page.Tab));
        SetTag(widget, page.Label);
        auto *form = new QFormLayout(widget);
        // Entries are laid out in table order; BindEnabling relies on that same order to decide
        // which check box enables which edits.
        for (const TUserSettingSpec &spec : UserSettingTable()) {
            if (spec.Tab != page.Tab)
                continue;
            const QString caption = Caption(spec.Label, spec.Name);
            switch (spec.Control.Kind) {
            case TSettingControlKind::None:
                break;
            case TSettingControlKind::Check: {
                auto *box = new QCheckBox(caption, widget);
                box->setObjectName(ControlName(spec.Control));
                SetTag(box, spec.Label);
                form->addRow(box);
                break;
            }
            case TSettingControlKind::Edit:
            case TSettingControlKind::Port:
            case TSettingControlKind::Password: {
                auto *edit = new QLineEdit(widget);
                edit->setObjectName(ControlName(spec.Control));
                if (spec.Control.Kind == TSettingControlKind::Port)
                    edit->setValidator(new QIntValidator(0, 65535, edit));
                if (spec.Control.Kind == TSettingControlKind::Password)
                    edit->setEchoMode(QLineEdit::Password);
                form->addRow(RowLabel(spec.Label, caption, widget), edit);
                break;
            }
            case TSettingControlKind::Choice: {
                auto *group = new QGroupBox(caption, widget);
                // The group box gets the name plus "Group", leaving the plain name to the button
                // group that ShowSettings and TakeSettings search for.
                group->setObjectName(ControlName(spec.Control) + QStringLiteral("Group"));
                SetTag(group, spec.Label);
                auto *buttons = new QButtonGroup(group);
                buttons->setObjectName(ControlName(spec.Control));
                auto *column = new QVBoxLayout(group);
                // Values run from First to First+Count-1 and become the button ids, while captions
                // use the label numbers after the setting's own: First 0, Count 3 and label 100
                // give ids 0, 1, 2 with texts 101, 102, 103.
                for (int i = 0; i < spec.Control.Count; ++i) {
                    const int value = spec.Control.First + i;
                    auto *radio = new QRadioButton(Caption(spec.Label + 1 + i, spec.Name), group);
                    radio->setObjectName(ControlName(spec.Control, value));
                    SetTag(radio, spec.Label + 1 + i);
                    buttons->addButton(radio, value);
                    column->addWidget(radio);
                }
                form->addRow(group);
                break;
            }
            // Left empty here; ShowSettings fills it each time the dialog is shown.
            case TSettingControlKind::Language: {
                auto *box = new QComboBox(widget);
                box->setObjectName(ControlName(spec.Control));
                form->addRow(RowLabel(spec.Label, caption, widget), box);
                break;
            }
            }
        }
        // The color scheme row goes last on the general tab, after the table's entries.
        if (page.Tab == TOptionsTab::General)
            AddColorScheme(widget);
        m_tabs->addTab(widget, Caption(page.Label, page.Fallback));
    }
}

// Light, dark or as the desktop prefers: the items carry the setting's values.
void TOptionsDlg::AddColorScheme(QWidget *page)
{
    m_colorScheme = new QComboBox(page);
    m_colorScheme->setObjectName(QStringLiteral("cbColorScheme"));
    m_colorScheme->addItem(QStringLiteral("Wie der Desktop"), int(TColorScheme::Desktop));
    m_colorScheme->addItem(QStringLiteral("Hell"), int(TColorScheme::Light));
    m_colorScheme->addItem(QStringLiteral("Dunkel"), int(TColorScheme::Dark));
    // The three entries as one comma-separated text; the translation keeps their values.
    SetTag(m_colorScheme, 27121);
    // The cast holds because each tab page built in the table loop gets a QFormLayout.
    static_cast<QFormLayout *>(page->layout())
        ->addRow(RowLabel(27120, QStringLiteral("Farbschema"), page), m_colorScheme);
}

void TOptionsDlg::ApplyColorScheme(int choice)
{
    // The dialog's palette object takes the choice when one is set; otherwise the running
    // application follows it, and with neither nothing changes.
    const auto scheme = static_cast<TColorScheme>(choice);
    if (m_palette)
        m_palette->SetChoice(scheme);
    else if (TKivoApplication *application = TKivoApplication::Instance())
        application->FollowDesktopPalette(scheme);
}

QWidget *TOptionsDlg::BuildHelpPage()
{
    auto *page = new QWidget(m_tabs);
    auto *column = new QVBoxLayout(page);
    const TIndividualization &config = Individualization();
    auto *name = new QLabel(config.AppCaption, page);
    name->setObjectName(QStringLiteral("lblAppName"));
    QFont big = name->font();
    // 1.5 times the current point size: 9 pt becomes 13.5 pt.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    name->setFont(big);
    column->addWidget(name);
    // Text 900300 is read without a fallback, so an empty text leaves just the caption and a
    // space.
    auto *version = new QLabel(Caption(3344, "Version") + QLatin1Char(' ') + Languages().Text(900300), page);
    version->setObjectName(QStringLiteral("lblVersion"));
    column->addWidget(version);
    QStringList vendor;
    // Empty vendor lines are skipped; each line is HTML-escaped because the label renders rich
    // text with <br> between lines.
    for (const QString &line : {config.VendorName, config.VendorUrl, config.SupportEmail})
        if (!line.isEmpty())
            vendor.append(line.toHtmlEscaped());
    auto *contact = new QLabel(vendor.join(QStringLiteral("<br>")), page);
    contact->setObjectName(QStringLiteral("lblVendor"));
    contact->setTextFormat(Qt::RichText);
    contact->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(contact);
    column->addStretch(1);
    return page;
}

// A check box enables the edits that follow it in the table (the watched folder, the
// proxy name and port, the proxy login).
void TOptionsDlg::BindEnabling()
{
    // The owner carries over from the last check box: each edit, port or password after it is
    // bound to it until another kind of control breaks the chain or a new check box takes over. A
    // box followed by a name edit and a port edit binds both edits.
    QCheckBox *owner = nullptr;
    for (const TUserSettingSpec &spec : UserSettingTable()) {
        const TSettingControlKind kind = spec.Control.Kind;
        if (kind == TSettingControlKind::Check) {
            // A check box that was not built, because its tab is left out, gives null, so the
            // edits after it stay unbound.
            owner = findChild<QCheckBox *>(ControlName(spec.Control));
            continue;
        }
        if (kind != TSettingControlKind::Edit && kind != TSettingControlKind::Port &&
            kind != TSettingControlKind::Password) {
            owner = nullptr;
            continue;
        }
        QWidget *edit = findChild<QWidget *>(ControlName(spec.Control));
        if (owner && edit) {
            connect(owner, &QCheckBox::toggled, edit, &QWidget::setEnabled);
            // The state is set now because toggled only fires on later changes, such as
            // ShowSettings checking the box.
            edit->setEnabled(owner->isChecked());
        }
    }
}

void TOptionsDlg::SetLanguages(const TLanguageMaintainer *languages, std::function<bool(int)> switchLanguage)
{
    m_languages = languages;
    m_switchLanguage = std::move(switchLanguage);
}

void TOptionsDlg::ShowSettings()
{
    for (const TUserSettingSpec &spec : UserSettingTable()) {
        const QString name = ControlName(spec.Control);
        // Values are read by the entry's id; a control missing from the dialog because its tab is
        // left out is skipped.
        const QVariant value = m_settings.Value(spec.Id);
        switch (spec.Control.Kind) {
        case TSettingControlKind::None:
            break;
        case TSettingControlKind::Check:
            if (auto *box = findChild<QCheckBox *>(name))
                box->setChecked(value.toBool());
            break;
        case TSettingControlKind::Edit:
        case TSettingControlKind::Password:
            if (auto *edit = findChild<QLineEdit *>(name))
                edit->setText(value.toString());
            break;
        case TSettingControlKind::Port:
            if (auto *edit = findChild<QLineEdit *>(name))
                edit->setText(value.toInt() < 0 ? QString() : QString::number(value.toInt()));
            break;
        case TSettingControlKind::Choice:
            if (auto *buttons = findChild<QButtonGroup *>(name)) {
                // Any value outside the choices shows the first one.
                QAbstractButton *button = buttons->button(value.toInt());
                if (!button)
                    button = buttons->button(spec.Control.First);
                if (button)
                    button->setChecked(true);
            }
            break;
        case TSettingControlKind::Language:
            if (auto *box = findChild<QComboBox *>(name)) {
                if (m_languages) {
                    // With a language list the box is filled from it; without one it shows only
                    // the stored value as a single item, which TakeSettings never applies since it
                    // needs the list.
                    FillLanguageBox(box, *m_languages);
                } else {
                    box->clear();
                    box->addItem(value.toString());
                    box->setCurrentIndex(0);
                }
            }
            break;
        }
    }
    if (m_colorScheme) {
        // A value outside the choices shows (and means) the desktop's preference.
        const int index = m_colorScheme->findData(m_settings.Int(TUserSetting::ColorScheme));
        m_colorScheme->setCurrentIndex(index >= 0 ? index : 0);
    }
}

void TOptionsDlg::TakeSettings()
{
    for (const TUserSettingSpec &spec : UserSettingTable()) {
        const QString name = ControlName(spec.Control);
        switch (spec.Control.Kind) {
        case TSettingControlKind::None:
            break;
        case TSettingControlKind::Check:
            if (auto *box = findChild<QCheckBox *>(name))
                m_settings.Set(spec.Id, box->isChecked());
            break;
        case TSettingControlKind::Edit:
        case TSettingControlKind::Password:
            if (auto *edit = findChild<QLineEdit *>(name))
                m_settings.Set(spec.Id, edit->text());
            break;
        case TSettingControlKind::Port:
            if (auto *edit = findChild<QLineEdit *>(name)) {
                bool ok = false;
                // Trimmed so spaces around the number are ignored: " 8080 " stores 8080 and an
                // empty field stores -1.
                const int port = edit->text().trimmed().toInt(&ok);
                m_settings.Set(spec.Id, ok ? port : -1);
            }
            break;
        case TSettingControlKind::Choice:
            // With no button checked, checkedId is -1 and the stored value stays as it was.
            if (auto *buttons = findChild<QButtonGroup *>(name); buttons && buttons->checkedId() >= 0)
                m_settings.Set(spec.Id, buttons->checkedId());
            break;
        case TSettingControlKind::Language:
            // A changed selection switches the language, which stores the setting itself.
            if (auto *box = findChild<QComboBox *>(name); box && m_languages && m_switchLanguage &&
                                                          box->currentIndex() >= 0 &&
                                                          box->currentIndex() != m_languages->CurrentIndex())
                m_switchLanguage(box->currentIndex());
            break;
        }
    }
    if (m_colorScheme) {
        // The change is judged before Set overwrites the old value, so the scheme is applied only
        // when it really changed.
        const int choice = m_colorScheme->currentData().toInt();
        const bool changed = choice != m_settings.Int(TUserSetting::ColorScheme);
        m_settings.Set(TUserSetting::ColorScheme, choice);
        if (changed)
            ApplyColorScheme(choice);
    }
    // Called last, after every setting from this dialog has been stored.
    if (m_applyShell)
        m_applyShell();
}

int TOptionsDlg::Execute(int tab)
{
    // A requested tab is shown only for this run, and the previous tab is restored afterwards; -1
    // leaves the last tab open.
    const int previous = m_tabs->currentIndex();
    if (tab >= 0 && tab < m_tabs->count())
        m_tabs->setCurrentIndex(tab);
    // The controls are refreshed from the settings on every run, so edits from a cancelled run do
    // not show next time.
    ShowSettings();
    const int result = exec();
    // Only an accepted dialog stores its values; cancelling keeps the settings as they were.
    if (result == QDialog::Accepted)
        TakeSettings();
    if (tab >= 0)
        m_tabs->setCurrentIndex(previous);
    return result;
}

int TOptionsDlg::TabIndex(TOptionsTab tab) const
{
    // Searches by the stored tab property rather than by position, and gives -1 when the tab is
    // not in this dialog.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->property("optionsTab").toInt() == int(tab))
            return i;
    return -1;
}
