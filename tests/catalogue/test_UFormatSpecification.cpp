/*
 * Tests LoadProductList, which reads data/net/Formate.inf into the shared Catalogue(): numbered
 * product sections until the first gap or an id below 1, the [INFO] and [CDADDRESS] sections,
 * categories and the selection, layout families and the expiry keys. A TCatalogueEnvironment
 * supplies the day, the language texts, the product-line hooks and the switches otherwise read
 * from the client configuration, and one test uses the overload without it. FindProduct,
 * CheckOrderLimits, Copy with FileProduct and ProductPool then work on what was loaded.
 */
#include "TestFolders.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UDealerFileLimits.h"
#include "frame/UIndividualization.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A fixed day, so the expiry cases give the same result whenever the tests run.
const QDate kToday(2024, 5, 15);

class ProductList : public ::testing::Test
{
protected:
    // The catalogue is shared, so each test starts from an empty one and leaves an empty one
    // behind.
    ProductList() { ResetCatalogue(); }
    ~ProductList() override { ResetCatalogue(); }

    QString Write(const QByteArray &text) const
    {
        return m_folders.WriteFile(QStringLiteral("data/net/Formate.inf"), text);
    }
    // surface is the surface filter; productsOnly rebuilds the product lists without the
    // dealer-wide settings, as the currency checks in InfoCdAddressAndDealerFile show.
    TProductListLoadResult Load(int surface = 0, bool productsOnly = false) const
    {
        return LoadProductList(surface, productsOnly, m_env);
    }
    QStringList Codes(const QList<TFormatSpecification *> &list) const
    {
        QStringList codes;
        for (const TFormatSpecification *p : list)
            codes.append(p->Code);
        return codes;
    }
    // One "caption=code" per selection entry, in selection order.
    QStringList SelectionTexts() const
    {
        QStringList texts;
        for (const TProductSelectionEntry &e : Catalogue().ProductSelection())
            texts.append(e.Text + QLatin1Char('=') + e.Product->Code);
        return texts;
    }
    // The catalogue's own day-to-seconds conversion, so the expiry keys compare on the same scale.
    static qint64 Seconds(const QDate &date) { return TCatalogue::DaySeconds(date); }

    TTestFolders m_folders;
    TCatalogueEnvironment m_env = [] {
        TCatalogueEnvironment env;
        env.Today = kToday;
        // Texts come out as their number in angle brackets, so text 26155 reads "<26155>".
        env.Text = [](int n) { return QStringLiteral("<%1>").arg(n); };
        return env;
    }();
};

} // namespace

TEST_F(ProductList, GapAndPriceDecideWhichProductsAreListed)
{
    Write("[1]\nid=11\nprice=0.19\n"
          "[2]\nid=12\nprice=0\n"    // price 0: not listed
          "[3]\nid=13\n"             // no price
          "[4]\nid=14\nprice=abc\n"  // unreadable price
          "[5]\nid=15\nprice=1,25\n" // tolerant number
          "[6]\nid=16\nprice=-2\n"   // not above 0
          "[7]\nid=17\nprice=0\n"    // in a product line: listed without price
          "[8]\nid=18\nprice=3\n"    // refused by its product line
          "[10]\nid=20\nprice=1\n"); // behind the gap at 9
    // Products 17 and 18 belong to a product line; the limit hook refuses 18 and gives 17 a
    // maximum of 7.
    m_env.IsInProductLine = [](const QString &code) {
        return code == QLatin1String("17") || code == QLatin1String("18");
    };
    m_env.ApplyProductLineLimit = [](TFormatSpecification &p) {
        if (p.Code == QLatin1String("18"))
            return TProductLineAnswer::Refused;
        p.MaxCopies = 7;
        return TProductLineAnswer::Accepted;
    };
    const TProductListLoadResult result = Load();
    EXPECT_TRUE(result.FileFound);
    EXPECT_FALSE(result.ContingentExhausted);
    // Listed are 11, 15 with its comma price, and 17, which its product line keeps despite price
    // 0; 12, 13, 14 and 16 have no price above 0, 18 is refused and 20 lies behind the missing
    // section 9.
    EXPECT_EQ(Codes(Catalogue().FiledProducts()), (QStringList{"11", "15", "17"}));
    EXPECT_DOUBLE_EQ(FindProduct(QStringLiteral("15"))->Price, 1.25);
    EXPECT_EQ(FindProduct(QStringLiteral("17"))->MaxCopies, 7);

    // An id below 1 ends the list just like a missing section.
    Write("[1]\nid=1\nprice=1\n[2]\nid=0\nprice=1\n[3]\nid=3\nprice=1\n");
    // Section 3 is never read though it exists.
    Load();
    EXPECT_EQ(Codes(Catalogue().FiledProducts()), (QStringList{"1"}));
}

