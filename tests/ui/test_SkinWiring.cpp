// What a dealer's skin adds reaches the customer and the order: an option box switches its fee
// into the total and the option into the order, an order field's text travels to the lab, every
// procedure number runs the window's action it stands for, the skin's buttons follow the order's
// state, and the skin reaches the wizard pages.

#include "lab_order_support.h"
#include "wizard_support.h"

#include "TestFolders.h"
#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "order/UCDOrderFile.h"
#include "order/UOrderList.h"
#include "platform/UCDBurnerInterface.h"
#include "platform/URegistry.h"
#include "ui/ImagePool.h"
#include "ui/UMainWindow.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWWizard.h"
#include "ui/UOrderListView.h"
#include "ui/UPriceGridWidget.h"
#include "ui/USkinManager.h"
#include "wizard/UOWController.h"

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsEffect>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A skin document with the given items on the main window and further dialogs.
QByteArray SkinDocument(const QString &mainItems, const QString &otherDialogs = QString())
{
    // The given items land in the MainWindow dialog. Further dialogs are appended as siblings of
    // it inside Elements.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SCIN><Version><SuitableEngine>0.1.0.0"
                           "</SuitableEngine></Version><Elements><Dialog><Name>MainWindow</Name>") +
            mainItems + QStringLiteral("</Dialog>") + otherDialogs + QStringLiteral("</Elements></SCIN>"))
        .toUtf8();
}

QString ProcedureButton(int id)
{
    // The item is named btnProc plus the id, with the id as its caption. Button(id) and the tests
    // find the button by this name.
    return QStringLiteral("<Item><Name>btnProc%1</Name><Type>16</Type><Caption>%1</Caption>"
                          "<Action><Type>2</Type><Procedure><Id>%1</Id></Procedure></Action></Item>")
        .arg(id);
}

// The option box (an image check box bound to hidden option 1, the demo's express fee of 2.50)
// and an order field for the customer number.
const QString kOptionAndField = QStringLiteral(
    "<Item><Name>cbSkinExpress</Name><Type>8</Type><Parent>DetailPanel</Parent><Caption>%27203</Caption>"
    "<Link><Option>1</Option></Link></Item>"
    "<Item><Name>Kundennummer</Name><Type>5</Type><Parent>DetailPanel</Parent><MaxLength>20</MaxLength></"
    "Item>");

// Makes ApplySkin callable from the tests; nothing else differs from TLabOrderWindow.
class TSkinWindow : public TLabOrderWindow
{
public:
    using TDBasicMainWindow::ApplySkin;
};

void LoadPictures(TDBasicMainWindow &window, const QStringList &pictures)
{
    window.QueuePicturesForOrder(pictures);
    // This waits up to thirty seconds until the queue is empty and the order holds exactly as many
    // pictures as were given.
    ASSERT_TRUE(WaitFor(
        [&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == pictures.size(); },
        30000));
}

class SkinWiringAtTheLab : public TLabOrderTest
{
protected:
    void SetUp() override
    {
        TLabOrderTest::SetUp();
        // The skin file is written before ResetSkinManager, so the manager reads this document
        // rather than the one it had before.
        m_env.Folders().WriteFile(QStringLiteral("install/scin/scin.xml"), SkinDocument(kOptionAndField));
        ResetSkinManager();
    }
    void TearDown() override
    {
        // The skin manager is reset again, so later tests do not inherit this skin.
        ResetSkinManager();
        TLabOrderTest::TearDown();
    }
};

