#pragma once

#include "order/UContingent.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;

// The use-case selection: the dealer's product lines by name, the current one selected. OK makes the
// chosen line current; a line whose contingents are used up stays unchosen (text 26155, and 26156
// offers its expired address) and the dialog stays open.
class TDChangeUseCase : public QDialog, public IProductLineUi
{
    Q_OBJECT
public:
    explicit TDChangeUseCase(TProductLineManager &lines, QWidget *parent = nullptr);

    // Fills the list from the manager.
    void Refresh();
    QListWidget *List() const { return m_list; }
    QPushButton *OkButton() const { return m_ok; }

    // IProductLineUi; tests replace the answers.
    void ShowMessage(const QString &text) override;
    bool AskYesNo(const QString &text) override;
    void OpenAddress(const QString &url) override;
    std::function<void(const QString &)> OnMessage;
    std::function<bool(const QString &)> OnQuestion;
    std::function<void(const QString &)> OnOpen;

private:
    void OkClicked();

    TProductLineManager &m_lines;
    QListWidget *m_list = nullptr;
    QPushButton *m_ok = nullptr;
};
