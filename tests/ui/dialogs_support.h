#pragma once

// The order fixture of the order tests (a product list, an order list and scripted
// prompts in test folders), shared with the dialog tests.
#include "order/order_support.h"

#include "TestSupport.h"

#include <QMessageBox>
#include <QString>

// Answers the next message box that opens with button, ticking its box "cbDontShowAgain"
// when tick is set. Seen() tells whether one opened; the text it showed is kept. Another
// dialog that blocks the way, or a box that stays, fails the test after deadlineMs and is
// closed.
class TMessageBoxAnswer
{
public:
    TMessageBoxAnswer(QMessageBox::StandardButton button, bool tick = false, int deadlineMs = 10000);
    bool Seen() const { return m_answer.Answered(); }
    QString Text() const { return m_text; }

private:
    QString m_text;
    TDialogAnswer m_answer;
};
