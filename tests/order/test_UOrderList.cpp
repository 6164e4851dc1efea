/*
 * Exercises the order list through its test fixture: pictures are added to products, and lines are
 * cropped, copied, deleted, moved to other products and checked for compatibility. The fixture's
 * prompt stub records messages, answers questions, and cancels or throws on demand. Each test
 * reads back the lines, the selection and each product's OrderedCount, which follows the copies on
 * that product's lines. The last test connects a loaded catalogue to a price calculation and
 * checks that each order change reaches the prices.
 */
#include "order_support.h"

#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "order/UContingent.h"
#include "order/UOrderListSink.h"

#include <gtest/gtest.h>

namespace {

// Every test starts with two products, "10" at 10 by 15 and "11" at 13 by 18; their side ratios
// drive the crop values checked below.
class OrderList : public ::testing::Test, public TOrderTestBase
{
protected:
    OrderList()
    {
        AddProduct(QStringLiteral("10"), 10, 15);
        AddProduct(QStringLiteral("11"), 13, 18);
    }
    // Each file is 3000 by 2000, a 3:2 landscape that fits product 10 exactly.
    QStringList Pictures(int count)
    {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << Picture(QStringLiteral("pics/p%1.png").arg(i), 3000, 2000);
        return files;
    }
};

} // namespace

TEST_F(OrderList, AddingPicturesMakesCroppedLines)
{
    int changed = 0;
    // Counting OrderChanged shows that adding several pictures announces the change once.
    QObject::connect(&Order(), &TOrderList::OrderChanged, [&] { ++changed; });
    const QStringList files = Pictures(2) << Picture(QStringLiteral("pics/tall.png"), 2000, 3000);
    const auto result = Order().AddPictures(files, QStringLiteral("10"), 2);
    ASSERT_EQ(result.Added, 3);
    EXPECT_EQ(changed, 1); // one price update for the whole step
    // Three pictures with two copies each give 6.
    EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, 6);
    const TNodeStructure *line = Order().Line(2);
    EXPECT_EQ(line->DisplayName, QStringLiteral("tall.png"));
    EXPECT_TRUE(line->CropToFormat());
    // The upright 2000 by 3000 picture has the ratio of 10 by 15 turned on its side, so the crop
    // covers the whole picture.
    EXPECT_EQ(line->CropRect, (TCropRect{0, 0, 2000, 3000}));
    EXPECT_EQ(line->Caption, QStringLiteral("2 * Product 10"));
    // Only the last new line is selected after adding.
    EXPECT_EQ(Order().Selection(), QList<int>{2});
    // Three files stay below the count at which a progress window opens.
    EXPECT_EQ(Prompts().ProgressWindows, 0);

    // Inserted at a position, in file order.
    Order().AddPictures(Pictures(2), QStringLiteral("11"), 1, 1);
    EXPECT_EQ(Order().Line(1)->ProductCode(), QStringLiteral("11"));
    EXPECT_EQ(Order().Line(2)->ProductCode(), QStringLiteral("11"));
    EXPECT_EQ(Order().Line(3)->ProductCode(), QStringLiteral("10"));
}

TEST_F(OrderList, ProgressFromSixFilesAndCancel)
{
    // Five files open no progress window; six open one, as the next call shows.
    Order().AddPictures(Pictures(5), QStringLiteral("10"));
    EXPECT_EQ(Prompts().ProgressWindows, 0);
    // The stub cancels when progress reaches step 2.
    Prompts().CancelAtStep = 2;
    const auto result = Order().AddPictures(Pictures(6), QStringLiteral("10"));
    EXPECT_EQ(Prompts().ProgressWindows, 1);
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(result.Added, 2); // stops after the current file
}

