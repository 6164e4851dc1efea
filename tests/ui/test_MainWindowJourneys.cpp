// Journeys through the real main window, offscreen, against kivo-labd with the demo dealer: what
// the lab or the order store holds at the end.
//  - a photo book with empty picture areas is stopped by "Bestellen" before anything is sent, and
//    one without any picture is asked for as an empty line where the dealer takes none;
//  - a folding card switched to a photo book keeps its picture, which reaches the lab in the book;
//  - a window closed with an order, or closed for a program update, gives the order back to the
//    next window on the same data folder, once;
//  - pictures handed over at start load while a first-start dialog is open, through the picture
//    loader that refuses CMYK TIFF files, and join the order kept at close.

#include "images/images_support.h"
#include "lab_order_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "layouts/ULayoutManager.h"
#include "order/UNodeStructure.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "service/UUpdateRun.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class MainWindowJourney : public TLabOrderTest
{
protected:
    void SetUp() override
    {
        TLabOrderTest::SetUp();
        ResetLayoutInterface();
        UpdateLayoutCatalogue();
        ASSERT_TRUE(QFileInfo::exists(Paths().DataSubfolder(QStringLiteral("Layouts")) +
                                      QStringLiteral("fotobuch_a4/1.zip")))
            << m_lab.Log().toStdString();
    }
    void TearDown() override
    {
        ResetLayoutInterface();
        TLabOrderTest::TearDown();
    }

    // A window as the program starts it: created, shown, its first show run to the end.
    static void StartWindow(TLabOrderWindow &window)
    {
        bool finished = false;
        QObject::connect(&window, &TDBasicMainWindow::FirstShowFinished, [&finished] { finished = true; });
        window.Create();
        window.resize(1200, 800);
        window.show();
        ASSERT_TRUE(WaitFor([&] { return finished; }, 20000));
    }

    static QStringList PicturesOf(const TOrderList &order)
    {
        QStringList pictures;
        for (int i = 0; i < order.Count(); ++i)
            pictures << order.Line(i)->PicturePath;
        return pictures;
    }
};

TEST_F(MainWindowJourney, PhotoBookWithEmptyPictureAreasIsStoppedBeforeOrdering)
{
    TLabOrderWindow window;
    StartWindow(window);
    TOrderList &order = window.OrderList();
    TNodeStructure *book = order.AddEmptyLine(QStringLiteral("119S1"), 1);
    ASSERT_NE(book, nullptr) << window.Messages.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(book->LayoutInfo, nullptr);

    TOrderWizardCustomer wizard;
    window.StartOrder();
    EXPECT_TRUE(window.Messages.contains(Languages().Text(6018)))
        << window.Messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(wizard.Pages.isEmpty()) << wizard.Pages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(LabOrders().size(), 0);
    // The book stays in the order, marked, for the customer to fill.
    ASSERT_EQ(order.Count(), 1);
    EXPECT_EQ(order.Selection(), QList<int>{0});
}

// The dealer does not take lines without content: a photo book without any picture is one, the
// window marks it and asks (6024); Yes deletes it, and with no copies left nothing is ordered (6025).
class EmptyLinesNotAllowedJourney : public MainWindowJourney
{
protected:
    void SetUp() override
    {
        m_allowEmptyOrderItems = false;
        MainWindowJourney::SetUp();
    }
};

TEST_F(EmptyLinesNotAllowedJourney, PhotoBookWithoutAnyPictureIsAskedForAsAnEmptyLine)
{
    TLabOrderWindow window;
    StartWindow(window);
    TOrderList &order = window.OrderList();
    ASSERT_NE(order.AddEmptyLine(QStringLiteral("119S1"), 1), nullptr)
        << window.Messages.join(QLatin1Char('|')).toStdString();

    TOrderWizardCustomer wizard;
    window.StartOrder();
    const std::string messages = window.Messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(window.Messages.contains(Languages().Text(6024))) << messages;
    EXPECT_TRUE(window.Messages.contains(Languages().Text(6025))) << messages;
    EXPECT_FALSE(window.Messages.contains(Languages().Text(6018))) << messages;
    EXPECT_TRUE(wizard.Pages.isEmpty()) << wizard.Pages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(LabOrders().size(), 0);
    EXPECT_TRUE(order.IsEmpty());
}

