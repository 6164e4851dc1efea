/*
 * Runs the update of the client's service data and reports each step to a view. Run walks a fixed
 * order of steps: connection, host list, list versions, client version, configuration files,
 * product lines, dealer list, layouts and product list. Step marks each one busy, done or failed,
 * turns a failure into EUpdateStop and advances a progress count capped at 20. Downloads go
 * through Fetch or FetchChecked, which record in the result each file whose content changed.
 * FetchChecked stages to "<path>.new", checks it with DownloadDefect and replaces the kept file by
 * one rename. Hooks given to the constructor, with a default for each one left empty, supply
 * versions, ids and reloads.
 */
#include "service/UUpdateRun.h"

#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "catalogue/UDealerInformation.h"
#include "frame/UDealerFileLimits.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UTnTIniFile.h"
#include "frame/UUserSettings.h"
#include "layouts/ULayoutManager.h"
#include "order/UContingent.h"
#include "order/UVoucher.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "service/UConnectivity.h"
#include "service/UHttpClient.h"
#include "service/UNQ3.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cmath>
#include <filesystem>

namespace {

const QString kUnit = QStringLiteral("TWebProgDlg");

// Short form of ServiceText for the numbered status and error texts.
QString Text(int number)
{
    return ServiceText(number);
}

// The content of a file as its MD5 (empty when missing), to tell whether a download changed it.
QByteArray ContentHash(const QString &path)
{
    // A missing or unreadable file gives an empty hash, which Fetch takes as nothing having
    // arrived.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// Path of a file in the "net" data subfolder, where the service lists and answers are kept.
QString Net(const QString &name)
{
    return Paths().DataFile(QStringLiteral("net"), name);
}

void Log(const QString &step, const QString &text)
{
    LogFile().LogTrace(kUnit, step, text);
}

} // namespace

// --- seams ---------------------------------------------------------------------------------------

QString OrderVendorId()
{
    // The vendor chosen in the user settings wins; a blank or whitespace-only choice falls back to
    // the vendor of the configured client.
    const QString chosen = UserSettings().Text(TUserSetting::VendorId).trimmed();
    return chosen.isEmpty() ? NQ4Manager().ClientInfo().VendorId : chosen;
}

bool UpdateLoadProductLines(const QString &vendor, const std::function<void(const QString &)> &showError)
{
    // The lines with their contingents for this vendor and the code the customer entered: in contingent
    // mode the voucher dialog keeps it as the product line code. An error leaves the lines as they were.
    const QString lineCode = VoucherManager().ProductLineCode().trimmed();
    const QString voucherCode = lineCode.isEmpty() ? VoucherManager().Code() : lineCode;
    // The result of LoadProductLines is returned unchanged. The log line below reports the number
    // of lines known afterwards, whether or not the load succeeded.
    const bool loaded = ProductLines().LoadProductLines(
        [&] {
            try {
                // A refusal by the service is turned into a plain runtime_error carrying the
                // service's message, or "status N" when it sent none.
                return NQ4Manager().getProductlines(vendor, QString(), QString(), voucherCode);
            } catch (const TNQ4RefusedException &e) {
                // The service's reason (an unknown code) is what the customer needs to read.
                throw std::runtime_error((e.Message().isEmpty() ? QStringLiteral("status %1").arg(e.Status())
                                                                : e.Message())
                                             .toStdString());
            }
        },
        [](int number) { return Languages().Text(number); },
        [&](const QString &error) {
            // Every error is logged. When it is shown, the error replaces $REASON in text 27250,
            // matched without regard to case.
            Log(QStringLiteral("UpdateLoadProductLines"), error);
            // Only contingent mode orders by product lines; elsewhere a missing list changes nothing.
            if (showError && ProductLines().ContingentMode())
                showError(Text(27250).replace(QStringLiteral("$REASON"), error, Qt::CaseInsensitive));
        });
    Log(QStringLiteral("UpdateLoadProductLines"),
        QStringLiteral("%1 product lines known").arg(ProductLines().Lines().size()));
    return loaded;
}

void UpdateLayoutCatalogue()
{
    // The service's layout list against the installed one; new and newer layouts come in one
    // package, withdrawn ones are deleted. Layouts come only over the current order protocol.
    if (Individualization().Protocol() != 4) {
        Log(QStringLiteral("UpdateLayoutCatalogue"), QStringLiteral("no layouts over the older order protocol"));
        return;
    }
    const QString vendor = OrderVendorId();
    TLayoutUpdateSource source;
    // Both fetches use the vendor read once before the layout update starts.
    source.FetchList = [vendor](const QString &file) { NQ4Manager().getLayoutList(vendor, file); };
    source.FetchPackage = [vendor](const QString &items, const QString &file) {
        NQ4Manager().getLayout(vendor, items, file);
    };
    const bool updated = LayoutInterface().UpdateLayouts(source);
    Log(QStringLiteral("UpdateLayoutCatalogue"),
        updated ? QStringLiteral("layouts up to date") : QStringLiteral("layouts not updated"));
    // A package that failed leaves the installed layouts; the step says so, and the next run asks again.
    if (!updated && !LayoutInterface().LastError().isEmpty())
        throw std::runtime_error(("the layouts could not be installed: " + LayoutInterface().LastError()).toStdString());
}

void UpdateLegacyDealerList(const QString &outputFile)
{
    // SourceURL + "?gid=" + group + "&type=picups&kind=" + LABID; the file is replaced only by a
    // complete answer.
    static const QString step = QStringLiteral("UpdateLegacyDealerList");
    const TIndividualization &config = Individualization();
    if (config.SourceURL.trimmed().isEmpty())
        throw std::runtime_error("no dealer list address (SourceURL) in the configuration");
    const QString group = QString::number(config.GroupId());
    Log(step, QStringLiteral("invoked, group ") + group);
    // A false result from the fetch throws, which fails the step that called this function.
    if (!NQ3Manager().updateDealer(group, outputFile))
        throw std::runtime_error(("the dealer list could not be fetched: " + NQ4Manager().LastError()).toStdString());
    Log(step, QStringLiteral("complete"));
}

// --- version info ---------------------------------------------------------------------------------

bool TClientVersionInfo::UpdateAvailable(int programMajor, int programMinor) const
{
    // Only a newer service version counts: program 3.4 against service 3.5 gives true, 4.0 against
    // 3.9 gives false, and equal versions give false.
    return programMajor < MajorVersion || (programMajor == MajorVersion && programMinor < MinorVersion);
}

QString TClientVersionInfo::UpdateUrl(int programMajor) const
{
    // A program on an older major version takes the major update even when its minor number is
    // higher; an equal or newer major takes the minor update. UpdateSize picks the same way, so
    // the address and the size always belong together.
    return programMajor < MajorVersion ? MajorUpdate : MinorUpdate;
}

qint64 TClientVersionInfo::UpdateSize(int programMajor) const
{
    return programMajor < MajorVersion ? MajorSize : MinorSize;
}

// --- the run ---------------------------------------------------------------------------------------

namespace {

// Thrown to end a run as cancelled; Step passes it through without recording a failed step or
// reason.
class EUpdateCancelled : public std::runtime_error
{
public:
    EUpdateCancelled() : std::runtime_error("cancelled") {}
};

int RegistryShop()
{
    // The shop id kept in the registry; 0 when none was ever stored.
    return Registry().ReadInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), 0);
}