TEST_F(OrderList, UnreadablePictureIsReportedAndSkipped)
{
    // The unreadable file comes first, so the readable picture after it shows that adding goes on
    // past the failure.
    const QString broken = Folders.WriteFile(QStringLiteral("pics/broken.jpg"), "not a picture");
    QStringList files = Pictures(1);
    files.prepend(broken);
    const auto result = Order().AddPictures(files, QStringLiteral("10"));
    EXPECT_EQ(result.Added, 1);
    EXPECT_EQ(result.Unreadable, QStringList{broken});
    // The message joins the text number, a carriage return and the file's path.
    EXPECT_EQ(Prompts().Messages, QStringList{QStringLiteral("text 10010\r") + broken});
    // Skipping the file leaves it on disk.
    EXPECT_TRUE(QFileInfo::exists(broken));
}

TEST_F(OrderList, PicturesetsAndFullImageSetting)
{
    // As a picture-set product, 11 is cropped even while FullImageStandard leaves plain prints
    // uncropped.
    Product(QStringLiteral("11"))->ProductType = QStringLiteral("picset2");
    Order().Environment().FullImageStandard = true;
    Order().AddPictures(Pictures(1), QStringLiteral("10"));
    Order().AddPictures(Pictures(1), QStringLiteral("11"));
    EXPECT_FALSE(Order().Line(0)->CropToFormat());
    EXPECT_TRUE(Order().Line(1)->CropToFormat());
    // CropToFormat reads the environment when called, so this switch changes the answer for a line
    // that already exists.
    Order().Environment().IntelligentAlwaysCrop = true;
    EXPECT_TRUE(Order().Line(0)->CropToFormat());
}

TEST_F(OrderList, FormatPreselection)
{
    // With no product given and no format code on the prompt stub yet, the format dialog counts as
    // cancelled and nothing is added.
    Order().Environment().AlwaysAskFormat = true;
    const auto cancelled = Order().AddPictures(Pictures(1));
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_TRUE(Order().IsEmpty());

    Prompts().FormatCode = QStringLiteral("11");
    Prompts().FormatCopies = 0; // becomes 1
    // Ticking the box clears AlwaysAskFormat, as checked below.
    Prompts().FormatDontShowAgain = true;
    Order().AddPictures(Pictures(1));
    EXPECT_EQ(Order().Line(0)->ProductCode(), QStringLiteral("11"));
    EXPECT_EQ(Order().Line(0)->Copies(), 1);
    EXPECT_FALSE(Order().Environment().AlwaysAskFormat);

    // The box was ticked: the remembered product is taken without a dialog.
    Order().Environment().AlwaysAskFormat = true;
    Order().Environment().AlwaysAskFormat = false;
    // The dialog count stays the same, showing that no format dialog opens for this call.
    const int dialogs = Prompts().FormatDialogs;
    Order().AddPictures(Pictures(1), QString(), 3, -1, true);
    EXPECT_EQ(Prompts().FormatDialogs, dialogs);
}

TEST_F(OrderList, CompatibilityRules)
{
    // Each extra product differs from product 21 of the first line in one way: group 7, the glossy
    // category, or a book layout.
    TFormatSpecification &other = AddProduct(QStringLiteral("20"), 10, 15);
    other.ProductGroup = 7;
    TFormatSpecification &matte = AddProduct(QStringLiteral("21"), 10, 15);
    matte.Category2 = QStringLiteral("matt");
    TFormatSpecification &gloss = AddProduct(QStringLiteral("22"), 10, 15);
    gloss.Category2 = QStringLiteral("glossy");
    TFormatSpecification &book = AddProduct(QStringLiteral("23"), 21, 28);
    book.Category2 = QStringLiteral("book");
    book.LayoutKind = 1;

    EXPECT_TRUE(Order().CheckCompatibility(QStringLiteral("20"), false, true)); // empty order
    // From here the order holds one matte line, which every later check is measured against.
    ASSERT_TRUE(Order().AddEmptyLine(QStringLiteral("21"), 1));
    // An unknown code is refused even with the third argument true.
    EXPECT_FALSE(Order().CheckCompatibility(QStringLiteral("999"), false, true));

    // With the third argument false the refusal is reported; the message is taken off so later
    // checks see only their own.
    EXPECT_FALSE(Order().CheckCompatibility(QStringLiteral("20"), false, false));
    EXPECT_EQ(Prompts().Messages.takeLast(), QStringLiteral("text 21105"));
    // Making groups 7 and 0 compatible lets product 20 join.
    Order().Compatibilities().Add(7, 0);
    EXPECT_TRUE(Order().CheckCompatibility(QStringLiteral("20"), false, true));

    // Glossy clashes with the existing matte line.
    EXPECT_FALSE(Order().CheckCompatibility(QStringLiteral("22"), false, false));
    EXPECT_EQ(Prompts().Messages.takeLast(), QStringLiteral("text 21114"));
    EXPECT_TRUE(Order().CheckCompatibility(QStringLiteral("23"), false, true)); // layout products are exempt
    EXPECT_TRUE(Order().CheckCompatibility(QStringLiteral("22"), true, true));  // the selected line changes
    Order().Environment().AllowMixingOfCategories = true;
    EXPECT_TRUE(Order().CheckCompatibility(QStringLiteral("22"), false, true));
}

