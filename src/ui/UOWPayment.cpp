/*
 * Runs the payment step of the order wizard: it lists the payment methods that fit the customer's
 * country, the delivery country and the chosen shipping method, and shows the card panel or the
 * bank panel the selected method needs. PreparePage rebuilds the list on each entry and reads the
 * customer, delivery and shipping pages through the wizard, so their choices must already be made.
 * MethodChanged runs on each change of the method box and sets which panels, rows and pictures are
 * visible. Card, Bank and CardBank read the fields back by object name. NextResult checks the
 * visible form and either moves on or keeps the page.
 */
#include "ui/UOWPayment.h"

#include "catalogue/UPriceCalculation.h"
#include "frame/UIndividualization.h"
#include "frame/UProgramPictures.h"
#include "platform/URegistry.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWShipping.h"
#include "ui/UOWWizard.h"
#include "wizard/UDeliveryMethod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// Entry 0 is the placeholder and the given items follow it, so index 0 means "nothing chosen" and
// any real choice has index 1 or more; Card relies on this when it leaves the text empty for index
// 0.
QComboBox *DateList(QWidget *parent, const QString &name, const QString &placeholder, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItem(placeholder);
    box->addItems(items);
    // "Month" and "Year" name the lists; a bare "-" names nothing (the label before it does).
    if (placeholder != QLatin1String("-"))
        box->setAccessibleName(placeholder);
    return box;
}

// Each month is padded to two digits, so 3 becomes "03"; behind DateList's placeholder, month m
// lands at index m.
QStringList Months()
{
    QStringList months;
    for (int m = 1; m <= 12; ++m)
        months.append(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    return months;
}

} // namespace

