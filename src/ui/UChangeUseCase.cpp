/*
 * Dialog that lists the product lines held by a TProductLineManager and lets the user switch to
 * one of them. Each list item keeps its line ID, and the current line is preselected. OK or a
 * double-click passes the chosen ID to SelectProductLine, and the dialog closes only when that
 * call succeeds. The message, question and address helpers use the optional OnMessage, OnQuestion
 * and OnOpen callbacks when set, and standard Qt boxes or the platform opener otherwise.
 */
#include "ui/UChangeUseCase.h"

#include "frame/LanguageManager.h"
#include "platform/UShellOpen.h"
#include "ui/UTranslate.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TDChangeUseCase::TDChangeUseCase(TProductLineManager &lines, QWidget *parent) : QDialog(parent), m_lines(lines)
{
    setObjectName(QStringLiteral("ChangeUseCase"));
    setWindowTitle(LanguageTextOr(27150, QStringLiteral("Produktlinie wählen")));
    auto *layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lbUseCases"));
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(LanguageTextOr(801, QStringLiteral("OK")), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    auto *abort = new QPushButton(LanguageTextOr(104, QStringLiteral("Abbrechen")), this);
    abort->setObjectName(QStringLiteral("Abbrechen"));
    buttons->addWidget(m_ok);
    buttons->addWidget(abort);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(abort, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OkClicked(); });
    TranslateForm(this);
    // Refresh runs last because it enables or disables m_ok, which must already exist.
    Refresh();
}

void TDChangeUseCase::Refresh()
{
    m_list->clear();
    for (const TProductLineDefinition &line : m_lines.Lines()) {
        auto *item = new QListWidgetItem(line.Name, m_list);
        // The ID is stored in UserRole, so OkClicked selects by ID rather than by display name.
        item->setData(Qt::UserRole, line.ID);
        if (!line.Description.isEmpty())
            item->setToolTip(line.Description);
        // If no ID matches, nothing is preselected and OK does nothing until the user picks an
        // item.
        if (line.ID == m_lines.CurrentLine())
            m_list->setCurrentItem(item);
    }
    // With no product lines, OK stays disabled.
    m_ok->setEnabled(m_list->count() > 0);
}

void TDChangeUseCase::OkClicked()
{
    const QListWidgetItem *item = m_list->currentItem();
    if (!item)
        return;
    // A false result keeps the dialog open; the lambda resolves text numbers through Languages().
    if (m_lines.SelectProductLine(item->data(Qt::UserRole).toInt(), this,
                                  [](int number) { return Languages().Text(number); }))
        accept();
}

void TDChangeUseCase::ShowMessage(const QString &text)
{
    // With no callback set, a warning box titled like the dialog is shown.
    if (OnMessage)
        OnMessage(text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}

bool TDChangeUseCase::AskYesNo(const QString &text)
{
    if (OnQuestion)
        return OnQuestion(text);
    // Any result other than Yes counts as No.
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TDChangeUseCase::OpenAddress(const QString &url)
{
    // With no callback set, the address goes to OpenExternalAddress.
    if (OnOpen)
        OnOpen(url);
    else
        OpenExternalAddress(url);
}
