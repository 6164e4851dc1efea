#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class TDOWFrame;

// Answers every message box that opens while it lives (Yes/OK unless told otherwise) and
// keeps the texts.
class TBoxAnswers
{
public:
    explicit TBoxAnswers(QMessageBox::StandardButton answer = QMessageBox::Yes);
    QStringList Texts;
    QMessageBox::StandardButton Answer;

private:
    std::unique_ptr<QTimer> m_timer;
};

// Runs the page entered from direction; act runs once the page is shown and must end it (a
// button). Answers the page's result. A page still open deadlineMs after act (or a dialog that
// blocks it that long) fails the test and is closed (the result is then OWAbort).
int RunShown(TDOWFrame &page, int direction, const std::function<void()> &act, int deadlineMs = 30000);

// The demo dealer's files (data/demo) as the wizard's lists, and its dealer file in "net".
void UseDemoLists(const QString &dataFolder);
void ResetWizardLists();
