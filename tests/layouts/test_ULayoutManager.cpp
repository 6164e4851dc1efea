/*
 * Exercises the layout catalogue from end to end: reading layout lists, unpacking packages and
 * single archives under limits that refuse hostile entries, expanding a product family into one
 * product per archive, updating from a remote source, and carrying a layout through an order line.
 * A fixture resets the shared layout interface before and after each test. It also builds a family
 * whose archives sit in the layouts directory's fotobuch folder. The helpers make layout
 * documents, small PNGs and zip files in test folders. Each test checks the return values and also
 * what is or is not left on disk, so a failing step must leave installed files as they were.
 */
#include "layouts/ULayoutManager.h"

#include "catalogue/UFormatSpecification.h"
#include "images/UImageLibrary.h"
#include "layouts/PATmpl.h"
#include "layouts/ULayoutInformation.h"
#include "platform/UPaths.h"
#include "TestFolders.h"
#include "layouts_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds a one-page layout of 10 by 10 cm with a background image (ID bg) that names the picture,
// plus two editable picture areas. When specVersion is empty the LayoutSpecVersion element is left
// out entirely rather than written empty, so a test can tell an absent version from a given one.
QByteArray LayoutXml(const QString &id, const QString &name, const QString &level1, const QString &level2,
                     const QString &specVersion = QString(), const QString &picture = QStringLiteral("back.png"))
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout><Specification ID=\"%1\"><Name>%2</Name>"
               "<Categories><Level1>%3</Level1><Level2>%4</Level2></Categories>%5"
               "<Position Width=\"10.00cm\" Height=\"10.00cm\"/></Specification><Pages><Page>"
               "<Image ID=\"bg\"><Position Left=\"0cm\" Top=\"0cm\" Width=\"10cm\" Height=\"10cm\" Z-Index=\"0\"/>"
               "<Value>%6</Value></Image>"
               "<Image Editable=\"1\" ID=\"a\"><Position Left=\"1cm\" Top=\"1cm\" Width=\"4cm\" Height=\"4cm\"/></Image>"
               "<Image Editable=\"1\" ID=\"b\"><Position Left=\"5cm\" Top=\"5cm\" Width=\"4cm\" Height=\"3cm\"/></Image>"
               "</Page></Pages></Layout>")
        .arg(id, name, level1, level2,
             specVersion.isEmpty() ? QString() : QStringLiteral("<LayoutSpecVersion>%1</LayoutSpecVersion>").arg(specVersion),
             picture)
        .toUtf8();
}

