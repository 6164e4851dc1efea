/*
 * Tests the dialog that saves the current order under a name, lists the saved orders, loads one
 * back and deletes one. It works on a TOrderStore whose settings are read from and written to the
 * in-memory map Kept. The fixture adds product "10" and prepares two pictures, and AddTwo puts
 * both into the order with 2 copies each. The dialog is built over the store and the order, and
 * its last flag chooses professional mode. Prompts() supplies the scripted order names and message
 * answers and records the messages shown, and Cell gives an empty string for a cell that has no
 * item.
 */
#include "dialogs_support.h"

#include "order/UOStore.h"
#include "ui/UOrderStoreDlg.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>

namespace {

class OrderStoreDialog : public ::testing::Test, public TOrderTestBase
{
protected:
    OrderStoreDialog()
    {
        AddProduct(QStringLiteral("10"), 10, 15);
        TOrderStoreSettings settings;
        // A key never written gives back def, as a missing settings entry would; keys have the
        // form "section/name".
        settings.Read = [this](const QString &section, const QString &name, const QString &def) {
            const auto it = Kept.find(section + QLatin1Char('/') + name);
            return it == Kept.end() ? def : it->second;
        };
        settings.Write = [this](const QString &section, const QString &name, const QString &value) {
            Kept[section + QLatin1Char('/') + name] = value;
        };
        // The settings lambdas capture this; Kept is declared before Store, so it is destroyed
        // after the store that uses it.
        Store = std::make_unique<TOrderStore>(Order(), settings);
        // One wide and one tall picture.
        Pictures = {Picture(QStringLiteral("pics/a.png"), 3000, 2000), Picture(QStringLiteral("pics/b.png"), 2000, 3000)};
    }
    // Two lines, each with 2 copies, so Count() is 2 after each call.
    void AddTwo() { Order().AddPictures(Pictures, QStringLiteral("10"), 2); }
    QString Cell(const TOrderStoreDlg &dialog, int row, int column) const
    {
        const QTableWidgetItem *item = dialog.Grid()->item(row, column);
        return item ? item->text() : QString();
    }

    std::map<QString, QString> Kept;
    std::unique_ptr<TOrderStore> Store;
    QStringList Pictures;
};

} // namespace

// Save as, list, load into an empty order, delete: on a temporary data folder.
TEST_F(OrderStoreDialog, SaveListLoadDelete)
{
    AddTwo();
    TOrderStoreDlg dialog(*Store, Order(), false);
    // In normal mode the list starts with a single row for a new order.
    ASSERT_EQ(dialog.Grid()->rowCount(), 1); // the new-order row
    EXPECT_EQ(Cell(dialog, 0, 0), QStringLiteral("<Neue Bestellung>"));
    EXPECT_TRUE(dialog.SaveButton()->isEnabled());
    // Nothing is saved yet, so there is nothing to load.
    EXPECT_FALSE(dialog.LoadButton()->isEnabled());

    // The name question asked by Save is answered with this name.
    Prompts().OrderName = QStringLiteral("Urlaub 2026");
    dialog.SaveButton()->click();
    // The saved order is listed below the new-order row.
    ASSERT_EQ(dialog.Grid()->rowCount(), 2);
    EXPECT_EQ(Cell(dialog, 1, 0), QStringLiteral("Urlaub 2026"));
    // The second column shows today's date as dd.MM.yyyy.
    EXPECT_EQ(Cell(dialog, 1, 1), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(Order().CurrentOrderName, QStringLiteral("Urlaub 2026"));
    // Orders() holds only the saved entries, so its first one is the order just saved.
    const QString file = dialog.Orders().first().FilePath;
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("OS")));
    // The newest saved order takes the first of the ten slots.
    EXPECT_EQ(Kept[QStringLiteral("OrderStore/0")], QStringLiteral("Urlaub 2026=") + QFileInfo(file).fileName());
    // Slots run from "OrderStore/0" to "OrderStore/9"; each holds "name=file" or FreeSlot(), and
    // with one order only slot 0 is used.
    EXPECT_EQ(Kept[QStringLiteral("OrderStore/9")], TOrderStoreSlots::FreeSlot());

    Order().Clear();
    // Row 1 is the saved order; row 0 is still the new-order row.
    dialog.SelectRow(1);
    EXPECT_TRUE(dialog.LoadButton()->isEnabled());
    // Save is off because the cleared order has no lines.
    EXPECT_FALSE(dialog.SaveButton()->isEnabled()); // nothing to save
    bool loaded = false;
    QObject::connect(&dialog, &TOrderStoreDlg::OrderLoaded, [&] { loaded = true; });
    dialog.LoadButton()->click();
    EXPECT_TRUE(loaded);
    ASSERT_EQ(Order().Count(), 2);
    EXPECT_EQ(Order().Line(0)->Copies(), 2);
    EXPECT_TRUE(Prompts().Messages.isEmpty()); // an empty order is not asked about

    dialog.SelectRow(1);
    // Answers are taken from the front of the queue; No refuses the delete, so it returns false
    // and keeps the file.
    Prompts().Answers = {TMessageAnswer::No};
    EXPECT_FALSE(dialog.DeleteOrder());
    EXPECT_TRUE(QFileInfo::exists(file));
    Prompts().Answers = {TMessageAnswer::Yes};
    EXPECT_TRUE(dialog.DeleteOrder());
    EXPECT_FALSE(QFileInfo::exists(file));
    // Only the new-order row is left.
    EXPECT_EQ(dialog.Grid()->rowCount(), 1);
}