// The vendor whose product and dealer lists are in the data folder: a list of another vendor is
// fetched again whatever its version says.
const QString kListsSection = QStringLiteral("Start");
// The value is written only after a product list step whose download did not throw.
const QString kListsVendor = QStringLiteral("ListsVendor");

// "picupprices" of the product list's INFO section.
bool ListHasPickupPrices(const QString &path)
{
    // Only the first MiB is read. The first picupprices key inside [INFO] decides; keys outside
    // that section do not count, and a non-numeric value counts as no. For example, "picupprices =
    // 2" under [info] gives true.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool info = false;
    for (const QByteArray &raw : file.read(1 << 20).split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            info = line.compare(QLatin1String("[INFO]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (info && eq > 0 && line.left(eq).trimmed().compare(QLatin1String("picupprices"), Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed().toInt() != 0;
    }
    return false;
}

} // namespace

TUpdateRun::TUpdateRun(IUpdateView &view, TUpdateHooks hooks) : m_view(view), m_hooks(std::move(hooks))
{
    // Every empty hook gets a default, so the run calls each hook without a null check. The
    // version defaults of -1 never equal a service version that got past the Versions step, so
    // both lists are then fetched.
    if (!m_hooks.CurrentProductVersion)
        m_hooks.CurrentProductVersion = [] { return -1; };
    if (!m_hooks.CurrentDealerVersion)
        m_hooks.CurrentDealerVersion = [] { return -1; };
    if (!m_hooks.WorksWithDealers)
        m_hooks.WorksWithDealers = [] { return false; };
    if (!m_hooks.PickupId)
        m_hooks.PickupId = [] { return QString::number(RegistryShop()); };
    if (!m_hooks.ProductLine)
        m_hooks.ProductLine = [] {
            // When there is no current line (negative), an empty product line is sent.
            const int line = ProductLines().CurrentLine();
            return line < 0 ? QString() : QString::number(line);
        };
    if (!m_hooks.StorefrontId)
        m_hooks.StorefrontId = [] { return QString(); };
    if (!m_hooks.ReloadConfiguration)
        m_hooks.ReloadConfiguration = [] { Individualization(true); };
    if (!m_hooks.ReloadLanguage)
        m_hooks.ReloadLanguage = [] { Languages(QString(), true); };
    if (!m_hooks.ReloadSkin)
        m_hooks.ReloadSkin = [] {};
    if (!m_hooks.ReloadProducts)
        m_hooks.ReloadProducts = [] { return TProductReload(); };
    if (!m_hooks.DealerListChanged)
        m_hooks.DealerListChanged = [] {};
    if (!m_hooks.ReadProductInfoFlags)
        m_hooks.ReadProductInfoFlags = [](const QString &) {};
    if (!m_hooks.LoadProductLines)
        m_hooks.LoadProductLines = [view = &m_view] {
            return UpdateLoadProductLines(OrderVendorId(), [view](const QString &error) { view->ShowError(error); });
        };
    if (!m_hooks.UpdateLayouts)
        m_hooks.UpdateLayouts = [] { UpdateLayoutCatalogue(); };
    if (!m_hooks.LegacyDealerList)
        m_hooks.LegacyDealerList = [](const QString &file) { UpdateLegacyDealerList(file); };
    if (!m_hooks.ProgramVersion)
        m_hooks.ProgramVersion = [] {
            // Only the first two dotted parts count: "4.2.17" gives (4, 2), and a missing or
            // non-numeric part gives 0.
            const QStringList parts = ProgramVersion().split(QLatin1Char('.'));
            return qMakePair(parts.value(0).toInt(), parts.value(1).toInt());
        };
}

QString TUpdateRun::VendorId() const
{
    return OrderVendorId();
}

void TUpdateRun::Advance(int by)
{
    // Progress never goes past 20, the total shown; at 19, Advance(2) shows 20 of 20.
    m_progress = std::min(20, m_progress + by);
    m_view.Progress(m_progress, 20);
}

void TUpdateRun::Status(int textNumber)
{
    // Each status text also moves the progress on by one.
    m_view.Status(Text(textNumber));
    Advance();
}

void TUpdateRun::Step(TUpdateStep step, const std::function<void()> &work)
{
    // Cancellation is checked before the work and again after it. A cancel during a step therefore
    // ends the run before the next step begins, and that step is not marked done.
    if (m_cancel)
        throw EUpdateCancelled();
    m_view.StepMark(step, TUpdateMark::Busy);
    try {
        work();
    } catch (const EUpdateCancelled &) {
        m_view.StepMark(step, TUpdateMark::Failed);
        throw;
    } catch (const std::exception &e) {
        m_view.StepMark(step, TUpdateMark::Failed);
        m_result.FailedStep = step;
        m_result.FailureReason = QString::fromLocal8Bit(e.what());
        LogFile().LogError(kUnit, QStringLiteral("Step"), m_result.FailureReason);
        throw EUpdateStop(e.what());
    }
    if (m_cancel)
        throw EUpdateCancelled();
    m_view.StepMark(step, TUpdateMark::Done);
    // Only a finished step advances the progress; failed and skipped steps do not.
    Advance();
}

void TUpdateRun::Skip(TUpdateStep step)
{
    m_view.StepMark(step, TUpdateMark::Skipped);
}

void TUpdateRun::Fetch(const QString &path, const std::function<void()> &download)
{
    // The hashes before and after decide whether the path counts as changed. A file that appears
    // counts; one that is unchanged, or gone afterwards, does not.
    const QByteArray before = ContentHash(path);
    download();
    const QByteArray after = ContentHash(path);
    if (!after.isEmpty() && after != before) {
        m_result.Changed.append(path);
        Log(QStringLiteral("Fetch"), QStringLiteral("changed: ") + path);
    }
}

void TUpdateRun::FetchChecked(const QString &path, const std::function<void(const QString &)> &download,
                              const std::function<QString(const QString &)> &check)
{
    // The download goes beside the kept file, so a broken answer never overwrites it.
    const QString staged = path + QStringLiteral(".new");
    QFile::remove(staged);
    struct TRemove
    {
        QString Path;
        // The guard deletes the staged file on every exit, thrown or not. After the rename that
        // file no longer exists, and the removal does nothing.
        ~TRemove() { QFile::remove(Path); }
    } leftover{staged};
    download(staged);
    if (!QFileInfo(staged).isFile())
        return; // nothing arrived; the request said why
    // A caller's check replaces DownloadDefect; an empty result means the file is accepted.
    const QString defect = check ? check(staged) : DownloadDefect(path, staged);
    if (!defect.isEmpty()) {
        LogFile().LogError(kUnit, QStringLiteral("FetchChecked"), path + QStringLiteral(" kept: ") + defect);
        // The kept file stays as it was, and the message names the file, e.g. "Formate.inf: the
        // file is empty".
        throw std::runtime_error((QFileInfo(path).fileName() + QStringLiteral(": ") + defect).toStdString());
    }
    // Both hashes are taken before the rename. Equal content still replaces the file but is not
    // recorded as changed.
    const QByteArray before = ContentHash(path);
    const QByteArray after = ContentHash(staged);
    // One rename: a reader sees the old file or the new one, never a mix or none.
    std::error_code error;
    // std::filesystem::rename replaces an existing target; the names are encoded as the file
    // system expects them.
    std::filesystem::rename(QFile::encodeName(staged).toStdString(), QFile::encodeName(path).toStdString(), error);
    if (error)
        throw std::runtime_error((path + QStringLiteral(" cannot be replaced: ") +
                                  QString::fromLocal8Bit(error.message().c_str()))
                                     .toStdString());
    if (after != before) {
        m_result.Changed.append(path);
        Log(QStringLiteral("Fetch"), QStringLiteral("changed: ") + path);
    }
}

namespace {

QString TooLarge(qint64 size, qint64 limit)
{
    // The limit is shown in whole MB: a limit of 3,145,728 bytes reads as 3 MB.
    return QStringLiteral("%1 bytes, more than the %2 MB such a file may have").arg(size).arg(limit >> 20);
}

QString ProductListDefect(const QString &path)
{
    // Counted on the lines before the list is read: a list of 200,000 products took 790 MB.
    const QFileInfo info(path);
    if (info.size() > DealerFileLimits::ProductListBytes)
        return TooLarge(info.size(), DealerFileLimits::ProductListBytes);
    const TTnTIniFile ini(path);
    int products = 0;
    // Sections "1", "2", ... are counted while each has an id of at least 1. Counting stops one
    // past the limit, so an oversized list is spotted without reading it all. With a limit of 500,
    // a list of 501 products stops at 501 and is refused.
    while (products <= DealerFileLimits::Products &&
           ini.ReadInteger(QString::number(products + 1), QStringLiteral("id"), 0) >= 1)
        ++products;
    // A list whose section "1" has no id counts as 0 products.
    if (products == 0)
        return QStringLiteral("the product list has no print format");
    if (products > DealerFileLimits::Products)
        return QStringLiteral("the product list has more than %1 products").arg(DealerFileLimits::Products);
    return {};
}

QString LanguageFileDefect(const QString &path)
{
    const QFileInfo info(path);
    if (info.size() > DealerFileLimits::LanguageFileBytes)
        return TooLarge(info.size(), DealerFileLimits::LanguageFileBytes);
    // The file passes at its first line whose key is a number of 0 or more, such as "120=Cancel".
    // Lines like "-5=x" or "abc=x" do not count.
    for (const QString &line : LoadTextLines(path)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        bool number = false;
        if (eq > 0 && line.left(eq).trimmed().toInt(&number) >= 0 && number)
            return {};
    }
    return QStringLiteral("no language texts");
}

} // namespace

QString TUpdateRun::DownloadDefect(const QString &keptPath, const QString &downloaded)
{
    const QFileInfo info(downloaded);
    if (!info.isFile())
        return QStringLiteral("nothing was downloaded");
    // The checks are chosen by the kept file's name in lower case, not by the staged name that
    // ends in .new.
    const QString name = QFileInfo(keptPath).fileName().toLower();
    // An empty file is refused for every kind, before the name is looked at.
    if (info.size() == 0)
        return QStringLiteral("the file is empty");
    if (name == QLatin1String("formate.inf"))
        return ProductListDefect(downloaded);
    if (name == QLatin1String("lang.def"))
        return LanguageFileDefect(downloaded);
    if (name == QLatin1String("haendler.inf")) {
        if (info.size() > DealerFileLimits::ListFileBytes)
            return TooLarge(info.size(), DealerFileLimits::ListFileBytes);
        return LoadShops(downloaded).isEmpty() ? QStringLiteral("the dealer list names no shop") : QString();
    }
    if (name.endsWith(QLatin1String(".xml"))) {
        if (info.size() > DealerFileLimits::ListFileBytes)
            return TooLarge(info.size(), DealerFileLimits::ListFileBytes);
        TPXmlParser parser;
        if (!parser.ParseFile(downloaded) || !parser.Document() || !parser.Document()->Root())
            return QStringLiteral("not a readable XML document: ") + parser.ErrorText();
        return {};
    }
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".png")) ||
        name.endsWith(QLatin1String(".bmp"))) {
        if (info.size() > DealerFileLimits::PictureBytes)
            return TooLarge(info.size(), DealerFileLimits::PictureBytes);
        // The picture must be in a format the reader knows and have a valid, non-empty size; the
        // image itself is not decoded here.
        QImageReader reader(downloaded);
        const QSize size = reader.size();
        if (!reader.canRead() || !size.isValid() || size.isEmpty())
            return QStringLiteral("not a readable picture");
        return {};
    }
    // Files with any other name are accepted once they are not empty.
    return {};
}