TEST_F(ProductList, TheCodeIsTheTextTheDealerWrote)
{
    // Codes are compared as written, so "007" is not found as "7", nor "0x1F" as "31".
    Write("[1]\nid=007\nprice=1\n[2]\nid=0x1F\nprice=1\n[3]\nid=12\nprice=1\n");
    Load();
    EXPECT_EQ(Codes(Catalogue().FiledProducts()), (QStringList{"007", "0x1F", "12"}));
    ASSERT_NE(FindProduct(QStringLiteral("007")), nullptr);
    EXPECT_EQ(FindProduct(QStringLiteral("7")), nullptr);
    EXPECT_EQ(FindProduct(QStringLiteral("31")), nullptr);
}

TEST_F(ProductList, UsedUpContingentWithoutAnyProductStopsTheLoad)
{
    Write("[1]\nid=1\nprice=0\n[2]\nid=2\nprice=0\n");
    m_env.IsInProductLine = [](const QString &) { return true; };
    // Each product needs its product line, and the line reports its contingent used up, so no
    // product is filed.
    m_env.ApplyProductLineLimit = [](TFormatSpecification &) { return TProductLineAnswer::UsedUp; };
    bool feesLoaded = false;
    m_env.LoadFees = [&] { feesLoaded = true; };
    const TProductListLoadResult result = Load();
    EXPECT_TRUE(result.ContingentExhausted);
    // The message is language text 26155, and the fees are not loaded once the load stops.
    EXPECT_EQ(result.Message, QStringLiteral("<26155>"));
    EXPECT_FALSE(feesLoaded);
    EXPECT_TRUE(Catalogue().ProductSelection().isEmpty());
}

TEST_F(ProductList, ReadsTheRecord)
{
    // Lengths and maxsize are stored divided by ten, so width=102 reads 10.2 and maxsize=1000
    // reads 100.0. Sections 2 and 3 exercise the fallbacks: sizex and sizey, unreadable bounds,
    // round out of range, a non-numeric surface and an unreadable second length.
    Write("[1]\nid=42\nprice=0.50\nprice1=0.40\nlimit1=10\nprice2=0\nlimit2=50\nprice3=0.2\nlimit3=0\n"
          "price4=0.1\nlimit4=500\nid1=43\nid2=44\nid3=45\nid4=46\n"
          "width=102\nheight=152\nheight2=136\nminheight=100\nmaxheight=300\nq1=5\nq2=6\np1=41\np2=21\n"
          "dpi=254\npgroup=3\nmaxsize=1000\ntype=picset1\nkat1=Prints\nkat2=Glossy\nweight=0,02\n"
          "round=2\nname=10x15\ntiermode=1\nminimum=2\nmaximum=99\nsurface=4\ngroup=9\nflags=101\n"
          "layout=0\nlayoutLocation=x\n"
          "[2]\nid=50\nprice=1\nwidth=90\nheight=130\nsizex=1000\nsizey=1500\nround=0\nflags=10\n"
          "minheight=abc\n"
          "[3]\nid=51\nprice=1\nround=5\nsurface=x\ngroup=3\nheight2=zz\nheight=100\n");
    // With ExternalDpi the dpi key counts: 254 dpi is 254 / 2.54 = 100 dots per centimetre.
    m_env.ExternalDpi = true;
    Load();
    const TFormatSpecification *p = FindProduct(QStringLiteral("42"));
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->Price, 0.5);
    EXPECT_DOUBLE_EQ(p->Price1, 0.4);
    EXPECT_EQ(p->Limit1, 10);
    // "limit2" 50 with "price2" 0 switches tier 3 off; so does a limit of 0.
    EXPECT_EQ(p->Limit2, TierSwitchedOff);
    EXPECT_EQ(p->Limit3, TierSwitchedOff);
    EXPECT_EQ(p->Limit4, 500);
    EXPECT_EQ((QStringList{p->Code1, p->Code2, p->Code3, p->Code4}), (QStringList{"43", "44", "45", "46"}));
    EXPECT_DOUBLE_EQ(p->Width, 10.2);
    EXPECT_DOUBLE_EQ(p->Height, 15.2);
    EXPECT_DOUBLE_EQ(p->Height2, 13.6);
    EXPECT_DOUBLE_EQ(p->MinHeight, 10.0);
    EXPECT_DOUBLE_EQ(p->MaxHeight, 30.0);
    // q1 and q2 fill the pixel thresholds, p1 and p2 the good and fair quality marks.
    EXPECT_EQ(p->QualityPixels1, 5);
    EXPECT_EQ(p->QualityGood, 41);
    EXPECT_EQ(p->QualityFair, 21);
    EXPECT_EQ(p->DotsPerCm, 100);
    EXPECT_EQ(p->ProductGroup, 3);
    EXPECT_DOUBLE_EQ(p->MaxSize, 100.0);
    EXPECT_EQ(p->ProductType, QStringLiteral("picset1"));
    EXPECT_DOUBLE_EQ(p->Weight, 0.02);
    EXPECT_EQ(p->Round, 2);
    EXPECT_EQ(p->Name, QStringLiteral("10x15"));
    EXPECT_EQ(p->Caption, QStringLiteral("Prints")); // filed under its category
    EXPECT_EQ(p->TierMode, 1);
    EXPECT_EQ(p->MinCopies, 2);
    EXPECT_EQ(p->MaxCopies, 99);
    EXPECT_EQ(p->Surface, 4);
    EXPECT_EQ(p->SurfaceGroup, 9);
    // flags=101 sets flags 1 and 3: the text is read from its last character, which is flag 1.
    EXPECT_EQ(p->Flags->SetFlags(), (QList<int>{1, 3}));
    // 10.2 cm at 100 dots per centimetre gives 1020 pixels, and 15.2 cm gives 1520, which is also
    // the long side.
    EXPECT_EQ(p->RequiredPixelWidth(), 1020);
    EXPECT_EQ(p->RequiredPixelHeight(), 1520);
    EXPECT_EQ(p->RequiredLongSide(), 1520);
    // kat1 and kat2 joined by a space; product 50 has neither and shows an empty label.
    EXPECT_EQ(p->DisplayLabel(), QStringLiteral("Prints Glossy"));

    const TFormatSpecification *q = FindProduct(QStringLiteral("50"));
    EXPECT_EQ(q->Round, 1);                           // 0 counts as 1
    EXPECT_EQ(q->Flags->SetFlags(), (QList<int>{2})); // "10" sets flag 2 only
    EXPECT_FALSE(q->HasFlag(FlagWhiteBorder));
    EXPECT_EQ(q->RequiredPixelWidth(), 1000); // "sizex" wins over the size
    EXPECT_EQ(q->RequiredLongSide(), 1500);
    EXPECT_DOUBLE_EQ(q->Height2, q->Height); // no second length
    EXPECT_DOUBLE_EQ(q->MinHeight, 13.0); // unreadable bounds: the product's height, no maximum
    EXPECT_DOUBLE_EQ(q->MaxHeight, 0.0);
    EXPECT_EQ(q->Limit1, TierSwitchedOff); // default limit, but no tier price
    EXPECT_EQ(q->DisplayLabel(), QString());

    const TFormatSpecification *r = FindProduct(QStringLiteral("51"));
    EXPECT_EQ(r->Round, 2); // 5 counts as 2
    EXPECT_EQ(r->Surface, 0);
    EXPECT_EQ(r->SurfaceGroup, 0);
    EXPECT_DOUBLE_EQ(r->Height2, 10.0);
    // 300 dpi divided by 2.54 is 118.1, kept as 118.
    EXPECT_EQ(r->DotsPerCm, 118); // default 300 dpi
    // Without a type key the type is standard.
    EXPECT_EQ(r->ProductType, QStringLiteral("standard"));
    // Without a minimum key MinCopies is -1; without maxsize the size is 6553.5, that is 65535
    // divided by ten.
    EXPECT_EQ(r->MinCopies, -1);
    EXPECT_DOUBLE_EQ(r->MaxSize, 6553.5);

    // Without CS_EXTERNALDPI every product prints at 120 dots per centimetre.
    m_env.ExternalDpi = false;
    Load();
    // 10.2 cm at 120 dots per centimetre is 1224 pixels.
    EXPECT_EQ(FindProduct(QStringLiteral("42"))->DotsPerCm, 120);
    EXPECT_EQ(FindProduct(QStringLiteral("42"))->RequiredPixelWidth(), 1224);
}