// The skin's check boxes had no binding: a click changed nothing but the box, the total stayed and
// the order went without the option; what the customer typed into an order field never left.
TEST_F(SkinWiringAtTheLab, TheOptionBoxAndTheOrderFieldTravelWithTheOrder)
{
    TSkinWindow window;
    window.Create();
    UserSettings().Set(TUserSetting::AfterOrderOption, 1);
    window.resize(1200, 800);
    // The skin is applied after Create and resize, onto the window's existing panels. Any item the
    // manager could not place appears in Refused.
    window.ApplySkin();
    EXPECT_TRUE(SkinManager().Refused().isEmpty())
        << SkinManager().Refused().join(QLatin1Char('|')).toStdString();
    LoadPictures(window, m_pictures);

    auto *box = window.findChild<QCheckBox *>(QStringLiteral("cbSkinExpress"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    // The total is read before the first click; each click is then compared against it, within
    // 0.001 to allow for rounding.
    const double before = window.Prices().Total();
    box->click();
    EXPECT_TRUE(window.HiddenOptions()->HiddenOption(1)->State());
    EXPECT_NEAR(window.Prices().Total(), before + 2.50, 0.001);
    box->click();
    EXPECT_FALSE(window.HiddenOptions()->HiddenOption(1)->State());
    EXPECT_NEAR(window.Prices().Total(), before, 0.001);
    // A third click leaves the box ticked, so the order sent below must carry the option and its
    // fee.
    box->click();

    auto *field = window.findChild<QLineEdit *>(QStringLiteral("Kundennummer"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Typed through the focused field, the text includes characters that need escaping on the way
    // to the lab. Only "K-4711" is checked at the other end.
    field->insert(QStringLiteral("K-4711 <&>"));

    TOrderWizardCustomer customer;
    window.StartOrder();
    EXPECT_FALSE(customer.TimedOut);
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << m_lab.Log().toStdString();
    const QJsonObject order = orders.first().toObject();
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    // The value is wrapped in an array because QJsonDocument takes only an array or an object. The
    // extra part can then be searched whatever type it has.
    const QString extra =
        QString::fromUtf8(QJsonDocument(QJsonArray{order.value(QStringLiteral("extra"))}).toJson());
    EXPECT_TRUE(extra.contains(QStringLiteral("Kundennummer"))) << extra.toStdString();
    EXPECT_TRUE(extra.contains(QStringLiteral("K-4711"))) << extra.toStdString();
    const QString options =
        QString::fromUtf8(QJsonDocument(order.value(QStringLiteral("options")).toArray()).toJson());
    const QString fees =
        QString::fromUtf8(QJsonDocument(order.value(QStringLiteral("fees")).toArray()).toJson());
    EXPECT_TRUE(options.contains(QStringLiteral("Expressbearbeitung"))) << options.toStdString();
    // Either decimal separator is accepted for the fee.
    EXPECT_TRUE(fees.contains(QStringLiteral("2.50")) || fees.contains(QStringLiteral("2,50")))
        << fees.toStdString();
    ResetUserSettings();
}

class SkinWiringOnCD : public SkinWiringAtTheLab
{
protected:
    // Set in the constructor, before the inherited SetUp runs.
    SkinWiringOnCD() { m_allowCdOrder = true; }
};

// On a CD the order file's "ExtraInfos" carries the order field (encoded like every value there).
TEST_F(SkinWiringOnCD, TheOrderFieldIsInTheCdOrderFile)
{
    // The test is skipped without xorriso; with it, the pseudo writer image can be read back
    // below.
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
        GTEST_SKIP() << "xorriso is needed";
    const QString image = m_env.Folders().Root() + QStringLiteral("/order.iso");
    CDBurner().AddPseudoWriter(image);
    TSkinWindow window;
    window.Create();
    window.ApplySkin();
    LoadPictures(window, m_pictures);
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("Kundennummer"));
    ASSERT_NE(field, nullptr);
    field->insert(QStringLiteral("K-4711"));

    TOrderWizardCustomer customer;
    customer.OtherPage = [&](QWidget *modal, const QString &name) {
        // On the transmission choice, CD is ticked and the pseudo drive is picked by its "stdio:"
        // entry before going on.
        if (name == QLatin1String("TDOWTransmissionChoice")) {
            modal->findChild<QAbstractButton *>(QStringLiteral("cbCD"))->setChecked(true);
            auto *writers = modal->findChild<QComboBox *>(QStringLiteral("cbWriter"));
            writers->setCurrentIndex(writers->findText(QStringLiteral("stdio:") + image));
            modal->findChild<QPushButton *>(QStringLiteral("btnNext"))->click();
        } else if (name == QLatin1String("TDDlgWriteCD")) {
            modal->findChild<QPushButton *>(QStringLiteral("btnWrite"))->click();
        } else if (name != QLatin1String("TDOWTransmission")) {
            if (auto *next = modal->findChild<QPushButton *>(QStringLiteral("btnNext")))
                next->click();
        }
    };
    window.StartOrder();
    EXPECT_FALSE(customer.TimedOut);
    const QString back = m_env.Folders().Root() + QStringLiteral("/back");
    // The disc image is unpacked into "back", and its return value must read "KIVO-ORDER". On
    // failure, the pages seen are printed.
    ASSERT_EQ(ExtractDiscImage(image, back), QStringLiteral("KIVO-ORDER"))
        << customer.Pages.join(QLatin1Char(' ')).toStdString();
    const QStringList orderFiles = QDir(back).entryList({QStringLiteral("*.xml.iec")});
    ASSERT_EQ(orderFiles.size(), 1);
    QFile file(back + QLatin1Char('/') + orderFiles.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The order file is decoded with the lab id before its text can be searched.
    const QString text =
        QString::fromLatin1(CDOrderTextFromFile(file.readAll(), Individualization().LabId()));
    const qsizetype start = text.indexOf(QStringLiteral("<ExtraInfos>"));
    const qsizetype end = text.indexOf(QStringLiteral("</ExtraInfos>"));
    ASSERT_GE(start, 0);
    const QString extra = text.mid(start, end - start);
    // The field travels percent-encoded together with its own tags: "%3E" and "%3C" are the
    // encoded angle brackets around "K-4711".
    EXPECT_TRUE(extra.contains(QStringLiteral("Kundennummer%3EK-4711%3C/Kundennummer")))
        << extra.toStdString();
}

// A main window with the demo's product list and a skin of its own, without a lab.
class SkinWiring : public ::testing::Test
{
protected:
    // settings: elements of the client configuration's "SETTINGS".
    void Start(const QString &mainItems, const QByteArray &settings = QByteArray())
    {
        // Without settings, no client configuration is written and the demo defaults apply.
        if (!settings.isEmpty())
            m_folders.WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                                "<DATA><SETTINGS>" + settings + "</SETTINGS></DATA>");
        // The update flag is cleared so that Create does not stop for an update.
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        QDir().mkpath(m_folders.DataFolder() + QStringLiteral("net"));
        // The demo's formats, fees and texts are copied into data/net, which mkpath has just
        // created.
        for (const char *name : {"Formate.inf", "Fees.xml", "lang.def"})
            ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/demo/") + QLatin1String(name)),
                                    m_folders.DataFolder() + QStringLiteral("net/") + QLatin1String(name)));
        m_folders.WriteFile(QStringLiteral("install/scin/scin.xml"), SkinDocument(mainItems));
        // All shared managers are reset before the window is created, so it reads this test's
        // files and skin.
        ResetIndividualization();
        ResetLanguages();
        ResetCatalogue();
        ResetSkinManager();
        m_window = std::make_unique<TSkinWindow>();
        m_window->Create();
        m_window->resize(1200, 800);
        m_window->ApplySkin();
    }
    void TearDown() override
    {
        // The window is destroyed before the managers it uses are reset.
        m_window.reset();
        ResetSkinManager();
        ResetCatalogue();
        ResetLanguages();
        ResetIndividualization();
    }
    QStringList Pictures(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QImage image(300, 200, QImage::Format_RGB32);
            // Each picture gets its own red level, 40 per index, so the files differ.
            image.fill(QColor(40 * i, 100, 160));
            paths << m_folders.Root() + QStringLiteral("/bild%1.jpg").arg(i);
            // EXPECT rather than ASSERT, so the list is still returned whole and the caller goes
            // on.
            EXPECT_TRUE(image.save(paths.last(), "JPG"));
        }
        return paths;
    }
    QPushButton *Button(int id) const
    {
        // Returns null when the skin created no button with that id.
        return m_window->findChild<QPushButton *>(QStringLiteral("btnProc%1").arg(id));
    }

    TTestFolders m_folders;
    std::unique_ptr<TSkinWindow> m_window;
};

