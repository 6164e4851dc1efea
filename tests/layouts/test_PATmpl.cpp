/*
 * Tests the layout template model: length parsing, single path components, writing a template to
 * XML and reading it back, defaults for absent values, refusal of malformed files, confinement of
 * referenced pictures to the layout's folder, export of changed pictures, placeholder substitution
 * and picture placement with automatic crop. Fixture tests each work in their own temporary folder
 * and initialise the image library first. Hand-made input is built with WriteLayoutXml, so every
 * document has one Specification with a Position and one Page.
 */
#include "layouts/PATmpl.h"

#include "frame/PXmlModel.h"
#include "images/UImageLibrary.h"
#include "TestFolders.h"
#include "layouts_support.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LayoutModelTest : public ::testing::Test
{
protected:
    void SetUp() override { TImageLibrary::Initialise(); }
    // The temporary folder and everything written into it are removed when the fixture is
    // destroyed.
    QString Path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_dir;
};

// Only kind and page are set; every other field keeps the model's default.
std::unique_ptr<TPATemplateArea> Area(TAreaKind kind, int page = 1)
{
    auto a = std::make_unique<TPATemplateArea>();
    a->Kind = kind;
    a->Page = page;
    return a;
}

} // namespace

TEST(LayoutLength, ReadsUnitsDecimalCommasAndKeepsDigitsOfBareNumbers)
{
    const struct
    {
        const char *text;
        double expected;
    } cases[] = {
        {"12.50cm", 12.5}, {" 12,5cm ", 12.5}, {"0.10cm", 0.1}, {"0.1", 0.1}, {"3", 3},
        {"14px", 14},      {"abc", -7},        {"", -7},        {"cm", -7},
    };
    // Each case passes -7 as the fallback, so the rows expecting -7 are text with no leading
    // number: "abc", the empty string and a bare "cm". Spaces around the text and a decimal comma
    // are accepted, and "14px" still yields 14.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ParseLayoutLength(QString::fromLatin1(c.text), -7), c.expected) << c.text;
}

