#pragma once

#include "catalogue/UDealerInformation.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QTableWidget;

// The dealer (shop) choice: the shops of "Haendler.inf" sorted by postcode and city, a postcode
// filter, a city search; OK (or a double click on a row) confirms, "Abbrechen" aborts.
class TBasicChooseShopForm : public QDialog
{
    Q_OBJECT
public:
    explicit TBasicChooseShopForm(QWidget *parent = nullptr);

    // Reads the dealer file into the list and shows the whole list.
    void LoadShops();
    // The shop of the selected row, or null.
    const TShop *SelectedShop() const;
    // The first shop with that number, or null.
    const TShop *FindShop(int number) const { return ::FindShop(m_shops, number); }
    // Shows the dialog modally; true when confirmed.
    bool ChooseShop();
    void FindCityClicked();

    const QList<TShop> &Shops() const { return m_shops; }
    QTableWidget *Grid() const { return m_grid; }
    QComboBox *ZipFilter() const { return m_zipFilter; }
    QLineEdit *CitySearch() const { return m_citySearch; }

private:
    void ShowRange();

    QList<TShop> m_shops;
    TShopRange m_range;
    QTableWidget *m_grid = nullptr;
    QComboBox *m_zipFilter = nullptr;
    QLineEdit *m_citySearch = nullptr;
};

// The edition's form: reads the dealer file again each time it is shown.
class TChooseShopForm : public TBasicChooseShopForm
{
    Q_OBJECT
public:
    using TBasicChooseShopForm::TBasicChooseShopForm;

protected:
    void showEvent(QShowEvent *event) override;
};
