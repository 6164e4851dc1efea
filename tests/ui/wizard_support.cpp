/*
 * Helpers shared by the wizard tests. TBoxAnswers polls the top-level widgets on a timer and
 * clicks an answer on each visible message box. RunShown runs one page modally and hands control
 * to the test's act through a TDialogAnswer once that page is the modal widget. UseDemoLists
 * replaces the country, delivery and payment fetchers with readers of the demo XML files and
 * copies the demo dealer file. ResetWizardLists undoes all of this, and UseDemoLists calls it
 * first.
 */
#include "wizard_support.h"

#include "TestFolders.h"
#include "TestSupport.h"

#include "ui/UDOWBasic.h"
#include "wizard/UCountries.h"
#include "wizard/UDeliveryMethod.h"
#include "wizard/UOWController.h"
#include "wizard/UPaymentMethod.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>

TBoxAnswers::TBoxAnswers(QMessageBox::StandardButton answer) : Answer(answer)
{
    // The timer ticks every 10 ms. Each box gets the asked button, else Ok, else its first button.
    // A box with no button stays open, and its text is appended again on every tick.
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(10);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            Texts.append(box->text());
            QAbstractButton *button = box->button(Answer);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (!button)
                button = box->buttons().value(0);
            if (button)
                button->click();
        }
    });
    m_timer->start();
}

int RunShown(TDOWFrame &page, int direction, const std::function<void()> &act, int deadlineMs)
{
    TDialogAnswer answer([&page](QWidget *modal) { return modal == &page; }, [&act](QWidget *) { act(); },
                         deadlineMs);
    answer.Required = false; // a page with nothing to ask is not shown at all
    return page.RunPage(direction);
}

namespace {
QString Demo(const char *name)
{
    QFile f(SourcePath(QStringLiteral("data/demo/") + QString::fromLatin1(name)));
    // A missing or unreadable demo file gives an empty string, not an error.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

void UseDemoLists(const QString &dataFolder)
{
    ResetWizardLists();
    PaymentCountriesManager().Fetch = [] { return Demo("getPaymentCountries.xml"); };
    DeliveryCountriesManager().Fetch = [](int) { return Demo("getDeliveryCountries.xml"); };
    DeliveryMethodManager().Fetch = [](int, int) { return Demo("getDeliveryMethods.xml"); };
    PaymentMethodManager().Fetch = [](int, int, int) { return Demo("getPaymentMethods.xml"); };
    QDir().mkpath(dataFolder + QStringLiteral("net"));
    // QFile::copy does not overwrite an existing file, so the old dealer file is removed first.
    QFile::remove(dataFolder + QStringLiteral("net/Haendler.inf"));
    QFile::copy(SourcePath(QStringLiteral("data/demo/Haendler.inf")), dataFolder + QStringLiteral("net/Haendler.inf"));
}

void ResetWizardLists()
{
    ResetCountriesManagers();
    ResetDeliveryMethodManager();
    ResetPaymentMethodManager();
    ResetOWController();
}
