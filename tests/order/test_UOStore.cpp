/*
 * Tests TOrderStore. It writes the order list to .inf files in the Orders folder, keeps the newest
 * names in numbered registry slots and loads saved orders back into the order, checking every
 * value as it reads. The fixture connects the store to an in-memory Registry through
 * TOrderStoreSettings and logs every layout the order opens. TOrderTestBase supplies products,
 * pictures and scripted prompts. Each test drives saving or loading through the store and then
 * inspects the order lines, the registry, the Problems reported and the files on disk.
 */
#include "order_support.h"

#include "frame/UIndividualization.h"
#include "frame/UPlainIniFile.h"
#include "frame/UDealerFileLimits.h"
#include "order/UOStore.h"
#include "order/UOrderListCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <gtest/gtest.h>

#include <map>

namespace {

// A layout as the order store sees it: a working folder with a main file.
class TFakeLayout : public ILineLayout
{
public:
    // A layout that only reports its folder and the fixed main file "layout.xml": no placed
    // pictures and no main area.
    explicit TFakeLayout(QString folder) : m_folder(std::move(folder)) {}
    QString Folder() const override { return m_folder; }
    QString MainFileName() const override { return QStringLiteral("layout.xml"); }
    QStringList PlacedPictures() const override { return {}; }
    bool HasMainArea() const override { return false; }
    QSizeF MainAreaSize() const override { return QSizeF(1, 1); }

private:
    QString m_folder;
};

class OrderStore : public ::testing::Test, public TOrderTestBase
{
protected:
    OrderStore()
    {
        // Products 10 and 50 share product group 3, while 11 keeps its default group. Product 50
        // is a layout product (LayoutKind 1). Each layout the order opens is logged in
        // OpenedLayouts and backed by a fake layout in the main file's folder.
        TFormatSpecification &prints = AddProduct(QStringLiteral("10"), 10, 15);
        prints.Category2 = QStringLiteral("glossy");
        prints.ProductGroup = 3;
        AddProduct(QStringLiteral("11"), 13, 18);
        TFormatSpecification &book = AddProduct(QStringLiteral("50"), 21, 28);
        book.LayoutKind = 1;
        book.ProductGroup = 3;
        Order().Environment().OpenLayout = [this](const TFormatSpecification &, const QString &mainFile) {
            OpenedLayouts.append(mainFile);
            return std::make_unique<TFakeLayout>(QFileInfo(mainFile).absolutePath());
        };
        // The store is made last because it takes the order and the settings wired above.
        m_store = std::make_unique<TOrderStore>(Order(), Settings());
    }

    TOrderStoreSettings Settings()
    {
        TOrderStoreSettings settings;
        // Settings are read from and written to Registry under the key "section/name". A missing
        // key gives the default.
        settings.Read = [this](const QString &section, const QString &name, const QString &def) {
            const auto it = Registry.find(section + QLatin1Char('/') + name);
            return it == Registry.end() ? def : it->second;
        };
        settings.Write = [this](const QString &section, const QString &name, const QString &value) {
            Registry[section + QLatin1Char('/') + name] = value;
        };
        return settings;
    }

    TOrderStore &Store() { return *m_store; }
    QString OrdersFolder() const { return Folders.DataFolder() + QStringLiteral("Orders/"); }
    QString WriteOrder(const QString &fileName, const QByteArray &text)
    {
        return Folders.WriteFile(QStringLiteral("data/Orders/") + fileName, text);
    }
    // Saves without any dialog, under the given name.
    bool SaveAs(const QString &name)
    {
        TOrderStore::TSaveOptions options;
        options.Silent = true;
        options.Name = name;
        return Store().Save(options);
    }
    // The picture lines of the order as comparable text.
    QStringList Describe() const
    {
        QStringList lines;
        // One text per line: file name, product, copies, crop rectangle, rotation, crop type and
        // crop-to-format. A round trip can then be compared as a plain list.
        for (const TNodeStructure *l : m_order->ConstLines())
            lines.append(QStringLiteral("%1|%2|%3|%4,%5,%6,%7|%8|%9|%10")
                             .arg(QFileInfo(l->PicturePath).fileName(), l->ProductCode())
                             .arg(l->Copies())
                             .arg(l->CropRect.Left)
                             .arg(l->CropRect.Top)
                             .arg(l->CropRect.Right)
                             .arg(l->CropRect.Bottom)
                             .arg(l->Rotation)
                             .arg(l->CropType)
                             .arg(l->CropToFormat()));
        return lines;
    }

    std::map<QString, QString> Registry;
    QStringList OpenedLayouts;
    std::unique_ptr<TOrderStore> m_store;
};

} // namespace

TEST_F(OrderStore, FileNamesFromTheTime)
{
    const QDateTime time(QDate(2009, 5, 3), QTime(14, 5, 7, 45));
    // The name is "OS" followed by two-digit year, month, day, hour, minute and second, then
    // three-digit milliseconds.
    EXPECT_EQ(TOrderStore::FileNameFor(time), QStringLiteral("OS090503140507045.inf"));
    // Two saves in the same millisecond get two files.
    const QString first = TOrderStore::NewFilePath();
    QFile(first).open(QIODevice::WriteOnly);
    // Once the first path exists, NewFilePath gives a different one.
    EXPECT_NE(TOrderStore::NewFilePath(), first);
}

