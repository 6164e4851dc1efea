// kivo-cli export / import: what a customer's order disc holds, written and read without a window.

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "cli/UCliCommand.h"
#include "frame/UIndividualization.h"
#include "layouts/ULayoutManager.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/UCDBurnerInterface.h"
#include "platform/UPaths.h"
#include "service/UOrderExporter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Prints the optional problem, then both usage lines, and always returns CliBadInput.
int Usage(TCliContext &ctx, const QString &problem = {})
{
    if (!problem.isEmpty())
        ctx.Err << "kivo-cli: " << problem << "\n";
    ctx.Err << "usage: kivo-cli export --order FILE (--to DIR | --iso FILE.iso) [--name CUSTOMER]\n"
               "       kivo-cli import DIR|FILE.iso\n";
    return CliBadInput;
}

// Lists only the folder's top level, sorted by name, with a trailing slash on subfolders.
QJsonArray Files(const QString &folder)
{
    QJsonArray files;
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        files.append(info.isDir() ? info.fileName() + QLatin1Char('/') : info.fileName());
    return files;
}

int RunExport(TCliContext &ctx)
{
    const QString orderFile = ctx.Args.Value(QStringLiteral("order"));
    const QString to = ctx.Args.Value(QStringLiteral("to"));
    const QString iso = ctx.Args.Value(QStringLiteral("iso"));
    // Exactly one of --to and --iso must be given; both or neither is a usage error.
    if (orderFile.isEmpty() || to.isEmpty() == iso.isEmpty())
        return Usage(ctx);
    if (!QFileInfo(orderFile).isFile())
        return Usage(ctx, QStringLiteral("no saved order: ") + orderFile);
    // An existing folder that is not empty is refused. A folder that does not exist is created by
    // mkpath below.
    if (!to.isEmpty() && QDir(to).exists() && !QDir(to).isEmpty())
        return Usage(ctx, QStringLiteral("the folder is not empty: ") + to);
    const QString productList = Paths().DataFolder() + QStringLiteral("net/Formate.inf");
    if (!QFileInfo(productList).isFile())
        return Usage(ctx, QStringLiteral("no product list: ") + productList + QStringLiteral(" does not exist"));
    // Layout families are expanded from the installed layouts, fees are loaded with the product
    // list and the expired file is kept.
    TCatalogueEnvironment env = DefaultCatalogueEnvironment();
    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    env.DeleteExpiredFile = false;
    env.LoadFees = [] { LoadFees(); };
    LoadProductList(0, false, env);

    TOrderList list;
    TOrderStore store(list);
    const TOrderLoadResult loaded = store.Load(QFileInfo(orderFile).absoluteFilePath());
    // Load problems are reported but do not stop the export on their own. Only a failed load or an
    // empty order list does.
    for (const QString &problem : loaded.Problems)
        ctx.Err << "kivo-cli export: " << problem << "\n";
    if (!loaded.Loaded || list.IsEmpty()) {
        ctx.Err << "kivo-cli export: nothing to export from " << orderFile << "\n";
        return CliFailed;
    }
    // For --iso the files go into OrderCD under a temporary folder. QTemporaryDir removes it when
    // the function returns, after the image is written.
    QTemporaryDir scratch;
    const QString folder = to.isEmpty() ? scratch.path() + QStringLiteral("/OrderCD/") : QDir(to).absolutePath() + QLatin1Char('/');
    QDir().mkpath(folder);
    TOrderExporter exporter(list);
    TExportAddress address;
    address.Name = ctx.Args.Value(QStringLiteral("name"));
    try {
        // A false result ends with CliFailed without any message here.
        if (!exporter.PreparePictures(folder))
            return CliFailed;
        exporter.WriteExportFiles(folder, address);
    } catch (const std::exception &e) {
        ctx.Err << "kivo-cli export: " << e.what() << "\n";
        return CliFailed;
    }
    QJsonObject root{{QStringLiteral("lines"), list.Count()}, {QStringLiteral("files"), Files(folder)}};
    if (!iso.isEmpty()) {
        TCDBurnerInterface burner;
        TCDWriteRequest choice;
        // The writer is given as "stdio:" followed by the image's absolute path, so the burn
        // target is that file.
        choice.Writer = QStringLiteral("stdio:") + QFileInfo(iso).absoluteFilePath();
        ICDBurnerFeedback feedback;
        const TCDWriteOutcome outcome = TOrderExporter::Burn(folder, choice, feedback, burner);
        if (outcome.Result != TCDWriteOutcome::Written) {
            ctx.Err << "kivo-cli export: " << outcome.Message << "\n";
            return CliFailed;
        }
        root.insert(QStringLiteral("iso"), QFileInfo(iso).absoluteFilePath());
        // The image size the burner reports, next to its path; a folder export reports the folder
        // instead.
        root.insert(QStringLiteral("kilobytes"), outcome.ImageKb);
    } else {
        root.insert(QStringLiteral("folder"), folder);
    }
    PrintJson(ctx.Out, QJsonDocument(root));
    return CliOk;
}

