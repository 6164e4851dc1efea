/*
 * Answers the order's two update questions against the service: whether newer dealer or product
 * configuration waits (NewFilesAvailable) and whether this client version may order
 * (VersionMayOrder). Each check builds a TUpdateRun with a view that overrides nothing, so the
 * service's versions and product list are fetched without a window of their own. The product check
 * first compares a stored MD5 of the local product list with the file's current hash. Only when
 * they differ does it download the service's list and compare the ordered products field by field.
 * The environment's callbacks carry the customer's question, the error text, the update start and
 * the silent refresh; the constructor fills in those left empty.
 */
#include "service/UUpdateCheck.h"

#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "service/UConnectivity.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceIdentity.h"
#include "service/UUpdateRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

QString Md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Reads the whole file into the hash; an unreadable file gives an empty string, which never
// matches a non-empty stored hash.
QString FileMd5Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The update view with nothing overridden, passed to every update run in this file.
class TSilentView : public IUpdateView
{
};

} // namespace

// Each callback left unset gets a default, so the methods call them without checks: versions -1,
// no dealers, no ordered products, No to every question, and no-op error, update and refresh.
TOrderUpdateCheck::TOrderUpdateCheck(TEnvironment environment) : m_env(std::move(environment))
{
    if (!m_env.CurrentProductVersion)
        m_env.CurrentProductVersion = [] { return -1; };
    if (!m_env.CurrentDealerVersion)
        m_env.CurrentDealerVersion = [] { return -1; };
    if (!m_env.WorksWithDealers)
        m_env.WorksWithDealers = [] { return false; };
    if (!m_env.OrderedProducts)
        m_env.OrderedProducts = [] { return QStringList(); };
    if (!m_env.AskYesNo)
        m_env.AskYesNo = [](const QString &) { return false; };
    if (!m_env.ShowError)
        m_env.ShowError = [](const QString &) {};
    if (!m_env.StartUpdate)
        m_env.StartUpdate = [] {};
    if (!m_env.RefreshSilently)
        m_env.RefreshSilently = [] {};
}

namespace {

// Only WorksWithDealers reaches the update run; its other hooks keep their defaults.
TUpdateHooks VersionHooks(const TOrderUpdateCheck::TEnvironment &env)
{
    TUpdateHooks hooks;
    hooks.WorksWithDealers = env.WorksWithDealers;
    return hooks;
}

} // namespace

bool TOrderUpdateCheck::newDealerAvailable()
{
    // The update run fetches the dealer list only for a client that works with dealers; for any
    // other a newer list on the service would stop every order without the run ever changing it.
    if (!m_env.WorksWithDealers())
        return false;
    TSilentView view;
    TUpdateRun run(view, VersionHooks(m_env));
    const int current = m_env.CurrentDealerVersion();
    LogFile().LogTrace(QStringLiteral("thereAreNewInfFiles"), QStringLiteral("newDealerAvailable"),
                       QStringLiteral("checking against: %1").arg(current));
    // With the default version -1, any version of 0 or more that the service reports counts as
    // newer.
    return run.getDealerVersion() > current;
}

bool TOrderUpdateCheck::newProdsAvailable()
{
    TSilentView view;
    TUpdateRun run(view, VersionHooks(m_env));
    const int current = m_env.CurrentProductVersion();
    LogFile().LogTrace(QStringLiteral("thereAreNewInfFiles"), QStringLiteral("newProdsAvailable"),
                       QStringLiteral("checking against: %1").arg(current));
    return run.getProdVersion() > current;
}