TEST_F(OrderStore, RoundTripOfAThousandLines)
{
    const QStringList pictures = {Picture(QStringLiteral("pics/a.png"), 3000, 2000),
                                  Picture(QStringLiteral("pics/b.png"), 2000, 3000),
                                  Picture(QStringLiteral("pics/c.png"), 4000, 3000)};
    // 1000 lines that cycle through three pictures, products 10 and 11, 1 to 7 copies, four
    // rotations and three crop types. Every fifth line gets an explicit crop, and crop-to-format
    // alternates.
    for (int i = 0; i < 1000; ++i) {
        const auto added = Order().AddPictures(
            {pictures.at(i % 3)}, i % 4 ? QStringLiteral("10") : QStringLiteral("11"), 1 + i % 7);
        TNodeStructure *line = added.Lines.first();
        line->Rotation = (i % 4) * 90;
        line->SetCropType(i % 3);
        if (i % 5 == 0)
            line->CropRect = TCropRect{i % 100, 1, 500 + i % 100, 400};
        line->SetCropToFormat(i % 2 == 0);
    }
    const QStringList before = Describe();
    // Kept to show that loading rebuilds the counter to the same value.
    const int counted = Product(QStringLiteral("10"))->OrderedCount;
    ASSERT_TRUE(SaveAs(QStringLiteral("Holiday")));
    EXPECT_FALSE(Order().ChangedSinceSaved);

    const auto saved = Store().FindByName(QStringLiteral("Holiday"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Count, 1000);
    // A new save is marked for spooling.
    EXPECT_TRUE(saved->Spool);
    // Date is stored as a whole number of days from a fixed base day; here it is today's count.
    EXPECT_EQ(saved->Date, int(QDate(1899, 12, 30).daysTo(QDate::currentDate())));
    const TPlainIniFile ini(saved->FilePath);
    EXPECT_EQ(ini.ReadString(QStringLiteral("OrderStore"), QStringLiteral("surface"), QStringLiteral("none")),
              QString()); // product 11 has no kat2
    EXPECT_EQ(ini.ReadString(QStringLiteral("OrderStore"), QStringLiteral("SL"), QString()),
              QStringLiteral("0"));
    // No TAN was given, so the key is not written at all.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("OrderStore"), QStringLiteral("tan")));

    Order().Clear();
    EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, 0);
    const auto result = Store().Load(saved->FilePath);
    EXPECT_TRUE(result.Loaded);
    EXPECT_EQ(result.Lines, 1000);
    EXPECT_TRUE(result.Problems.isEmpty()) << result.Problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Describe(), before);
    // Clearing dropped the counter to 0, and loading brings it back to the saved total.
    EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, counted);
    EXPECT_EQ(Order().CurrentOrderName, QStringLiteral("Holiday"));
    EXPECT_EQ(Order().Line(0)->StoredOrderName, QStringLiteral("Holiday"));
    EXPECT_EQ(Order().Line(0)->StoreFile, saved->FilePath);
    // A freshly loaded order counts as unchanged and carries the saved name, both on the order and
    // on each line.
    EXPECT_FALSE(Order().ChangedSinceSaved);
}

TEST_F(OrderStore, TextsThatWindows1252CannotHoldAreWrittenAsUtf8)
{
    const QString western = Picture(QStringLiteral("pics/Käse.png"), 300, 200);
    const QString greek = Picture(QStringLiteral("pics/Ωμέγα.png"), 300, 200);
    Order().AddPictures({western}, QStringLiteral("10"));
    ASSERT_TRUE(SaveAs(QStringLiteral("Plain")));
    Order().AddPictures({greek}, QStringLiteral("10"));
    ASSERT_TRUE(SaveAs(QStringLiteral("Unicode")));

    QFile plain(Store().FindByName(QStringLiteral("Plain"))->FilePath);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray plainBytes = plain.readAll();
    // Names that fit Windows-1252 are written in that encoding without a byte-order mark, so "ä"
    // is the single byte 0xE4.
    EXPECT_FALSE(plainBytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(plainBytes.contains("K\xE4se.png"));
    QFile unicode(Store().FindByName(QStringLiteral("Unicode"))->FilePath);
    ASSERT_TRUE(unicode.open(QIODevice::ReadOnly));
    // Once a name needs characters outside Windows-1252, the whole file is written as UTF-8 and
    // starts with its byte-order mark.
    EXPECT_TRUE(unicode.readAll().startsWith("\xEF\xBB\xBF"));

    Order().Clear();
    Store().LoadByName(QStringLiteral("Unicode"));
    ASSERT_EQ(Order().Count(), 2);
    // Reading the UTF-8 file gives back the Greek path unchanged.
    EXPECT_EQ(Order().Line(1)->PicturePath, greek);
}

TEST_F(OrderStore, NamesInNormalAndProfessionalMode)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    // The scripted name dialog answers "Twice" to every request.
    Prompts().OrderName = QStringLiteral("Twice");
    TOrderStore::TSaveOptions dialog;
    ASSERT_TRUE(Store().Save(dialog));
    ASSERT_TRUE(Store().Save(dialog));
    EXPECT_EQ(Store().List().size(), 2); // normal mode: a second file
    dialog.ProMode = true;
    ASSERT_TRUE(Store().Save(dialog));
    EXPECT_EQ(Store().List().size(), 2); // professional mode overwrites
    Prompts().OrderName.clear();
    EXPECT_FALSE(Store().Save(dialog)); // cancelled name dialog

    // The name rules speak through language texts; a language file without them gets the
    // built-in German text.
    EXPECT_EQ(Store().CheckNewOrderName(QStringLiteral("  ")), QStringLiteral("text 24470"));
    EXPECT_EQ(Store().CheckNewOrderName(QStringLiteral("Twice")), QStringLiteral("text 24471"));
    EXPECT_TRUE(Store().CheckNewOrderName(QStringLiteral("New")).isEmpty());
    Order().Environment().Text = [](int) { return QString(); };
    EXPECT_EQ(Store().CheckNewOrderName(QStringLiteral("  ")),
              QStringLiteral("Der Name für einen Teilauftrag darf nicht leer sein!"));
    EXPECT_TRUE(
        Store().CheckNewOrderName(QStringLiteral("Twice")).startsWith(QStringLiteral("Einen Teilauftrag")));
}

