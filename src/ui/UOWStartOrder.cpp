// "Bestellen": the main window's checks before an order and the start of the order wizard.

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UMinOrderValueObserver.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UBuiltInTexts.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "layouts/ULayoutInformation.h"
#include "order/UNodeStructure.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/UPaths.h"
#include "platform/UCDBurnerInterface.h"
#include "platform/UCDWriterList.h"
#include "service/UNQ4.h"
#include "service/UTransmissionController.h"
#include "ui/USkinManager.h"
#include "ui/UBasicMainWindow.h"
#include "ui/UOWWizard.h"
#include "ui/UOrderExportWizard.h"
#include "ui/UOWTransmission.h"
#include "wizard/USFLManager.h"

#include <QCheckBox>
#include <QPointer>
#include <QTimer>

namespace {

// Keeps the wizard's pages with the window (created on first use, kept until the window goes).
class TWizardHolder : public QObject
{
public:
    explicit TWizardHolder(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("orderWizard")); }
    std::unique_ptr<TOWWizard> Wizard;
    bool Sent = false; // an order of this run went to the lab
};

int TotalCopies(const TOrderList &list)
{
    int copies = 0;
    for (int i = 0; i < list.Count(); ++i)
        copies += list.Line(i)->Copies();
    return copies;
}

ICDWriterList *g_cdWriters = nullptr;

// The saved orders still marked for sending.
int MarkedForSending(const TOrderStore &store)
{
    int marked = 0;
    for (const TOrder &order : store.List())
        if (order.Spool)
            ++marked;
    return marked;
}

} // namespace

// The CD writers the wizard offers (the CD burner sets them; none without).
void SetOrderWizardCdWriters(ICDWriterList *writers)
{
    g_cdWriters = writers;
}