TEST(LayoutPathComponent, OnlyPlainNamesPass)
{
    // A dot inside a name passes; nothing, a lone or double dot, either separator, a drive colon
    // or a leading slash fails.
    for (const char *good : {"fotobuch_a4", "12", "a.b"})
        EXPECT_TRUE(IsSinglePathComponent(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", ".", "..", "a/b", "a\\b", "C:x", "/etc"})
        EXPECT_FALSE(IsSinglePathComponent(QString::fromLatin1(bad))) << bad;
}

TEST_F(LayoutModelTest, EveryValueRoundTripsThroughTheFile)
{
    TPATemplate t;
    t.PageSize = QSizeF(21, 29.7);
    t.BgColor = 255;
    t.ID = QStringLiteral("42");
    // The name holds <, > and &, so it only comes back equal if the writer escapes markup.
    t.Name = QStringLiteral("Buch <eins> & zwei");
    t.Zoom = QStringLiteral("2");
    t.Version = 3;
    t.Type = 4;
    t.LayoutType = 110;
    t.Wizard = 1;
    t.RealPagesOnPage = 2;
    // "Fotobücher" checks that non-ASCII text survives the UTF-8 file.
    t.Categories = {QStringLiteral("Fotobücher"), QStringLiteral("A4")};
    t.SpineCounts = {QStringLiteral("24")};
    t.SpineSizes = {QStringLiteral("0.8")};
    t.CoverLeft = 1.25;
    t.CoverTop = 2;
    t.CoverRight = 3;
    t.CoverBottom = 4.5;
    t.CoverEditable = true;
    t.FirstEditable = true;
    t.MaxImageAreas = 5;
    t.MaxTextAreas = 6;

    // Page 2 gets its own 30 × 20 frame, checked later through PageSizeOf(2); page 1's frame keeps
    // the template's PageSize.
    auto frame = Area(TAreaKind::PageFrame, 2);
    frame->Width = 30;
    frame->Height = 20;
    t.Areas.push_back(Area(TAreaKind::PageFrame, 1));
    t.Areas.push_back(std::move(frame));

    auto pic = Area(TAreaKind::Picture);
    pic->Left = 1.5;
    pic->Top = 2.25;
    pic->Width = 8;
    pic->Height = 6;
    pic->Angle = 15;
    pic->AreaNr = 3;
    pic->ID = QStringLiteral("p1");
    pic->Name = QStringLiteral("Bild");
    pic->Hint = QStringLiteral("Hier");
    pic->Editable = pic->Moveable = pic->DefaultName = pic->Modified = true;
    pic->TransparentColor = 65280;
    pic->PoolImage = 1;
    pic->LowestZOrder = pic->PublishBack = true;
    pic->FrameRows = 2;
    pic->FrameCols = 3;
    // WritePicture returns its path, so the TPImage loads the 40 × 30 file; the read-back later
    // expects Width 40 despite the 90 degree rotation.
    pic->Picture = std::make_unique<TPImage>(WritePicture(Path("a.png"), 40, 30, Qt::red));
    pic->Picture->SetRotation(90);
    pic->Picture->SourcePath = QStringLiteral("/somewhere/original.jpg");
    pic->SetCrop(QRect(2, 3, 20, 15));
    pic->Mask = std::make_unique<TPImage>(WritePicture(Path("m.png"), 40, 30, Qt::white));
    pic->MaskID = QStringLiteral("m7");
    pic->MaskModified = true;
    t.Areas.push_back(std::move(pic));

    auto back = Area(TAreaKind::Background, 2);
    back->Width = 30;
    back->Height = 20;
    back->Color = 1234;
    t.Areas.push_back(std::move(back));

    auto text = Area(TAreaKind::Text);
    text->Left = 1;
    text->Top = 20;
    text->Width = 19;
    text->Height = 3;
    text->Angle = -30;
    // Placeholder-like "<Page>" and a "+" in the lines show that a plain WriteLayout stores text
    // as written, not substituted.
    text->Lines = {QStringLiteral("Hallo <Page>"), QStringLiteral("zweite + Zeile")};
    text->FontName = QStringLiteral("Times New Roman");
    text->FontSize = 14;
    text->FontColor = LayoutColorValue(QColor(0x12, 0x34, 0x56));
    text->Bold = text->Italic = text->Underline = text->StrikeOut = true;
    text->Align = THAlign::Centre;
    text->VCentre = true;
    text->FontEditable = true;
    text->BgColor = 99;
    t.Areas.push_back(std::move(text));

    const struct
    {
        TAreaKind kind;
        double lineWidth;
    } shapes[] = {{TAreaKind::Line, 0.1}, {TAreaKind::Rectangle, 0.25}, {TAreaKind::Ellipse, 1.5}};
    for (const auto &s : shapes) {
        auto shape = Area(s.kind, 2);
        shape->Left = 2;
        shape->Top = 3;
        shape->Width = 4;
        shape->Height = 5;
        shape->Angle = 45;
        shape->LineWidth = s.lineWidth;
        shape->LineArrow1 = 1;
        shape->LineArrow2 = 1;
        shape->LineDirection = 3;
        shape->Transparent = true;
        shape->BgColor = 777;
        shape->Color = 888;
        t.Areas.push_back(std::move(shape));
    }

    // The file lists areas page by page, so the list is built that way.
    std::stable_sort(t.Areas.begin(), t.Areas.end(), [](const auto &x, const auto &y) { return x->Page < y->Page; });
    t.WriteLayout(Path("layout.xml"));
    TPATemplate r;
    // ASSERT stops here on a failed read, before the area comparisons index into an empty list.
    ASSERT_TRUE(r.ReadLayout(Path("layout.xml")));
    EXPECT_EQ(r.PageSize, t.PageSize);
    EXPECT_EQ(r.BgColor, 255);
    EXPECT_EQ(r.ID, t.ID);
    EXPECT_EQ(r.Name, t.Name);
    EXPECT_EQ(r.Zoom, t.Zoom);
    EXPECT_EQ(r.Version, 3);
    EXPECT_EQ(r.Type, 4);
    EXPECT_EQ(r.LayoutType, 110);
    EXPECT_EQ(r.Wizard, 1);
    EXPECT_EQ(r.RealPagesOnPage, 2);
    EXPECT_EQ(r.Categories, t.Categories);
    EXPECT_EQ(r.SpineCounts, t.SpineCounts);
    EXPECT_EQ(r.SpineSizes, t.SpineSizes);
    EXPECT_DOUBLE_EQ(r.CoverLeft, 1.25);
    EXPECT_DOUBLE_EQ(r.CoverBottom, 4.5);
    EXPECT_TRUE(r.CoverEditable);
    EXPECT_TRUE(r.FirstEditable);
    EXPECT_EQ(r.MaxImageAreas, 5);
    EXPECT_EQ(r.MaxTextAreas, 6);
    // A template just read is expected to be unmodified.
    EXPECT_FALSE(r.Modified);
    ASSERT_EQ(r.Areas.size(), t.Areas.size());
    EXPECT_EQ(r.PageCount(), 2);
    EXPECT_EQ(r.PageSizeOf(2), QSizeF(30, 20));
    EXPECT_EQ(r.PageSizeOf(1), t.PageSize);

    // Areas are compared by index, which holds only because the sort above put them in the order
    // the file lists them.
    for (size_t i = 0; i < t.Areas.size(); ++i) {
        const TPATemplateArea &a = *t.Areas[i];
        const TPATemplateArea &b = *r.Areas[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.Kind, a.Kind);
        EXPECT_EQ(b.Page, a.Page);
        // For page frames only kind, page and width are compared.
        if (a.Kind == TAreaKind::PageFrame) {
            EXPECT_DOUBLE_EQ(b.Width, a.Width);
            continue;
        }
        EXPECT_DOUBLE_EQ(b.Left, a.Left);
        EXPECT_DOUBLE_EQ(b.Top, a.Top);
        EXPECT_DOUBLE_EQ(b.Width, a.Width);
        EXPECT_DOUBLE_EQ(b.Height, a.Height);
        EXPECT_EQ(b.Angle, a.Angle);
        EXPECT_EQ(b.Editable, a.Editable);
        EXPECT_EQ(b.Moveable, a.Moveable);
        EXPECT_EQ(b.DefaultName, a.DefaultName);
        EXPECT_EQ(b.BgColor, a.BgColor);
        EXPECT_EQ(b.Color, a.Color);
        EXPECT_DOUBLE_EQ(b.LineWidth, a.LineWidth);
        EXPECT_EQ(b.LineArrow1, a.LineArrow1);
        EXPECT_EQ(b.LineArrow2, a.LineArrow2);
        EXPECT_EQ(b.LineDirection, a.LineDirection);
        EXPECT_EQ(b.Transparent, a.Transparent);
        EXPECT_EQ(b.ID, a.ID);
        EXPECT_EQ(b.AreaNr, a.AreaNr);
        EXPECT_EQ(b.Hint, a.Hint);
        EXPECT_EQ(b.Lines, a.Lines);
        EXPECT_EQ(b.FontName, a.FontName);
        EXPECT_DOUBLE_EQ(b.FontSize, a.FontSize);
        EXPECT_EQ(b.FontColor, a.FontColor);
        EXPECT_EQ(b.Bold, a.Bold);
        EXPECT_EQ(b.Italic, a.Italic);
        EXPECT_EQ(b.Underline, a.Underline);
        EXPECT_EQ(b.StrikeOut, a.StrikeOut);
        EXPECT_EQ(b.Align, a.Align);
        EXPECT_EQ(b.VCentre, a.VCentre);
        EXPECT_EQ(b.FontEditable, a.FontEditable);
        EXPECT_EQ(b.TransparentColor, a.TransparentColor);
        EXPECT_EQ(b.PoolImage, a.PoolImage);
        EXPECT_EQ(b.LowestZOrder, a.LowestZOrder);
        EXPECT_EQ(b.PublishBack, a.PublishBack);
        EXPECT_EQ(b.FrameRows, a.FrameRows);
        EXPECT_EQ(b.FrameCols, a.FrameCols);
        EXPECT_EQ(b.CropRect(), a.CropRect());
        EXPECT_EQ(b.HasPicture(), a.HasPicture());
        // Only the picture area has a Picture, so mask, rotation and source path are checked just
        // for it.
        if (a.Picture) {
            EXPECT_EQ(b.Name, a.Name);
            EXPECT_EQ(b.Picture->FileName, a.Picture->FileName);
            EXPECT_EQ(b.Picture->Rotation(), 90);
            EXPECT_EQ(b.Picture->SourcePath, a.Picture->SourcePath);
            EXPECT_EQ(b.Picture->Width, 40);
            ASSERT_TRUE(b.Mask);
            EXPECT_EQ(b.Mask->FileName, a.Mask->FileName);
            EXPECT_EQ(b.MaskID, a.MaskID);
            EXPECT_EQ(b.MaskModified, a.MaskModified);
        }
    }
}

TEST_F(LayoutModelTest, AbsentValuesKeepTheirDefaults)
{
    // Every element has an empty Position, so everything else must come from defaults; the helper
    // supplies ID 7 and a 10 × 10 cm page.
    WriteLayoutXml(Path("layout.xml"),
                   QStringLiteral("<Image><Position/></Image><TextField><Position/></TextField>"
                                  "<Line><Position/></Line><Unknown><Position/></Unknown>"));
    TPATemplate t;
    ASSERT_TRUE(t.ReadLayout(Path("layout.xml")));
    EXPECT_EQ(t.ID, QStringLiteral("7"));
    EXPECT_EQ(t.Zoom, QStringLiteral("1"));
    EXPECT_EQ(t.Version, 0);
    EXPECT_EQ(t.Type, 1);
    EXPECT_EQ(t.LayoutType, 0);
    EXPECT_EQ(t.BgColor, 16777215);
    // Without spine values the reader is expected to supply 11 counts starting with "16", and
    // sizes ending with "0".
    EXPECT_EQ(t.SpineCounts.size(), 11);
    EXPECT_EQ(t.SpineCounts.first(), QStringLiteral("16"));
    EXPECT_EQ(t.SpineSizes.last(), QStringLiteral("0"));
    ASSERT_EQ(t.Areas.size(), 4u); // page frame, picture, text, line; the unknown element is skipped
    const TPATemplateArea &pic = *t.Areas[1];
    EXPECT_EQ(pic.Kind, TAreaKind::Picture);
    // An image without values is expected to have TransparentColor -1, Color 16777215 and no
    // picture.
    EXPECT_EQ(pic.TransparentColor, -1);
    EXPECT_EQ(pic.Color, 16777215);
    EXPECT_FALSE(pic.Editable);
    EXPECT_FALSE(pic.HasPicture());
    const TPATemplateArea &text = *t.Areas[2];
    EXPECT_EQ(text.BgColor, -1);
    EXPECT_EQ(text.Align, THAlign::Left);
    EXPECT_FALSE(text.Bold);
    EXPECT_TRUE(text.Lines.isEmpty());
    EXPECT_DOUBLE_EQ(t.Areas[3]->LineWidth, 0);
}

TEST_F(LayoutModelTest, MalformedDocumentsAreRefused)
{
    const struct
    {
        const char *name;
        const char *xml;
    } cases[] = {
        {"no position", "<Layout><Specification/><Pages><Page/></Pages></Layout>"},
        {"no page", "<Layout><Specification><Position Width=\"1cm\" Height=\"1cm\"/></Specification><Pages/></Layout>"},
        {"no pages", "<Layout><Specification><Position Width=\"1cm\" Height=\"1cm\"/></Specification></Layout>"},
        {"not xml", "<Layout"},
    };
    // Every case rewrites the same file with Truncate, so a longer earlier case leaves no bytes
    // behind.
    for (const auto &c : cases) {
        QFile f(Path("bad.xml"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(c.xml);
        f.close();
        TPATemplate t;
        EXPECT_FALSE(t.ReadLayout(Path("bad.xml"))) << c.name;
        // A refused read must also leave no areas from a partial parse.
        EXPECT_TRUE(t.Areas.empty()) << c.name;
    }
    TPATemplate t;
    // A file that does not exist is refused as well.
    EXPECT_FALSE(t.ReadLayout(Path("missing.xml")));
}

TEST_F(LayoutModelTest, CatalogueLayoutsMayNotPointOutsideTheirFolder)
{
    WritePicture(Path("outside.png"), 8, 8, Qt::red);
    WritePicture(Path("pkg/inside.png"), 8, 8, Qt::red);
    const QString outside = Path("outside.png");
    const struct
    {
        const char *name;
        QString page;
        bool confinedOk;
    } cases[] = {
        {"inside", QStringLiteral("<Image><Position/><Value>inside.png</Value></Image>"), true},
        {"parent", QStringLiteral("<Image><Position/><Value>../outside.png</Value></Image>"), false},
        {"backslash parent", QStringLiteral("<Image><Position/><Value>..\\outside.png</Value></Image>"), false},
        {"absolute", QStringLiteral("<Image><Position/><Value>%1</Value></Image>").arg(outside), false},
        {"mask parent",
         QStringLiteral("<Image><Position/><MaskImage><Value>../outside.png</Value></MaskImage></Image>"), false},
        {"mask absolute",
         QStringLiteral("<Image><Position/><MaskImage><Value>%1</Value></MaskImage></Image>").arg(outside), false},
        {"missing outside file", QStringLiteral("<Image><Position/><Value>../nothing.png</Value></Image>"), false},
    };
    // With ConfineToFolder set, only a picture inside the layout's folder passes. A parent
    // reference with either separator, an absolute path, the same in a mask, and even a parent
    // reference to a missing file all make the read fail.
    for (const auto &c : cases) {
        // Every case overwrites pkg/layout.xml, whose folder also holds inside.png.
        const QString doc = WriteLayoutXml(Path("pkg/layout.xml"), c.page);
        TLayoutReadOptions confined;
        confined.ConfineToFolder = true;
        TPATemplate t;
        EXPECT_EQ(t.ReadLayout(doc, confined), c.confinedOk) << c.name;
        // A working copy may refer to the customer's pictures wherever they are.
        TPATemplate w;
        // With default options every case reads, including the one naming a file that doesn't
        // exist.
        EXPECT_TRUE(w.ReadLayout(doc)) << c.name;
    }
}

TEST_F(LayoutModelTest, ExportWritesOnlyThePicturesTheCustomerChanged)
{
    TPATemplate t;
    t.PageSize = QSizeF(10, 10);
    for (int i = 0; i < 5; ++i) {
        auto a = Area(TAreaKind::Picture);
        a->Editable = true;
        a->Width = 4;
        a->Height = 3;
        t.Areas.push_back(std::move(a));
    }
    const QString pic = WritePicture(Path("in/pic.png"), 40, 30, Qt::blue);
    for (int i = 0; i < 5; ++i)
        TPATemplate::PlacePicture(*t.Areas[i], pic);
    // Clearing Modified on areas 2 to 4 leaves areas 0 and 1 as the only changed pictures.
    for (int i = 2; i < 5; ++i)
        t.Areas[i]->Modified = false;
    auto text = Area(TAreaKind::Text);
    text->Lines = {QStringLiteral("am <Date>")};
    t.Areas.push_back(std::move(text));

    const QString out = Path("out");
    QDir().mkpath(out);
    // The prefix gets "-Layout<n>.jpg" and "-Layout.xml" appended, hence the double dash; the last
    // argument 2 comes back as Version.
    const QStringList files = t.ExportLayout(QStringLiteral("LAYOUT_PART_3-"), out, false, 2);
    // Two JPEGs numbered from 1 for the two changed areas, then the XML; the three unchanged areas
    // appear as "NOT EXPORTED", and no other file is written.
    EXPECT_EQ(files, QStringList({out + "/LAYOUT_PART_3--Layout1.jpg", out + "/LAYOUT_PART_3--Layout2.jpg",
                                  out + "/LAYOUT_PART_3--Layout.xml"}));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 3);
    const QByteArray xml = ReadFileBytes(out + "/LAYOUT_PART_3--Layout.xml");
    EXPECT_EQ(xml.count("NOT EXPORTED"), 3);
    EXPECT_TRUE(xml.contains(">LAYOUT_PART_3--Layout1.jpg<"));
    // The export writes "<Date>" as "{Date}", and reading it back restores "<Date>".
    EXPECT_TRUE(xml.contains("am {Date}")) << "placeholders are exported unsubstituted";
    // The exported picture is checked to be real JPEG data even though the source was PNG.
    EXPECT_EQ(TImageLibrary::FileInfo(out + "/LAYOUT_PART_3--Layout1.jpg").Format, QStringLiteral("jpeg"));

    TPATemplate back;
    ASSERT_TRUE(back.ReadLayout(out + "/LAYOUT_PART_3--Layout.xml"));
    EXPECT_EQ(back.Version, 2);
    EXPECT_EQ(back.Areas.back()->Lines, QStringList({QStringLiteral("am <Date>")}));

    // The working copy holds the lines as displayed.
    TLayoutWriteOptions working;
    // Substitute writes lines as displayed, so "<Date>" becomes today's date in the locale's short
    // format.
    working.Substitute = true;
    t.WriteLayout(Path("work/layout.xml"), working);
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Path("work/layout.xml"))).contains(today));
}

