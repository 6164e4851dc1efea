#pragma once

#include "catalogue/UDealerInformation.h"
#include "ui/UDOWBasic.h"
#include "wizard/UDeliveryMethod.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QWidget;

// Page 2: the delivery method and, for a pickup, the shop.
class TDOWShipping : public TDOWBasic
{
    Q_OBJECT
public:
    TDOWShipping(TOWWizard &wizard, QWidget *parent);

    QComboBox *MethodBox() const { return m_methods; }
    QLabel *HintLabel() const { return m_hint; }
    QWidget *ShopPanel() const { return m_shopPanel; }
    QTableWidget *ShopGrid() const { return m_grid; }
    QComboBox *ZipFilter() const { return m_zipFilter; }
    QLineEdit *CitySearch() const { return m_citySearch; }

    const TDeliveryMethod *SelectedMethod() const;
    const TShop *SelectedShop() const;
    const QList<TShop> &Shops() const { return m_shops; }
    // The method's shipping cost as the list shows it.
    double MethodCost(const TDeliveryMethod &method) const;
    void FindCityClicked();
    // Selects the shop with exactly that number; false when there is none.
    bool SelectShopNumber(int number);

protected:
    bool PreparePage() override;
    int NextResult() override;
    int BackResult() override;

private:
    void LoadPickupShops();
    void MethodChanged();
    void ZipFilterChanged();
    void ShowRange();
    bool TakeShop(bool refuseMissing);

    QComboBox *m_methods = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_shopPanel = nullptr;
    QTableWidget *m_grid = nullptr;
    QComboBox *m_zipFilter = nullptr;
    QLineEdit *m_citySearch = nullptr;
    QList<TDeliveryMethod> m_list;
    QList<TShop> m_shops;
    TShopRange m_range;
};
