// "Bestellen" before the wizard's pages: the dealer's "DISABLE" switch, the warning about poor
// pictures, and the professional mode that sends the saved orders marked for sending.

#include "order_check_window.h"
#include "service/ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "ui/UMainWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Builds a TOrderCheckWindow on a copy of the demo format file whose DISABLED switch each test can
// set, then fills the order with generated pictures.
class OrderChecks : public ::testing::Test
{
protected:
    // The wizard itself stays off (UseOrdering2 0): these are the steps before it.
    void Start(const QStringList &settings, const QByteArray &disabled = "DISABLED=0")
    {
        // UseOrdering2=0 always goes first, and the caller's settings are added after it.
        m_env.Configure(QStringList{QStringLiteral("UseOrdering2=0")} + settings);
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        QFile source(SourcePath(QStringLiteral("data/demo/Formate.inf")));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray formats = source.readAll();
        // The demo file's DISABLED and DISABLEDTAG lines are replaced; 6025 is the text number the
        // disabled cases expect to see.
        formats.replace("DISABLED=0\r\nDISABLEDTAG=0", disabled + "\r\nDISABLEDTAG=6025");
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"), formats);
        // The catalogue is reset so the window created next reads the patched file.
        ResetCatalogue();
        m_window = std::make_unique<TOrderCheckWindow>();
        m_window->Create();
        // Messages from creating the window are dropped, so only the steps under test are
        // recorded.
        m_window->Messages.clear();
    }
    void TearDown() override
    {
        // The window is reset before the catalogue. The tests also call this at the end of each
        // case, and a second reset on an empty pointer does nothing.
        m_window.reset();
        ResetCatalogue();
    }
    // Pictures of the given widths (3:2) into the order.
    void AddPictures(const QList<int> &widths)
    {
        QStringList paths;
        for (int w : widths) {
            // Height is two thirds of the width: 3000 gives 3000×2000, 90 gives 90×60.
            QImage image(w, w * 2 / 3, QImage::Format_RGB32);
            image.fill(QColor(40, 90, 160));
            const QString path = m_env.Folders().Root() + QStringLiteral("/p%1_%2.jpg").arg(w).arg(m_pictures++);
            ASSERT_TRUE(image.save(path, "JPG"));
            paths << path;
        }
        const int before = m_window->OrderList().Count();
        // Pictures join the order asynchronously, so events are processed until the count grows by
        // the number given or 15 s pass.
        m_window->QueuePicturesForOrder(paths);
        QDeadlineTimer deadline(15000);
        while (m_window->OrderList().Count() < before + widths.size() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(m_window->OrderList().Count(), before + widths.size());
    }

    TServiceTestEnvironment m_env;
    std::unique_ptr<TOrderCheckWindow> m_window;
    int m_pictures = 0;
};

TEST_F(OrderChecks, DisabledOrderingAndPoorPictures)
{
    struct TCase
    {
        const char *name;
        QByteArray disabled;
        bool warn;
        QMessageBox::StandardButton answer;
        QList<int> expected; // text numbers in order
    };
    const TCase cases[] = {
        {"ordering switched off", "DISABLED=2", true, QMessageBox::Yes, {6025}},
        {"a notice only", "DISABLED=1", true, QMessageBox::Yes, {6025, 24180}},
        {"poor pictures refused", "DISABLED=0", true, QMessageBox::No, {24180}},
        {"no warning configured", "DISABLED=0", false, QMessageBox::Yes, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.warn ? QStringList{QStringLiteral("CS_WARNBADIMAGES=1")} : QStringList{}, c.disabled);
        AddPictures({3000, 90});
        ASSERT_EQ(m_window->OrderList().PoorPrintLines(), QList<int>{1});
        m_window->Answer = c.answer;
        m_window->Messages.clear(); // only what the order's start says
        m_window->Messages.clear();
    m_window->StartOrder();
        QStringList expected;
        for (int number : c.expected)
            expected << Languages().Text(number);
        EXPECT_EQ(m_window->Messages, expected);
        if (c.expected.contains(24180)) { // the poor line is marked when the question comes
            EXPECT_EQ(m_window->OrderList().Selection(), QList<int>{1});
        }
        // The case is torn down by hand so that the next case's Start builds a fresh window on its
        // own format file.
        TearDown();
    }
}

TEST_F(OrderChecks, ProfessionalModeSendsTheOrdersMarkedForSending)
{
    struct TCase
    {
        const char *name;
        QMessageBox::StandardButton saveAnswer;
        int lines; // in the order afterwards
        int savedOrders;
    };
    // Yes saves "Auftrag B" as a second stored order, giving 1 + 2 = 3 lines from both orders; No
    // leaves only "Auftrag A" with its single line.
    const TCase cases[] = {
        {"changed order saved first", QMessageBox::Yes, 3, 2},
        {"changes left unsaved", QMessageBox::No, 1, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Start({QStringLiteral("CS_USEPROMODE=1")});
        AddPictures({3000});
        TOrderSaveOptions saved;
        saved.Silent = true;
        saved.ProMode = true;
        saved.Name = QStringLiteral("Auftrag A");
        // "Auftrag A" is stored silently in professional mode; after the start it is expected to
        // be marked for sending.
        ASSERT_TRUE(m_window->OrderStore().Save(saved));
        m_window->OrderList().Clear();
        AddPictures({3000, 2400});
        m_window->OrderList().CurrentOrderName = QStringLiteral("Auftrag B");
        // Marking the order as changed makes StartOrder ask whether to save it, and Answer
        // decides.
        m_window->OrderList().ChangedSinceSaved = true;
        m_window->Answer = c.saveAnswer;
        m_window->Messages.clear(); // only what the order's start says
        m_window->Messages.clear();
    m_window->StartOrder();
        // Both cases start with text 24440.
        EXPECT_EQ(m_window->Messages.value(0), Languages().Text(24440));
        EXPECT_EQ(m_window->OrderStore().List().size(), c.savedOrders);
        EXPECT_EQ(m_window->OrderList().Count(), c.lines);
        for (const TOrder &order : m_window->OrderStore().List())
            EXPECT_TRUE(order.Spool) << order.Name.toStdString();
        // The stored orders are removed so that the next case starts with none.
        for (const QString &file : QDir(TOrderStore::OrdersFolder()).entryList({QStringLiteral("OS*.inf")}))
            QFile::remove(TOrderStore::OrdersFolder() + file);
        TearDown();
    }
}

TEST_F(OrderChecks, ProfessionalModeWithNothingMarkedHasNothingToSend)
{
    Start({QStringLiteral("CS_USEPROMODE=1")});
    AddPictures({3000});
    // With no unsaved changes nothing is stored, so no stored order is marked to send.
    m_window->OrderList().ChangedSinceSaved = false;
    m_window->Messages.clear();
    m_window->StartOrder();
    // The order is made of the saved orders marked for sending: none.
    EXPECT_EQ(m_window->OrderList().Count(), 0);
    // Text 24478 is the only message.
    EXPECT_EQ(m_window->Messages, QStringList{Languages().Text(24478)});
}

} // namespace