TEST_F(OrderStore, SlotsKeepTheTenNewestOrders)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    // Twelve saves of the same order under names "Order 0" to "Order 11".
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(SaveAs(QStringLiteral("Order %1").arg(i)));
    // Slot 0 holds the newest order as "name=file", and the slots end at 9. After 12 saves, "Order
    // 1" and "Order 0" are no longer in any slot.
    EXPECT_TRUE(Registry[QStringLiteral("OrderStore/0")].startsWith(QStringLiteral("Order 11=OS")));
    EXPECT_TRUE(Registry[QStringLiteral("OrderStore/9")].startsWith(QStringLiteral("Order 2=OS")));
    Store().DeleteByName(QStringLiteral("Order 11"));
    EXPECT_TRUE(Registry[QStringLiteral("OrderStore/0")].startsWith(QStringLiteral("Order 10=OS")));
    // Deleting moves the later slots up by one and fills slot 9 with the empty marker.
    EXPECT_EQ(Registry[QStringLiteral("OrderStore/9")], QStringLiteral("<Nicht belegt>="));
}

TEST_F(OrderStore, TransactionNumberAsksBeforeLoading)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    TOrderStore::TSaveOptions options;
    options.Silent = true;
    options.Name = QStringLiteral("Sent");
    options.OrderId = QStringLiteral("4711");
    options.Tan = QStringLiteral("T-123");
    ASSERT_TRUE(Store().Save(options));
    Order().Clear();

    // The only scripted answer is No, which declines loading the order that carries a transaction
    // number.
    Prompts().Answers = {TMessageAnswer::No};
    const auto declined = Store().LoadByName(QStringLiteral("Sent"));
    // Declining stops the load before any line or the Tan reaches the order.
    EXPECT_TRUE(declined.Stopped);
    EXPECT_TRUE(Order().IsEmpty());
    EXPECT_TRUE(Order().Tan.isEmpty());
    EXPECT_EQ(Prompts().Messages.last(), QStringLiteral("text 23405"));

    Store().LoadByName(QStringLiteral("Sent"));
    EXPECT_EQ(Order().Count(), 1);
    EXPECT_EQ(Order().OrderId, QStringLiteral("4711"));
    EXPECT_EQ(Order().Tan, QStringLiteral("T-123"));
}

