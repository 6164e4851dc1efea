// "Bestellen": the main window's checks before an order and the start of the order wizard.

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UMinOrderValueObserver.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "platform/UCDWriterList.h"
#include "service/UNQ4.h"
#include "service/UTransmissionController.h"
#include "ui/UBasicMainWindow.h"
#include "ui/UOWWizard.h"

#include <QCheckBox>
#include <QPointer>

namespace {

// Keeps the wizard's pages with the window (created on first use, kept until the window goes).
class TWizardHolder : public QObject
{
public:
    explicit TWizardHolder(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("orderWizard")); }
    std::unique_ptr<TOWWizard> Wizard;
};

// Print lines without a picture: nothing to print.
QList<int> LinesWithoutPicture(const TOrderList &list)
{
    QList<int> lines;
    for (int i = 0; i < list.Count(); ++i) {
        const TNodeStructure *line = list.Line(i);
        if (line && !line->IsLayoutLine() && line->PicturePath.isEmpty() && line->SourcePath.isEmpty())
            lines.append(i);
    }
    return lines;
}

int TotalCopies(const TOrderList &list)
{
    int copies = 0;
    for (int i = 0; i < list.Count(); ++i)
        copies += list.Line(i)->Copies();
    return copies;
}

ICDWriterList *g_cdWriters = nullptr;

} // namespace

// The CD writers the wizard offers (the CD burner sets them; none without).
void SetOrderWizardCdWriters(ICDWriterList *writers)
{
    g_cdWriters = writers;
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

    if (!config.CS_ALLOWEMPTYORDERITEMS) {
        const QList<int> empty = LinesWithoutPicture(*m_orderList);
        if (!empty.isEmpty()) {
            m_orderList->SetSelection(empty);
            const auto answer = MessageDialog(TMessageType::Error, Text(6024),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort);
            if (answer == QMessageBox::Abort)
                return;
            if (answer == QMessageBox::Yes) {
                DeleteSelected();
                if (TotalCopies(*m_orderList) == 0) {
                    MessageDialog(TMessageType::Information, Text(6025), QMessageBox::Ok);
                    return;
                }
            }
        }
    }
    const QList<int> incomplete = LinesWithoutPicture(*m_orderList);
    if (!incomplete.isEmpty()) {
        m_orderList->SetSelection(incomplete);
        if (!config.CS_ALLOWINCOMPLETELAYOUTS) {
            MessageDialog(TMessageType::Error, Text(6018), QMessageBox::Ok);
            return;
        }
        if (MessageDialog(TMessageType::Confirmation, Text(6023), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return;
    }
    RecalculatePrices();
    if (!m_minOrderValue->OrderValueReached()) {
        MessageDialog(TMessageType::Error, Text(26141), QMessageBox::Ok);
        return;
    }
    const TOrderLimitResult limits = CheckOrderLimits();
    if (!limits.Ok) {
        MessageDialog(TMessageType::Warning, limits.Message, QMessageBox::Ok);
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
            order.SetValue(QStringLiteral("Transfer"), QString::number(Catalogue().Info().PriceTransfer, 'f', 2));
            order.SetValue(QStringLiteral("Shipping"), QStringLiteral("0.00"));
            order.SetValue(QStringLiteral("Lang"), client.Language);
            order.SetValue(QStringLiteral("Currency"), client.Currency);
            order.SetValue(QStringLiteral("optimage"),
                           UserSettings().Bool(TUserSetting::UseImageOptimizer) ? QStringLiteral("1")
                                                                               : QStringLiteral("0"));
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
        link.OrderSucceeded = [this] {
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
    link.CdWriters = g_cdWriters;
    link.OrderWeight = m_prices->OrderWeight();
    link.GoodsAmount = m_prices->OrderValue();
    const int shop = ReadChosenShop().Number;
    link.WindowShopNumber = shop;
    link.ShopNumberFilter = m_cbExpress && m_cbExpress->isChecked() ? shop : 0;
    TOWController &controller = OWController();
    if (!controller.ServiceCheck)
        controller.ServiceCheck = [] { return TransmissionController().isKivoOkToOrder(); };
    if (!controller.Text)
        controller.Text = [](int number) { return Languages().Text(number); };
    const TOWOutcome outcome = holder->Wizard->Run(controller);
    Trace(step, QStringLiteral("wizard ended: %1").arg(int(outcome)));
    RecalculatePrices();
}