// Loading into an order that has lines asks whether to join (text 24463) or replace (1023).
TEST_F(OrderStoreDialog, LoadAsksHowToJoinTheCurrentOrder)
{
    struct Case
    {
        const char *name;
        std::deque<TMessageAnswer> answers;
        int lines;
    };
    // Joining adds the 2 saved lines to the 2 current ones, giving 4; replacing with Ok leaves the
    // 2 loaded lines.
    const Case cases[] = {
        {"append", {TMessageAnswer::Yes}, 4},
        {"replace", {TMessageAnswer::No, TMessageAnswer::Ok}, 2},
        {"replace refused", {TMessageAnswer::No, TMessageAnswer::Cancel}, 2},
    };
    AddTwo();
    Prompts().OrderName = QStringLiteral("Gespeichert");
    TOrderStoreDlg saver(*Store, Order(), false);
    // Saved once before the loop; every case then loads this same saved order.
    ASSERT_TRUE(saver.SaveOrder());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing and adding the two lines again makes every case start from the same two-line
        // order.
        Order().Clear();
        AddTwo();
        TOrderStoreDlg dialog(*Store, Order(), false);
        // RowOf finds the saved order by its name instead of assuming its row.
        dialog.SelectRow(dialog.RowOf(QStringLiteral("Gespeichert")));
        // Cleared so that first() is the first question of this load.
        Prompts().Messages.clear();
        Prompts().Answers = c.answers;
        dialog.LoadOrder();
        EXPECT_EQ(Order().Count(), c.lines);
        ASSERT_FALSE(Prompts().Messages.isEmpty());
        EXPECT_TRUE(Prompts().Messages.first().contains(QStringLiteral("24463")));
    }
}

// A double click saves on the new-order row and loads on a saved order.
TEST_F(OrderStoreDialog, DoubleClickSavesOrLoads)
{
    AddTwo();
    TOrderStoreDlg dialog(*Store, Order(), false);
    Prompts().OrderName = QStringLiteral("Doppelklick");
    // Emitting the signal is enough because the dialog reacts to the signal; row 0 is the
    // new-order row, so this saves under "Doppelklick".
    Q_EMIT dialog.Grid()->cellDoubleClicked(0, 0);
    ASSERT_EQ(dialog.Orders().size(), 1);
    Order().Clear();
    // Row 1 is now the saved order, which loads into the cleared order with its 2 lines.
    Q_EMIT dialog.Grid()->cellDoubleClicked(1, 0);
    EXPECT_EQ(Order().Count(), 2);
}

// Professional mode: spool box, status texts, surface, and loading only into an empty order.
TEST_F(OrderStoreDialog, ProfessionalModeShowsSpoolAndStatus)
{
    AddTwo();
    Prompts().OrderName = QStringLiteral("Profi");
    TOrderStoreDlg dialog(*Store, Order(), true);
    // Professional mode has five columns and no new-order row.
    ASSERT_EQ(dialog.Grid()->columnCount(), 5);
    EXPECT_EQ(dialog.Grid()->rowCount(), 0);
    ASSERT_TRUE(dialog.SaveOrder());
    ASSERT_EQ(dialog.Grid()->rowCount(), 1);
    // Column 3 holds the status text, and "offen" is shown for a new save; column 2 holds the
    // spool check box.
    EXPECT_EQ(Cell(dialog, 0, 3), QStringLiteral("offen"));
    EXPECT_EQ(dialog.Grid()->item(0, 2)->checkState(), Qt::Checked); // a new file is spooled
    dialog.SelectRow(0);
    EXPECT_FALSE(dialog.LoadButton()->isEnabled()); // the current order has lines
    // Clicking the spool cell toggles it.
    Q_EMIT dialog.Grid()->cellClicked(0, 2);
    EXPECT_EQ(dialog.Grid()->item(0, 2)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(Store->List().first().Spool); // written at once

    Order().Clear();
    dialog.SelectRow(0);
    ASSERT_TRUE(dialog.LoadButton()->isEnabled());
    ASSERT_TRUE(dialog.LoadOrder());
    // The loaded lines are marked as sent; RefreshList reads the store again so that the status
    // column changes.
    Store->MarkTransmitted(Order().ConstLines());
    dialog.RefreshList();
    EXPECT_EQ(Cell(dialog, 0, 3), QStringLiteral("übertragen"));
}