bool TOrderUpdateCheck::NewFilesAvailable()
{
    static const QString unit = QStringLiteral("thereAreNewInfFiles");
    // The SSL manager is set up on first use, before the service requests below.
    if (SSLManager().IsEmpty())
        SSLManager().Init();
    // The message is text 22004, then 22001 for dealers and 22002 for products, then 22003, with
    // 22005 as the question.
    QString message = ServiceText(22004);
    // Decided by what was found, not by comparing the texts: without language texts they are empty.
    bool newer = false;
    if (newDealerAvailable()) {
        message += ServiceText(22001);
        newer = true;
    }
    // haveOurProductsChanges runs only when newProdsAvailable is false, so its download is skipped
    // when the version already shows newer products.
    if (newProdsAvailable() || haveOurProductsChanges()) {
        message += ServiceText(22002);
        newer = true;
    }
    message += ServiceText(22003);
    if (newer) {
        LogFile().LogTrace(unit, unit, QStringLiteral("new files available"));
        // Returns true whether or not the customer agrees, so the order stops either way; a Yes
        // only starts the update.
        if (m_env.AskYesNo(message + QStringLiteral("\r\n\r\n") + ServiceText(22005)))
            m_env.StartUpdate();
        return true;
    }
    // With nothing newer the silent refresh runs, and its exception is logged and dropped so the
    // order may still go ahead.
    try {
        m_env.RefreshSilently();
    } catch (const std::exception &e) {
        LogFile().LogError(unit, QStringLiteral("refresh"), QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool TOrderUpdateCheck::VersionMayOrder()
{
    static const QString unit = QStringLiteral("mayThisVersionOrder");
    LogFile().LogTrace(unit, unit, QStringLiteral("invoked"));
    LogFile().LogTrace(unit, unit, QStringLiteral("asking for versioninf"));
    const TIndividualization &config = Individualization();
    const QString version = RequestVersion(config.SID);
    LogFile().LogTrace(unit, unit, QStringLiteral("using this:") + version);
    Connectivity().EnsureOnline();
    if (SSLManager().IsEmpty())
        SSLManager().Init();
    const QString file = Paths().DataFile(QStringLiteral("net"), QStringLiteral("UpdateF.inf"));
    int status = -1;
    try {
        // At most two attempts, each removing the answer file first so an earlier file cannot
        // supply the status; a missing or non-numeric status counts as -1 and leads to the second
        // attempt.
        for (int attempt = 0; attempt < 2 && status < 0; ++attempt) {
            QFile::remove(file);
            NQ4Manager().isValidVersion(OrderVendorId(), version,
                                        QString::number(config.Protocol()), file);
            bool ok = false;
            const int value = TUpdateRun::ReadKeyValues(file).value(QStringLiteral("status")).toInt(&ok);
            status = ok ? value : -1;
        }
    } catch (const std::exception &e) {
        LogFile().LogError(unit, unit, QString::fromLocal8Bit(e.what()));
        // Any failure of the request reaches the caller as text 437 instead of the library's
        // message.
        throw std::runtime_error(ServiceText(437).toStdString());
    }
    LogFile().LogTrace(unit, unit, QStringLiteral("got as result:%1").arg(status));
    // A status of 0 or below, including -1 after both attempts, shows text 422 and denies the
    // order.
    if (status <= 0) {
        m_env.ShowError(ServiceText(422));
        LogFile().LogTrace(unit, unit, QStringLiteral("ordering with this version will be denied!"));
        return false;
    }
    return true;
}

// Sections and keys are lower-cased, values trimmed, lines starting with ';' skipped, a UTF-8 BOM
// removed per line; lines before the first section or without a key before '=' are dropped, and a
// repeated key keeps its last value.
TOrderUpdateCheck::TIniSections TOrderUpdateCheck::ReadSections(const QString &path)
{
    TIniSections sections;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return sections;
    QString section;
    for (QByteArray raw : file.readAll().split('\n')) {
        if (raw.startsWith("\xEF\xBB\xBF"))
            raw = raw.mid(3);
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // For example "[ Prod A ]" becomes the section "prod a".
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !section.isEmpty())
            sections[section].insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return sections;
}

// A key missing on one side counts as its fallback, so a missing "dpi" equals an explicit "300"
// and a missing "price" equals an empty one; the first differing field decides.
bool TOrderUpdateCheck::ProductDiffers(const QMap<QString, QString> &local, const QMap<QString, QString> &remote)
{
    static const QList<QPair<QString, QString>> keys = [] {
        QList<QPair<QString, QString>> list;
        for (const char *key : {"price", "price1", "price2", "price3", "price4", "width", "height", "id", "id1", "id2",
                                "id3", "id4", "pgroup", "sizex", "sizey", "kat1", "kat2", "kat3", "kat4", "name"})
            list.append({QString::fromLatin1(key), QString()});
        for (const char *key : {"limit1", "limit2", "limit3", "limit4"})
            list.append({QString::fromLatin1(key), QStringLiteral("100000")});
        list += {{QStringLiteral("q1"), QStringLiteral("600000")}, {QStringLiteral("q2"), QStringLiteral("240000")},
                 {QStringLiteral("p1"), QStringLiteral("40")},     {QStringLiteral("p2"), QStringLiteral("20")},
                 {QStringLiteral("dpi"), QStringLiteral("300")},   {QStringLiteral("maxsize"), QStringLiteral("65535")},
                 {QStringLiteral("type"), QStringLiteral("standard")}, {QStringLiteral("weight"), QStringLiteral("0.00")},
                 {QStringLiteral("rounding"), QStringLiteral("1")}};
        return list;
    }();
    for (const auto &[key, fallback] : keys) {
        if (local.value(key, fallback) != remote.value(key, fallback))
            return true;
    }
    return false;
}

bool TOrderUpdateCheck::haveOurProductsChanges()
{
    const QString productList = Paths().DataFile(QStringLiteral("net"), QStringLiteral("Formate.inf"));
    // The registry name is the MD5 of the list's path in code page 1252; when the value stored
    // under it matches the file's current hash, nothing is downloaded.
    const QString recorded =
        Registry().ReadString(QStringLiteral("MD5"), Md5Of(ToCp1252(productList)), QString());
    if (!recorded.isEmpty() && recorded == FileMd5Hex(productList))
        return false;
    const QString fresh = Paths().DataFile(QStringLiteral("net"), QStringLiteral("UpdateF.inf"));
    // The list the update run would bring: the order vendor's, for the chosen shop and product line.
    TSilentView view;
    // Writes the service's product list into UpdateF.inf, the same file VersionMayOrder uses for
    // its answer.
    TUpdateRun(view, VersionHooks(m_env)).getProducts(fresh);
    const TIniSections local = ReadSections(productList);
    const TIniSections remote = ReadSections(fresh);
    // Returns the first section whose id or id1 to id4 equals the code; the sections are visited
    // in alphabetical order of their names.
    auto find = [](const TIniSections &sections, const QString &code) -> const QMap<QString, QString> * {
        for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
            for (const char *key : {"id", "id1", "id2", "id3", "id4"})
                if (it.value().value(QString::fromLatin1(key)) == code)
                    return &it.value();
        }
        return nullptr;
    };
    for (const QString &code : m_env.OrderedProducts()) {
        const QMap<QString, QString> *mine = find(local, code);
        if (!mine)
            continue;
        bool priced = false;
        const double price = mine->value(QStringLiteral("price")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&priced);
        // Products without a positive price are skipped; a comma is read as the decimal point, so
        // "1,50" gives 1.5.
        if (!priced || price <= 0)
            continue;
        const QMap<QString, QString> *theirs = find(remote, code);
        // An ordered, priced product that the service's list lacks, or that differs in any
        // compared field, counts as changed.
        if (!theirs || ProductDiffers(*mine, *theirs))
            return true;
    }
    return false;
}
