#pragma once

#include "wizard/UOWController.h"
#include "wizard/UOWValues.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ICDWriterList;
class QWidget;
class TDOWAGBConfirmation;
class TDOWBasic;
class TDOWCustomer;
class TDOWDelivery;
class TDOWPayment;
class TDOWShipping;
class TDOWTransmission;
class TDOWTransmissionChoice;
class TNodeStructure;
struct TTransmissionOrder;

// What the wizard needs from the main window.
struct TOWWindowLink
{
    // The order lines (the order list) and program values of the order.
    std::function<QList<const TNodeStructure *>()> Lines;
    std::function<void(TTransmissionOrder &)> AddProgramValues; // options, amounts, language ...
    double OrderWeight = 0;
    double GoodsAmount = 0;
    // The order's total as the window shows it (the chosen delivery and payment fees come on top).
    double OrderTotal = 0;
    // The main window's shop number when express delivery is chosen, else 0.
    int ShopNumberFilter = 0;
    int WindowShopNumber = 0;
    // The storefront locator's flag "a storefront was chosen": answers it and clears it. The
    // shipping page then selects the first method of the locator's way (2 pickup, else by mail).
    std::function<bool()> TakeStorefrontChosen;
    int StorefrontRetrievalKind = 1;
    // The chosen shop becomes the window's shop.
    std::function<void(const TShop &)> ShopTaken;
    // After a confirmed order ("AfterOrderOption"): keep, clear, or ask.
    std::function<void()> OrderSucceeded;
    // The CD writers; null when there is no burner.
    ICDWriterList *CdWriters = nullptr;
};

// The CD writers the order wizard offers; the CD burner sets them (none: "cbCD" disabled).
void SetOrderWizardCdWriters(ICDWriterList *writers);

// The screenshot tour: shows one page (0 to 5) of a wizard that reads its lists from the
// "net" folder's copies of the service's answers ("getPaymentCountries.xml", ...); ends when
// the page is closed.
void ShowOrderWizardPageForTour(QWidget *owner, int page);

// The pages of the order wizard, created on first use and kept, run by the wizard controller.
class TOWWizard : public IOWPages, public IOWUi
{
public:
    TOWWizard(QWidget *owner, TOWWindowLink link);
    ~TOWWizard() override;

    // Runs the controller's checks and the page loop.
    TOWOutcome Run(TOWController &controller);

    TDOWCustomer &Customer();
    TDOWDelivery &Delivery();
    TDOWShipping &Shipping();
    TDOWPayment &Payment();
    TDOWTransmissionChoice &TransmissionChoice();
    TDOWAGBConfirmation &AGBConfirmation();
    TDOWTransmission &Transmission();
    TDOWBasic &Page(int page);

    TOWWindowLink &Link() { return m_link; }
    bool ProMode() const;
    // What the customer chose on the pages so far.
    TOWOrderChoices Choices();
    // The order as the transmission page sends it.
    void BuildOrder(TTransmissionOrder &order);

    // IOWPages
    void BeforePage(int page) override;
    int RunPage(int page, int direction) override;
    // IOWUi
    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    bool AskContinueOnline(const QString &text) override;

private:
    QWidget *m_owner;
    TOWWindowLink m_link;
    std::unique_ptr<TDOWCustomer> m_customer;
    std::unique_ptr<TDOWDelivery> m_delivery;
    std::unique_ptr<TDOWShipping> m_shipping;
    std::unique_ptr<TDOWPayment> m_payment;
    std::unique_ptr<TDOWTransmissionChoice> m_choice;
    std::unique_ptr<TDOWAGBConfirmation> m_agb;
    std::unique_ptr<TDOWTransmission> m_transmission;
};
