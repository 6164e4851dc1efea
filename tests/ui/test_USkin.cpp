// Skins: a skin applied to a form restyles its controls and adds its own; hostile items are
// refused one by one while the rest of the skin applies.

#include "TestFolders.h"
#include "frame/LanguageManager.h"
#include "order/UContingent.h"
#include "order/UOrderList.h"
#include "ui/UOrderListView.h"
#include "ui/USkinManager.h"
#include "ui/USkinner.h"

#include <QBuffer>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <zip.h>

#include <gtest/gtest.h>

namespace {

// Creates any missing parent folders, then replaces whatever file is at the path with the bytes.
void Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// A 40 by 20 PNG made in memory; the tests check for a pixmap of that size to tell that a picture
// loaded.
QByteArray Png(const QColor &color)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// zip_source_buffer with freep 0 does not copy and reads the data only when zip_close runs, so
// keep holds the byte arrays until then; their heap data stays in place when the list grows.
void Zip(const QString &path, const QList<QPair<QString, QByteArray>> &members)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QList<QByteArray> keep;
    for (const auto &[name, bytes] : members) {
        keep.append(bytes);
        zip_source_t *source = zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
}

// Nested(2) gives "<N><N></N></N>", with the closing tags in reverse order.
QString Nested(int depth)
{
    QString open, close;
    for (int i = 0; i < depth; ++i) {
        open += QStringLiteral("<N>");
        close.prepend(QStringLiteral("</N>"));
    }
    return open + close;
}

class SkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLanguages();
        // The skin lives in "scin/" under the install folder; the files it names by Src are under
        // "files/" in the data folder.
        m_skinFolder = m_folders.InstallFolder() + QStringLiteral("scin/");
        m_files = m_folders.DataFolder() + QStringLiteral("files/");
        QDir().mkpath(m_skinFolder);
        QDir().mkpath(m_files);
        // This object name matches the Dialog name in the skin XML, which is how the skin finds
        // the form.
        m_form.setObjectName(QStringLiteral("TestForm"));
        auto *layout = new QVBoxLayout(&m_form);
        m_button = new QPushButton(QStringLiteral("Preis-Update"), &m_form);
        m_button->setObjectName(QStringLiteral("btnUpdate"));
        layout->addWidget(m_button);
        m_label = new QLabel(QStringLiteral("Info"), &m_form);
        m_label->setObjectName(QStringLiteral("lblInfo"));
        layout->addWidget(m_label);
    }
    // Writes scin.xml with the globals x=0x10 and red=255 and the given items inside the TestForm
    // dialog. The opener and procedure 10 are replaced so that opened URLs and procedure calls are
    // only recorded.
    std::unique_ptr<TSkinManager> Manager(const QString &items)
    {
        Write(m_skinFolder + QStringLiteral("scin.xml"),
              (QStringLiteral("<SCIN><Globals><Var><Name>x</Name><Value>0x10</Value></Var>"
                              "<Var><Name>red</Name><Value>255</Value></Var></Globals>"
                              "<Elements><Dialog><Name>TestForm</Name>") +
               items + QStringLiteral("</Dialog></Elements></SCIN>"))
                  .toUtf8());
        auto manager = std::make_unique<TSkinManager>(m_skinFolder, m_files);
        manager->SetOpener([this](const QString &url) { m_opened.append(url); });
        manager->SetProcedure(10, [this] { ++m_updates; });
        return manager;
    }

    TTestFolders m_folders;
    QString m_skinFolder, m_files;
    QWidget m_form;
    QPushButton *m_button = nullptr;
    QLabel *m_label = nullptr;
    QStringList m_opened;
    int m_updates = 0;
};

} // namespace