TEST(ProductFlags, PaddingAndCharacters)
{
    // Only '1' sets a flag, counted from the last character, so "10" sets flag 2 and "x1a1" sets 1
    // and 3. There are 20 flags unless the text is longer, as the 22-character case shows, and
    // flag 0 and flags beyond the count test false.
    struct Case
    {
        const char *text;
        QList<int> set;
        int count;
    } cases[] = {
        {"", {}, 20},
        {"1", {1}, 20},
        {"10", {2}, 20},
        {"x1a1", {1, 3}, 20},
        {"1000000000000000000000", {22}, 22},
    };
    for (const Case &c : cases) {
        const TProductFlags flags = TProductFlags::FromText(QString::fromLatin1(c.text));
        EXPECT_EQ(flags.SetFlags(), c.set) << c.text;
        EXPECT_EQ(flags.Count(), c.count) << c.text;
        EXPECT_FALSE(flags.Test(0));
        EXPECT_FALSE(flags.Test(99));
    }
}

TEST_F(ProductList, SurfaceFilterAndLayoutFamilies)
{
    // Products 1 to 4 have surfaces 0, 2, 3 and 16; product 5 has a layout and becomes a layout
    // family.
    Write("[1]\nid=1\nprice=1\nsurface=0\n[2]\nid=2\nprice=1\nsurface=2\n[3]\nid=3\nprice=1\nsurface=3\n"
          "[4]\nid=4\nprice=1\nsurface=16\n[5]\nid=5\nprice=1\nlayout=3\nlayoutLocation=books\nsurface=3\n");
    struct Case
    {
        int filter;
        QStringList listed;
        QStringList hidden;
    } cases[] = {
        {0, {"1", "2", "3", "4"}, {}},
        {2, {"1", "2"}, {"3", "4"}},
        {16, {"1", "2", "3", "4"}, {}}, // not a filter value
    };
    for (const Case &c : cases) {
        // Filter 2 keeps surfaces 0 and 2 and moves 3 and 16 to FilteredOut, while filters 0 and
        // 16 keep all; the layout family is never filtered and never found by FindProduct.
        Load(c.filter, true);
        EXPECT_EQ(Codes(Catalogue().FiledProducts()), c.listed) << c.filter;
        EXPECT_EQ(Codes(Catalogue().FilteredOut()), c.hidden) << c.filter;
        EXPECT_EQ(Codes(Catalogue().LayoutFamilies()), QStringList{"5"}) << c.filter;
        EXPECT_EQ(FindProduct(QStringLiteral("5")), nullptr);
    }
}

