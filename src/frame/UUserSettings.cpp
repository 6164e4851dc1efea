/*
 * Backs the table declared by KIVO_USER_SETTINGS: the macro is expanded once into spec entries and
 * once into a switch of defaults, and TUserSettings holds one value per entry, indexed by the
 * enum's position. Load fills the values from the settings key or the secret store, Set marks an
 * entry changed only when its typed value differs, and Save writes the changed entries and those
 * the file lacks. A process-wide instance is built on first use, reaching the registry and store
 * through functions. Silenced message boxes and shell links follow.
 */
#include "frame/UUserSettings.h"

#include "frame/UIndividualization.h"
#include "platform/UCodePage.h"
#include "platform/URegistry.h"
#include "platform/USecretStore.h"
#include "platform/UPaths.h"
#include "platform/UShellLinks.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <QCryptographicHash>

#include <memory>

namespace {

// Entries come in macro order, the same order as the enum, so index size_t(id) holds that id;
// UserSettingSpec, m_defaults and m_values all rely on this.
std::vector<TUserSettingSpec> MakeTable()
{
    return {
#define KIVO_SETTING_SPEC(id, section, name, type, def, keep, rule, tab, control, label)                        \
    TUserSettingSpec{TUserSetting::id, section,           name,      TSettingType::type, TSettingKeep::keep,       \
                     TSettingRule::rule, TOptionsTab::tab, control,   label},
        KIVO_USER_SETTINGS(KIVO_SETTING_SPEC)
#undef KIVO_SETTING_SPEC
    };
}

// Brings a value to the table's type so that Set compares like with like: the string "1" for a
// Boolean becomes true.
QVariant Typed(TSettingType type, const QVariant &value)
{
    switch (type) {
    case TSettingType::Text:
        return value.toString();
    case TSettingType::Integer:
        return value.toInt();
    case TSettingType::Boolean:
        return value.toBool();
    }
    return value;
}

// LowSevenBits masks both ways (200 becomes 72); AtLeastZero only on writing, so a read -1 for
// "Left" stays -1 in memory but is written as 0.
int Bounded(TSettingRule rule, int value, bool writing)
{
    if (rule == TSettingRule::LowSevenBits)
        return value & 0x7F;
    if (rule == TSettingRule::AtLeastZero && writing)
        return qMax(0, value);
    return value;
}

} // namespace

const std::vector<TUserSettingSpec> &UserSettingTable()
{
    // Built once on first call; a function-local static is initialised only once, even with
    // several threads.
    static const std::vector<TUserSettingSpec> table = MakeTable();
    return table;
}

const TUserSettingSpec &UserSettingSpec(TUserSetting id)
{
    // at() throws std::out_of_range for an id outside the table.
    return UserSettingTable().at(size_t(id));
}

const TUserSettingSpec *FindUserSetting(const QString &section, const QString &name)
{
    // A linear scan; the first entry matching both section and name without regard to case is
    // returned.
    for (const TUserSettingSpec &spec : UserSettingTable())
        if (section.compare(QLatin1String(spec.Section), Qt::CaseInsensitive) == 0 &&
            name.compare(QLatin1String(spec.Name), Qt::CaseInsensitive) == 0)
            return &spec;
    return nullptr;
}

// The parameter is named c because the table's default expressions refer to c.
QVariant UserSettingDefault(TUserSetting id, const TIndividualization &c)
{
    switch (id) {
#define KIVO_SETTING_DEFAULT(id, section, name, type, def, ...)                                                 \
    case TUserSetting::id:                                                                                     \
        return Typed(TSettingType::type, QVariant(def));
        KIVO_USER_SETTINGS(KIVO_SETTING_DEFAULT)
#undef KIVO_SETTING_DEFAULT
    }
    Q_UNUSED(c);
    return {};
}

// Wraps the fixed references in functions so both constructors share one body.
TUserSettings::TUserSettings(TRegistry &registry, ISecretStore &secrets, const TIndividualization &config)
    : TUserSettings([&registry]() -> TRegistry & { return registry; },
                    [&secrets]() -> ISecretStore & { return secrets; }, config)
{}

TUserSettings::TUserSettings(std::function<TRegistry &()> registry, std::function<ISecretStore &()> secrets,
                             const TIndividualization &config)
    : m_registry(std::move(registry)), m_secrets(std::move(secrets))
{
    // Defaults are taken once here; later changes to the configuration do not reach this instance.
    for (const TUserSettingSpec &spec : UserSettingTable())
        m_defaults.push_back(UserSettingDefault(spec.Id, config));
    m_values = m_defaults;
}

