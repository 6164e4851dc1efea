// kivo-cli price: what a saved order costs with the current product list and fees.

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "cli/UCliCommand.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UPlainIniFile.h"
#include "layouts/ULayoutManager.h"
#include "order/UNodeStructure.h"
#include "order/UOStore.h"
#include "order/UVoucher.h"
#include "service/UVoucherHooks.h"
#include "service/UNQ4.h"
#include "platform/UPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// One saved line that passed the filter below: Product points into the loaded catalogue and is
// never null for a kept line, and Code keeps the saved product id for the voucher lines.
struct TSavedLine
{
    QString Section;
    QString Picture; // full path; empty for layout lines
    TFormatSpecification *Product = nullptr;
    QString Code;
    int Copies = 0;
};

// A picture name of a saved order: one without a folder is taken relative to the
// order file's folder.
QString PicturePath(const QString &name, const QString &orderFolder)
{
    // Absolute names are only cleaned; in relative names backslashes become slashes first, so
    // "sub\a.jpg" in folder /o resolves to /o/sub/a.jpg.
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(orderFolder + QLatin1Char('/') + relative);
}

// The lines of a saved order as far as they can be priced: the order store's reader
// leaves out what is not sound; here a line whose product is not in the product list
// or whose picture is missing is left out too. Every omission is described in problems.
QList<TSavedLine> PricedSavedLines(const TSavedOrderFile &file, const QString &orderFolder, QStringList &problems)
{
    // The reader's problems are copied first, so they come out ahead of the ones this filter adds.
    problems.append(file.Problems);
    QList<TSavedLine> lines;
    for (const TSavedOrderLine &entry : file.Lines) {
        TSavedLine line;
        line.Section = QStringLiteral("P") + QString::number(entry.Section);
        line.Code = entry.ProdID;
        line.Copies = entry.Copies;
        // The lookup goes to the loaded catalogue, so LoadProductList must have run before this is
        // called.
        line.Product = FindProduct(entry.ProdID);
        if (!line.Product) {
            problems.append(line.Section + QStringLiteral(": product ") + entry.ProdID
                            + QStringLiteral(" is not in the product list; left out"));
            continue;
        }
        // Layout lines have no picture file to check; their Picture stays empty.
        if (!entry.Layout) {
            line.Picture = PicturePath(entry.Name, orderFolder);
            if (!QFileInfo(line.Picture).isFile()) {
                problems.append(line.Section + QStringLiteral(": picture not found: ") + line.Picture
                                + QStringLiteral("; left out"));
                continue;
            }
        }
        lines.append(line);
    }
    return lines;
}

// Computed sums are shown to the cent, as the client shows them.
double Cents(double amount)
{
    // Going through FormatPrice's text and back makes the JSON number equal the amount the text
    // output prints.
    return FormatPrice(amount).toDouble();
}

} // namespace