TEST_F(ProductList, CategoriesAndSelection)
{
    // Products with kat1 share one selection entry named after the category, at the place of the
    // first such product, while the others appear by name; kat2 makes a subcategory, and a second
    // product with the same kat2 adds none.
    Write("[1]\nid=1\nprice=1\nname=9x13\n"
          "[2]\nid=2\nprice=1\nname=Passport\nkat1=Sets\nkat2=Passport\n"
          "[3]\nid=3\nprice=1\nname=10x15\n"
          "[4]\nid=4\nprice=1\nname=Collage\nkat1=Sets\nkat2=Collage\n"
          "[5]\nid=5\nprice=1\nname=Passport 2\nkat1=Sets\nkat2=Passport\n"
          "[6]\nid=6\nprice=1\nname=Poster\nkat1=Wall\n"
          "[7]\nid=7\nprice=1\nname=#kat\nkat1=#kat\n"
          "[INFO]\ndefault=3\n");
    // Translate turns "#kat" into "Books" for both the name and the category.
    m_env.Translate = [](const QString &t) {
        return t == QLatin1String("#kat") ? QStringLiteral("Books") : t;
    };
    Load();
    EXPECT_EQ(SelectionTexts(), (QStringList{"9x13=1", "Sets=2", "10x15=3", "Wall=6", "Books=7"}));
    // default=3 names product 3, the third selection entry, so the index is 2.
    EXPECT_EQ(Catalogue().DefaultSelectionIndex(), 2);
    const TCathegoryList::TLevel1 *sets = Catalogue().Categories().Find(QStringLiteral("Sets"));
    ASSERT_NE(sets, nullptr);
    ASSERT_EQ(sets->Subcategories.size(), 2);
    EXPECT_EQ(sets->Subcategories[0].Name, QStringLiteral("Passport"));
    EXPECT_EQ(sets->Subcategories[0].Product->Code, QStringLiteral("2"));
    EXPECT_EQ(sets->Subcategories[1].Name, QStringLiteral("Collage"));
    EXPECT_EQ(sets->Subcategories[1].Product->Code, QStringLiteral("4"));
    EXPECT_TRUE(Catalogue().Categories().Find(QStringLiteral("Wall"))->Subcategories.isEmpty());
    EXPECT_EQ(FindProduct(QStringLiteral("5"))->Caption, QStringLiteral("Sets"));
    EXPECT_EQ(FindProduct(QStringLiteral("5"))->Name, QStringLiteral("Passport 2"));
    EXPECT_EQ(FindProduct(QStringLiteral("7"))->Name, QStringLiteral("Books"));

    // A "default" outside the selection selects the first product.
    Write("[1]\nid=1\nprice=1\n[INFO]\ndefault=9\n");
    Load();
    EXPECT_EQ(Catalogue().DefaultSelectionIndex(), 0);
}

TEST_F(ProductList, Expiry)
{
    // Day values are seconds; pricevalid counts weeks from pricefrom, and a value of -1 acts as if
    // the key were absent.
    const qint64 today = Seconds(kToday);
    // 604800 is seven days of 86400 seconds.
    const qint64 weekAgo = today - 604800;
    struct Case
    {
        const char *what;
        qint64 from, till, valid;
        bool expired;
    } cases[] = {
        {"no keys", -1, -1, -1, false},
        {"till yesterday", -1, today - 86400, -1, true},
        {"till today", -1, today, -1, false},
        {"one week from a week ago", weekAgo, -1, 1, false},
        {"one week from a week and a day ago", weekAgo - 86400, -1, 1, true},
        {"validity 0 never ends", weekAgo - 86400, -1, 0, false},
        // 4000 weeks are more seconds than 32 bits hold.
        {"long validity", weekAgo, -1, 4000, false},
        {"validity beyond 64 bits", weekAgo, -1, Q_INT64_C(40000000000000), false},
    };
    // One week from a week ago ends today, which is still valid, while a start one day earlier
    // ended yesterday; 4000 weeks are 2,419,200,000 seconds, and neither long validity is reported
    // as expired.
    for (const Case &c : cases) {
        // An expired list is deleted only once per run, so each case starts from a fresh catalogue
        // to let its own deletion happen.
        ResetCatalogue();
        const QString path =
            Write(QStringLiteral("[1]\nid=1\nprice=1\n[Info]\npricefrom=%1\npricetill=%2\npricevalid=%3\n")
                      .arg(c.from)
                      .arg(c.till)
                      .arg(c.valid)
                      .toLatin1());
        const TProductListLoadResult result = Load();
        EXPECT_EQ(result.ExpiredFileDeleted, c.expired) << c.what;
        // A deleted file is gone from disk, and its products are not filed.
        EXPECT_EQ(QFile::exists(path), !c.expired) << c.what;
        EXPECT_EQ(Catalogue().FiledProducts().size(), c.expired ? 0 : 1) << c.what;
    }
}

