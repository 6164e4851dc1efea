/*
 * The program's main window: it is built in the constructor, filled once by Create, and started by
 * FirstShow, which runs from the event loop after the first show. Each start and close step runs
 * through Step, so a step that throws is traced and the next step still runs. Four timers drive
 * the running window: the file loader polls the watched folder, the command timer runs queued
 * commands one at a time, the hint timer hides the price hint, and the splitter timer relays the
 * layout after resizing. m_closing is shared by all of them and makes each handler return once
 * closing has begun. Closing goes through closeEvent and FormClose, which keep the settings, the
 * handed-over arguments and the order for the next start; the destructor then releases the named
 * lists in a fixed order.
 */
#include "ui/UBasicMainWindow.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceGrid.h"
#include "images/UPictureLoader.h"
#include "layouts/ULayoutManager.h"
#include "order/UOrderListCommands.h"
#include "ui/UOrderListView.h"
#include "catalogue/UMinOrderValueObserver.h"
#include "catalogue/UPriceCalculation.h"
#include "order/UContingent.h"
#include "order/UOStore.h"
#include "order/UVoucher.h"
#include "platform/USecretStore.h"
#include "order/UOrderList.h"
#include "ui/UMainWindowParts.h"
#include "ui/UPictureLoadFeedback.h"
#include "frame/LanguageManager.h"
#include "frame/UBuiltInTexts.h"
#include "frame/UFolderPictures.h"
#include "frame/UIndividualization.h"
#include "frame/ULanguage.h"
#include "frame/UQtTranslations.h"
#include "frame/ULogging.h"
#include "frame/UOrderCommands.h"
#include "frame/UProgramPictures.h"
#include "frame/UShutdownCleanup.h"
#include "frame/UUserSettings.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "platform/UShellOpen.h"
#include "platform/USystemProxy.h"
#include "ui/UKivoApplication.h"
#include "ui/UTranslate.h"
#include "ui/UWebProgDlg.h"
#include "ui/UChangeUseCase.h"
#include "ui/ImagePool.h"
#include "ui/USkinManager.h"
#include "KivoVersion.h"
#include "service/UTransmissionController.h"
#include "service/UUpdateCheck.h"
#include "ui/UWindowPlace.h"
#include "wizard/USFLManager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

#include <clocale>
#include <exception>

namespace {

// The source name that Trace and TraceException write for this window's steps.
const QString kSource = QStringLiteral("TDBasicMainWindow");

} // namespace

// Only sets up the timers and builds the widgets; none of the timers starts here. The
// configuration, pictures, products and tray come later, in Create.
TDBasicMainWindow::TDBasicMainWindow(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), m_arguments(arguments)
{
    setObjectName(QStringLiteral("MainWindow"));
    setCentralWidget(new QWidget(this));
    // The 1 ms interval serves only the first tick. FileLoaderTick uses that tick to switch to
    // 5000 ms and to decide whether to minimise the window.
    m_fileLoaderTimer.setInterval(1);
    m_commandTimer.setInterval(500);
    m_commandTimer.setSingleShot(true);
    // This timer repeats, so its handler stops it itself: the price hint is hidden once, 5 s after
    // the timer starts.
    m_hintTimer.setInterval(5000);
    // Single-shot and restarted by every resizeEvent, so RelayoutAfterResize runs only once, 2 s
    // after the last resize.
    m_splitterTimer.setInterval(2000);
    m_splitterTimer.setSingleShot(true);
    connect(&m_fileLoaderTimer, &QTimer::timeout, this, &TDBasicMainWindow::FileLoaderTick);
    connect(&m_commandTimer, &QTimer::timeout, this, &TDBasicMainWindow::CommandTick);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] {
        m_hintTimer.stop();
        if (!m_closing)
            HidePriceHint();
    });
    connect(&m_splitterTimer, &QTimer::timeout, this, [this] {
        if (!m_closing)
            RelayoutAfterResize();
    });
    BuildCore();
    BuildControls();
    BuildMenus();
    ConnectControls();
    SetReportView(false);
    RefreshDetailControls();
}

TDBasicMainWindow::~TDBasicMainWindow()
{
    // Every timer stops before the lists go.
    m_closing = true;
    // The transmission controller holds only the raw pointer that Create gave it, so it is cleared
    // before m_updateCheck goes.
    if (m_updateCheck)
        TransmissionController().SetUpdateCheck(nullptr);
    m_fileLoaderTimer.stop();
    m_commandTimer.stop();
    m_hintTimer.stop();
    m_splitterTimer.stop();
    m_feedTimer.stop();
    // The controls go before the order they show; no cell is delivered any more.
    m_thumbnails->SetReady({});
    m_thumbnails->WaitForWorkers();
    // takeCentralWidget hands the central widget to the caller. Wrapping it in a unique_ptr
    // deletes it, together with every child control, here and before the lists.
    std::unique_ptr<QWidget>(takeCentralWidget()).reset();
    // The handler that Create set captures this, so it is removed before the window is gone.
    if (auto *app = TKivoApplication::Instance())
        app->SetExceptionHandler({});
    // Each name is handled on its own: a throw is traced and the loop goes on with the next name.
    // Three names also clear a member of the window, and every adopted list of the same name is
    // released.
    for (const QString &name : DestroyOrder()) {
        Trace(name, QStringLiteral("Start"));
        try {
            if (name == QLatin1String("FileList")) {
                m_queue.FileList().clear();
            } else if (name == QLatin1String("RowTags")) {
                m_rowTags.clear();
            } else if (name == QLatin1String("MessageQue")) {
                m_queue.Clear();
            }
            for (auto &list : m_lists)
                if (list.first == name)
                    list.second.reset();
            Trace(name, QStringLiteral("End"));
        } catch (...) {
            Trace(name, name == QLatin1String("MessageQue") ? QStringLiteral("MessageQue-Exception")
                                                            : name + QStringLiteral(" - Exception"));
        }
    }
    // Lists adopted under names that are not in DestroyOrder are released here, after the ordered
    // ones, in the order they were adopted.
    m_lists.clear();
}