// 21,475 lines of 100,000 copies overflowed the product counter: priced 0.00, the product gone.
TEST_F(OrderStore, ASavedOrderBeyondAnyOrderTotalIsRefused)
{
    // Each of the 21475 lines asks for 100000 copies, so the total is 2147500000. That is above
    // the largest 32-bit int, 2147483647, and above the allowed 10000000 shown in the message.
    Order().Environment().MaxOrderPerPrint = 100000;
    Order().Environment().Text = [](int number) {
        return number == 26157 ? QStringLiteral("at most $MAXORDERCOUNT ($PRINTCOUNT)") : QString();
    };
    const QString picture = Picture(QStringLiteral("pics/a.png"), 300, 200);
    QByteArray file = "[OrderStore]\r\nName=Huge\r\nCount=21475\r\n";
    for (int i = 0; i < 21475; ++i)
        file += "[P" + QByteArray::number(i) + "]\r\nName=" + picture.toUtf8() + "\r\nCopies=100000\r\nProdID=10\r\n";
    QFile out(Folders.Root() + QStringLiteral("/OS240101000000000.inf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    // The whole load is refused before any line reaches the order, so the counter of product 10
    // stays 0.
    const auto refused = Store().Load(out.fileName());
    EXPECT_TRUE(refused.Stopped);
    EXPECT_TRUE(Order().IsEmpty());
    EXPECT_EQ(Product(QStringLiteral("10"))->OrderedCount, 0);
    EXPECT_EQ(Prompts().Messages.last(), QStringLiteral("at most 10000000 (2147500000)"));
}

TEST_F(OrderStore, ASavedOrderFileFarAboveWhatTheProgramWritesIsNotRead)
{
    // A file placed by hand: one line, then padding up to just above the size limit.
    const QString picture = Picture(QStringLiteral("pics/a.png"), 300, 200);
    QByteArray file = "[OrderStore]\r\nName=Padded\r\nCount=1\r\n[P0]\r\nName=" + picture.toUtf8() +
                      "\r\nCopies=1\r\nProdID=10\r\n[Padding]\r\n";
    const QByteArray pad = "x=" + QByteArray(1000, 'y') + "\r\n";
    // Padding is added in entries of about 1000 bytes until the file is just over
    // DealerFileLimits::OrderFileBytes.
    while (file.size() <= DealerFileLimits::OrderFileBytes)
        file += pad;
    QFile out(Folders.Root() + QStringLiteral("/OS240101000000001.inf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    const auto refused = Store().Load(out.fileName());
    EXPECT_FALSE(refused.Loaded);
    EXPECT_TRUE(Order().IsEmpty());
    ASSERT_EQ(refused.Problems.size(), 2);
    // The second problem states the limit as 16 MB.
    EXPECT_TRUE(refused.Problems.at(1).contains(QStringLiteral("at most 16 MB"))) << refused.Problems.at(1).toStdString();
    EXPECT_TRUE(QFile::exists(out.fileName())); // the customer's file stays
}

TEST_F(OrderStore, LoadingFromTheDialogAsksHowToJoin)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    ASSERT_TRUE(SaveAs(QStringLiteral("One")));
    const QString file = Store().FindByName(QStringLiteral("One"))->FilePath;
    TOrderStore::TLoadOptions dialog;
    dialog.FromDialog = true;

    Prompts().Answers = {TMessageAnswer::Yes}; // 24463: append
    Store().Load(file, dialog);
    EXPECT_EQ(Order().Count(), 2);
    Prompts().Answers = {TMessageAnswer::No, TMessageAnswer::Cancel}; // 24463 no, 1023 cancel
    // No to appending, then Cancel at the replace question: the order keeps its 2 lines.
    EXPECT_TRUE(Store().Load(file, dialog).Stopped);
    EXPECT_EQ(Order().Count(), 2);
    Prompts().Answers = {TMessageAnswer::No, TMessageAnswer::Ok}; // replace
    Store().Load(file, dialog);
    EXPECT_EQ(Order().Count(), 1);

    // An incompatible saved order can only replace the order.
    Order().Clear();
    Order().AddPictures({Picture(QStringLiteral("pics/b.png"), 300, 200)}, QStringLiteral("11"));
    Prompts().Answers = {TMessageAnswer::Cancel};
    EXPECT_TRUE(Store().Load(file, dialog).Stopped);
    EXPECT_EQ(Prompts().Messages.last(), QStringLiteral("text 24466"));
    EXPECT_EQ(Order().Line(0)->ProductCode(), QStringLiteral("11"));
}

TEST_F(OrderStore, MissingPicturesAskAbortRetryIgnore)
{
    Picture(QStringLiteral("data/Orders/beside.png"), 300, 200);
    // Picture names without a folder are looked up beside the order file, in Orders.
    WriteOrder(QStringLiteral("OS1.inf"), "[OrderStore]\r\nName=Rel\r\nCount=3\r\n"
                                          "[P0]\r\nName=beside.png\r\nProdID=10\r\nCopies=2\r\n"
                                          "[P1]\r\nName=gone.png\r\nProdID=10\r\nCopies=1\r\n"
                                          "[P2]\r\nName=beside.png\r\nProdID=10\r\nCopies=3\r\n");
    // Ignore skips the line whose gone.png is missing; the two lines that use beside.png load.
    Prompts().Answers = {TMessageAnswer::Ignore};
    auto result = Store().LoadByName(QStringLiteral("Rel"));
    EXPECT_EQ(Order().Count(), 2);
    EXPECT_EQ(Order().Line(0)->PicturePath, OrdersFolder() + QStringLiteral("beside.png"));
    EXPECT_EQ(Order().Line(1)->Copies(), 3);
    EXPECT_TRUE(Prompts().Messages.last().startsWith(QStringLiteral("text 1024")));

    Order().Clear();
    // Abort stops at the missing picture but keeps the line that was loaded before it.
    Prompts().Answers = {TMessageAnswer::Abort};
    result = Store().LoadByName(QStringLiteral("Rel"));
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(Order().Count(), 1);
}

TEST_F(OrderStore, HostileSavedOrderLoadsWhatIsSoundAndDeletesNothingOutside)
{
    Picture(QStringLiteral("data/Orders/ok.png"), 3000, 2000);
    Picture(QStringLiteral("outside/pic.png"), 3000, 2000);
    // Folders a hostile file points at: none of them may be touched.
    const QString victims[] = {Folders.WriteFile(QStringLiteral("victim/keep.txt"), "x"),
                               Folders.WriteFile(QStringLiteral("data/victim/keep.txt"), "x"),
                               Folders.WriteFile(QStringLiteral("data/tmp/keep.txt"), "x")};
    // A symbolic link inside Orders leads out to the victim folder.
    QFile::link(Folders.Root() + QStringLiteral("/victim"), OrdersFolder() + QStringLiteral("linked"));
    const QString path = WriteOrder(
        QStringLiteral("OS2.inf"),
        "[OrderStore]\r\nName=Hostile\r\nCount=99999999\r\n"
        "[P0]\r\nName=ok.png\r\nProdID=10\r\nCopies=2\r\n"
        "[P1]\r\nName=../../outside/pic.png\r\nProdID=10\r\nCopies=x\r\n"
        "[P2]\r\nName=ok.png\r\nProdID=10\r\nCopies=1\r\nCropLeft=abc\r\nCropTop=0\r\nCropRight="
        "9\r\nCropBottom=9\r\n"
        "[P3]\r\nName=ok.png\r\nProdID=10\r\nCopies=1\r\nAngle=45\r\nCropType=17\r\n"
        "[P4]\r\nName=ok.png\r\nProdID=10\r\nCopies=1\r\nCropLeft=-5\r\nCropTop=0\r\nCropRight="
        "99999\r\nCropBottom=9\r\n"
        "[P5]\r\nProdID=50\r\nLayout=1\r\nLayoutDirectory=..\r\nLayoutMainFile=layout.xml\r\n"
        "[P6]\r\nProdID=50\r\nLayout=1\r\nLayoutDirectory=C:\\..\\..\\victim\r\nLayoutMainFile=../x.xml\r\n"
        "[P7]\r\nProdID=50\r\nLayout=1\r\nLayoutDirectory=/abs/linked\r\nLayoutMainFile=layout.xml\r\n"
        "[P8]\r\nName=ok.png\r\nProdID=777\r\nCopies=1\r\n"
        "[P9]\r\nCopies=1\r\n"
        "[P10]\r\nName=ok.png\r\nProdID=10\r\nCopies=2147483647\r\n"
        "[P11]\r\nName=ok.png\r\nProdID=11\r\nCopies=4\r\nCropLeft=10\r\nCropTop=20\r\nCropRight=1310\r\n"
        "CropBottom=1820\r\nAngle=90\r\nCropType=1\r\nCropit=True\r\n"
        "[P12]\r\nProdID=50\r\nLayout=1\r\nLayoutDirectory=victim\r\nLayoutMainFile=layout.xml\r\n");

    // The load goes on past every bad line, and each refusal becomes an entry in Problems.
    const auto result = Store().Load(path);
    EXPECT_TRUE(result.Loaded);
    // P0..P4, P10 and P11 load; P1 with one copy, P10 with the most copies allowed.
    ASSERT_EQ(Order().Count(), 7);
    EXPECT_EQ(Order().Line(1)->Copies(), 1);
    // P2 has an unreadable crop value, and P4's crop lies outside the picture; both get the
    // default crop of the whole 3000x2000 picture.
    EXPECT_EQ(Order().Line(2)->CropRect, (TCropRect{0, 0, 3000, 2000})); // default crop
    // Angle 45 is not taken, so the line keeps rotation 0.
    EXPECT_EQ(Order().Line(3)->Rotation, 0);
    EXPECT_EQ(Order().Line(4)->CropRect, (TCropRect{0, 0, 3000, 2000}));
    // P10's 2147483647 copies are cut to 100.
    EXPECT_EQ(Order().Line(5)->Copies(), 100);
    const TNodeStructure *turned = Order().Line(6);
    EXPECT_EQ(turned->Rotation, 90);
    // P11 loads every value as written.
    EXPECT_EQ(turned->CropRect, (TCropRect{10, 20, 1310, 1820}));
    // Product 777 is not in the catalogue. It is listed in MissingProducts, and text 1031 is
    // shown.
    EXPECT_EQ(result.MissingProducts, QStringList{QStringLiteral("777")});
    EXPECT_EQ(Prompts().Messages.last(), QStringLiteral("text 1031"));
    const QString report = result.Problems.join(QLatin1Char('\n'));
    for (const char *expected :
         {"P1: \"Copies\"", "P2: the crop values", "P3: \"Angle\"", "P3: \"CropType\"",
          "P4: the crop lies outside", "P5: the layout folder", "P6: the layout folder",
          "P7: saved layout folder not found", "P8: product 777", "P9: no product", "P10: 2147483647 copies",
          "P12: saved layout folder not found", "\"Count\" is 99999999"})
        EXPECT_TRUE(report.contains(QLatin1String(expected))) << expected << "\n" << report.toStdString();
    // None of the layout lines P5, P6, P7 and P12 got as far as opening a layout.
    EXPECT_TRUE(OpenedLayouts.isEmpty());

    // Deleting the hostile order removes its file and nothing else.
    Order().Clear();
    EXPECT_TRUE(Store().DeleteByName(QStringLiteral("Hostile")));
    EXPECT_FALSE(QFileInfo::exists(path));
    for (const QString &victim : victims)
        EXPECT_TRUE(QFileInfo::exists(victim)) << victim.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Folders.DataFolder() + QStringLiteral("Orders/ok.png")));
}

TEST_F(OrderStore, LayoutLinesTravelWithTheirFolder)
{
    const QString work = Folders.DataFolder() + QStringLiteral("tmp/1234567/");
    Folders.WriteFile(QStringLiteral("data/tmp/1234567/layout.xml"), "<Layout/>");
    Folders.WriteFile(QStringLiteral("data/tmp/1234567/Layout1.jpg"), "jpeg");
    Folders.WriteFile(QStringLiteral("data/tmp/1234567/sub/ignored.txt"), "sub folders stay");
    TNodeStructure *book = Order().AddEmptyLine(QStringLiteral("50"), 2, true, false);
    // The layout's working folder is the tmp folder set up above.
    book->LayoutInfo = std::make_unique<TFakeLayout>(work);
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    ASSERT_TRUE(SaveAs(QStringLiteral("Book")));
    // Saving copies the layout folder's files, but not its sub folders, into Orders under the same
    // folder name.
    EXPECT_TRUE(QFileInfo::exists(OrdersFolder() + QStringLiteral("1234567/Layout1.jpg")));
    EXPECT_FALSE(QFileInfo::exists(OrdersFolder() + QStringLiteral("1234567/sub")));

    Order().Clear();
    // The working folder is removed, so the load must restore it from the copy kept in Orders.
    QDir(work).removeRecursively();
    Store().LoadByName(QStringLiteral("Book"));
    ASSERT_EQ(Order().Count(), 2);
    const TNodeStructure *loaded = Order().Line(0);
    // A layout line that was loaded is locked.
    EXPECT_TRUE(loaded->LayoutLocked);
    EXPECT_EQ(loaded->Copies(), 2);
    ASSERT_EQ(OpenedLayouts.size(), 1);
    EXPECT_EQ(OpenedLayouts.first(), Folders.DataFolder() + QStringLiteral("tmp/1234567/layout.xml"));
    EXPECT_TRUE(QFileInfo::exists(OpenedLayouts.first()));

    // Loaded a second time, the layout gets a folder of its own.
    const auto again = Store().LoadByName(QStringLiteral("Book"));
    EXPECT_TRUE(again.Problems.isEmpty()) << again.Problems.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(OpenedLayouts.size(), 2);
    // The second load opens its layout from a different working folder.
    EXPECT_NE(OpenedLayouts.last(), OpenedLayouts.first());

    // A second saved order that shares the layout folder keeps it when the first goes.
    Order().Clear();
    // Copy refers to the same layout folder, 1234567, as Book.
    WriteOrder(QStringLiteral("OS3.inf"), "[OrderStore]\r\nName=Copy\r\nCount=1\r\n"
                                          "[P0]\r\nProdID=50\r\nLayout=1\r\nLayoutDirectory=1234567\r\n"
                                          "LayoutMainFile=layout.xml\r\n");
    Store().DeleteByName(QStringLiteral("Book"));
    EXPECT_TRUE(QFileInfo::exists(OrdersFolder() + QStringLiteral("1234567")));
    // Every line section is walked, also after a print line.
    WriteOrder(QStringLiteral("OS3.inf"), "[OrderStore]\r\nName=Copy\r\nCount=2\r\n"
                                          "[P0]\r\nName=a.png\r\nProdID=10\r\n"
                                          "[P1]\r\nProdID=50\r\nLayout=1\r\nLayoutDirectory=1234567\r\n"
                                          "LayoutMainFile=layout.xml\r\n");
    Store().DeleteByName(QStringLiteral("Copy"));
    EXPECT_FALSE(QFileInfo::exists(OrdersFolder() + QStringLiteral("1234567")));
}

TEST_F(OrderStore, RescueEntry)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"), 3);
    Order().CurrentOrderName = QStringLiteral("Mine");
    // SaveRescue stores the order under "_resume_" and writes that name to START/rescue; the
    // current order name stays as it was.
    ASSERT_TRUE(Store().SaveRescue(QStringLiteral("4711"), QStringLiteral("T-1")));
    EXPECT_EQ(Registry[QStringLiteral("START/rescue")], QStringLiteral("_resume_"));
    EXPECT_EQ(Order().CurrentOrderName, QStringLiteral("Mine"));

    // Declined at the next start: the order stays in the store, the entry is emptied.
    Prompts().Answers = {TMessageAnswer::No};
    // PickUpRescue returns nothing when the entry is empty. Otherwise it returns the result of
    // asking the user and loading the order.
    auto picked = Store().PickUpRescue();
    ASSERT_TRUE(picked);
    EXPECT_TRUE(picked->Stopped);
    EXPECT_TRUE(Order().IsEmpty());
    EXPECT_TRUE(Store().FindByName(QStringLiteral("_resume_")));
    EXPECT_TRUE(Registry[QStringLiteral("START/rescue")].isEmpty());
    EXPECT_FALSE(Store().PickUpRescue());

    Registry[QStringLiteral("START/rescue")] = QStringLiteral("_resume_");
    picked = Store().PickUpRescue();
    ASSERT_TRUE(picked && picked->Loaded);
    EXPECT_EQ(Order().Count(), 1);
    EXPECT_EQ(Order().Tan, QStringLiteral("T-1"));
    // A rescue order that has been taken leaves the store.
    EXPECT_FALSE(Store().FindByName(QStringLiteral("_resume_")));

    ASSERT_TRUE(Store().SaveRescue(QStringLiteral("4711"), QStringLiteral("T-1")));
    // DropRescue removes the stored rescue order and empties the entry.
    Store().DropRescue();
    EXPECT_FALSE(Store().FindByName(QStringLiteral("_resume_")));
    EXPECT_TRUE(Registry[QStringLiteral("START/rescue")].isEmpty());
}