TEST_F(ProductList, ExpiredListIsDeletedOncePerRun)
{
    // pricetill of 86400 lies far before today's seconds, so this list has expired.
    const QByteArray expired = "[1]\nid=1\nprice=1\n[INFO]\npricetill=86400\nshopname=Old\n";
    const QString path = Write(expired);
    TProductListLoadResult first = Load();
    EXPECT_TRUE(first.ExpiredFileDeleted);
    // Deleting the list also asks for a fresh one.
    EXPECT_TRUE(first.UpdateRequired);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(Catalogue().AllProducts().isEmpty());

    // The next download is expired too: it is used rather than leaving no products.
    Write(expired);
    const TProductListLoadResult second = Load();
    EXPECT_FALSE(second.ExpiredFileDeleted);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Catalogue().AllProducts().size(), 1);
    EXPECT_EQ(Catalogue().Info().ShopName, QStringLiteral("Old"));

    // A checking tool reports the expiry and keeps the file.
    ResetCatalogue();
    m_env.DeleteExpiredFile = false;
    const TProductListLoadResult check = Load();
    EXPECT_TRUE(check.Expired);
    EXPECT_FALSE(check.ExpiredFileDeleted);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Catalogue().AllProducts().size(), 1);
}

TEST_F(ProductList, MissingFileRequestsAnUpdate)
{
    // The configured currency is used when there is no list.
    m_env.ConfigCurrency = QStringLiteral("CHF");
    const TProductListLoadResult result = Load();
    EXPECT_FALSE(result.FileFound);
    EXPECT_TRUE(result.UpdateRequired);
    // A missing list also resets the product use case and leaves no default selection.
    EXPECT_TRUE(result.ResetProductUseCase);
    EXPECT_TRUE(Catalogue().ProductSelection().isEmpty());
    EXPECT_EQ(Catalogue().DefaultSelectionIndex(), -1);
    EXPECT_EQ(Catalogue().Info().Currency, QStringLiteral("CHF"));
}

TEST_F(ProductList, InfoCdAddressAndDealerFile)
{
    // mailorder and fetching are both 0, picupprices is the key as spelled here, and the CD
    // address has an empty Line2 and a Line11.
    Write("[1]\nid=1\nprice=1\n"
          "[INFO]\nshopname=Foto M\xfcller\npricetransfer=1,50\npriceshipping=4.95\nstartshippingcosts=2\n"
          "startpaymentcosts=3\nmaxtrfs=12\nversion=77\nmailorder=0\nfetching= 0 \npicupprices=1\n"
          "orderoncd=1\nldcr=1\nuncompressed=1\nurl=https://example.org\n"
          "[CDADDRESS]\nLine1=Foto M\xfcller\nLine2=\nLine3=Hauptstr. 1\nLine11=ignored\n");
    bool feesLoaded = false;
    m_env.LoadFees = [&] { feesLoaded = true; };
    m_env.UseLdcr = false;
    TProductListLoadResult result = Load();
    EXPECT_TRUE(feesLoaded);
    const TProductListInfo &info = Catalogue().Info();
    EXPECT_EQ(info.ShopName, QStringLiteral("Foto M\u00fcller"));
    EXPECT_DOUBLE_EQ(info.PriceTransfer, 1.5);
    EXPECT_DOUBLE_EQ(info.PriceShipping, 4.95);
    EXPECT_DOUBLE_EQ(info.StartShippingCosts, 2);
    EXPECT_DOUBLE_EQ(info.StartPaymentCosts, 3);
    EXPECT_EQ(info.MaxTrfs, 12);
    EXPECT_EQ(info.Version, 77);
    EXPECT_TRUE(info.MailOrder); // neither mail nor pickup: mail order
    EXPECT_FALSE(info.Fetching);
    EXPECT_TRUE(info.PickupPrices);
    EXPECT_TRUE(info.OrderOnCd);
    EXPECT_FALSE(info.Ldcr); // always the client configuration's switch
    EXPECT_EQ(info.Uncompressed, 1);
    EXPECT_EQ(info.Url, QStringLiteral("https://example.org"));
    // With no currency key and no ConfigCurrency set by the test, the currency is DM.
    EXPECT_EQ(info.Currency, QStringLiteral("DM"));
    // The empty line is dropped and Line11 is not read.
    EXPECT_EQ(Catalogue().CdAddressLines(), (QStringList{"Foto M\u00fcller", "Hauptstr. 1"}));
    // No dealer file: the chosen shop is reset; no update since pickup is not allowed.
    EXPECT_TRUE(result.ResetChosenShop);
    EXPECT_FALSE(result.UpdateRequired);
    // -1 marks that no dealer file was read.
    EXPECT_EQ(Catalogue().DealerVersion(), -1);

    Write("[1]\nid=1\nprice=1\n[INFO]\ncurrency=EUR\n");
    // With a dealer file its Version becomes the dealer version and the chosen shop stays.
    m_folders.WriteFile(QStringLiteral("data/net/Haendler.inf"), "[INFOS]\ncount=1\nVersion=12\n");
    m_env.ConfigCurrency = QStringLiteral("CHF");
    result = Load();
    // The list's currency wins over the configured CHF.
    EXPECT_EQ(Catalogue().Info().Currency, QStringLiteral("EUR"));
    EXPECT_EQ(Catalogue().DealerVersion(), 12);
    EXPECT_FALSE(result.ResetChosenShop);

    // Rebuilding the product lists only keeps the dealer-wide settings.
    Write("[1]\nid=1\nprice=1\n[INFO]\ncurrency=USD\n");
    Load(0, true);
    EXPECT_EQ(Catalogue().Info().Currency, QStringLiteral("EUR"));
    // A full load takes the new currency USD.
    Load();
    EXPECT_EQ(Catalogue().Info().Currency, QStringLiteral("USD"));
}

