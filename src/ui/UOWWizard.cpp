/*
 * Connects the order wizard's pages to the wizard controller and to the main window. TOWWizard
 * creates each page on first request and keeps it, maps page numbers onto those pages for the
 * controller's page loop, and gathers what the pages hold into the choices and the transmission
 * order. Run copies configuration flags into the controller and routes service-layer messages to
 * the window through a thread-aware adapter. The previous handler is restored after the run. A
 * separate function shows single pages for the screenshot tour, with lists read from local files.
 */
#include "ui/UOWWizard.h"

#include "frame/UIndividualization.h"
#include "platform/UPaths.h"
#include "wizard/UCountries.h"
#include "wizard/UDeliveryMethod.h"
#include "wizard/UPaymentMethod.h"
#include "service/UServiceUi.h"
#include "order/UNodeStructure.h"
#include "order/UVoucher.h"
#include "service/UTransmissionController.h"
#include "ui/UOWAGBConfirmation.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWPayment.h"
#include "ui/UOWShipping.h"
#include "ui/UOWTransmission.h"
#include "ui/UOWTransmissionChoice.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QWidget>

namespace {

// The service layer's messages during the wizard: they may come from the transmission's worker
// thread, so they reach the window through (waiting) queued calls.
class TWizardServiceUi : public IServiceUi
{
public:
    // A null owner makes Call run the message box directly on whichever thread calls.
    explicit TWizardServiceUi(QWidget *owner) : m_owner(owner) {}
    void ShowError(const QString &text) override
    {
        Call([this, text] { QMessageBox::critical(m_owner, QString(), text); });
    }
    void ShowInformation(const QString &text) override
    {
        Call([this, text] { QMessageBox::information(m_owner, QString(), text); });
    }

private:
    // On the owner's thread the call runs at once, because a BlockingQueuedConnection there would
    // wait for its own thread; from any other thread the caller waits until the box is closed.
    void Call(const std::function<void()> &call)
    {
        if (!m_owner || QThread::currentThread() == m_owner->thread())
            call();
        else
            QMetaObject::invokeMethod(m_owner, call, Qt::BlockingQueuedConnection);
    }
    QWidget *m_owner;
};

} // namespace

TOWWizard::TOWWizard(QWidget *owner, TOWWindowLink link) : m_owner(owner), m_link(std::move(link)) {}

TOWWizard::~TOWWizard() = default;

bool TOWWizard::ProMode() const
{
    return Individualization().CS_USEPROMODE;
}

TDOWCustomer &TOWWizard::Customer()
{
    // The page is parented to the main window and held by the unique_ptr, so it lives as long as
    // the wizard and keeps its entries between runs; the other page getters work the same way.
    if (!m_customer)
        m_customer = std::make_unique<TDOWCustomer>(*this, m_owner);
    return *m_customer;
}

TDOWDelivery &TOWWizard::Delivery()
{
    if (!m_delivery)
        m_delivery = std::make_unique<TDOWDelivery>(*this, m_owner);
    return *m_delivery;
}

TDOWShipping &TOWWizard::Shipping()
{
    if (!m_shipping)
        m_shipping = std::make_unique<TDOWShipping>(*this, m_owner);
    return *m_shipping;
}

TDOWPayment &TOWWizard::Payment()
{
    if (!m_payment)
        m_payment = std::make_unique<TDOWPayment>(*this, m_owner);
    return *m_payment;
}

TDOWTransmissionChoice &TOWWizard::TransmissionChoice()
{
    if (!m_choice)
        m_choice = std::make_unique<TDOWTransmissionChoice>(*this, m_owner);
    return *m_choice;
}

TDOWAGBConfirmation &TOWWizard::AGBConfirmation()
{
    if (!m_agb)
        m_agb = std::make_unique<TDOWAGBConfirmation>(*this, m_owner);
    return *m_agb;
}