// The entry is emptied before the order is loaded: a rescue order whose load breaks off
// (here its question cannot be shown) must not be tried again at every start.
TEST_F(OrderStore, ARescueOrderThatFailsToLoadIsNotTriedAgain)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"), 3);
    ASSERT_TRUE(Store().SaveRescue(QStringLiteral("4711"), QStringLiteral("T-1")));
    Order().Clear();
    // Showing the question throws, and the exception leaves PickUpRescue.
    Prompts().ThrowOnMessage = true;
    EXPECT_THROW(Store().PickUpRescue(), std::runtime_error);
    Prompts().ThrowOnMessage = false;
    EXPECT_TRUE(Registry[QStringLiteral("START/rescue")].isEmpty());
    EXPECT_FALSE(Store().PickUpRescue());
    EXPECT_TRUE(Store().FindByName(QStringLiteral("_resume_"))) << "the order itself is kept";
}

TEST_F(OrderStore, ScrambledCopies)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Each lab value tried, including 0 and -1, changes the bytes, and the same value reverses the
    // change.
    for (int lab : {0, 730, 255, -1}) {
        const QByteArray scrambled = ScrambleOrderBytes(all, lab);
        EXPECT_NE(scrambled, all);
        EXPECT_EQ(UnscrambleOrderBytes(scrambled, lab), all);
    }
    // Unscrambling with a different lab value does not give the bytes back.
    EXPECT_NE(UnscrambleOrderBytes(ScrambleOrderBytes(all, 730), 731), all);

    Picture(QStringLiteral("disc/a.png"), 300, 200);
    // The picture name a.png is resolved next to the order file, in disc.
    const QString plain = Folders.WriteFile(QStringLiteral("disc/Order.inf"),
                                            "[OrderStore]\r\nORDERONCD=1\r\nName=\r\nCount=1\r\n"
                                            "[P0]\r\nName=a.png\r\nProdID=10\r\nCopies=5\r\n");
    // The scrambled copy is expected at the file name plus ".iec2". The plain file is removed, so
    // only the scrambled one can be loaded.
    ASSERT_TRUE(ScrambleOrderFile(plain, Individualization().LabId()));
    QFile::remove(plain);
    const auto result = Store().Load(plain + QStringLiteral(".iec2"));
    EXPECT_TRUE(result.Loaded);
    ASSERT_EQ(Order().Count(), 1);
    EXPECT_EQ(Order().Line(0)->PicturePath, Folders.Root() + QStringLiteral("/disc/a.png"));
    EXPECT_EQ(Order().Line(0)->Copies(), 5);
}

