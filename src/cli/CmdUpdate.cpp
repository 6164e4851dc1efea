// kivo-cli update: the update run without a window, as the update dialog runs it. Each step and
// its outcome go to standard error as they happen; what changed is printed as JSON. With --check
// only the two questions the order asks first are answered (newer lists, may this version order).

#include "catalogue/UFormatSpecification.h"
#include "cli/UCliCommand.h"
#include "frame/UIndividualization.h"
#include "layouts/ULayoutManager.h"
#include "service/UNQ4.h"
#include "service/UUpdateCheck.h"
#include "service/UUpdateRun.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

// Gives the step names used both in the printed lines and as keys of "steps". Count is not a real
// step, so it falls through to "?", and so does any value outside the switch.
const char *StepName(TUpdateStep step)
{
    switch (step) {
    case TUpdateStep::Connect:
        return "connect";
    case TUpdateStep::HostList:
        return "hostList";
    case TUpdateStep::Versions:
        return "versions";
    case TUpdateStep::ClientVersion:
        return "clientVersion";
    case TUpdateStep::ConfigFiles:
        return "configFiles";
    case TUpdateStep::ProductLines:
        return "productLines";
    case TUpdateStep::DealerList:
        return "dealerList";
    case TUpdateStep::Layouts:
        return "layouts";
    case TUpdateStep::ProductList:
        return "productList";
    case TUpdateStep::Count:
        break;
    }
    return "?";
}

// None maps to an empty string. StepMark returns before any None mark is printed or stored, so
// that string never reaches the output.
const char *MarkName(TUpdateMark mark)
{
    switch (mark) {
    case TUpdateMark::Busy:
        return "running";
    case TUpdateMark::Done:
        return "done";
    case TUpdateMark::Failed:
        return "failed";
    case TUpdateMark::Skipped:
        return "skipped";
    case TUpdateMark::None:
        break;
    }
    return "";
}

const char *OutcomeName(TUpdateRunResult::TOutcome outcome)
{
    switch (outcome) {
    case TUpdateRunResult::Succeeded:
        return "succeeded";
    case TUpdateRunResult::Failed:
        return "failed";
    case TUpdateRunResult::Aborted:
        return "aborted";
    case TUpdateRunResult::Cancelled:
        return "cancelled";
    }
    return "?";
}

// The run's progress as lines on standard error; questions are answered No (nobody to ask).
class TConsoleView : public IUpdateView
{
public:
    explicit TConsoleView(QTextStream &err) : m_err(err) {}

    // Stores the latest mark for each step; insert overwrites, so a step that showed "running"
    // ends as "done", "failed" or "skipped". Busy is stored but not printed. The counter adds 1
    // only for Done and stops at 20. For example, with m_position 7, Done prints "[8/20]" and
    // Failed prints "[7/20]".
    void StepMark(TUpdateStep step, TUpdateMark mark) override
    {
        if (mark == TUpdateMark::None)
            return;
        m_steps.insert(QString::fromLatin1(StepName(step)), QString::fromLatin1(MarkName(mark)));
        if (mark == TUpdateMark::Busy)
            return; // the outcome follows on the same line
        // A step that ended well moves the bar on right after its mark.
        const int position = std::min(20, m_position + (mark == TUpdateMark::Done ? 1 : 0));
        m_err << "[" << position << "/20] " << StepName(step) << ": " << MarkName(mark) << "\n";
        m_err.flush();
    }
    // Only the position is kept, because StepMark needs it; the second value is ignored.
    void Progress(int position, int) override { m_position = position; }
    // Blank status lines are dropped, and simplified() folds inner line breaks and runs of spaces
    // into single spaces.
    void Status(const QString &text) override
    {
        if (!text.trimmed().isEmpty())
            m_err << "  " << text.simplified() << "\n";
    }
    void ShowError(const QString &text) override
    {
        m_err << "error: " << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified() << "\n";
        m_err.flush();
    }
    // Every question from the run gets No, so no step that needs a Yes goes ahead.
    bool AskYesNo(const QString &) override { return false; }

    // Maps each step name to its last mark. A step that never received a non-None mark has no key.
    const QJsonObject &Steps() const { return m_steps; }

private:
    QTextStream &m_err;
    QJsonObject m_steps;
    int m_position = 0;
};

// The product list the client holds, as the window would have it loaded.
void LoadLocalProducts()
{
    // The products are loaded into the shared Catalogue(), which the version hooks below read
    // from.
    TCatalogueEnvironment env = DefaultCatalogueEnvironment();
    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    env.DeleteExpiredFile = false;
    LoadProductList(0, false, env);
}

// Returns -1 when no product was loaded, for example when the file is missing. Otherwise it
// returns the list's version number.
int CurrentProductVersion()
{
    return Catalogue().AllProducts().isEmpty() ? -1 : Catalogue().Info().Version;
}