// The teardown order the destructor follows. Names without an adopted list or a member of their
// own are passed over.
QStringList TDBasicMainWindow::DestroyOrder()
{
    return {QStringLiteral("FreeList"),           QStringLiteral("PriceGridAdditionalLines"),
            QStringLiteral("HiddenOptions"),      QStringLiteral("FileList"),
            QStringLiteral("EditPicForm"),        QStringLiteral("RowTags"),
            QStringLiteral("groupCompatibility"), QStringLiteral("MessageQue")};
}

// An existing name keeps its place and gets the new list, so adopting through here never holds two
// entries of one name. The shared_ptr<void> keeps the deleter of the list's real type.
void TDBasicMainWindow::AdoptList(const QString &name, std::shared_ptr<void> list)
{
    for (auto &entry : m_lists)
        if (entry.first == name) {
            entry.second = std::move(list);
            return;
        }
    m_lists.emplace_back(name, std::move(list));
}

void TDBasicMainWindow::Trace(const QString &step, const QString &text)
{
    TraceAs(kSource, step, text);
}

// When a trace hook is set, every trace goes to it and none to the log file.
void TDBasicMainWindow::TraceAs(const QString &source, const QString &step, const QString &text)
{
    if (m_trace)
        m_trace(source, step, text);
    else
        LogFile().LogTrace(source, step, text);
}

// The hook gets the message with the prefix "EXCEPTION "; without a hook, the log file's exception
// entry is written.
void TDBasicMainWindow::TraceException(const QString &step, const QString &message)
{
    if (m_trace)
        m_trace(kSource, step, QStringLiteral("EXCEPTION ") + message);
    else
        LogFile().LogException(kSource, step, message);
}

// Catches std::exception and anything else, so a failing step costs only its own work. The message
// is decoded from the local 8-bit encoding, and a non-standard throw is traced as "unknown
// failure".
void TDBasicMainWindow::Step(const char *step, const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        TraceException(QString::fromLatin1(step), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        TraceException(QString::fromLatin1(step), QStringLiteral("unknown failure"));
    }
}

// ---------------------------------------------------------------- creation

void TDBasicMainWindow::Create()
{
    // Runs only once. m_created also lets showEvent start the first show and lets resizeEvent
    // start the relayout.
    if (m_created)
        return;
    m_created = true;
    Trace(QStringLiteral("FormCreate"), QStringLiteral("Start"));
    // Read first, because the later steps take the pool, thumbnail, copy-limit, icon and caption
    // values from it.
    m_config = ReadStartupConfig();
    // The use-case action is shown only in contingent mode.
    if (QAction *useCase = Action(QStringLiteral("actUseCase")))
        useCase->setVisible(m_config.ContingentMode);
    // Registered with the transmission controller until the destructor takes it out again.
    m_updateCheck = MakeWindowUpdateCheck(*this);
    TransmissionController().SetUpdateCheck(m_updateCheck.get());

    Step("ExceptionHandler", [this] {
        if (auto *app = TKivoApplication::Instance())
            app->SetExceptionHandler([this](const QString &message) {
                MessageDialog(TMessageType::Error, Text(23501) + QStringLiteral("\n\n") + message,
                              QMessageBox::Ok);
            });
    });
    // Qt's own number conversions always use '.'; this makes the C library agree.
    Step("DecimalSeparator", [] { std::setlocale(LC_NUMERIC, "C"); });
    Step("Pools", [this] {
        m_statePictures[0] = ProgramPicture(QStringLiteral("img/lv1.bmp"));
        m_statePictures[1] = ProgramPicture(QStringLiteral("img/lv2.bmp"));
        CreatePools(m_config.ShowLayoutPools);
    });
    Step("ButtonPictures", [this] {
        const QString normal = ProgramPicture(QStringLiteral("img/btn1.bmp"));
        QString disabled = ProgramPicture(QStringLiteral("img/btn1d.bmp"));
        // Without a picture of its own, the disabled look uses the normal picture.
        if (disabled.isEmpty())
            disabled = normal;
        SetButtonPictures(normal, disabled);
        SetThumbnailSize(m_config.ThumbnailWidth, m_config.ThumbnailHeight);
    });
    Step("OrderLists", [this] {
        m_rowTags = {QStringLiteral("33"), QStringLiteral("38"), QStringLiteral("34"), QStringLiteral("39")};
        CreateOrderLists();
    });
    // The dial-up switches of the system are left alone (no modem dialling here).
    Step("Compatibility", [this] { CreateCompatibilityTable(); });
    Step("Title", [this] {
        QGuiApplication::setApplicationDisplayName(m_config.AppName);
        TranslateWindow();
    });
    // The icon is set only when a path is configured and it names an existing file in the
    // installation. The tray icon, created later in the Caption step, takes windowIcon(), so this
    // step must come first.
    Step("Icon", [this] {
        if (m_config.IconPath.isEmpty())
            return;
        const QString path = Paths().InstallFile(m_config.IconPath);
        if (!QFileInfo(path).isFile())
            return;
        const QIcon icon(path);
        QGuiApplication::setWindowIcon(icon);
        setWindowIcon(icon);
    });
    Step("LayoutManager", [this] { CreateLayoutManager(); });
    Step("Pictures", [this] {
        // The logo is taken as a .jpg when there is one, else as a .bmp. The background tile is
        // loaded only when a background file was found.
        m_logoPicture = ProgramPicture(QStringLiteral("img/logo.jpg"));
        if (m_logoPicture.isEmpty())
            m_logoPicture = ProgramPicture(QStringLiteral("img/logo.bmp"));
        m_backgroundPicture = ProgramPicture(QStringLiteral("img/back.jpg"));
        m_backgroundTile = m_backgroundPicture.isEmpty() ? QImage() : QImage(m_backgroundPicture);
        // Repaints the central widget so the new pictures are shown.
        centralWidget()->update();
    });
    // Settings come before PlaceWindow, which uses the saved left and top, and before the proxy
    // and tray steps, which read m_settings.
    Step("LoadUserSettings", [this] {
        LoadUserSettings();
        m_updateRequired = m_settings.UpdateRequired;
        PlaceWindow();
    });
    Step("Voucher", [this] { RestoreVoucher(); });
    Step("Language", [this] { CopyFirstRunLanguage(); });
    Step("SystemProxy", [this] { ApplySystemProxy(); });
    Step("Caption", [this] {
        setWindowTitle(m_config.AppCaption);
        setAcceptDrops(true);
        CreateTrayIcon();
    });
    Step("LoadProducts", [this] { LoadProducts(); });
    Step("SelectDefaultProduct", [this] { SelectDefaultProduct(); });
    // A limit of 0 or less means 100 copies; for example 0 gives 100, and 250 gives 250.
    Step("Copies", [this] { m_maxCopies = m_config.MaxOrderPerPrint > 0 ? m_config.MaxOrderPerPrint : 100; });
    // A system shut-down closes the window as the program's own close.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        m_closing = true;
        m_commandTimer.stop();
        RequestProgramClose();
    });
    Trace(QStringLiteral("FormCreate"), QStringLiteral("End"));
}

