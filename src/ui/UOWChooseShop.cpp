/*
 * Lets the customer pick a dealer from the dealer file in a table. The full list stays in m_shops,
 * and m_range marks the consecutive slice that matches the postcode filter's text. ShowRange
 * writes only that slice into the grid, so grid row r stands for shop m_range.First + r, and every
 * lookup adds First back. The edition's form reloads the file each time it is shown.
 */
#include "ui/UOWChooseShop.h"

#include "frame/LanguageManager.h"

#include "ui/USearchField.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TBasicChooseShopForm::TBasicChooseShopForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TChooseShopForm"));
    setWindowTitle(Languages().Text(327));
    auto *layout = new QVBoxLayout(this);
    auto *search = new QHBoxLayout;
    m_zipFilter = new QComboBox(this);
    m_zipFilter->setObjectName(QStringLiteral("cbZipFilter"));
    // Entry 0 is "-", followed by the ten digits; the entry's text, not its index, goes to
    // PostcodeRange.
    m_zipFilter->addItem(QStringLiteral("-"));
    for (int d = 0; d <= 9; ++d)
        m_zipFilter->addItem(QString::number(d));
    m_citySearch = new QLineEdit(this);
    m_citySearch->setObjectName(QStringLiteral("edCitySearch"));
    auto *find = new QPushButton(QStringLiteral("Suchen"), this);
    find->setObjectName(QStringLiteral("btnFindCity"));
    find->setAutoDefault(false);
    search->addWidget(new QLabel(Languages().Text(221), this));
    search->addWidget(m_zipFilter);
    search->addWidget(new QLabel(Languages().Text(222), this));
    search->addWidget(m_citySearch, 1);
    search->addWidget(find);
    layout->addLayout(search);
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("shopGrid"));
    m_grid->setColumnCount(6);
    QStringList headers;
    // Texts 220 to 225 give the six headers, in the same order as the cells ShowRange writes.
    for (int number = 220; number <= 225; ++number)
        headers << Languages().Text(number);
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    resize(640, 420);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    // A new filter recomputes the slice and selects its first row, so OK picks a shop at once; an
    // empty slice leaves nothing selected.
    connect(m_zipFilter, &QComboBox::currentIndexChanged, this, [this] {
        m_range = PostcodeRange(m_shops, m_zipFilter->currentText());
        ShowRange();
        if (m_range.Count > 0)
            m_grid->selectRow(0);
    });
    connect(find, &QPushButton::clicked, this, [this] { FindCityClicked(); });
    // Enter in the search field runs the same search as the button.
    SearchOnEnter(m_citySearch, [this] { FindCityClicked(); });
    LoadShops();
}

void TBasicChooseShopForm::LoadShops()
{
    // Reloading recomputes the slice but keeps the chosen filter entry.
    m_shops = ::LoadShops(DealerFilePath());
    m_range = PostcodeRange(m_shops, m_zipFilter->currentText());
    ShowRange();
}

void TBasicChooseShopForm::ShowRange()
{
    m_grid->clearSelection();
    // The first column is the position within the slice, counted from 1. Example: First 40 and
    // Count 3 give rows showing 1 to 3 for shops 40 to 42.
    m_grid->setRowCount(m_range.Count);
    for (int r = 0; r < m_range.Count; ++r) {
        const TShop &s = m_shops.at(m_range.First + r);
        const QStringList cells = {QString::number(r + 1), s.Zip, s.City, s.Street, s.Name, s.Phone};
        for (int c = 0; c < cells.size(); ++c)
            m_grid->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    m_grid->resizeColumnsToContents();
}

const TShop *TBasicChooseShopForm::SelectedShop() const
{
    const QList<QTableWidgetItem *> items = m_grid->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int index = m_range.First + items.first()->row();
    // A row past the end of the list yields null, as no selection does.
    return index < m_shops.size() ? &m_shops.at(index) : nullptr;
}

void TBasicChooseShopForm::FindCityClicked()
{
    const QList<QTableWidgetItem *> items = m_grid->selectedItems();
    // The start is an index into m_shops: the selected shop's, or First - 1 (one before the slice)
    // when nothing is selected.
    const int selected = items.isEmpty() ? m_range.First - 1 : m_range.First + items.first()->row();
    const int found = FindCity(m_shops, m_range, selected, m_citySearch->text());
    // A negative result means no match, and the selection stays as it was.
    if (found < 0)
        return;
    // FindCity returns an index into m_shops; subtracting First turns it back into a grid row.
    m_grid->selectRow(found - m_range.First);
    m_grid->scrollToItem(m_grid->item(found - m_range.First, 0));
}

bool TBasicChooseShopForm::ChooseShop()
{
    return exec() == QDialog::Accepted;
}

void TChooseShopForm::showEvent(QShowEvent *event)
{
    // Reading the file before the base show handling fills the grid with the file's current
    // content before the dialog appears.
    LoadShops();
    TBasicChooseShopForm::showEvent(event);
}
