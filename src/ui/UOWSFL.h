#pragma once

#include "ui/UDOWBasic.h"
#include "wizard/USFLManager.h"

#include <QStyledItemDelegate>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// The storefront locator's start page: by mail or pickup, country, postal code and city.
class TDSFLSimpleStart : public TDOWFrame
{
    Q_OBJECT
public:
    TDSFLSimpleStart(TSFLManager &manager, QWidget *parent);

    QCheckBox *MailOrder() const { return m_mail; }
    QCheckBox *Pickup() const { return m_pickup; }
    QComboBox *CountryBox() const { return m_country; }
    QLineEdit *ZipEdit() const { return m_zip; }
    QLineEdit *CityEdit() const { return m_city; }
    // The entered search (country -1 when none is selected).
    TSFLSearch Search() const;
    // Fills a country selection (the storefront countries in "land.xml" order; index 1 selected).
    static void FillCountryBox(const TSFLManager &manager, QComboBox *box);

protected:
    bool PreparePage() override;

private:
    void Choose(bool mail);

    TSFLManager &m_manager;
    QCheckBox *m_mail = nullptr;
    QCheckBox *m_pickup = nullptr;
    QComboBox *m_country = nullptr;
    QLineEdit *m_zip = nullptr;
    QLineEdit *m_city = nullptr;
};

// The selection page: one row per storefront found (number, address, country).
class TDSFLSelection : public TDOWFrame
{
    Q_OBJECT
public:
    TDSFLSelection(TSFLManager &manager, QWidget *parent);

    QTableWidget *Grid() const { return m_grid; }
    int SelectedRow() const;

protected:
    bool PreparePage() override;

private:
    TSFLManager &m_manager;
    QTableWidget *m_grid = nullptr;
};

// The address cell: the lines under one another, each one text height plus one pixel lower.
class TSFLAddressDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The wait window of requests that keep the customer waiting; shown while it lives.
class TWaitWindow
{
public:
    explicit TWaitWindow(QWidget *owner);
    ~TWaitWindow();

private:
    std::unique_ptr<QWidget> m_window;
};

// The locator's pages and wait window for a run (pages created on first use and kept).
class TSFLWindowUi : public ISFLUi
{
public:
    explicit TSFLWindowUi(QWidget *owner, TSFLManager &manager = SFLManager());
    ~TSFLWindowUi() override;

    TDSFLSimpleStart &StartPage();
    TDSFLSelection &SelectionPage();

    void ShowWait(bool shown) override;
    int RunStartPage(TSFLSearch &search) override;
    int RunSelectionPage(int &row) override;
    void ShowError(const QString &text) override;

private:
    QWidget *m_owner;
    TSFLManager &m_manager;
    std::unique_ptr<TDSFLSimpleStart> m_start;
    std::unique_ptr<TDSFLSelection> m_selection;
    std::unique_ptr<TWaitWindow> m_wait;
};

// The screenshot tour: shows the start page (0) or the selection page (1) of a locator that reads
// the countries from "net/land.xml" and the storefronts from "net/storefronts.xml"; ends when the
// page is closed.
void ShowStorefrontPageForTour(QWidget *owner, int page);