TStartupConfig TDBasicMainWindow::ReadStartupConfig()
{
    // Copies the individualization values into a plain snapshot; the rest of the window reads
    // m_config, not the individualization.
    const TIndividualization &c = Individualization();
    TStartupConfig config;
    config.AppName = c.AppName;
    config.AppCaption = c.AppCaption;
    config.IconPath = c.ICONPATH;
    config.LabId = c.LabId();
    config.VendorId = c.VENDORID;
    config.UseSysTray = c.USESYSTRAY;
    config.ShowLayoutPools = c.CS_SHOWLAYOUTPOOLS;
    config.ForceWebUpdateAtStart = c.CS_FORCEWEBUPDATEATSTART;
    config.Storefront = c.CS_SFL;
    config.ShowConnectionSettings = c.CS_SHOWCONNECTIONSETTINGS;
    config.ContingentMode = c.CS_KONTINGENTMODE;
    config.ShowSplashDlg = c.CS_SHOWSPLASHDLG;
    config.ShowExplanation1 = c.CS_SHOWEXPLANATION1;
    config.IntelligentAlwaysCrop = c.CS_INTELLIGENTALWAYSCROP;
    config.UseProMode = c.CS_USEPROMODE;
    config.AskBeforeClose = c.CS_ASKBEFORECLOSE;
    config.MaxOrderPerPrint = c.CS_MAXORDERPERPRINT;
    config.ThumbnailWidth = c.CS_THUMBNAILWIDTH;
    config.ThumbnailHeight = c.CS_THUMBNAILHEIGHT;
    config.DefaultSurface = c.CS_DEFAULTSURFACE;
    return config;
}

QString TDBasicMainWindow::Text(int number)
{
    return Languages().Text(number);
}

void TDBasicMainWindow::TranslateWindow()
{
    // Qt's own texts (message box buttons, the file dialog) in the window's language too.
    FollowProgramLanguage();
    TranslateForm(this);
    // The order list draws these texts itself; a file without them keeps the built-in ones.
    if (m_listView) {
        if (const QString empty = Text(16); !empty.isEmpty())
            m_listView->EmptyHint = empty;
        if (const QString noPicture = Text(6006); !noPicture.isEmpty())
            m_listView->Style().EmptyLineText = noPicture;
        m_listView->viewport()->update();
    }
}

void TDBasicMainWindow::CopyFirstRunLanguage()
{
    const QString code = TLanguageMaintainer::FirstRunLanguageCopy();
    if (!code.isEmpty()) {
        Registry().WriteString(QStringLiteral("Options"), QStringLiteral("LANG"), code);
        QtTranslations().Follow(code);
    }
}

// Resets the user settings, then writes the version text, this executable's path and the
// installation folder into them before taking the snapshot.
void TDBasicMainWindow::LoadUserSettings()
{
    // Read afresh from the key and the configuration of this start.
    ResetUserSettings();
    TUserSettings &u = UserSettings();
    u.Set(TUserSetting::Version, Languages().Text(900300));
    u.Set(TUserSetting::Filepath, QCoreApplication::applicationFilePath());
    u.Set(TUserSetting::Instpath, Paths().InstallFolder());
    TakeStartupSettings();
}

// A snapshot: the rest of the window reads and changes m_settings, and nothing here writes those
// changes back to the user settings.
void TDBasicMainWindow::TakeStartupSettings()
{
    const TUserSettings &u = UserSettings();
    TStartupSettings &s = m_settings;
    s.Systray = u.Bool(TUserSetting::Systray);
    s.WatchFolder = u.Bool(TUserSetting::PictureFolder);
    s.WatchFolderPath = u.Text(TUserSetting::PictureFolderPath);
    s.UpdateRequired = u.Bool(TUserSetting::UpdateRequired);
    s.ShowSplash2 = u.Bool(TUserSetting::ShowSplash2);
    s.Explanation1 = u.Bool(TUserSetting::Explanation1);
    s.ChosenVendor = u.Text(TUserSetting::VendorId);
    s.Left = u.Int(TUserSetting::Left);
    s.Top = u.Int(TUserSetting::Top);
    s.Width = u.Int(TUserSetting::Width);
    s.Height = u.Int(TUserSetting::Height);
    s.Maximized = u.Bool(TUserSetting::Maximized);
    s.SurfaceFilter = u.Int(TUserSetting::FilterSurface);
    s.HttpProxy = u.Bool(TUserSetting::HttpProxy);
    s.HttpProxyName = u.Text(TUserSetting::HttpProxyName);
    s.HttpProxyPort = u.Int(TUserSetting::HttpProxyPort);
    s.FtpProxy = u.Bool(TUserSetting::FtpProxy);
    s.FtpProxyName = u.Text(TUserSetting::FtpProxyName);
    s.FtpProxyPort = u.Int(TUserSetting::FtpProxyPort);
}

