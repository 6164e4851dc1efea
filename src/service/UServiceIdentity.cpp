/*
 * Gathers the client identity that goes with order-service requests from the configuration, the
 * user settings and the catalogue, and rewrites version texts as four dot-separated numbers.
 */
#include "service/UServiceIdentity.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"

#include <QRegularExpression>

namespace {

QString FourNumbers(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QStringList parts;
    auto it = number.globalMatch(text);
    while (it.hasNext() && parts.size() < 4)
        parts.append(QString::number(it.next().captured().toLongLong()));
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.join(QLatin1Char('.'));
}

} // namespace

QString ProgramVersion()
{
    return FourNumbers(QStringLiteral(KIVO_VERSION));
}

QString RequestVersion(const QString &sid)
{
    if (sid.trimmed().isEmpty())
        return ProgramVersion();
    const qsizetype colon = sid.indexOf(QLatin1Char(':'));
    return FourNumbers(colon >= 0 ? sid.mid(colon + 1) : sid);
}

TNQ4ClientInfo CurrentServiceIdentity()
{
    const TIndividualization &config = Individualization();
    TNQ4ClientInfo info;
    info.VendorId = config.VENDORID;
    info.ClientTypeRaw = config.CLIENTTYPE;
    info.CoopIdRaw = config.COOPID;
    info.LabIdRaw = config.LABID;
    // A GroupId of -1 is sent as an empty text.
    info.GroupId = config.GroupId() == -1 ? QString() : QString::number(config.GroupId());
    info.Version = RequestVersion(config.SID);
    info.Engine = ProgramVersion();
    info.Version2 = config.VERSION2;
    // The language the user chose ("Options"/"LANG"), else the configured one.
    info.Language = ReadUserSetting(QStringLiteral("Options"), QStringLiteral("LANG"));
    if (info.Language.isEmpty())
        info.Language = config.CS_CLIENTLANGUAGE;
    // The price list's currency comes first; the configured currency name is used only when the
    // price list has none.
    info.Currency = Catalogue().Info().Currency;
    if (info.Currency.isEmpty())
        info.Currency = config.CurrencyName;
    info.CustomerEMail = CustomerEMail();
    info.DataCenter = config.CS_DATACENTER;
    info.NameCat = config.CS_NAMECAT;
    return info;
}

QString ServiceText(int number)
{
    return Languages().Text(number);
}
