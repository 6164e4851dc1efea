#pragma once

#include "ui/UBasicMainWindow.h"

// The edition of the main window in use. It adds its own last steps to the first show.
class TDMainWindow : public TDBasicMainWindow
{
    Q_OBJECT

public:
    explicit TDMainWindow(const QStringList &arguments, QWidget *parent = nullptr);

protected:
    void FirstShowEdition() override;

    // Hides the shop name display (main window controls).
    virtual void HideShopName() {}
    // Shows the external editing button only when the product list allows it
    // (main window controls, product list).
    virtual void ShowExternalEditButton() {}
    // Professional mode: starts a new named order at once (order store).
    virtual void StartNewNamedOrder() {}
};
