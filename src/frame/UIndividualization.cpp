/*
 * Builds the program's individualization settings from layers: the installed "locale.inf", then
 * the data folder's "net/locale.inf", then "net/clientconfig.xml", then the KIVO_DATACENTER
 * environment variable. Individualization() and SoftwareIndividuals() create process-wide
 * instances on first use; recreate or ResetIndividualization replaces or drops them. LocaleValue
 * rereads the locale file each time instead of using the loaded values. ToJson reports the
 * resulting values, and ReadUserSetting answers through a reader that can be set from outside.
 */
#include "frame/UIndividualization.h"

#include "frame/UNumberText.h"
#include "frame/UPlainIniFile.h"
#include "frame/UTnTIniFile.h"
#include "platform/UPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// Function-local statics are created on the first call and live until the program exits.
std::unique_ptr<TIndividualization> &Instance()
{
    static std::unique_ptr<TIndividualization> instance;
    return instance;
}

std::unique_ptr<TSoftwareIndividuals> &SoftwareInstance()
{
    static std::unique_ptr<TSoftwareIndividuals> instance;
    return instance;
}

TUserSettingReader &UserSettingReader()
{
    static TUserSettingReader reader;
    return reader;
}

// The overload is chosen by the type of the default, so each macro-generated key uses the matching
// reader: a default of 0 reads an integer, 1.5 a decimal, and true a switch.
QString Read(const TTnTIniFile &ini, const char *section, const char *key, const char *def)
{
    return ini.ReadString(QLatin1String(section), QLatin1String(key), QString::fromUtf8(def));
}
int Read(const TTnTIniFile &ini, const char *section, const char *key, int def)
{
    return ini.ReadInteger(QLatin1String(section), QLatin1String(key), def);
}
double Read(const TTnTIniFile &ini, const char *section, const char *key, double def)
{
    return ini.ReadFloat(QLatin1String(section), QLatin1String(key), def);
}
bool Read(const TTnTIniFile &ini, const char *section, const char *key, bool def)
{
    return ini.ReadBool(QLatin1String(section), QLatin1String(key), def);
}

QString SettingPath(const QString &name)
{
    // For example, "CS_AGBURL" gives "/DATA/SETTINGS/CS_AGBURL/VALUE".
    return QStringLiteral("/DATA/SETTINGS/") + name + QStringLiteral("/VALUE");
}

} // namespace

TIndividualization::TIndividualization()
{
    // The application path is only asked for when a Qt application object exists. Otherwise
    // ICONNAME starts empty and serves as the first file's default.
    if (QCoreApplication::instance())
        ICONNAME = QCoreApplication::applicationFilePath();
    for (int n = 1; n <= 100; ++n)
        m_skinOptions[n] = QString();
    Read();
}

TIndividualization::~TIndividualization() = default;

void TIndividualization::Read()
{
    TTnTIniFile first(Paths().InstallFile(QStringLiteral("locale.inf")));
    ReadLocale(first, true);
    // Marks that the installed file has been read.
    m_firstLocaleRead = true;
    // The data folder's name follows the caption of the shipped file. A caption from
    // the downloaded file is shown but does not move the data folder: the downloaded
    // files themselves live there and would not be found again at the next start.
    Paths().SetAppCaption(AppCaption);

    const QString second = Paths().DataFile(QStringLiteral("net"), QStringLiteral("locale.inf"));
    // The downloaded layer applies only when the file exists.
    if (QFileInfo::exists(second))
        ReadLocale(TTnTIniFile(second), false);

    const QString clientConfig = Paths().DataFile(QStringLiteral("net"), QStringLiteral("clientconfig.xml"));
    // A file that fails to parse is ignored, and m_clientConfig keeps its earlier value.
    if (QFileInfo::exists(clientConfig))
        ReadClientConfig(clientConfig);

    // Tests and the demo point the client at a local order service.
    if (qEnvironmentVariableIsSet("KIVO_DATACENTER") && !qEnvironmentVariable("KIVO_DATACENTER").isEmpty())
        CS_DATACENTER = qEnvironmentVariable("KIVO_DATACENTER");
}