void TDBasicMainWindow::SaveUserSettings()
{
    // Nothing is saved while the configuration's app name is empty; this also skips the voucher
    // state.
    if (m_config.AppName.isEmpty())
        return;
    TUserSettings &u = UserSettings();
    // The window's place, as the next start restores it.
    const TWindowPlace place = RememberedWindowPlace(frameGeometry(), geometry(), normalGeometry(), isMaximized());
    u.Set(TUserSetting::Left, place.Left);
    u.Set(TUserSetting::Top, place.Top);
    u.Set(TUserSetting::Width, place.Width);
    u.Set(TUserSetting::Height, place.Height);
    u.Set(TUserSetting::Maximized, place.Maximized);
    u.Save();
    VoucherManager().SaveState(Registry(), SecretStore());
}


// Starts at 1024×768; the saved size is applied later, in FirstShow. Without a primary screen only
// the saved position is used, with left clamped at 0 (for example -50 becomes 0). Otherwise the
// position is fitted to the available areas of all screens and of the primary one.
void TDBasicMainWindow::PlaceWindow()
{
    resize(1024, 768);
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) {
        move(qMax(0, m_settings.Left), m_settings.Top);
        return;
    }
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    const TWindowPlace place{m_settings.Left, m_settings.Top, width(), height(), false};
    move(RestoredWindowPosition(place, size(), areas, primary->availableGeometry()));
}

// A negative port means the user set no proxy, so the system's proxy is taken. The Enabled flag is
// always copied, but host and port only when it is on: with port -1 and no system proxy, HttpProxy
// becomes false and the port stays -1.
void TDBasicMainWindow::ApplySystemProxy()
{
    if (m_settings.HttpProxyPort < 0) {
        const TSystemProxy proxy = SystemHttpProxy();
        m_settings.HttpProxy = proxy.Enabled;
        if (proxy.Enabled) {
            m_settings.HttpProxyName = proxy.Host;
            m_settings.HttpProxyPort = proxy.Port;
        }
    }
    if (m_settings.FtpProxyPort < 0) {
        const TSystemProxy proxy = SystemFtpProxy();
        m_settings.FtpProxy = proxy.Enabled;
        if (proxy.Enabled) {
            m_settings.FtpProxyName = proxy.Host;
            m_settings.FtpProxyPort = proxy.Port;
        }
    }
}

void TDBasicMainWindow::CreateTrayIcon()
{
    // Created at most once, and only with the tray option on and a system tray present.
    if (m_tray || !m_settings.Systray || !TrayAvailable())
        return;
    m_trayMenu = new QMenu(this);
    // The entries are tagged before TranslateMenu runs over the menu.
    SetTag(m_trayMenu->addAction(QStringLiteral("Anzeigen"), this, [this] { RestoreAndRaise(); }), 1901);
    SetTag(m_trayMenu->addAction(QStringLiteral("Einste&llungen"), this,
                                 [this] {
                                     RestoreAndRaise();
                                     OpenOptionsDialog();
                                 }),
           1902);
    SetTag(m_trayMenu->addAction(QStringLiteral("&Beenden"), this, [this] { RequestProgramClose(); }), 1903);
    TranslateMenu(m_trayMenu);
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setContextMenu(m_trayMenu);
    m_tray->setToolTip(m_config.AppCaption);
    // A single click brings the window back. A double click first completes the forwarded
    // arguments, then brings the window back.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            RestoreAndRaise();
        else if (reason == QSystemTrayIcon::DoubleClick) {
            ForwardedArgumentsComplete();
            RestoreAndRaise();
        }
    });
    m_tray->show();
}

bool TDBasicMainWindow::TrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Turning the option on creates the icon, which does nothing when it already exists. Turning it
// off hides and deletes both the icon and its menu; deleting a null menu does nothing.
void TDBasicMainWindow::ApplyTrayOption()
{
    if (m_settings.Systray) {
        CreateTrayIcon();
        return;
    }
    if (m_tray) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
    delete m_trayMenu;
    m_trayMenu = nullptr;
}

// ---------------------------------------------------------------- first show

void TDBasicMainWindow::showEvent(QShowEvent *event)
{
    // Only the first show after Create goes on; later shows and a window whose Create never ran do
    // nothing more.
    QMainWindow::showEvent(event);
    if (m_firstShowDone || !m_created)
        return;
    m_firstShowDone = true;
    // Modal dialogs of the first show run from the event loop, not inside the show.
    QTimer::singleShot(0, this, &TDBasicMainWindow::FirstShow);
}

// Closes through the event loop with m_programClose set, so the close runs after the current step
// has returned.
void TDBasicMainWindow::AbortStart(const QString &reason)
{
    Trace(QStringLiteral("FormShow"), reason);
    m_startAborted = true;
    QTimer::singleShot(0, this, &TDBasicMainWindow::RequestProgramClose);
}

