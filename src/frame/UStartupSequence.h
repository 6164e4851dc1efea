#pragma once

#include <QString>

// The decisions of the main window's first show and closing, kept apart from the
// window so they run without a screen. The window implements TStartupHost with its
// dialogs and the services behind them.

// How the update of the product data ended.
enum class TUpdateOutcome
{
    Done,         // the update ran (it may or may not have brought a product list)
    Cancelled,    // the user cancelled the update dialog
    Failed,       // the update could not run or broke off (offline, service error)
    NoContingent, // the update reports that no contingent is available
};

class TStartupHost
{
public:
    virtual ~TStartupHost() = default;

    virtual QString Text(int number) = 0;
    virtual bool AskYesNo(const QString &text) = 0;
    virtual void ShowError(const QString &text) = 0;
    virtual void ShowMessage(const QString &text) = 0;
    // Opens a web or mail address from a dealer file (see OpenExternalAddress).
    virtual void OpenAddress(const QString &address) = 0;

    // The connection settings dialog; false when the user cancelled it.
    virtual bool ConfirmConnectionSettings() = 0;
    virtual void ChooseStorefront() = 0;
    // The update dialog, modal.
    virtual TUpdateOutcome RunUpdate() = 0;
    virtual void ReloadProductList() = 0;
    virtual bool ProductListEmpty() = 0;
    // The product list names a dealer ("INFO"/"shopname").
    virtual bool ProductListHasShopName() = 0;
    virtual bool ClosePending() = 0;
};

// The "DISABLE" section of a product list: the dealer can switch the client off.
struct TDisableNotice
{
    int Disabled = 0; // "DISABLED"
    int Tag = 0;      // "DISABLEDTAG": number of the language text to show
    QString Url;      // "DISABLEDURL"

    bool ShowsMessage() const { return Disabled != 0 && Tag != 0; }
    // Values above 2 end the start after the message.
    bool EndsStart() const { return Disabled > 2; }
};

TDisableNotice ReadDisableNotice(const QString &productListPath);

// Shows the dealer's notice when there is one (a question whose Yes opens the
// address when the notice has one, else an error) and tells whether the start must
// end. A missing file or section lets the start go on.
bool CheckProductListDisabled(const QString &productListPath, TStartupHost &host);

// Whether the product data must be fetched before the first use.
struct TFetchDecision
{
    int LabId = 0;
    bool ProductListEmpty = false;
    bool UpdateRequired = false;
    bool Storefront = false; // CS_SFL
    QString ChosenVendor;
    QString ConfiguredVendor;
};
bool NeedsDataFetch(const TFetchDecision &decision);

struct TFetchOptions
{
    bool ShowConnectionSettings = true; // CS_SHOWCONNECTIONSETTINGS
    bool Storefront = false;            // CS_SFL
    bool ContingentMode = false;        // CS_KONTINGENTMODE
};

enum class TFetchResult
{
    Ready,        // a product list is there; the start goes on
    Cancelled,    // the user cancelled; the program closes
    NoContingent, // contingent mode without a contingent; the start is aborted
    Failed,       // no product list could be had; the program closes
};

// The data fetch of the first show. It repeats while the product list stays empty,
// but only as long as the user decides again each round (the connection settings
// dialog is shown) and the update itself ran: a cancelled or failed update, or a
// round that would only repeat itself unasked, ends the start instead of looping
// for ever when the computer is offline.
TFetchResult RunDataFetch(const TFetchOptions &options, TStartupHost &host);

// What closing the window does.
enum class TCloseAction
{
    Close,
    Minimise, // the tray option keeps the program running
    Ask,      // ask "close with pictures in the order?" first
};
struct TCloseQuery
{
    bool TrayOption = false;     // "Start"/"Systray"
    bool ProgramAsked = false;   // tray exit entry, system shut-down, cancelled start-up
    bool AskBeforeClose = false; // CS_ASKBEFORECLOSE
    int OrderItems = 0;
};
TCloseAction DecideClose(const TCloseQuery &query);