TEST_F(LayoutModelTest, TurnedPictureIsWrittenTurnedWithAngleZero)
{
    TPATemplate t;
    t.PageSize = QSizeF(10, 10);
    auto a = Area(TAreaKind::Picture);
    a->Editable = true;
    a->Width = a->Height = 5;
    // A 40 × 20 picture with rotation 90 must be exported 20 wide, and read back with rotation 0
    // and shown width 20, so the turn is stored in the pixels, not the file.
    TPATemplate::PlacePicture(*a, WritePicture(Path("p.jpg"), 40, 20, Qt::green));
    a->Picture->SetRotation(90);
    t.Areas.push_back(std::move(a));
    t.ExportLayout(QStringLiteral("X"), Path("o"), false);
    EXPECT_EQ(TImageLibrary::FileInfo(Path("o/X-Layout1.jpg")).Width, 20);
    TPATemplate back;
    ASSERT_TRUE(back.ReadLayout(Path("o/X-Layout.xml")));
    ASSERT_EQ(back.Areas.size(), 2u); // the page frame, then the picture
    ASSERT_TRUE(back.Areas[1]->Picture);
    EXPECT_EQ(back.Areas[1]->Picture->Rotation(), 0);
    EXPECT_EQ(back.Areas[1]->Picture->ShownWidth(), 20);
}