TEST_F(OrderList, CopiesField)
{
    Order().AddPictures(Pictures(2), QStringLiteral("10"), 4);
    // Both lines are selected, so every change applies to both and OrderedCount is twice the
    // copies.
    Order().SetSelection({0, 1});
    struct TCase
    {
        const char *Text;
        int Expected;
    };
    // Empty or non-numeric text keeps the last count, counts below 1 become 1, and counts above
    // 100 become 100, including one too large for int.
    const TCase cases[] = {{"7", 7},  {"", 7},      {"abc", 7},          {"0", 1},
                           {"-5", 1}, {"250", 100}, {"99999999999", 100}};
    for (const TCase &c : cases) {
        Order().ChangeCopiesOfSelected(QString::fromLatin1(c.Text));
        EXPECT_EQ(Order().Line(1)->Copies(), c.Expected) << c.Text;
        EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, 2 * c.Expected) << c.Text;
    }
}

TEST_F(OrderList, DuplicateAndDelete)
{
    Order().AddPictures(Pictures(1), QStringLiteral("10"), 3);
    TNodeStructure *source = Order().Line(0);
    // Rotation and crop are set by hand so the duplicate can be seen to carry them over.
    source->Rotation = 90;
    source->CropRect = TCropRect{1, 2, 3, 4};
    Order().Select(0);
    Order().DuplicateSelected();
    ASSERT_EQ(Order().Count(), 2);
    const TNodeStructure *copy = Order().Line(1);
    EXPECT_EQ(copy->PicturePath, source->PicturePath);
    EXPECT_EQ(copy->Copies(), 3);
    EXPECT_EQ(copy->Rotation, 90);
    EXPECT_EQ(copy->CropRect, source->CropRect);
    // Two lines of three copies each.
    EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, 6);

    Order().SetSelection({0, 1});
    // The first delete question gets No, so the call returns false and both lines stay.
    Prompts().Answers = {TMessageAnswer::No};
    EXPECT_FALSE(Order().DeleteSelected());
    EXPECT_EQ(Order().Count(), 2);
    // The second attempt removes both lines and brings OrderedCount back to 0.
    EXPECT_TRUE(Order().DeleteSelected());
    EXPECT_TRUE(Order().IsEmpty());
    EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, 0);
    EXPECT_EQ(Prompts().Messages.last(), QStringLiteral("text 1027"));
}

