/*
 * Builds two dialogs over the order store: a small name prompt, and a grid of the saved orders
 * whose buttons load, save and delete through TOrderStore. Grid rows mirror m_orders shifted by
 * FirstOrderRow, which in normal mode leaves row 0 for the new-order entry, so every lookup from a
 * row to an order subtracts that offset. RefreshList rereads the store and rebuilds the grid,
 * keeping the selection by file path. UpdateButtons runs after every selection change and every
 * change of the current order, so the enabled buttons follow both the selected row and whether the
 * current order is empty.
 */
#include "ui/UOrderStoreDlg.h"

#include "frame/LanguageManager.h"
#include "order/UOrderList.h"
#include "ui/UTranslate.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Looks the caption up by its language text number; an empty result falls back to the built-in
// caption, so a missing translation still shows a label.
QString Text(int number, const char *fallback)
{
    const QString text = Languages().Text(number);
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

// "Date" counts whole days since 30 December 1899.
QString DateText(int days)
{
    // Example: day 2 gives "01.01.1900".
    return QDate(1899, 12, 30).addDays(days).toString(QStringLiteral("dd.MM.yyyy"));
}

// The flags leave out editable and user-checkable, so the spool check box cannot be ticked
// directly; CellClicked toggles it through the store instead.
QTableWidgetItem *Cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

TOrderNameDlg::TOrderNameDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OrderNameDlg"));
    setWindowTitle(Text(27171, "Auftragsname"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(new QLabel(Text(27172, "Auftragsname für die Speicherung:"), this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("NameEdt"));
    column->addWidget(m_edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// The caller's name is prefilled and selected, so typing replaces it. Only on OK is name
// overwritten, trimmed of surrounding spaces; on cancel it stays as it was. Example: OK on "
// Order 1 " yields "Order 1".
bool TOrderNameDlg::Ask(QWidget *parent, QString &name)
{
    TOrderNameDlg dialog(parent);
    dialog.m_edit->setText(name);
    dialog.m_edit->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.m_edit->text().trimmed();
    return true;
}

// Professional mode adds the spool, status and surface columns and has no new-order row; only the
// name column stretches.
TOrderStoreDlg::TOrderStoreDlg(TOrderStore &store, TOrderList &order, bool proMode, QWidget *parent)
    : QDialog(parent), m_store(store), m_order(order), m_proMode(proMode)
{
    setObjectName(QStringLiteral("OrderStoreDlg"));
    SetTag(this, 25);
    setWindowTitle(Text(25, "Auftragsverwaltung"));
    setMinimumSize(400, 300);
    auto *column = new QVBoxLayout(this);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    QStringList headers = {Text(1020, "Name"), Text(1021, "Datum")};
    if (m_proMode)
        headers << Text(27173, "Ausführen") << Text(27174, "Status") << Text(27175, "Oberfläche");
    m_grid->setColumnCount(int(headers.size()));
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    column->addWidget(m_grid, 1);

    auto *row = new QHBoxLayout;
    // Buttons are not auto-default, so pressing Enter does not fire whichever button has the
    // focus.
    const auto button = [this, row](const char *name, int number, const char *caption) {
        auto *b = new QPushButton(Text(number, caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    m_load = button("LoadBtn", 27178, "Laden");
    m_save = button("SaveBtn", 1002, "Speichern");
    m_delete = button("DeleteBtn", 27179, "Löschen");
    row->addStretch(1);
    m_close = button("CloseBtn", 27112, "Schließen");
    column->addLayout(row);

    connect(m_load, &QPushButton::clicked, this, [this] { LoadOrder(); });
    connect(m_save, &QPushButton::clicked, this, [this] { SaveOrder(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteOrder(); });
    // Closing accepts the dialog, so an accepted result does not by itself mean an order was
    // loaded.
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_grid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int r, int c) { CellClicked(r, c); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { CellDoubleClicked(r, c); });
    // A change of the current order changes whether Save and, in professional mode, Load are
    // allowed.
    connect(&m_order, &TOrderList::OrderChanged, this, [this] { UpdateButtons(); });
    // Runs after the buttons exist, because RefreshList ends in UpdateButtons.
    RefreshList();
    resize(520, 380);
}

void TOrderStoreDlg::RefreshList()
{
    // The selection is remembered by file path rather than row, because the reread list may order
    // or contain orders differently.
    const QString selectedFile = SelectedOrder() ? SelectedOrder()->FilePath : QString();
    m_orders = m_store.List();
    const int first = FirstOrderRow();
    // clearContents drops the old items but keeps the header labels; setRowCount then sizes the
    // grid for the new list.
    m_grid->clearContents();
    m_grid->setRowCount(first + int(m_orders.size()));
    if (!m_proMode) {
        m_grid->setItem(0, 0, Cell(Text(1022, "<Neue Bestellung>")));
        m_grid->setItem(0, 1, Cell(QString()));
    }
    // Default selection: the new-order row in normal mode, none in professional mode. Example:
    // normal mode, three orders, the second previously selected: rows 0 to 3, and the loop sets
    // select to 2.
    int select = m_proMode ? -1 : 0;
    for (int i = 0; i < int(m_orders.size()); ++i) {
        const TOrder &order = m_orders[i];
        const int r = first + i;
        m_grid->setItem(r, 0, Cell(order.Name));
        m_grid->setItem(r, 1, Cell(DateText(order.Date)));
        if (m_proMode) {
            QTableWidgetItem *spool = Cell(QString());
            spool->setCheckState(order.Spool ? Qt::Checked : Qt::Unchecked);
            m_grid->setItem(r, 2, spool);
            m_grid->setItem(r, 3, Cell(order.Status ? Text(27176, "übertragen") : Text(27177, "offen")));
            m_grid->setItem(r, 4, Cell(order.Surface));
        }
        if (order.FilePath == selectedFile)
            select = r;
    }
    // An out-of-range row, such as -1, clears the selection.
    SelectRow(select);
    UpdateButtons();
}

void TOrderStoreDlg::SelectRow(int row)
{
    if (row < 0 || row >= m_grid->rowCount()) {
        m_grid->clearSelection();
        // Also drops the current cell, so no row keeps the focus.
        m_grid->setCurrentCell(-1, -1);
    } else {
        m_grid->selectRow(row);
    }
    // Called here as well as through itemSelectionChanged, because selecting an already selected
    // row emits no change.
    UpdateButtons();
}

// Names are compared exactly and the first match wins; -1 means not listed, which SelectRow turns
// into no selection.
int TOrderStoreDlg::RowOf(const QString &name) const
{
    for (int i = 0; i < int(m_orders.size()); ++i)
        if (m_orders[i].Name == name)
            return FirstOrderRow() + i;
    return -1;
}

const TOrder *TOrderStoreDlg::SelectedOrder() const
{
    const QList<QTableWidgetItem *> items = m_grid->selectedItems();
    if (items.isEmpty())
        return nullptr;
    // With whole-row selection every selected item shares one row. The new-order row gives index
    // -1 and so null.
    const int index = items.first()->row() - FirstOrderRow();
    // The pointer points into m_orders and is valid only until the next RefreshList replaces that
    // list.
    return index >= 0 && index < int(m_orders.size()) ? &m_orders[index] : nullptr;
}

void TOrderStoreDlg::UpdateButtons()
{
    const bool selected = SelectedOrder() != nullptr;
    // Saving needs only a non-empty current order, not a selection.
    m_save->setEnabled(!m_order.IsEmpty());
    m_delete->setEnabled(selected);
    // Professional mode refuses to load over a non-empty current order; normal mode allows it.
    m_load->setEnabled(selected && (!m_proMode || m_order.IsEmpty()));
}

bool TOrderStoreDlg::SaveOrder()
{
    if (m_order.IsEmpty())
        return false;
    TOrderSaveOptions options;
    options.ProMode = m_proMode;
    // With a saved order selected the save targets its file; the new-order row or no selection
    // leaves TargetFile unset.
    if (const TOrder *order = SelectedOrder())
        options.TargetFile = order->FilePath;
    const bool saved = m_store.Save(options);
    if (saved) {
        RefreshList();
        // Afterwards the row named like the order's current name is selected, or none if no row
        // has that name.
        SelectRow(RowOf(m_order.CurrentOrderName));
    }
    return saved;
}

bool TOrderStoreDlg::LoadOrder()
{
    const TOrder *order = SelectedOrder();
    // Checking the button state makes a double click or a direct call obey the same
    // professional-mode rule as the button.
    if (!order || !m_load->isEnabled())
        return false;
    TOrderLoadOptions options;
    options.FromDialog = true;
    const TOrderLoadResult result = m_store.Load(order->FilePath, options);
    // A failed or stopped load leaves the dialog open and emits nothing.
    if (!result.Loaded || result.Stopped)
        return false;
    Q_EMIT OrderLoaded(result);
    // The signal goes out before accept, while the dialog still exists.
    accept();
    return true;
}

bool TOrderStoreDlg::DeleteOrder()
{
    const TOrder *order = SelectedOrder();
    if (!order)
        return false;
    // The copy keeps the order handed to Delete independent of m_orders, which RefreshList
    // replaces.
    const TOrder copy = *order;
    const bool deleted = m_store.Delete(copy, true);
    if (deleted)
        RefreshList();
    return deleted;
}

void TOrderStoreDlg::CellClicked(int row, int column)
{
    // Only a click in column 2 in professional mode toggles the spool flag. The grid is rebuilt
    // only when the store accepts, and the rebuild shows the new check state. Example: clicking an
    // unchecked box calls SetSpool with true.
    const int index = row - FirstOrderRow();
    if (!m_proMode || column != 2 || index < 0 || index >= int(m_orders.size()))
        return;
    const bool spool = !m_orders[index].Spool;
    if (m_store.SetSpool(m_orders[index], spool))
        RefreshList();
}

void TOrderStoreDlg::CellDoubleClicked(int row, int column)
{
    Q_UNUSED(column);
    // The double-clicked row becomes the selection first, so Load and Save act on it.
    SelectRow(row);
    // Professional mode only loads, and only into an empty order; normal mode loads a saved order
    // or, on the new-order row, saves the current order as a new one.
    if (m_proMode) {
        if (m_order.IsEmpty())
            LoadOrder();
        return;
    }
    if (SelectedOrder())
        LoadOrder();
    else
        SaveOrder();
}