TEST_F(SkinTest, AppliedSkinRestylesTheFormsControls)
{
    Write(m_files + QStringLiteral("img/banner.png"), Png(Qt::blue));
    Write(m_files + QStringLiteral("hilfe.html"), QByteArray("<html><body><h1>Hilfe</h1>") + QByteArray(200, ' ') + "</body></html>");
    auto skin = Manager(QStringLiteral(
        "<Item><Name>btnUpdate</Name><Caption>Preise aktualisieren</Caption><Color>$red</Color>"
        "<Font><Bold>1</Bold></Font><Hint>Neue Preise holen</Hint></Item>"
        "<Item><Name>lblInfo</Name><Visible>0</Visible></Item>"
        "<Item><Name>TestForm</Name><Caption>Mein Fotoladen</Caption></Item>"
        "<Item><Name>imgBanner</Name><Type>1</Type><Index>0</Index><Src>img/banner.png</Src></Item>"
        "<Item><Name>btnLink</Name><Type>16</Type><Caption>Unsere Webseite</Caption>"
        "<Action><Type>1</Type><URL>https://kivo.example.org/?a=1$AMPb=2</URL></Action></Item>"
        "<Item><Name>btnPrices</Name><Type>16</Type><Left>5</Left><Top>$x.4</Top><Width>80</Width>"
        "<Action><Type>2</Type><Procedure><Id>10</Id></Procedure></Action></Item>"
        "<Item><Name>webHelp</Name><Type>20</Type><Src>hilfe.html</Src></Item>"
        "<Item><Name>Kundennummer</Name><Type>5</Type><Text>K-17</Text></Item>"
        "<Item><Name>Newsletter</Name><Type>6</Type><Link><Option>3</Option></Link></Item>"
        "<Item><Name>NothingAtAll</Name></Item>"));
    // Ten items in the skin, none refused, and 9 are counted as applied.
    EXPECT_EQ(skin->ApplyToForm(&m_form), 9);
    EXPECT_TRUE(skin->Refused().isEmpty()) << skin->Refused().join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(m_button->text(), QStringLiteral("Preise aktualisieren"));
    // The color value 255 gives red, so the lowest byte is red; 65280 gives green in the column
    // test.
    EXPECT_EQ(m_button->palette().color(QPalette::Button), QColor(255, 0, 0));
    EXPECT_TRUE(m_button->font().bold());
    EXPECT_EQ(m_button->toolTip(), QStringLiteral("Neue Preise holen"));
    EXPECT_TRUE(m_label->isHidden());
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("Mein Fotoladen"));

    auto *banner = m_form.findChild<QLabel *>(QStringLiteral("imgBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->pixmap().size(), QSize(40, 20));
    // The new picture is placed at index 0, at the top of the form's layout.
    EXPECT_EQ(m_form.layout()->indexOf(banner), 0); // at the top of the form's layout

    auto *link = m_form.findChild<QPushButton *>(QStringLiteral("btnLink"));
    ASSERT_NE(link, nullptr);
    link->click();
    // "$AMP" in the skin text turns into "&".
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("https://kivo.example.org/?a=1&b=2")});
    auto *prices = m_form.findChild<QPushButton *>(QStringLiteral("btnPrices"));
    ASSERT_NE(prices, nullptr);
    EXPECT_EQ(prices->geometry().topLeft(), QPoint(5, 20)); // 0x10 + 4
    prices->click();
    EXPECT_EQ(m_updates, 1);
    auto *help = m_form.findChild<QTextBrowser *>(QStringLiteral("webHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Hilfe")));
    // The Link option is kept on the check box as the "hiddenOption" property.
    EXPECT_EQ(m_form.findChild<QCheckBox *>(QStringLiteral("Newsletter"))->property("hiddenOption").toInt(), 3);
    m_form.findChild<QCheckBox *>(QStringLiteral("Newsletter"))->setChecked(true);
    // OrderFields writes the text item and the check box as elements in skin order; a ticked box
    // gives 1.
    EXPECT_EQ(skin->OrderFields(), QStringLiteral("<Kundennummer>K-17</Kundennummer><Newsletter>1</Newsletter>"));
}

