/*
 * Runs the shipping step of the order wizard: it lists the delivery methods for the customer and
 * delivery countries, with costs that account for a voucher's shipping grant, and for pickup
 * methods (DeliveryKind 2) shows a table of pickup shops. m_shops holds every shop loaded in
 * PreparePage, and m_range is the slice currently shown: table row r is m_shops[m_range.First +
 * r]. The zip digit filter narrows the range, and the city search moves the current row within it.
 * NextResult and BackResult pass the chosen shop to Link().ShopTaken, and Back goes to the
 * delivery page only when a separate delivery is checked.
 */
#include "ui/UOWShipping.h"

#include "catalogue/UPriceCalculation.h"
#include "frame/UIndividualization.h"
#include "order/UVoucher.h"
#include "platform/URegistry.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWWizard.h"

#include <QCheckBox>
#include "ui/USearchField.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TDOWShipping::TDOWShipping(TOWWizard &wizard, QWidget *parent)
    : TDOWBasic(wizard, QStringLiteral("Shipping"), parent)
{
    setObjectName(QStringLiteral("TDOWShipping"));
    SetCaption(QStringLiteral("Versand"), QStringLiteral("Wie soll Ihre Bestellung zu Ihnen kommen?"));
    auto *layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    m_methods = new QComboBox(Body());
    m_methods->setObjectName(QStringLiteral("cbShippingMethod"));
    m_methods->setAccessibleName(windowTitle()); // the page's caption names its one list
    layout->addWidget(m_methods);
    m_hint = new QLabel(Body());
    m_hint->setObjectName(QStringLiteral("lblShippingHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);
    m_shopPanel = new QWidget(Body());
    m_shopPanel->setObjectName(QStringLiteral("shopPanel"));
    auto *shop = new QVBoxLayout(m_shopPanel);
    shop->setContentsMargins(0, 0, 0, 0);
    auto *search = new QHBoxLayout;
    m_zipFilter = new QComboBox(m_shopPanel);
    m_zipFilter->setObjectName(QStringLiteral("cbZipFilter"));
    m_zipFilter->addItem(QStringLiteral("-"));
    // The filter is "-" followed by the digits 0 to 9; PostcodeRange gets the selected text.
    for (int d = 0; d <= 9; ++d)
        m_zipFilter->addItem(QString::number(d));
    m_citySearch = new QLineEdit(m_shopPanel);
    m_citySearch->setObjectName(QStringLiteral("edCitySearch"));
    auto *find = new QPushButton(QStringLiteral("start"), m_shopPanel);
    find->setObjectName(QStringLiteral("btnFindCity"));
    search->addWidget(new QLabel(QStringLiteral("PLZ"), m_shopPanel));
    search->addWidget(m_zipFilter);
    search->addWidget(new QLabel(QStringLiteral("Ort"), m_shopPanel));
    search->addWidget(m_citySearch, 1);
    search->addWidget(find);
    shop->addLayout(search);
    m_grid = new QTableWidget(m_shopPanel);
    m_grid->setObjectName(QStringLiteral("shopGrid"));
    m_grid->setColumnCount(4);
    m_grid->setHorizontalHeaderLabels({Text(220), Text(221), Text(222), Text(223)});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Rows are tall enough for the three address lines ShowRange can write (name, street, phone),
    // plus 5 pixels.
    const int rowHeight = 3 * fontMetrics().height() + 5;
    m_grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    shop->addWidget(m_grid, 1);
    layout->addWidget(m_shopPanel, 1);
    layout->addStretch(0);
    connect(m_methods, &QComboBox::currentIndexChanged, this, [this] { MethodChanged(); });
    connect(m_zipFilter, &QComboBox::currentIndexChanged, this, [this] { ZipFilterChanged(); });
    connect(find, &QPushButton::clicked, this, [this] { FindCityClicked(); });
    // Enter in the city field runs the same search as the button.
    SearchOnEnter(m_citySearch, [this] { FindCityClicked(); });
}

double TDOWShipping::MethodCost(const TDeliveryMethod &method) const
{
    // Whether a voucher grants shipping is passed in, so the listed and hinted costs include it.
    return method.ShippingCost(VoucherManager().GrantsShipping());
}

const TDeliveryMethod *TDOWShipping::SelectedMethod() const
{
    const int i = m_methods->currentIndex();
    return i >= 0 && i < m_list.size() ? &m_list.at(i) : nullptr;
}

const TShop *TDOWShipping::SelectedShop() const
{
    // The table row is offset by m_range.First: with First 40 and row 2, the shop is m_shops[42].
    // No current row, or an index past the range or the list, gives null.
    const int row = m_grid->currentRow();
    const int index = m_range.First + row;
    if (row < 0 || index >= m_range.First + m_range.Count || index >= m_shops.size())
        return nullptr;
    return &m_shops.at(index);
}

void TDOWShipping::LoadPickupShops()
{
    const TIndividualization &config = Individualization();
    const int keys[3] = {config.CS_PICKUPSORTCRITERIA_L1, config.CS_PICKUPSORTCRITERIA_L2,
                         config.CS_PICKUPSORTCRITERIA_L3};
    // The three sort levels come from the configuration, and the link's ShopNumberFilter limits
    // which shops are loaded; the range then covers the whole list.
    m_shops = ::LoadPickupShops(DealerFilePath(), m_wizard.Link().ShopNumberFilter, keys);
    m_range = TShopRange{0, int(m_shops.size())};
    ShowRange();
}

void TDOWShipping::ShowRange()
{
    m_grid->setRowCount(m_range.Count);
    for (int r = 0; r < m_range.Count; ++r) {
        // Column 0 numbers rows from 1 within the range, not by shop number; the phone line is
        // added only when it is not blank.
        const TShop &s = m_shops.at(m_range.First + r);
        QString address = s.Name + QLatin1Char('\n') + s.Street;
        if (!s.Phone.trimmed().isEmpty())
            address += QLatin1Char('\n') + s.Phone;
        const QStringList cells = {QString::number(r + 1), s.Zip, s.City, address};
        for (int c = 0; c < cells.size(); ++c)
            m_grid->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    m_grid->resizeColumnsToContents();
}

bool TDOWShipping::PreparePage()
{
    // Shops are reloaded and the range reset to the full list on each entry to the page.
    LoadPickupShops();
    const TCountryDefinition *customer = m_wizard.Customer().Country();
    const int source = customer ? customer->CountryNumber : 0;
    int destination = source;
    if (m_wizard.Customer().SeparateDelivery()->isChecked() && m_wizard.Delivery().Country())
        destination = m_wizard.Delivery().Country()->CountryNumber;
    TDeliveryMethodManager &manager = DeliveryMethodManager();
    // Weight and goods amount must be on the manager before Load, which uses them for the list.
    manager.OrderWeight = m_wizard.Link().OrderWeight;
    manager.GoodsAmount = m_wizard.Link().GoodsAmount;
    m_list = manager.Load(source, destination);
    // Skipping needs a single method that is not pickup, since pickup still needs a shop. The box
    // gets that one entry first, so SelectedMethod works for the pages after this one.
    if (manager.SkipAllowed() && Individualization().CS_SKIPDELIVERYWITHOUTCHOICE && m_list.size() == 1 &&
        m_list.first().DeliveryKind != 2) {
        QSignalBlocker block(m_methods);
        m_methods->clear();
        m_methods->addItem(MethodText(m_list.first().Name, FormatAmount(MethodCost(m_list.first()))));
        m_methods->setCurrentIndex(0);
        return false;
    }
    {
        QSignalBlocker block(m_methods);
        m_methods->clear();
        for (const TDeliveryMethod &m : m_list)
            m_methods->addItem(MethodText(m.Name, FormatAmount(MethodCost(m))));
        LoadControl(m_methods);
        // The manager's default applies only when no choice for this box is stored under the
        // page's key; otherwise LoadControl's restored choice stands.
        if (!Registry().ValueExists(PageKey(), m_methods->objectName()))
            m_methods->setCurrentIndex(manager.DefaultIndex());
        // Right after a storefront was chosen: the first method of the way the customer chose there.
        if (m_wizard.Link().TakeStorefrontChosen && m_wizard.Link().TakeStorefrontChosen()) {
            const int kind = m_wizard.Link().StorefrontRetrievalKind == 2 ? 2 : 1;
            for (int i = 0; i < m_list.size(); ++i)
                if (m_list.at(i).DeliveryKind == kind) {
                    m_methods->setCurrentIndex(i);
                    break;
                }
        }
        if (m_methods->currentIndex() < 0 && m_methods->count() > 0)
            m_methods->setCurrentIndex(0);
    }
    // The filter starts at "-" when it has no current entry yet.
    if (m_zipFilter->currentIndex() < 0)
        m_zipFilter->setCurrentIndex(0);
    MethodChanged();
    return true;
}

// The shop panel shows only for pickup. When it goes from hidden to shown, the selection is reset
// and the window's shop number is looked up; if it is not found, text 3055 is shown when non-empty
// and WindowShopNumber is cleared, so the message does not come again.
void TDOWShipping::MethodChanged()
{
    const TDeliveryMethod *m = SelectedMethod();
    m_hint->setText(m ? MethodText(m->Description, FormatAmount(MethodCost(*m))) : QString());
    const bool pickup = m && m->DeliveryKind == 2;
    // isHidden reads the panel's own flag, which also works before the page is on screen.
    const bool wasVisible = !m_shopPanel->isHidden();
    m_shopPanel->setVisible(pickup);
    if (pickup && !wasVisible) {
        m_grid->clearSelection();
        m_grid->setCurrentCell(-1, -1);
        const int shop = m_wizard.Link().WindowShopNumber;
        if (shop >= 1 && !SelectShopNumber(shop)) {
            const QString text = Text(3055);
            if (!text.isEmpty())
                QMessageBox::information(this, windowTitle(), text);
            m_wizard.Link().WindowShopNumber = 0;
        }
    }
}

bool TDOWShipping::SelectShopNumber(int number)
{
    // The window's shop by its exact number: a prefix ("12" finding "123") would preselect another shop.
    int found = -1;
    for (int i = m_range.First; i < m_range.First + m_range.Count && found < 0; ++i)
        if (m_shops.at(i).Number == number)
            found = i;
    if (found < 0) {
        m_grid->setCurrentCell(-1, -1);
        return false;
    }
    // found is an index into m_shops; subtracting First gives the table row.
    m_grid->setCurrentCell(found - m_range.First, 0);
    m_grid->scrollToItem(m_grid->item(found - m_range.First, 0), QAbstractItemView::PositionAtTop);
    return true;
}

void TDOWShipping::ZipFilterChanged()
{
    // The range is recomputed from the full shop list, and the first row in it becomes current
    // when there is one.
    m_range = PostcodeRange(m_shops, m_zipFilter->currentText());
    ShowRange();
    if (m_range.Count > 0)
        m_grid->setCurrentCell(0, 0);
}

void TDOWShipping::FindCityClicked()
{
    auto *button = findChild<QPushButton *>(QStringLiteral("btnFindCity"));
    // The button is disabled for the search and enabled again afterwards.
    button->setEnabled(false);
    // The search gets the current shop's index in m_shops, or First-1 when no row is current.
    const int selected = m_grid->currentRow() < 0 ? m_range.First - 1 : m_range.First + m_grid->currentRow();
    const int found = FindCity(m_shops, m_range, selected, m_citySearch->text());
    if (found >= 0) {
        m_grid->setCurrentCell(found - m_range.First, 0);
        // FindCity returns an index into m_shops, so it is turned back into a table row before
        // selecting.
        m_grid->scrollToItem(m_grid->item(found - m_range.First, 0));
    }
    button->setEnabled(true);
}

bool TDOWShipping::TakeShop(bool refuseMissing)
{
    // Methods other than pickup need no shop and always pass.
    const TDeliveryMethod *m = SelectedMethod();
    if (!m || m->DeliveryKind != 2)
        return true;
    const TShop *shop = SelectedShop();
    // A missing shop or a negative shop number refuses only when refuseMissing is set, with a
    // warning; otherwise it passes silently and nothing is handed on.
    if (!shop || shop->Number < 0) {
        if (refuseMissing)
            QMessageBox::warning(this, windowTitle(), Text(327));
        return !refuseMissing;
    }
    if (m_wizard.Link().ShopTaken)
        m_wizard.Link().ShopTaken(*shop);
    return true;
}

int TDOWShipping::NextResult()
{
    if (!TakeShop(true))
        return 0;
    return OWNext;
}

int TDOWShipping::BackResult()
{
    // Going back hands on a chosen shop but never refuses; the target is the delivery page when a
    // separate delivery is checked, otherwise the step that skips it.
    TakeShop(false);
    return m_wizard.Customer().SeparateDelivery()->isChecked() ? OWBack : OWBackSkip;
}