// Both layers read every key with its built-in default, so a key missing from the
// second file returns to that default rather than keeping the first file's value.
void TIndividualization::ReadLocale(const TTnTIniFile &ini, bool first)
{
// Each expansion reads as key = ::Read(ini, section, "key", def);. The "::" is needed because the
// member Read() would otherwise hide the free overloads.
#define KIVO_READ_KEY(section, key, def) key = ::Read(ini, section, #key, def);
    KIVO_CONFIG_TEXTS(KIVO_READ_KEY)
    KIVO_CONFIG_INTEGERS(KIVO_READ_KEY)
    KIVO_CONFIG_DECIMALS(KIVO_READ_KEY)
    KIVO_CONFIG_SWITCHES(KIVO_READ_KEY)
#undef KIVO_READ_KEY

    const QString app = QStringLiteral("APP");
    const QString settings = QStringLiteral("SETTINGS");
    const QString name = ini.ReadString(app, QStringLiteral("AppName"), QString());
    // An empty or missing AppName keeps the previous one.
    if (!name.isEmpty())
        AppName = name;
    // The default is the caption read so far, or AppName if there is none yet, so a second file
    // without AppCaption keeps the first file's caption. DesktopName falls back to AppName on
    // every layer.
    AppCaption =
        ini.ReadString(app, QStringLiteral("AppCaption"), AppCaption.isEmpty() ? AppName : AppCaption);
    DesktopName = ini.ReadString(app, QStringLiteral("DesktopName"), AppName);
    CurrencyName = ini.ReadString(QStringLiteral("CURRENCY"), QStringLiteral("name"), QString());
    // Icon settings come only from the installed file.
    if (first) {
        ICONNAME = ini.ReadString(settings, QStringLiteral("ICONNAME"), ICONNAME);
        ICONPATH = ini.ReadString(settings, QStringLiteral("ICONPATH"), ICONPATH);
    }
    // The first file that gives an SID fixes it, and later layers cannot replace it.
    if (SID.isEmpty())
        SID = ini.ReadString(settings, QStringLiteral("SID"), QString());
    CS_MAXORDERPERPRINT = ini.ReadInteger(settings, QStringLiteral("CS_MAXORDERPERPRINT"), 100);
    // Both 0 and a missing key give 100.
    if (CS_MAXORDERPERPRINT == 0)
        CS_MAXORDERPERPRINT = 100;
    for (int n = 1; n <= 100; ++n)
        m_skinOptions[n] = ini.ReadString(settings, QStringLiteral("CS_SKINOPTION%1").arg(n), QString());
}

void TIndividualization::ReadClientConfig(const QString &path)
{
    TXMLSimpleParser parser;
    if (!parser.ParseFile(path))
        return;
    // The document is kept for CDAddressText.
    m_clientConfig = parser.TakeDocument();
    const TPXmlDocument &doc = *m_clientConfig;
    const auto value = [&doc](const QString &name) {
        QString text;
        // A missing path leaves text empty, so the value is empty.
        doc.ValueAt(SettingPath(name), text);
        return text;
    };
    for (int n = 1; n <= 100; ++n) {
        const QString option = value(QStringLiteral("CS_SKINOPTION%1").arg(n));
        // The options, the dealer URL and the address elements change only when the value is
        // non-empty. CS_MINORDERVALUE, CS_AGBURL and CS_DSBURL are always overwritten, so a
        // missing CS_AGBURL becomes empty.
        if (!option.isEmpty())
            m_skinOptions[n] = option;
    }
    const QString dealerUrl = value(QStringLiteral("CS_DEALERWEBPAGEURL"));
    if (!dealerUrl.isEmpty())
        CS_DEALERWEBPAGEURL = dealerUrl;
    const QString addressElements = value(QStringLiteral("CS_FORCEADDRESSELEMENTS"));
    if (!addressElements.isEmpty())
        CS_FORCEADDRESSELEMENTS = addressElements;
    CS_MINORDERVALUE = float(TolerantStrToFloat(value(QStringLiteral("CS_MINORDERVALUE")), 0.0));
    CS_AGBURL = value(QStringLiteral("CS_AGBURL"));
    CS_DSBURL = value(QStringLiteral("CS_DSBURL"));
    // Bit 1 is cleared without an AGB URL and bit 2 without a DSB URL. A mode of 3 with only a DSB
    // URL becomes 2.
    if (CS_AGBURL.isEmpty())
        CS_AGBCONFIRMATIONMODE &= ~1;
    if (CS_DSBURL.isEmpty())
        CS_AGBCONFIRMATIONMODE &= ~2;
}

