// The order wizard's pages offscreen, on the demo dealer's lists: the address form per country
// and its checks, the delivery methods with their prices and the pickup shop, the payment
// methods with the card and bank fields, the skip rules, the transmission choice, the terms,
// and what the pages remember in the user settings.

#include "TestSupport.h"
#include "wizard_support.h"

#include "service/ServiceTest_support.h"

#include "catalogue/UFee.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "platform/UCDWriterList.h"
#include "order/UVoucher.h"
#include "platform/URegistry.h"
#include "service/UTransmissionController.h"
#include "ui/UOWAGBWindow.h"
#include "ui/UOWAGBConfirmation.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWPayment.h"
#include "ui/UOWShipping.h"
#include "ui/UOWTransmissionChoice.h"
#include "ui/UOWWizard.h"
#include "wizard/UDeliveryMethod.h"
#include "wizard/UPaymentMethod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Fixture that builds a wizard on the demo lists in a fresh service environment. The constructor's
// settings let a subclass start with other configuration values.
class WizardPages : public ::testing::Test
{
protected:
    explicit WizardPages(const QStringList &settings = {}) : m_env(settings) {}

    void SetUp() override
    {
        // The demo lists must be in the data folder before the wizard is built, because its pages
        // fill their boxes from them.
        UseDemoLists(m_env.Folders().DataFolder());
        TOWWindowLink link;
        // Every shop the shipping page hands to the window is recorded, so tests can check what a
        // pickup passed on.
        link.ShopTaken = [this](const TShop &shop) { m_taken.append(shop); };
        // m_writers is null here, so the transmission choice starts without CD writers unless a
        // test sets the link's writers itself.
        link.CdWriters = m_writers;
        m_wizard = std::make_unique<TOWWizard>(&m_owner, link);
    }
    void TearDown() override
    {
        // The wizard goes first, then the shared method lists and fees are reset, so added fees
        // and fetched lists do not leak into the next test.
        m_wizard.reset();
        ResetWizardLists();
        ResetFees();
    }