TEST_F(ProductList, FindProductSearchesAllFiveCodes)
{
    // Product 20 has five codes, product 10 shares code 202, and product 30 has surface 5.
    Write("[1]\nid=20\nprice=1\nid1=201\nid2=202\nid3=203\nid4=204\n"
          "[2]\nid=10\nprice=1\nid1=202\n"
          "[3]\nid=30\nprice=1\nsurface=5\n");
    // Surface filter 2 hides product 30, so its code finds nothing.
    Load(2);
    struct Case
    {
        const char *code;
        const char *found;
    } cases[] = {{"20", "20"},  {"201", "20"},   {"203", "20"},  {"204", "20"},
                 {"202", "10"}, // first hit in the list sorted by code
                 {"10", "10"},  {"30", nullptr}, {"0", nullptr}, {"", nullptr}};
    // Codes never set, such as id3 of product 10, are empty, yet "" finds nothing, nor does "0".
    for (const Case &c : cases) {
        const TFormatSpecification *p = FindProduct(QString::fromLatin1(c.code));
        EXPECT_EQ(p ? p->Code : QString(), QString::fromLatin1(c.found)) << c.code;
    }
    // Only the two listed products, in code order, since the surface filter leaves out 30.
    EXPECT_EQ(Codes(Catalogue().AllProducts()), (QStringList{"10", "20"}));
}

TEST_F(ProductList, OrderLimits)
{
    Write("[1]\nid=1\nprice=1\nname=9x13\nmaximum=10\n"
          "[2]\nid=2\nprice=1\nname=Poster\nminimum=5\n"
          "[3]\nid=3\nprice=1\nname=Set A\nkat1=Sets\n"
          "[4]\nid=4\nprice=1\nname=Set B\nkat1=Sets\nmaximum=2\n");
    // Placeholders are replaced whatever their case, and 26152 and 26153 frame each message.
    m_env.Text = [](int n) {
        switch (n) {
        case 26150:
            return QStringLiteral("more than $maxordercount of $FormatName ($PRINTCOUNT).");
        case 26151:
            return QStringLiteral("at least $MINORDERCOUNT of $FORMATNAME, not $printcount.");
        case 26152:
            return QStringLiteral("Sorry: ");
        case 26153:
            return QStringLiteral(" Please change the order.");
        case 26157:
            return QStringLiteral("no more than $MAXORDERCOUNT in all ($printcount).");
        }
        return QString();
    };
    Load();
    // Sets how many copies of a product the order holds.
    auto set = [](const char *code, qint64 count) {
        FindProduct(QString::fromLatin1(code))->OrderedCount = count;
    };
    struct Case
    {
        qint64 c1, c2, c4;
        bool enforce;
        const char *failing;
        const char *message;
    } cases[] = {
        {3, 5, 0, true, nullptr, ""},
        {3, 0, 0, false, nullptr, ""},
        // The unordered poster with a minimum of 5 fails when limits are enforced.
        {3, 0, 0, true, "2", "Sorry: at least 5 of Poster, not 0. Please change the order."},
        {11, 5, 0, true, "1", "Sorry: more than 10 of 9x13 (11). Please change the order."},
        {11, 1, 0, false, "1", "Sorry: more than 10 of 9x13 (11). Please change the order."},
        {3, 6, 0, false, nullptr, ""},
        {0, 4, 0, false, "2", "Sorry: at least 5 of Poster, not 4. Please change the order."},
        // A product that shares its category entry with another one is checked too.
        {0, 0, 3, false, "4", "Sorry: more than 2 of Sets (3). Please change the order."},
        // More copies than any order holds, counted beyond 32 bits; the largest product is named.
        {5, 6, 9999989, false, "4", "Sorry: more than 2 of Sets (9999989). Please change the order."},
        {5, 6, 9999990, false, "4", "Sorry: no more than 10000000 in all (10000001). Please change the order."},
        {qint64(1) << 32, 6, 0, false, "1", "Sorry: no more than 10000000 in all (4294967302). Please change the order."},
    };
    // With {11, 1} both 9x13 and the poster break their limits and product 1 is reported. 5 + 6 +
    // 9999989 = 10000000 copies stay within the total, so product 4's maximum of 2 fails; one copy
    // more makes 10000001 and the total fails. 2^32 + 6 = 4294967302.
    for (const Case &c : cases) {
        set("1", c.c1);
        set("2", c.c2);
        set("4", c.c4);
        m_env.EnforceOrderLimits = c.enforce;
        const TOrderLimitResult r = CheckOrderLimits(m_env);
        EXPECT_EQ(r.Ok, c.failing == nullptr) << c.c1 << " " << c.c2;
        EXPECT_EQ(r.Product ? r.Product->Code : QString(), QString::fromLatin1(c.failing))
            << c.c1 << " " << c.c2;
        EXPECT_EQ(r.Message, QString::fromLatin1(c.message));
    }
}

