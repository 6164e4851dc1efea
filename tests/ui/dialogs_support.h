#pragma once

// The order fixture of the order tests (a product list, an order list and scripted
// prompts in test folders), shared with the dialog tests.
#include "order/order_support.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <memory>

// Answers the next message box that opens with button, ticking its box "cbDontShowAgain"
// when tick is set. Seen() tells whether one opened; the text it showed is kept.
class TMessageBoxAnswer
{
public:
    TMessageBoxAnswer(QMessageBox::StandardButton button, bool tick = false);
    bool Seen() const { return m_seen; }
    QString Text() const { return m_text; }

private:
    bool m_seen = false;
    QString m_text;
    std::unique_ptr<QTimer> m_timer;
};