TEST(LayoutPlaceholders, ReplaceAsTheTableSays)
{
    TPATemplate t;
    auto a = std::make_unique<TPATemplateArea>();
    a->Kind = TAreaKind::Text;
    a->Page = 3;
    a->AreaNr = 9;
    TPlaceholderContext ctx;
    // A fixed date keeps the "<Year>" case stable.
    ctx.Now = QDateTime(QDate(2024, 5, 6), QTime(10, 0));
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"<Page>/<Page>", "3/<Page>"},
        {"Nr <Number>", "Nr 9"},
        {"<Year>", "2024"},
        {"<Day-03-09-2008>", "3"},
        {"<Day-01-02-2009>", " "},
        {"<Day-07-02-2009><Day-08-02-2009>", "12"},
        {"<Day-40-02-2009>", " "},
        {"<Web name>x", " x"},
        {"<Rem anything>", " "},
        {"<Img exif 1><Img exif 2>", "  "},
        {"<Month-xx-xxxx>", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 "},
        {"plain < text", "plain < text"},
    };
    // Page and Number come from the area's Page 3 and AreaNr 9. In "<Page>/<Page>" only the first
    // is replaced. Day tokens yield a number or a single space as the table lists, and Web, Rem
    // and Img tokens and day 40 become one space each. Month gives 1 to 31, each followed by a
    // space. A lone "<" is left as it is.
    for (const auto &c : cases)
        EXPECT_EQ(t.Substitute(QString::fromLatin1(c.in), *a, ctx), QString::fromLatin1(c.out)) << c.in;
    // With ShowVariables on, placeholders stay as written.
    t.ShowVariables = true;
    EXPECT_EQ(t.Substitute(QStringLiteral("<Page>"), *a, ctx), QStringLiteral("<Page>"));
}

