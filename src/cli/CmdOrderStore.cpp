// kivo-cli order-store: the saved partial orders of the data folder.

#include "cli/UCliCommand.h"
#include "frame/UIndividualization.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"

#include <QDate>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Turns a stored day number into ISO date text by counting days from the fixed epoch on the next
// line: day 0 is that epoch, day 1 the day after it, and a negative number counts backwards.
QString DateText(int dayNumber)
{
    return QDate(1899, 12, 30).addDays(dayNumber).toString(Qt::ISODate);
}

// Builds one entry of the list output: the raw day number is kept next to the readable date so
// callers can sort or compare without parsing, and only the file name is shown because the list
// prints the folder once.
QJsonObject OrderJson(const TOrder &order)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), order.Name);
    o.insert(QStringLiteral("date"), DateText(order.Date));
    o.insert(QStringLiteral("dateNumber"), order.Date);
    o.insert(QStringLiteral("count"), order.Count);
    o.insert(QStringLiteral("spool"), order.Spool);
    // The status flag maps true to the first word and false to the second, the same pair Show
    // prints.
    o.insert(QStringLiteral("status"), order.Status ? QStringLiteral("übertragen") : QStringLiteral("offen"));
    o.insert(QStringLiteral("surface"), order.Surface);
    o.insert(QStringLiteral("productGroup"), order.SL);
    o.insert(QStringLiteral("sf2"), order.SF2);
    o.insert(QStringLiteral("file"), QFileInfo(order.FilePath).fileName());
    return o;
}

// Layout lines and picture lines carry different fields, so each object holds the keys of only one
// branch.
QJsonObject LineJson(const TSavedOrderLine &line, const QString &file)
{
    QJsonObject o;
    o.insert(QStringLiteral("section"), QStringLiteral("P") + QString::number(line.Section));
    o.insert(QStringLiteral("productId"), line.ProdID);
    o.insert(QStringLiteral("copies"), line.Copies);
    o.insert(QStringLiteral("layout"), line.Layout);
    if (line.Layout) {
        o.insert(QStringLiteral("layoutFolder"), line.LayoutFolder);
        o.insert(QStringLiteral("layoutMainFile"), line.LayoutMainFile);
    } else {
        o.insert(QStringLiteral("picture"), line.Name);
        // The picture name is resolved against the order file passed in, so Show must pass the
        // resolved order path; a missing picture only sets pictureFound to false and does not fail
        // the command.
        const QString path = SavedPicturePath(line.Name, file);
        o.insert(QStringLiteral("picturePath"), path);
        o.insert(QStringLiteral("pictureFound"), QFileInfo(path).isFile());
    }
    o.insert(QStringLiteral("cropToFormat"), line.Cropit);
    // The crop key is always present, with null for a line saved without a crop rectangle, so
    // readers need not test for a missing key.
    if (line.Crop)
        o.insert(QStringLiteral("crop"), QJsonObject{{QStringLiteral("left"), line.Crop->Left},
                                                     {QStringLiteral("top"), line.Crop->Top},
                                                     {QStringLiteral("right"), line.Crop->Right},
                                                     {QStringLiteral("bottom"), line.Crop->Bottom}});
    else
        o.insert(QStringLiteral("crop"), QJsonValue::Null);
    o.insert(QStringLiteral("angle"), line.Angle);
    o.insert(QStringLiteral("cropType"), line.CropType);
    o.insert(QStringLiteral("orderName"), line.OrderName);
    return o;
}

int List(TCliContext &ctx)
{
    const QString folder = TOrderStore::OrdersFolder(false);
    TOrderList order(TOrderEnvironment{});
    // The store sits on an empty order list with default settings only to enumerate saved orders;
    // nothing is loaded into the list, and with no saved orders the output still names the folder
    // with an empty orders array.
    const TOrderStore store(order, TOrderStoreSettings{});
    QJsonArray orders;
    for (const TOrder &o : store.List())
        orders.append(OrderJson(o));
    PrintJson(ctx.Out, QJsonDocument(QJsonObject{{QStringLiteral("folder"), folder},
                                                 {QStringLiteral("orders"), orders}}));
    return CliOk;
}

