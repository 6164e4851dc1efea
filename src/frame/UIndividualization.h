#pragma once

#include "frame/PXmlModel.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class TTnTIniFile;

// The keys of "locale.inf" read the same way in both layers: (section, key, built-in
// default). Every key becomes a public member of the same name.
#define KIVO_CONFIG_TEXTS(X)                                                                                 \
    X("VENDOR", VendorName, "")                                                                              \
    X("VENDOR", VendorUrl, "")                                                                               \
    X("VENDOR", LabName, "")                                                                                 \
    X("VENDOR", SupportEmail, "")                                                                            \
    X("UPDATE", SourceURL, "")                                                                               \
    X("UPDATE", AppServer, "")                                                                               \
    X("UPDATE", AppBaseURL, "")                                                                              \
    X("SETTINGS", DefLand, "")                                                                               \
    X("SETTINGS", CS_CLIENTLANGUAGE, "DE")                                                                   \
    X("SETTINGS", VENDORID, "")                                                                              \
    X("SETTINGS", VERSION2, "")                                                                              \
    X("SETTINGS", CS_DEALERWEBPAGEURL, KIVO_DEFAULT_DEALER_URL)                                              \
    X("SETTINGS", CS_DATACENTER, KIVO_DEFAULT_DATACENTER)                                                    \
    X("SETTINGS", CS_UNITSOFMESSUREMENT, "cm")                                                               \
    X("SETTINGS", CS_TARGETICCPROFILE, "")                                                                   \
    X("SETTINGS", CS_FORCEADDRESSELEMENTS, "00000001100001100110")

#define KIVO_CONFIG_INTEGERS(X)                                                                              \
    X("SETTINGS", AppKind, -1)                                                                               \
    X("SETTINGS", OIDAppKind, -1)                                                                            \
    X("SETTINGS", COOPID, -1)                                                                                \
    X("SETTINGS", CLIENTTYPE, -1)                                                                            \
    X("SETTINGS", LABID, -1)                                                                                 \
    X("SETTINGS", GID, -1)                                                                                   \
    X("SETTINGS", CS_AGBCONFIRMATIONMODE, 0)                                                                 \
    X("SETTINGS", CS_LANGCODE, 1)                                                                            \
    X("SETTINGS", CS_THUMBNAILWIDTH, 100)                                                                    \
    X("SETTINGS", CS_THUMBNAILHEIGHT, 100)                                                                   \
    X("SETTINGS", CS_INTELLIGENTALWAYSCROPDEFAULT, 0)                                                        \
    X("SETTINGS", CS_CLEARIMAGEPOOLAFTERTRANSFER, 0)                                                         \
    X("SETTINGS", CS_DEFAULTSURFACE, 0)                                                                      \
    X("SETTINGS", CS_PICKUPSORTCRITERIA_L1, 2)                                                               \
    X("SETTINGS", CS_PICKUPSORTCRITERIA_L2, 3)                                                               \
    X("SETTINGS", CS_PICKUPSORTCRITERIA_L3, 4)

#define KIVO_CONFIG_DECIMALS(X)                                                                              \
    X("CURRENCY", EUROFACTOR, 1.95583)                                                                       \
    X("CURRENCY", ALTFACTOR, 1.95583)                                                                        \
    X("SETTINGS", CS_UNITSOFMESSUREMENTFACTOR, 1.0)

