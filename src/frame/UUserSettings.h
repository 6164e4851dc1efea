#pragma once

#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class ISecretStore;
struct TShellFolders;
struct TShellTarget;
class TIndividualization;
class TRegistry;

enum class TSettingType
{
    Text,
    Integer,
    Boolean
};

// Where a value lives.
enum class TSettingKeep
{
    File,   // the per-user settings file
    Secret, // the desktop's secret store; nothing is kept when none answers
    Never   // held for this run only (card data); a value found in the file is removed
};

// How a value is bounded when written (and read).
enum class TSettingRule
{
    None,
    AtLeastZero, // written as at least 0 ("WinPos"/"Left": below 0 centres the window)
    LowSevenBits // read and written as the value's low 7 bits
};

// The tab of the options dialog a setting is shown on.
enum class TOptionsTab
{
    None,
    General,
    Pictures,
    Connection,
    Transmission,
    Help
};

enum class TSettingControlKind
{
    None,
    Check,    // a check box
    Edit,     // a line edit
    Port,     // a number edit; a negative value shows empty
    Password, // a line edit that hides its text
    Choice,   // radio buttons Name + First .. Name + First + Count - 1; value = First + index
    Language  // the language drop-down
};

struct TSettingControl
{
    TSettingControlKind Kind = TSettingControlKind::None;
    const char *Name = nullptr;
    int First = 0;
    int Count = 0;
};