int RunImport(TCliContext &ctx)
{
    // Exactly one source, a folder or an ISO file, is allowed.
    if (ctx.Args.Positional.size() != 1)
        return Usage(ctx);
    const QString source = ctx.Args.Positional.first();
    QTemporaryDir scratch;
    try {
        TOrderExporter::StageImportInto(source, scratch.path());
    } catch (const std::exception &e) {
        ctx.Err << "kivo-cli import: " << e.what() << "\n";
        return CliFailed;
    }
    QString file;
    try {
        // Both a thrown error and an empty result end with CliFailed, each with its own message.
        file = TOrderExporter::CheckedOrderFile(scratch.path());
    } catch (const std::exception &e) {
        ctx.Err << "kivo-cli import: " << e.what() << "\n";
        return CliFailed;
    }
    if (file.isEmpty()) {
        ctx.Err << "kivo-cli import: no exported order in " << source << "\n";
        return CliFailed;
    }
    // The saved order is read with the configured CS_MAXORDERPERPRINT.
    const TSavedOrderFile saved = ReadSavedOrder(file, Individualization().CS_MAXORDERPERPRINT);
    QJsonArray lines;
    for (const TSavedOrderLine &line : saved.Lines) {
        QJsonObject o{{QStringLiteral("productId"), line.ProdID},
                      {QStringLiteral("copies"), line.Copies},
                      {QStringLiteral("angle"), line.Angle},
                      {QStringLiteral("cropToFormat"), line.Cropit}};
        // Layout lines report their layout folder, the others their picture name.
        if (line.Layout)
            o.insert(QStringLiteral("layoutFolder"), line.LayoutFolder);
        else
            o.insert(QStringLiteral("picture"), line.Name);
        // The crop appears only when the line has one, as left, top, right, bottom.
        if (line.Crop)
            o.insert(QStringLiteral("crop"), QJsonArray{line.Crop->Left, line.Crop->Top, line.Crop->Right,
                                                        line.Crop->Bottom});
        lines.append(o);
    }
    QJsonObject root{{QStringLiteral("source"), source},
                     {QStringLiteral("orderOnCd"), saved.OrderOnCd},
                     {QStringLiteral("files"), Files(scratch.path())},
                     {QStringLiteral("lines"), lines},
                     {QStringLiteral("problems"), QJsonArray::fromStringList(saved.Problems)}};
    PrintJson(ctx.Out, QJsonDocument(root));
    return CliOk;
}

// Both commands register during static initialisation; the flags only hold the registration
// results.
[[maybe_unused]] const bool exportRegistered = RegisterCliCommand(TCliCommand{
    QStringLiteral("export"), QStringLiteral("export --order FILE (--to DIR | --iso FILE.iso) [--name CUSTOMER]"), {},
    RunExport});
[[maybe_unused]] const bool importRegistered =
    RegisterCliCommand(TCliCommand{QStringLiteral("import"), QStringLiteral("import DIR|FILE.iso"), {}, RunImport});

} // namespace