TUpdateRunResult TUpdateRun::Run()
{
    Log(QStringLiteral("Run"), QStringLiteral("invoked"));
    // The result, progress and abort flag are reset so one TUpdateRun can run again. m_cancel,
    // m_forced and m_dealerChoice keep their values.
    m_result = TUpdateRunResult();
    m_progress = 0;
    m_abort = false;
    for (int i = 0; i < int(TUpdateStep::Count); ++i)
        m_view.StepMark(TUpdateStep(i), TUpdateMark::None);
    m_view.Progress(0, 20);
    // The configuration is read again during the run: never hold on to it.
    const int protocol = Individualization().Protocol();
    int dealerVersion = -1;
    int productVersion = -1;
    // The lists in the data folder came from another vendor (a storefront was chosen or given up).
    const QString vendor = VendorId();
    // With no vendor recorded, the configured client vendor is assumed. For example, after
    // storefront vendor B was chosen over a configured A, the run reads A, finds a difference and
    // fetches all lists again.
    const bool vendorChanged =
        Registry().ReadString(kListsSection, kListsVendor, NQ4Manager().ClientInfo().VendorId) != vendor;
    if (vendorChanged)
        Log(QStringLiteral("Run"), QStringLiteral("lists of another vendor, fetching those of ") + vendor);
    bool pickupPrices = false;
    bool dealerChanged = false;

    try {
        Step(TUpdateStep::Connect, [&] {
            if (Connectivity().AdvancedConnectToInternet(500))
                throw std::runtime_error("not online");
            if (!Connectivity().IsServiceReachable())
                throw std::runtime_error("the data centre does not answer");
        });
        Step(TUpdateStep::HostList, [&] {
            if (!SSLManager().Init())
                throw std::runtime_error("no service host list");
        });
        Step(TUpdateStep::Versions, [&] {
            // Both versions are read first. If either is below 0, meaning no answer came in two
            // attempts, the step fails.
            dealerVersion = getDealerVersion();
            productVersion = getProdVersion();
            if (dealerVersion < 0 || productVersion < 0)
                throw std::runtime_error("no list version from the service");
        });
        Step(TUpdateStep::ClientVersion, [&] {
            const QString file = Net(QStringLiteral("Update.inf"));
            // The old file is removed first, so only a fresh answer passes the check below. Errors
            // of the fetch itself are only logged, because the missing file reports them.
            QFile::remove(file);
            try {
                NQ4Manager().getClientVersionInfo(VendorId(), QString::number(protocol), file);
            } catch (const std::exception &e) {
                LogFile().LogError(kUnit, QStringLiteral("getClientVersionInfo"), QString::fromLocal8Bit(e.what()));
            }
            if (!QFileInfo(file).isFile()) {
                m_view.ShowError(Text(1421));
                throw std::runtime_error("no Update.inf");
            }
            m_result.VersionInfo = ReadClientVersionInfo(file);
            const QPair<int, int> program = m_hooks.ProgramVersion();
            m_result.ProgramUpdateAvailable = m_result.VersionInfo.UpdateAvailable(program.first, program.second);
            if (!m_result.VersionInfo.History.isEmpty() && Individualization().CS_UPDATEHISTFILE) {
                // Errors ignored: the history is a courtesy.
                Fetch(HistoryFile(), [&] { SendRequestFile(m_result.VersionInfo.History, HistoryFile()); });
            }
        });
        Step(TUpdateStep::ConfigFiles, [&] { ConfigFiles(); });
        Step(TUpdateStep::ProductLines, [&] {
            Status(13008);
            // A failed product line load ends the run only in contingent mode. m_abort makes Run
            // end it as aborted, without the general error text.
            if (!m_hooks.LoadProductLines() && Individualization().CS_KONTINGENTMODE) {
                m_abort = true;
                throw std::runtime_error("the product lines could not be loaded");
            }
            // The product list's INFO flags; errors ignored.
            const QString flags = Net(QStringLiteral("UpdateF.inf"));
            try {
                // The answer goes to UpdateF.inf, the same file getDealerVersion used for the
                // dealer list version in the Versions step.
                getProducts(flags);
                m_hooks.ReadProductInfoFlags(flags);
                pickupPrices = ListHasPickupPrices(flags);
            } catch (const std::exception &e) {
                LogFile().LogError(kUnit, QStringLiteral("getProducts"), QString::fromLocal8Bit(e.what()));
            }
        });
        // The service's product list decides as well: the first run has none loaded yet.
        const bool dealers = m_hooks.WorksWithDealers() || pickupPrices;
        // A forced run fetches the dealer list even for a client that works without dealers.
        const bool fetchDealers =
            (dealers && (dealerVersion != m_hooks.CurrentDealerVersion() || vendorChanged)) || m_forced;
        // The step also runs when only a dealer choice is pending and nothing needs downloading,
        // so the customer can choose a shop.
        if (fetchDealers || (dealers && m_dealerChoice)) {
            Step(TUpdateStep::DealerList, [&] {
                m_view.Status(Text(13012));
                if (fetchDealers) {
                    const QString file = Net(QStringLiteral("Haendler.inf"));
                    // Over the current order protocol the pickups come from the service; older
                    // protocols use the legacy list from the configured address.
                    FetchChecked(file, [&](const QString &target) {
                        if (protocol == 4)
                            NQ4Manager().getPickups(VendorId(), target);
                        else
                            m_hooks.LegacyDealerList(target);
                    });
                    // DealerListChanged and the reload flag follow any FetchChecked that did not
                    // throw, including one where nothing arrived.
                    m_hooks.DealerListChanged();
                    m_result.DealersReloaded = true;
                }
                // The dealer prices follow the chosen shop: choose one before they are downloaded.
                if (dealers && m_dealerChoice) {
                    const int before = RegistryShop();
                    int taken = 0;
                    m_result.DealerChoice = ChooseDealer(true, *m_dealerChoice, &taken);
                    Log(QStringLiteral("ChooseDealer"), QStringLiteral("choice %1, shop %2")
                                                             .arg(int(m_result.DealerChoice))
                                                             .arg(RegistryShop()));
                    if (m_result.DealerChoice == TDealerChoice::Cancelled)
                        throw EUpdateCancelled();
                    // If the shop differs afterwards, the product list step below runs, because
                    // the list's prices follow the shop.
                    dealerChanged = RegistryShop() != before;
                }
            });
        } else {
            Skip(TUpdateStep::DealerList);
        }
        // A failed layout step keeps the installed layouts and is reported at the end; the product
        // list still comes, so that a broken package never leaves the client without products.
        bool layoutsFailed = false;
        try {
            Step(TUpdateStep::Layouts, [&] {
                Status(13009);
                m_hooks.UpdateLayouts();
            });
        } catch (const EUpdateStop &) {
            layoutsFailed = true;
        }
        if (productVersion != m_hooks.CurrentProductVersion() || m_forced || vendorChanged || dealerChanged) {
            Step(TUpdateStep::ProductList, [&] {
                const QString file = Net(QStringLiteral("Formate.inf"));
                // The fingerprint the check before an order compares is that of the kept list; a
                // failed or refused download makes that check compare the lists (as "-1" always did).
                const auto fingerprint = [&](const QString &value) {
                    // The registry key is the MD5 of the list's path in code page 1252. The value
                    // is the content hash of the kept list.
                    Registry().WriteString(QStringLiteral("MD5"),
                                           QString::fromLatin1(QCryptographicHash::hash(ToCp1252(file),
                                                                                        QCryptographicHash::Md5)
                                                                   .toHex()),
                                           value);
                    Registry().Flush();
                };
                try {
                    FetchChecked(file, [&](const QString &target) { getProducts(target); });
                } catch (...) {
                    fingerprint(QStringLiteral("-1"));
                    throw;
                }
                // When FetchChecked did not throw, the fingerprint is that of the file now on disk
                // and the vendor of the lists is recorded. This includes the case where nothing
                // arrived.
                fingerprint(QString::fromLatin1(ContentHash(file)));
                Registry().WriteString(kListsSection, kListsVendor, vendor);
                Registry().Flush();
                const TProductReload reload = m_hooks.ReloadProducts();
                m_result.ProductsReloaded = true;
                // An exhausted contingent clears the current line, marks the run aborted and fails
                // the step; the downloaded list stays in place.
                if (reload.ContingentExhausted) {
                    ProductLines().SetCurrentLine(-1);
                    m_abort = true;
                    throw EContingentExhausted("the contingent is used up");
                }
                if (!reload.Error.isEmpty()) {
                    m_view.ShowError(reload.Error);
                    throw std::runtime_error(reload.Error.toStdString());
                }
                if (!reload.HasPrintFormat)
                    throw std::runtime_error("the product list has no print format");
            });
        } else {
            Skip(TUpdateStep::ProductList);
        }
        // This is thrown only after the product list step, so a layouts failure is reported last.
        // FailureReason keeps the text Step recorded for the layouts.
        if (layoutsFailed) {
            m_result.FailedStep = TUpdateStep::Layouts;
            throw EUpdateStop("the layouts could not be installed");
        }
    } catch (const EUpdateCancelled &) {
        Log(QStringLiteral("Run"), QStringLiteral("cancelled"));
        // A cancelled run returns without an error message; files changed before the cancel stay
        // listed in Changed.
        m_result.Outcome = TUpdateRunResult::Cancelled;
        return m_result;
    } catch (const EUpdateStop &) {
        if (m_abort) {
            m_result.Outcome = TUpdateRunResult::Aborted;
        } else {
            m_view.ShowError(Text(21375));
            m_result.Outcome = TUpdateRunResult::Failed;
        }
        Log(QStringLiteral("Run"), QStringLiteral("failed: ") + m_result.FailureReason);
        return m_result;
    }
    m_view.Progress(20, 20);
    m_result.Outcome = TUpdateRunResult::Succeeded;
    Log(QStringLiteral("Run"), QStringLiteral("complete, %1 files changed").arg(m_result.Changed.size()));
    return m_result;
}

