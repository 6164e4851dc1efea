#pragma once

#include <QList>
#include <QString>

struct TFormatSpecification;

// What the order asks the customer. The main window implements it with its message
// dialog, progress window and format preselection dialog; tests and kivo-cli script it.

enum class TMessageKind
{
    Warning,
    Error,
    Information,
    Confirmation
};
enum class TMessageButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    AbortRetryIgnore
};
enum class TMessageAnswer
{
    Ok,
    Cancel,
    Yes,
    No,
    Abort,
    Retry,
    Ignore
};

// The format preselection dialog: the products offered, the entry preselected, and the
// customer's answer.
struct TFormatChoice
{
    QList<TFormatSpecification *> Offered; // ordered by section number, then display label
    TFormatSpecification *Preselected = nullptr;
    int Copies = 1; // 1 .. CS_MAXORDERPERPRINT
    int MaxCopies = 100;
    bool DontShowAgain = false; // the box "do not show this dialog again"
    TFormatSpecification *Chosen = nullptr;
};

class IOrderPrompts
{
public:
    virtual ~IOrderPrompts() = default;

    virtual TMessageAnswer Message(TMessageKind kind, const QString &text, TMessageButtons buttons) = 0;
    // Shows the format preselection dialog; false when the customer did not press OK.
    virtual bool ChooseFormat(TFormatChoice &choice)
    {
        (void)choice;
        return false;
    }
    // A progress window; ProgressStep answers false once the customer cancelled.
    virtual void ProgressBegin(int total, bool cancellable)
    {
        (void)total;
        (void)cancellable;
    }
    virtual bool ProgressStep(int position)
    {
        (void)position;
        return true;
    }
    virtual void ProgressEnd() {}
    // The wait window while a layout is built.
    virtual void Wait(bool on) { (void)on; }
    // The name dialog of a partial order ("Auftragsname"); false when cancelled.
    virtual bool AskOrderName(QString &name)
    {
        (void)name;
        return false;
    }
};

// Answers without asking: the default button of each button set (OK, Yes, Ignore) and
// no dialogs. For runs without a customer (command line tools, bulk jobs).
class TSilentPrompts : public IOrderPrompts
{
public:
    TMessageAnswer Message(TMessageKind kind, const QString &text, TMessageButtons buttons) override
    {
        (void)kind;
        Messages.append(text);
        switch (buttons) {
        case TMessageButtons::Ok:
        case TMessageButtons::OkCancel:
            return TMessageAnswer::Ok;
        case TMessageButtons::YesNo:
        case TMessageButtons::YesNoCancel:
            return TMessageAnswer::Yes;
        case TMessageButtons::AbortRetryIgnore:
            return TMessageAnswer::Ignore;
        }
        return TMessageAnswer::Ok;
    }

    QList<QString> Messages; // every text that would have been shown
};