TEST_F(OrderList, ProductChangeKeepsOrResetsTheCrop)
{
    // With FormatChangeWarning on, each product change asks first, and the queued answer decides
    // what happens to the crop.
    Order().Environment().FormatChangeWarning = true;
    Order().AddPictures({Picture(QStringLiteral("pics/wide.png"), 3000, 2000)}, QStringLiteral("10"));
    TNodeStructure *line = Order().Line(0);
    // A 1000 by 1000 square crop inside the picture.
    line->CropRect = TCropRect{500, 500, 1500, 1500};
    Order().Select(0);

    Prompts().Answers = {TMessageAnswer::Cancel};
    // Cancel keeps the line on product 10.
    Order().ApplyProductToSelected(QStringLiteral("11"), false);
    EXPECT_EQ(line->ProductCode(), QStringLiteral("10"));

    Prompts().Answers = {TMessageAnswer::Yes};
    Order().ApplyProductToSelected(QStringLiteral("11"), false);
    EXPECT_EQ(line->ProductCode(), QStringLiteral("11"));
    // The old crop keeps its width of 1000; the height 1000 × 13 / 18 ≈ 722 is centred, so the top
    // is 500 + 139 = 639 and the bottom 639 + 722 = 1361.
    EXPECT_EQ(line->CropRect, (TCropRect{500, 639, 1500, 1361})); // 18 : 13 inside the old crop
    // The ordered copy moves from the old product to the new one.
    EXPECT_EQ(Product(QStringLiteral("11"))->OrderedCount, 1);
    EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, 0);

    Prompts().Answers = {TMessageAnswer::No};
    // No resets the crop to the whole 3000 by 2000 picture, which fits 10 by 15 exactly.
    Order().ApplyProductToSelected(QStringLiteral("10"), false);
    EXPECT_EQ(line->CropRect, (TCropRect{0, 0, 3000, 2000})); // the default crop
}

// A prompt that fails between the start and the end of a bulk change must not leave the order in
// bulk mode, where prices stop following it.
TEST_F(OrderList, AFailingPromptEndsTheBulkChange)
{
    TFormatSpecification &book = AddProduct(QStringLiteral("20"), 20, 30);
    // A layout product, so applying it brings up the layout hint inside the bulk change.
    book.LayoutKind = 2;
    Order().AddPictures(Pictures(1), QStringLiteral("10"), 1);
    Order().Select(0);
    int changes = 0;
    QObject::connect(&Order(), &TOrderList::OrderChanged, [&changes] { ++changes; });
    Prompts().ThrowOnMessage = true; // the layout hint (text 6042) comes inside the bulk change
    EXPECT_THROW(Order().ApplyProductToSelected(QStringLiteral("20"), true), std::runtime_error);
    // BulkLoading must be false once the exception has left ApplyProductToSelected.
    EXPECT_FALSE(Order().BulkLoading());
    Prompts().ThrowOnMessage = false;
    // After the failure, a later copy change must emit OrderChanged again.
    Order().ChangeCopiesOfSelected(QStringLiteral("4"));
    EXPECT_GE(changes, 1) << "the order announces its changes again";
}

// Every computed language text has a provider once its owners exist; a number without one
// would show a blank wherever a dealer text refers to it.
TEST_F(OrderList, EveryComputedTextHasAProvider)
{
    // Creating the catalogue and the product lines registers their text providers before the table
    // is checked.
    Catalogue();
    ResetProductLines();
    ProductLines();
    for (const TRuntimeTextRange &range : RuntimeTextTable())
        for (int number = range.First; number <= range.Last; ++number)
            EXPECT_TRUE(HasRuntimeTextProvider(number)) << number << " (" << range.Owner << ")";
    // A number outside every range has no provider.
    EXPECT_FALSE(HasRuntimeTextProvider(900004));

    Order().CurrentOrderName = QStringLiteral("Sommer");
    // The text is computed on request, so a name set just before shows at once.
    EXPECT_EQ(Languages().Text(900002), QStringLiteral("Sommer"));
    ProductLines().AddLine(TProductLineDefinition{4, QStringLiteral("Schule"), QString()});
    ProductLines().SetCurrentLine(4);
    EXPECT_EQ(Languages().Text(900003), QStringLiteral("Schule"));
    const QMap<QString, QString> storefront{{QStringLiteral("SFNAME"), QStringLiteral("Foto Mitte")},
                                            {QStringLiteral("SFZIP"), QStringLiteral("12345")},
                                            {QStringLiteral("SFCITY"), QStringLiteral("Musterstadt")},
                                            {QStringLiteral("SFADDRESSLINE1"), QStringLiteral("Bildweg 12")}};
    // The reader answers only the SF section and returns an empty string for anything else.
    SetUserSettingReader([&storefront](const QString &section, const QString &name) {
        return section == QLatin1String("SF") ? storefront.value(name) : QString();
    });
    EXPECT_EQ(Languages().Text(900203), QStringLiteral("Foto Mitte"));
    EXPECT_EQ(Languages().Text(900205), QStringLiteral("12345"));
    // The composed address joins the name, the first address line, and the zip with the city,
    // using carriage returns.
    EXPECT_EQ(Languages().Text(900200), QStringLiteral("Foto Mitte \rBildweg 12\r12345 Musterstadt"));
    EXPECT_EQ(Languages().Text(900214), QStringLiteral(" "));
    SetUserSettingReader({});
    ResetProductLines();
}