TEST_F(LayoutModelTest, FillingLeavesAreasEmptyWhenPicturesRunOutAndCountsMatter)
{
    TPATemplate t;
    t.PageSize = QSizeF(10, 10);
    for (int i = 0; i < 3; ++i) {
        auto a = Area(TAreaKind::Picture);
        a->Editable = true;
        a->Width = 2;
        a->Height = 2;
        t.Areas.push_back(std::move(a));
    }
    // The one area with PoolImage set and not editable is 6 × 4, and MainAreaSize is expected to
    // report that size.
    auto main = Area(TAreaKind::Picture);
    main->PoolImage = 1;
    main->Width = 6;
    main->Height = 4;
    t.Areas.push_back(std::move(main));
    EXPECT_TRUE(t.HasEmptyPictureArea());
    EXPECT_EQ(t.MainAreaSize(), QSizeF(6, 4));

    const QString wide = WritePicture(Path("wide.png"), 300, 200, Qt::red);
    ASSERT_TRUE(TPATemplate::PlacePicture(*t.Areas[0], wide));
    ASSERT_TRUE(TPATemplate::PlacePicture(*t.Areas[1], wide));
    EXPECT_TRUE(t.Areas[0]->HasPicture());
    // Placing 300 × 200 into a 2 × 2 area crops the largest centred square: 200 × 200 at x = (300
    // − 200) / 2 = 50.
    EXPECT_EQ(t.Areas[0]->CropRect(), QRect(50, 0, 200, 200)) << "largest centred square";
    EXPECT_FALSE(t.Areas[2]->HasPicture());
    EXPECT_TRUE(t.HasEmptyPictureArea()) << "the incomplete-layout check";
    // Two of the three editable areas are filled, so the count is 2 and one area stays empty.
    EXPECT_EQ(t.CountUsedPictures(), 2);

    ASSERT_TRUE(TPATemplate::PlacePicture(*t.Areas[2], WritePicture(Path("third.png"), 10, 10, Qt::blue)));
    EXPECT_TRUE(t.Areas[2]->HasPicture());
    EXPECT_FALSE(t.HasEmptyPictureArea());
    // Three areas now hold pictures, two of them the same wide.png, and the test expects 2.
    EXPECT_EQ(t.PlacedPictures().size(), 2);
}