// Every return path emits FirstShowFinished, including each aborted start.
void TDBasicMainWindow::FirstShow()
{
    Trace(QStringLiteral("FormShow"), QStringLiteral("Start"));
    bool aborted = false;
    // Set during Create, by LoadProducts when the contingent was exhausted before m_running.
    if (m_startAborted) {
        AbortStart(QStringLiteral("start aborted at creation"));
        Q_EMIT FirstShowFinished();
        return;
    }
    Step("Disabled", [&] {
        if (CheckProductListDisabled(Paths().DataFolder() + QStringLiteral("net/Formate.inf"), *this)) {
            aborted = true;
            AbortStart(QStringLiteral("product list disabled"));
        }
    });
    if (aborted || m_closing) {
        Q_EMIT FirstShowFinished();
        return;
    }
    // The configuration can force the web update at every start.
    if (m_config.ForceWebUpdateAtStart)
        m_updateRequired = true;
    Step("DataFetch", [&] {
        TFetchDecision decision;
        decision.LabId = m_config.LabId;
        decision.ProductListEmpty = ProductListEmpty();
        decision.UpdateRequired = m_updateRequired;
        decision.Storefront = m_config.Storefront;
        decision.ChosenVendor = m_settings.ChosenVendor;
        decision.ConfiguredVendor = m_config.VendorId;
        if (!NeedsDataFetch(decision))
            return;
        Trace(QStringLiteral("FormShow"), QStringLiteral("fetching the product data"));
        TFetchOptions options;
        options.ShowConnectionSettings = m_config.ShowConnectionSettings;
        options.Storefront = m_config.Storefront;
        options.ContingentMode = m_config.ContingentMode;
        const TFetchResult fetched = RunDataFetch(options, *this);
        // Indexed by the integer value of the fetch result.
        static const char *const names[] = {"ready", "cancelled", "no contingent", "failed"};
        Trace(QStringLiteral("FormShow"),
              QStringLiteral("data fetch: ") + QLatin1String(names[static_cast<int>(fetched)]));
        switch (fetched) {
        case TFetchResult::Ready:
            // Even a ready fetch ends the start when m_startAborted was set meanwhile.
            if (m_startAborted) {
                aborted = true;
                AbortStart(QStringLiteral("contingent used up"));
            }
            return;
        case TFetchResult::Cancelled:
            aborted = true;
            AbortStart(QStringLiteral("data fetch cancelled"));
            return;
        case TFetchResult::NoContingent:
            aborted = true;
            AbortStart(QStringLiteral("no contingent"));
            return;
        case TFetchResult::Failed:
            aborted = true;
            ShowError(ProgramText(TextProductDataNotLoaded));
            AbortStart(QStringLiteral("no product list"));
            return;
        }
    });
    // m_closing is checked too, because the fetch's dialogs run an event loop in which a close can
    // arrive.
    if (aborted || m_closing || m_startAborted) {
        Q_EMIT FirstShowFinished();
        return;
    }
    // The kept order comes back before anything is loaded: it starts from an empty order, and the
    // pictures handed over at start join it instead of being cleared away.
    Step("Rescue", [this] { RescueOrder(); });
    // The file loader restarts at 1 ms so its first tick comes at once. QueueHandedOver sets
    // m_argumentsQueued, so arguments forwarded from now on go straight into the queue.
    Step("Commands", [this] {
        if (m_closing)
            return;
        m_fileLoaderTimer.setInterval(1);
        m_fileLoaderTimer.start();
        QueueHandedOver();
        // Pictures handed over at start load while the first-start dialogs below are open.
        m_commandTimer.start();
    });
    Step("RefreshOrder", [this] {
        RefreshOrderAndPrices();
        // The second splash shows only when both the configuration and the user setting allow it.
        if (m_config.ShowSplashDlg && m_settings.ShowSplash2)
            ShowSecondSplash();
    });
    Step("Explanation", [this] {
        if (m_config.ShowExplanation1 && m_settings.Explanation1)
            ShowExplanation();
    });
    Step("Skin", [this] {
        ApplySkin();
        RememberPriceGridColumns();
        TranslateWindow();
    });
    Step("CropTypes", [this] { ShowCropTypeBoxes(m_config.IntelligentAlwaysCrop); });
    // Maximized when the setting says so, or when the primary screen is at most 1024 wide or at
    // most 768 high; for example 1366×768 is maximized because of its height. Otherwise each
    // missing saved dimension falls back to 1024 or 768.
    Step("WindowSize", [this] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (m_settings.Maximized || (screen && (screen->size().width() <= 1024 || screen->size().height() <= 768)))
            showMaximized();
        else
            resize(m_settings.Width > 0 ? m_settings.Width : 1024,
                   m_settings.Height > 0 ? m_settings.Height : 768);
    });
    // Makes sure the command loop runs after the dialogs above, unless the window is closing.
    Step("CommandTimer", [this] {
        if (!m_closing && !m_commandTimer.isActive())
            m_commandTimer.start();
    });
    Step("Edition", [this] { FirstShowEdition(); });
    // From now on LoadProducts no longer ends the start when the contingent is exhausted; it only
    // shows its message.
    m_running = true;
    Trace(QStringLiteral("FormShow"), QStringLiteral("End"));
    Q_EMIT FirstShowFinished();
}

void TDBasicMainWindow::RescueOrder()
{
    // "START"/"rescue" is emptied before the load: an order that cannot be loaded must not
    // stop every later start.
    if (m_orderStore->PickUpRescue())
        RecalculatePrices();
}

void TDBasicMainWindow::KeepOrderAtClose()
{
    // Pictures still on their way into the order are not part of it yet.
    if (m_orderStore->KeepAtClose())
        Trace(QStringLiteral("FormClose"), QStringLiteral("order kept for the next start"));
}

void TDBasicMainWindow::ReloadProductList()
{
    LoadProducts();
}