QString TIndividualization::SkinOption(int number) const
{
    const auto it = m_skinOptions.find(number);
    // A number outside 1..100 gives an empty text.
    return it == m_skinOptions.end() ? QString() : it->second;
}

QString TIndividualization::CDAddressText() const
{
    const TPXmlNode *address =
        m_clientConfig ? m_clientConfig->NodeAt(QStringLiteral("/DATA/SETTINGS/CDADDRESS/VALUE")) : nullptr;
    if (!address)
        return QString();
    // The template uses literal backslash-n pairs that become "\r" only after the fields are
    // filled in. Fields are matched without regard to case. Title "Herr", name "Muster", first
    // name "Max", line "Weg 1", zip "12345" and city "Stadt" give "Herr\rMuster Max\rWeg 1\r12345
    // Stadt". A missing field leaves its slot empty.
    QString text = QStringLiteral("$TITLE\\n$NAME $FIRSTNAME\\n$ADDRESSLINE1\\n$ZIP $CITY");
    for (const char *field : {"TITLE", "NAME", "FIRSTNAME", "ADDRESSLINE1", "ZIP", "CITY"})
        text.replace(QLatin1Char('$') + QLatin1String(field), address->GetValue(QLatin1String(field)),
                     Qt::CaseInsensitive);
    text.replace(QLatin1String("\\n"), QLatin1String("\r"));
    return text;
}

QString TIndividualization::VersionText() const
{
    // Without VERSION2, the "Source" entry of "perso.inf" is shown.
    return VERSION2.isEmpty() ? SoftwareIndividuals().Source : VERSION2;
}

QString TIndividualization::SafeAppName() const
{
    return SafeFileNamePart(AppName);
}