class CardToPhotoBookJourney : public MainWindowJourney
{
protected:
    void SetUp() override
    {
        // The book is ordered with the areas the card's picture does not fill (the window asks, Yes).
        m_allowIncompleteLayouts = true;
        MainWindowJourney::SetUp();
    }
};

TEST_F(CardToPhotoBookJourney, CardSwitchedToPhotoBookKeepsItsPicture)
{
    TLabOrderWindow window;
    StartWindow(window);
    // The demo's folded card (family 124, layout 3) and photo book (family 119, layout 1).
    const QString card = QStringLiteral("124S3");
    const QString book = QStringLiteral("119S1");
    ASSERT_NE(FindProduct(card), nullptr);
    TOrderList &order = window.OrderList();
    TNodeStructure *line = order.AddEmptyLine(card, 1);
    ASSERT_NE(line, nullptr) << window.Messages.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(line->LayoutInfo, nullptr);
    // The customer's picture on the card (as the layout editor places it).
    line->LayoutInfo->PlacePicture(m_pictures.at(0));
    ASSERT_EQ(line->LayoutInfo->PlacedPictures(), QStringList{m_pictures.at(0)});

    // The product drop-down: the card becomes a photo book (6041 Yes, 6042 OK).
    order.SetSelection({0});
    window.ChooseProduct(book);
    EXPECT_TRUE(window.Messages.contains(Languages().Text(6041)))
        << window.Messages.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(order.Count(), 1);
    TNodeStructure *switched = order.Line(0);
    ASSERT_EQ(switched->ProductCode(), book);
    ASSERT_NE(switched->LayoutInfo, nullptr);
    EXPECT_EQ(switched->LayoutInfo->PlacedPictures(), QStringList{m_pictures.at(0)});

    // Ordered: the picture travels in the book's folder (under the name the part file gives it,
    // which names it), as the card's picture with its colour.
    TOrderWizardCustomer wizard;
    window.StartOrder();
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << wizard.Boxes.join(QLatin1Char('|')).toStdString() << "\n"
                                << window.Messages.join(QLatin1Char('|')).toStdString();
    const std::string record = QJsonDocument(orders).toJson().toStdString();
    QByteArray partFile;
    QStringList bookPictures;
    QStringList storedPictures;
    for (const QJsonValue &value : orders.first().toObject().value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString name = file.value(QStringLiteral("name")).toString();
        const QString stored = file.value(QStringLiteral("storedPath")).toString();
        if (name.contains(QStringLiteral("LAYOUT_PART_")) && name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)) {
            QFile xml(stored);
            ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
            partFile = xml.readAll();
        } else if (!file.value(QStringLiteral("folder")).toString().isEmpty()) {
            bookPictures << file.value(QStringLiteral("origName")).toString();
            storedPictures << stored;
        }
    }
    ASSERT_FALSE(partFile.isEmpty()) << record;
    ASSERT_EQ(bookPictures.size(), 1) << record;
    EXPECT_TRUE(partFile.contains(bookPictures.first().toUtf8())) << partFile.toStdString();
    const QImage arrived(storedPictures.first());
    ASSERT_FALSE(arrived.isNull()) << storedPictures.first().toStdString();
    const QColor colour = arrived.pixelColor(arrived.width() / 2, arrived.height() / 2);
    const QColor picture(0, 120, 200); // urlaub0.jpg
    EXPECT_LE(std::abs(colour.red() - picture.red()) + std::abs(colour.green() - picture.green()) +
                  std::abs(colour.blue() - picture.blue()),
              30)
        << colour.name().toStdString();
}

