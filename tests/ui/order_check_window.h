#pragma once

#include "ui/UMainWindow.h"

#include <QMessageBox>
#include <QStringList>

// A main window for the checks before an order or an export: it records every message and answers
// with Answer where the message offers it (else OK or Yes), and skips the start-up dialogs and update.
class TOrderCheckWindow : public TDMainWindow
{
public:
    TOrderCheckWindow() : TDMainWindow({}) {}
    QStringList Messages;
    QMessageBox::StandardButton Answer = QMessageBox::Yes;
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &text, QMessageBox::StandardButtons buttons) override
    {
        Messages << text;
        if (buttons.testFlag(Answer))
            return Answer;
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    }

protected:
    bool ConfirmConnectionSettings() override { return true; }
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    TUpdateOutcome RunUpdate() override { return TUpdateOutcome::Failed; }
};