QJsonObject TIndividualization::ToJson() const
{
    QJsonObject json;
#define KIVO_JSON_KEY(section, key, def) json.insert(QStringLiteral(#key), key);
    KIVO_CONFIG_TEXTS(KIVO_JSON_KEY)
    KIVO_CONFIG_INTEGERS(KIVO_JSON_KEY)
    KIVO_CONFIG_DECIMALS(KIVO_JSON_KEY)
    KIVO_CONFIG_SWITCHES(KIVO_JSON_KEY)
#undef KIVO_JSON_KEY
    json.insert(QStringLiteral("AppName"), AppName);
    json.insert(QStringLiteral("AppCaption"), AppCaption);
    json.insert(QStringLiteral("DesktopName"), DesktopName);
    json.insert(QStringLiteral("name"), CurrencyName);
    json.insert(QStringLiteral("ICONNAME"), ICONNAME);
    json.insert(QStringLiteral("ICONPATH"), ICONPATH);
    json.insert(QStringLiteral("SID"), SID);
    json.insert(QStringLiteral("CS_MAXORDERPERPRINT"), CS_MAXORDERPERPRINT);
    json.insert(QStringLiteral("CS_MINORDERVALUE"), double(CS_MINORDERVALUE));
    json.insert(QStringLiteral("CS_AGBURL"), CS_AGBURL);
    json.insert(QStringLiteral("CS_DSBURL"), CS_DSBURL);
    // Only non-empty options are written.
    for (const auto &[number, text] : m_skinOptions)
        if (!text.isEmpty())
            json.insert(QStringLiteral("CS_SKINOPTION%1").arg(number), text);
    json.insert(QStringLiteral("CDADDRESS"), CDAddressText());
    json.insert(QStringLiteral("Source"), SoftwareIndividuals().Source);
    // These two values are reread from the locale file; they are not the loaded values.
    json.insert(QStringLiteral("DEFLAND"),
                LocaleValue(QStringLiteral("SETTINGS"), QStringLiteral("DEFLAND"), {}));
    json.insert(
        QStringLiteral("AVAILLAND"),
        LocaleValue(QStringLiteral("SETTINGS"), QStringLiteral("AVAILLAND"), QStringLiteral("{D,CH,A,F}")));
    json.insert(QStringLiteral("protocol"), Protocol());
    json.insert(QStringLiteral("newProtocol"), NewProtocol());
    json.insert(QStringLiteral("coopId"), CoopId());
    json.insert(QStringLiteral("clientType"), ClientType());
    json.insert(QStringLiteral("labId"), LabId());
    // A group of -1 is written as JSON null.
    json.insert(QStringLiteral("groupId"), GroupId() == -1 ? QJsonValue() : QJsonValue(GroupId()));
    json.insert(QStringLiteral("unitFactor"), UnitFactor());
    json.insert(QStringLiteral("versionText"), VersionText());
    json.insert(QStringLiteral("firstLocaleRead"), m_firstLocaleRead);
    json.insert(QStringLiteral("dataFolder"), Paths().DataFolder());
    json.insert(QStringLiteral("installFolder"), Paths().InstallFolder());
    return json;
}

TIndividualization &Individualization(bool recreate)
{
    auto &instance = Instance();
    // The old instance is destroyed before the new one is built, so the two never exist at once.
    if (recreate || !instance) {
        instance.reset();
        instance = std::make_unique<TIndividualization>();
    }
    return *instance;
}

void ResetIndividualization()
{
    Instance().reset();
    SoftwareInstance().reset();
}

TSoftwareIndividuals::TSoftwareIndividuals()
{
    const TPlainIniFile perso(Paths().InstallFile(QStringLiteral("perso.inf")));
    Source = perso.ReadString(QStringLiteral("APP"), QStringLiteral("Source"), QString());
}

TSoftwareIndividuals &SoftwareIndividuals(bool recreate)
{
    auto &instance = SoftwareInstance();
    // With recreate, the new instance is built before the old one is released.
    if (recreate || !instance)
        instance = std::make_unique<TSoftwareIndividuals>();
    return *instance;
}

QString LocaleValue(const QString &section, const QString &key, const QString &defaultValue)
{
    // The downloaded file replaces the installed one as a whole, so a key found only in the
    // installed file is not seen once the downloaded file exists.
    QString path = Paths().DataFile(QStringLiteral("net"), QStringLiteral("locale.inf"));
    if (!QFileInfo::exists(path))
        path = Paths().InstallFile(QStringLiteral("locale.inf"));
    return TPlainIniFile(path).ReadString(section, key, defaultValue);
}

void SetUserSettingReader(TUserSettingReader reader)
{
    UserSettingReader() = std::move(reader);
}

QString ReadUserSetting(const QString &section, const QString &name)
{
    const TUserSettingReader &read = UserSettingReader();
    // Without a reader, every setting is empty.
    return read ? read(section, name) : QString();
}

QString CustomerEMail()
{
    // The address's e-mail wins, and the customer field is used only when it is empty.
    const QString email = ReadUserSetting(QStringLiteral("Adress"), QStringLiteral("EMail"));
    return email.isEmpty() ? ReadUserSetting(QStringLiteral("Customer"), QStringLiteral("CustEMailEdt"))
                           : email;
}
