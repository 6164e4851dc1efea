#pragma once

#include "catalogue/UDealerInformation.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <stdexcept>

// The update run: brings the local copies of what the order service decides (lists, configuration,
// texts, terms, logo and banner, additional files, product and dealer lists) up to date, step by
// step, and finds out whether a newer program exists. It runs off the interface thread; what it
// shows goes through IUpdateView, what it needs from the main window through TUpdateHooks (both
// are called on the run's thread; the dialog forwards them to the interface thread).

// The steps with a mark in the update dialog, in the order they run.
enum class TUpdateStep
{
    Connect,       // online and the data centre reachable
    HostList,      // service hosts
    Versions,      // dealer and product list versions
    ClientVersion, // "Update.inf", history
    ConfigFiles,   // additional files, logo, banner, locale, texts, terms, fees, languages, countries
    ProductLines,  // product lines and the product list's INFO flags
    DealerList,    // "Haendler.inf"
    Layouts,       // layout catalogue
    ProductList,   // "Formate.inf"
    Count
};

// What a step's mark shows.
enum class TUpdateMark
{
    None,
    Busy,
    Done,
    Failed,
    Skipped
};

// What the run shows. Every call comes from the run's thread.
class IUpdateView
{
public:
    virtual ~IUpdateView() = default;
    virtual void StepMark(TUpdateStep step, TUpdateMark mark) { (void)step, (void)mark; }
    // The status line (a language text per group of files).
    virtual void Status(const QString &text) { (void)text; }
    // The overall bar (maximum 20).
    virtual void Progress(int position, int maximum) { (void)position, (void)maximum; }
    // The running download in bytes (total 0 while unknown).
    virtual void Download(qint64 done, qint64 total) { (void)done, (void)total; }
    virtual void ShowError(const QString &text) { (void)text; }
    // A question with Yes and No.
    virtual bool AskYesNo(const QString &text) { (void)text; return false; }
};

// The values of "Update.inf".
struct TClientVersionInfo
{
    int MajorVersion = 0;
    int MinorVersion = 0;
    QString MinorUpdate; // download address of a minor update
    QString MajorUpdate; // download address of a major update
    qint64 MajorSize = 0;
    qint64 MinorSize = 0;
    QString History; // address of the change history
    bool Read = false;

    // A newer program than major.minor is offered.
    bool UpdateAvailable(int programMajor, int programMinor) const;
    // The address and size of the update for that program: the major one when its major
    // version is behind, else the minor one.
    QString UpdateUrl(int programMajor) const;
    qint64 UpdateSize(int programMajor) const;
};

// The product list reload of the main window.
struct TProductReload
{
    bool ContingentExhausted = false;
    bool HasPrintFormat = true;
    QString Error; // shown as an error message; empty when the reload went well
};

// The contingent of the product line is used up: the run ends with Abort.
class EContingentExhausted : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the run needs from the main window and the other parts. Empty functions keep the default
// noted beside each.
struct TUpdateHooks
{
    // Versions of the lists the window holds (-1 when none is loaded).
    std::function<int()> CurrentProductVersion;
    std::function<int()> CurrentDealerVersion;
    // The client works with dealers: product list versions and lists per chosen shop.
    std::function<bool()> WorksWithDealers;
    std::function<QString()> PickupId;    // default: "Adress"/"ShopID"
    std::function<QString()> ProductLine; // default: the product line in use
    // The chosen storefront whose information the run refreshes (empty: none).
    std::function<QString()> StorefrontId;
    // Reloads after new files arrived.
    std::function<void()> ReloadConfiguration; // default: the client configuration read again
    std::function<void()> ReloadLanguage;      // default: the language texts read again
    std::function<void()> ReloadSkin;          // logo or banner changed; default: nothing
    std::function<TProductReload()> ReloadProducts;
    std::function<void()> DealerListChanged; // the dealer-choice hook; default: nothing
    // The product list's INFO flags from the fresh "UpdateF.inf".
    std::function<void(const QString &path)> ReadProductInfoFlags;
    // Product lines of the dealer; false when they could not be loaded.
    std::function<bool()> LoadProductLines; // default: UpdateLoadProductLines()
    // The layout catalogue's update; throws on failure.
    std::function<void()> UpdateLayouts; // default: UpdateLayoutCatalogue()
    // The dealer list over the older order protocol; throws on failure.
    std::function<void(const QString &outputFile)> LegacyDealerList; // default: UpdateLegacyDealerList()
    // The program's major and minor version.
    std::function<QPair<int, int>()> ProgramVersion;
};

// The vendor orders go to: the storefront's vendor when the customer chose one ("Options"/"VENDORID"),
// else the configured one. The update run and the product lines follow it.
QString OrderVendorId();