#define KIVO_CONFIG_SWITCHES(X)                                                                              \
    X("APP", ShowDealer, true)                                                                               \
    X("APP", DualCurrency, false)                                                                            \
    X("APP", Express, false)                                                                                 \
    X("SETTINGS", CS_NAMECAT, true)                                                                          \
    X("SETTINGS", CS_DIRECTLOAD, false)                                                                      \
    X("SETTINGS", SHOWIMAGESIZES, true)                                                                      \
    X("SETTINGS", DEFAULTVALIDCUSTOMER, false)                                                               \
    X("SETTINGS", FORCECC, false)                                                                            \
    X("SETTINGS", IPWARNING, true)                                                                           \
    X("SETTINGS", LEADINGCURRENCY, false)                                                                    \
    X("SETTINGS", SHOWSHIPPING, false)                                                                       \
    X("SETTINGS", SHOWTRANSFER, false)                                                                       \
    X("SETTINGS", PAPERCROPPING, true)                                                                       \
    X("SETTINGS", TRANSOPT, false)                                                                           \
    X("SETTINGS", IMGOPT, false)                                                                             \
    X("SETTINGS", USEDESKTOPICON, false)                                                                     \
    X("SETTINGS", USESTARTMENU, false)                                                                       \
    X("SETTINGS", USESYSTRAY, false)                                                                         \
    X("SETTINGS", USECONTEXTMENU, false)                                                                     \
    X("SETTINGS", USESENDTOMENU, false)                                                                      \
    X("SETTINGS", USEAUTOSTART, false)                                                                       \
    X("SETTINGS", USEFULLIMAGEASSTAND, true)                                                                 \
    X("SETTINGS", DownloadConfigFiles, true)                                                                 \
    X("SETTINGS", UseOrdering2, false)                                                                       \
    X("SETTINGS", CS_USEPROMODE, false)                                                                      \
    X("SETTINGS", CS_USEMEGAHINT, true)                                                                      \
    X("SETTINGS", CS_ALLOWCDORDER, false)                                                                    \
    X("SETTINGS", CS_DEBITACCOUNTNUMBER, false)                                                              \
    X("SETTINGS", CS_ALLOWINCOMPLETELAYOUTS, false)                                                          \
    X("SETTINGS", CS_ALLOWEMPTYORDERITEMS, true)                                                             \
    X("SETTINGS", CS_SHOWLAYOUTPOOLS, false)                                                                 \
    X("SETTINGS", CS_SHOWSPLASHDLG, true)                                                                    \
    X("SETTINGS", CS_SHOWEXPLANATION1, true)                                                                 \
    X("SETTINGS", CS_SHOWCONNECTIONSETTINGS, true)                                                           \
    X("SETTINGS", CS_SHOWCROPPINGINFO, true)                                                                 \
    X("SETTINGS", CS_SHOWCONTINUEONLINEORDER, true)                                                          \
    X("SETTINGS", CS_PROCESSVAT, true)                                                                       \
    X("SETTINGS", CS_FULLIMGSTDOPT, false)                                                                   \
    X("SETTINGS", CS_FORCEWEBUPDATEATSTART, false)                                                           \
    X("SETTINGS", CS_INTELLIGENTALWAYSCROP, false)                                                           \
    X("SETTINGS", CS_ALWAYSFORGETUSECASE, false)                                                             \
    X("SETTINGS", CS_ORDERCONFIRMATIONBEFOREORDERING, false)                                                 \
    X("SETTINGS", CS_FORMATCHANGEWARNING, false)                                                             \
    X("SETTINGS", CS_ALWAYSFORMATSELECTION, false)                                                           \
    X("SETTINGS", CS_SKIPPAYMENTWITHOUTCHOICE, false)                                                        \
    X("SETTINGS", CS_SKIPDELIVERYWITHOUTCHOICE, false)                                                       \
    X("SETTINGS", CS_ENFORCEORDERLIMITS, true)                                                               \
    X("SETTINGS", CS_SHOWORDERMANAGERAFTERORDER, false)                                                      \
    X("SETTINGS", CS_USELDCR, false)                                                                         \
    X("SETTINGS", CS_VISUALIZEWHITEFRAME, true)                                                              \
    X("SETTINGS", CS_UPDATELOGO, true)                                                                       \
    X("SETTINGS", CS_UPDATEBANNER, true)                                                                     \
    X("SETTINGS", CS_UPDATEHISTFILE, true)                                                                   \
    X("SETTINGS", CS_UPDATEAGB, true)                                                                        \
    X("SETTINGS", CS_UPDATEAVAILABLELANGUAGES, true)                                                         \
    X("SETTINGS", CS_UPDAETAVAILABLECOUNTRIES, true)                                                         \
    X("SETTINGS", CS_UPDATESTOREFRONTINFOS, true)                                                            \
    X("SETTINGS", CS_REMEBERVARIABLESINORDERWIZARD, true)                                                    \
    X("SETTINGS", CS_SUPPORTTWAININTERFACE, true)                                                            \
    X("SETTINGS", CS_SFL, false)                                                                             \
    X("SETTINGS", CS_CLIENTSIDECROPPING, false)                                                              \
    X("SETTINGS", CS_KONTINGENTMODE, false)                                                                  \
    X("SETTINGS", CS_ALLOWMIXINGOFCATEGORIES, false)                                                         \
    X("SETTINGS", CS_WARNBADIMAGES, false)                                                                   \
    X("SETTINGS", CS_PRICEGRIDSELECTPRODUCT, false)                                                          \
    X("SETTINGS", CS_EXTERNALDPI, false)                                                                     \
    X("SETTINGS", CS_ASKBEFORECLOSE, false)                                                                  \
    X("SETTINGS", CS_NEWSLETTERDEFAULT, false)

// Built-in addresses of the maker's web page and of the order service. A dealer's
// "locale.inf" sets its own; KIVO_DATACENTER in the environment overrides the order
// service address after every file (tests and the demo point it at a local service).
#define KIVO_DEFAULT_DEALER_URL "https://www.kivo-photo.example/"
#define KIVO_DEFAULT_DATACENTER "https://order.kivo-photo.example/"