TDOWPayment::TDOWPayment(TOWWizard &wizard, QWidget *parent) : TDOWBasic(wizard, QStringLiteral("Payment"), parent)
{
    setObjectName(QStringLiteral("TDOWPayment"));
    SetCaption(QStringLiteral("Zahlung"), QStringLiteral("Wie möchten Sie bezahlen?"));
    // Taken once when the page is built; CheckCard compares the expiry with it, so tests can set
    // it to a fixed day before NextResult.
    Today = QDate::currentDate();
    auto *layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    m_methods = new QComboBox(Body());
    m_methods->setObjectName(QStringLiteral("cbPaymentMethod"));
    m_methods->setAccessibleName(windowTitle()); // the page's caption names its one list
    layout->addWidget(m_methods);
    m_hint = new QLabel(Body());
    m_hint->setObjectName(QStringLiteral("lblPaymentHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    // For the current year Y, expiry offers Y up to Y+12 (13 entries, ascending), and issue offers
    // Y down to Y-6 (7 entries, newest first).
    const int year = Today.year();
    QStringList expiryYears, issueYears;
    for (int y = year; y <= year + 12; ++y)
        expiryYears.append(QString::number(y));
    for (int y = year; y >= year - 6; --y)
        issueYears.append(QString::number(y));

    m_card = new QWidget(Body());
    m_card->setObjectName(QStringLiteral("cardPanel"));
    auto *card = new QFormLayout(m_card);
    m_cardPicture = new QLabel(m_card);
    m_cardPicture->setObjectName(QStringLiteral("imgCards"));
    card->addRow(m_cardPicture);
    card->addRow(QStringLiteral("Karteninhaber"), Edit(m_card, QStringLiteral("ccName")));
    card->addRow(QStringLiteral("Kartennummer"), Edit(m_card, QStringLiteral("ccNumber")));
    auto *expiry = new QHBoxLayout;
    // The placeholders come from the text table when those entries are non-empty; otherwise the
    // German words are used.
    expiry->addWidget(DateList(m_card, QStringLiteral("ccExpMonth"), Text(24047).isEmpty() ? QStringLiteral("Monat") : Text(24047), Months()));
    expiry->addWidget(DateList(m_card, QStringLiteral("ccExpYear"), Text(24048).isEmpty() ? QStringLiteral("Jahr") : Text(24048), expiryYears));
    card->addRow(QStringLiteral("Gültig bis"), expiry);
    // Groups the issue month and year so MethodChanged can show or hide them as one row, only for
    // methods with RequireCCValidFrom.
    m_issue = new QWidget(m_card);
    auto *issue = new QHBoxLayout(m_issue);
    issue->setContentsMargins(0, 0, 0, 0);
    issue->addWidget(new QLabel(QStringLiteral("Issue date: Month:"), m_issue));
    issue->addWidget(DateList(m_issue, QStringLiteral("ccIssueMonth"), QStringLiteral("-"), Months()));
    issue->addWidget(new QLabel(QStringLiteral("Year:"), m_issue));
    issue->addWidget(DateList(m_issue, QStringLiteral("ccIssueYear"), QStringLiteral("-"), issueYears));
    card->addRow(m_issue);
    m_issueNumber = Edit(m_card, QStringLiteral("ccIssueNr"));
    card->addRow(QStringLiteral("Issue Nr:"), m_issueNumber);
    m_csc = Edit(m_card, QStringLiteral("ccCSC"));
    // m_csc is stored as a QWidget, but Edit created it as a QLineEdit, so this cast holds; the
    // code is limited to five characters.
    static_cast<QLineEdit *>(m_csc)->setMaxLength(5);
    m_cscPicture = new QLabel(m_card);
    m_cscPicture->setObjectName(QStringLiteral("imgCSC"));
    auto *csc = new QHBoxLayout;
    csc->addWidget(m_csc);
    csc->addWidget(m_cscPicture);
    // Kept as a member so MethodChanged can hide the label together with the field when the method
    // needs no security code.
    m_cscLabel = new QLabel(QStringLiteral("Please provide the CSC number:"), m_card);
    card->addRow(m_cscLabel, csc);
    card->addRow(QStringLiteral("Bank"), Edit(m_card, QStringLiteral("ccBank")));
    layout->addWidget(m_card);

    m_bank = new QWidget(Body());
    m_bank->setObjectName(QStringLiteral("bankPanel"));
    auto *bank = new QFormLayout(m_bank);
    bank->addRow(QStringLiteral("Kontoinhaber"), Edit(m_bank, QStringLiteral("bankHolder")));
    QLineEdit *iban = Edit(m_bank, QStringLiteral("bankIban"));
    iban->setMaxLength(42); // 34 characters in groups of four
    iban->setPlaceholderText(QStringLiteral("DE00 0000 0000 0000 0000 00"));
    bank->addRow(QStringLiteral("IBAN"), iban);
    QLineEdit *bic = Edit(m_bank, QStringLiteral("bankBic"));
    bic->setMaxLength(14);
    bank->addRow(QStringLiteral("BIC"), bic);
    bank->addRow(QStringLiteral("Bank"), Edit(m_bank, QStringLiteral("bankName")));
    // The older fields, for dealers whose service still wants them (CS_DEBITACCOUNTNUMBER).
    bank->addRow(QStringLiteral("Kontonummer"), Edit(m_bank, QStringLiteral("bankAccount")));
    bank->addRow(QStringLiteral("Bankleitzahl"), Edit(m_bank, QStringLiteral("bankCode")));
    layout->addWidget(m_bank);
    layout->addStretch(1);
    // The refill in PreparePage blocks this signal and then calls MethodChanged once itself, so
    // the panels update only after the list is complete.
    connect(m_methods, &QComboBox::currentIndexChanged, this, [this] { MethodChanged(); });
}

// Card, Bank, ClearCardAndBank and the check's ControlNames find each field again by the name
// given here, so renaming a field means changing those places too.
QLineEdit *TDOWPayment::Edit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// A box index maps to the same m_list index because PreparePage adds exactly one item per entry,
// in list order; -1 or an index outside the list gives null.
const TPaymentMethod *TDOWPayment::SelectedMethod() const
{
    const int i = m_methods->currentIndex();
    return i >= 0 && i < m_list.size() ? &m_list.at(i) : nullptr;
}

void TDOWPayment::ClearCardAndBank()
{
    // Clearing goes by name prefix, so any line edit whose name starts with "cc" or "bank" is
    // emptied, hidden ones included; the four date lists then go back to their placeholder at
    // index 0.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        if (e->objectName().startsWith(QLatin1String("cc")) || e->objectName().startsWith(QLatin1String("bank")))
            e->clear();
    for (const char *name : {"ccExpMonth", "ccExpYear", "ccIssueMonth", "ccIssueYear"})
        findChild<QComboBox *>(QString::fromLatin1(name))->setCurrentIndex(0);
}

TCardForm TDOWPayment::Card() const
{
    const auto edit = [this](const char *name) { return findChild<QLineEdit *>(QString::fromLatin1(name))->text(); };
    const auto box = [this](const char *name) { return findChild<QComboBox *>(QString::fromLatin1(name)); };
    TCardForm f;
    f.Name = edit("ccName");
    f.Number = edit("ccNumber");
    // isHidden reads the field's own flag, so a method without RequireCSC yields an empty code
    // even if text is still typed in the hidden field.
    f.Csc = m_csc->isHidden() ? QString() : edit("ccCSC");
    f.IssueNumber = edit("ccIssueNr");
    f.ExpMonth = box("ccExpMonth")->currentIndex();
    f.ExpYear = box("ccExpYear")->currentIndex();
    // Example: index 3 in the month list gives "03"; index 0, the placeholder, gives an empty text
    // while ExpMonth stays 0.
    f.ExpMonthText = f.ExpMonth > 0 ? box("ccExpMonth")->currentText() : QString();
    f.ExpYearText = f.ExpYear > 0 ? box("ccExpYear")->currentText() : QString();
    f.IssueMonth = box("ccIssueMonth")->currentIndex();
    f.IssueYear = box("ccIssueYear")->currentIndex();
    return f;
}

QString TDOWPayment::CardBank() const
{
    return findChild<QLineEdit *>(QStringLiteral("ccBank"))->text();
}

TBankForm TDOWPayment::Bank() const
{
    const auto edit = [this](const char *name) { return findChild<QLineEdit *>(QString::fromLatin1(name))->text(); };
    return TBankForm{edit("bankName"), edit("bankAccount"), edit("bankHolder"), edit("bankCode"),
                     edit("bankIban"), edit("bankBic")};
}

bool TDOWPayment::PreparePage()
{
    // The account number and bank code rows show only when CS_DEBITACCOUNTNUMBER is set;
    // setRowVisible hides each label along with its field.
    if (auto *bank = qobject_cast<QFormLayout *>(m_bank->layout())) {
        const bool older = Individualization().CS_DEBITACCOUNTNUMBER;
        for (const char *name : {"bankAccount", "bankCode"})
            bank->setRowVisible(findChild<QLineEdit *>(QString::fromLatin1(name)), older);
    }
    // Source is the customer's country number, or 0 without a country; destination stays the same
    // unless a separate delivery is checked and that page has a country.
    const TCountryDefinition *customer = m_wizard.Customer().Country();
    const int source = customer ? customer->CountryNumber : 0;
    int destination = source;
    if (m_wizard.Customer().SeparateDelivery()->isChecked() && m_wizard.Delivery().Country())
        destination = m_wizard.Delivery().Country()->CountryNumber;
    const TDeliveryMethod *delivery = m_wizard.Shipping().SelectedMethod();
    TPaymentMethodManager &manager = PaymentMethodManager();
    // Without a selected shipping method the list is loaded for delivery ID 0.
    m_list = manager.Load(source, destination, delivery ? delivery->ID : 0);
    {
        // Signals are blocked so clearing and refilling do not run MethodChanged on a half-built
        // list; LoadControl then restores the remembered choice, and the first entry is the
        // fallback.
        QSignalBlocker block(m_methods);
        m_methods->clear();
        for (const TPaymentMethod &m : m_list)
            m_methods->addItem(MethodText(m.Name, FormatAmount(m.HandlingCost())));
        LoadControl(m_methods);
        if (m_methods->currentIndex() < 0 && m_methods->count() > 0)
            m_methods->setCurrentIndex(0);
    }
    // With exactly one method, and skipping allowed both by the manager and by
    // CS_SKIPPAYMENTWITHOUTCHOICE, the page is skipped; the box is already filled and set, so
    // SelectedMethod still returns that one method, but LoadValues and MethodChanged are not run.
    if (manager.SkipAllowed() && Individualization().CS_SKIPPAYMENTWITHOUTCHOICE && m_list.size() == 1)
        return false;
    LoadValues();
    MethodChanged();
    return true;
}

// Each part follows one flag of the method: card panel IsCreditCard, bank panel Kind 3, issue date
// RequireCCValidFrom, issue number Kind 7, security code RequireCSC; with no method all of them
// hide.
void TDOWPayment::MethodChanged()
{
    const TPaymentMethod *m = SelectedMethod();
    m_hint->setText(m ? MethodText(m->Description, FormatAmount(m->HandlingCost())) : QString());
    m_card->setVisible(m && m->IsCreditCard);
    m_bank->setVisible(m && m->Kind == 3);
    m_issue->setVisible(m && m->RequireCCValidFrom);
    m_issueNumber->setVisible(m && m->Kind == 7);
    // The issue number's form label needs its own toggle; isVisibleTo(m_card) reads the field's
    // state relative to the card panel, so it holds even while the panel itself is hidden.
    if (QWidget *label = static_cast<QFormLayout *>(m_card->layout())->labelForField(m_issueNumber))
        label->setVisible(m_issueNumber->isVisibleTo(m_card));
    m_csc->setVisible(m && m->RequireCSC);
    m_cscLabel->setVisible(m && m->RequireCSC);
    ShowCardPictures(m);
}

QString TDOWPayment::CscPictureName(int kind)
{
    switch (kind) {
    case 6:
    case 11:
        return QStringLiteral("img/cc2.bmp");
    case 7:
        return QStringLiteral("img/cc3.bmp");
    // Any other kind, including the 0 that ShowCardPictures passes when no method is selected,
    // uses the first picture.
    default:
        return QStringLiteral("img/cc1.bmp");
    }
}

void TDOWPayment::ShowCardPictures(const TPaymentMethod *method)
{
    // The picture is looked up only when wanted; the label hides whenever the pixmap is null (not
    // wanted, no file found, or the load failed), so no empty space is left behind.
    const auto show = [](QLabel *label, const QString &name, bool wanted) {
        const QString file = wanted ? ProgramPicture(name) : QString();
        const QPixmap picture = file.isEmpty() ? QPixmap() : QPixmap(file);
        label->setPixmap(picture);
        label->setVisible(!picture.isNull());
    };
    const bool card = method && method->IsCreditCard;
    show(m_cardPicture, QStringLiteral("img/mastervisa.bmp"), card);
    // When method is null, card is false, so the && stops before method->RequireCSC is read.
    show(m_cscPicture, CscPictureName(method ? method->Kind : 0), card && method->RequireCSC);
}

int TDOWPayment::NextResult()
{
    // Before the check, a selected year entry whose text has two characters is replaced in place
    // with FullYear's result, so the check and later reads see the converted text.
    for (const char *name : {"ccExpYear", "ccIssueYear"}) {
        QComboBox *box = findChild<QComboBox *>(QString::fromLatin1(name));
        if (box->currentIndex() > 0 && box->currentText().size() == 2)
            box->setItemText(box->currentIndex(), FullYear(box->currentText()));
    }
    const TPaymentMethod *m = SelectedMethod();
    if (!m)
        return 0;
    // Methods that are neither Kind 3 nor credit cards run no check, and r keeps its default
    // state.
    TCheckResult r;
    if (m->Kind == 3)
        r = CheckBank(Bank(), Individualization().CS_DEBITACCOUNTNUMBER);
    else if (m->IsCreditCard)
        r = CheckCard(*m, Card(), Today);
    if (r.Passed())
        return OWNext;
    // A failure with a message shows a warning and focuses the first named control; a failure
    // without a message only marks the named controls through ShowHints. Both keep the page by
    // returning 0.
    if (r.MessageText != 0) {
        QMessageBox::warning(this, windowTitle(), Text(r.MessageText));
        if (!r.ControlNames.isEmpty())
            if (QWidget *w = findChild<QWidget *>(r.ControlNames.first()))
                w->setFocus();
        return 0;
    }
    ShowHints(r.ControlNames);
    return 0;
}