TEST_F(SkinTest, HostileItemsAreRefusedOneByOne)
{
    Write(m_folders.DataFolder() + QStringLiteral("secret.png"), Png(Qt::red));
    QTemporaryDir outside;
    Write(outside.path() + QStringLiteral("/x.png"), Png(Qt::green));
    // link.png sits in the skin folder but points to a file outside it.
    QFile::link(outside.path() + QStringLiteral("/x.png"), m_skinFolder + QStringLiteral("link.png"));
    // A member that unpacks to far more than it weighs, and one that is fine.
    Zip(m_skinFolder + QStringLiteral("skin.zip"),
        {{QStringLiteral("bomb.png"), QByteArray(4 << 20, '\0')}, {QStringLiteral("good.png"), Png(Qt::yellow)}});
    // Refused in turn: a Src leading out with "..", an absolute path, a drive path, the link, the
    // packed member, nesting 40 deep, procedure 99, a javascript URL and type 99, which makes
    // nine; btnUpdate and good still apply.
    auto skin = Manager(QStringLiteral(
        "<Item><Name>p1</Name><Type>1</Type><Src>../../data/secret.png</Src></Item>"
        "<Item><Name>p2</Name><Type>1</Type><Src>") + m_folders.DataFolder() + QStringLiteral("secret.png</Src></Item>"
        "<Item><Name>p3</Name><Type>1</Type><Src>C:\\secret.png</Src></Item>"
        "<Item><Name>p4</Name><Type>1</Type><Src>link.png</Src></Item>"
        "<Item><Name>p5</Name><Type>1</Type><Src>bomb.png</Src></Item>"
        "<Item><Name>deep</Name><Type>3</Type>") + Nested(40) + QStringLiteral("</Item>"
        "<Item><Name>b1</Name><Type>16</Type><Action><Type>2</Type><Procedure><Id>99</Id></Procedure></Action></Item>"
        "<Item><Name>b2</Name><Type>16</Type><Action><Type>1</Type><URL>javascript:alert(1)</URL></Action></Item>"
        "<Item><Name>t1</Name><Type>99</Type></Item>"
        "<Item><Name>btnUpdate</Name><Caption>Trotzdem</Caption></Item>"
        "<Item><Name>good</Name><Type>1</Type><Src>good.png</Src></Item>"));
    skin->ApplyToForm(&m_form);
    EXPECT_EQ(skin->Refused().size(), 9) << skin->Refused().join(QLatin1Char('|')).toStdString();
    for (const char *name : {"p1", "p2", "p3", "p4", "p5"}) {
        auto *picture = m_form.findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_NE(picture, nullptr) << name;
        // A refused source leaves the picture control in place, with no image in it.
        EXPECT_TRUE(picture->pixmap().isNull()) << name;
    }
    EXPECT_EQ(m_form.findChild<QWidget *>(QStringLiteral("deep")), nullptr);
    EXPECT_EQ(m_form.findChild<QWidget *>(QStringLiteral("t1")), nullptr);
    // The buttons exist, but their actions were not bound.
    m_form.findChild<QPushButton *>(QStringLiteral("b1"))->click();
    m_form.findChild<QPushButton *>(QStringLiteral("b2"))->click();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_updates, 0);
    // The rest applied.
    EXPECT_EQ(m_button->text(), QStringLiteral("Trotzdem"));
    EXPECT_EQ(m_form.findChild<QLabel *>(QStringLiteral("good"))->pixmap().size(), QSize(40, 20));
}

TEST(Skinner, ValuesVersionsAndSources)
{
    TTestFolders folders;
    TXMLSkin skin(folders.InstallFolder() + QStringLiteral("scin/"), folders.DataFolder() + QStringLiteral("files/"));
    // With no scin.xml, Load fails.
    EXPECT_FALSE(skin.Load()); // no skin: forms stay as designed
    ASSERT_TRUE(skin.LoadText("<SCIN><Version><SuitableEngine>Kivo 2.1.0.0</SuitableEngine></Version><Globals>"
                              "<Var><Name>x</Name><Value>0x10</Value></Var><Var><Name>y</Name><Value>7</Value></Var>"
                              "</Globals></SCIN>"));
    const struct
    {
        const char *in, *out;
    } values[] = {{"$x.4", "20"}, {"$x", "16"}, {"$x.$y", "23"}, {"$none", "$none"}, {"12", "12"}, {"text", "text"}};
    for (const auto &v : values)
        EXPECT_EQ(skin.Resolve(QString::fromLatin1(v.in)), QString::fromLatin1(v.out)) << v.in;
    EXPECT_TRUE(skin.VersionWarning(QStringLiteral("2.0.9.9")).contains(QStringLiteral("intended for KIVO-Version")));
    EXPECT_TRUE(skin.VersionWarning(QStringLiteral("2.1.0.0")).isEmpty());
    // Unclosed XML does not load.
    EXPECT_FALSE(skin.LoadText("<SCIN><Elements>")); // broken
}