// Every number a skin may name in a "Procedure/Id".
const QList<int> kProcedureIds{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17,
                               18, 19, 20, 30, 31, 32, 33, 34, 41, 42, 50, 51, 60, 65, 66};

// Fifteen of these numbers were refused as unknown, so a skin button for them did nothing.
TEST_F(SkinWiring, EveryProcedureNumberRunsTheWindowActionItNames)
{
    // One button is added for each of the 31 numbers.
    QString items;
    for (int id : kProcedureIds)
        items += ProcedureButton(id);
    Start(items);
    ASSERT_TRUE(SkinManager().Refused().isEmpty())
        << SkinManager().Refused().join(QLatin1Char('|')).toStdString();

    QMap<int, QString> names;
    // SkinProcedures pairs each id with the name of a window action; Action(name) looks that
    // action up.
    for (const auto &[id, name] : TDBasicMainWindow::SkinProcedures())
        names.insert(id, name);
    for (int id : kProcedureIds) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(names.contains(id));
        QAction *action = m_window->Action(names.value(id));
        ASSERT_NE(action, nullptr) << names.value(id).toStdString();
        // The window's own work is left out (it opens dialogs); what counts is that the action runs.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        int runs = 0;
        QObject::connect(action, &QAction::triggered, action, [&runs] { ++runs; });
        // Action and button are enabled by force, since many are disabled on an empty order.
        action->setEnabled(true);
        QPushButton *button = Button(id);
        ASSERT_NE(button, nullptr);
        button->setEnabled(true);
        button->click();
        // Exactly one run shows the button reaches its action once, not twice.
        EXPECT_EQ(runs, 1);
    }
}