int Show(TCliContext &ctx, const QString &name)
{
    TOrderList order(TOrderEnvironment{});
    const TOrderStore store(order, TOrderStoreSettings{});
    QString file;
    // A saved order of that name wins; only when none matches is the argument tried as a path, so
    // a saved order shadows a same-named file.
    if (const auto found = store.FindByName(name))
        file = found->FilePath;
    else if (QFileInfo(name).isFile())
        file = QFileInfo(name).absoluteFilePath();
    if (file.isEmpty()) {
        ctx.Err << "kivo-cli order-store: no saved order named \"" << name << "\" in "
                << TOrderStore::OrdersFolder(false) << "\n";
        return CliBadInput;
    }
    // A configured limit of zero or less falls back to 100 copies, which the reader uses as its
    // per-line limit.
    const int maxCopies =
        Individualization().CS_MAXORDERPERPRINT > 0 ? Individualization().CS_MAXORDERPERPRINT : 100;
    const TSavedOrderFile saved = ReadSavedOrder(file, maxCopies);
    // An unreadable file gives CliFailed, while an unknown name above gives CliBadInput.
    if (!saved.Loaded) {
        ctx.Err << "kivo-cli order-store: cannot read " << file << "\n";
        return CliFailed;
    }
    QJsonObject root;
    root.insert(QStringLiteral("name"), saved.Name);
    root.insert(QStringLiteral("file"), file);
    root.insert(QStringLiteral("date"), DateText(saved.Date));
    root.insert(QStringLiteral("dateNumber"), saved.Date);
    root.insert(QStringLiteral("count"), saved.Count);
    root.insert(QStringLiteral("spool"), saved.Spool);
    root.insert(QStringLiteral("status"),
                saved.Status ? QStringLiteral("übertragen") : QStringLiteral("offen"));
    root.insert(QStringLiteral("orderOnCd"), saved.OrderOnCd);
    root.insert(QStringLiteral("orderId"), saved.OrderId);
    // The transaction number is a secret of the interrupted transmission: only whether
    // there is one is shown.
    root.insert(QStringLiteral("hasTan"), !saved.Tan.isEmpty());
    root.insert(QStringLiteral("surface"), saved.Surface);
    root.insert(QStringLiteral("productGroup"), saved.SL);
    root.insert(QStringLiteral("sf2"), saved.SF2);
    QJsonArray lines;
    for (const TSavedOrderLine &line : saved.Lines)
        lines.append(LineJson(line, file));
    root.insert(QStringLiteral("lines"), lines);
    // Problems go both into the JSON and to the error stream, yet the command still returns CliOk:
    // a partly sound order is reported, not refused.
    root.insert(QStringLiteral("problems"), QJsonArray::fromStringList(saved.Problems));
    PrintJson(ctx.Out, QJsonDocument(root));
    for (const QString &problem : saved.Problems)
        ctx.Err << "kivo-cli order-store: " << problem << "\n";
    return CliOk;
}

int RunOrderStore(TCliContext &ctx)
{
    const QStringList &args = ctx.Args.Positional;
    // Only exactly "list" or exactly "show NAME" is accepted; any other word or argument count
    // prints the usage and returns CliBadInput.
    if (args.size() == 1 && args.first() == QLatin1String("list"))
        return List(ctx);
    if (args.size() == 2 && args.first() == QLatin1String("show"))
        return Show(ctx, args.at(1));
    ctx.Err << "usage: kivo-cli order-store list | order-store show NAME\n";
    return CliBadInput;
}

// Registration runs during static initialisation of this file; the flag only gives the call a
// place to run.
[[maybe_unused]] const bool registered = RegisterCliCommand(TCliCommand{
    QStringLiteral("order-store"), QStringLiteral("order-store list | show NAME"), {}, RunOrderStore});

} // namespace
