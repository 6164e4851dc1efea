// What a dealer's skin adds reaches the customer and the order: an option box switches its fee
// into the total and the option into the order, an order field's text travels to the lab, every
// procedure number runs the window's action it stands for, the skin's buttons follow the order's
// state, and the skin reaches the wizard pages.

#include "lab_order_support.h"

#include "TestFolders.h"
#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "ui/ImagePool.h"
#include "ui/UMainWindow.h"
#include "ui/UOrderListView.h"
#include "ui/USkinManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A skin document with the given items on the main window and further dialogs.
QByteArray SkinDocument(const QString &mainItems, const QString &otherDialogs = QString())
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SCIN><Version><SuitableEngine>0.1.0.0"
                           "</SuitableEngine></Version><Elements><Dialog><Name>MainWindow</Name>") +
            mainItems + QStringLiteral("</Dialog>") + otherDialogs + QStringLiteral("</Elements></SCIN>"))
        .toUtf8();
}

QString ProcedureButton(int id)
{
    return QStringLiteral("<Item><Name>btnProc%1</Name><Type>16</Type><Caption>%1</Caption>"
                          "<Action><Type>2</Type><Procedure><Id>%1</Id></Procedure></Action></Item>")
        .arg(id);
}

// The option box (an image check box bound to hidden option 1, the demo's express fee of 2.50)
// and an order field for the customer number.
const QString kOptionAndField = QStringLiteral(
    "<Item><Name>cbSkinExpress</Name><Type>8</Type><Parent>DetailPanel</Parent><Caption>%27203</Caption>"
    "<Link><Option>1</Option></Link></Item>"
    "<Item><Name>Kundennummer</Name><Type>5</Type><Parent>DetailPanel</Parent><MaxLength>20</MaxLength></Item>");

class TSkinWindow : public TLabOrderWindow
{
public:
    using TDBasicMainWindow::ApplySkin;
};

void LoadPictures(TDBasicMainWindow &window, const QStringList &pictures)
{
    window.QueuePicturesForOrder(pictures);
    ASSERT_TRUE(PumpUntil(
        [&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == pictures.size(); }, 30000));
}