// The procedures that change what the window shows, through the skin's buttons.
TEST_F(SkinWiring, ProcedureButtonsDoTheirWork)
{
    QString items;
    for (int id : {16, 34, 60, 65, 66})
        items += ProcedureButton(id);
    Start(items);
    TOrderListView *list = m_window->OrderListView();

    // 65 switches between icon and report view, both ways.
    const bool report = list->ReportView();
    // Two clicks must leave the view where it started.
    Button(65)->click();
    EXPECT_NE(list->ReportView(), report);
    Button(65)->click();
    EXPECT_EQ(list->ReportView(), report);

    // 60 with no layout product: every picture area is filled.
    m_window->Messages.clear();
    Button(60)->click();
    EXPECT_EQ(m_window->Messages, QStringList{Languages().Text(27200)});

    // 66 brings a hidden order list back.
    list->hide();
    Button(66)->click();
    EXPECT_FALSE(list->isHidden());

    // 34 removes the selected pool pictures; 16 empties the order without a question.
    const QStringList pictures = Pictures(2);
    // The pool holds one picture and it is selected. processEvents lets the selection settle
    // before the count is read.
    m_window->MainImagePool()->AddPicture(pictures.first(), false);
    m_window->MainImagePool()->SelectAll();
    QApplication::processEvents();
    ASSERT_EQ(m_window->MainImagePool()->Model().Count(), 1);
    Button(34)->click();
    EXPECT_EQ(m_window->MainImagePool()->Model().Count(), 0);
    LoadPictures(*m_window, pictures);
    m_window->Messages.clear();
    // The order holds pictures from LoadPictures. It must empty without a message box being asked
    // for.
    Button(16)->click();
    EXPECT_EQ(m_window->OrderList().Count(), 0);
    EXPECT_TRUE(m_window->Messages.isEmpty());
}

// The skin's send, export and clearing buttons stayed enabled on an empty order.
TEST_F(SkinWiring, SkinButtonsFollowTheOrderAndThePool)
{
    QString items;
    for (int id : {7, 12, 14, 15, 16, 50, 32, 33, 34})
        items += ProcedureButton(id);
    Start(items);
    auto enabled = [this](int id) { return Button(id)->isEnabled(); };
    // On an empty order and empty pool, every one of these buttons starts disabled.
    for (int id : {7, 12, 14, 15, 16, 50, 32, 33, 34})
        EXPECT_FALSE(enabled(id)) << id;

    LoadPictures(*m_window, Pictures(2));
    // The order has pictures but no selection. The button states are refreshed through
    // RecalculatePrices.
    m_window->OrderList().SetSelection(QList<int>());
    m_window->RecalculatePrices();
    for (int id : {7, 16, 50})
        EXPECT_TRUE(enabled(id)) << id;
    for (int id : {12, 14, 15})
        EXPECT_FALSE(enabled(id)) << id;
    // Selecting the first order entry enables the three buttons that need a selection.
    m_window->OrderList().SetSelection({0});
    m_window->RecalculatePrices();
    for (int id : {12, 14, 15})
        EXPECT_TRUE(enabled(id)) << id;

    TImagePool *pool = m_window->MainImagePool();
    pool->AddPicture(Pictures(1).first(), false);
    pool->ClearSelection();
    // The pool buttons follow UpdateCountLabels. With one unselected picture, 34 is enabled and 32
    // is not.
    pool->UpdateCountLabels();
    EXPECT_TRUE(enabled(34));
    EXPECT_FALSE(enabled(32));
    pool->SelectAll();
    pool->UpdateCountLabels();
    EXPECT_TRUE(enabled(32));
    EXPECT_TRUE(enabled(33));
}

