// A photo book ordered end to end against kivo-labd: the demo layouts come from the lab through the
// update run's layout step, the customer drags two pictures from the layout editor's pool onto the
// book's pages, orders through the wizard, and the book's part file and pictures arrive at the lab
// with the MD5s the client computed.

#include "lab_order_support.h"

#include "layouts/ULayoutManager.h"
#include "layouts/PATmpl.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "platform/UPaths.h"
#include "service/UUpdateRun.h"
#include "ui/ULayoutEditor.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QByteArray FileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// The customer in the layout editor: drags pool picture `picture` onto the first editable picture
// area of the page shown, the way a drag from the pool delivers it.
void DragFromPool(TDLayoutEditor &editor, int picture)
{
    TLayoutPicturePool *pool = editor.Pool();
    const std::unique_ptr<QMimeData> data(pool->model()->mimeData({pool->model()->index(picture, 0)}));
    TLayoutPageView *view = editor.PageView();
    const TPATemplateArea *target = nullptr;
    for (const TPATemplateArea *area : editor.Work().AreasOfPage(view->PageIndex()))
        if (area->IsEditablePicture()) {
            target = area;
            break;
        }
    ASSERT_NE(target, nullptr) << "page " << view->PageIndex();
    const QPoint at = view->AreaRect(*target).center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_TRUE(move.isAccepted()) << "an editable picture area takes the drag";
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
}

class LayoutOrderAtTheLab : public TLabOrderTest
{
protected:
    void SetUp() override
    {
        // The book goes with areas left empty: the dealer allows that (the window asks, Yes).
        m_allowIncompleteLayouts = true;
        TLabOrderTest::SetUp();
        ResetLayoutInterface();
    }
    void TearDown() override
    {
        ResetLayoutInterface();
        TLabOrderTest::TearDown();
    }
};

TEST_F(LayoutOrderAtTheLab, PhotoBookFilledInTheEditorArrivesWithItsPartFileAndPictures)
{
    UpdateLayoutCatalogue();
    ASSERT_TRUE(QFileInfo::exists(Paths().DataSubfolder(QStringLiteral("Layouts")) + QStringLiteral("fotobuch_a4/1.zip")))
        << m_lab.Log().toStdString();

    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(
        WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));
    TOrderList &order = window.OrderList();
    TNodeStructure *book = order.AddEmptyLine(QStringLiteral("119S1"), 1);
    ASSERT_NE(book, nullptr) << window.Messages.join(QLatin1Char('|')).toStdString();
    ASSERT_NE(book->LayoutInfo, nullptr);
    EXPECT_TRUE(book->LayoutInfo->IsIncomplete());
    order.SetSelection({order.IndexOf(book)});

    // The editor opens from the editing action; the customer fills page 1 and page 2, then OK.
    QStringList shownPictures;
    AnswerDialogOf<TDLayoutEditor>(
        [&](TDLayoutEditor *editor) {
            for (int i = 0; i < editor->Pool()->count(); ++i)
                shownPictures << editor->Pool()->item(i)->text();
            DragFromPool(*editor, 0);
            editor->findChild<QPushButton *>(QStringLiteral("PG+1"))->click();
            DragFromPool(*editor, 1);
            editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        },
        [&window] { window.OpenEditDialog(); }, 30000);
    EXPECT_EQ(shownPictures, (QStringList{QStringLiteral("urlaub0.jpg"), QStringLiteral("urlaub1.jpg")}));
    const QStringList placed = book->LayoutInfo->PlacedPictures();
    EXPECT_EQ(placed.size(), 2) << placed.join(QLatin1Char('|')).toStdString();

    TOrderWizardCustomer wizard;
    window.StartOrder();
    EXPECT_TRUE(wizard.Pages.contains(QStringLiteral("TDOWTransmission")))
        << wizard.Pages.join(QLatin1Char('|')).toStdString() << " " << wizard.Boxes.join(QLatin1Char('|')).toStdString();

    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << wizard.Boxes.join(QLatin1Char('|')).toStdString() << "\n"
                                << window.Messages.join(QLatin1Char('|')).toStdString();
    const QJsonObject labOrder = orders.first().toObject();
    const QString record = QString::fromUtf8(QJsonDocument(labOrder).toJson());
    EXPECT_EQ(labOrder.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed")) << record.toStdString();

    // Every file arrived as the client's MD5 says; the book's part file names its two pictures,
    // which travelled in the book's folder.
    QByteArray partFile;
    QStringList bookPictures;
    for (const QJsonValue &value : labOrder.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString stored = file.value(QStringLiteral("storedPath")).toString();
        EXPECT_EQ(FileMd5(stored), file.value(QStringLiteral("md5")).toString().toLatin1())
            << file.value(QStringLiteral("name")).toString().toStdString();
        const QString name = file.value(QStringLiteral("name")).toString();
        if (name.contains(QStringLiteral("LAYOUT_PART_")) && name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)) {
            QFile xml(stored);
            ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
            partFile = xml.readAll();
        } else if (!file.value(QStringLiteral("folder")).toString().isEmpty()) {
            bookPictures << file.value(QStringLiteral("origName")).toString();
        }
    }
    ASSERT_FALSE(partFile.isEmpty()) << record.toStdString();
    EXPECT_EQ(bookPictures.size(), 2) << record.toStdString();
    for (const QString &picture : bookPictures)
        EXPECT_TRUE(partFile.contains(picture.toUtf8())) << picture.toStdString() << "\n" << partFile.toStdString();
    EXPECT_TRUE(partFile.contains("NOT EXPORTED")) << "the areas left empty";
}

} // namespace
