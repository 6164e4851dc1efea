#include "ui/UMainWindow.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "images/UPictureLoader.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/UShellLinks.h"
#include "service/UInternetConnectThread.h"
#include "ui/ImagePool.h"
#include "ui/UDImageEditor.h"
#include "ui/UEditPic.h"
#include "ui/ImagePool.h"
#include "ui/UOptionsDlg.h"
#include "ui/UOrderStoreDlg.h"
#include "ui/USplash.h"

#include <QCoreApplication>

TDMainWindow::TDMainWindow(const QStringList &arguments, QWidget *parent)
    : TDBasicMainWindow(arguments, parent)
{}

void TDMainWindow::FirstShowEdition()
{
    Step("HideShopName", [this] { HideShopName(); });
    Step("ExternalEdit", [this] { ShowExternalEditButton(); });
    if (Config().UseProMode)
        Step("NewNamedOrder", [this] { StartNewNamedOrder(); });
    Step("ImageEditor", [this] {
        if (MainImagePool())
            MainImagePool()->EditPicture = [this](const QString &path) { return ImageEditor()->Execute(path); };
    });
}

TDImageEditor *TDMainWindow::ImageEditor()
{
    if (!m_imageEditor)
        m_imageEditor = new TDImageEditor(this);
    return m_imageEditor;
}

TOptionsDlg *TDMainWindow::OptionsDialog()
{
    if (!m_options) {
        m_options = new TOptionsDlg(UserSettings(), this);
        m_options->SetApplyShellIntegration([] {
            ApplyShellLinks(UserSettings(), TShellFolders::FromEnvironment(), ProgramShellTarget(Individualization()));
        });
    }
    return m_options;
}

void TDMainWindow::OpenOptionsDialog(int tab)
{
    TOptionsDlg *dialog = OptionsDialog();
    const int index = tab == OptionsHelpTab ? dialog->TabIndex(TOptionsTab::Help) : tab;
    if (dialog->Execute(index) == QDialog::Accepted)
        TakeOverOptions();
}

void TDMainWindow::TakeOverOptions()
{
    const TUserSettings &u = UserSettings();
    TOrderEnvironment &env = OrderList().Environment();
    env.DefaultCropType = u.Int(TUserSetting::IntelligentAlwaysCrop);
    env.FullImageStandard = u.Bool(TUserSetting::FullImgStd);
    env.AlwaysAskFormat = u.Bool(TUserSetting::ShowAppDlg);
    Loader().DirectLoad = u.Bool(TUserSetting::DirectLoad);
    TakeStartupSettings();
}

void TDMainWindow::OpenEditDialog()
{
    const QList<int> selection = OrderList().Selection();
    if (selection.isEmpty())
        return;
    if (!m_editPicForm) {
        m_editPicForm = new TEditPicForm(this);
        m_editPicForm->OpenImageEditor = [this](const QString &path) { return ImageEditor()->Execute(path); };
        // The sibling editing program beside this one, when the configuration and the product list allow it.
        if (Catalogue().Info().Ldcr)
            m_editPicForm->ExternalEditor = QCoreApplication::applicationDirPath() + QStringLiteral("/kivo-photoedit");
        m_editPicForm->AddToPool = [this](const QString &path) {
            if (MainImagePool())
                MainImagePool()->AddPicture(path, true);
        };
        m_editPicForm->PoolPictures = [this] {
            QStringList paths;
            if (MainImagePool())
                for (const TImagePoolEntryPtr &entry : MainImagePool()->Model().Entries(false))
                    paths.append(entry->Path);
            return paths;
        };
    }
    m_editPicForm->Execute(OrderList(), selection.first());
    RefreshDetailControls();
}

void TDMainWindow::OpenOrderStoreDialog()
{
    TOrderStoreDlg dialog(OrderStore(), OrderList(), Config().UseProMode, this);
    dialog.exec();
    RecalculatePrices();
}

void TDMainWindow::ShowHowToWindow()
{
    THowToDlg dialog(Config().AppCaption, QString(), false, this);
    dialog.exec();
}

void TDMainWindow::ShowSecondSplash()
{
    THowToDlg dialog(Config().AppCaption, QString(), true, this);
    dialog.exec();
    if (!dialog.ShowAgain())
        UserSettings().Set(TUserSetting::ShowSplash2, false);
}

bool TDMainWindow::ConfirmConnectionSettings()
{
    // Only a computer without network needs its connection settings looked at first.
    if (SystemNetworkState().HasConnection())
        return true;
    TOptionsDlg dialog(UserSettings(), {TOptionsTab::Connection}, this);
    return dialog.Execute() == QDialog::Accepted;
}

void TDMainWindow::RescueOrder(const QString &name)
{
    OrderList().Clear();
    const TOrderLoadResult result = OrderStore().LoadByName(name);
    // A declined rescue order stays in the store.
    if (result.Loaded && !result.Stopped)
        OrderStore().DeleteByName(name);
    RecalculatePrices();
}
