#include "dialogs_support.h"

// The order fixture is compiled into this test program as well.
#include "order/order_support.cpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>

TMessageBoxAnswer::TMessageBoxAnswer(QMessageBox::StandardButton button, bool tick, int deadlineMs)
    : m_answer([](QWidget *modal) { return qobject_cast<QMessageBox *>(modal) != nullptr; },
               [this, button, tick](QWidget *modal) {
                   auto *box = static_cast<QMessageBox *>(modal);
                   m_text = box->text();
                   if (auto *check = box->findChild<QCheckBox *>(QStringLiteral("cbDontShowAgain")))
                       check->setChecked(tick);
                   if (QAbstractButton *b = box->button(button))
                       b->click();
                   else
                       box->reject();
               },
               deadlineMs)
{
    m_answer.Required = false; // whether a box came is for the test to check
}
