// The main window's storefront choice (storefront locator) and dealer change.

#include "catalogue/UDealerInformation.h"
#include "catalogue/UFormatSpecification.h"
#include "frame/UUserSettings.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "service/UUpdateRun.h"
#include "ui/UBasicMainWindow.h"
#include "ui/UOWChooseShop.h"
#include "ui/UOWSFL.h"
#include "wizard/UOWController.h"
#include "wizard/USFLManager.h"

namespace {

// Keeps the locator's pages with the window (created on first use, kept until the window goes).
class TStorefrontHolder : public QObject
{
public:
    // The object name is what StorefrontUi searches for. Being parented to the window, the holder
    // is deleted with it, and the page object goes with it.
    explicit TStorefrontHolder(QObject *parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("storefrontLocator"));
    }
    std::unique_ptr<TSFLWindowUi> Ui;
};

} // namespace

// The holder and the locator UI are created on the first call, and later calls return the same
// object, which lives as long as the window.
ISFLUi &TDBasicMainWindow::StorefrontUi()
{
    auto *holder = findChild<TStorefrontHolder *>(QStringLiteral("storefrontLocator"));
    if (!holder)
        holder = new TStorefrontHolder(this);
    if (!holder->Ui)
        holder->Ui = std::make_unique<TSFLWindowUi>(this);
    return *holder->Ui;
}

// Reads and clears the flag, so it reports true once after ChooseStorefront got past its cancel
// check, then false until the next choice.
bool TDBasicMainWindow::TakeStorefrontChosen()
{
    const bool chosen = m_storefrontChosen;
    m_storefrontChosen = false;
    return chosen;
}

// On request, the change is refused while the order has lines, and the customer must confirm it.
// Without force, the locator runs only while the chosen vendor is still the configured one.
void TDBasicMainWindow::ChooseStorefront(bool onRequest, bool force)
{
    const QString step = QStringLiteral("ChooseStorefront");
    if (!m_config.Storefront)
        return;
    if (onRequest) {
        if (!m_orderList->IsEmpty()) {
            MessageDialog(TMessageType::Information, Text(23331), QMessageBox::Ok);
            return;
        }
        if (MessageDialog(TMessageType::Confirmation, Text(23332), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return;
    }
    // Without force only while no storefront was chosen yet.
    if (!force && m_settings.ChosenVendor != m_config.VendorId)
        return;
    TSFLManager &locator = SFLManager();
    const bool ran = locator.StartLocator(StorefrontUi());
    Trace(step, QStringLiteral("locator: %1, choice: %2, cancelled: %3")
                    .arg(ran)
                    .arg(locator.HasChoice)
                    .arg(locator.Cancelled));
    // During the start, failing to run the locator or cancelling it throws so the caller stops. A
    // requested choice just carries on.
    if (!ran && !onRequest)
        throw std::runtime_error("the storefront locator cannot run");
    if (!onRequest && locator.Cancelled) {
        // The start ends without a message.
        AbortStart(QStringLiteral("storefront choice cancelled"));
        throw std::runtime_error("storefront choice cancelled");
    }
    m_storefrontChosen = true;
    // The flag above is set even when nothing was chosen; settings are only touched for a real
    // choice.
    if (!locator.HasChoice || !locator.Chosen)
        return;
    // A failed product-line load is only traced, and the choice is still saved. An empty chosen
    // vendor id falls back to the order's vendor.
    try {
        // The lines of the storefront's vendor: orders go to it from now on.
        UpdateLoadProductLines(locator.ChosenVendorId.trimmed().isEmpty() ? OrderVendorId() : locator.ChosenVendorId,
                               [this](const QString &error) { ShowError(error); });
    } catch (const std::exception &e) {
        Trace(step, QStringLiteral("product lines: ") + QString::fromLocal8Bit(e.what()));
    }
    const TStoreFrontAddress chosen = *locator.Chosen;
    m_settings.ChosenVendor = locator.ChosenVendorId;
    UserSettings().Set(TUserSetting::VendorId, locator.ChosenVendorId);
    WriteChosenStorefront(chosen);
    bool ok = false;
    // The pickup id must read as a positive whole number. " 17 " takes shop 17, while "0" or "A12"
    // leaves the shop as it was.
    const int shop = chosen.PickupId.trimmed().toInt(&ok);
    if (ok && shop > 0) {
        TShop taken;
        taken.Number = shop;
        taken.PickupId = chosen.PickupId;
        taken.Name = chosen.Name;
        taken.Street = chosen.AddressLine1;
        taken.Zip = chosen.Zip;
        taken.City = chosen.City;
        taken.Phone = chosen.Phone;
        TakeShop(taken);
    }
    // A requested change updates and refreshes at once. During the start, the update is only
    // marked as required.
    if (onRequest) {
        RunUpdate();
        TranslateWindow();
        RefreshOrderAndPrices();
    } else {
        SetUpdateRequired(true);
    }
    UserSettings().Save();
    ResetOrderWizardLists();
}

// Returns nothing when the dialog is cancelled or no shop is selected; otherwise it returns a copy
// of the selected shop.
std::optional<TShop> TDBasicMainWindow::ChooseShopDialog()
{
    TChooseShopForm form(this);
    if (!form.ChooseShop() || !form.SelectedShop())
        return std::nullopt;
    return *form.SelectedShop();
}

void TDBasicMainWindow::ChangeDealer()
{
    // Changing dealers is offered only when the product list has pickup prices.
    if (!Catalogue().Info().PickupPrices)
        return;
    const QString question =
        QStringLiteral("Wenn Sie einen anderen Händler auswählen möchten, müssen anschliessend die Preise neu "
                       "abgeglichen werden!\rDazu ist eine Internetverbindung notwendig!\r\rMöchten Sie trotzdem "
                       "einen anderen Händler auswählen?");
    if (MessageDialog(TMessageType::Confirmation, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const std::optional<TShop> shop = ChooseShopDialog();
    if (!shop)
        return;
    // The registry gets the number whatever it is, but only a positive number is taken as the
    // shop.
    Registry().WriteInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), shop->Number);
    if (shop->Number > 0)
        TakeShop(*shop);
    Trace(QStringLiteral("ChangeDealer"), QStringLiteral("shop %1").arg(shop->Number));
    // The new dealer's prices: the lists are fetched whatever their versions say.
    m_updateForced = true;
    RunUpdate();
    RecalculatePrices();
}
