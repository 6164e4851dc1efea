#include "ui/UMainWindow.h"

TDMainWindow::TDMainWindow(const QStringList &arguments, QWidget *parent)
    : TDBasicMainWindow(arguments, parent)
{}

void TDMainWindow::FirstShowEdition()
{
    Step("HideShopName", [this] { HideShopName(); });
    Step("ExternalEdit", [this] { ShowExternalEditButton(); });
    if (Config().UseProMode)
        Step("NewNamedOrder", [this] { StartNewNamedOrder(); });
}