    // Looks up a child by object name and records a failed expectation naming it when absent. The
    // returned pointer can then be null.
    template <typename T> T *Child(QWidget &page, const char *name)
    {
        T *child = page.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Sets the text directly, without key events.
    void Type(QWidget &page, const char *name, const QString &text) { Child<QLineEdit>(page, name)->setText(text); }

    // Fills every field the customer page requires, with the first country, so Next passes the
    // address checks.
    void FillCustomer(TDOWCustomer &page)
    {
        page.CountryBox()->setCurrentIndex(0); // Deutschland
        Type(page, "custNameEdt", QStringLiteral("Muster"));
        Type(page, "custFirstNameEdt", QStringLiteral("Erika"));
        Type(page, "custAddress1Edt", QStringLiteral("Bildweg 1"));
        Type(page, "custZipEdt", QStringLiteral("12345"));
        Type(page, "custCityEdt", QStringLiteral("Musterstadt"));
        Type(page, "custEMailEdt", QStringLiteral("erika@example.org"));
    }

    TServiceTestEnvironment m_env;
    QWidget m_owner;
    ICDWriterList *m_writers = nullptr;
    std::unique_ptr<TOWWizard> m_wizard;
    QList<TShop> m_taken;
};

TEST_F(WizardPages, CustomerPageFollowsTheCountryAndChecksTheAddress)
{
    TDOWCustomer &page = m_wizard->Customer();
    QStringList failedEmpty, failedZip;
    // The lambda acts while the page is shown. The value returned is the page's answer that the
    // test compares.
    const int result = RunShown(page, OWForward, [&] {
        EXPECT_FALSE(page.BackButton()->isEnabled());
        ASSERT_EQ(page.CountryBox()->count(), 3);
        EXPECT_EQ(page.CountryBox()->itemText(2), QStringLiteral("Schweiz"));
        // Six digits fit Germany, but switching to Switzerland applies the four-digit limit and
        // cuts "123456" to "1234".
        page.Field(TAddressField::Zip)->setText(QStringLiteral("123456"));
        page.CountryBox()->setCurrentIndex(2);
        EXPECT_EQ(page.Field(TAddressField::Zip)->maxLength(), 4);
        EXPECT_EQ(page.Field(TAddressField::Zip)->text(), QStringLiteral("1234"));
        // Switzerland shows a state box with two entries. Going back to Germany hides it again and
        // restores the five-digit limit.
        EXPECT_TRUE(page.StateBox()->isVisible());
        EXPECT_EQ(page.StateBox()->count(), 2);
        page.StateBox()->setCurrentIndex(1);
        page.CountryBox()->setCurrentIndex(0);
        EXPECT_EQ(page.Field(TAddressField::Zip)->maxLength(), 5);
        EXPECT_FALSE(page.StateBox()->isVisible());
        // Required marks: name and first name yes, company no.
        EXPECT_TRUE(Child<QLabel>(page, "custNameEdtStar")->isVisible());
        EXPECT_FALSE(Child<QLabel>(page, "custCompanyEdtStar")->isVisible());

        page.Field(TAddressField::Zip)->clear();
        page.NextButton()->click();
        // The failed fields are read after each refused Next; their expected order is given below.
        failedEmpty = page.FailedFields();
        FillCustomer(page);
        // "12a45" has Germany's length but contains a letter, so only the zip is refused.
        page.Field(TAddressField::Zip)->setText(QStringLiteral("12a45"));
        page.NextButton()->click();
        failedZip = page.FailedFields();
        page.Field(TAddressField::Zip)->setText(QStringLiteral("12345"));
        page.NextButton()->click();
    });
    EXPECT_EQ(failedEmpty, (QStringList{QStringLiteral("custEMailEdt"), QStringLiteral("custAddress1Edt"),
                                        QStringLiteral("custFirstNameEdt"), QStringLiteral("custNameEdt")}));
    EXPECT_EQ(failedZip, QStringList{QStringLiteral("custZipEdt")});
    EXPECT_EQ(result, OWNextSkip); // no separate delivery: the delivery page is passed over

    // With a separate delivery address the delivery page follows, with the delivery countries
    // of the customer's country.
    const int separate = RunShown(page, OWBackward, [&] {
        EXPECT_EQ(page.Field(TAddressField::Name)->text(), QStringLiteral("Muster")); // remembered
        page.SeparateDelivery()->setChecked(true);
        page.NextButton()->click();
    });
    EXPECT_EQ(separate, OWNext);
    TDOWDelivery &delivery = m_wizard->Delivery();
    const int deliveryResult = RunShown(delivery, OWForward, [&] {
        EXPECT_EQ(delivery.CountryBox()->count(), 2);
        EXPECT_EQ(delivery.CountryBox()->itemText(1), QStringLiteral("Österreich"));
        delivery.AbortButton()->click();
    });
    EXPECT_EQ(deliveryResult, OWAbort);
    // Unchecking through the customer page changes how the delivery page answers on its own,
    // without being shown.
    m_wizard->Customer().SeparateDelivery()->setChecked(false);
    // Without a separate address the delivery page answers at once in the direction it came.
    EXPECT_EQ(delivery.RunPage(OWForward), OWNext);
    EXPECT_EQ(delivery.RunPage(OWBackward), OWBack);
}

TEST_F(WizardPages, RemembersThePagesButNeverCardData)
{
    TDOWCustomer &customer = m_wizard->Customer();
    RunShown(customer, OWForward, [&] {
        FillCustomer(customer);
        customer.NextButton()->click();
    });
    TDOWPayment &payment = m_wizard->Payment();
    RunShown(payment, OWForward, [&] {
        // Index 2 is the card method, whose fields are filled here and must not be stored.
        payment.MethodBox()->setCurrentIndex(2);
        Type(payment, "ccName", QStringLiteral("Erika Muster"));
        Type(payment, "ccNumber", QStringLiteral("4111111111111111"));
        Type(payment, "ccCSC", QStringLiteral("123"));
        // Even an abort leaves the page's remembered values in the registry, as the file read
        // below shows.
        payment.AbortButton()->click();
    });
    // Flushing writes the settings to their file so its raw bytes can be searched.
    Registry().Flush();
    QFile file(Registry().FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // Values are stored as name=value under the widgets' object names. The card checks therefore
    // look for field names as well as part of the number.
    EXPECT_TRUE(stored.contains("custNameEdt=Muster")) << stored.constData();
    EXPECT_TRUE(stored.contains("cbPaymentMethod=2")) << stored.constData();
    EXPECT_FALSE(stored.contains("ccNumber"));
    EXPECT_FALSE(stored.contains("ccCSC"));
    EXPECT_FALSE(stored.contains("4111"));
    EXPECT_FALSE(stored.contains("ccName"));
}

TEST_F(WizardPages, ShippingPricesTheMethodsAndNeedsAShopForAPickup)
{
    // With fee 10 priced 4.95, the post method's text must carry 4.95.
    auto fee = std::make_unique<TFee>();
    fee->FeeId = 10;
    fee->FeePrice = 4.95;
    fee->FeeProductId = QStringLiteral("F10");
    Fees().Add(std::move(fee));
    // Every message box during the run is answered with Ok, and its text is collected in
    // boxes.Texts.
    TBoxAnswers boxes(QMessageBox::Ok);
    TDOWShipping &page = m_wizard->Shipping();
    QStringList texts;
    int shopsShown = 0;
    bool panelForPost = true;
    const int result = RunShown(page, OWForward, [&] {
        for (int i = 0; i < page.MethodBox()->count(); ++i)
            texts.append(page.MethodBox()->itemText(i));
        // The last pickup method is chosen first.
        EXPECT_EQ(page.MethodBox()->currentIndex(), 2);
        page.MethodBox()->setCurrentIndex(0);
        panelForPost = page.ShopPanel()->isVisible();
        page.MethodBox()->setCurrentIndex(2);
        shopsShown = page.ShopGrid()->rowCount();
        page.NextButton()->click(); // no shop chosen yet: text 327, the page stays
        EXPECT_TRUE(page.isVisible());
        // The zip prefix "5" leaves one of the three shops; index 0 removes the filter again.
        page.ZipFilter()->setCurrentIndex(page.ZipFilter()->findText(QStringLiteral("5")));
        EXPECT_EQ(page.ShopGrid()->rowCount(), 1);
        page.ZipFilter()->setCurrentIndex(0);
        // Searching "beisp" selects the shop in Beispielhausen. Next then hands it to ShopTaken
        // exactly once.
        page.CitySearch()->setText(QStringLiteral("beisp"));
        page.FindCityClicked();
        page.NextButton()->click();
    });
    EXPECT_EQ(result, OWNext);
    EXPECT_EQ(texts.value(0), QStringLiteral("Versand mit der Post (%1)").arg(FormatAmount(4.95)));
    EXPECT_FALSE(panelForPost);
    EXPECT_EQ(shopsShown, 3);
    EXPECT_EQ(boxes.Texts, QStringList{Languages().Text(327)});
    ASSERT_EQ(m_taken.size(), 1);
    EXPECT_EQ(m_taken[0].Name, QStringLiteral("Foto Demo am Markt"));
    // The shop's address joins street, zip with city, and phone with carriage returns.
    EXPECT_EQ(m_taken[0].AddressText(), QStringLiteral("Markt 1\r54321 Beispielhausen\rTel.:05432 1098"));

    // Back without a separate delivery address skips the delivery page.
    const int back = RunShown(page, OWBackward, [&] { page.BackButton()->click(); });
    EXPECT_EQ(back, OWBackSkip);
}

// Starts the environment with both skip settings through the base constructor.
class WizardPagesSkipping : public WizardPages
{
protected:
    WizardPagesSkipping()
        : WizardPages({QStringLiteral("CS_SKIPDELIVERYWITHOUTCHOICE=1"), QStringLiteral("CS_SKIPPAYMENTWITHOUTCHOICE=1")})
    {
    }
};

TEST_F(WizardPagesSkipping, PagesWithNothingToChooseAnswerAtOnce)
{
    // Builds a fetch function that ignores its arguments and returns the fixed XML, so each
    // manager sees exactly one method.
    const auto answer = [](const char *xml) { return [xml](auto...) { return QString::fromLatin1(xml); }; };
    DeliveryMethodManager().Fetch = answer("<Data><DeliveryMethods><DeliveryMethod><ID>1</ID><Name>Post</Name>"
                                           "<DeliveryKind>1</DeliveryKind></DeliveryMethod></DeliveryMethods></Data>");
    // With one post method and skipping on, the page answers without showing: Next forward, Back
    // backward.
    EXPECT_EQ(m_wizard->Shipping().RunPage(OWForward), OWNext);
    EXPECT_EQ(m_wizard->Shipping().RunPage(OWBackward), OWBack);
    PaymentMethodManager().Fetch = answer("<Data><PaymentMethods><PaymentMethod><ID>1</ID><Name>Rechnung</Name>"
                                          "<PaymentMethodKind><ID>1</ID></PaymentMethodKind></PaymentMethod>"
                                          "</PaymentMethods></Data>");
    EXPECT_EQ(m_wizard->Payment().RunPage(OWForward), OWNext);

    // One pickup method, or one direct debit, still shows the page.
    DeliveryMethodManager().Fetch = answer("<Data><DeliveryMethods><DeliveryMethod><ID>3</ID><Name>Abholung</Name>"
                                           "<DeliveryKind>2</DeliveryKind></DeliveryMethod></DeliveryMethods></Data>");
    TDOWShipping &shipping = m_wizard->Shipping();
    // An abort proves the page was shown, since a skipped page never runs the lambda.
    EXPECT_EQ(RunShown(shipping, OWForward, [&] { shipping.AbortButton()->click(); }), OWAbort);
    // The payment manager is marked for reloading before its fetch is replaced, so the next run
    // uses the direct debit answer.
    PaymentMethodManager().SetReload();
    PaymentMethodManager().Fetch = answer("<Data><PaymentMethods><PaymentMethod><ID>2</ID><Name>Lastschrift</Name>"
                                          "<PaymentMethodKind><ID>3</ID></PaymentMethodKind></PaymentMethod>"
                                          "</PaymentMethods></Data>");
    TDOWPayment &payment = m_wizard->Payment();
    EXPECT_EQ(RunShown(payment, OWForward, [&] { payment.AbortButton()->click(); }), OWAbort);
}

TEST_F(WizardPages, PaymentShowsTheFieldsOfTheMethodAndChecksThem)
{
    TBoxAnswers boxes(QMessageBox::Ok);
    TDOWPayment &page = m_wizard->Payment();
    // A fixed date keeps the expiry check independent of the day the test runs.
    page.Today = QDate(2026, 5, 20);
    bool bankForDebit = false, cardForDebit = true, cardForCard = false;
    QStringList failedBank;
    const int result = RunShown(page, OWForward, [&] {
        // Index 3, cash on delivery, carries its 4.5 fee in its text.
        EXPECT_EQ(page.MethodBox()->itemText(3), QStringLiteral("Nachnahme (%1)").arg(FormatAmount(4.5)));
        page.MethodBox()->setCurrentIndex(1); // direct debit
        bankForDebit = page.BankPanel()->isVisible();
        cardForDebit = page.CardPanel()->isVisible();
        // Empty bank fields refuse Next; the holder and IBAN are reported.
        page.NextButton()->click();
        failedBank = page.FailedFields();
        page.MethodBox()->setCurrentIndex(2); // card
        cardForCard = page.CardPanel()->isVisible();
        Type(page, "ccName", QStringLiteral("Erika Muster"));
        Type(page, "ccNumber", QStringLiteral("4111111111111112"));
        Type(page, "ccCSC", QStringLiteral("123"));
        Child<QComboBox>(page, "ccExpMonth")->setCurrentIndex(12);
        Child<QComboBox>(page, "ccExpYear")->setCurrentIndex(1);
        page.NextButton()->click(); // wrong check digit: text 24080
        EXPECT_TRUE(page.isVisible());
        // The same number with spaces is expected to pass, so the check ignores the spaces.
        Type(page, "ccNumber", QStringLiteral("4111 1111 1111 1111"));
        page.NextButton()->click();
    });
    EXPECT_EQ(result, OWNext);
    EXPECT_TRUE(bankForDebit);
    EXPECT_FALSE(cardForDebit);
    EXPECT_TRUE(cardForCard);
    EXPECT_EQ(failedBank, (QStringList{QStringLiteral("bankHolder"), QStringLiteral("bankIban")}));
    // Only the check digit error opened a box; the refused bank fields opened none.
    EXPECT_EQ(boxes.Texts, QStringList{Languages().Text(24080)});
    // The card method chosen last has kind 4.
    EXPECT_EQ(page.SelectedMethod()->Kind, 4);
}

// The card pictures of the program folder: the cards over the card fields, beside the security
// code the picture of where the code stands on a card of that kind.
TEST_F(WizardPages, PaymentShowsTheCardPicturesOfTheProgramFolder)
{
    // Writes four 40 by 24 pictures into img of the program folder. Their width identifies the
    // security code picture further down.
    ASSERT_TRUE(QDir().mkpath(m_env.Folders().InstallFolder() + QStringLiteral("img")));
    for (const char *name : {"mastervisa.bmp", "cc1.bmp", "cc2.bmp", "cc3.bmp"}) {
        QImage picture(40, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        ASSERT_TRUE(picture.save(m_env.Folders().InstallFolder() + QStringLiteral("img/") + QString::fromLatin1(name)));
    }
    struct TCase
    {
        int kind;
        const char *picture;
    };
    // Kinds 4 and 5 map to cc1, 6 and 11 to cc2, and 7 to cc3.
    for (const TCase &c : {TCase{4, "img/cc1.bmp"}, TCase{5, "img/cc1.bmp"}, TCase{6, "img/cc2.bmp"},
                           TCase{11, "img/cc2.bmp"}, TCase{7, "img/cc3.bmp"}})
        EXPECT_EQ(TDOWPayment::CscPictureName(c.kind), QString::fromLatin1(c.picture)) << c.kind;

    TDOWPayment &page = m_wizard->Payment();
    bool cardsForInvoice = true, cardsForCard = false, cscForCard = false;
    RunShown(page, OWForward, [&] {
        page.MethodBox()->setCurrentIndex(0); // invoice
        // isVisibleTo asks whether the picture would be visible within the page, regardless of the
        // page window's own state.
        cardsForInvoice = page.CardPicture()->isVisibleTo(&page);
        page.MethodBox()->setCurrentIndex(2); // card with security code
        cardsForCard = page.CardPicture()->isVisibleTo(&page) && !page.CardPicture()->pixmap().isNull();
        // A width of 40 shows the loaded picture is one of the files written above.
        cscForCard = page.CscPicture()->isVisibleTo(&page) && page.CscPicture()->pixmap().width() == 40;
        page.AbortButton()->click();
    });
    EXPECT_FALSE(cardsForInvoice);
    EXPECT_TRUE(cardsForCard);
    EXPECT_TRUE(cscForCard);
}

// Right after the storefront locator the shipping page selects the first method of the way chosen
// there, once; the customer's own choice stays afterwards.
TEST_F(WizardPages, StorefrontChoicePreselectsTheDeliveryMethodOnce)
{
    bool chosen = true;
    // std::exchange returns true once and leaves false. The link therefore reports the storefront
    // choice a single time, until the test sets chosen again.
    m_wizard->Link().TakeStorefrontChosen = [&] { return std::exchange(chosen, false); };
    m_wizard->Link().StorefrontRetrievalKind = 1;
    TDOWShipping &page = m_wizard->Shipping();
    int first = -1, second = -1, third = -1;
    RunShown(page, OWForward, [&] {
        first = page.MethodBox()->currentIndex();
        page.MethodBox()->setCurrentIndex(1);
        page.NextButton()->click();
    });
    RunShown(page, OWForward, [&] {
        second = page.MethodBox()->currentIndex();
        page.AbortButton()->click();
    });
    // Re-arming the flag with kind 2 makes the next run preselect again, now the pickup method at
    // index 2.
    chosen = true;
    m_wizard->Link().StorefrontRetrievalKind = 2;
    RunShown(page, OWForward, [&] {
        third = page.MethodBox()->currentIndex();
        page.AbortButton()->click();
    });
    EXPECT_EQ(first, 0);  // by mail: the first method by mail, not the list's pickup default
    EXPECT_EQ(second, 1); // the customer's change stays
    EXPECT_EQ(third, 2);  // pickup
}

// "Brenner A" offers two speeds and every other writer only "Max". The page starts on the first
// writer, so two speeds are expected.
struct TFakeWriters : ICDWriterList
{
    QStringList Writers() override { return {QStringLiteral("Brenner A"), QStringLiteral("Brenner B")}; }
    QStringList Speeds(const QString &writer) override
    {
        return writer == QLatin1String("Brenner A") ? QStringList{QStringLiteral("8 x"), QStringLiteral("Max")}
                                                    : QStringList{QStringLiteral("Max")};
    }
};

TEST_F(WizardPages, TransmissionChoiceOffersTheCdOnlyWithWriters)
{
    TDOWTransmissionChoice &page = m_wizard->TransmissionChoice();
    // No writers and CD orders not configured: the CD choice is disabled and the Internet choice
    // is checked.
    const int withoutWriters = RunShown(page, OWForward, [&] {
        EXPECT_FALSE(page.Cd()->isEnabled());
        EXPECT_TRUE(page.Internet()->isChecked());
        EXPECT_FALSE(page.Writers()->isEnabled());
        page.NextButton()->click();
    });
    EXPECT_EQ(withoutWriters, OWNext);

    // Both the setting and a writer list must be present before the CD choice is enabled.
    m_env.Configure({QStringLiteral("CS_ALLOWCDORDER=1")});
    TFakeWriters writers;
    m_wizard->Link().CdWriters = &writers;
    const int withWriters = RunShown(page, OWForward, [&] {
        EXPECT_TRUE(page.Cd()->isEnabled());
        EXPECT_EQ(page.Writers()->count(), 2);
        EXPECT_EQ(page.Speeds()->count(), 2);
        page.Cd()->setChecked(true);
        EXPECT_FALSE(page.Internet()->isChecked());
        EXPECT_TRUE(page.Writers()->isEnabled());
        EXPECT_TRUE(page.Erase()->isEnabled());
        page.NextButton()->click();
    });
    EXPECT_EQ(withWriters, OWNext);
    EXPECT_TRUE(page.CdChosen());
    // The link is cleared before the local writer list goes out of scope, so the wizard keeps no
    // pointer into it.
    m_wizard->Link().CdWriters = nullptr;
}

TEST_F(WizardPages, TermsMustBeAcceptedAndOpenOnlyTheConfiguredAddress)
{
    // Only a terms address is configured; there is no privacy address.
    m_env.Folders().WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                              "<DATA><SETTINGS><CS_AGBURL VALUE=\"https://kivo.example.org/agb.html\"/>"
                              "</SETTINGS></DATA>");
    m_env.Configure({QStringLiteral("CS_AGBCONFIRMATIONMODE=3")});
    TDOWAGBConfirmation &page = m_wizard->AGBConfirmation();
    QStringList opened;
    page.OpenAddress = [&](const QString &address) {
        opened.append(address);
        return true;
    };
    page.SetMode(3);
    EXPECT_EQ(page.Mode(), 1); // no privacy address: only the terms
    bool nextBefore = true, dsbShown = true;
    const int result = RunShown(page, OWForward, [&] {
        // Next stays disabled until the terms are accepted. btnShowAGB hands the configured
        // address to OpenAddress, which only records it here.
        nextBefore = page.NextButton()->isEnabled();
        dsbShown = page.AcceptDSB()->isVisible();
        Child<QPushButton>(page, "btnShowAGB")->click();
        page.AcceptAGB()->setChecked(true);
        page.NextButton()->click();
    });
    EXPECT_EQ(result, OWNext);
    EXPECT_FALSE(nextBefore);
    EXPECT_FALSE(dsbShown);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://kivo.example.org/agb.html")});
}

} // namespace

namespace {

TEST_F(WizardPages, WindowShopIsPreselectedByItsExactNumber)
{
    // Ids 123 and 12 share a prefix, and 123 comes first. A window number of 12 must select
    // "Richtig" by the exact id.
    m_env.Folders().WriteFile(QStringLiteral("data/net/Haendler.inf"),
                              "[1]\r\nid=123\r\nname=Falsch\r\nzip=10000\r\ncity=A\r\n"
                              "[2]\r\nid=12\r\nname=Richtig\r\nzip=20000\r\ncity=B\r\n");
    TBoxAnswers boxes(QMessageBox::Ok);
    TDOWShipping &page = m_wizard->Shipping();
    struct TCase
    {
        int windowShop;
        QString selected; // empty: none
        int windowShopAfter;
    };
    // An unknown number selects no shop and resets the link's window number to 0.
    for (const TCase &c : {TCase{12, QStringLiteral("Richtig"), 12}, TCase{9, QString(), 0}}) {
        m_wizard->Link().WindowShopNumber = c.windowShop;
        QString selected;
        RunShown(page, OWForward, [&] {
            page.MethodBox()->setCurrentIndex(0); // post: the shop panel hides
            // Switching to post and back to pickup makes the page look up the window's shop again.
            page.MethodBox()->setCurrentIndex(2); // pickup: the window's shop is looked up
            selected = page.SelectedShop() ? page.SelectedShop()->Name : QString();
            page.AbortButton()->click();
        });
        EXPECT_EQ(selected, c.selected) << c.windowShop;
        EXPECT_EQ(m_wizard->Link().WindowShopNumber, c.windowShopAfter) << c.windowShop;
    }
}

} // namespace

namespace {

// Enter as the customer presses it: to the widget with the keyboard focus (the page itself when none).
void PressEnter(QWidget &page)
{
    // Falls back to the page when nothing has focus, and sends both press and release as a real
    // key would.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &page;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// A voucher that grants free shipping ("SHIPPINGFEE" 1) and nothing else.
void UseFreeShippingVoucher()
{
    // Clearing first keeps an earlier test's voucher from staying active.
    ResetVoucherManager();
    std::unique_ptr<TVoucher> voucher = TVoucher::FromAnswer(QStringLiteral(
        "<DATA><VOUCHER><CLASS USECASE=\"1\">5</CLASS><ID>9005</ID><VALID>1</VALID>"
        "<ORDER><SHIPPINGFEE>1</SHIPPINGFEE></ORDER></VOUCHER></DATA>"));
    // An ASSERT in a void helper returns only from the helper, so the caller checks Active()
    // itself.
    ASSERT_TRUE(voucher);
    VoucherManager().SetVoucher(std::move(voucher), QStringLiteral("VERSAND"), QStringLiteral("1"));
}

TEST_F(WizardPages, VoucherWithFreeShippingPricesTheMethodsWithTheReducedFee)
{
    // The demo's post (fee 10) and express (fee 11) methods: full and reduced price of their fees.
    struct TCase
    {
        int method;
        int feeId;
        double price, reduced;
        QString name;
    };
    // Post uses fee 10, full 3.95 and reduced 0; express uses fee 11, full 6.90 and reduced 2.95.
    // The full products are 9010 and 9011, the reduced ones 9110 and 9111.
    const TCase cases[] = {{0, 10, 3.95, 0, QStringLiteral("Versand mit der Post (%1)")},
                           {1, 11, 6.90, 2.95, QStringLiteral("Expressversand (%1)")}};
    // Clearing leaves only these two fees to price the methods.
    Fees().Clear();
    for (const TCase &c : cases) {
        auto fee = std::make_unique<TFee>();
        fee->FeeId = c.feeId;
        fee->FeePrice = c.price;
        fee->FeeProductId = QString::number(9000 + c.feeId);
        fee->AntiPrice = c.reduced;
        fee->AntiProductId = QString::number(9100 + c.feeId);
        Fees().Add(std::move(fee));
    }
    // Resets the voucher manager whenever the test leaves, including after a failed ASSERT.
    const TScopeGuard dropVoucher([] { ResetVoucherManager(); });
    UseFreeShippingVoucher();
    ASSERT_TRUE(VoucherManager().Active());
    TDOWShipping &page = m_wizard->Shipping();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.feeId);
        QString shown;
        const int result = RunShown(page, OWForward, [&] {
            shown = page.MethodBox()->itemText(c.method);
            page.MethodBox()->setCurrentIndex(c.method);
            page.NextButton()->click();
        });
        EXPECT_EQ(result, OWNext);
        // With the voucher active the text shows the reduced price, for example "Expressversand
        // (...)" with 2.95 formatted by FormatAmount.
        EXPECT_EQ(shown, c.name.arg(FormatAmount(c.reduced)));
        // What the transmission sends: the reduced price, the reduced fee's product, the name with its price.
        const TOWOrderChoices choices = m_wizard->Choices();
        EXPECT_TRUE(choices.VoucherGrantsShipping);
        TTransmissionOrder order;
        // Turns the wizard's choices into the order that is sent; its fee, product id and name
        // must all follow the reduced fee.
        FillTransmissionOrder(choices, order);
        EXPECT_EQ(order.Shipping.Fee, c.reduced);
        EXPECT_EQ(order.Shipping.FeeProductId, QString::number(9100 + c.feeId));
        EXPECT_EQ(order.Shipping.Name, c.name.arg(FormatAmount(c.reduced)));
    }
    // After both runs the voucher is marked applied.
    EXPECT_TRUE(VoucherManager().Voucher()->Applied);
}

TEST_F(WizardPages, MethodNameCarriesThePriceTheOrderPays)
{
    // Without a voucher the full 3.95 is paid and appears in the method name.
    Fees().Clear();
    auto fee = std::make_unique<TFee>();
    fee->FeeId = 10;
    fee->FeePrice = 3.95;
    Fees().Add(std::move(fee));
    ResetVoucherManager();
    TDOWShipping &page = m_wizard->Shipping();
    RunShown(page, OWForward, [&] {
        page.MethodBox()->setCurrentIndex(0);
        page.NextButton()->click();
    });
    TTransmissionOrder order;
    FillTransmissionOrder(m_wizard->Choices(), order);
    EXPECT_EQ(order.Shipping.Fee, 3.95);
    EXPECT_EQ(order.Shipping.Name, QStringLiteral("Versand mit der Post (%1)").arg(FormatAmount(3.95)));
}

TEST_F(WizardPages, EnterInTheCitySearchSearchesAndKeepsThePage)
{
    TDOWShipping &page = m_wizard->Shipping();
    bool stayed = false;
    QString found;
    const int result = RunShown(page, OWForward, [&] {
        page.MethodBox()->setCurrentIndex(2); // pickup in a shop
        page.CitySearch()->setFocus();
        page.CitySearch()->setText(QStringLiteral("beisp"));
        // Enter in the search field is expected to run the search and select the shop found, while
        // the page stays open.
        PressEnter(*page.CitySearch());
        stayed = page.isVisible();
        if (const TShop *shop = page.SelectedShop())
            found = shop->City;
        page.AbortButton()->click();
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, OWAbort);
    EXPECT_EQ(found, QStringLiteral("Beispielhausen"));
}

TEST_F(WizardPages, EnterOnTheTermsPageNeverCancelsTheOrder)
{
    m_env.Folders().WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                              "<DATA><SETTINGS><CS_AGBURL VALUE=\"https://kivo.example.org/agb.html\"/>"
                              "</SETTINGS></DATA>");
    m_env.Configure({QStringLiteral("CS_AGBCONFIRMATIONMODE=1")});
    TDOWAGBConfirmation &page = m_wizard->AGBConfirmation();
    page.SetMode(1);
    bool stayed = false;
    const int result = RunShown(page, OWForward, [&] {
        // Before acceptance Enter leaves the page open. After the box is checked, Enter moves on,
        // so the expected answer is OWNext. The abort only runs if Enter left the page open.
        PressEnter(page);
        stayed = page.isVisible();
        if (!stayed)
            return;
        page.AcceptAGB()->setChecked(true);
        PressEnter(page);
        if (page.isVisible())
            page.AbortButton()->click();
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, OWNext);
}

TEST_F(WizardPages, TermsAreShownInTheProgramsOwnWindow)
{
    m_env.Folders().WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                              "<DATA><SETTINGS><CS_AGBURL VALUE=\"https://kivo.example.org/agb.html\"/>"
                              "<CS_DSBURL VALUE=\"file:///etc/passwd\"/></SETTINGS></DATA>");
    m_env.Configure({QStringLiteral("CS_AGBCONFIRMATIONMODE=3")});
    // The terms window is expected to show this file's text after the browser fails to open the
    // address.
    m_env.Folders().WriteFile(QStringLiteral("data/net/agb.html"),
                              "<html><body><h1>Allgemeine Geschaeftsbedingungen</h1></body></html>");
    TDOWAGBConfirmation &page = m_wizard->AGBConfirmation();
    QStringList opened, informed;
    page.OpenAddress = [&](const QString &address) {
        opened.append(address);
        return false; // no browser on this machine
    };
    page.Inform = [&](const QString &text) { informed.append(text); };
    page.SetMode(3);
    QString shown;
    int polls = 0;
    // Polls every 10 ms while the terms window's modal loop runs, reads its text and accepts it.
    // After 500 polls without a window it stops.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        ++polls;
        auto *window = qobject_cast<TDAGBWindow *>(QApplication::activeModalWidget());
        if (window) {
            shown = window->Browser()->toPlainText();
            window->accept();
        } else if (polls > 500) {
            closer.stop(); // no window came: the expectations below report it
        }
    });
    const int result = RunShown(page, OWForward, [&] {
        closer.start();
        Child<QPushButton>(page, "btnShowAGB")->click();
        // Stopped before the privacy button, whose failed address is only reported through Inform.
        closer.stop();
        Child<QPushButton>(page, "btnShowDSB")->click();
        page.AbortButton()->click();
    });
    EXPECT_EQ(result, OWAbort);
    EXPECT_TRUE(shown.contains(QStringLiteral("Allgemeine Geschaeftsbedingungen"))) << shown.toStdString();
    // The privacy address opens nowhere: the customer is told where to find it.
    EXPECT_EQ(opened, QStringList{QStringLiteral("file:///etc/passwd")});
    ASSERT_EQ(informed.size(), 1);
    EXPECT_TRUE(informed[0].contains(QStringLiteral("file:///etc/passwd")));
}

} // namespace