void TUpdateRun::ConfigFiles()
{
    // Read at each use: the locale step loads a new configuration.
    auto config = []() -> const TIndividualization & { return Individualization(); };
    // The protocol, language and vendor are read once, before the locale step may reload the
    // configuration. Only the flags are read again through config().
    const bool nq4 = config().Protocol() == 4;
    const QString language = NQ4Manager().ClientInfo().Language;
    const QString v = VendorId();

    // Additional files, logo and banner.
    Status(13001);
    if (nq4 && !AdditionalFiles())
        throw std::runtime_error("the additional files list could not be read");
    const QString img = Paths().DataSubfolder(QStringLiteral("files/img"));
    bool pictureChanged = false;
    if (config().CS_UPDATELOGO && config().DownloadConfigFiles && nq4) {
        const QString logo = img + QStringLiteral("dealerlogo.jpg");
        const int before = m_result.Changed.size();
        try {
            // The service client's error dialog is turned off before the logo is fetched.
            NQ4Manager().ShowErrorDialog = false;
            FetchChecked(logo, [&](const QString &target) { NQ4Manager().getDealerLogo(v, 0, target); });
        } catch (const std::exception &e) {
            // A missing logo leaves the skin's own picture.
            LogFile().LogError(kUnit, QStringLiteral("getDealerLogo"), QString::fromLocal8Bit(e.what()));
        }
        // A picture counts as changed when its fetch added an entry to Changed. The skin is then
        // reloaded once for both pictures.
        pictureChanged |= m_result.Changed.size() != before;
    }
    if (config().CS_UPDATEBANNER && config().DownloadConfigFiles && nq4) {
        const QString banner = img + QStringLiteral("banner.jpg");
        const int before = m_result.Changed.size();
        try {
            FetchChecked(banner, [&](const QString &target) { NQ4Manager().getDealerLogo(v, 1, target); });
        } catch (const std::exception &e) {
            LogFile().LogError(kUnit, QStringLiteral("getDealerLogo"), QString::fromLocal8Bit(e.what()));
        }
        // Unlike the logo, the banner is required: if no banner file exists after the attempt, the
        // configuration step fails. An old banner kept after a refused download still passes.
        if (!QFileInfo(banner).isFile())
            throw std::runtime_error("no banner");
        pictureChanged |= m_result.Changed.size() != before;
    }
    if (pictureChanged)
        m_hooks.ReloadSkin();
    // The pictures account for two progress points; the status text before them accounts for one
    // more.
    Advance(2);

    Status(13003);
    if (config().DownloadConfigFiles)
        LocaleAndConfiguration();
    Advance();

    Status(13002);
    if (config().DownloadConfigFiles) {
        const QString file = Net(QStringLiteral("lang.def"));
        const int before = m_result.Changed.size();
        // The language is reloaded only when lang.def actually changed.
        FetchChecked(file, [&](const QString &target) { NQ4Manager().getLangDef(QString(), v, language, target); });
        if (m_result.Changed.size() != before)
            m_hooks.ReloadLanguage();
    }

    Status(13004);
    if (config().CS_UPDATEAGB && config().DownloadConfigFiles) {
        const QString file = Paths().DataFile(QStringLiteral("text"), QStringLiteral("agb.html"));
        FetchChecked(file, [&](const QString &target) { NQ4Manager().getTermsAndConditions(v, language, target); });
    }

    // The fees need protocol 4. Under an older protocol the configuration step fails here, after
    // the language and terms have been fetched.
    Status(13010);
    if (!nq4)
        throw std::runtime_error("the fees need the current order protocol");
    {
        const QString file = Net(QStringLiteral("Fees.xml"));
        FetchChecked(file, [&](const QString &target) { NQ4Manager().getFEEs(v, target); });
    }
    if (nq4) {
        Status(13005);
        if (config().CS_UPDATEAVAILABLELANGUAGES) {
            const QString file = Net(QStringLiteral("langs.xml"));
            FetchChecked(file, [&](const QString &target) { NQ4Manager().getLanguages(v, target); });
        }
        Status(13006);
        if (config().CS_UPDAETAVAILABLECOUNTRIES) {
            const QString file = Net(QStringLiteral("land.xml"));
            FetchChecked(file, [&](const QString &target) { NQ4Manager().getAvailCountries(v, target); });
        }
        const QString storefront = m_hooks.StorefrontId();
        // Storefront infos are fetched only when a storefront id is given; the default hook gives
        // none.
        if (config().CS_UPDATESTOREFRONTINFOS && !storefront.isEmpty()) {
            const QString file = Net(QStringLiteral("sfi.xml"));
            FetchChecked(file, [&](const QString &target) { NQ4Manager().getStorefrontInfos(v, storefront, target); });
        }
        Status(13007);
        RegisterOnce();
    }
}