TEST(Skinner, TheProgramsSkinComesFromTheInstallationFolder)
{
    TTestFolders folders;
    Write(folders.InstallFolder() + QStringLiteral("scin/scin.xml"), "<SCIN><Elements/></SCIN>");
    // Reset before so the shared manager reads this test's install folder, and after so the next
    // test does not inherit this skin.
    ResetSkinManager();
    EXPECT_TRUE(SkinManager().Skin().Loaded());
    ResetSkinManager();
}

TEST_F(SkinTest, SelectionControlsFollowTheProductLinesAndTheSurface)
{
    // Product lines are shared, so they are reset here and again at the end.
    ResetProductLines();
    ProductLines().AddLine(TProductLineDefinition(1, QStringLiteral("Standard"), QStringLiteral("Die Abzüge")));
    ProductLines().AddLine(TProductLineDefinition(2, QStringLiteral("Premium"), QString()));
    auto skin = Manager(QStringLiteral(
        "<Item><Name>btnPremium</Name><Type>9</Type><Option>2</Option><Caption>Premium</Caption></Item>"
        "<Item><Name>cbLines</Name><Type>10</Type></Item>"
        "<Item><Name>lblLine</Name><Type>15</Type></Item>"
        "<Item><Name>cbMatt</Name><Type>18</Type><Surface>2</Surface><Caption>matt</Caption></Item>"
        "<Item><Name>cbSurface</Name><Type>19</Type><Content>"
        "<Item><Surface>0</Surface><Caption>alle</Caption></Item><Item><Surface>1</Surface><Caption>glänzend</Caption></Item>"
        "<Item><Surface>2</Surface><Caption>matt</Caption></Item><Item><Surface>77</Surface><Caption>kaputt</Caption></Item>"
        "</Content></Item>"
        "<Item><Name>cbNoSurface</Name><Type>18</Type><Surface>x</Surface></Item>"));
    QList<int> asked;
    TSkinSelections selections;
    // ChooseSurface is asked before a surface change; false keeps the current surface.
    selections.ChooseSurface = [&](int surface) {
        asked.append(surface);
        return surface != 1; // the order cannot go over to surface 1
    };
    skin->SetSelections(selections);
    // Six items apply, while two of the surface entries inside them are refused.
    EXPECT_EQ(skin->ApplyToForm(&m_form), 6);
    // The two broken surface entries are refused, the rest applies.
    EXPECT_EQ(skin->Refused().size(), 2) << skin->Refused().join(QLatin1Char('|')).toStdString();

    auto *premium = m_form.findChild<QPushButton *>(QStringLiteral("btnPremium"));
    auto *lines = m_form.findChild<QComboBox *>(QStringLiteral("cbLines"));
    auto *text = m_form.findChild<QLabel *>(QStringLiteral("lblLine"));
    ASSERT_TRUE(premium && lines && text);
    EXPECT_EQ(lines->count(), 2);
    EXPECT_EQ(lines->itemText(0), QStringLiteral("Standard"));
    // No product line is chosen yet, so the box has no current entry.
    EXPECT_EQ(lines->currentIndex(), -1); // no line chosen yet
    premium->click();
    EXPECT_EQ(ProductLines().CurrentLine(), 2);
    EXPECT_TRUE(premium->isChecked());
    EXPECT_EQ(lines->currentData().toInt(), 2);
    EXPECT_EQ(text->text(), QStringLiteral("Premium")); // no description: the name
    // Emitting activated, unlike setCurrentIndex, is the user's choice that the skin reacts to.
    lines->activated(0);
    EXPECT_EQ(ProductLines().CurrentLine(), 1);
    EXPECT_FALSE(premium->isChecked());
    EXPECT_EQ(text->text(), QStringLiteral("Die Abzüge"));

    auto *matt = m_form.findChild<QCheckBox *>(QStringLiteral("cbMatt"));
    auto *surfaces = m_form.findChild<QComboBox *>(QStringLiteral("cbSurface"));
    ASSERT_TRUE(matt && surfaces);
    // Four surface entries are listed; the one with surface 77 is dropped, leaving 3.
    EXPECT_EQ(surfaces->count(), 3);
    EXPECT_EQ(surfaces->currentData().toInt(), 0);
    matt->click();
    EXPECT_EQ(skin->CurrentSurface(), 2);
    EXPECT_EQ(surfaces->currentData().toInt(), 2);
    // A refused surface: the controls show the previous one again.
    surfaces->setCurrentIndex(1);
    // Setting the index alone tells the skin nothing; activated asks ChooseSurface(1), which
    // refuses, so the box goes back to 2.
    surfaces->activated(1);
    EXPECT_EQ(skin->CurrentSurface(), 2);
    EXPECT_EQ(surfaces->currentData().toInt(), 2);
    EXPECT_TRUE(matt->isChecked());
    matt->click(); // unticked: every surface
    EXPECT_EQ(skin->CurrentSurface(), 0);
    EXPECT_EQ(surfaces->currentData().toInt(), 0);
    // The questions came in order: 2 from ticking, 1 refused, and 0 from unticking.
    EXPECT_EQ(asked, (QList<int>{2, 1, 0}));
    ResetProductLines();
}