void TDBasicMainWindow::ApplySkin()
{
    TSkinManager &skin = SkinManager();
    // Each skin procedure triggers the window's action of the same name, if that action exists
    // when the procedure runs.
    for (const auto &[id, name] : SkinProcedures())
        skin.SetProcedure(id, [this, name = name] {
            if (QAction *action = Action(name))
                action->trigger();
        });
    skin.SetHiddenOptions(m_hiddenOptions.get());
    ApplySkinToDialogs();
    // The skin's product line and surface controls.
    TSkinSelections selections;
    // The question depends on whether the dealer list takes prices from the server. After a Yes, a
    // price update runs only when the new product line was selected.
    selections.ChooseUseCase = [this](int line) {
        const QString question =
            Catalogue().Info().PickupPrices
                ? QStringLiteral("Wenn Sie die Produktlinie wechseln, müssen anschliessend die Preise neu abgeglichen "
                                 "werden!\rDazu ist eine Internetverbindung notwendig!\rAusserdem müssen Ihre "
                                 "Produktauswahlen zurückgesetzt werden!\r\rMöchten Sie trotzdem eine andere "
                                 "Produktlinie auswählen?")
                : Text(26100);
        if (!AskYesNo(question))
            return;
        TDChangeUseCase ask(ProductLines(), this);
        if (ProductLines().SelectProductLine(line, &ask, [this](int number) { return Text(number); }))
            RunPriceUpdate();
    };
    selections.ChooseSurface = [this](int surface) {
        // The lines move to the products of the new surface first: the filter hides the old ones,
        // and a line whose product is hidden has no price. Surface 0 hides nothing.
        if (surface != 0 && m_orderList && !m_orderList->SwitchSurface(surface)) {
            ShowError(Text(21120));
            return false;
        }
        m_settings.SurfaceFilter = surface;
        if (m_orderList)
            m_orderList->Environment().SurfaceFilter = surface;
        // Only the low 7 bits are stored; for example 0x85 is stored as 5.
        UserSettings().Set(TUserSetting::FilterSurface, surface & 0x7f);
        LoadProducts();
        RefreshOrderAndPrices();
        return true;
    };
    skin.SetCurrentSurface(m_settings.SurfaceFilter);
    skin.SetSelections(std::move(selections));
    // ApplySkin runs again after updates, but the version warning is shown only once per program
    // run.
    static bool warned = false;
    const QString warning = skin.Skin().VersionWarning(QStringLiteral(KIVO_VERSION));
    if (!warning.isEmpty() && !warned) {
        warned = true;
        MessageDialog(TMessageType::Error, warning, QMessageBox::Ok);
    }
    const int applied = skin.ApplyToForm(this);
    // Every label the skin marks for the minimum order value is registered with the observer.
    for (QObject *label : skin.MinOrderValueLabels())
        m_minOrderValue->RegisterLabel(label);
    skin.UpdateActions(TSkinView::OrderList, int(m_orderList->Selection().size()), m_orderList->Count());
    // From now on the pool's counts update the skin's pool actions.
    m_imagePool->CountsToSkin = [](int count, int selected) {
        SkinManager().UpdateActions(TSkinView::Pool, selected, count);
    };
    m_imagePool->UpdateCountLabels();
    Trace(QStringLiteral("ApplySkin"), QStringLiteral("%1 skin items applied, %2 refused").arg(applied).arg(skin.Refused().size()));
}

TUpdateOutcome TDBasicMainWindow::RunUpdate()
{
    // The update dialog; the window reloads only what the run brought.
    TWebProgDlg dialog(this);
    TUpdateHooks hooks;
    // -1 stands for no product list at all.
    hooks.CurrentProductVersion = [] { return Catalogue().AllProducts().isEmpty() ? -1 : Catalogue().Info().Version; };
    hooks.CurrentDealerVersion = [] { return Catalogue().DealerVersion(); };
    hooks.WorksWithDealers = [] { return Catalogue().Info().PickupPrices; };
    hooks.StorefrontId = [] {
        const std::optional<TStoreFrontAddress> storefront = ReadChosenStorefront();
        return storefront ? storefront->PickupId : QString();
    };
    hooks.ReloadLanguage = [this] {
        Languages(QString(), true);
        TranslateWindow();
    };
    hooks.ReloadSkin = [this] { ApplySkin(); };
    hooks.ReloadProducts = [this] {
        LoadProducts();
        TProductReload reload;
        reload.HasPrintFormat = !Catalogue().AllProducts().isEmpty();
        return reload;
    };
    dialog.SetHooks(std::move(hooks));
    // The forced flag is used up by this run, so the next run is forced only when it is set again.
    dialog.SetForced(std::exchange(m_updateForced, false));
    dialog.SetMessages([this](const QString &text) { ShowError(text); },
                       [this](const QString &text) { return AskYesNo(text); });
    // A program update first saves the order; the close is then posted to the event loop, not run
    // inside the dialog.
    dialog.SetProgramUpdateHooks([this] { m_orderStore->SaveBeforeUpdate(); },
                                 [this] { QTimer::singleShot(0, this, [this] { RequestProgramClose(); }); });
    dialog.exec();
    switch (dialog.Result().Outcome) {
    case TUpdateRunResult::Succeeded:
        // Only a successful run clears the update-required flag, both in the window and in the
        // registry.
        SetUpdateRequired(false);
        return TUpdateOutcome::Done;
    case TUpdateRunResult::Cancelled:
        return TUpdateOutcome::Cancelled;
    case TUpdateRunResult::Aborted:
        return TUpdateOutcome::NoContingent;
    case TUpdateRunResult::Failed:
        break;
    }
    return TUpdateOutcome::Failed;
}

void TDBasicMainWindow::LoadProducts()
{
    TCatalogueEnvironment env = DefaultCatalogueEnvironment();
    env.Text = [this](int number) { return Text(number); };
    env.Translate = [](const QString &text) { return Languages().Resolve(text); };
    // Loading the fees also rebuilds the price grid's additional lines.
    env.LoadFees = [this] {
        LoadFees();
        m_priceGrid->BuildAdditionalLines();
    };
    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    ProductLines().SetContingentMode(m_config.ContingentMode);
    ProductLines().Install(env);
    const TProductListLoadResult result = LoadProductList(m_settings.SurfaceFilter, false, env);
    Trace(QStringLiteral("LoadProducts"), result.FileFound
                                              ? QStringLiteral("product list: %1 products, dealer \"%2\"")
                                                    .arg(Catalogue().AllProducts().size())
                                                    .arg(Catalogue().Info().ShopName)
                                              : QStringLiteral("no product list"));
    // Each flag of the load result writes its own registry value, so the next start sees it too.
    if (result.UpdateRequired)
        SetUpdateRequired(true);
    if (result.ResetProductUseCase)
        Registry().WriteInteger(QStringLiteral("Start"), QStringLiteral("ProductUseCase"), -1);
    if (result.ResetChosenShop)
        Registry().WriteInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), 0);
    if (result.ContingentExhausted) {
        ShowMessage(result.Message);
        // During start-up this ends the start; later the message is all.
        if (!m_running)
            m_startAborted = true;
    }
    ProductsReloaded();
}