// A type 21 label showed nothing: it is kept up to date with the minimum order value like the
// window's own label.
TEST_F(SkinWiring, AMinimumOrderValueLabelShowsHowFarTheOrderIsFromIt)
{
    Start(
        QStringLiteral("<Item><Name>lblSkinMinimum</Name><Type>21</Type><Parent>DetailPanel</Parent></Item>"),
        "<CS_MINORDERVALUE VALUE=\"20\"/>");
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("lblSkinMinimum"));
    auto *own = m_window->findChild<QLabel *>(QStringLiteral("lblMinOrderValue"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(own, nullptr);
    // After a price calculation, the skin label must match the window's own label and mention the
    // value 20.
    m_window->RecalculatePrices();
    EXPECT_FALSE(label->isHidden());
    EXPECT_FALSE(label->text().isEmpty());
    EXPECT_EQ(label->text(), own->text());
    EXPECT_TRUE(label->text().contains(QStringLiteral("20"))) << label->text().toStdString();
    LoadPictures(*m_window, Pictures(1));
    // Still in step after the order changes.
    EXPECT_EQ(label->text(), own->text());
}

// A ticked box whose connected field is empty stops the order with the box's message.
TEST_F(SkinWiring, ATickedConstraintBoxNeedsItsField)
{
    Start(QStringLiteral(
        "<Item><Name>cbGreeting</Name><Type>6</Type><Parent>DetailPanel</Parent><Caption>Grusskarte</Caption>"
        "<Constraint><NotEmpty><Tag>27202</Tag></NotEmpty><Connect>edGreeting</Connect></Constraint></Item>"
        "<Item><Name>edGreeting</Name><Type>5</Type><Parent>DetailPanel</Parent></Item>"));
    LoadPictures(*m_window, Pictures(1));
    auto *box = m_window->findChild<QCheckBox *>(QStringLiteral("cbGreeting"));
    auto *field = m_window->findChild<QLineEdit *>(QStringLiteral("edGreeting"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(field, nullptr);
    // An unticked box is never a violation, even with its field empty.
    EXPECT_TRUE(SkinManager().ViolatedConstraint(m_window.get()).isEmpty()); // not ticked
    box->click();
    m_window->Messages.clear();
    // The order must stop with just the box's message, 27202.
    m_window->StartOrder();
    EXPECT_EQ(m_window->Messages, QStringList{Languages().Text(27202)});
    // With the field filled, the constraint holds.
    field->setText(QStringLiteral("Alles Gute!"));
    EXPECT_TRUE(SkinManager().ViolatedConstraint(m_window.get()).isEmpty());
}

// The price grid's colours: tier prices not reached, the header row, the selected row.
TEST_F(SkinWiring, PriceGridColoursComeFromTheSkin)
{
    Start(QStringLiteral("<Item><Name>PriceGrid</Name><UnderLimitColor>255</UnderLimitColor>"
                         "<FixedRow><Color>16711680</Color><Font><Color>65535</Color></Font></FixedRow>"
                         "<SelectedRow><Color>65280</Color></SelectedRow></Item>"));
    TPriceGridWidget *grid = m_window->PriceGridWidget();
    // These expectations show that the skin's integer colours keep red in the lowest byte: 255
    // gives (255, 0, 0) and 16711680 gives (0, 0, 255).
    EXPECT_EQ(grid->DimmedColor, QColor(255, 0, 0));
    EXPECT_EQ(grid->HeaderTextColor, QColor(255, 255, 0));
    EXPECT_EQ(grid->horizontalHeader()->palette().color(QPalette::Button), QColor(0, 0, 255));
    EXPECT_EQ(grid->palette().color(QPalette::Highlight), QColor(0, 255, 0));
}

// The image pool's colours, and a label of the skin that shows the pool's counts.
TEST_F(SkinWiring, ThePoolTakesItsColoursAndItsCountLabel)
{
    Start(QStringLiteral(
        "<Item><Name>lblPoolCount</Name><Type>3</Type><Parent>DetailPanel</Parent></Item>"
        "<Item><Name>MainImagePool</Name><SelectedItem><Color>255</Color></SelectedItem>"
        "<NonSelectedItem><Color>65280</Color></NonSelectedItem><Observer>lblPoolCount</Observer></Item>"));
    TImagePool *pool = m_window->MainImagePool();
    EXPECT_EQ(pool->SelectedColor, QColor(255, 0, 0));
    EXPECT_EQ(pool->NormalColor, QColor(0, 255, 0));
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("lblPoolCount"));
    ASSERT_NE(label, nullptr);
    pool->AddPicture(Pictures(1).first(), false);
    pool->UpdateCountLabels();
    // The observer label shows the pool's CountText after UpdateCountLabels.
    EXPECT_EQ(label->text(), pool->CountText());
    EXPECT_FALSE(label->text().isEmpty());
}

// Procedure 66 brings the order list to the front, also when the skin put it on a tab sheet.
TEST_F(SkinWiring, TheOrderListOnATabSheetComesToTheFront)
{
    Start(QStringLiteral(
              "<Item><Name>shtOrder</Name><Type>7</Type><Parent>ClientArea</Parent><PageControl>pcMain</"
              "PageControl>"
              "<Caption>Bestellung</Caption><Content><Item><Name>ListView1</Name></Item></Content></Item>"
              "<Item><Name>shtHelp</Name><Type>7</Type><PageControl>pcMain</PageControl><Caption>Hilfe</"
              "Caption>"
              "<TabStart>1</TabStart></Item>") +
          ProcedureButton(66));
    EXPECT_TRUE(SkinManager().Refused().isEmpty())
        << SkinManager().Refused().join(QLatin1Char('|')).toStdString();
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Bestellung"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Hilfe"));
    // The skin moved the order list view into the first sheet's content.
    EXPECT_TRUE(tabs->widget(0)->isAncestorOf(m_window->OrderListView()));
    // TabStart on the second sheet makes it current at start.
    EXPECT_EQ(tabs->currentIndex(), 1); // "TabStart"
    Button(66)->click();
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// The item properties of the table, each on a control of its kind.
TEST(SkinProperties, EachPropertyTakesEffectOnItsControl)
{
    TTestFolders folders;
    ResetLanguages();
    const QString skinFolder = folders.InstallFolder() + QStringLiteral("scin/");
    folders.WriteFile(
        QStringLiteral("install/scin/scin.xml"),
        QStringLiteral(
            "<SCIN><Elements><Dialog><Name>TestForm</Name>"
            "<Item><Name>lblTitle</Name><Type>3</Type><Caption>Ein langer "
            "Titel</Caption><WordWrap>1</WordWrap>"
            "<Alignment>2</Alignment><MaxWidth>120</MaxWidth><ShadowColor>255</ShadowColor><ShadowVisible>1</"
            "ShadowVisible></Item>"
            "<Item><Name>edZip</Name><Type>5</Type><Mask>!99999;1;_</Mask><TabStop>1</TabStop><TabOrder>2</"
            "TabOrder></Item>"
            "<Item><Name>edCity</Name><Type>5</Type><TabStop>0</TabStop><TabOrder>1</TabOrder><MaxHeight>30</"
            "MaxHeight></Item>"
            "<Item><Name>btnFlat</Name><Type>4</Type><Flat>1</Flat></Item>"
            "<Item><Name>shpCircle</Name><Type>2</Type><Shape>5</Shape><Pen><Color>255</Color></Pen>"
            "<Brush><Color>65280</Color></Brush><Width>40</Width><Height>40</Height></Item>"
            "<Item><Name>pnlTop</Name><Type>11</Type><BevelOuter>1</BevelOuter><BevelWidth>2</BevelWidth></"
            "Item>"
            "<Item><Name>splTop</Name><Type>22</Type><MinSize>40</MinSize><AutoSnap>1</AutoSnap></Item>"
            "<Item><Name>pnlFree</Name><Type>11</Type><Height>100</Height></Item>"
            "<Item><Name>lblBottom</Name><Type>3</Type><Parent>pnlFree</Parent><Left>0</Left><Top>0</"
            "Top><Height>20</Height>"
            "<Align>2</Align></Item>"
            "</Dialog></Elements></SCIN>")
            .toUtf8());
    QWidget form;
    form.setObjectName(QStringLiteral("TestForm"));
    form.setLayout(new QVBoxLayout);
    form.resize(400, 600);
    TSkinManager skin(skinFolder, folders.DataFolder() + QStringLiteral("files/"));
    // All nine items of the dialog are applied and none refused.
    EXPECT_EQ(skin.ApplyToForm(&form), 9);
    EXPECT_TRUE(skin.Refused().isEmpty()) << skin.Refused().join(QLatin1Char('|')).toStdString();

    auto *title = form.findChild<QLabel *>(QStringLiteral("lblTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->wordWrap());
    EXPECT_TRUE(title->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(title->maximumWidth(), 120);
    ASSERT_NE(title->graphicsEffect(), nullptr);
    EXPECT_TRUE(title->graphicsEffect()->isEnabled());

    auto *zip = form.findChild<QLineEdit *>(QStringLiteral("edZip"));
    auto *city = form.findChild<QLineEdit *>(QStringLiteral("edCity"));
    ASSERT_NE(zip, nullptr);
    ASSERT_NE(city, nullptr);
    // The expected mask drops the leading "!" and the middle field of the skin's mask.
    EXPECT_EQ(zip->inputMask(), QStringLiteral("99999;_"));
    EXPECT_EQ(zip->focusPolicy(), Qt::StrongFocus);
    // TabOrder puts city before zip in the focus chain. TabStop 0 leaves the field reachable only
    // by click.
    EXPECT_EQ(city->nextInFocusChain(), zip); // TabOrder 1, then 2
    EXPECT_EQ(city->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(city->maximumHeight(), 30);

    auto *flat = form.findChild<QPushButton *>(QStringLiteral("btnFlat"));
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(flat->isFlat());

    // The circle: green inside, nothing in the corner.
    auto *circle = form.findChild<QWidget *>(QStringLiteral("shpCircle"));
    ASSERT_NE(circle, nullptr);
    const QImage drawn = circle->grab().toImage();
    // The centre of the shape is filled with the brush colour. The corner lies outside the circle
    // and must not be.
    EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(0, 255, 0));
    EXPECT_NE(QColor(drawn.pixel(1, 1)), QColor(0, 255, 0));

    auto *panel = form.findChild<QFrame *>(QStringLiteral("pnlTop"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(panel->lineWidth(), 2);

    // The splitter resizes the panel before it; below "MinSize" the panel snaps away.
    auto *splitter = form.findChild<QFrame *>(QStringLiteral("splTop"));
    ASSERT_NE(splitter, nullptr);
    form.show();
    QApplication::processEvents();
    // The height is measured after show and processEvents, so layouts have been applied.
    const int before = panel->height();
    auto drag = [&](int delta) {
        // The drag presses at (2, 2) inside the splitter, then moves by delta with the left button
        // held. No release is sent.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2),
                          splitter->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(splitter, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2 + delta), QPointF(2, 2 + delta),
                         splitter->mapToGlobal(QPointF(2, 2 + delta)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(splitter, &move);
        QApplication::processEvents();
    };
    drag(30);
    // A drag of 30 grows the panel by 30.
    EXPECT_EQ(panel->height(), before + 30);
    drag(-1000);
    // A drag far past MinSize 40 with AutoSnap hides the panel.
    EXPECT_TRUE(panel->isHidden());

    // "Align" 2: along the bottom of its parent, also after the parent grows.
    auto *free = form.findChild<QFrame *>(QStringLiteral("pnlFree"));
    auto *bottom = form.findChild<QLabel *>(QStringLiteral("lblBottom"));
    ASSERT_NE(free, nullptr);
    ASSERT_NE(bottom, nullptr);
    QApplication::processEvents();
    // The label sits 20 high along the bottom of the panel, full width. It must stay there when
    // the panel grows to 150.
    EXPECT_EQ(bottom->geometry(), QRect(0, free->height() - 20, free->width(), 20));
    free->setFixedHeight(150);
    QApplication::processEvents();
    EXPECT_EQ(bottom->geometry(), QRect(0, free->height() - 20, free->width(), 20));
}

// The skin reached only the main window: on the customer page "Default" did not tick its box, the
// address layout of the country was not applied and a field the skin marked as required could stay
// empty.
class SkinnedWizardPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the customer page's dialog is skinned; the main window part of the document is
        // empty.
        UseDemoLists(m_env.Folders().DataFolder());
        m_env.Folders().WriteFile(
            QStringLiteral("install/scin/scin.xml"),
            SkinDocument(
                QString(),
                QStringLiteral(
                    "<Dialog><Name>TDOWCustomer</Name>"
                    "<Item><Name>Newsletter</Name><Type>6</Type><Index>3</"
                    "Index><Caption>Newsletter</Caption><Default>1</Default></Item>"
                    "<Item><Name>custMemberEdt</Name><Type>5</Type><Index>3</Index>"
                    "<Required>1<Hint><Tag>27202</Tag></Hint></Required></Item>"
                    "<Item><Name>cbCallBack</Name><Type>6</Type><Index>3</Index><Caption>Rueckruf</Caption>"
                    "<Constraint><NotEmpty><Tag>27200</Tag></NotEmpty><Connect>custPhoneEdt</Connect></"
                    "Constraint></Item>"
                    "<AddressField><Type>2</Type><Item><Name>custPhoneEdt</"
                    "Name><Visible>0</Visible></Item></AddressField>"
                    "<AddressField><Type>1</Type><Item><Name>custCompanyEdt</"
                    "Name><Visible>0</Visible></Item></AddressField>"
                    "</Dialog>")));
        // The skin manager is reset before the wizard is created, so its pages read this document.
        ResetSkinManager();
        m_wizard = std::make_unique<TOWWizard>(&m_owner, TOWWindowLink());
    }
    void TearDown() override
    {
        // The wizard goes before the managers and lists it uses are reset.
        m_wizard.reset();
        ResetSkinManager();
        ResetWizardLists();
    }

    TServiceTestEnvironment m_env;
    QWidget m_owner;
    std::unique_ptr<TOWWizard> m_wizard;
};

TEST_F(SkinnedWizardPages, DefaultAddressLayoutAndRequiredFieldsTakeEffect)
{
    TDOWCustomer &page = m_wizard->Customer();
    QStringList failed;
    // phoneHidden starts true, so the expectation that it is false passes only if the lambda
    // really ran.
    bool ticked = false, companyHidden = false, phoneHidden = true;
    QString hint, bubble;
    bool stayed = false;
    // Every message box is answered with Ok, and its text is recorded in Texts.
    TBoxAnswers boxes(QMessageBox::Ok);
    // The lambda runs while the page is shown. The result is what the page returned when it
    // closed.
    const int result = RunShown(page, OWForward, [&] {
        auto *newsletter = page.findChild<QCheckBox *>(QStringLiteral("Newsletter"));
        auto *member = page.findChild<QLineEdit *>(QStringLiteral("custMemberEdt"));
        ASSERT_NE(newsletter, nullptr);
        ASSERT_NE(member, nullptr);
        ticked = newsletter->isChecked();
        hint = SkinManager().RequiredInfo(&page, QStringLiteral("custMemberEdt")).Hint;
        // With the first country chosen, company is expected hidden and phone shown.
        page.CountryBox()->setCurrentIndex(0);
        companyHidden = page.Field(TAddressField::Company)->isHidden();
        phoneHidden = page.Field(TAddressField::Phone)->isHidden();
        page.GenderBox()->setCurrentIndex(1);
        for (const auto &[field, text] : {std::pair{TAddressField::Name, "Muster"},
                                          {TAddressField::FirstName, "Erika"},
                                          {TAddressField::Address1, "Bildweg 1"},
                                          {TAddressField::Zip, "12345"},
                                          {TAddressField::City, "Musterstadt"},
                                          {TAddressField::EMail, "erika@example.org"}})
            page.Field(field)->setText(QString::fromLatin1(text));
        // Every address field is filled except the member number, so this Next must fail on that
        // field alone and show the skin's hint as a tooltip.
        page.NextButton()->click();
        failed = page.FailedFields();
        bubble = QToolTip::text();
        member->setText(QStringLiteral("M-12"));
        // Call-back wanted without a phone number: the page stays with the box's message.
        page.findChild<QCheckBox *>(QStringLiteral("cbCallBack"))->setChecked(true);
        // Call-back is ticked without a phone number, so the page must stay and show 27200.
        page.NextButton()->click();
        stayed = page.isVisible();
        page.Field(TAddressField::Phone)->setText(QStringLiteral("0123 4567"));
        // With the phone number filled, the page can pass.
        page.NextButton()->click();
    });
    EXPECT_TRUE(ticked);
    // The default tick of the newsletter box is stored under Customer/Newsletter and sent among
    // the order fields.
    EXPECT_TRUE(Registry().ReadBool(QStringLiteral("Customer"), QStringLiteral("Newsletter"), false));
    EXPECT_EQ(hint, Languages().Text(27202));
    EXPECT_FALSE(hint.isEmpty());
    EXPECT_EQ(bubble, hint); // the hint bubble of the failing field is the skin's
    EXPECT_TRUE(companyHidden);
    EXPECT_FALSE(phoneHidden);
    EXPECT_EQ(failed, QStringList{QStringLiteral("custMemberEdt")});
    EXPECT_TRUE(stayed);
    EXPECT_EQ(boxes.Texts, QStringList{Languages().Text(27200)});
    EXPECT_EQ(result, OWNextSkip);
    EXPECT_TRUE(SkinManager().OrderFields().contains(QStringLiteral("<Newsletter>1</Newsletter>")));
}

} // namespace