// The client configuration: the shipped "locale.inf", the downloaded "locale.inf" in
// the "net" data subfolder, and the downloaded "clientconfig.xml". Read once, held
// for the whole program; nothing is written back.
class TIndividualization
{
public:
    // Reads every file at once (see Read()).
    TIndividualization();
    ~TIndividualization();
    TIndividualization(const TIndividualization &) = delete;
    TIndividualization &operator=(const TIndividualization &) = delete;

#define KIVO_DECLARE_TEXT(section, key, def) QString key = QStringLiteral(def);
#define KIVO_DECLARE_INTEGER(section, key, def) int key = def;
#define KIVO_DECLARE_DECIMAL(section, key, def) double key = def;
#define KIVO_DECLARE_SWITCH(section, key, def) bool key = def;
    KIVO_CONFIG_TEXTS(KIVO_DECLARE_TEXT)
    KIVO_CONFIG_INTEGERS(KIVO_DECLARE_INTEGER)
    KIVO_CONFIG_DECIMALS(KIVO_DECLARE_DECIMAL)
    KIVO_CONFIG_SWITCHES(KIVO_DECLARE_SWITCH)
#undef KIVO_DECLARE_TEXT
#undef KIVO_DECLARE_INTEGER
#undef KIVO_DECLARE_DECIMAL
#undef KIVO_DECLARE_SWITCH

    // Keys with rules of their own.
    QString AppName;      // "APP": kept when a file gives it empty
    QString AppCaption;   // "APP": the current value, else AppName; shown as written
    QString DesktopName;  // "APP": AppName when not given
    QString CurrencyName; // "CURRENCY"/"name": currency text when the product list gives none
    QString ICONNAME;     // first "locale.inf" only; default the program file's path
    QString ICONPATH = QStringLiteral("kivo-icon.ico"); // first "locale.inf" only
    QString SID;                                        // the first non-empty value wins
    int CS_MAXORDERPERPRINT = 100;                      // 0 also gives 100

    // From "clientconfig.xml".
    float CS_MINORDERVALUE = 0;
    QString CS_AGBURL;
    QString CS_DSBURL;

    // Skin option 1..100 ("CS_SKINOPTION" + number); empty for any other number.
    QString SkinOption(int number) const;
    bool FirstLocaleRead() const
    {
        return m_firstLocaleRead;
    }
    // The parsed "clientconfig.xml" (none when missing or broken); the CD pickup
    // address lives at "/DATA/SETTINGS/CDADDRESS/VALUE".
    const TPXmlDocument *ClientConfig() const
    {
        return m_clientConfig.get();
    }
    // The CD pickup address formatted with "$TITLE\n$NAME $FIRSTNAME\n$ADDRESSLINE1\n$ZIP $CITY",
    // lines separated by carriage returns; empty when there is none.
    QString CDAddressText() const;

    // Derived values.
    int Protocol() const
    {
        return VENDORID.isEmpty() ? 3 : 4;
    }
    bool NewProtocol() const
    {
        return Protocol() == 4;
    }
    int CoopId() const
    {
        return COOPID == -1 ? 1 : COOPID;
    }
    int ClientType() const
    {
        return CLIENTTYPE == -1 ? 1 : CLIENTTYPE;
    }
    int LabId() const
    {
        return LABID == -1 ? 730 : LABID;
    }
    // -1 means: no group.
    int GroupId() const
    {
        return GID;
    }
    double UnitFactor() const
    {
        return CS_UNITSOFMESSUREMENTFACTOR == 0 ? 1.0 : CS_UNITSOFMESSUREMENTFACTOR;
    }
    // VERSION2, else the "perso.inf" version text (order document).
    QString VersionText() const;
    // AppName made safe to become a folder or settings name; AppName itself is for display.
    QString SafeAppName() const;

    // Every value under its key name, derived values included (for kivo-cli config).
    QJsonObject ToJson() const;

private:
    void Read();
    void ReadLocale(const TTnTIniFile &ini, bool first);
    void ReadClientConfig(const QString &path);

    std::map<int, QString> m_skinOptions;
    std::unique_ptr<TPXmlDocument> m_clientConfig;
    bool m_firstLocaleRead = false;
};

// The process-wide configuration, read on first use; recreate re-reads every file
// (after an update delivered new ones).
TIndividualization &Individualization(bool recreate = false);
// Tests: forget the configuration; the next Individualization() reads again.
void ResetIndividualization();

// "perso.inf" of the installation folder.
class TSoftwareIndividuals
{
public:
    TSoftwareIndividuals();
    QString Source; // "APP"/"Source": version text of the order document
};
TSoftwareIndividuals &SoftwareIndividuals(bool recreate = false);

// A "locale.inf" value read on demand with the plain INI reader, from the "net" copy
// when there is one, else from the installation folder ("SETTINGS"/"DEFLAND",
// "SETTINGS"/"AVAILLAND" with the default "{D,CH,A,F}").
QString LocaleValue(const QString &section, const QString &key, const QString &defaultValue);

// Reads one per-user setting (section, name); the start-up wires it to the registry.
using TUserSettingReader = std::function<QString(const QString &section, const QString &name)>;
void SetUserSettingReader(TUserSettingReader reader);
// The setting through that reader; empty while none is wired.
QString ReadUserSetting(const QString &section, const QString &name);
// The customer's e-mail: "Adress"/"EMail", else "Customer"/"CustEMailEdt".
QString CustomerEMail();
