#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

// ---- Failures of the order wizard.
// "General Failure!"
class EGeneralFailure : public std::runtime_error
{
public:
    explicit EGeneralFailure(const std::string &what = "General Failure!") : std::runtime_error(what) {}
};
// A failure the wizard reports with language text 24040 (24501 for code 5: nothing offered).
class EGeneralWizardFailure : public EGeneralFailure
{
public:
    explicit EGeneralWizardFailure(int code, const std::string &what = "wizard failure")
        : EGeneralFailure(what), m_code(code)
    {
    }
    int Code() const { return m_code; }
    int TextNumber() const { return m_code == 5 ? 24501 : 24040; }

private:
    int m_code;
};
class EInternetConnectionException : public EGeneralWizardFailure
{
public:
    using EGeneralWizardFailure::EGeneralWizardFailure;
};
class EXMLParseException : public EGeneralWizardFailure
{
public:
    using EGeneralWizardFailure::EGeneralWizardFailure;
};
// The service refused a list the wizard needs (its status was not 0); the customer sees the service's
// message, or language text 21355 when it sent none.
class EServiceRefusedException : public EGeneralWizardFailure
{
public:
    EServiceRefusedException(int code, const QString &message)
        : EGeneralWizardFailure(code, "the service refused the list: " + message.toStdString()), m_message(message)
    {
    }
    QString Message() const { return m_message; }

private:
    QString m_message;
};
// The order holds no copies.
class ENoImageException : public EGeneralFailure
{
public:
    ENoImageException() : EGeneralFailure("no image") {}
};
// Ends the wizard without a message.
class ESilentException : public std::runtime_error
{
public:
    ESilentException() : std::runtime_error("silent") {}
};

// ---- The pages and how the wizard moves between them.
enum TOWPage
{
    OWPageCustomer = 0,
    OWPageDelivery = 1,
    OWPageShipping = 2,
    OWPagePayment = 3,
    OWPageTransmissionChoice = 4,
    OWPageAGBConfirmation = 5,
    OWPageTransmission = 6,
    OWPageCount = 7
};

// What a page answers when it closes.
enum TOWResult
{
    OWNext = 1,
    OWBack = 2,
    OWAbort = 3,
    OWNextSkip = 10, // next, and pass over the following page
    OWBackSkip = 11  // back, and pass over the preceding page
};

// How a page is entered.
enum TOWDirection
{
    OWForward = 1,
    OWBackward = 2
};

// The configuration the page loop depends on.
struct TOWFlowConfig
{
    bool ProMode = false;        // CS_USEPROMODE: the address, shipping and payment pages are left out
    bool AllowCdOrder = false;   // CS_ALLOWCDORDER: the transmission choice is shown
    int AgbConfirmationMode = 0; // CS_AGBCONFIRMATIONMODE: 0 passes over the terms page
};

// Where the loop goes after a page answered.
struct TOWStep
{
    int Page = 0;
    int Direction = OWForward;
    bool Ended = false; // aborted or past the last page
};

// The page arithmetic: the next page from the current page, its result and the configuration.
TOWStep NextPage(int page, int result, const TOWFlowConfig &config);

// ---- Remembered values of the pages.
// Controls whose names begin with "cc" (card data, the terms boxes) are never stored.
bool IsRememberedControl(const QString &name);

// ---- The controller of the page loop.
// The pages as the controller runs them (the interface layer implements it; tests script it).
class IOWPages
{
public:
    virtual ~IOWPages() = default;
    // Before a page runs: hand on the country lists, the confirmation mode, the order.
    virtual void BeforePage(int page) { (void)page; }
    // Runs a page entered from direction; answers a TOWResult.
    virtual int RunPage(int page, int direction) = 0;
};

// The questions and messages of the wizard's frame.
class IOWUi
{
public:
    virtual ~IOWUi() = default;
    virtual void ShowMessage(const QString &text) = 0;
    virtual void ShowError(const QString &text) = 0;
    // Text 24030 before the pages; true for its first button.
    virtual bool AskContinueOnline(const QString &text) = 0;
};

// How one run of the wizard ended.
enum class TOWOutcome
{
    NoPages,  // a check before the pages stopped it
    Aborted,  // a page answered Abort
    Finished, // past the last page
    Failed    // an error ended it (shown already)
};

class TOWController
{
public:
    TOWFlowConfig Flow;
    bool ShowContinueOnlineOrder = false; // CS_SHOWCONTINUEONLINEORDER
    // The service check before the pages (update check, secure connection, the transmission's
    // "ok to order"); false stops the wizard. Run when the last one is more than an hour old.
    std::function<bool()> ServiceCheck;
    // The language texts.
    std::function<QString(int)> Text;
    // The clock (tests).
    std::function<QDateTime()> Now;

    // Runs the checks before the pages and the page loop.
    TOWOutcome Run(int totalCopies, IOWPages &pages, IOWUi &ui);
    // The pages visited in the last run, in order (for the log and tests).
    const QList<int> &Visited() const { return m_visited; }
    QDateTime LastServiceCheck() const { return m_lastCheck; }
    void SetLastServiceCheck(const QDateTime &when) { m_lastCheck = when; }

private:
    QString LanguageText(int number) const { return Text ? Text(number) : QString::number(number); }
    QDateTime Clock() const { return Now ? Now() : QDateTime::currentDateTime(); }

    QDateTime m_lastCheck;
    QList<int> m_visited;
};

// The process-wide controller and the reset of the country and method lists (they load again
// on the next run).
TOWController &OWController();
void ResetOWController();
void ResetOrderWizardLists();