// The parent folder is made first because QFile does not create folders. A failed open is silently
// skipped and the path is returned anyway, so a failure only shows when the file is read later.
QString WriteBytesTo(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

QByteArray Png(const QColor &colour)
{
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class LayoutCatalogueTest : public ::testing::Test
{
protected:
    // The image library is initialised before any layout that holds pictures is read. The
    // interface is reset so that no state from another test is visible. The family's
    // LayoutLocation is the subfolder that Archive writes into, so expansion finds those archives.
    void SetUp() override
    {
        TImageLibrary::Initialise();
        ResetLayoutInterface();
        m_family.Code = QStringLiteral("119");
        m_family.Code1 = QStringLiteral("1119");
        m_family.Caption = QStringLiteral("Fotobuch");
        m_family.LayoutKind = 3;
        m_family.LayoutLocation = QStringLiteral("fotobuch");
    }
    // Resets again so that nothing this test installed or cached leaks into the next one.
    void TearDown() override { ResetLayoutInterface(); }
    // Callers append names directly, as in Layouts() + "fotobuch/", so the directory is expected
    // to end with a separator.
    QString Layouts() const { return LayoutInterface().LayoutsDirectory(); }
    // The bytes of a layout archive, as a package carries it.
    QByteArray ArchiveBytes(const QString &id)
    {
        // Written under the test root, outside the layouts directory, so the archive is only bytes
        // to embed in a package and never counts as installed.
        const QString path = m_folders.Root() + QStringLiteral("/archive-") + id + QStringLiteral(".zip");
        WriteZip(path, {{QStringLiteral("layout.xml"), LayoutXml(id, QStringLiteral("Layout ") + id, "", "")},
                        {QStringLiteral("back.png"), Png(Qt::yellow)}});
        return ReadFileBytes(path);
    }
    // Places a layout archive straight into the family folder, bypassing package installation.
    // Each archive holds the given document and a yellow back.png.
    QString Archive(const QString &name, const QByteArray &xml)
    {
        const QString path = Layouts() + QStringLiteral("fotobuch/") + name;
        WriteZip(path, {{QStringLiteral("layout.xml"), xml}, {QStringLiteral("back.png"), Png(Qt::yellow)}});
        return path;
    }

    TTestFolders m_folders;
    TFormatSpecification m_family;
};

} // namespace

// Entries are keyed "PRODID-ID", and both attributes and child elements are read (kalender-2 uses
// children). Entries 5 to 8 are dropped: a PRODID of .., a PRODID with a slash, an ID holding ..
// and a backslash, or no PRODID at all. Spec version 2 is kept but marked removed, while version 1
// stays live. Malformed XML yields an empty map.
TEST(LayoutList, EntriesNeedPlainIdsAndUnderstoodVersions)
{
    const QString xml = QStringLiteral(
        "<DATA><LayoutList>"
        "<Layout PRODID=\"fotobuch\" ID=\"1\" Version=\"3\" Size=\"100\"/>"
        "<Layout><PRODID>kalender</PRODID><ID>2</ID><Version>1</Version><Removed>1</Removed></Layout>"
        "<Layout PRODID=\"fotobuch\" ID=\"3\" LayoutSpecVersion=\"2\"/>"
        "<Layout PRODID=\"fotobuch\" ID=\"4\" LayoutSpecVersion=\"1\"/>"
        "<Layout PRODID=\"..\" ID=\"5\"/>"
        "<Layout PRODID=\"a/b\" ID=\"6\"/>"
        "<Layout PRODID=\"fotobuch\" ID=\"..\\x\"/>"
        "<Layout ID=\"8\"/>"
        "</LayoutList></DATA>");
    const QMap<QString, TLayoutListEntry> list = ReadLayoutList(xml, false);
    EXPECT_EQ(list.keys(), QStringList({"fotobuch-1", "fotobuch-3", "fotobuch-4", "kalender-2"}));
    EXPECT_EQ(list["fotobuch-1"].VersionNumber, 3);
    EXPECT_EQ(list["fotobuch-1"].Size, 100);
    EXPECT_FALSE(list["fotobuch-1"].Removed);
    EXPECT_TRUE(list["kalender-2"].Removed);
    EXPECT_TRUE(list["fotobuch-3"].Removed) << "a specification version this program does not know";
    EXPECT_FALSE(list["fotobuch-4"].Removed);
    EXPECT_TRUE(ReadLayoutList(QStringLiteral("<DATA"), false).isEmpty());
}

// Every case is written to the same hostile.zip and given both to UnpackArchive with folders kept
// and to InstallPackage. Neither may leave a file at the root, in the layouts directory or in the
// target. Where an ok.txt entry comes before the bad one, it must not appear either, so one bad
// entry anywhere in an archive stops the whole archive.
TEST_F(LayoutCatalogueTest, HostileArchivesAreRefusedWithoutWritingAnything)
{
    const QString root = m_folders.Root();
    // 8 MiB of zeros packs into a tiny entry, so its unpacked size is far out of proportion to its
    // packed size.
    const QByteArray zeros(8 * 1024 * 1024, '\0');
    // The third field is set only in the case named link, whose content is the root path. The
    // drive and absolute cases give paths that leave the target without using "..".
    const struct
    {
        const char *name;
        QList<TZipEntrySpec> entries;
    } cases[] = {
        {"parent", {{"ok.txt", "x"}, {"../evil.txt", "x"}}},
        {"deep parent", {{"a/../../evil.txt", "x"}}},
        {"backslash parent", {{"..\\evil.txt", "x"}}},
        {"absolute", {{root + "/evil.txt", "x"}}},
        {"drive", {{"C:/evil.txt", "x"}}},
        {"link", {{"ok.txt", "x"}, {"evil.txt", root.toUtf8(), true}}},
        {"bomb", {{"zeros.bin", zeros}}},
        // 1,000 entries of 1 MiB of zeros (a 1.15 MB package) wrote 1,000 MB: the ratio was checked
        // only for entries above 1 MiB. Forty show it.
        {"bomb spread over entries", [] {
             QList<TZipEntrySpec> many;
             // Forty entries of exactly 1 MiB each, 40 MiB in all, named like package layouts, so
             // refusing them rests on the entries together rather than on any single one.
             for (int i = 0; i < 40; ++i)
                 many.append({QStringLiteral("fotobuch/%1.zip").arg(i), QByteArray(1024 * 1024, '\0')});
             return many;
         }()},
    };
    for (const auto &c : cases) {
        const QString zip = root + QStringLiteral("/hostile.zip");
        WriteZip(zip, c.entries);
        const QString target = Layouts() + QStringLiteral("pkg");
        // The third argument true keeps the archive's folders, as for a package.
        EXPECT_THROW(UnpackArchive(zip, target, true), ELayoutError) << c.name;
        EXPECT_FALSE(LayoutInterface().InstallPackage(zip)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/evil.txt"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(Layouts() + QStringLiteral("evil.txt"))) << c.name;
        EXPECT_TRUE(QDir(target).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(Layouts() + QStringLiteral("ok.txt"))) << c.name;
    }

    // Limits can be passed explicitly: with MaxEntrySize 10, an 11-byte entry is one byte over and
    // must throw.
    TArchiveLimits small;
    small.MaxEntrySize = 10;
    WriteZip(root + QStringLiteral("/big.zip"), {{"big.txt", QByteArray(11, 'x')}});
    EXPECT_THROW(UnpackArchive(root + QStringLiteral("/big.zip"), Layouts(), true, small), ELayoutError);
}

// A package keeps its folder structure below the layouts directory, and an explicit fotobuch/
// directory entry is accepted. With false as the third argument the same zip unpacks flat into one
// folder.
TEST_F(LayoutCatalogueTest, PackagesKeepTheirFoldersAndLayoutsUnpackFlat)
{
    const QString zip = m_folders.Root() + QStringLiteral("/package.zip");
    const QByteArray one = ArchiveBytes(QStringLiteral("1"));
    WriteZip(zip, {{"fotobuch/", ""}, {"fotobuch/1.zip", one}, {"kalender/info.xml", "<DATA/>"}});
    ASSERT_TRUE(LayoutInterface().InstallPackage(zip));
    EXPECT_EQ(ReadFileBytes(Layouts() + QStringLiteral("fotobuch/1.zip")), one);
    EXPECT_TRUE(QFileInfo::exists(Layouts() + QStringLiteral("kalender/info.xml")));

    const QString flat = m_folders.Root() + QStringLiteral("/flat");
    const QStringList files = UnpackArchive(zip, flat, false);
    // Two files, not three, because the fotobuch/ directory entry yields no file of its own.
    EXPECT_EQ(files.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(flat + QStringLiteral("/1.zip")));
    EXPECT_TRUE(QFileInfo::exists(flat + QStringLiteral("/info.xml")));
}

// The fotobuch folder gets six archives but only three become products. 5.zip and 6.zip are plain.
// abc.zip has a name that is not a number. 7.zip declares spec version 2, 8.zip names a picture
// outside the archive, and broken.zip has no layout.xml; these last three give no product. A
// translation maps Urlaub to Holiday, and info.xml supplies versions.
TEST_F(LayoutCatalogueTest, FamiliesExpandIntoOneProductPerArchive)
{
    Archive(QStringLiteral("5.zip"), LayoutXml("5", "Urlaub", "Fotobücher", "A4"));
    Archive(QStringLiteral("6.zip"), LayoutXml("6", "Hochzeit", "Fotobücher", ""));
    Archive(QStringLiteral("abc.zip"), LayoutXml("9", "Anders", "", ""));
    Archive(QStringLiteral("7.zip"), LayoutXml("7", "Neu", "", "", "2"));
    Archive(QStringLiteral("8.zip"), LayoutXml("8", "Böse", "", "", "", "../../outside.png"));
    WriteZip(Layouts() + QStringLiteral("fotobuch/broken.zip"), {{"readme.txt", "no layout"}});
    QFile info(Layouts() + QStringLiteral("fotobuch/info.xml"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // Version 4 for layout 5 and an unreadable version for layout 6; abc.zip is not listed at all.
    info.write("<DATA><LayoutList><Layout PRODID=\"fotobuch\" ID=\"5\" Version=\"4\"/>"
               "<Layout PRODID=\"fotobuch\" ID=\"6\" Version=\"x\"/></LayoutList></DATA>");
    info.close();

    TCatalogue catalogue;
    const QList<TFormatSpecification *> products = LayoutInterface().ExpandLayoutFamily(
        m_family, catalogue, [](const QString &t) { return t == QLatin1String("Urlaub") ? QStringLiteral("Holiday") : t; });
    // Three products: 5, 6 and abc. Spec version 2, the escaping picture and the missing document
    // each drop an archive.
    ASSERT_EQ(products.size(), 3);
    // Sorted by name: "Anders", "Fotobücher" (level 1 taken as the name), "Holiday".
    const TFormatSpecification *other = products.at(0);
    const TFormatSpecification *wedding = products.at(1);
    const TFormatSpecification *holiday = products.at(2);
    EXPECT_EQ(holiday->Caption, QStringLiteral("Fotobücher")) << "filed under its first category";
    EXPECT_EQ(holiday->Category2, QStringLiteral("A4"));
    // The code is the family code, then S, then the archive number: 119 + S + 5 gives 119S5, and
    // the same is done to Code1, giving 1119S5.
    EXPECT_EQ(holiday->Code, QStringLiteral("119S5"));
    EXPECT_EQ(holiday->Code1, QStringLiteral("1119S5"));
    EXPECT_EQ(holiday->CodeFor(1), QStringLiteral("119")) << "the lab gets the family's code";
    // The package number comes from the archive's file name, so abc.zip gets -1 even though its
    // document says ID 9.
    EXPECT_EQ(holiday->LayoutPackageNumber, 5);
    EXPECT_EQ(holiday->LayoutVersion, 4);
    // The product's kind is 1, not the family's 3.
    EXPECT_EQ(holiday->LayoutKind, 1);
    EXPECT_EQ(wedding->Caption, QStringLiteral("Fotobücher"));
    EXPECT_TRUE(wedding->Category1.isEmpty()) << "a lone first level becomes the name";
    // Version "x" in info.xml cannot be read and gives -2. A layout that info.xml does not list
    // gives -1.
    EXPECT_EQ(wedding->LayoutVersion, -2);
    EXPECT_EQ(other->LayoutPackageNumber, -1);
    EXPECT_EQ(other->LayoutVersion, -1);
    // Expansion registers each product in the catalogue passed in, so a lookup by code returns the
    // same object.
    EXPECT_EQ(catalogue.FindProduct(QStringLiteral("119S6")), wedding);
    // Expansion leaves a .basics summary next to each archive.
    EXPECT_TRUE(QFileInfo::exists(Layouts() + QStringLiteral("fotobuch/5.zip.basics")));

    // The summary is used from now on; it is dropped once its archive is gone.
    auto again = LayoutInterface().LayoutProduct(Layouts() + QStringLiteral("fotobuch/5.zip"), m_family);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Code, QStringLiteral("119S5"));
    // Once the archive is deleted, the lookup fails and its stale summary is deleted as well.
    QFile::remove(Layouts() + QStringLiteral("fotobuch/5.zip"));
    EXPECT_FALSE(LayoutInterface().LayoutProduct(Layouts() + QStringLiteral("fotobuch/5.zip"), m_family));
    EXPECT_FALSE(QFileInfo::exists(Layouts() + QStringLiteral("fotobuch/5.zip.basics")));

    // A location of ".." would leave the layouts directory, so expansion must return nothing.
    TFormatSpecification escaping = m_family;
    escaping.LayoutLocation = QStringLiteral("..");
    EXPECT_TRUE(LayoutInterface().ExpandLayoutFamily(escaping, catalogue).isEmpty());
}

// The local list says layouts 1 to 3 are at version 1. The remote list keeps 1 at version 1,
// raises 2 to version 2, withdraws 3 and adds 4. The update should fetch only 2 and 4, delete 3,
// and then adopt the remote list.
TEST_F(LayoutCatalogueTest, UpdateDownloadsWhatIsNewAndDeletesWhatIsWithdrawn)
{
    // The local copy of the layout list, which is compared with the fetched one and replaced after
    // a successful update.
    const QString net = Paths().DataFile(QStringLiteral("net"), QStringLiteral("layoutlist.xml"));
    const auto writeList = [](const QString &path, const QByteArray &xml) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("<DATA><LayoutList>" + xml + "</LayoutList></DATA>");
    };
    Archive(QStringLiteral("1.zip"), LayoutXml("1", "a", "", ""));
    Archive(QStringLiteral("2.zip"), LayoutXml("2", "b", "", ""));
    Archive(QStringLiteral("3.zip"), LayoutXml("3", "c", "", ""));
    writeList(net, "<Layout PRODID=\"fotobuch\" ID=\"1\" Version=\"1\"/><Layout PRODID=\"fotobuch\" ID=\"2\" Version=\"1\"/>"
                   "<Layout PRODID=\"fotobuch\" ID=\"3\" Version=\"1\"/>");

    QString requested;
    TLayoutUpdateSource source;
    // FetchList and FetchPackage receive the path to write to. FetchPackage also gets the request
    // text, which this test records.
    source.FetchList = [&](const QString &out) {
        writeList(out, "<Layout PRODID=\"fotobuch\" ID=\"1\" Version=\"1\"/>"
                       "<Layout PRODID=\"fotobuch\" ID=\"2\" Version=\"2\"/>"
                       "<Layout PRODID=\"fotobuch\" ID=\"3\" Removed=\"1\"/>"
                       "<Layout PRODID=\"fotobuch\" ID=\"4\" Version=\"1\"/>");
    };
    const QByteArray two = ArchiveBytes(QStringLiteral("2"));
    source.FetchPackage = [&](const QString &request, const QString &out) {
        requested = request;
        WriteZip(out, {{"fotobuch/2.zip", two}, {"fotobuch/4.zip", ArchiveBytes(QStringLiteral("4"))}});
    };
    ASSERT_TRUE(LayoutInterface().UpdateLayouts(source));
    // Only newer and new layouts are requested, one ITEM line each with a trailing newline. Layout
    // 1 has the same version and layout 3 is withdrawn, so neither is requested.
    EXPECT_EQ(requested, QStringLiteral("<ITEM PID=\"fotobuch\" LID=\"2\"/>\n<ITEM PID=\"fotobuch\" LID=\"4\"/>\n"));
    EXPECT_EQ(ReadFileBytes(Layouts() + QStringLiteral("fotobuch/2.zip")), two);
    EXPECT_TRUE(QFileInfo::exists(Layouts() + QStringLiteral("fotobuch/4.zip")));
    EXPECT_FALSE(QFileInfo::exists(Layouts() + QStringLiteral("fotobuch/3.zip")));
    // After success the fetched list replaces the local one.
    EXPECT_TRUE(ReadFileBytes(net).contains("ID=\"4\""));
    // The downloaded package in tmp is deleted after installing it.
    EXPECT_FALSE(QFileInfo::exists(Paths().DataFile(QStringLiteral("tmp"), QStringLiteral("layoutspackage.zip"))));

    // A package that cannot be unpacked keeps the old list, so the next run asks again.
    source.FetchList = [&](const QString &out) { writeList(out, "<Layout PRODID=\"fotobuch\" ID=\"5\" Version=\"1\"/>"); };
    source.FetchPackage = [&](const QString &, const QString &out) { WriteZip(out, {{"../evil", "x"}}); };
    EXPECT_FALSE(LayoutInterface().UpdateLayouts(source));
    EXPECT_FALSE(ReadFileBytes(net).contains("ID=\"5\""));
}

// An order line unpacks its product's archive into its own folder, fills the editable areas, and
// exports parts for the lab. Its folder is deleted when the line is freed.
TEST_F(LayoutCatalogueTest, OrderLineLayoutIsUnpackedFilledExportedAndRemoved)
{
    Archive(QStringLiteral("5.zip"), LayoutXml("5", "Urlaub", "", ""));
    auto product = LayoutInterface().LayoutProduct(Layouts() + QStringLiteral("fotobuch/5.zip"), m_family);
    ASSERT_TRUE(product);
    // Set here so the export can show that the product's version is written into the exported
    // layout.
    product->LayoutVersion = 3;
    const QString folder = Paths().DataSubfolder(QStringLiteral("tmp")) + QStringLiteral("1234");
    auto line = TLayoutInformation::Create(*product, folder);
    ASSERT_TRUE(line);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/back.png")));
    // Incomplete while editable areas are still empty.
    EXPECT_TRUE(line->IsIncomplete());
    EXPECT_TRUE(line->Template().Areas[1]->Picture) << "the background from the archive";

    const QString photo = WritePicture(m_folders.Root() + QStringLiteral("/photos/p.jpg"), 60, 40, Qt::red);
    // Placing the same photo twice fills both editable areas with it. The placed list holds it
    // once, while the customer picture count counts the areas, 2.
    line->PlacePicture(photo);
    line->PlacePicture(photo);
    EXPECT_FALSE(line->IsIncomplete());
    EXPECT_EQ(line->PlacedPictures(), QStringList({photo}));
    EXPECT_EQ(line->CustomerPictureCount(), 2);
    const QString thumb = line->RenderThumbnail();
    EXPECT_FALSE(QImage(thumb).isNull());

    // The working document keeps the picture; a saved order reads a copy of the folder back.
    {
        const QString copy = Paths().DataSubfolder(QStringLiteral("tmp")) + QStringLiteral("5678/");
        QDir().mkpath(copy);
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QFile::copy(folder + QLatin1Char('/') + name, copy + name);
        // Opening a copied folder reads the placed picture and the background back from its main
        // file. Freeing the reopened line deletes the copy and leaves the original folder
        // untouched.
        auto reopened = TLayoutInformation::Open(copy + line->MainFileName());
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->PlacedPictures(), QStringList({photo}));
        EXPECT_TRUE(reopened->Template().Areas[1]->Picture);
        reopened.reset();
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_TRUE(QFileInfo::exists(folder));
    }

    const QString out = Paths().DataSubfolder(QStringLiteral("PCSFiles"));
    // The prefix LAYOUT_PART_1- followed by -Layout.xml gives the double dash that is checked
    // below. The layout document is the last of the three parts.
    const QStringList parts = line->ExportParts(out, QStringLiteral("LAYOUT_PART_1-"));
    EXPECT_EQ(parts.size(), 3);
    EXPECT_TRUE(parts.last().endsWith(QStringLiteral("LAYOUT_PART_1--Layout.xml")));
    TPATemplate exported;
    ASSERT_TRUE(exported.ReadLayout(parts.last()));
    EXPECT_EQ(exported.Version, 3);
    // The background stays with the lab's copy of the layout.
    EXPECT_TRUE(ReadFileBytes(parts.last()).contains("NOT EXPORTED"));
    // Exporting must not rename the pictures in the working layout.
    EXPECT_EQ(line->Template().Areas[2]->Picture->FileName, photo) << "the working layout keeps its names";

    // Freeing the line removes its working folder.
    line.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The demo dealer's layouts, packed as scripts/demo and kivo-labd pack them: each one parses, makes
// its product, and has the pages and picture areas a customer fills.
TEST_F(LayoutCatalogueTest, DemoLayoutsMakeTheirProducts)
{
    // Each case gives the expected product code and caption, the page count and the real pages per
    // page.
    const struct
    {
        const char *family, *id, *code, *caption;
        int pages, realPagesOnPage;
    } cases[] = {
        {"fotobuch_a4", "1", "119S1", "Fotobuch Querformat", 12, 0},
        {"kalender_a3", "2", "121S2", "Wandkalender", 13, 0},
        {"klappkarte_a6", "3", "124S3", "Klappkarte A6", 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family);
        // Zips the demo folder's files, sorted by name, into an archive named after the layout's
        // ID, so its package number matches the ID in the code.
        const QDir source(SourcePath(QStringLiteral("data/demo/Layouts/%1/%2").arg(QLatin1String(c.family), QLatin1String(c.id))));
        QList<TZipEntrySpec> entries;
        for (const QString &name : source.entryList(QDir::Files, QDir::Name)) {
            QFile file(source.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            entries.append({name, file.readAll()});
        }
        const QString archive = Layouts() + QLatin1String(c.family) + QLatin1Char('/') + QLatin1String(c.id) + QStringLiteral(".zip");
        WriteZip(archive, entries);
        TFormatSpecification family;
        // The family code is the part of the expected code before S, for example 119S1 gives 119.
        // Joining it with S and the archive number must rebuild the expected code.
        family.Code = QString::fromLatin1(c.code).section(QLatin1Char('S'), 0, 0);
        family.LayoutKind = 3;
        family.LayoutLocation = QLatin1String(c.family);
        const auto product = LayoutInterface().LayoutProduct(archive, family);
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(product->Code, QLatin1String(c.code));
        EXPECT_EQ(product->Caption, QString::fromUtf8(c.caption));

        TPATemplate layout;
        // The document is read straight from the source folder to count its pages and editable
        // areas.
        ASSERT_TRUE(layout.ReadLayout(source.filePath(QStringLiteral("layout.xml"))));
        EXPECT_EQ(layout.PageCount(), c.pages);
        EXPECT_EQ(layout.RealPagesOnPage, c.realPagesOnPage);
        int editable = 0;
        for (const auto &area : layout.Areas)
            editable += area->IsEditablePicture();
        // At least one editable picture area per page.
        EXPECT_GE(editable, c.pages) << "every page takes a picture";
    }
}

// A package whose second entry failed its CRC: the first had already overwritten fotobuch/1.zip in
// place, the clean-up then deleted it, and the update still counted as done.
TEST_F(LayoutCatalogueTest, AFailedPackageKeepsTheInstalledLayoutsAndSaysWhy)
{
    // A package replaces fotobuch/1.zip and adds kalender/2.zip, but the second entry is
    // corrupted. Installing must fail, leave 1.zip byte for byte as it was, add nothing, leave no
    // .unpacking folder behind and set LastError.
    const QString installed = Archive(QStringLiteral("1.zip"), LayoutXml("1", "a", "", ""));
    const QByteArray before = ReadFileBytes(installed);
    QByteArray noise(4096, '\0');
    // The fixed seed makes the noise, and so the package, the same on every run.
    std::mt19937 random(7);
    for (char &byte : noise)
        byte = char(random()); // does not deflate: stored as it is
    const QString package = m_folders.Root() + QStringLiteral("/package.zip");
    const QByteArray newOne = ArchiveBytes(QStringLiteral("1"));
    WriteZip(package, {{"fotobuch/1.zip", newOne}, {"kalender/2.zip", noise}});
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Because the noise is stored as it is, a 64-byte slice from offset 1000 appears verbatim
        // inside the entry's data, away from any header. ASSERT_GT also rules out -1, which means
        // the slice was not found.
        const qsizetype at = bytes.indexOf(noise.mid(1000, 64));
        ASSERT_GT(at, 0);
        // XOR with 0x55 changes every bit pattern of that byte, so the stored data no longer
        // matches its CRC.
        bytes[at] = char(bytes[at] ^ 0x55); // the entry's CRC no longer matches
        file.seek(0);
        file.write(bytes);
    }
    EXPECT_FALSE(LayoutInterface().InstallPackage(package, 2));
    EXPECT_FALSE(LayoutInterface().LastError().isEmpty());
    EXPECT_EQ(ReadFileBytes(installed), before);
    EXPECT_FALSE(QFileInfo::exists(Layouts() + QStringLiteral("kalender/2.zip")));
    EXPECT_FALSE(QFileInfo::exists(Layouts() + QStringLiteral(".unpacking")));

    // Through the update: the old list stays and the reason is there for the run to report.
    const QString net = Paths().DataFile(QStringLiteral("net"), QStringLiteral("layoutlist.xml"));
    // The local list says version 1, and the remote list offers version 2 of layout 1 and a new
    // kalender layout 2, so the update fetches the corrupted package.
    WriteBytesTo(net, "<DATA><LayoutList><Layout PRODID=\"fotobuch\" ID=\"1\" Version=\"1\"/></LayoutList></DATA>");
    TLayoutUpdateSource source;
    source.FetchList = [](const QString &out) {
        WriteBytesTo(out, "<DATA><LayoutList><Layout PRODID=\"fotobuch\" ID=\"1\" Version=\"2\"/>"
                          "<Layout PRODID=\"kalender\" ID=\"2\" Version=\"1\"/></LayoutList></DATA>");
    };
    source.FetchPackage = [&](const QString &, const QString &out) { QFile::copy(package, out); };
    EXPECT_FALSE(LayoutInterface().UpdateLayouts(source));
    EXPECT_FALSE(LayoutInterface().LastError().isEmpty());
    EXPECT_EQ(ReadFileBytes(installed), before);
    // The failed update keeps the old list, so the next run requests the same layouts again.
    EXPECT_TRUE(ReadFileBytes(net).contains("Version=\"1\""));

    // An archive that is no layout would replace a good one as well.
    WriteZip(package, {{"fotobuch/1.zip", newOne}, {"kalender/2.zip", noise}});
    EXPECT_FALSE(LayoutInterface().UpdateLayouts(source));
    EXPECT_TRUE(LayoutInterface().LastError().contains(QLatin1String("kalender/2.zip is not a layout")))
        << LayoutInterface().LastError().toStdString();
    EXPECT_EQ(ReadFileBytes(installed), before);

    // A sound package replaces the layout.
    const QByteArray two = ArchiveBytes(QStringLiteral("2"));
    // With a real layout as the second entry, both entries are installed and LastError is cleared.
    WriteZip(package, {{"fotobuch/1.zip", newOne}, {"kalender/2.zip", two}});
    EXPECT_TRUE(LayoutInterface().UpdateLayouts(source));
    EXPECT_TRUE(LayoutInterface().LastError().isEmpty());
    EXPECT_EQ(ReadFileBytes(installed), newOne);
    EXPECT_EQ(ReadFileBytes(Layouts() + QStringLiteral("kalender/2.zip")), two);
    EXPECT_FALSE(QFileInfo::exists(Layouts() + QStringLiteral(".unpacking")));
}

// A 1.1 MB archive of 200,000 pages took 590 MB at start. Pages, areas and text fields have
// bounds; a layout above one is refused with a message that names it, at start and when opened.
TEST_F(LayoutCatalogueTest, LayoutsAboveTheirBoundsAreRefusedWithAMessage)
{
    // Bounds are checked per layout. Pages and areas use one editable image per page and line
    // elements, and text fields hold one line each. Going by the messages, the limits are 1,000
    // pages, 20,000 areas and 10,000 text fields.
    const QString page = QStringLiteral("<Page><Image Editable=\"1\"><Position Left=\"1cm\" Top=\"1cm\" "
                                        "Width=\"4cm\" Height=\"4cm\"/></Image></Page>");
    const QString text = QStringLiteral("<TextField><Position Left=\"1cm\" Top=\"1cm\" Width=\"4cm\" "
                                        "Height=\"1cm\"/><Value><Line>x</Line></Value></TextField>");
    const QString line = QStringLiteral("<Line><Position Left=\"1cm\" Top=\"1cm\" Width=\"4cm\" Height=\"1cm\"/></Line>");
    const struct
    {
        const char *name;
        QString pages;
        const char *message; // empty: the layout is read
    } cases[] = {
        {"1,000 pages", page.repeated(TLayoutLimits::Pages), ""},
        {"1,001 pages", page.repeated(TLayoutLimits::Pages + 1), "1001 pages"},
        {"areas", QStringLiteral("<Page>") + line.repeated(TLayoutLimits::Areas + 1) + QStringLiteral("</Page>"),
         "20001 areas"},
        {"text fields", QStringLiteral("<Page>") + text.repeated(TLayoutLimits::Texts + 1) + QStringLiteral("</Page>"),
         "10001 text fields"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Layout><Specification ID=\"9\"><Name>big</Name>"
                           "<Position Width=\"10.00cm\" Height=\"10.00cm\"/></Specification><Pages>%1</Pages></Layout>")
                .arg(c.pages)
                .toUtf8();
        // Each case overwrites 9.zip. Its summary is removed so that the product is read from the
        // new document and not from a summary left by an earlier case.
        const QString archive = Archive(QStringLiteral("9.zip"), xml);
        QFile::remove(TLayoutInterface::BasicsPath(archive));
        // The same document is also written as a plain file to check the bound when a layout is
        // opened directly, not only when the product is made.
        const QString document = WriteBytesTo(m_folders.Root() + QStringLiteral("/open/layout.xml"), xml);
        TPATemplate layout;
        const bool read = layout.ReadLayout(document);
        // An empty message means the layout must be read.
        if (*c.message) {
            EXPECT_EQ(LayoutInterface().LayoutProduct(archive, m_family), nullptr);
            EXPECT_FALSE(read);
            EXPECT_TRUE(layout.ReadError().contains(QLatin1String(c.message))) << layout.ReadError().toStdString();
            // A refused layout keeps no areas, so nothing is left half read.
            EXPECT_TRUE(layout.Areas.empty());
        } else {
            EXPECT_NE(LayoutInterface().LayoutProduct(archive, m_family), nullptr);
            EXPECT_TRUE(read) << layout.ReadError().toStdString();
            EXPECT_EQ(layout.PageCount(), TLayoutLimits::Pages);
        }
        // Removes the archive and its summary so the next case starts from nothing.
        QFile::remove(archive);
        QFile::remove(TLayoutInterface::BasicsPath(archive));
    }
}