bool TUpdateRun::AdditionalFiles()
{
    const QString folder = Paths().DataSubfolder(QStringLiteral("files"));
    const QString list = folder + QStringLiteral("addfiles.html");
    const QString v = VendorId();
    NQ4Manager().ShowErrorDialog = false;
    // Id 0 fetches the list itself into addfiles.html; each listed file is then fetched by its own
    // id.
    NQ4Manager().getAdditionalFiles(v, 0, list);
    TPXmlParser parser;
    // A list that cannot be parsed counts as a failure. A list without /DATA/FILES is taken as
    // naming no files.
    if (!parser.ParseFile(list) || !parser.Document())
        return false;
    const TPXmlNode *files = parser.Document()->NodeAt(QStringLiteral("/DATA/FILES"));
    if (!files)
        return true;
    for (const TPXmlNode *entry : files->Children(QStringLiteral("FILE"))) {
        const QString name = entry->GetValue(QStringLiteral("NAME"));
        if (name.isEmpty())
            continue;
        // A name that could lead outside the files folder is logged and skipped; it does not fail
        // the step.
        const QString path = ConfinedPath(folder, name);
        if (path.isEmpty()) {
            LogFile().LogError(kUnit, QStringLiteral("AdditionalFiles"), QStringLiteral("refused file name: ") + name);
            continue;
        }
        bool numeric = false;
        const int id = entry->GetValue(QStringLiteral("ID")).toInt(&numeric);
        const QString md5 = entry->GetValue(QStringLiteral("MD5")).trimmed().toLower();
        // Entries without a positive numeric id are skipped. So are files whose content already
        // has the listed MD5, compared as lower-case hex.
        if (!numeric || id <= 0 || ContentHash(path) == md5.toLatin1())
            continue;
        // The subfolders a name asks for are created before the download, because the staged file
        // is written beside the target.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Their content is the dealer's own (any kind of file): written beside and renamed, not read.
        // A listed MD5 that differs only means the file is fetched again next time.
        FetchChecked(
            path,
            [&](const QString &target) {
                NQ4Manager().ShowErrorDialog = false;
                NQ4Manager().getAdditionalFiles(v, id, target);
            },
            [](const QString &) { return QString(); });
    }
    return true;
}