bool TDBasicMainWindow::ProductListEmpty()
{
    return Catalogue().AllProducts().isEmpty();
}

bool TDBasicMainWindow::ProductListHasShopName()
{
    return !Catalogue().Info().ShopName.isEmpty();
}

void TDBasicMainWindow::SetUpdateRequired(bool required)
{
    m_updateRequired = required;
    // Stored under Start/UpdateRequired, so the flag also holds for the next start.
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), required);
}

// ---------------------------------------------------------------- timers

void TDBasicMainWindow::FileLoaderTick()
{
    if (m_closing)
        return;
    // The first tick only switches to the 5 s polling interval and minimises the window, unless
    // the start arguments keep it shown.
    if (m_fileLoaderFirstTick) {
        m_fileLoaderFirstTick = false;
        m_fileLoaderTimer.setInterval(5000);
        if (!KeepsWindowAtStart(m_arguments))
            showMinimized();
        return;
    }
    if (!m_settings.WatchFolder || !m_order)
        return;
    QStringList skipped;
    // Claiming renames the files; those that cannot be renamed are reported in skipped and left
    // for a later round.
    const QStringList claimed = ClaimWatchedFolderPictures(m_settings.WatchFolderPath, &skipped);
    for (const QString &path : skipped)
        Trace(QStringLiteral("FileLoader"), QStringLiteral("skipped, cannot rename: ") + path);
    if (claimed.isEmpty())
        return;
    try {
        m_order->AddPictures(claimed);
    } catch (const std::exception &e) {
        // Give the pictures their names back, so the next round offers them again.
        for (const QString &path : claimed) {
            const QFileInfo info(path);
            QFile::rename(path, info.absolutePath() + QLatin1Char('/') + info.fileName().mid(1));
        }
        Trace(QStringLiteral("FileLoader"), QStringLiteral("EXCEPTION ") + QString::fromLocal8Bit(e.what()));
    }
}

void TDBasicMainWindow::CommandTick()
{
    // Runs one command per tick. The next tick is scheduled only after the command has returned,
    // 500 ms later, and never once the window is closing.
    m_commandTimer.stop();
    if (m_closing)
        return;
    const TCommandQueue::TRunResult result = m_queue.RunNext(m_order, *this);
    if (result.Ran && !result.Error.isEmpty())
        Trace(QStringLiteral("MessageQue"),
              result.Command.Keyword + QStringLiteral(" failed: ") + result.Error);
    if (!m_closing)
        m_commandTimer.start();
}

// ---------------------------------------------------------------- forwarded arguments

void TDBasicMainWindow::ForwardedArgument(const QString &argument)
{
    if (m_closing)
        return;
    // Until the first show queues the arguments, forwarded ones are collected in m_handedOver;
    // after that they go straight into the queue.
    if (m_argumentsQueued)
        m_queue.QueueArgument(argument);
    else
        m_handedOver << argument;
}