bool TDBasicMainWindow::OrderChecksPass()
{
    // The checks of "Bestellen" that the export runs as well: empty and incomplete lines, the minimum
    // order value, the order limits and the picture quality.
    const TIndividualization &config = Individualization();
    if (!config.CS_ALLOWEMPTYORDERITEMS) {
        const QList<int> empty = EmptyOrderLines(m_orderList->ConstLines());
        if (!empty.isEmpty()) {
            m_orderList->SetSelection(empty);
            const auto answer = MessageDialog(TMessageType::Error, Text(6024),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort);
            if (answer == QMessageBox::Abort)
                return false;
            if (answer == QMessageBox::Yes) {
                DeleteSelected();
                if (TotalCopies(*m_orderList) == 0) {
                    MessageDialog(TMessageType::Information, Text(6025), QMessageBox::Ok);
                    return false;
                }
            }
        }
    }
    const QList<int> incomplete = IncompleteOrderLines(m_orderList->ConstLines());
    if (!incomplete.isEmpty()) {
        m_orderList->SetSelection(incomplete);
        if (!config.CS_ALLOWINCOMPLETELAYOUTS) {
            MessageDialog(TMessageType::Error, Text(6018), QMessageBox::Ok);
            return false;
        }
        if (MessageDialog(TMessageType::Confirmation, Text(6023), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return false;
    }
    RecalculatePrices();
    if (!m_minOrderValue->OrderValueReached()) {
        MessageDialog(TMessageType::Error, Text(26141), QMessageBox::Ok);
        return false;
    }
    const TOrderLimitResult limits = CheckOrderLimits();
    if (!limits.Ok) {
        MessageDialog(TMessageType::Warning, limits.Message, QMessageBox::Ok);
        return false;
    }
    if (config.CS_WARNBADIMAGES) {
        const QList<int> poor = m_orderList->PoorPrintLines();
        if (!poor.isEmpty()) {
            m_orderList->SetSelection(poor);
            if (MessageDialog(TMessageType::Confirmation, Text(24180), QMessageBox::Yes | QMessageBox::No) !=
                QMessageBox::Yes)
                return false;
        }
    }
    return true;
}

void TDBasicMainWindow::ExportOrder()
{
    m_orderList->SetSelection({});
    RefreshDetailControls();
    if (!OrderChecksPass()) {
        Trace(QStringLiteral("ExportOrder"), QStringLiteral("the order checks stopped the export"));
        return;
    }
    RunOrderExport(*m_orderList, m_prices.get(), this);
}

void TDBasicMainWindow::StartOrder()
{
    const QString step = QStringLiteral("StartOrder");
    Trace(step, QStringLiteral("invoked"));
    // The window is disabled while the checks and the wizard run, and enabled again in every case.
    setEnabled(false);
    struct TEnable
    {
        QPointer<QWidget> w;
        ~TEnable()
        {
            if (w)
                w->setEnabled(true);
        }
    } enable{this};

    const TIndividualization &config = Individualization();
    m_orderList->SetSelection({});
    RefreshDetailControls();

    // An order that went to the lab already goes again only when the customer says so.
    if (!config.CS_USEPROMODE && !m_orderList->SentOrderId.isEmpty() &&
        MessageDialog(TMessageType::Confirmation,
                      ReplacePlaceholders(ProgramText(TextOrderAlreadySent),
                                          {{QStringLiteral("$ORDERID"), m_orderList->SentOrderId}}),
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        Trace(step, QStringLiteral("the order was sent already"));
        return;
    }

    // The dealer can switch ordering off ("DISABLE" of the product list): 2 and above stop here.
    const QString productList = Paths().DataFile(QStringLiteral("net"), QStringLiteral("Formate.inf"));
    const TDisableNotice disabled = ReadDisableNotice(productList);
    if (disabled.Disabled != 0) {
        CheckProductListDisabled(productList, *this);
        if (disabled.Disabled >= 2) {
            Trace(step, QStringLiteral("ordering is disabled by the product list"));
            return;
        }
    }
    if (config.CS_USEPROMODE && !PrepareSpooledOrder())
        return;

    if (!OrderChecksPass())
        return;
    // A ticked skin box whose connected field is empty stops the order with its message.
    if (const QString constraint = SkinManager().ViolatedConstraint(this); !constraint.isEmpty()) {
        MessageDialog(TMessageType::Error, constraint, QMessageBox::Ok);
        return;
    }
    if (config.CS_USEPROMODE && m_orderList->IsEmpty()) {
        MessageDialog(TMessageType::Information, Text(24478), QMessageBox::Ok);
        return;
    }
    if (!config.UseOrdering2) {
        Trace(step, QStringLiteral("UseOrdering2 is off: the order does not start"));
        return;
    }

    auto *holder = findChild<TWizardHolder *>(QStringLiteral("orderWizard"));
    if (!holder)
        holder = new TWizardHolder(this);
    if (!holder->Wizard) {
        TOWWindowLink link;
        link.Lines = [this] { return m_orderList->ConstLines(); };
        link.AddProgramValues = [this](TTransmissionOrder &order) {
            order.Informations.Attach(m_orderList->ConstLines(), *m_prices);
            const TNQ4ClientInfo client = NQ4Manager().ClientInfo();
            // The window's amounts as the price total counts them (the CD order file adds them up).
            order.SetValue(QStringLiteral("Transfer"), QString::number(Catalogue().Info().PriceTransfer, 'f', 2));
            order.SetValue(QStringLiteral("Shipping"), QString::number(Catalogue().Info().PriceShipping, 'f', 2));
            // The chosen storefront's vendor is the order's vendor.
            if (!m_settings.ChosenVendor.isEmpty())
                order.SetValue(QStringLiteral("VENDORID"), m_settings.ChosenVendor);
            order.SetValue(QStringLiteral("Lang"), client.Language);
            order.SetValue(QStringLiteral("Currency"), client.Currency);
            order.SetValue(QStringLiteral("optimage"),
                           UserSettings().Bool(TUserSetting::UseImageOptimizer) ? QStringLiteral("1")
                                                                               : QStringLiteral("0"));
            // What the customer typed into the skin's order fields travels with the order.
            const QString extra = SkinManager().OrderFields();
            if (!extra.isEmpty())
                order.SetValue(QStringLiteral("extrainfo"), extra);
            if (m_hiddenOptions)
                for (const THiddenOption *option : m_hiddenOptions->Options())
                    if (option->State()) {
                        const TFee *fee = FindFee(option->Number());
                        order.Options.append({option->Number(), fee && !fee->Description.isEmpty()
                                                                    ? fee->Description
                                                                    : QString::number(option->Number())});
                    }
        };
        link.ShopTaken = [](const TShop &shop) { TakeShop(shop); };
        link.TakeStorefrontChosen = [this] { return TakeStorefrontChosen(); };
        link.OrderSucceeded = [this, holder] {
            // The saved orders the lines came from are sent now (spooling of the professional mode).
            m_orderStore->MarkTransmitted(m_orderList->ConstLines());
            // Kept in the window, the order is marked as sent; clearing it drops the mark.
            m_orderList->SentOrderId = holder->Wizard->Transmission().Result().OrderId;
            holder->Sent = true;
            const int option = UserSettings().Int(TUserSetting::AfterOrderOption);
            if (option == 1)
                return;
            if (option == 2 || MessageDialog(TMessageType::Confirmation, Text(24100),
                                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
                m_waitingPictures.clear();
                m_earlyCells.clear();
                m_orderList->Clear();
            }
        };
        holder->Wizard = std::make_unique<TOWWizard>(this, std::move(link));
    }
    TOWWindowLink &link = holder->Wizard->Link();
    // The writers of this machine, unless a test or the tour set a list of its own.
    link.CdWriters = g_cdWriters ? g_cdWriters : static_cast<ICDWriterList *>(&CDBurner());
    link.OrderWeight = m_prices->OrderWeight();
    link.GoodsAmount = m_prices->OrderValue();
    // The window's total holds the product list's flat shipping; the confirmation adds the fee of the
    // delivery method the customer chose instead (none for a pickup in a shop).
    link.OrderTotal = m_prices->Total() - m_prices->CatalogueInUse().Info().PriceShipping;
    const int shop = ReadChosenShop().Number;
    link.WindowShopNumber = shop;
    link.ShopNumberFilter = m_cbExpress && m_cbExpress->isChecked() ? shop : 0;
    link.StorefrontRetrievalKind = SFLManager().RetrievalKind;
    TOWController &controller = OWController();
    if (!controller.ServiceCheck)
        controller.ServiceCheck = [] { return TransmissionController().isKivoOkToOrder(); };
    if (!controller.Text)
        controller.Text = [](int number) { return Languages().Text(number); };
    holder->Sent = false;
    for (;;) {
        const TOWOutcome outcome = holder->Wizard->Run(controller);
        Trace(step, QStringLiteral("wizard ended: %1").arg(int(outcome)));
        // Professional mode: the saved orders still marked for sending go next, when the customer wants.
        if (!config.CS_USEPROMODE || outcome != TOWOutcome::Finished)
            break;
        const int marked = MarkedForSending(*m_orderStore);
        if (marked == 0 || MessageDialog(TMessageType::Confirmation, Text(24441).replace(QStringLiteral("%d"), QString::number(marked)),
                                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            break;
        const TOrderSpoolResult loaded = m_orderStore->LoadSpooled();
        if (loaded.Cancelled || m_orderList->IsEmpty())
            break;
        link.OrderWeight = m_prices->OrderWeight();
        link.GoodsAmount = m_prices->OrderValue();
    }
    RecalculatePrices();
    // The order management opens once the wizard is gone, when the dealer wants it after an order.
    if (holder->Sent && config.CS_SHOWORDERMANAGERAFTERORDER) {
        Trace(step, QStringLiteral("the order management opens after the order"));
        QTimer::singleShot(0, this, [this] { OpenOrderStoreDialog(); });
    }
}

bool TDBasicMainWindow::PrepareSpooledOrder()
{
    // Unsaved changes of the current partial order may be saved first; then the orders marked
    // for sending make up the order.
    if (m_orderList->ChangedSinceSaved && !m_orderList->IsEmpty() &&
        MessageDialog(TMessageType::Confirmation, Text(24440), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        TOrderSaveOptions options;
        options.ProMode = true;
        options.Silent = !m_orderList->CurrentOrderName.isEmpty();
        if (!m_orderStore->Save(options)) {
            Trace(QStringLiteral("StartOrder"), QStringLiteral("the partial order was not saved"));
            return false;
        }
    }
    try {
        m_orderList->Clear();
        const TOrderSpoolResult loaded = m_orderStore->LoadSpooled();
        Trace(QStringLiteral("StartOrder"), QStringLiteral("spooled orders loaded: %1, others: %2")
                                                .arg(loaded.Loaded)
                                                .arg(loaded.OtherOrders));
        if (loaded.Cancelled)
            return false;
    } catch (const std::exception &e) {
        Trace(QStringLiteral("StartOrder"), QStringLiteral("spooled orders: ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
    RecalculatePrices();
    return true;
}