void TUpdateRun::LocaleAndConfiguration()
{
    const QString update = Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("update.inf"));
    QFile::remove(update);
    NQ4Manager().getLocaleInf(VendorId(), update);
    QFile file(update);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        // A short answer is an error page or a cut-off file, not a locale.
        if (bytes.count('\n') + (bytes.endsWith('\n') ? 0 : 1) > 150) {
            const QString locale = Net(QStringLiteral("locale.inf"));
            // The file is written through QSaveFile inside Fetch, so a failed write leaves the old
            // locale.inf in place and a changed one is recorded.
            Fetch(locale, [&] {
                QSaveFile target(locale);
                if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit())
                    throw std::runtime_error("locale.inf cannot be written");
            });
        }
        // Once read, the temporary answer is removed, whether it was used or not.
        QFile::remove(update);
    }
    if (Individualization().Protocol() == 4) {
        const QString file = Net(QStringLiteral("clientconfig.xml"));
        FetchChecked(file, [&](const QString &target) { NQ4Manager().getStorefrontSettings(VendorId(), target); });
    }
    // The configuration is reloaded even when neither file arrived, and the result reports the
    // reload.
    m_hooks.ReloadConfiguration();
    m_result.ConfigurationReloaded = true;
}

void TUpdateRun::RegisterOnce()
{
    // Registration happens once per installation. The flag is set only after registerClient
    // returns, so a failed attempt is logged and tried again on the next run.
    if (Registry().ReadInteger(QStringLiteral("Start"), QStringLiteral("UPDATESDONE"), 0) != 0)
        return;
    try {
        // Registered under the configured vendor, whatever storefront orders go to.
        NQ4Manager().registerClient(NQ4Manager().ClientInfo().VendorId);
        Registry().WriteInteger(QStringLiteral("Start"), QStringLiteral("UPDATESDONE"), 1);
        Registry().Flush();
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, QStringLiteral("registerClient"), QString::fromLocal8Bit(e.what()));
    }
}