class SkinWiringAtTheLab : public TLabOrderTest
{
protected:
    void SetUp() override
    {
        TLabOrderTest::SetUp();
        m_env.Folders().WriteFile(QStringLiteral("install/scin/scin.xml"), SkinDocument(kOptionAndField));
        ResetSkinManager();
    }
    void TearDown() override
    {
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
    window.ApplySkin();
    EXPECT_TRUE(SkinManager().Refused().isEmpty()) << SkinManager().Refused().join(QLatin1Char('|')).toStdString();
    LoadPictures(window, m_pictures);

    auto *box = window.findChild<QCheckBox *>(QStringLiteral("cbSkinExpress"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    const double before = window.Prices().Total();
    box->click();
    EXPECT_TRUE(window.HiddenOptions()->HiddenOption(1)->State());
    EXPECT_NEAR(window.Prices().Total(), before + 2.50, 0.001);
    box->click();
    EXPECT_FALSE(window.HiddenOptions()->HiddenOption(1)->State());
    EXPECT_NEAR(window.Prices().Total(), before, 0.001);
    box->click();

    auto *field = window.findChild<QLineEdit *>(QStringLiteral("Kundennummer"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->insert(QStringLiteral("K-4711 <&>"));

    TOrderWizardCustomer customer;
    window.StartOrder();
    EXPECT_FALSE(customer.TimedOut);
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << m_lab.Log().toStdString();
    const QJsonObject order = orders.first().toObject();
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    const QString extra = QString::fromUtf8(QJsonDocument(QJsonArray{order.value(QStringLiteral("extra"))}).toJson());
    EXPECT_TRUE(extra.contains(QStringLiteral("Kundennummer"))) << extra.toStdString();
    EXPECT_TRUE(extra.contains(QStringLiteral("K-4711"))) << extra.toStdString();
    const QString options = QString::fromUtf8(QJsonDocument(order.value(QStringLiteral("options")).toArray()).toJson());
    const QString fees = QString::fromUtf8(QJsonDocument(order.value(QStringLiteral("fees")).toArray()).toJson());
    EXPECT_TRUE(options.contains(QStringLiteral("Expressbearbeitung"))) << options.toStdString();
    EXPECT_TRUE(fees.contains(QStringLiteral("2.50")) || fees.contains(QStringLiteral("2,50"))) << fees.toStdString();
    ResetUserSettings();
}

// A main window with the demo's product list and a skin of its own, without a lab.
class SkinWiring : public ::testing::Test
{
protected:
    void Start(const QString &mainItems, const QString &otherDialogs = QString())
    {
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        QDir().mkpath(m_folders.DataFolder() + QStringLiteral("net"));
        for (const char *name : {"Formate.inf", "Fees.xml"})
            ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/demo/") + QLatin1String(name)),
                                    m_folders.DataFolder() + QStringLiteral("net/") + QLatin1String(name)));
        m_folders.WriteFile(QStringLiteral("install/scin/scin.xml"), SkinDocument(mainItems, otherDialogs));
        ResetIndividualization();
        ResetCatalogue();
        ResetSkinManager();
        m_window = std::make_unique<TSkinWindow>();
        m_window->Create();
        m_window->resize(1200, 800);
        m_window->ApplySkin();
    }
    void TearDown() override
    {
        m_window.reset();
        ResetSkinManager();
        ResetCatalogue();
        ResetIndividualization();
    }
    QStringList Pictures(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(QColor(40 * i, 100, 160));
            paths << m_folders.Root() + QStringLiteral("/bild%1.jpg").arg(i);
            EXPECT_TRUE(image.save(paths.last(), "JPG"));
        }
        return paths;
    }
    QPushButton *Button(int id) const
    {
        return m_window->findChild<QPushButton *>(QStringLiteral("btnProc%1").arg(id));
    }

    TTestFolders m_folders;
    std::unique_ptr<TSkinWindow> m_window;
};

// Every number of the procedure table, as the dealer's skin documentation lists them.
const QList<int> kProcedureIds{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17,
                               18, 19, 20, 30, 31, 32, 33, 34, 41, 42, 50, 51, 60, 65, 66};

// Fifteen of these numbers were refused as unknown, so a skin button for them did nothing.
TEST_F(SkinWiring, EveryProcedureNumberRunsTheWindowActionItNames)
{
    QString items;
    for (int id : kProcedureIds)
        items += ProcedureButton(id);
    Start(items);
    ASSERT_TRUE(SkinManager().Refused().isEmpty()) << SkinManager().Refused().join(QLatin1Char('|')).toStdString();

    QMap<int, QString> names;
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
        action->setEnabled(true);
        QPushButton *button = Button(id);
        ASSERT_NE(button, nullptr);
        button->setEnabled(true);
        button->click();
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
    m_window->MainImagePool()->AddPicture(pictures.first(), false);
    m_window->MainImagePool()->SelectAll();
    QApplication::processEvents();
    ASSERT_EQ(m_window->MainImagePool()->Model().Count(), 1);
    Button(34)->click();
    EXPECT_EQ(m_window->MainImagePool()->Model().Count(), 0);
    LoadPictures(*m_window, pictures);
    m_window->Messages.clear();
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
    for (int id : {7, 12, 14, 15, 16, 50, 32, 33, 34})
        EXPECT_FALSE(enabled(id)) << id;

    LoadPictures(*m_window, Pictures(2));
    m_window->OrderList().SetSelection(QList<int>());
    m_window->RecalculatePrices();
    for (int id : {7, 16, 50})
        EXPECT_TRUE(enabled(id)) << id;
    for (int id : {12, 14, 15})
        EXPECT_FALSE(enabled(id)) << id;
    m_window->OrderList().SetSelection({0});
    m_window->RecalculatePrices();
    for (int id : {12, 14, 15})
        EXPECT_TRUE(enabled(id)) << id;

    TImagePool *pool = m_window->MainImagePool();
    pool->AddPicture(Pictures(1).first(), false);
    pool->ClearSelection();
    pool->UpdateCountLabels();
    EXPECT_TRUE(enabled(34));
    EXPECT_FALSE(enabled(32));
    pool->SelectAll();
    pool->UpdateCountLabels();
    EXPECT_TRUE(enabled(32));
    EXPECT_TRUE(enabled(33));
}

} // namespace
