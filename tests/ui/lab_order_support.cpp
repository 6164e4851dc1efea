/*
 * Drives the real order wizard as a scripted customer and prepares the client to order from a
 * running lab service. TOrderWizardCustomer checks the active modal widget every 20 ms. It answers
 * message boxes, records each page as it comes up and fills the known pages by object name, then
 * leaves the overview with OK or Abort. m_acted, m_under and m_stuck tell a page that is new from
 * one that comes back, and from one that refuses to go. TLabOrderTest::SetUp points locale.inf and
 * clientconfig.xml at the lab, copies the demo lists into "net", resets the service singletons and
 * saves two pictures; LabOrders asks the lab program what it received.
 */
#include "lab_order_support.h"

#include "wizard_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "platform/URegistry.h"
#include "service/UHttpClient.h"
#include "service/ULis.h"
#include "service/UNQ4.h"
#include "service/UTransmissionController.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWPayment.h"
#include "ui/UOWShipping.h"
#include "wizard/UOWController.h"
#include "ui/UOrderInfoDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>

namespace {

// Sets the text of the line edit called name on page; a missing edit is a non-fatal failure naming
// the field, so the page still goes on.
void Type(QWidget *page, const char *name, const QString &text)
{
    if (auto *edit = page->findChild<QLineEdit *>(QString::fromLatin1(name)))
        edit->setText(text);
    else
        ADD_FAILURE() << name;
}

} // namespace

TOrderWizardCustomer::TOrderWizardCustomer(int deadlineMs)
    : m_timer(std::make_unique<QTimer>()), m_deadline(deadlineMs)
{
    // The check runs on a timer because each wizard page blocks in its own modal loop, and Qt
    // timers still fire inside it.
    m_timer->setInterval(20);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (qEnvironmentVariableIsSet("KIVO_TRACE_WIZARD_TEST") && modal)
            fprintf(stderr, "modal %s %s\n", modal->metaObject()->className(), qPrintable(modal->objectName()));
        // After the deadline, each tick closes whichever dialog is modal with OWAbort, so nested
        // dialogs close one per tick until none is left.
        if (m_deadline.hasExpired()) {
            TimedOut = true;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(OWAbort);
            return;
        }
        // A box is answered with No when it has one, else with its first button; a text that
        // contains any AnswerYes entry switches the answer to Yes, but only where the box offers
        // Yes.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (qEnvironmentVariableIsSet("KIVO_TRACE_WIZARD_TEST"))
                fprintf(stderr, "box %s\n", qPrintable(box->text()));
            Boxes << box->text();
            QAbstractButton *b = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->buttons().value(0);
            for (const QString &yes : std::as_const(AnswerYes))
                if (box->text().contains(yes) && box->button(QMessageBox::Yes))
                    b = box->button(QMessageBox::Yes);
            if (b)
                b->click();
            return;
        }
        // The acted page is still showing. m_stuck is Forever except for the four filled pages, so
        // only those fail after 30 s; the transmission page may stay until the overall deadline.
        if (modal && modal == m_acted && modal->isVisible()) {
            // A page the customer has acted on and that stays (a check refused what was typed) would
            // wait forever: the test fails and the page is closed.
            if (m_stuck.hasExpired()) {
                ADD_FAILURE() << "the page stayed after the customer's action: "
                              << modal->objectName().toStdString() << "\n"
                              << Boxes.join(QLatin1Char('|')).toStdString();
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
            }
            return;
        }
        if (!modal || !modal->isVisible())
            return;
        // A page that stayed open under a dialog (the transmission page under the overview) comes
        // back to the front: it is the same page, not a new one.
        if (modal == m_under) {
            // Taken back as the acted page without acting on it again; m_stuck keeps the value it
            // had, since the reset below is skipped.
            m_acted = modal;
            m_under = nullptr;
            return;
        }
        // The page still showing under the new one is remembered, so it is not taken for a new
        // page when the new one closes; only one level is kept.
        if (m_acted && m_acted->isVisible())
            m_under = m_acted;
        m_acted = modal;
        const QString name = modal->objectName();
        // The pages filled in here go on at once; the transmission and other pages take their time.
        m_stuck = QDeadlineTimer(QDeadlineTimer::Forever);
        for (const char *filled : {"TDOWCustomer", "TDOWShipping", "TDOWPayment", "TDOWAGBConfirmation"})
            if (name == QLatin1String(filled))
                m_stuck.setRemainingTime(30000);
        Pages << name;
        // A disabled page takes no input, so it is recorded and left with OWAbort instead of being
        // filled.
        if (!modal->isEnabled()) {
            DisabledPages << name;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(OWAbort);
            return;
        }
        // NameShown is read before anything is typed, so it holds what the page came up with.
        if (name == QLatin1String("TDOWCustomer")) {
            auto *page = static_cast<TDOWCustomer *>(modal);
            if (auto *field = page->findChild<QLineEdit *>(QStringLiteral("custNameEdt")))
                NameShown = field->text();
            page->CountryBox()->setCurrentIndex(0);
            page->GenderBox()->setCurrentIndex(1);
            Type(page, "custNameEdt", QStringLiteral("Muster"));
            Type(page, "custFirstNameEdt", QStringLiteral("Erika"));
            Type(page, "custAddress1Edt", QStringLiteral("Bildweg 1"));
            Type(page, "custZipEdt", QStringLiteral("12345"));
            Type(page, "custCityEdt", QStringLiteral("Musterstadt"));
            Type(page, "custEMailEdt", QStringLiteral("erika@example.org"));
            page->SeparateDelivery()->setChecked(false);
            page->NextButton()->click();
        } else if (name == QLatin1String("TDOWShipping")) {
            auto *page = static_cast<TDOWShipping *>(modal);
            page->MethodBox()->setCurrentIndex(DeliveryMethod);
            // Pickup (method 2) also needs a shop: the first cell of the shop grid picks the first
            // one.
            if (DeliveryMethod == 2)
                page->ShopGrid()->setCurrentCell(0, 0);
            page->NextButton()->click();
        } else if (name == QLatin1String("TDOWPayment")) {
            auto *page = static_cast<TDOWPayment *>(modal);
            page->MethodBox()->setCurrentIndex(2); // card
            Type(page, "ccName", QStringLiteral("Erika Muster"));
            Type(page, "ccNumber", QStringLiteral("4111111111111111"));
            Type(page, "ccCSC", QStringLiteral("123"));
            page->findChild<QComboBox *>(QStringLiteral("ccExpMonth"))->setCurrentIndex(12);
            page->findChild<QComboBox *>(QStringLiteral("ccExpYear"))->setCurrentIndex(2);
            page->NextButton()->click();
        } else if (name == QLatin1String("TDOWAGBConfirmation")) {
            modal->findChild<QCheckBox *>(QStringLiteral("ccAGB"))->setChecked(true);
            modal->findChild<QPushButton *>(QStringLiteral("btnNext"))->click();
        } else if (auto *overview = qobject_cast<TOrderInfoDlg *>(modal)) {
            // The overview comes up before and after sending; each time its text is kept, then it
            // is left by the chosen button.
            OverviewTexts << overview->Browser()->toPlainText();
            (AbortOverview ? overview->AbortButton() : overview->OkButton())->click();
        } else if (OtherPage) {
            // Any page not handled above goes to OtherPage; with none set it is only recorded in
            // Pages.
            OtherPage(modal, name);
        }
        // The transmission page runs by itself and closes when the order has ended.
    });
    m_timer->start();
}