TDOWTransmission &TOWWizard::Transmission()
{
    if (!m_transmission)
        m_transmission = std::make_unique<TDOWTransmission>(*this, m_owner);
    return *m_transmission;
}

// Any number not listed here gives the transmission page.
TDOWBasic &TOWWizard::Page(int page)
{
    switch (page) {
    case OWPageCustomer:
        return Customer();
    case OWPageDelivery:
        return Delivery();
    case OWPageShipping:
        return Shipping();
    case OWPagePayment:
        return Payment();
    case OWPageTransmissionChoice:
        return TransmissionChoice();
    case OWPageAGBConfirmation:
        return AGBConfirmation();
    default:
        return Transmission();
    }
}

TOWOutcome TOWWizard::Run(TOWController &controller)
{
    const TIndividualization &config = Individualization();
    // The flags are copied on every run, so a changed configuration takes effect with the next
    // order.
    controller.Flow.ProMode = config.CS_USEPROMODE;
    controller.Flow.AllowCdOrder = config.CS_ALLOWCDORDER;
    controller.Flow.AgbConfirmationMode = config.CS_AGBCONFIRMATIONMODE;
    controller.ShowContinueOnlineOrder = config.CS_SHOWCONTINUEONLINEORDER;
    // Without the remember setting, card and bank data are cleared before each run.
    if (!config.CS_REMEBERVARIABLESINORDERWIZARD)
        Payment().ClearCardAndBank();
    // Checking internet here keeps a CD chosen in an earlier run from carrying over when CD orders
    // are off.
    if (!config.CS_ALLOWCDORDER)
        TransmissionChoice().Internet()->setChecked(true);
    // Total copies over all order lines, with null lines counted as 0; lines with 2 and 3 copies
    // pass 5 to the controller. Without a Lines callback the count is 0.
    int copies = 0;
    if (m_link.Lines)
        for (const TNodeStructure *line : m_link.Lines())
            copies += line ? line->Copies() : 0;
    // The adapter lives on this stack frame and is installed only for the controller's run, so the
    // previous service UI is put back before returning.
    TWizardServiceUi serviceUi(m_owner);
    IServiceUi *previous = ServiceUi();
    SetServiceUi(&serviceUi);
    const TOWOutcome outcome = controller.Run(copies, *this, *this);
    SetServiceUi(previous);
    return outcome;
}

void TOWWizard::BeforePage(int page)
{
    if (page == OWPageAGBConfirmation)
        AGBConfirmation().SetMode(Individualization().CS_AGBCONFIRMATIONMODE);
}

int TOWWizard::RunPage(int page, int direction)
{
    // The pages are windows of the main window, which is disabled while an order runs: a page made
    // during the first order stays usable, but disabling the window for the next order disables
    // the kept pages with it.
    TDOWBasic &shown = Page(page);
    shown.setEnabled(true);
    return shown.RunPage(direction);
}

void TOWWizard::ShowMessage(const QString &text)
{
    QMessageBox::information(m_owner, QString(), text);
}

void TOWWizard::ShowError(const QString &text)
{
    QMessageBox::critical(m_owner, QString(), text);
}