// The demo dealer's list with its limits enforced (the default): what a customer orders, and only
// that, decides; 20 prints of 10x15 or a single print of each product go through.
TEST_F(ProductList, TheDemoDealerTakesOrdinaryOrders)
{
    // The demo list kept with the sources.
    QFile demo(SourcePath(QStringLiteral("data/demo/Formate.inf")));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    Write(demo.readAll());
    Load();
    m_env.EnforceOrderLimits = true;
    ASSERT_NE(FindProduct(QStringLiteral("103")), nullptr);
    FindProduct(QStringLiteral("103"))->OrderedCount = 20;
    const TOrderLimitResult twenty = CheckOrderLimits(m_env);
    EXPECT_TRUE(twenty.Ok) << (twenty.Product ? twenty.Product->Code.toStdString() : std::string());
    // Each product alone with one copy, set back to 0 afterwards so only one product is ordered at
    // a time.
    for (TFormatSpecification *p : Catalogue().FiledProducts()) {
        p->OrderedCount = 1;
        const TOrderLimitResult one = CheckOrderLimits(m_env);
        EXPECT_TRUE(one.Ok) << p->Code.toStdString();
        p->OrderedCount = 0;
    }
}

TEST_F(ProductList, LayoutCopyAndReloadKeepsOldRecordsUntilListenersRan)
{
    Write("[1]\nid=7\nprice=2\nminheight=100\nmaxheight=200\nsurface=3\ngroup=2\nflags=1\nlayout=3\n"
          "layoutLocation=books\nname=Book\n");
    Load();
    TFormatSpecification *family = Catalogue().LayoutFamilies().value(0);
    ASSERT_NE(family, nullptr);
    // Package number and count are set so the copy shows which fields it keeps.
    family->LayoutPackageNumber = 4;
    family->OrderedCount = 2;
    // The copy keeps code, name and count but clears the height bounds, surface, group and package
    // number, and it shares the flags object with its family.
    std::unique_ptr<TFormatSpecification> copy = family->Copy();
    EXPECT_EQ(copy->Code, QStringLiteral("7"));
    EXPECT_EQ(copy->Name, QStringLiteral("Book"));
    EXPECT_EQ(copy->OrderedCount, 2);
    EXPECT_DOUBLE_EQ(copy->MinHeight, 0);
    EXPECT_DOUBLE_EQ(copy->MaxHeight, 0);
    EXPECT_EQ(copy->Surface, 0);
    EXPECT_EQ(copy->SurfaceGroup, 0);
    EXPECT_EQ(copy->LayoutPackageNumber, -1);
    EXPECT_EQ(copy->Flags.get(), family->Flags.get());
    EXPECT_TRUE(copy->HasFlag(FlagWhiteBorder));
    copy->Code += QStringLiteral("S12");
    copy->LayoutKind = 1;
    // Filed under its new code, the copy is found like any product.
    Catalogue().FileProduct(std::move(copy));
    EXPECT_NE(FindProduct(QStringLiteral("7S12")), nullptr);

    // Filed products are gone after the list is read again.
    Load();
    EXPECT_EQ(FindProduct(QStringLiteral("7S12")), nullptr);
}