TEST_F(SkinTest, MainMenuAndMenuItems)
{
    // The menu at form level goes into a menu bar, and actWeb joins it through Parent. actBad
    // keeps its entry but has no action, actLost has no menu to join, and mnuInside names a
    // control as its parent.
    auto skin = Manager(QStringLiteral(
        "<Item><Name>mnuService</Name><Type>12</Type><Caption>Service</Caption><Content>"
        "<Item><Name>actPrices</Name><Caption>Preise holen</Caption>"
        "<Action><Type>2</Type><Procedure><Id>10</Id></Procedure></Action></Item>"
        "<Item><Name>actBad</Name><Caption>Unbekannt</Caption>"
        "<Action><Type>2</Type><Procedure><Id>99</Id></Procedure></Action></Item></Content></Item>"
        "<Item><Name>actWeb</Name><Type>13</Type><Parent>mnuService</Parent><Caption>Webseite</Caption>"
        "<Action><Type>1</Type><URL>https://kivo.example.org/</URL></Action></Item>"
        "<Item><Name>actLost</Name><Type>13</Type><Parent>noSuchMenu</Parent><Caption>x</Caption></Item>"
        "<Item><Name>mnuInside</Name><Type>12</Type><Parent>lblInfo</Parent></Item>"));
    skin->ApplyToForm(&m_form);
    // The unknown procedure, a menu item without its menu, a main menu inside a control.
    EXPECT_EQ(skin->Refused().size(), 3) << skin->Refused().join(QLatin1Char('|')).toStdString();
    auto *menu = m_form.findChild<QMenu *>(QStringLiteral("mnuService"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Service"));
    ASSERT_NE(m_form.findChild<QMenuBar *>(), nullptr);
    EXPECT_TRUE(m_form.findChild<QMenuBar *>()->actions().contains(menu->menuAction()));
    QStringList entries;
    for (QAction *action : menu->actions())
        entries.append(action->objectName());
    // The menu's own content comes first; actWeb, added through Parent, comes last.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("actPrices"), QStringLiteral("actBad"), QStringLiteral("actWeb")}));
    menu->findChild<QAction *>(QStringLiteral("actPrices"))->trigger();
    // The unbound entry does nothing, so m_updates stays at 1.
    menu->findChild<QAction *>(QStringLiteral("actBad"))->trigger();
    menu->findChild<QAction *>(QStringLiteral("actWeb"))->trigger();
    EXPECT_EQ(m_updates, 1);
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("https://kivo.example.org/")});
    EXPECT_EQ(m_form.findChild<QObject *>(QStringLiteral("actLost")), nullptr);
    EXPECT_EQ(m_form.findChild<QObject *>(QStringLiteral("mnuInside")), nullptr);

    // Applied again (after an update brought a new logo): nothing is added twice.
    skin->ApplyToForm(&m_form);
    // The second apply finds the menu and its entries by name and adds nothing.
    EXPECT_EQ(m_form.findChildren<QMenu *>(QStringLiteral("mnuService")).size(), 1);
    EXPECT_EQ(menu->actions().size(), 3);
}

