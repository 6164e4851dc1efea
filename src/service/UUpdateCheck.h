#pragma once

#include "service/UTransmissionController.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// The update service's answers before an order: newer lists on the service (then the customer may
// run the update and the order stops), and whether this version may still order. Questions and
// messages go through the functions given; they may be called on the transmission's thread.
class TOrderUpdateCheck : public IOrderUpdateCheck
{
public:
    struct TEnvironment
    {
        std::function<int()> CurrentProductVersion;
        std::function<int()> CurrentDealerVersion;
        std::function<bool()> WorksWithDealers;
        // Product codes the order items use.
        std::function<QStringList()> OrderedProducts;
        std::function<bool(const QString &)> AskYesNo;
        std::function<void(const QString &)> ShowError;
        // Yes to "new files": the main window's update run.
        std::function<void()> StartUpdate;
        // No new files: refresh the product list and the fees silently (errors ignored).
        std::function<void()> RefreshSilently;
    };

    explicit TOrderUpdateCheck(TEnvironment environment);

    bool NewFilesAvailable() override; // thereAreNewInfFiles
    bool VersionMayOrder() override;   // mayThisVersionOrder

    bool newDealerAvailable();
    bool newProdsAvailable();
    // The local product list differs from the one recorded at its download, and for a product of
    // the order the service's list now says something else.
    bool haveOurProductsChanges();

    // Sections of an INI product list: section name -> key (lower case) -> value.
    using TIniSections = QMap<QString, QMap<QString, QString>>;
    static TIniSections ReadSections(const QString &path);
    // The keys of a product that matter for an order differ (defaults filled in).
    static bool ProductDiffers(const QMap<QString, QString> &local, const QMap<QString, QString> &remote);

private:
    TEnvironment m_env;
};