// --- versions ----------------------------------------------------------------------------------------

void TUpdateRun::getProducts(const QString &file)
{
    NQ4Manager().getProducts(VendorId(), m_hooks.PickupId(), m_hooks.ProductLine(), file);
}

int TUpdateRun::getDealerVersion()
{
    static const QString step = QStringLiteral("getDealerVersion");
    Log(step, QStringLiteral("invoked"));
    int result = -1;
    const QString file = Net(QStringLiteral("UpdateF.inf"));
    try {
        // At most two attempts are made, and the loop ends at the first version read. A file
        // without a version key reads as 0; that ends the loop and is not below 0, so the run goes
        // on with version 0.
        for (int attempt = 0; attempt < 2 && result < 0; ++attempt) {
            QFile::remove(file);
            NQ4Manager().getPickupListVersion(VendorId(), file);
            if (!QFileInfo(file).isFile()) {
                Log(step, QStringLiteral("UpdateF.inf does not exist"));
                continue;
            }
            result = ReadKeyValues(file).value(QStringLiteral("version")).trimmed().toInt();
            Log(step, QStringLiteral("Version: %1").arg(result));
        }
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, step, QString::fromLocal8Bit(e.what()));
        // Any exception from the service becomes EUpdateStop with text 437.
        throw EUpdateStop(Text(437).toStdString());
    }
    Log(step, QStringLiteral("complete"));
    return result;
}