TEST_F(ProductList, ProductPoolTiles)
{
    // Product 2 repeats the name 10x15, 4 shares the Sets caption with 3, 5 is a layout family,
    // and 6's type holds dots and path separators.
    Write("[1]\nid=1\nprice=1\nname=10x15\ntype=standard\n"
          "[2]\nid=2\nprice=1\nname=10x15\nsurface=2\n" // same caption: no tile of its own
          "[3]\nid=3\nprice=1\nname=Passport\nkat1=Sets\ntype=picset1\n"
          "[4]\nid=4\nprice=1\nname=Collage\nkat1=Sets\n"
          "[5]\nid=5\nprice=1\nname=Book\nlayout=3\n"
          "[6]\nid=6\nprice=1\nname=Mug\ntype=..\\..\\evil/x\n");
    Load();
    // A layout product made from the family in section 5 sorts by that section.
    std::unique_ptr<TFormatSpecification> book = Catalogue().LayoutFamilies().value(0)->Copy();
    book->Code = QStringLiteral("5S1");
    book->LayoutKind = 1;
    Catalogue().FileProduct(std::move(book));
    QStringList tiles;
    for (const TFormatSpecification *p : Catalogue().ProductPool())
        tiles.append(p->Code);
    // One tile per caption: 2 and 4 give none, family 5 gives none, and 5S1 takes section 5's
    // place.
    EXPECT_EQ(tiles, (QStringList{"1", "3", "5S1", "6"}));
    EXPECT_EQ(FindProduct(QStringLiteral("3"))->PoolIconResource(), QStringLiteral("products\\picset1.bmp"));
    EXPECT_EQ(FindProduct(QStringLiteral("6"))->PoolIconResource(), QStringLiteral("products\\evilx.bmp"));
}

TEST_F(ProductList, DefaultEnvironmentFollowsTheConfigurationAndLanguageTexts)
{
    // Language texts and client configuration are written to install/ and reloaded, so the
    // overload without an environment builds one from them.
    m_folders.WriteFile(QStringLiteral("install/lang.def"),
                        "10=Prints\r\n26150=max $MAXORDERCOUNT\r\n26152=<\r\n26153=>\r\n");
    ResetLanguages();
    m_folders.WriteFile(QStringLiteral("install/locale.inf"),
                        "[SETTINGS]\r\nCS_EXTERNALDPI=1\r\nCS_ENFORCEORDERLIMITS=0\r\nCS_USELDCR=1\r\n"
                        "[CURRENCY]\r\nname=CHF\r\n");
    ResetIndividualization();
    Write("[1]\nid=1\nprice=1\ndpi=254\nminimum=5\nmaximum=2\nname=%10 10x15\nkat1=%10\n"
          "[INFO]\nshopname=Foto Demo\n");
    // The overload without an environment reads the switches and texts just written.
    LoadProductList(0, false);
    const TFormatSpecification *p = FindProduct(QStringLiteral("1"));
    // CS_EXTERNALDPI=1 makes dpi=254 count: 100 dots per centimetre.
    EXPECT_EQ(p->DotsPerCm, 100);
    // %10 is replaced by language text 10.
    EXPECT_EQ(p->Name, QStringLiteral("Prints 10x15"));
    EXPECT_EQ(p->Category1, QStringLiteral("Prints"));
    // The shop name is kept as language text 900010.
    EXPECT_EQ(Languages().Text(900010), QStringLiteral("Foto Demo"));
    EXPECT_EQ(Catalogue().Info().Currency, QStringLiteral("CHF"));
    EXPECT_TRUE(Catalogue().Info().Ldcr);
    // With CS_ENFORCEORDERLIMITS=0 the unordered product's minimum of 5 is not checked.
    EXPECT_TRUE(CheckOrderLimits().Ok); // not ordered, limits not enforced
    FindProduct(QStringLiteral("1"))->OrderedCount = 3;
    // 3 copies exceed the maximum of 2, and texts 26152 and 26153 put the message in angle
    // brackets.
    EXPECT_EQ(CheckOrderLimits().Message, QStringLiteral("<max 2>"));
    // Both are reset so later tests do not see this configuration.
    ResetIndividualization();
    ResetLanguages();
}

// A product list of 200,000 products took 790 MB to load. A list above the size a dealer list has
// is not read (a fresh one is asked for); within it, only the first 10,000 products are filed.
TEST_F(ProductList, ListsAboveTheirSizeAreNotRead)
{
    const QByteArray product = "[1]\r\nid=11\r\nname=Abzug\r\nprice=0,19\r\n";
    // One product followed by ProductListBytes of filler puts the file above the size limit.
    Write(product + QByteArray(DealerFileLimits::ProductListBytes, ';'));
    const TProductListLoadResult big = Load();
    EXPECT_TRUE(big.FileFound);
    // The oversized file is found but not read, and a fresh one is asked for.
    EXPECT_TRUE(big.UpdateRequired);
    EXPECT_TRUE(Catalogue().AllProducts().isEmpty());

    QByteArray many;
    // One product more than the limit allows, so the last one is not filed.
    for (int n = 1; n <= DealerFileLimits::Products + 1; ++n)
        many += "[" + QByteArray::number(n) + "]\r\nid=" + QByteArray::number(n) + "\r\nprice=1\r\n";
    Write(many);
    Load();
    EXPECT_EQ(Catalogue().AllProducts().size(), DealerFileLimits::Products);
}
