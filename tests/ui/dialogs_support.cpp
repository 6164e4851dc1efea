#include "dialogs_support.h"

// The order fixture is compiled into this test program as well.
#include "order/order_support.cpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>

TMessageBoxAnswer::TMessageBoxAnswer(QMessageBox::StandardButton button, bool tick)
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(10);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this, button, tick] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        m_timer->stop();
        m_seen = true;
        m_text = box->text();
        if (auto *check = box->findChild<QCheckBox *>(QStringLiteral("cbDontShowAgain")))
            check->setChecked(tick);
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->reject();
    });
    m_timer->start();
}