int TUpdateRun::getProdVersion()
{
    static const QString step = QStringLiteral("getProdVersion");
    Log(step, QStringLiteral("invoked"));
    int result = -1;
    const QString file = Net(QStringLiteral("UpdateH.inf"));
    try {
        for (int attempt = 0; attempt < 2 && result < 0; ++attempt) {
            QFile::remove(file);
            // The pickup id is sent only for clients that work with dealers; otherwise the version
            // asked for is the one without a pickup.
            const QString pickup = m_hooks.WorksWithDealers() ? m_hooks.PickupId() : QString();
            NQ4Manager().getProductListVersion(VendorId(), pickup, m_hooks.ProductLine(), file);
            if (!QFileInfo(file).isFile())
                continue;
            result = ReadKeyValues(file).value(QStringLiteral("version")).trimmed().toInt();
            Log(step, QStringLiteral("Version=%1").arg(result));
        }
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, step, QString::fromLocal8Bit(e.what()));
        throw EUpdateStop(Text(437).toStdString());
    }
    Log(step, QStringLiteral("complete"));
    return result;
}

// --- helpers -----------------------------------------------------------------------------------------

bool TUpdateRun::SendRequestFile(const QString &url, const QString &file)
{
    static const QString step = QStringLiteral("SendRequestFile");
    LogFile().LogTrace(QStringLiteral("TBasicNewWebProgDlg"), step, url + QStringLiteral(" --> ") + file);
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LogFile().LogError(QStringLiteral("TBasicNewWebProgDlg"), step, QStringLiteral("refused address: ") + url);
        return false;
    }
    const QString full = url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                         BuildServiceQuery();
    try {
        std::unique_ptr<THttpClient> client = CreateServiceHttpClient();
        THttpClient *raw = client.get();
        // Every progress report goes to the view. Once m_cancel is set, the client is told to
        // cancel through the raw pointer, which the unique_ptr keeps alive for the call.
        client->SetProgressHandler([this, raw](qint64, qint64, qint64 received, qint64 total) {
            m_view.Download(received, total);
            if (m_cancel)
                raw->Cancel();
        });
        const THttpResponse response = client->Get(full, file);
        // Success is reported only when the response was saved to the file; otherwise false goes
        // back to the caller.
        if (!response.SavedToFile) {
            LogFile().LogError(QStringLiteral("TBasicNewWebProgDlg"), step,
                               QStringLiteral("HTTP status %1, %2 kept").arg(response.Status).arg(file));
            return false;
        }
    } catch (const std::exception &e) {
        LogFile().LogError(QStringLiteral("TBasicNewWebProgDlg"), step, QString::fromLocal8Bit(e.what()));
        return false;
    }
    LogFile().LogTrace(QStringLiteral("TBasicNewWebProgDlg"), step, QStringLiteral("complete"));
    return true;
}

QMap<QString, QString> TUpdateRun::ReadKeyValues(const QString &path)
{
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // Small lists; a larger answer is not one of them.
    const QByteArray bytes = file.read(1 << 20);
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without "=", lines starting with "=", section headers and ";" comments are
        // skipped. Section names are ignored, so keys are looked up across the whole file.
        if (eq <= 0 || line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char(';')))
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        // The first occurrence wins: "Version=3" followed by "version=4" gives version 3.
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

TClientVersionInfo TUpdateRun::ReadClientVersionInfo(const QString &path)
{
    const QMap<QString, QString> values = ReadKeyValues(path);
    TClientVersionInfo info;
    // Read tells whether the file existed; missing keys read as 0 or as empty.
    info.Read = QFileInfo(path).isFile();
    info.MajorVersion = values.value(QStringLiteral("majorversion")).toInt();
    info.MinorVersion = values.value(QStringLiteral("minorversion")).toInt();
    info.MajorUpdate = values.value(QStringLiteral("majorupdate"));
    info.MinorUpdate = values.value(QStringLiteral("minorupdate"));
    info.MajorSize = values.value(QStringLiteral("majorsize")).toLongLong();
    info.MinorSize = values.value(QStringLiteral("minorsize")).toLongLong();
    info.History = values.value(QStringLiteral("history"));
    return info;
}

QString TUpdateRun::ConfinedPath(const QString &folder, const QString &name)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // Absolute names, backslashes, drive letters and any colon are refused before the name is
    // split.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(drive) || name.contains(QLatin1Char(':')))
        return QString();
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // Empty, ".", ".." and blank parts are refused, for example in "a//b", "../x" and "a/ /b".
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.trimmed().isEmpty())
            return QString();
    }
    QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    // The cleaned path must still lie below the cleaned folder.
    if (!path.startsWith(base + QLatin1Char('/')))
        return QString();
    // A link planted inside the folder must not lead the download outside it either.
    const QString real = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. For a subfolder not yet created,
    // this check is skipped and only the textual check above holds.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    if (!real.isEmpty() && !realBase.isEmpty() && real != realBase && !real.startsWith(realBase + QLatin1Char('/')))
        return QString();
    // An existing link at the target itself is refused as well.
    if (QFileInfo(path).isSymLink())
        return QString();
    return path;
}

QString TUpdateRun::HistoryBefore(const QString &history, int major, int minor)
{
    // Returns the text before the first "Version major.minor" marker; with major 3 and minor 2
    // that is everything before "Version 3.2". Without the marker the whole history is returned.
    const QString marker = QStringLiteral("Version %1.%2").arg(major).arg(minor);
    const qsizetype at = history.indexOf(marker);
    return at < 0 ? history : history.left(at);
}

QString TUpdateRun::HistoryFile()
{
    return Paths().DataFolder() + QStringLiteral("History.txt");
}