// The close button (no "ask before close" configured) and the close of a program update: the next
// window on the same data folder has the order again, and the store no longer holds it.
TEST_F(MainWindowJourney, OrderOfAClosedWindowIsBackInTheNextWindow)
{
    const struct
    {
        const char *Case;
        bool ForUpdate;
    } cases[] = {{"closed by the customer", false}, {"closed for a program update", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        {
            TLabOrderWindow window;
            StartWindow(window);
            ASSERT_TRUE(window.OrderList().IsEmpty());
            window.QueuePicturesForOrder(m_pictures);
            ASSERT_TRUE(WaitFor(
                [&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));
            window.OrderList().Line(1)->SetCopies(4);
            if (c.ForUpdate) {
                // What the update dialog's program-update button does before the installer runs.
                ASSERT_TRUE(window.OrderStore().SaveBeforeUpdate());
                window.RequestProgramClose();
            } else {
                window.close();
            }
            ASSERT_FALSE(window.isVisible());
            EXPECT_EQ(window.OrderStore().List().size(), 1);
        }
        TLabOrderWindow next;
        StartWindow(next);
        EXPECT_EQ(PicturesOf(next.OrderList()), m_pictures);
        ASSERT_EQ(next.OrderList().Count(), 2);
        EXPECT_EQ(next.OrderList().Line(1)->Copies(), 4);
        EXPECT_TRUE(next.OrderStore().List().isEmpty());
        EXPECT_TRUE(Registry().ReadString(QStringLiteral("START"), QStringLiteral("rescue"), QString()).isEmpty());
        // Cleared by the customer: nothing comes back.
        next.OrderList().Clear();
        next.close();
    }
    TLabOrderWindow last;
    StartWindow(last);
    EXPECT_TRUE(last.OrderList().IsEmpty());
}

// The explanation at start stays open until the order has its pictures (or 10 s have passed).
class TWindowWithExplanation : public TLabOrderWindow
{
public:
    using TLabOrderWindow::TLabOrderWindow;
    int LinesWhileExplaining = -1;

protected:
    void ShowExplanation() override
    {
        WaitFor([this] { return PicturesWaiting() == 0 && OrderList().Count() > 0; }, 10000);
        LinesWhileExplaining = OrderList().Count();
    }
};

TEST_F(MainWindowJourney, PicturesHandedOverAtStartLoadWhileTheExplanationIsOpen)
{
    const QString cmyk = WriteBytes(m_env.Folders().Root() + QStringLiteral("/print.tif"), TinyTiff(5));
    TWindowWithExplanation window({m_pictures.at(0), cmyk, m_pictures.at(1)});
    StartWindow(window);
    EXPECT_EQ(window.LinesWhileExplaining, 2);
    EXPECT_EQ(PicturesOf(window.OrderList()), m_pictures);
    // The CMYK picture was named in text 650 and stayed out of the order.
    const QStringList refusals = window.Messages.filter(Languages().Text(650));
    ASSERT_EQ(refusals.size(), 1) << window.Messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(refusals.first().contains(cmyk));
}

// The order kept at close comes back before the pictures handed over at start load, so those join
// it: loaded while the explanation is open, they are not cleared away by the kept order.
TEST_F(MainWindowJourney, PicturesHandedOverAtStartJoinTheOrderKeptAtClose)
{
    {
        TLabOrderWindow window;
        StartWindow(window);
        window.QueuePicturesForOrder({m_pictures.at(0)});
        ASSERT_TRUE(
            WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 1; }, 20000));
        window.close();
    }
    TWindowWithExplanation next({m_pictures.at(1)});
    StartWindow(next);
    ASSERT_TRUE(WaitFor([&] { return next.PicturesWaiting() == 0 && next.OrderList().Count() >= 2; }, 20000))
        << PicturesOf(next.OrderList()).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(PicturesOf(next.OrderList()), m_pictures);
    EXPECT_TRUE(next.OrderStore().List().isEmpty());
}

} // namespace
