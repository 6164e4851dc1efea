// kivo-cli products: the catalogue as the client loads it from "net/Formate.inf".

#include "catalogue/UFormatSpecification.h"
#include "cli/UCliCommand.h"
#include "frame/UNumberText.h"
#include "layouts/ULayoutManager.h"
#include "platform/UPaths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Converts one tier limit for output: the TierSwitchedOff marker becomes JSON null, and any other
// value stays a number, so a switched-off tier never shows up as its raw marker value.
QJsonValue Limit(int limit)
{
    return limit == TierSwitchedOff ? QJsonValue(QJsonValue::Null) : QJsonValue(limit);
}

// Collects the Code of each given product in list order, giving the plain code arrays used for
// "filteredOut" and "layoutFamilies".
QJsonArray CodeList(const QList<TFormatSpecification *> &products)
{
    QJsonArray codes;
    for (const TFormatSpecification *p : products)
        codes.append(p->Code);
    return codes;
}

// Copies the catalogue header into an object whose key names are the ones the printed JSON shows.
// The three prices are cast to double so that each one is stored as a JSON number.
QJsonObject InfoJson(const TProductListInfo &info)
{
    QJsonObject o;
    o.insert(QStringLiteral("pricefrom"), double(info.PriceFrom));
    o.insert(QStringLiteral("pricetill"), double(info.PriceTill));
    o.insert(QStringLiteral("pricevalid"), double(info.PriceValid));
    o.insert(QStringLiteral("shopname"), info.ShopName);
    o.insert(QStringLiteral("pricetransfer"), info.PriceTransfer);
    o.insert(QStringLiteral("priceshipping"), info.PriceShipping);
    o.insert(QStringLiteral("startshippingcosts"), info.StartShippingCosts);
    o.insert(QStringLiteral("startpaymentcosts"), info.StartPaymentCosts);
    o.insert(QStringLiteral("maxtrfs"), info.MaxTrfs);
    o.insert(QStringLiteral("version"), info.Version);
    o.insert(QStringLiteral("default"), info.DefaultProduct);
    o.insert(QStringLiteral("currency"), info.Currency);
    o.insert(QStringLiteral("uncompressed"), info.Uncompressed);
    o.insert(QStringLiteral("mailorder"), info.MailOrder);
    o.insert(QStringLiteral("fetching"), info.Fetching);
    o.insert(QStringLiteral("picupprices"), info.PickupPrices);
    o.insert(QStringLiteral("orderoncd"), info.OrderOnCd);
    o.insert(QStringLiteral("ldcr"), info.Ldcr);
    o.insert(QStringLiteral("url"), info.Url);
    return o;
}

// Builds one object per product, with keys that follow the member names. Limit1..Limit4 go through
// Limit, so a switched-off tier prints as null. RequiredWidth and RequiredHeight come from
// RequiredPixelWidth() and RequiredPixelHeight() rather than from stored fields.
QJsonObject ProductJson(const TFormatSpecification &p)
{
    QJsonObject o;
    o.insert(QStringLiteral("Code"), p.Code);
    o.insert(QStringLiteral("Code1"), p.Code1);
    o.insert(QStringLiteral("Code2"), p.Code2);
    o.insert(QStringLiteral("Code3"), p.Code3);
    o.insert(QStringLiteral("Code4"), p.Code4);
    o.insert(QStringLiteral("Caption"), p.Caption);
    o.insert(QStringLiteral("Name"), p.Name);
    o.insert(QStringLiteral("Price"), p.Price);
    o.insert(QStringLiteral("Price1"), p.Price1);
    o.insert(QStringLiteral("Price2"), p.Price2);
    o.insert(QStringLiteral("Price3"), p.Price3);
    o.insert(QStringLiteral("Price4"), p.Price4);
    o.insert(QStringLiteral("Limit1"), Limit(p.Limit1));
    o.insert(QStringLiteral("Limit2"), Limit(p.Limit2));
    o.insert(QStringLiteral("Limit3"), Limit(p.Limit3));
    o.insert(QStringLiteral("Limit4"), Limit(p.Limit4));
    o.insert(QStringLiteral("Width"), p.Width);
    o.insert(QStringLiteral("Height"), p.Height);
    o.insert(QStringLiteral("Height2"), p.Height2);
    o.insert(QStringLiteral("MinHeight"), p.MinHeight);
    o.insert(QStringLiteral("MaxHeight"), p.MaxHeight);
    o.insert(QStringLiteral("Round"), p.Round);
    o.insert(QStringLiteral("Weight"), p.Weight);
    o.insert(QStringLiteral("ProductType"), p.ProductType);
    o.insert(QStringLiteral("Category1"), p.Category1);
    o.insert(QStringLiteral("Category2"), p.Category2);
    o.insert(QStringLiteral("Category3"), p.Category3);
    o.insert(QStringLiteral("Category4"), p.Category4);
    o.insert(QStringLiteral("RequiredWidth"), p.RequiredPixelWidth());
    o.insert(QStringLiteral("RequiredHeight"), p.RequiredPixelHeight());
    o.insert(QStringLiteral("ProductGroup"), p.ProductGroup);
    o.insert(QStringLiteral("MaxSize"), p.MaxSize);
    o.insert(QStringLiteral("DotsPerCm"), p.DotsPerCm);
    o.insert(QStringLiteral("QualityGood"), p.QualityGood);
    o.insert(QStringLiteral("QualityFair"), p.QualityFair);
    o.insert(QStringLiteral("MinCopies"), p.MinCopies);
    o.insert(QStringLiteral("MaxCopies"), p.MaxCopies);
    o.insert(QStringLiteral("Surface"), p.Surface);
    o.insert(QStringLiteral("SurfaceGroup"), p.SurfaceGroup);
    o.insert(QStringLiteral("TierMode"), p.TierMode);
    o.insert(QStringLiteral("SectionNumber"), p.SectionNumber);
    o.insert(QStringLiteral("LayoutKind"), p.LayoutKind);
    o.insert(QStringLiteral("LayoutLocation"), p.LayoutLocation);
    // "Flags" is always present: it is an empty array when the product has no flag set object, and
    // otherwise it holds the numbers that SetFlags() reports.
    QJsonArray flags;
    if (p.Flags)
        for (int n : p.Flags->SetFlags())
            flags.append(n);
    o.insert(QStringLiteral("Flags"), flags);
    return o;
}

} // namespace