// Every user setting, declared once:
// X(id, section, name, type, default (an expression of the client configuration `c`), where it
//   is kept, bound rule, options tab, options control, language text of its label — choices
//   take the following numbers for their buttons).
#define KIVO_NO_CONTROL TSettingControl{}
#define KIVO_CHECK(name) TSettingControl{TSettingControlKind::Check, name}
#define KIVO_EDIT(name) TSettingControl{TSettingControlKind::Edit, name}
#define KIVO_PORT(name) TSettingControl{TSettingControlKind::Port, name}
#define KIVO_PASSWORD(name) TSettingControl{TSettingControlKind::Password, name}
#define KIVO_CHOICE(name, first, count) TSettingControl{TSettingControlKind::Choice, name, first, count}
#define KIVO_LANGUAGE(name) TSettingControl{TSettingControlKind::Language, name}
// clang-format off
#define KIVO_USER_SETTINGS(X) \
    X(Version,             "Program", "Version",             Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Filepath,            "Program", "Filepath",            Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Instpath,            "Program", "Instpath",            Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Gender,              "Adress",  "Gender",              Integer, 0,         File, None, None, KIVO_NO_CONTROL, 0) \
    X(Name,                "Adress",  "Name",                Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(FirstName,           "Adress",  "FirstName",           Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Street,              "Adress",  "Street",              Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Address2,            "Adress",  "Address2",            Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Zip,                 "Adress",  "Zip",                 Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(ZipAdd,              "Adress",  "ZipAdd",              Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(City,                "Adress",  "City",                Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(EMail,               "Adress",  "EMail",               Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Phone,               "Adress",  "Phone",               Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Land,                "Adress",  "Land",                Text,    c.DefLand, File, None, None, KIVO_NO_CONTROL, 0) \
    X(ShopID,              "Adress",  "ShopID",              Integer, 0,         File, None, None, KIVO_NO_CONTROL, 0) \
    X(ShopName,            "Adress",  "ShopName",            Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(SShopAdr,            "Adress",  "SShopAdr",            Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(Left,                "WinPos",  "Left",                Integer, -1,        File, AtLeastZero, None, KIVO_NO_CONTROL, 0) \
    X(Top,                 "WinPos",  "Top",                 Integer, 0,         File, AtLeastZero, None, KIVO_NO_CONTROL, 0) \
    X(Width,               "WinPos",  "Width",               Integer, 1024,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(Height,              "WinPos",  "Height",              Integer, 768,       File, None, None, KIVO_NO_CONTROL, 0) \
    X(Maximized,           "WinPos",  "Maximized",           Boolean, false,     File, None, None, KIVO_NO_CONTROL, 0) \
    X(FilterSurface,       "Start",   "FilterSurface",       Integer, c.CS_DEFAULTSURFACE, File, LowSevenBits, None, KIVO_NO_CONTROL, 0) \
    X(Systray,             "Start",   "Systray",             Boolean, c.USESYSTRAY, File, None, General, KIVO_CHECK("SysTrayChk"), 3310) \
    X(Desktop,             "Start",   "Desktop",             Boolean, c.USEDESKTOPICON, File, None, General, KIVO_CHECK("DesktopChk"), 3311) \
    X(Startmen,            "Start",   "Startmen",            Boolean, c.USESTARTMENU, File, None, General, KIVO_CHECK("StartMenChk"), 3312) \
    X(SendTo,              "Start",   "SendTo",              Boolean, c.USESENDTOMENU, File, None, General, KIVO_CHECK("SendToChk"), 3315) \
    X(StartUp,             "Start",   "StartUp",             Boolean, false,     File, None, General, KIVO_CHECK("StartupChk"), 3316) \
    X(QuickLaunch,         "Start",   "Quick Launch",        Boolean, false,     File, None, General, KIVO_CHECK("QuickLaunchChk"), 3313) \
    X(KontextMenu,         "Start",   "Kontext Menu",        Boolean, c.USECONTEXTMENU, File, None, General, KIVO_CHECK("KontextChk"), 3314) \
    X(DirectLoad,          "Start",   "DirectLoad",          Boolean, c.CS_DIRECTLOAD, File, None, Pictures, KIVO_CHECK("cbDirectLoadToBasket"), 3317) \
    X(PictureFolder,       "Start",   "Picture Folder",      Boolean, false,     File, None, Pictures, KIVO_CHECK("PicDirChk"), 3318) \
    X(PictureFolderPath,   "Start",   "Picture Folder Path", Text,    QString(), File, None, Pictures, KIVO_EDIT("PicDirEdt"), 3319) \
    X(ShowSplash,          "Start",   "ShowSplash",          Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(ShowSplash2,         "Start",   "ShowSplash2",         Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(ShowAppDlg,          "Start",   "ShowAppDlg",          Boolean, c.CS_ALWAYSFORMATSELECTION, File, None, Pictures, KIVO_CHECK("AddDlgChk"), 3320) \
    X(FullImgStd,          "Start",   "FullImgStd",          Boolean, c.CS_FULLIMGSTDOPT, File, None, Pictures, KIVO_CHECK("FullImgStdChk"), 3321) \
    X(StdAppDir,           "Start",   "StdAppDir",           Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(StdMediaDir,         "Start",   "StdMediaDir",         Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(StdBPS,              "Start",   "StdBPS",              Integer, 3000,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(StdWSDir,            "Start",   "StdWSDir",            Text,    QStringLiteral("A:\\"), File, None, None, KIVO_NO_CONTROL, 0) \
    X(DisConOpt,           "Start",   "DisConOpt",           Boolean, true,      File, None, Connection, KIVO_CHECK("DisConChk"), 3328) \
    X(AfterOrderOption,    "Start",   "AfterOrderOption",    Integer, c.CS_CLEARIMAGEPOOLAFTERTRANSFER + 1, File, None, Transmission, KIVO_CHOICE("cbAfterOrder", 1, 3), 3339) \
    X(IntelligentAlwaysCrop, "Start", "IntelligentAlwaysCrop", Integer, c.CS_INTELLIGENTALWAYSCROPDEFAULT, File, None, Pictures, KIVO_CHOICE("rbAutoCropOpt", 0, 5), 3322) \
    X(StdSendInternet,     "Start",   "StdSendInternet",     Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(StdSendToShop,       "Start",   "StdSendToShop",       Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(UpdateRequired,      "Start",   "UpdateRequired",      Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(ImageOptimizer,      "Start",   "ImageOptimizer",      Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(TransmissionOptimizer, "Start", "TransmissionOptimizer", Boolean, true,    File, None, None, KIVO_NO_CONTROL, 0) \
    X(ProductUseCase,      "Start",   "ProductUseCase",      Integer, -1,        File, None, None, KIVO_NO_CONTROL, 0) \
    X(Rescue,              "START",   "rescue",              Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(HttpProxy,           "IP",      "ProxyOpt",            Boolean, false,     File, None, Connection, KIVO_CHECK("IPProxyChk"), 3329) \
    X(HttpProxyName,       "IP",      "ProxyName",           Text,    QString(), File, None, Connection, KIVO_EDIT("IPProxyNameEdt"), 3330) \
    X(HttpProxyPort,       "IP",      "ProxyPort",           Integer, -1,        File, None, Connection, KIVO_PORT("IPProxyPortEdt"), 3331) \
    X(FtpProxy,            "FTP",     "ProxyOpt",            Boolean, false,     File, None, Connection, KIVO_CHECK("FTPProxyChk"), 3332) \
    X(FtpProxyName,        "FTP",     "ProxyName",           Text,    QString(), File, None, Connection, KIVO_EDIT("FTPProxyNameEdt"), 3330) \
    X(FtpProxyPort,        "FTP",     "ProxyPort",           Integer, -1,        File, None, Connection, KIVO_PORT("FTPProxyPortEdt"), 3331) \
    X(FtpPassive,          "FTP",     "Passiv",              Boolean, true,      File, None, Connection, KIVO_CHECK("FTPPassivChk"), 3333) \
    X(FirewallMode,        "FW",      "Mode",                Integer, 2,         File, None, None, KIVO_NO_CONTROL, 0) \
    X(FirewallLogin,       "FW",      "Login",               Boolean, false,     File, None, None, KIVO_NO_CONTROL, 0) \
    X(FirewallUserID,      "FW",      "UserID",              Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(FirewallPassword,    "FW",      "Password",            Text,    QString(), Secret, None, None, KIVO_NO_CONTROL, 0) \
    X(ProxyLogin,          "FW",      "ProxyLogin",          Boolean, false,     File, None, Connection, KIVO_CHECK("ProxyLoginChk"), 3334) \
    X(ProxyUser,           "FW",      "ProxyUser",           Text,    QString(), File, None, Connection, KIVO_EDIT("ProxyUserEdt"), 3335) \
    X(ProxyPassword,       "FW",      "ProxyPassword",       Text,    QString(), Secret, None, Connection, KIVO_PASSWORD("ProxyPasswordEdt"), 3336) \
    X(FrameHelp,           "POPUPS",  "FrameHelp",           Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(Explanation1,        "POPUPS",  "Explanation1",        Boolean, true,      File, None, None, KIVO_NO_CONTROL, 0) \
    X(UseTransmissionOptimizer, "Options", "useTransmissionOptimizer", Boolean, true, File, None, Transmission, KIVO_CHECK("cbOptTransmission"), 3337) \
    X(UseImageOptimizer,   "Options", "useImageOptimizer",   Boolean, true,      File, None, Transmission, KIVO_CHECK("cbOptImage"), 3338) \
    X(Language,            "Options", "LANG",                Text,    c.CS_CLIENTLANGUAGE, File, None, General, KIVO_LANGUAGE("cbLangSelect"), 3343) \
    X(ColorScheme,         "Options", "ColorScheme",         Integer, 0,         File, None, None, KIVO_NO_CONTROL, 0) \
    X(VendorId,            "Options", "VENDORID",            Text,    c.VENDORID, File, None, None, KIVO_NO_CONTROL, 0) \
    X(NewsLetter,          "Customer", "cbkCustNewsLetter",  Boolean, c.CS_NEWSLETTERDEFAULT, File, None, None, KIVO_NO_CONTROL, 0) \
    X(CustEMail,           "Customer", "CustEMailEdt",       Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0) \
    X(CardType,            "CC",      "ccType",              Integer, 1,         File, None, None, KIVO_NO_CONTROL, 0) \
    X(CardExpMonth,        "CC",      "ccExpMonth",          Integer, 11,        File, None, None, KIVO_NO_CONTROL, 0) \
    X(CardExpYear,         "CC",      "ccExpYear",           Integer, 2,         File, None, None, KIVO_NO_CONTROL, 0) \
    X(CardName,            "CC",      "ccName",              Text,    QString(), Never, None, None, KIVO_NO_CONTROL, 0) \
    X(CardNumber,          "CC",      "ccNumber",            Text,    QString(), Never, None, None, KIVO_NO_CONTROL, 0) \
    X(CardCheckCode,       "CC",      "ccCSC",               Text,    QString(), Never, None, None, KIVO_NO_CONTROL, 0) \
    X(CardInstitute,       "CC",      "ccInstitute",         Text,    QString(), File, None, None, KIVO_NO_CONTROL, 0)
// clang-format on

enum class TUserSetting
{
#define KIVO_SETTING_ID(id, ...) id,
    KIVO_USER_SETTINGS(KIVO_SETTING_ID)
#undef KIVO_SETTING_ID
};

struct TUserSettingSpec
{
    TUserSetting Id;
    const char *Section;
    const char *Name;
    TSettingType Type;
    TSettingKeep Keep;
    TSettingRule Rule;
    TOptionsTab Tab;
    TSettingControl Control;
    int Label; // language text of the options control's caption; 0: not shown
};

// The table in declaration order (the order the values are read and written).
const std::vector<TUserSettingSpec> &UserSettingTable();
const TUserSettingSpec &UserSettingSpec(TUserSetting id);
// The entry of a section and name (matched without regard to case); none when not declared.
const TUserSettingSpec *FindUserSetting(const QString &section, const QString &name);
QVariant UserSettingDefault(TUserSetting id, const TIndividualization &config);

// The user settings of one run: read from the per-user settings key with their defaults,
// changed by the program and the options dialog, written back on close.
class TUserSettings
{
public:
    TUserSettings(TRegistry &registry, ISecretStore &secrets, const TIndividualization &config);
    TUserSettings(std::function<TRegistry &()> registry, std::function<ISecretStore &()> secrets,
                  const TIndividualization &config);

    // Reads every value of the table with its default. Secrets come from the secret store
    // (a clear value an older version left in the file moves there, and leaves the file);
    // values that are never kept are removed from the file.
    void Load();
    // Writes the values changed since Load and those the file lacks; secrets go to the
    // secret store only. Answers false when the file could not be written.
    bool Save();

    QVariant Value(TUserSetting id) const;
    bool Bool(TUserSetting id) const { return Value(id).toBool(); }
    int Int(TUserSetting id) const { return Value(id).toInt(); }
    QString Text(TUserSetting id) const { return Value(id).toString(); }
    void Set(TUserSetting id, const QVariant &value);
    bool Changed(TUserSetting id) const { return m_changed.contains(int(id)); }

    // The value as text (booleans "0"/"1"), for readers that know a setting by section and
    // name: secrets and values changed in this run from memory, the rest from the file with
    // the table's default; values the table does not declare from the file.
    QString TextOf(const QString &section, const QString &name) const;

    // Whether the secret store answered while loading or saving.
    bool SecretsKept() const { return m_secretsKept; }

private:
    QString SecretKey(const TUserSettingSpec &spec) const;
    QVariant Read(const TUserSettingSpec &spec) const;
    void Write(const TUserSettingSpec &spec, const QVariant &value);

    TRegistry &Reg() const { return m_registry(); }
    ISecretStore &Sec() const { return m_secrets(); }

    std::function<TRegistry &()> m_registry;
    std::function<ISecretStore &()> m_secrets;
    std::vector<QVariant> m_defaults; // taken from the configuration when constructed
    std::vector<QVariant> m_values;
    QSet<int> m_changed;
    bool m_secretsKept = false;
};

// The settings of the running program, on Registry(), SecretStore() and Individualization();
// loaded on first use.
TUserSettings &UserSettings();
// Tests: forget them; the next UserSettings() loads again.
void ResetUserSettings();

// Message boxes that can be silenced: the key is the MD5 digest of the text's 8-bit form,
// in lower-case hexadecimal; "DisabledDialogs"/key holds the remembered answer.
QString AskOnceKey(const QString &text);
// show(dontShowAgain) shows the message with the box and answers the pressed button.
// A remembered answer of 0 or more (in the file) is answered without showing anything.
// When rememberedAnswer is 0 or more and the user answers otherwise, the box does not
// count; a ticked box stores storedAnswer when it is 0 or more, else the user's answer.
int AskOnce(TRegistry &registry, const QString &text, int rememberedAnswer, int storedAnswer,
            const std::function<int(bool &dontShowAgain)> &show);

// Shell integration: the desktop, menu, "open with" and autostart entries follow the settings
// "Desktop", "Startmen", "SendTo" and "StartUp". Answers false when an entry could not be
// written or removed.
bool ApplyShellLinks(const TUserSettings &settings, const TShellFolders &folders, const TShellTarget &target);
// The running program as the entries name it: DesktopName, the program file, its folder and
// ICONPATH from the installation folder when that file exists.
TShellTarget ProgramShellTarget(const TIndividualization &config);