// Seams for the parts that are built beside the run. Each is one function.
// Loads the vendor's product lines (contingents) for the code the customer entered in contingent mode
// (else the redeemed voucher's code); true when there was nothing to load or they loaded. A failure is
// logged and, in contingent mode, handed to showError with its text.
bool UpdateLoadProductLines(const QString &vendor = OrderVendorId(),
                            const std::function<void(const QString &)> &showError = {});
// Brings the layout catalogue up to date; throws on failure.
void UpdateLayoutCatalogue();
// The dealer list over the older order protocol; throws when it cannot be fetched.
void UpdateLegacyDealerList(const QString &outputFile);

struct TUpdateRunResult
{
    enum TOutcome
    {
        Succeeded,
        Failed,    // text 21375 was shown
        Aborted,   // contingent exhausted: the dialog ends with Abort
        Cancelled, // the customer stopped the run
    };
    TOutcome Outcome = Failed;
    TUpdateStep FailedStep = TUpdateStep::Count;
    QString FailureReason;
    // Files whose content changed in this run (paths), in the order they arrived.
    QStringList Changed;
    bool ProductsReloaded = false;
    bool DealersReloaded = false;
    bool ConfigurationReloaded = false;
    bool ProgramUpdateAvailable = false;
    // The dealer choice before the dealer prices (NotNeeded when it did not run).
    TDealerChoice DealerChoice = TDealerChoice::NotNeeded;
    TClientVersionInfo VersionInfo;
};

class TUpdateRun
{
public:
    TUpdateRun(IUpdateView &view, TUpdateHooks hooks);

    // Lists are reloaded even when their versions did not change (dealer or product line changed).
    void SetForced(bool forced) { m_forced = forced; }
    // Who is asked for a dealer when the prices depend on it; without one the run does not ask.
    // Called on the run's thread.
    void SetDealerChoice(IDealerChoiceUi *ui) { m_dealerChoice = ui; }
    // Stops the run at the next step (from any thread).
    void Cancel() { m_cancel = true; }
    bool Cancelled() const { return m_cancel; }

    TUpdateRunResult Run();

    // The versions on the service; -1 when the answer had none. Throw with text 437.
    int getProdVersion();
    int getDealerVersion();
    // The product list for the order vendor, the chosen shop and the product line into file.
    void getProducts(const QString &file);

    // What is wrong with a downloaded file that is to replace the kept file keptPath (known by its
    // name: "Formate.inf", "Haendler.inf", "lang.def", the XML lists, the dealer's pictures, ...);
    // empty when it may replace it.
    static QString DownloadDefect(const QString &keptPath, const QString &downloaded);

    // Plain download of an http(s) address into file through the service client (temporary file,
    // renamed when the answer was complete and 2xx). False on any failure; the old file stays.
    bool SendRequestFile(const QString &url, const QString &file);

    // "key=value" lines, keys in lower case.
    static QMap<QString, QString> ReadKeyValues(const QString &path);
    static TClientVersionInfo ReadClientVersionInfo(const QString &path);
    // The path of a file the service names inside folder (ends with '/'), subfolders separated by
    // "/"; empty when the name could leave the folder (a drive, an absolute path, "..", a
    // backslash, a control character).
    static QString ConfinedPath(const QString &folder, const QString &name);
    // The history without the current version's own entry and what follows it.
    static QString HistoryBefore(const QString &history, int major, int minor);
    // Where the change history is kept (the data folder: the program folder is not writable).
    static QString HistoryFile();

private:
    void Step(TUpdateStep step, const std::function<void()> &work);
    void Skip(TUpdateStep step);
    void Advance(int by = 1);
    void Status(int textNumber);
    // Runs a download into path and notes the file as changed when its content differs.
    void Fetch(const QString &path, const std::function<void()> &download);
    // Downloads beside path (path + ".new"), checks the download (check, else DownloadDefect) and
    // only then renames it over path. A download that fails or is refused throws and leaves path as
    // it was.
    void FetchChecked(const QString &path, const std::function<void(const QString &target)> &download,
                      const std::function<QString(const QString &staged)> &check = {});
    void ConfigFiles();
    bool AdditionalFiles();
    void LocaleAndConfiguration();
    void RegisterOnce();
    QString VendorId() const;

    IUpdateView &m_view;
    TUpdateHooks m_hooks;
    TUpdateRunResult m_result;
    bool m_forced = false;
    IDealerChoiceUi *m_dealerChoice = nullptr;
    bool m_abort = false;
    std::atomic<bool> m_cancel{false};
    int m_progress = 0;
};

// A step that must stop the run; the reason goes to the log.
class EUpdateStop : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