// For a registry key "K" and the firewall password this gives "K/FW/Password".
QString TUserSettings::SecretKey(const TUserSettingSpec &spec) const
{
    return Reg().Key() + QLatin1Char('/') + QLatin1String(spec.Section) + QLatin1Char('/') +
           QLatin1String(spec.Name);
}

QVariant TUserSettings::Read(const TUserSettingSpec &spec) const
{
    // The stored default is handed to the registry read, so an absent value reads as that default.
    const QVariant &def = m_defaults[size_t(spec.Id)];
    const QString section = QLatin1String(spec.Section), name = QLatin1String(spec.Name);
    switch (spec.Type) {
    case TSettingType::Text:
        return Reg().ReadString(section, name, def.toString());
    case TSettingType::Integer:
        return Bounded(spec.Rule, Reg().ReadInteger(section, name, def.toInt()), false);
    case TSettingType::Boolean:
        return Reg().ReadBool(section, name, def.toBool());
    }
    return def;
}

void TUserSettings::Write(const TUserSettingSpec &spec, const QVariant &value)
{
    const QString section = QLatin1String(spec.Section), name = QLatin1String(spec.Name);
    switch (spec.Type) {
    case TSettingType::Text:
        Reg().WriteString(section, name, value.toString());
        break;
    case TSettingType::Integer:
        Reg().WriteInteger(section, name, Bounded(spec.Rule, value.toInt(), true));
        break;
    case TSettingType::Boolean:
        Reg().WriteBool(section, name, value.toBool());
        break;
    }
}

void TUserSettings::Load()
{
    m_changed.clear();
    bool removed = false;
    for (const TUserSettingSpec &spec : UserSettingTable()) {
        // m_values was sized to the table in the constructor, so every id has a slot.
        QVariant &value = m_values[size_t(spec.Id)];
        const bool inFile = Reg().ValueExists(QLatin1String(spec.Section), QLatin1String(spec.Name));
        switch (spec.Keep) {
        case TSettingKeep::File:
            value = Read(spec);
            break;
        case TSettingKeep::Secret:
            // A non-empty clear value is marked changed so that Save moves it to the store; the
            // fallthrough then deletes it from the file.
            if (inFile) {
                // A clear password of an older version moves to the secret store.
                value = Read(spec);
                if (!value.toString().isEmpty())
                    m_changed.insert(int(spec.Id));
            } else if (const std::optional<QString> secret = Sec().Lookup(SecretKey(spec))) {
                value = *secret;
            }
            // Set at every Secret entry, so the store's answer at the last one counts.
            m_secretsKept = Sec().Available();
            [[fallthrough]];
        case TSettingKeep::Never:
            if (inFile) {
                // A secret keeps the value read from the file; only never-kept values fall back to
                // their default.
                if (spec.Keep == TSettingKeep::Never)
                    value = m_defaults[size_t(spec.Id)];
                Reg().DeleteKey(QLatin1String(spec.Section), QLatin1String(spec.Name));
                removed = true;
            }
            break;
        }
    }
    // The optimiser switches had other names once: the old values count until the new ones exist.
    const auto older = [this](TUserSetting current, TUserSetting old) {
        const TUserSettingSpec &spec = UserSettingSpec(current);
        if (!Reg().ValueExists(QLatin1String(spec.Section), QLatin1String(spec.Name)))
            m_values[size_t(current)] = m_values[size_t(old)];
    };
    older(TUserSetting::UseImageOptimizer, TUserSetting::ImageOptimizer);
    older(TUserSetting::UseTransmissionOptimizer, TUserSetting::TransmissionOptimizer);
    // The file is flushed only when a key was deleted, so a plain load writes nothing.
    if (removed)
        Reg().Flush();
}

bool TUserSettings::Save()
{
    for (const TUserSettingSpec &spec : UserSettingTable()) {
        const QVariant &value = m_values[size_t(spec.Id)];
        const bool changed = m_changed.contains(int(spec.Id));
        switch (spec.Keep) {
        case TSettingKeep::File:
            // Missing values are written even when unchanged, so after one save every file setting
            // is present, defaults included.
            if (changed || !Reg().ValueExists(QLatin1String(spec.Section), QLatin1String(spec.Name)))
                Write(spec, value);
            break;
        case TSettingKeep::Secret:
            if (changed) {
                // An emptied secret is removed from the store instead of being stored empty.
                if (value.toString().isEmpty())
                    Sec().Remove(SecretKey(spec));
                else
                    Sec().Store(SecretKey(spec), QLatin1String(spec.Section) + QLatin1Char('/') +
                                                         QLatin1String(spec.Name),
                                    value.toString());
                m_secretsKept = Sec().Available();
            }
            break;
        case TSettingKeep::Never:
            break;
        }
    }
    m_changed.clear();
    // The answer reflects only the file's flush; the secret store's calls are not checked.
    return Reg().Flush();
}