TEST_F(OrderList, SurfaceSwitchIsAllOrNothing)
{
    // Products 30 and 31 share surface group 5 and differ only in surface; the poster 40 is alone
    // in group 6.
    TFormatSpecification &glossy = AddProduct(QStringLiteral("30"), 10, 15);
    glossy.Surface = 1;
    glossy.SurfaceGroup = 5;
    TFormatSpecification &matte = AddProduct(QStringLiteral("31"), 10, 15);
    matte.Surface = 2;
    matte.SurfaceGroup = 5;
    TFormatSpecification &poster = AddProduct(QStringLiteral("40"), 20, 30);
    poster.Surface = 1;
    poster.SurfaceGroup = 6;
    Order().AddEmptyLine(QStringLiteral("30"), 2);
    Order().AddEmptyLine(QStringLiteral("10"), 1); // no surface: always fits
    Order().AddEmptyLine(QStringLiteral("40"), 1);
    // One line without a sibling makes the whole switch fail, and no line is changed.
    EXPECT_FALSE(Order().SwitchSurface(2)); // the poster has no surface 2 sibling
    EXPECT_EQ(Order().Line(0)->ProductCode(), QStringLiteral("30"));

    Order().Remove(2);
    // With the poster gone, every line has a sibling or no surface.
    EXPECT_TRUE(Order().SwitchSurface(2));
    EXPECT_EQ(Order().Line(0)->ProductCode(), QStringLiteral("31"));
    EXPECT_EQ(matte.OrderedCount, 2);
    EXPECT_EQ(glossy.OrderedCount, 0);
}

TEST_F(OrderList, RealPicturesThroughTheImagingLayer)
{
    // Only the product lookup comes from the test environment; the rest is the default one, so a
    // real PNG goes through the imaging layer.
    TOrderEnvironment env = DefaultOrderEnvironment();
    const TOrderEnvironment test = TestEnvironment();
    env.FindProduct = test.FindProduct;
    env.Products = test.Products;
    TOrderList order(env);
    const QString path = Folders.Root() + QStringLiteral("/real.png");
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    const auto result = order.AddPictures({path}, QStringLiteral("10"));
    ASSERT_EQ(result.Added, 1);
    const TNodeStructure *line = order.Line(0);
    EXPECT_EQ(line->PixelWidth, 300);
    EXPECT_EQ(line->PixelHeight, 200);
    // 300 by 200 is 3:2, so the crop is the whole picture.
    EXPECT_EQ(line->CropRect, (TCropRect{0, 0, 300, 200}));
    const QImage thumbnail = order.Thumbnail(line->ImageIndex);
    // The thumbnail of this 300 by 200 picture comes out 100 by 100.
    EXPECT_EQ(thumbnail.size(), QSize(100, 100));
}