TEST_F(OrderStore, MarkTransmittedAndSpooling)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    ASSERT_TRUE(SaveAs(QStringLiteral("A")));
    Order().Clear();
    Order().AddPictures({Picture(QStringLiteral("pics/b.png"), 300, 200)}, QStringLiteral("11"), 2);
    ASSERT_TRUE(SaveAs(QStringLiteral("B")));
    Order().Clear();

    const auto spooled = Store().LoadSpooled();
    EXPECT_EQ(spooled.Loaded, 1); // B belongs to another product group
    EXPECT_EQ(spooled.OtherOrders, 1);
    ASSERT_EQ(Order().Count(), 1);

    // Marking the loaded lines as transmitted sets Status on their saved order and clears Spool;
    // SetSpool turns spooling back on.
    Store().MarkTransmitted(Order().ConstLines());
    const auto a = Store().FindByName(QStringLiteral("A"));
    EXPECT_TRUE(a->Status);
    EXPECT_FALSE(a->Spool);
    EXPECT_TRUE(Store().SetSpool(*a, true));
    EXPECT_TRUE(Store().FindByName(QStringLiteral("A"))->Spool);
}

TEST_F(OrderStore, StartCommandsLoadSavedOrdersByNameOrFile)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    ASSERT_TRUE(SaveAs(QStringLiteral("Named")));
    TOrderListCommands commands(Order(), Store());
    commands.ClearOrder();
    EXPECT_EQ(commands.OrderItemCount(), 0);
    commands.LoadSavedOrder(QStringLiteral("Named"));
    EXPECT_EQ(commands.OrderItemCount(), 1);
    // A full file path loads as well, and each load adds to the order.
    commands.LoadSavedOrder(Store().FindByName(QStringLiteral("Named"))->FilePath);
    EXPECT_EQ(commands.OrderItemCount(), 2);
    // A name that matches no saved order throws.
    EXPECT_THROW(commands.LoadSavedOrder(QStringLiteral("Nobody")), std::runtime_error);
    commands.AddPictures({Picture(QStringLiteral("pics/b.png"), 300, 200)});
    EXPECT_EQ(commands.OrderItemCount(), 3);
}