namespace {

// The arguments a start that ended early was handed ("START"/"handedover", one a line).
const QString kHandedOverSection = QStringLiteral("START");
const QString kHandedOverName = QStringLiteral("handedover");

QStringList ReadHandedOver()
{
    // A newline-separated list; empty lines are dropped.
    return Registry()
        .ReadString(kHandedOverSection, kHandedOverName, QString())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

void TDBasicMainWindow::QueueHandedOver()
{
    // What an earlier start could not take comes first, then this start's command line, then
    // what second starts handed over while the product data were fetched.
    const QStringList earlier = ReadHandedOver();
    // Cleared and flushed at once, so no later start queues these arguments again.
    if (!earlier.isEmpty()) {
        Registry().WriteString(kHandedOverSection, kHandedOverName, QString());
        Registry().Flush();
        Trace(QStringLiteral("FormShow"),
              QStringLiteral("%1 arguments of an earlier start").arg(earlier.size()));
    }
    // The three groups are queued in this order, and m_handedOver is emptied once it has been
    // queued.
    m_queue.QueueArguments(earlier);
    m_queue.QueueArguments(m_arguments);
    m_queue.QueueArguments(m_handedOver);
    m_handedOver.clear();
    m_argumentsQueued = true;
}

void TDBasicMainWindow::KeepHandedOver()
{
    // Once the arguments are queued, the queue owns them and nothing is kept here.
    if (m_argumentsQueued)
        return;
    // Pictures handed over to a start that ends before it can take them (the product data could
    // not be fetched, the start was cancelled) wait for the next start; made absolute, as that
    // start may run in another folder.
    QStringList kept = ReadHandedOver();
    // Blank arguments, arguments that contain the newline separator, and duplicates of kept ones
    // are left out.
    for (const QString &argument :
         ArgumentsForRunningInstance(m_arguments, QDir::currentPath()) + m_handedOver)
        if (!argument.trimmed().isEmpty() && !argument.contains(QLatin1Char('\n')) &&
            !kept.contains(argument))
            kept << argument;
    m_handedOver.clear();
    // Set even when nothing is kept, so later forwarded arguments no longer collect in
    // m_handedOver and a second call returns early.
    m_argumentsQueued = true;
    if (kept.isEmpty())
        return;
    Registry().WriteString(kHandedOverSection, kHandedOverName, kept.join(QLatin1Char('\n')));
    Registry().Flush();
    Trace(QStringLiteral("FormClose"),
          QStringLiteral("%1 arguments kept for the next start").arg(kept.size()));
}

void TDBasicMainWindow::ForwardedArgumentsComplete()
{
    if (m_closing)
        return;
    try {
        m_queue.CompleteForwarded(m_order, *this);
    } catch (const std::exception &e) {
        Trace(QStringLiteral("ForwardedArguments"),
              QStringLiteral("EXCEPTION ") + QString::fromLocal8Bit(e.what()));
    }
}

// True only for OK; Cancel or closing the box counts as no.
bool TDBasicMainWindow::AskClearOrder()
{
    return MessageDialog(TMessageType::Confirmation, Text(69), QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void TDBasicMainWindow::RestoreAndRaise()
{
    // A minimized window is restored, a hidden one is shown, and both are then raised and
    // activated.
    if (isMinimized())
        showNormal();
    else if (!isVisible())
        show();
    raise();
    activateWindow();
}

void TDBasicMainWindow::AddPicturesToOrder(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (!m_order) {
        Trace(QStringLiteral("AddPictures"), QStringLiteral("no order to take pictures"));
        return;
    }
    m_order->AddPictures(paths);
}

void TDBasicMainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts any drag that carries URLs; dropEvent then keeps only the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TDBasicMainWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    // The loader takes the drop only while the order is the order-commands object; otherwise the
    // files go straight into the order.
    if (m_loader && m_order == m_orderCommands.get())
        m_loader->DropFiles(paths);
    else
        AddPicturesToOrder(paths);
}

void TDBasicMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Nothing is relaid out before Create or once closing has begun.
    if (m_created && !m_closing)
        m_splitterTimer.start();
}

// ---------------------------------------------------------------- messages

QMessageBox::StandardButton TDBasicMainWindow::MessageDialog(TMessageType type, const QString &text,
                                                             QMessageBox::StandardButtons buttons)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (type) {
    case TMessageType::Warning:
        icon = QMessageBox::Warning;
        break;
    case TMessageType::Error:
        icon = QMessageBox::Critical;
        break;
    case TMessageType::Information:
        icon = QMessageBox::Information;
        break;
    case TMessageType::Confirmation:
        icon = QMessageBox::Question;
        break;
    }
    // The box has the app caption as its title and the window as its parent; the pressed button is
    // returned.
    QMessageBox box(icon, m_config.AppCaption, text, buttons, this);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool TDBasicMainWindow::AskYesNo(const QString &text)
{
    return MessageDialog(TMessageType::Confirmation, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TDBasicMainWindow::ShowError(const QString &text)
{
    MessageDialog(TMessageType::Error, text, QMessageBox::Ok);
}

void TDBasicMainWindow::ShowMessage(const QString &text)
{
    MessageDialog(TMessageType::Information, text, QMessageBox::Ok);
}

void TDBasicMainWindow::OpenAddress(const QString &address)
{
    // A failed open is only traced; the user gets no message.
    if (!OpenExternalAddress(address))
        Trace(QStringLiteral("OpenAddress"),
              QStringLiteral("not opened (only web and mail addresses): ") + address);
}

// ---------------------------------------------------------------- dialogs

void TDBasicMainWindow::OpenOptionsDialog(int tab)
{
    Trace(QStringLiteral("OpenOptionsDialog"),
          QStringLiteral("options dialog not available yet (tab %1)").arg(tab));
}

void TDBasicMainWindow::OpenEditDialog()
{
    Trace(QStringLiteral("OpenEditDialog"), QStringLiteral("editing dialog not available yet"));
}

void TDBasicMainWindow::OpenOrderStoreDialog()
{
    Trace(QStringLiteral("OpenOrderStoreDialog"), QStringLiteral("order store dialog not available yet"));
}

void TDBasicMainWindow::ShowHowToWindow()
{
    Trace(QStringLiteral("ShowHowToWindow"), QStringLiteral("how-to window not available yet"));
}

// ---------------------------------------------------------------- closing

void TDBasicMainWindow::RequestProgramClose()
{
    // closeEvent passes this flag to DecideClose as ProgramAsked.
    m_programClose = true;
    close();
}

void TDBasicMainWindow::EndProgram()
{
    // Suppresses the ask-before-close question for this close.
    m_endWithoutAsking = true;
    // A dialog waiting for an answer gets "cancel"; the window then closes from its caller's loop.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, this, &TDBasicMainWindow::EndProgram);
        return;
    }
    RequestProgramClose();
}

void TDBasicMainWindow::closeEvent(QCloseEvent *event)
{
    // After FormClose has run, any further close is accepted without another question.
    if (m_closed) {
        event->accept();
        return;
    }
    TCloseQuery query;
    query.TrayOption = m_settings.Systray;
    query.ProgramAsked = m_programClose;
    query.AskBeforeClose = m_config.AskBeforeClose && !m_endWithoutAsking;
    // Without an order the item count is 0.
    query.OrderItems = m_order ? m_order->OrderItemCount() : 0;
    switch (DecideClose(query)) {
    case TCloseAction::Minimise:
        event->ignore();
        showMinimized();
        return;
    case TCloseAction::Ask:
        if (MessageDialog(TMessageType::Confirmation, Text(6050), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes) {
            // A No clears m_programClose, so a later close is judged afresh.
            m_programClose = false;
            event->ignore();
            return;
        }
        break;
    case TCloseAction::Close:
        break;
    }
    FormClose();
    event->accept();
}

void TDBasicMainWindow::FormClose()
{
    Trace(QStringLiteral("FormClose"), QStringLiteral("Start"));
    // The settings, handed-over arguments and order are kept while the window and its timers still
    // work, before m_closing is set.
    Step("SaveUserSettings", [this] { SaveUserSettings(); });
    Step("HandedOver", [this] { KeepHandedOver(); });
    // The order in the window is not lost with the window; the next start loads it again.
    Step("KeepOrder", [this] { KeepOrderAtClose(); });
    m_closing = true;
    m_closed = true;
    // The list view is told first that closing has begun, then every timer stops.
    m_listView->SetClosing(true);
    m_feedTimer.stop();
    m_fileLoaderTimer.stop();
    m_commandTimer.stop();
    m_hintTimer.stop();
    m_splitterTimer.stop();
    Step("Cleanup", [this] {
        // Each path that cannot be removed is traced, and the close goes on.
        for (const QString &path : CloseCleanup())
            Trace(QStringLiteral("FormClose"), QStringLiteral("cannot remove ") + path);
    });
    if (m_tray)
        m_tray->hide();
    Trace(QStringLiteral("FormClose"), QStringLiteral("End"));
}