// Checks arguments and files before loading anything, then loads the product list and fees,
// filters the saved lines, sets the product counters, applies an optional voucher, recalculates
// and prints JSON or text.
KIVO_CLI_COMMAND(price, "price --order FILE [--voucher CODE:PIN | --voucher-file FILE] [--json]", {QStringLiteral("json")})
{
    const QString orderFile = ctx.Args.Value(QStringLiteral("order"));
    if (orderFile.isEmpty()) {
        ctx.Err << "kivo-cli price: --order FILE names the saved order to price\n";
        return CliBadInput;
    }
    // All input comes through options; any positional word is refused.
    if (!ctx.Args.Positional.isEmpty()) {
        ctx.Err << "kivo-cli price: unexpected argument \"" << ctx.Args.Positional.first() << "\"\n";
        return CliBadInput;
    }
    if (!QFileInfo(orderFile).isFile()) {
        ctx.Err << "kivo-cli price: no saved order: " << orderFile << " does not exist\n";
        return CliBadInput;
    }
    // Scrambled copies (".iec2") are read from an unscrambled copy in a temporary folder.
    QTemporaryDir scratch;
    // plainFile is the file that gets parsed; for an unscrambled order it stays the given path.
    QString plainFile = orderFile;
    // The temporary folder is declared at function scope so the unscrambled copy lives until
    // ReadSavedOrder below has read it; the folder is removed when the command returns.
    if (orderFile.endsWith(QLatin1String(".iec2"), Qt::CaseInsensitive)) {
        QFile scrambled(orderFile);
        QFile plain(scratch.filePath(QStringLiteral("order.inf")));
        // Any failing step (temporary folder, opening either file, or the write) gives one
        // message; the bytes are unscrambled with the lab id from the individualization.
        if (!scratch.isValid() || !scrambled.open(QIODevice::ReadOnly) || !plain.open(QIODevice::WriteOnly)
            || plain.write(UnscrambleOrderBytes(scrambled.readAll(), Individualization().LabId())) < 0) {
            ctx.Err << "kivo-cli price: cannot unscramble " << orderFile << "\n";
            return CliFailed;
        }
        // The given path is still used later for the picture folder, so relative pictures resolve
        // next to the scrambled file, not in the temporary folder.
        plainFile = plain.fileName();
    }
    const QString voucherArgument = ctx.Args.Value(QStringLiteral("voucher"));
    const QString voucherFile = ctx.Args.Value(QStringLiteral("voucher-file"));
    // Only the presence of a colon is checked; the PIN is everything after the first colon, so
    // "A:B:C" gives code A and PIN "B:C".
    if (!voucherArgument.isEmpty() && !voucherArgument.contains(QLatin1Char(':'))) {
        ctx.Err << "kivo-cli price: --voucher takes CODE:PIN\n";
        return CliBadInput;
    }
    // The file is opened as a plain ini file only to test for the section, before any product list
    // is loaded.
    if (!TPlainIniFile(plainFile).SectionExists(QStringLiteral("OrderStore"))) {
        ctx.Err << "kivo-cli price: " << orderFile << " is not a saved order (no [OrderStore] section)\n";
        return CliBadInput;
    }
    // Checked before loading so that a mistyped --data-dir creates no folders.
    const QString productList = Paths().DataFolder() + QStringLiteral("net/Formate.inf");
    if (!QFileInfo(productList).isFile()) {
        ctx.Err << "kivo-cli price: no product list: " << productList << " does not exist\n";
        return CliBadInput;
    }

    TCatalogueEnvironment env = DefaultCatalogueEnvironment();

    // With DeleteExpiredFile off, an expired product list stays on disk and is still used; only
    // the warning below reports it.
    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    env.DeleteExpiredFile = false;
    const TPriceEnvironment priceEnv = DefaultPriceEnvironment();
    env.LoadFees = [] { LoadFees(); };
    const TProductListLoadResult loaded = LoadProductList(0, false, env);
    if (loaded.Expired)
        ctx.Err << "kivo-cli price: warning: the product list has expired; the client deletes it at start\n";

    // From here problems are only reported; the command goes on with the lines that remain.
    QStringList problems;
    const QList<TSavedLine> saved =
        PricedSavedLines(ReadSavedOrder(plainFile, Individualization().CS_MAXORDERPERPRINT),
                         QFileInfo(orderFile).absolutePath(), problems);
    for (const QString &problem : problems)
        ctx.Err << "kivo-cli price: " << problem << "\n";
    // A 64-bit sum so that many large copy counts cannot overflow before the comparison.
    qint64 copies = 0;
    for (const TSavedLine &line : saved)
        copies += line.Copies;
    // The limit applies to the lines kept after filtering, not to everything in the file.
    if (copies > MaxOrderCopies) {
        ctx.Err << "kivo-cli price: " << orderFile << " holds " << copies
                << " copies; an order holds at most " << MaxOrderCopies
                << " (refused, as the client refuses to load it)\n";
        return CliBadInput;
    }

    // The product counters as the order list keeps them.
    for (TFormatSpecification *p : Catalogue().FiledProducts())
        p->OrderedCount = 0;
    // Counters add up per product, so two lines of the same product with 3 and 5 copies give
    // OrderedCount 8, and both lines are priced at the tier for 8.
    QList<TPricedLine> priced;
    for (const TSavedLine &line : saved) {
        line.Product->OrderedCount += line.Copies;
        priced.append(TPricedLine{line.Product, line.Copies});
    }

    // The customer's switched-on options count; the command never writes the settings.
    THiddenOptionStorage storage = UserSettingsHiddenOptionStorage();
    storage.Write = nullptr;
    THiddenOptionList options(storage);
    // Options 1 to 20 are added with false; the State each one reports is what decides below
    // whether its fee is listed.
    for (int n = 1; n <= 20; ++n)
        options.AddHiddenOption(n, false);
    TPriceCalculation calculation(priceEnv);
    calculation.SetHiddenOptions(&options);
    // The callback captures priced by reference, so priced must outlive every use of the
    // calculation up to the output.
    calculation.SetOrderLines([&priced] { return priced; });

    // A voucher prices the order lines as the window's voucher arithmetic does: lines of their own
    // (not counted again: the counters above are set already).
    std::vector<std::unique_ptr<TNodeStructure>> voucherLines;
    TVoucherManager &vouchers = VoucherManager();
    if (!voucherArgument.isEmpty() || !voucherFile.isEmpty()) {
        for (const TSavedLine &line : saved) {
            // Each voucher line is a separate node with no parent; SetCopiesUncounted keeps the
            // product counters from being raised a second time.
            auto node = std::make_unique<TNodeStructure>(nullptr);
            node->SetProduct(line.Code);
            node->SetCopiesUncounted(line.Copies);
            voucherLines.push_back(std::move(node));
        }
        vouchers.SetText([](int number) { return Languages().Text(number); });
        vouchers.SetOrderLines([&voucherLines] {
            QList<const TNodeStructure *> lines;
            for (const auto &node : voucherLines)
                lines.append(node.get());
            return lines;
        });
        // A voucher file wins when both --voucher and --voucher-file are given.
        if (!voucherFile.isEmpty()) {
            try {
                // LoadFromFile reports a bad file by exception, which turns into CliBadInput with
                // the exception text.
                vouchers.SetVoucher(TVoucher::LoadFromFile(voucherFile));
            } catch (const std::exception &e) {
                ctx.Err << "kivo-cli price: " << voucherFile << ": " << QString::fromLocal8Bit(e.what()) << "\n";
                return CliBadInput;
            }
        } else {
            const QString code = voucherArgument.section(QLatin1Char(':'), 0, 0);
            const QString pin = voucherArgument.section(QLatin1Char(':'), 1);
            const auto result = vouchers.Redeem(code, pin, ServiceVoucherFetch(), OlderVoucherProtocol());
            // Any result other than Redeemed stops with CliFailed; NotValid gets its own message,
            // every other result is reported as a failed fetch.
            if (result != TVoucherManager::Redeemed) {
                ctx.Err << "kivo-cli price: voucher " << code
                        << (result == TVoucherManager::NotValid ? " is not valid\n" : " could not be fetched\n");
                return CliFailed;
            }
        }
        // Without a voucher option the calculation is never given the manager and prices the order
        // without a voucher.
        calculation.SetVoucher(&vouchers);
    }
    // Must run after the counters, options and voucher are set, since the sums and the line prices
    // below read what it leaves.
    calculation.RecalculatePrices();

    QJsonArray lines;
    for (const TSavedLine &line : saved) {
        const TFormatSpecification &p = *line.Product;
        lines.append(QJsonObject{{QStringLiteral("picture"), line.Picture},
                                 {QStringLiteral("code"), line.Code},
                                 {QStringLiteral("copies"), line.Copies},
                                 {QStringLiteral("unitPrice"), p.UnitPriceFor(p.OrderedCount)},
                                 {QStringLiteral("tierCode"), p.CodeFor(p.OrderedCount)}});
    }
    QJsonArray products;
    // Only products with a positive counter, that is those in this order, are listed.
    for (const TFormatSpecification *p : TPriceCalculation::PricedProducts(Catalogue()))
        if (p->OrderedCount > 0)
            products.append(QJsonObject{{QStringLiteral("Code"), p->Code},
                                        {QStringLiteral("OrderedCount"), p->OrderedCount},
                                        {QStringLiteral("Amount"), Cents(p->AmountFor(p->OrderedCount))}});
    QJsonArray optionFees;
    for (const THiddenOption *option : options.Options()) {
        // A fee is listed only for a switched-on option whose fee exists and is above zero.
        const TFee *fee = option->State() ? Fees().FindFee(option->Number()) : nullptr;
        if (fee && fee->FeePrice > 0)
            optionFees.append(QJsonObject{{QStringLiteral("FeeId"), fee->FeeId},
                                          {QStringLiteral("Description"), fee->Description},
                                          {QStringLiteral("FeePrice"), fee->FeePrice}});
    }
    const TProductListInfo &info = Catalogue().Info();
    // The total text is formatted once with the calculation's amount format and used by both
    // outputs.
    const QString totalText = FormatAmount(calculation.Total(), calculation.AmountFormat());

    if (ctx.Args.Has(QStringLiteral("json"))) {
        QJsonObject root;
        root.insert(QStringLiteral("lines"), lines);
        root.insert(QStringLiteral("products"), products);
        root.insert(QStringLiteral("optionFees"), optionFees);
        root.insert(QStringLiteral("orderValue"), Cents(calculation.OrderValue()));
        root.insert(QStringLiteral("shipping"), info.PriceShipping);
        root.insert(QStringLiteral("transfer"), info.PriceTransfer);
        root.insert(QStringLiteral("total"), Cents(calculation.Total()));
        root.insert(QStringLiteral("totalText"), totalText);
        // The voucher key appears only when the manager reports an active voucher.
        if (const TVoucher *v = vouchers.Active() ? vouchers.Voucher() : nullptr)
            root.insert(QStringLiteral("voucher"),
                        QJsonObject{{QStringLiteral("kind"), vouchers.Kind()},
                                    {QStringLiteral("description"), vouchers.DescriptionText()},
                                    {QStringLiteral("applied"), v->Applied},
                                    {QStringLiteral("freePrintsUsed"), v->FreePrintsUsed},
                                    {QStringLiteral("productValueUsed"), Cents(v->ProductValueUsed)},
                                    {QStringLiteral("orderValueUsed"), Cents(v->OrderValueUsed)}});
        PrintJson(ctx.Out, QJsonDocument(root));
        return CliOk;
    }

    ctx.Out << "Lines (copies, code, unit price, tier code, picture):\n";
    // The text output reads back the JSON arrays built above, so both outputs show the same
    // values.
    for (const QJsonValue &v : lines) {
        const QJsonObject o = v.toObject();
        ctx.Out << "  " << o.value(QStringLiteral("copies")).toInt() << "  " << o.value(QStringLiteral("code")).toString()
                << "  " << FormatPrice(o.value(QStringLiteral("unitPrice")).toDouble()) << "  "
                << o.value(QStringLiteral("tierCode")).toString() << "  " << o.value(QStringLiteral("picture")).toString()
                << "\n";
    }
    ctx.Out << "Products (code, ordered count, amount):\n";
    for (const QJsonValue &v : products) {
        const QJsonObject o = v.toObject();
        ctx.Out << "  " << o.value(QStringLiteral("Code")).toString() << "  "
                << o.value(QStringLiteral("OrderedCount")).toInteger() << "  "
                << FormatPrice(o.value(QStringLiteral("Amount")).toDouble()) << "\n";
    }
    for (const QJsonValue &v : optionFees) {
        const QJsonObject o = v.toObject();
        ctx.Out << "Option fee " << o.value(QStringLiteral("FeeId")).toInt() << " "
                << o.value(QStringLiteral("Description")).toString() << ": "
                << FormatPrice(o.value(QStringLiteral("FeePrice")).toDouble()) << "\n";
    }
    // The voucher line is printed only when the manager is active and the calculation was given
    // it.
    if (vouchers.Active() && calculation.Voucher())
        ctx.Out << "Voucher: " << vouchers.DescriptionText() << "\n";
    // Shipping and transfer are printed as the product list states them; only the total carries
    // the calculation's amount format.
    ctx.Out << "Order value: " << FormatPrice(calculation.OrderValue()) << "\n"
            << "Shipping: " << FormatPrice(info.PriceShipping) << "\n"
            << "Transfer: " << FormatPrice(info.PriceTransfer) << "\n"
            << "Total: " << totalText << "\n";
    return CliOk;
}
