// The order wizard without a mouse: every field is named by its label (screen readers find it, and
// the page can say which fields are missing), Tab goes through a page from top to bottom, and
// "weiter" with fields left empty names them and puts the cursor on the first.

#include "wizard_support.h"

#include "service/ServiceTest_support.h"

#include "catalogue/UFee.h"
#include "ui/UOWAGBConfirmation.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWPayment.h"
#include "ui/UOWShipping.h"
#include "ui/UOWTransmissionChoice.h"
#include "ui/UOWWizard.h"
#include "platform/UCDWriterList.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

struct TOneWriter : ICDWriterList
{
    QStringList Writers() override { return {QStringLiteral("stdio:/tmp/none.iso")}; }
    QStringList Speeds(const QString &) override { return {QStringLiteral("Max")}; }
};

class WizardKeyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseDemoLists(m_env.Folders().DataFolder());
        m_wizard = std::make_unique<TOWWizard>(&m_owner, TOWWindowLink{});
    }
    void TearDown() override
    {
        m_wizard.reset();
        ResetWizardLists();
        ResetFees();
    }

    static bool IsField(const QWidget *w) { return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w); }

    // What a screen reader would call the field: its accessible name, else its buddy label's text.
    static QString NameOf(const QWidget &page, const QWidget *field)
    {
        if (!field->accessibleName().isEmpty())
            return field->accessibleName();
        for (const QLabel *label : page.findChildren<QLabel *>())
            if (label->buddy() == field)
                return label->text();
        return QString();
    }

    // Checks the shown page: named fields, buttons and page, and a tab chain from top to bottom.
    static void CheckShownPage(QWidget &page, const char *what)
    {
        SCOPED_TRACE(what);
        EXPECT_FALSE(page.accessibleName().isEmpty());
        for (const QWidget *w : page.findChildren<QWidget *>()) {
            if (!w->isVisibleTo(&page) || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            if (IsField(w) && !qobject_cast<const QComboBox *>(w->parentWidget())) {
                EXPECT_FALSE(NameOf(page, w).trimmed().isEmpty()) << w->objectName().toStdString();
            }
            if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
                EXPECT_FALSE(b->text().isEmpty() && b->accessibleName().isEmpty()) << w->objectName().toStdString();
            }
        }
        // Follow Tab from the page through every field it reaches, back to where it started.
        QList<QWidget *> chain;
        QWidget *w = page.nextInFocusChain();
        for (int guard = 0; w != &page && guard < 1000; ++guard, w = w->nextInFocusChain())
            if (IsField(w) && w->isVisibleTo(&page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                !qobject_cast<const QComboBox *>(w->parentWidget()))
                chain.append(w);
        for (int i = 1; i < chain.size(); ++i) {
            const QPoint before = chain.at(i - 1)->mapTo(&page, QPoint(0, 0));
            const QPoint after = chain.at(i)->mapTo(&page, QPoint(0, 0));
            const bool downwards = after.y() > before.y() || (after.y() == before.y() && after.x() > before.x());
            EXPECT_TRUE(downwards) << chain.at(i - 1)->objectName().toStdString() << " before "
                                   << chain.at(i)->objectName().toStdString();
        }
    }

    TServiceTestEnvironment m_env{QStringList{}};
    QWidget m_owner;
    std::unique_ptr<TOWWizard> m_wizard;
};

} // namespace

TEST_F(WizardKeyboard, EveryFieldHasANameAndTabGoesFromTopToBottom)
{
    TBoxAnswers boxes(QMessageBox::Ok);
    int checked = 0;
    const auto check = [&](TDOWFrame &page, const char *what, const std::function<void()> &before = {}) {
        RunShown(page, OWForward, [&] {
            if (before)
                before();
            CheckShownPage(page, what);
            ++checked;
            page.AbortButton()->click();
        });
    };
    TDOWCustomer &customer = m_wizard->Customer();
    check(customer, "customer");
    check(m_wizard->Shipping(), "delivery method");
    TDOWPayment &payment = m_wizard->Payment();
    for (int method = 0; method < 3; ++method)
        check(payment, "payment", [&] { payment.MethodBox()->setCurrentIndex(method); });
    check(m_wizard->TransmissionChoice(), "transmission");
    EXPECT_EQ(checked, 6);
}

// "weiter" with the address empty kept the page with a bubble on the last field checked (the name,
// halfway down): which fields were missing stayed unsaid.
TEST_F(WizardKeyboard, NextWithEmptyFieldsNamesThemAndGoesToTheFirst)
{
    TDOWCustomer &page = m_wizard->Customer();
    QString missing, focused;
    RunShown(page, OWForward, [&] {
        page.CountryBox()->setCurrentIndex(0);
        for (QLineEdit *edit : page.findChildren<QLineEdit *>())
            edit->clear();
        page.NextButton()->click();
        auto *label = page.findChild<QLabel *>(QStringLiteral("lblMissingFields"));
        if (label && label->isVisible())
            missing = label->text();
        focused = page.focusWidget() ? page.focusWidget()->objectName() : QString();
        page.AbortButton()->click();
    });
    EXPECT_EQ(focused, QStringLiteral("custFirstNameEdt"));
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Bitte ausfüllen oder prüfen: Vorname, Name, Straße, Nr."))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(QStringLiteral("E-Mail"))) << missing.toStdString();
}

// Internet or CD were two boxes that could both be unticked, and a greyed CD box gave no reason.
TEST_F(WizardKeyboard, TransmissionIsAChoiceOfOneAndAGreyedCdSaysWhy)
{
    TDOWTransmissionChoice &page = m_wizard->TransmissionChoice();
    const auto reasonShown = [&] {
        QString reason;
        RunShown(page, OWForward, [&] {
            EXPECT_TRUE(page.Internet()->autoExclusive());
            if (page.CdReason()->isVisible())
                reason = page.CdReason()->text();
            EXPECT_EQ(page.Cd()->toolTip(), reason);
            EXPECT_EQ(page.Cd()->isEnabled(), reason.isEmpty());
            if (page.Cd()->isEnabled()) {
                page.Cd()->setChecked(true);
                EXPECT_FALSE(page.Internet()->isChecked());
                page.Internet()->setChecked(true);
                EXPECT_FALSE(page.Cd()->isChecked());
            }
            page.AbortButton()->click();
        });
        return reason;
    };
    EXPECT_EQ(reasonShown(), QStringLiteral("Bestellungen auf CD bietet dieser Händler nicht an."));
    m_env.Configure({QStringLiteral("CS_ALLOWCDORDER=1")});
    EXPECT_EQ(reasonShown(), QStringLiteral("Kein CD-Brenner gefunden."));
    TOneWriter writer;
    m_wizard->Link().CdWriters = &writer;
    EXPECT_EQ(reasonShown(), QString());
    m_wizard->Link().CdWriters = nullptr;
}