TEST_F(SkinTest, ColumnLayoutsInPercentFollowTheListsWidth)
{
    TOrderList order;
    auto *list = new TOrderListView(order, &m_form);
    // The report view is switched on before the skin is applied, so the list has its header
    // columns.
    list->SetReportView(true);
    auto *grid = new QTableWidget(3, 4, &m_form);
    grid->setObjectName(QStringLiteral("PriceGrid"));
    m_form.layout()->addWidget(list);
    m_form.layout()->addWidget(grid);
    m_form.resize(600, 700);
    // Showing the form and processing events gives the viewport a real width before any shares are
    // worked out.
    m_form.show();
    QApplication::processEvents();
    // Count 3 lets only the first three Col entries of the list apply, so column 2 at 5 percent is
    // left out.
    auto skin = Manager(QStringLiteral(
        "<Item><Name>ListView1</Name><Report><BGColor>$red</BGColor><Header><Color>65280</Color>"
        "<Font><Bold>1</Bold><Color>0</Color></Font></Header>"
        "<Cols><Count>3</Count><Col><Number>0</Number><Percent>50</Percent></Col>"
        "<Col><Number>1</Number><Percent>10</Percent></Col><Col><Number>3</Number><Percent>25</Percent></Col>"
        "<Col><Number>2</Number><Percent>5</Percent></Col></Cols></Report></Item>"
        "<Item><Name>PriceGrid</Name><Options><ShowGrid>0</ShowGrid></Options>"
        "<Cols><Col><Number>0</Number><Percent>40</Percent></Col><Col><Number>9</Number><Percent>10</Percent></Col>"
        "<Col><Number>1</Number><Percent>0</Percent></Col></Cols></Item>"));
    skin->ApplyToForm(&m_form);
    // Grid column 9 does not exist, 0 percent is no width.
    EXPECT_EQ(skin->Refused().size(), 2) << skin->Refused().join(QLatin1Char('|')).toStdString();

    auto expectColumns = [&] {
        const int width = list->viewport()->width();
        QHeaderView *header = list->Header();
        // With a viewport 500 wide, columns 0, 1 and 3 would be 250, 50 and 125.
        EXPECT_EQ(header->sectionSize(0), qRound(width * 0.5)) << width;
        EXPECT_EQ(header->sectionSize(1), qRound(width * 0.1)) << width;
        EXPECT_EQ(header->sectionSize(3), qRound(width * 0.25)) << width;
        // Columns with a share are set to the Fixed resize mode.
        EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Fixed);
        // ReportColumns() holds the same widths as the header.
        EXPECT_EQ(list->ReportColumns().value(0).width(), header->sectionSize(0));
    };
    expectColumns();
    EXPECT_EQ(list->Header()->sectionSize(2), 160); // only the first three entries count
    EXPECT_EQ(list->Style().ReportBackground, QColor(255, 0, 0));
    EXPECT_EQ(list->Style().HeaderColor, QColor(0, 255, 0));
    EXPECT_TRUE(list->Style().HeaderFont.bold());
    EXPECT_EQ(list->Style().HeaderTextColor, QColor(0, 0, 0));
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(0), qRound(grid->viewport()->width() * 0.4));
    EXPECT_FALSE(grid->showGrid());

    // A narrower list: the columns keep their shares.
    const int before = list->Header()->sectionSize(0);
    m_form.resize(400, 700);
    // Events are processed several times so that the resize reaches the layout and then the list.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_LT(list->Header()->sectionSize(0), before);
    // The shares are worked out again from the new, narrower width.
    expectColumns();
}