// Only the two check questions are asked. StartUpdate and RefreshSilently do nothing, AskYesNo
// answers No and no products count as ordered, so this path never starts an update.
int Check(TCliContext &ctx)
{
    LoadLocalProducts();
    TOrderUpdateCheck::TEnvironment env;
    env.CurrentProductVersion = CurrentProductVersion;
    env.CurrentDealerVersion = [] { return Catalogue().DealerVersion(); };
    env.WorksWithDealers = [] { return Catalogue().Info().PickupPrices; };
    env.OrderedProducts = [] { return QStringList(); };
    env.AskYesNo = [](const QString &) { return false; };
    // ctx is captured by reference, which is fine because check lives only inside this function.
    env.ShowError = [&ctx](const QString &text) {
        ctx.Err << "error: " << QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified() << "\n";
    };
    env.StartUpdate = [] {};
    env.RefreshSilently = [] {};
    TOrderUpdateCheck check(env);
    // The NQ4 error dialog is switched off before any call that could raise it.
    NQ4Manager().ShowErrorDialog = false;
    QJsonObject out;
    // If VersionMayOrder throws, "newFiles" is already in out and is printed together with
    // "error".
    try {
        out.insert(QStringLiteral("newFiles"), check.NewFilesAvailable());
        out.insert(QStringLiteral("mayOrder"), check.VersionMayOrder());
    } catch (const std::exception &e) {
        out.insert(QStringLiteral("error"), QString::fromLocal8Bit(e.what()));
        PrintJson(ctx.Out, QJsonDocument(out));
        return CliFailed;
    }
    PrintJson(ctx.Out, QJsonDocument(out));
    return CliOk;
}

} // namespace

KIVO_CLI_COMMAND(update, "update [--check] [--forced]", ({QStringLiteral("check"), QStringLiteral("forced")}))
{
    // "check" and "forced" are switches, so they land in Flags. Any option that takes a value, or
    // any positional argument, is refused here.
    if (!ctx.Args.Positional.isEmpty() || !ctx.Args.Options.isEmpty()) {
        ctx.Err << "kivo-cli update: takes no arguments besides --check and --forced\n";
        return CliBadInput;
    }
    if (ctx.Args.Has(QStringLiteral("check")))
        return Check(ctx);

    // The local list must be loaded before the run, so that the version hooks compare the server
    // against what is on disk.
    LoadLocalProducts();
    TUpdateHooks hooks;
    hooks.CurrentProductVersion = CurrentProductVersion;
    hooks.CurrentDealerVersion = [] { return Catalogue().DealerVersion(); };
    hooks.WorksWithDealers = [] { return Catalogue().Info().PickupPrices; };
    // After the run fetches new files, this reloads them the same way and reports whether any
    // product exists at all.
    hooks.ReloadProducts = [] {
        LoadLocalProducts();
        TProductReload reload;
        reload.HasPrintFormat = !Catalogue().AllProducts().isEmpty();
        return reload;
    };
    TConsoleView view(ctx.Err);
    TUpdateRun run(view, hooks);
    run.SetForced(ctx.Args.Has(QStringLiteral("forced")));
    NQ4Manager().ShowErrorDialog = false;
    const TUpdateRunResult result = run.Run();

    QJsonObject out;
    out.insert(QStringLiteral("outcome"), QString::fromLatin1(OutcomeName(result.Outcome)));
    out.insert(QStringLiteral("steps"), view.Steps());
    if (result.Outcome != TUpdateRunResult::Succeeded) {
        // Count stands for "no particular step" and prints as null.
        out.insert(QStringLiteral("failedStep"), result.FailedStep == TUpdateStep::Count
                                                      ? QJsonValue(QJsonValue::Null)
                                                      : QJsonValue(QString::fromLatin1(StepName(result.FailedStep))));
        out.insert(QStringLiteral("reason"), result.FailureReason);
    }
    out.insert(QStringLiteral("changed"), QJsonArray::fromStringList(result.Changed));
    const TClientVersionInfo &info = result.VersionInfo;
    // The program version is printed as "major.minor", for example 5 and 2 give "5.2". It is null
    // when no program update is available.
    out.insert(QStringLiteral("programUpdate"),
               result.ProgramUpdateAvailable
                   ? QJsonValue(QStringLiteral("%1.%2").arg(info.MajorVersion).arg(info.MinorVersion))
                   : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("productsReloaded"), result.ProductsReloaded);
    out.insert(QStringLiteral("dealersReloaded"), result.DealersReloaded);
    PrintJson(ctx.Out, QJsonDocument(out));
    return result.Outcome == TUpdateRunResult::Succeeded ? CliOk : CliFailed;
}