bool TOWWizard::AskContinueOnline(const QString &text)
{
    return QMessageBox::question(m_owner, QString(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

TOWOrderChoices TOWWizard::Choices()
{
    TOWOrderChoices c;
    const TIndividualization &config = Individualization();
    c.Customer = Customer().Values();
    // Pro mode never takes a separate delivery address, even when the box is checked.
    c.SeparateDelivery = Customer().SeparateDelivery()->isChecked() && !ProMode();
    if (c.SeparateDelivery)
        c.Delivery = Delivery().Values();
    // In pro mode no delivery or payment method is taken; those fields stay as the
    // default-constructed choices hold them.
    if (!ProMode()) {
        if (const TDeliveryMethod *m = Shipping().SelectedMethod()) {
            c.HasDeliveryMethod = true;
            c.DeliveryMethod = *m;
            c.VoucherGrantsShipping = VoucherManager().GrantsShipping();
            // A shop is taken only for delivery kind 2, the pickup kind.
            if (m->DeliveryKind == 2)
                if (const TShop *shop = Shipping().SelectedShop()) {
                    c.HasShop = true;
                    c.Shop = *shop;
                }
        }
        if (const TPaymentMethod *m = Payment().SelectedMethod()) {
            c.HasPaymentMethod = true;
            c.PaymentMethod = *m;
            c.Card = Payment().Card();
            c.CardBank = Payment().CardBank();
            c.Bank = Payment().Bank();
        }
    }
    // Checked against the setting as well as CdChosen's enabled test, so a CD choice never reaches
    // the order when CD orders are off.
    c.Cd = config.CS_ALLOWCDORDER && TransmissionChoice().CdChosen();
    if (c.Cd) {
        c.CdWriter = TransmissionChoice().Writers()->currentText();
        c.CdSpeed = TransmissionChoice().Speeds()->currentText();
        c.CdErase = TransmissionChoice().Erase()->isChecked();
    }
    c.OlderProtocol = !config.NewProtocol();
    return c;
}

void TOWWizard::BuildOrder(TTransmissionOrder &order)
{
    // Both callbacks are optional: without Lines the order keeps its lines, and without
    // AddProgramValues no program values are added.
    if (m_link.Lines)
        order.Lines = m_link.Lines();
    if (m_link.AddProgramValues)
        m_link.AddProgramValues(order);
    TOWOrderChoices choices = Choices();
    // The program values must be added first, because these five choices are read back from the
    // order's values before FillTransmissionOrder fills the order from the choices.
    choices.Transfer = order.Value(QStringLiteral("Transfer"));
    choices.Shipping = order.Value(QStringLiteral("Shipping"));
    choices.Lang = order.Value(QStringLiteral("Lang"));
    choices.Currency = order.Value(QStringLiteral("Currency"));
    choices.OptImage = order.Value(QStringLiteral("optimage"));
    FillTransmissionOrder(choices, order);
}

void ShowOrderWizardPageForTour(QWidget *owner, int page)
{
    // Made once and shared by later calls; it is reset when the first owner is destroyed, so the
    // next call builds a fresh one.
    static std::unique_ptr<TOWWizard> wizard;
    if (!wizard) {
        // Reads a file from the "net" data folder as UTF-8; a file that cannot be opened gives an
        // empty string.
        const auto file = [](const char *name) {
            QFile f(Paths().DataFile(QStringLiteral("net"), QString::fromLatin1(name)));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // From here on the four managers ignore their arguments and read these fixed files.
        PaymentCountriesManager().Fetch = [file] { return file("getPaymentCountries.xml"); };
        DeliveryCountriesManager().Fetch = [file](int) { return file("getDeliveryCountries.xml"); };
        DeliveryMethodManager().Fetch = [file](int, int) { return file("getDeliveryMethods.xml"); };
        PaymentMethodManager().Fetch = [file](int, int, int) { return file("getPaymentMethods.xml"); };
        // An empty window link: no lines, no CD writers and no callbacks.
        wizard = std::make_unique<TOWWizard>(owner, TOWWindowLink{});
        QObject::connect(owner, &QObject::destroyed, [] { wizard.reset(); });
    }
    try {
        TDOWBasic &shown = wizard->Page(page);
        // The tour calls the page directly rather than through the controller, so it sets by hand
        // what a real order would bring: a checked separate delivery box before the delivery page,
        // and the mode that BeforePage gives the terms page.
        if (page == OWPageDelivery)
            wizard->Customer().SeparateDelivery()->setChecked(true);
        if (page == OWPageAGBConfirmation)
            wizard->AGBConfirmation().SetMode(Individualization().CS_AGBCONFIRMATIONMODE);
        shown.RunPage(OWForward);
    } catch (const std::exception &) {
        // A list that cannot be read: the page is not shown.
    }
}