TOrderWizardCustomer::~TOrderWizardCustomer() = default;

// The lab runs the demo dealer folder; SetUp stops the test with the lab's log when it did not
// start.
TLabOrderTest::TLabOrderTest() : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo"))}) {}

void TLabOrderTest::SetUp()
{
    ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
    TTestFolders &f = m_env.Folders();
    // The data center, the update base URL and the update server all point at the lab, and the
    // three CS_ALLOW values come from the members, which a test must set before SetUp writes this
    // file.
    f.WriteFile(QStringLiteral("install/locale.inf"),
                "[SETTINGS]\r\nVENDORID=4711\r\nCLIENTTYPE=-1\r\nCS_DATACENTER=" + m_lab.Url().toUtf8() +
                    "\r\nUseOrdering2=1\r\nCS_AGBCONFIRMATIONMODE=1\r\nCS_SHOWCONTINUEONLINEORDER=0\r\n"
                    "CS_ALLOWCDORDER=" + (m_allowCdOrder ? "1" : "0") + "\r\nCS_ALLOWINCOMPLETELAYOUTS=" +
                    (m_allowIncompleteLayouts ? "1" : "0") + "\r\nCS_ALLOWEMPTYORDERITEMS=" +
                    (m_allowEmptyOrderItems ? "1" : "0") + "\r\n[UPDATE]\r\nAppBaseURL=" +
                    m_lab.Url().toUtf8() + "\r\nAppServer=" + m_lab.Url().toUtf8() + "\r\n");
    f.WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                "<DATA><SETTINGS><CS_AGBURL VALUE=\"https://kivo.example.org/agb.html\"/></SETTINGS></DATA>");
    // Old copies are removed first because QFile::copy does not overwrite an existing file.
    for (const char *name : {"Formate.inf", "Haendler.inf", "Fees.xml"}) {
        QFile::remove(f.DataFolder() + QStringLiteral("net/") + QString::fromLatin1(name));
        QFile::copy(SourcePath(QStringLiteral("data/demo/") + QString::fromLatin1(name)),
                    f.DataFolder() + QStringLiteral("net/") + QString::fromLatin1(name));
    }
    ResetIndividualization();
    SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
    // NQ4 waits return at once, and the transmission controller neither reconnects nor pauses
    // before sending, so an order is not slowed by waits.
    NQ4Manager().SetWaitFunction([](int) {});
    ResetLisManager();
    ResetTransmissionController();
    TransmissionController().UploadReconnect = [] {};
    TransmissionController().PreparationPauseMs = 0;
    ResetWizardLists();
    ResetCatalogue();
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
    // Two 900x600 JPEGs whose red part differs (0 and 60) are saved in the test root; their paths
    // go into m_pictures.
    for (int i = 0; i < 2; ++i) {
        QImage image(900, 600, QImage::Format_RGB32);
        image.fill(QColor(60 * i, 120, 200));
        const QString path = f.Root() + QStringLiteral("/urlaub%1.jpg").arg(i);
        ASSERT_TRUE(image.save(path, "JPG"));
        m_pictures << path;
    }
}

// Resets the same singletons as SetUp, so lists and controller state from one test do not reach
// the next.
void TLabOrderTest::TearDown()
{
    ResetWizardLists();
    ResetTransmissionController();
    ResetLisManager();
    ResetCatalogue();
}

QJsonArray TLabOrderTest::LabOrders() const
{
    // Runs the lab program's "orders" command on the lab's data folder, waiting up to 30 s, and
    // parses its standard output. Output that is not a JSON array gives an empty array.
    QProcess inspect;
    inspect.start(QStringLiteral(KIVO_LABD),
                  {QStringLiteral("orders"), QStringLiteral("--data"), m_lab.DataFolder() + QStringLiteral("/lab")});
    inspect.waitForFinished(30000);
    return QJsonDocument::fromJson(inspect.readAllStandardOutput()).array();
}