QVariant TUserSettings::Value(TUserSetting id) const
{
    return m_values.at(size_t(id));
}

void TUserSettings::Set(TUserSetting id, const QVariant &value)
{
    const TUserSettingSpec &spec = UserSettingSpec(id);
    const QVariant typed = Typed(spec.Type, value);
    // An equal value is not marked, so Save leaves it alone unless the file lacks it.
    if (m_values[size_t(id)] == typed)
        return;
    m_values[size_t(id)] = typed;
    m_changed.insert(int(id));
}

QString TUserSettings::TextOf(const QString &section, const QString &name) const
{
    const TUserSettingSpec *spec = FindUserSetting(section, name);
    // Settings the table does not declare come straight from the file, with empty text as default.
    if (!spec)
        return Reg().ReadString(section, name, QString());
    // Values other parts write straight to the file are read from there; secrets and the
    // values changed in this run come from memory.
    const QVariant value = spec->Keep == TSettingKeep::File && !Changed(spec->Id) ? Read(*spec) : Value(spec->Id);
    return spec->Type == TSettingType::Boolean ? QString::number(value.toBool() ? 1 : 0) : value.toString();
}

namespace {
std::unique_ptr<TUserSettings> &SettingsInstance()
{
    // ResetUserSettings destroys this instance; the next UserSettings() builds and loads a new
    // one.
    static std::unique_ptr<TUserSettings> settings;
    return settings;
}
} // namespace

TUserSettings &UserSettings()
{
    std::unique_ptr<TUserSettings> &settings = SettingsInstance();
    if (!settings) {
        // The program's key and store are looked up at each use: both can be recreated.
        settings = std::make_unique<TUserSettings>([]() -> TRegistry & { return Registry(); },
                                                   []() -> ISecretStore & { return SecretStore(); },
                                                   Individualization());
        // Loaded right away, so the first caller already sees the file's values.
        settings->Load();
    }
    return *settings;
}

void ResetUserSettings()
{
    SettingsInstance().reset();
}

QString AskOnceKey(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(ToCp1252(text), QCryptographicHash::Md5).toHex());
}

int AskOnce(TRegistry &registry, const QString &text, int rememberedAnswer, int storedAnswer,
            const std::function<int(bool &dontShowAgain)> &show)
{
    const QString section = QStringLiteral("DisabledDialogs");
    const QString key = AskOnceKey(text);
    // -1 stands for no remembered answer; any value of 0 or more answers without showing the box.
    const int remembered = registry.ReadInteger(section, key, -1);
    if (remembered >= 0)
        return remembered;
    bool dontShowAgain = false;
    const int answer = show(dontShowAgain);
    // With rememberedAnswer 6, an answer of 7 with the box ticked stores nothing, and the box
    // shows again next time.
    if (rememberedAnswer >= 0 && answer != rememberedAnswer)
        dontShowAgain = false;
    if (dontShowAgain) {
        // Flushed at once, so the choice survives even if the program ends before its settings are
        // saved.
        registry.WriteInteger(section, key, storedAnswer >= 0 ? storedAnswer : answer);
        registry.Flush();
    }
    return answer;
}

bool ApplyShellLinks(const TUserSettings &settings, const TShellFolders &folders, const TShellTarget &target)
{
    const std::pair<TShellLink, TUserSetting> links[] = {{TShellLink::StartMenu, TUserSetting::Startmen},
                                                         {TShellLink::Desktop, TUserSetting::Desktop},
                                                         {TShellLink::SendTo, TUserSetting::SendTo},
                                                         {TShellLink::StartUp, TUserSetting::StartUp}};
    bool ok = true;
    for (const auto &[link, setting] : links)
        ok = ApplyShellLink(folders, target, link, settings.Bool(setting)) && ok;
    return ok;
}

TShellTarget ProgramShellTarget(const TIndividualization &config)
{
    TShellTarget target;
    // An empty DesktopName falls back to AppName.
    target.Name = config.DesktopName.isEmpty() ? config.AppName : config.DesktopName;
    target.Program = QCoreApplication::applicationFilePath();
    target.WorkingFolder = QCoreApplication::applicationDirPath();
    if (!config.ICONPATH.isEmpty()) {
        const QString icon = Paths().InstallFile(config.ICONPATH);
        // The icon stays unset unless the file exists; when it does, the entry gets its absolute
        // path.
        if (QFileInfo(icon).isFile())
            target.Icon = QFileInfo(icon).absoluteFilePath();
    }
    return target;
}