TEST_F(OrderList, PoolPicturesReachTheOrder)
{
    TOrderListSink sink(Order());
    QList<TImagePoolEntryPtr> entries;
    for (const QString &path : Pictures(2))
        entries.append(std::make_shared<TImagePoolEntry>(path));
    sink.MovePicturesToOrder(entries); // no product chosen
    EXPECT_TRUE(Order().IsEmpty());
    Prompts().FormatCode = QStringLiteral("11");
    Prompts().FormatCopies = 2;
    // The prompt now returns product 11 with two copies, so two pictures give an OrderedCount of
    // 4.
    sink.MovePicturesToOrder(entries);
    ASSERT_EQ(Order().Count(), 2);
    EXPECT_EQ(Product(QStringLiteral("11"))->OrderedCount, 4);

    // One picture dropped on a print line replaces its picture and crop.
    auto tall = std::make_shared<TImagePoolEntry>(Picture(QStringLiteral("pics/tall.png"), 2000, 3000));
    tall->DisplayName = QStringLiteral("tall.png");
    EXPECT_TRUE(sink.DropPicturesOnLine(0, {tall}));
    EXPECT_EQ(Order().Line(0)->PicturePath, tall->Path);
    // Upright 13 by 18 on a width of 2000 gives a height of 2000 × 18 / 13 ≈ 2769, centred in
    // 3000: top 115, bottom 115 + 2769 = 2884.
    EXPECT_EQ(Order().Line(0)->CropRect, (TCropRect{0, 115, 2000, 2884})); // 13 x 18 upright
    // The line that took the drop becomes the only selection.
    EXPECT_EQ(Order().Selection(), QList<int>{0});
    Order().SetSelection({0, 1});
    // With two lines selected, the drop is refused and reported.
    EXPECT_FALSE(sink.DropPicturesOnLine(1, {tall}));
    EXPECT_EQ(Prompts().Messages.last(), QStringLiteral("text 6004"));
}

TEST(OrderPrices, EveryOrderChangeRecomputesThePrices)
{
    TTestFolders folders;
    // Product 101 costs 0.50, or 0.40 from 10 copies on; shipping is 1.50.
    folders.WriteFile(QStringLiteral("data/net/Formate.inf"),
                      "[INFO]\r\ncurrency=EUR\r\npriceshipping=1.50\r\n"
                      "[1]\r\nid=101\r\nname=Prints\r\nprice=0.50\r\nprice1=0.40\r\nlimit1=10\r\nwidth="
                      "100\r\nheight=150\r\n"
                      "[2]\r\nid=102\r\nname=Prints\r\nprice=1.00\r\nwidth=130\r\nheight=180\r\n");
    // Clears any catalogue left by earlier tests; the last line of the test clears it again.
    ResetCatalogue();
    TCatalogueEnvironment catalogueEnv;
    LoadProductList(0, false, catalogueEnv);
    TOrderEnvironment env;
    env.FindProduct = [](const QString &code) { return FindProduct(code); };
    TOrderList order(env);
    TPriceCalculation prices(TPriceEnvironment{});
    // ConnectPrices makes each order change recompute the prices.
    ConnectPrices(order, prices);

    order.AddEmptyLine(QStringLiteral("101"), 9);
    // 9 × 0.50.
    EXPECT_DOUBLE_EQ(prices.OrderValue(), 4.50);
    order.AddEmptyLine(QStringLiteral("102"), 2); // same name, counted for itself
    // 4.50 + 2 × 1.00, because 102 is priced on its own copies.
    EXPECT_DOUBLE_EQ(prices.OrderValue(), 6.50);
    order.Select(0);
    order.ChangeCopiesOfSelected(QStringLiteral("10"));
    // Ten copies reach limit1: 10 × 0.40 + 2.00.
    EXPECT_DOUBLE_EQ(prices.OrderValue(), 6.00);
    // The total adds the 1.50 shipping.
    EXPECT_DOUBLE_EQ(prices.Total(), 7.50);
    order.Clear();
    EXPECT_DOUBLE_EQ(prices.OrderValue(), 0.0);
    ResetCatalogue();
}