TEST_F(OrderStore, NewPartialOrderAndSaveBeforeUpdate)
{
    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"));
    Order().CurrentOrderName = QStringLiteral("Old");
    // Yes: the unsaved order is saved first. The name dialog first gives the taken name
    // "Old", which is refused, then "New".
    int asked = 0;
    // The name dialog gives "Old" on the first call and "New" on the second, and counts the calls
    // through Asked.
    struct TSwitch : TScriptedPrompts
    {
        int *Asked = nullptr;
        bool AskOrderName(QString &name) override
        {
            name = ++*Asked == 1 ? QStringLiteral("Old") : QStringLiteral("New");
            return true;
        }
    } prompts;
    prompts.Asked = &asked;
    // The answers are taken in turn by the prompts shown, text 24472 and then text 24471.
    prompts.Answers = {TMessageAnswer::Yes, TMessageAnswer::Ok};
    Order().SetPrompts(&prompts);
    EXPECT_TRUE(Store().NewPartialOrder());
    EXPECT_TRUE(Store().FindByName(QStringLiteral("Old")));
    EXPECT_TRUE(Order().IsEmpty());
    EXPECT_EQ(Order().CurrentOrderName, QStringLiteral("New"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(prompts.Messages, (QStringList{QStringLiteral("text 24472"), QStringLiteral("text 24471")}));
    // The order gets the fixture's prompts back, so it does not keep a pointer to the local
    // prompts.
    Order().SetPrompts(&Prompts());

    Order().AddPictures({Picture(QStringLiteral("pics/b.png"), 300, 200)}, QStringLiteral("10"));
    ASSERT_TRUE(Store().SaveBeforeUpdate());
    EXPECT_EQ(Store().List().size(), 2);
    EXPECT_EQ(Store().List().first().Name.size(), 15); // yymmddhhnnsszzz
}

// The order saved before a program update, and the order of a window that was closed, come back
// at the next start through "START"/"rescue", and leave the store then. An interrupted
// transmission's entry (with its numbers) is never replaced by the order kept at close.
TEST_F(OrderStore, OrdersKeptForTheNextStartComeBackOnce)
{
    const struct
    {
        const char *Case;
        std::function<bool(TOrderStore &)> Keep;
    } cases[] = {
        {"before an update", [](TOrderStore &store) { return store.SaveBeforeUpdate(); }},
        {"at close", [](TOrderStore &store) { return store.KeepAtClose(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        Order().Clear();
        Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"), 3);
        // Both ways of keeping the order write its saved name to START/rescue.
        ASSERT_TRUE(c.Keep(Store()));
        const QString name = Registry[QStringLiteral("START/rescue")];
        ASSERT_FALSE(name.isEmpty());
        ASSERT_TRUE(Store().FindByName(name));

        Order().Clear(); // the program ends
        const auto picked = Store().PickUpRescue();
        ASSERT_TRUE(picked && picked->Loaded);
        ASSERT_EQ(Order().Count(), 1);
        EXPECT_EQ(Order().Line(0)->Copies(), 3);
        EXPECT_TRUE(Order().ChangedSinceSaved) << "not one of the customer's saved orders";
        EXPECT_FALSE(Store().FindByName(name));
        EXPECT_TRUE(Registry[QStringLiteral("START/rescue")].isEmpty());
    }

    // Nothing to keep: an empty order, or a cleared one.
    Order().Clear();
    // An empty order is not kept: the call returns false, and no entry and no file are made.
    EXPECT_FALSE(Store().KeepAtClose());
    EXPECT_TRUE(Registry[QStringLiteral("START/rescue")].isEmpty());
    EXPECT_TRUE(Store().List().isEmpty());

    Order().AddPictures({Picture(QStringLiteral("pics/a.png"), 300, 200)}, QStringLiteral("10"), 2);
    ASSERT_TRUE(Store().SaveRescue(QStringLiteral("4711"), QStringLiteral("T-1")));
    // With a rescue entry already present, KeepAtClose leaves it in place and saves nothing more.
    EXPECT_FALSE(Store().KeepAtClose());
    EXPECT_EQ(Registry[QStringLiteral("START/rescue")], QStringLiteral("_resume_"));
    EXPECT_EQ(Store().List().size(), 1);
}
