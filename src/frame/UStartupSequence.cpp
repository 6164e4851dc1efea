/*
 * Implements the first-show and closing decisions declared next to TStartupHost: reading a product
 * list's switch-off notice, showing it, deciding whether product data must be fetched, running the
 * fetch loop and choosing what a close does. Every dialog and service is reached through the
 * host's virtual calls, and none of the functions keeps state between calls.
 */
#include "frame/UStartupSequence.h"

#include "frame/UPlainIniFile.h"

#include <QFileInfo>

TDisableNotice ReadDisableNotice(const QString &productListPath)
{
    TDisableNotice notice;
    // A missing path or a folder gives the all-zero notice, which neither shows a message nor ends
    // the start.
    if (!QFileInfo(productListPath).isFile())
        return notice;
    const TPlainIniFile ini(productListPath);
    const QString section = QStringLiteral("DISABLE");
    notice.Disabled = ini.ReadInteger(section, QStringLiteral("DISABLED"), 0);
    notice.Tag = ini.ReadInteger(section, QStringLiteral("DISABLEDTAG"), 0);
    notice.Url = ini.ReadString(section, QStringLiteral("DISABLEDURL"), QString()).trimmed();
    return notice;
}

bool CheckProductListDisabled(const QString &productListPath, TStartupHost &host)
{
    const TDisableNotice notice = ReadDisableNotice(productListPath);
    if (notice.ShowsMessage()) {
        QString text = host.Text(notice.Tag);
        // The placeholder is matched without regard to case; a notice without an address replaces
        // it with nothing.
        text.replace(QStringLiteral("$DISABLEDURL"), notice.Url, Qt::CaseInsensitive);
        if (!notice.Url.isEmpty()) {
            if (host.AskYesNo(text))
                host.OpenAddress(notice.Url);
        } else {
            host.ShowError(text);
        }
    }
    // Disabled above 2 ends the start even when Tag is 0 and so no message was shown.
    return notice.EndsStart();
}

bool NeedsDataFetch(const TFetchDecision &decision)
{
    // Any single condition forces a fetch. The vendor comparison counts only for storefronts and
    // is case-sensitive: Storefront with "A" chosen and "a" configured fetches.
    return decision.LabId == 99 || decision.ProductListEmpty || decision.UpdateRequired ||
           (decision.Storefront && decision.ChosenVendor != decision.ConfiguredVendor);
}

TFetchResult RunDataFetch(const TFetchOptions &options, TStartupHost &host)
{
    for (;;) {
        if (options.ShowConnectionSettings && !host.ConfirmConnectionSettings())
            return TFetchResult::Cancelled;
        if (options.Storefront)
            host.ChooseStorefront();
        const TUpdateOutcome outcome = host.RunUpdate();
        // Outside contingent mode a NoContingent outcome goes on to the reload like a finished
        // update.
        if (options.ContingentMode && outcome == TUpdateOutcome::NoContingent) {
            host.ShowMessage(host.Text(26155));
            return TFetchResult::NoContingent;
        }
        host.ReloadProductList();
        // The missing-dealer message is held back while the window is already closing.
        if (!host.ProductListHasShopName() && !host.ClosePending())
            host.ShowMessage(host.Text(21200));
        // A filled list ends the loop as Ready even after a cancelled or failed update.
        if (!host.ProductListEmpty())
            return TFetchResult::Ready;
        if (outcome == TUpdateOutcome::Cancelled)
            return TFetchResult::Cancelled;
        // Only a finished update with a still-empty list repeats, and only when the next round
        // shows the settings dialog again.
        if (outcome == TUpdateOutcome::Failed || !options.ShowConnectionSettings)
            return TFetchResult::Failed;
    }
}

TCloseAction DecideClose(const TCloseQuery &query)
{
    // The tray keeps the program alive unless the program itself asked to close; only then is the
    // order checked.
    if (query.TrayOption && !query.ProgramAsked)
        return TCloseAction::Minimise;
    if (query.AskBeforeClose && query.OrderItems > 0)
        return TCloseAction::Ask;
    return TCloseAction::Close;
}
