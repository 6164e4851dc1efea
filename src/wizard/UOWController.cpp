/*
 * Runs the order wizard's page loop and computes which page follows a page's answer under the
 * professional-mode, CD-order and terms-confirmation settings. Run performs the checks before the
 * pages, then calls the page interface's BeforePage and RunPage in turn and feeds each answer into
 * NextPage until a step ends. It turns each wizard exception into a logged or shown error and an
 * outcome. A process-wide controller and a reload mark for all order lists complete it.
 */
#include "wizard/UOWController.h"

#include "frame/ULogging.h"
#include "service/UNQ4.h"
#include "wizard/UCountries.h"
#include "wizard/UDeliveryMethod.h"
#include "wizard/UPaymentMethod.h"

#include <memory>

namespace {
std::unique_ptr<TOWController> g_controller;
const QString kUnit = QStringLiteral("TOWController");
} // namespace

TOWStep NextPage(int page, int result, const TOWFlowConfig &config)
{
    TOWStep step;
    // Abort ends at once on the current page, before any configuration is applied.
    if (result == OWAbort) {
        step.Page = page;
        step.Ended = true;
        return step;
    }
    int n = page;
    int r = result;
    // In professional mode the customer page answers as if it were the payment page, and a skip
    // becomes a plain next.
    if (config.ProMode && n == OWPageCustomer) {
        n = OWPagePayment;
        if (r == OWNextSkip)
            r = OWNext;
    }
    // Without the CD choice, Next from payment counts from the choice page, so the +1 below lands
    // on the terms page and passes over the choice.
    if (n == OWPagePayment && r == OWNext && !config.AllowCdOrder)
        n = OWPageTransmissionChoice;
    switch (r) {
    case OWNextSkip:
        n += 2;
        break;
    case OWNext:
        n += 1;
        break;
    case OWBack:
        n -= 1;
        break;
    case OWBackSkip:
        n -= 2;
        break;
    // An unknown result leaves the page unchanged, so the same page runs again.
    default:
        break;
    }
    // With mode 0 the terms page is passed over in both directions, but a skip result that lands
    // on it is not redirected.
    if (n == OWPageAGBConfirmation && config.AgbConfirmationMode == 0) {
        if (r == OWNext)
            n = OWPageTransmission;
        else if (r == OWBack)
            n = OWPageTransmissionChoice;
    }
    // Without the CD choice the transmission choice is passed backwards first, so that professional
    // mode, which never shows the payment page, goes on from there to the customer page.
    if (n == OWPageTransmissionChoice && r == OWBack && !config.AllowCdOrder)
        n = OWPagePayment;
    // Trace with ProMode, no CD and mode 0: Back from transmission (6) goes to 5, then 4, then 3,
    // and here to the customer page 0. Next from the customer page goes 3, 4, 5 and lands on 6.
    if (config.ProMode && r == OWBack && n == OWPagePayment)
        n = OWPageCustomer;
    step.Direction = (r == OWBack || r == OWBackSkip) ? OWBackward : OWForward;
    // Going past the transmission page ends the run; a page below the first is clamped to the
    // customer page.
    if (n > OWPageTransmission) {
        step.Page = n;
        step.Ended = true;
        return step;
    }
    step.Page = n < 0 ? 0 : n;
    return step;
}

bool IsRememberedControl(const QString &name)
{
    // Empty names are never stored, and "cc" matches in any case, so "ccNumber" and "CCV" are not
    // kept but "bankCode" is.
    return !name.isEmpty() && !name.startsWith(QLatin1String("cc"), Qt::CaseInsensitive);
}

TOWOutcome TOWController::Run(int totalCopies, IOWPages &pages, IOWUi &ui)
{
    // Cleared first, so Visited reflects only this run, including a run that fails.
    m_visited.clear();
    try {
        // The message is shown before the throw; the handler below turns it into NoPages without a
        // further message.
        if (totalCopies <= 0) {
            ui.ShowMessage(LanguageText(67));
            throw ENoImageException();
        }
        if (ShowContinueOnlineOrder && !ui.AskContinueOnline(LanguageText(24030)))
            return TOWOutcome::NoPages;
        const QDateTime now = Clock();
        // Checks on the first run and whenever more than 3600 seconds have passed. m_lastCheck
        // moves only when the check succeeds or none is set, so a failed check runs again next
        // time.
        if (!m_lastCheck.isValid() || m_lastCheck.secsTo(now) > 3600) {
            if (ServiceCheck && !ServiceCheck())
                return TOWOutcome::NoPages;
            m_lastCheck = now;
        }
        int page = OWPageCustomer;
        int direction = OWForward;
        for (;;) {
            pages.BeforePage(page);
            m_visited.append(page);
            const int result = pages.RunPage(page, direction);
            LogFile().LogTrace(kUnit, QStringLiteral("Run"),
                               QStringLiteral("page %1 answered %2").arg(page).arg(result));
            const TOWStep step = NextPage(page, result, Flow);
            // The step ends either on Abort or past the last page, and the page's result tells the
            // two apart.
            if (step.Ended)
                return result == OWAbort ? TOWOutcome::Aborted : TOWOutcome::Finished;
            page = step.Page;
            direction = step.Direction;
        }
    } catch (const ENoImageException &) {
        return TOWOutcome::NoPages;
    } catch (const ESilentException &) {
        return TOWOutcome::Failed;
    } catch (const EInternetConnectionException &e) {
        LogFile().LogError(kUnit, QStringLiteral("Run"), QString::fromStdString(e.what()));
        return TOWOutcome::Failed;
    } catch (const EServiceTemporaryUnavailableException &e) {
        LogFile().LogError(kUnit, QStringLiteral("Run"), QString::fromStdString(e.what()));
        const QString text = LanguageText(24046);
        // Without a Text hook LanguageText gives the number as text, so the message is skipped
        // only when a hook returns an empty text.
        if (!text.isEmpty())
            ui.ShowError(text);
        return TOWOutcome::Failed;
    } catch (const EServiceRefusedException &e) {
        LogFile().LogError(kUnit, QStringLiteral("Run"), QString::fromStdString(e.what()));
        ui.ShowError(e.Message().isEmpty() ? LanguageText(21355) : e.Message());
        return TOWOutcome::Failed;
    } catch (const EGeneralWizardFailure &e) {
        LogFile().LogError(kUnit, QStringLiteral("Run"), QString::fromStdString(e.what()));
        ui.ShowError(LanguageText(e.TextNumber()));
        return TOWOutcome::Failed;
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, QStringLiteral("Run"), QString::fromStdString(e.what()));
        ui.ShowError(LanguageText(21355));
        return TOWOutcome::Failed;
    }
}

TOWController &OWController()
{
    if (!g_controller)
        g_controller = std::make_unique<TOWController>();
    return *g_controller;
}

void ResetOWController()
{
    g_controller.reset();
}

void ResetOrderWizardLists()
{
    // Only marks each list for loading again; the managers are created here if they do not exist
    // yet.
    PaymentCountriesManager().SetReload();
    DeliveryCountriesManager().SetReload();
    DeliveryMethodManager().SetReload();
    PaymentMethodManager().SetReload();
}