// The surface filter and the file check come first, then the list is loaded into the shared
// catalogue, and the result is printed as one JSON object with the keys info, selection, products,
// filteredOut and layoutFamilies.
KIVO_CLI_COMMAND(products, "products [--surface N]", {})
{
    int surface = 0;
    // "surface" is not a switch of this command, so "--surface" given as the last argument lands
    // in Flags. Has is then true but Value returns an empty string.
    if (ctx.Args.Has(QStringLiteral("surface")) &&
        !TryStrToInt(ctx.Args.Value(QStringLiteral("surface")), surface)) {
        ctx.Err << "kivo-cli products: --surface needs a number (1..15 filters, 0 shows all)\n";
        return CliBadInput;
    }
    if (!ctx.Args.Positional.isEmpty()) {
        ctx.Err << "kivo-cli products: unexpected argument \"" << ctx.Args.Positional.first() << "\"\n";
        return CliBadInput;
    }
    // Checked before loading so that a mistyped --data-dir creates no folders.
    const QString path = Paths().DataFolder() + QStringLiteral("net/Formate.inf");
    if (!QFileInfo(path).isFile()) {
        ctx.Err << "kivo-cli products: no product list: " << path << " does not exist\n";
        return CliBadInput;
    }

    // These are the same environment settings that the text and update commands use: installed
    // layout families are expanded, and an expired list is kept on disk.
    TCatalogueEnvironment env = DefaultCatalogueEnvironment();

    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    // A dealer checking the files keeps them, expired or not.
    env.DeleteExpiredFile = false;
    // An expired list is still loaded and printed; the only effect here is the warning. The
    // catalogue is filled with the products that match the surface, where 0 means all surfaces.
    const TProductListLoadResult result = LoadProductList(surface, false, env);
    if (result.Expired)
        ctx.Err
            << "kivo-cli products: warning: the product list has expired; the client deletes it at start\n";

    // Catalogue() is the state that LoadProductList just filled, so everything below must run
    // after the load.
    const TCatalogue &catalogue = Catalogue();
    QJsonArray selection;
    // Each selection entry dereferences e.Product to get its code.
    for (const TProductSelectionEntry &e : catalogue.ProductSelection())
        selection.append(
            QJsonObject{{QStringLiteral("text"), e.Text}, {QStringLiteral("code"), e.Product->Code}});
    QJsonArray products;
    for (const TFormatSpecification *p : catalogue.FiledProducts())
        products.append(ProductJson(*p));

    QJsonObject root;
    root.insert(QStringLiteral("info"), InfoJson(catalogue.Info()));
    root.insert(QStringLiteral("selection"), selection);
    root.insert(QStringLiteral("products"), products);
    root.insert(QStringLiteral("filteredOut"), CodeList(catalogue.FilteredOut()));
    root.insert(QStringLiteral("layoutFamilies"), CodeList(catalogue.LayoutFamilies()));
    // PrintJson flushes the stream, so the whole document is written before the exit code is
    // returned.
    PrintJson(ctx.Out, QJsonDocument(root));
    return CliOk;
}
