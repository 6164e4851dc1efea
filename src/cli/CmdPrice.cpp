// kivo-cli price: what a saved order costs with the current product list and fees.

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "cli/UCliCommand.h"
#include "frame/UPlainIniFile.h"
#include "platform/UPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace {

struct TSavedLine
{
    QString Section;
    QString Picture; // full path; empty for layout lines
    TFormatSpecification *Product = nullptr;
    QString Code;
    int Copies = 0;
};

// The line sections "P0" .. "P<Count-1>" of a saved order, as far as they can be
// priced: a line without product, with a code the product list lacks or with a
// missing picture is left out and described in problems. Picture names without a
// folder are taken relative to the order file's folder.
QList<TSavedLine> ReadSavedOrderLines(const QString &file, QStringList &problems)
{
    const TPlainIniFile ini(file);
    const QString folder = QFileInfo(file).absolutePath();
    const int count = ini.ReadInteger(QStringLiteral("OrderStore"), QStringLiteral("Count"), 0);

    // Only sections that exist are visited, so a huge "Count" costs nothing.
    static const QRegularExpression linePattern(QStringLiteral("^P(\\d{1,9})$"), QRegularExpression::CaseInsensitiveOption);
    std::map<int, QString> sections;
    for (const QString &section : ini.Sections()) {
        const QRegularExpressionMatch match = linePattern.match(section);
        if (match.hasMatch() && match.captured(1).toInt() < count)
            sections.emplace(match.captured(1).toInt(), section);
    }
    if (int(sections.size()) < count)
        problems.append(QStringLiteral("the order names %1 lines, the file holds %2 of them").arg(count).arg(sections.size()));

    QList<TSavedLine> lines;
    for (const auto &[number, section] : sections) {
        TSavedLine line;
        line.Section = section;
        line.Code = ini.ReadString(section, QStringLiteral("ProdID"), QString());
        if (line.Code.isEmpty()) {
            problems.append(section + QStringLiteral(" skipped: no product"));
            continue;
        }
        line.Product = FindProduct(line.Code);
        if (!line.Product) {
            problems.append(section + QStringLiteral(" skipped: product ") + line.Code
                            + QStringLiteral(" is not in the product list"));
            continue;
        }
        line.Copies = ini.ReadInteger(section, QStringLiteral("Copies"), 1);
        if (line.Copies < 0) {
            problems.append(section + QStringLiteral(" skipped: invalid copies ")
                            + ini.ReadString(section, QStringLiteral("Copies"), QString()));
            continue;
        }
        const bool layout = ini.ReadString(section, QStringLiteral("Layout"), QString()) == QLatin1String("1");
        if (!layout) {
            QString name = ini.ReadString(section, QStringLiteral("Name"), QString());
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (name.isEmpty()) {
                problems.append(section + QStringLiteral(" skipped: no picture"));
                continue;
            }
            line.Picture = QDir::cleanPath(QDir::isAbsolutePath(name) ? name : folder + QLatin1Char('/') + name);
            if (!QFileInfo(line.Picture).isFile()) {
                problems.append(section + QStringLiteral(" skipped: picture not found: ") + line.Picture);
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
    return FormatPrice(amount).toDouble();
}

} // namespace

KIVO_CLI_COMMAND(price, "price --order FILE [--json]", {QStringLiteral("json")})
{
    const QString orderFile = ctx.Args.Value(QStringLiteral("order"));
    if (orderFile.isEmpty()) {
        ctx.Err << "kivo-cli price: --order FILE names the saved order to price\n";
        return CliBadInput;
    }
    if (!ctx.Args.Positional.isEmpty()) {
        ctx.Err << "kivo-cli price: unexpected argument \"" << ctx.Args.Positional.first() << "\"\n";
        return CliBadInput;
    }
    if (!QFileInfo(orderFile).isFile()) {
        ctx.Err << "kivo-cli price: no saved order: " << orderFile << " does not exist\n";
        return CliBadInput;
    }
    if (!TPlainIniFile(orderFile).SectionExists(QStringLiteral("OrderStore"))) {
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
    env.DeleteExpiredFile = false;
    const TPriceEnvironment priceEnv = DefaultPriceEnvironment();
    env.LoadFees = [] { LoadFees(); };
    const TProductListLoadResult loaded = LoadProductList(0, false, env);
    if (loaded.Expired)
        ctx.Err << "kivo-cli price: warning: the product list has expired; the client deletes it at start\n";

    QStringList problems;
    const QList<TSavedLine> saved = ReadSavedOrderLines(orderFile, problems);
    for (const QString &problem : problems)
        ctx.Err << "kivo-cli price: " << problem << "\n";

    // The product counters as the order list keeps them.
    for (TFormatSpecification *p : Catalogue().FiledProducts())
        p->OrderedCount = 0;
    QList<TPricedLine> priced;
    for (const TSavedLine &line : saved) {
        line.Product->OrderedCount += line.Copies;
        priced.append(TPricedLine{line.Product, line.Copies});
    }

    THiddenOptionList options(THiddenOptionStorage{});
    for (int n = 1; n <= 20; ++n)
        options.AddHiddenOption(n, false);
    TPriceCalculation calculation(priceEnv);
    calculation.SetHiddenOptions(&options);
    calculation.SetOrderLines([&priced] { return priced; });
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
    for (const TFormatSpecification *p : TPriceCalculation::PricedProducts(Catalogue()))
        if (p->OrderedCount > 0)
            products.append(QJsonObject{{QStringLiteral("Code"), p->Code},
                                        {QStringLiteral("OrderedCount"), p->OrderedCount},
                                        {QStringLiteral("Amount"), Cents(p->AmountFor(p->OrderedCount))}});
    QJsonArray optionFees;
    for (const THiddenOption *option : options.Options()) {
        const TFee *fee = option->State() ? Fees().FindFee(option->Number()) : nullptr;
        if (fee && fee->FeePrice > 0)
            optionFees.append(QJsonObject{{QStringLiteral("FeeId"), fee->FeeId},
                                          {QStringLiteral("Description"), fee->Description},
                                          {QStringLiteral("FeePrice"), fee->FeePrice}});
    }
    const TProductListInfo &info = Catalogue().Info();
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
        PrintJson(ctx.Out, QJsonDocument(root));
        return CliOk;
    }

    ctx.Out << "Lines (copies, code, unit price, tier code, picture):\n";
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
                << o.value(QStringLiteral("OrderedCount")).toInt() << "  "
                << FormatPrice(o.value(QStringLiteral("Amount")).toDouble()) << "\n";
    }
    for (const QJsonValue &v : optionFees) {
        const QJsonObject o = v.toObject();
        ctx.Out << "Option fee " << o.value(QStringLiteral("FeeId")).toInt() << " "
                << o.value(QStringLiteral("Description")).toString() << ": "
                << FormatPrice(o.value(QStringLiteral("FeePrice")).toDouble()) << "\n";
    }
    ctx.Out << "Order value: " << FormatPrice(calculation.OrderValue()) << "\n"
            << "Shipping: " << FormatPrice(info.PriceShipping) << "\n"
            << "Transfer: " << FormatPrice(info.PriceTransfer) << "\n"
            << "Total: " << totalText << "\n";
    return CliOk;
}
