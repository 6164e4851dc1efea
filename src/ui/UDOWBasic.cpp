#include "ui/UDOWBasic.h"

#include "frame/LanguageManager.h"
#include "platform/URegistry.h"
#include "ui/USkinManager.h"
#include "wizard/UOWController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

TDOWFrame::TDOWFrame(const QString &pageKey, QWidget *parent)
    : QDialog(parent), m_pageKey(pageKey.isEmpty() ? QStringLiteral("Customer") : pageKey)
{
    // A skin's "Default" check boxes store their first state under this key.
    setProperty("pageKey", m_pageKey);
    setFixedSize(450, 464);
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("lblCaption"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_caption->setFont(bold);
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("lblDescription"));
    m_description->setWordWrap(true);
    layout->addWidget(m_caption);
    layout->addWidget(m_description);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("pageBody"));
    layout->addWidget(m_body, 1);
    auto *buttons = new QHBoxLayout;
    m_abort = new QPushButton(QStringLiteral("Abort"), this);
    m_abort->setObjectName(QStringLiteral("btnAbort"));
    m_back = new QPushButton(QStringLiteral("zurück"), this);
    m_back->setObjectName(QStringLiteral("btnBack"));
    m_next = new QPushButton(QStringLiteral("weiter"), this);
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_next->setDefault(true);
    // Enter means "weiter" only: a focused Abort or back button must not take it (the terms page,
    // whose "weiter" waits for the boxes, would otherwise cancel the order on Enter).
    m_abort->setAutoDefault(false);
    m_back->setAutoDefault(false);
    buttons->addWidget(m_abort);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    layout->addLayout(buttons);
    connect(m_abort, &QPushButton::clicked, this, [this] { Finish(OWAbort); });
    connect(m_back, &QPushButton::clicked, this, [this] {
        const int r = BackResult();
        if (r != 0)
            Finish(r);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // A ticked skin box whose connected field is empty keeps the page.
        if (const QString constraint = SkinManager().ViolatedConstraint(this); !constraint.isEmpty()) {
            QMessageBox::warning(this, windowTitle(), constraint);
            return;
        }
        const int r = NextResult();
        if (r != 0)
            Finish(r);
    });
}

QString TDOWFrame::Text(int number) const
{
    return Languages().Text(number);
}

void TDOWFrame::SetCaption(const QString &caption, const QString &description)
{
    setWindowTitle(caption);
    m_caption->setText(caption);
    m_description->setText(description);
}

void TDOWFrame::Finish(int result)
{
    SaveValues();
    done(result);
}

int TDOWFrame::RunPage(int direction)
{
    m_direction = direction;
    m_failed.clear();
    // The skin comes before the page reads its remembered values.
    ApplySkinOnce(this);
    if (!PreparePage())
        return direction == OWBackward ? OWBack : OWNext;
    if (parentWidget()) {
        const QRect owner = parentWidget()->window()->geometry();
        move(owner.center() - rect().center());
    }
    // The main window is disabled while the wizard runs, and that disables the pages it already holds
    // (a second order, or one after a refused list): a page is a window of its own and enabled here.
    setEnabled(true);
    const int result = exec();
    // Closing the window counts as Abort.
    return result == QDialog::Rejected ? OWAbort : result;
}

void TDOWFrame::SaveValues()
{
    TRegistry &reg = Registry();
    for (QWidget *w : findChildren<QWidget *>()) {
        const QString name = w->objectName();
        if (!IsRememberedControl(name) || name.startsWith(QLatin1String("qt_")) || name == QLatin1String("pageBody"))
            continue;
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (edit->parent() && qobject_cast<QComboBox *>(edit->parent()))
                continue;
            reg.WriteString(m_pageKey, name, edit->text());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            reg.WriteInteger(m_pageKey, name, combo->currentIndex());
        } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
            reg.WriteBool(m_pageKey, name, check->isChecked());
        } else if (auto *date = qobject_cast<QDateEdit *>(w)) {
            reg.WriteString(m_pageKey, name, date->date().toString(Qt::ISODate));
        }
    }
    reg.Flush();
}

void TDOWFrame::LoadControl(QWidget *w)
{
    const QString name = w->objectName();
    if (!IsRememberedControl(name))
        return;
    const TRegistry &reg = Registry();
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (reg.ValueExists(m_pageKey, name))
            edit->setText(reg.ReadString(m_pageKey, name, QString()));
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const int index = reg.ReadInteger(m_pageKey, name, 0);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : (combo->count() > 0 ? 0 : -1));
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        check->setChecked(reg.ReadBool(m_pageKey, name, false));
    } else if (auto *date = qobject_cast<QDateEdit *>(w)) {
        const QDate d = QDate::fromString(reg.ReadString(m_pageKey, name, QString()), Qt::ISODate);
        if (d.isValid())
            date->setDate(d);
    }
}

void TDOWFrame::LoadValues()
{
    for (QWidget *w : findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            LoadControl(w);
}

void TDOWFrame::ShowHints(const QStringList &controlNames)
{
    m_failed = controlNames;
    for (const QString &name : controlNames) {
        QWidget *w = findChild<QWidget *>(name);
        if (!w || !w->isVisible())
            continue;
        w->setFocus();
        // A field the skin marks as required may bring its own hint.
        const QString hint = SkinManager().RequiredInfo(this, name).Hint;
        QToolTip::showText(w->mapToGlobal(QPoint(w->width() / 2, w->height())), hint.isEmpty() ? Text(24081) : hint, w,
                           QRect(), 800);
    }
}
