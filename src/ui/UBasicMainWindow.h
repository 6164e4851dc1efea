#pragma once

#include "catalogue/UDealerInformation.h"
#include "frame/UCommandQueue.h"
#include "frame/UStartupSequence.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ISFLUi;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QToolButton;
class QWidget;
class THiddenOptionList;
class TImagePool;
class TMinOrderValueObserver;
class TOrderCommands;
class TOrderList;
class TOrderListCommands;
class TOrderListSink;
class TOrderListView;
class TOrderStore;
class TOrderUpdateCheck;
class TOrderThumbnailQueue;
class TPictureLoadFeedback;
class TPictureLoader;
class TPriceCalculation;
class TPriceGrid;
class TPriceGridWidget;
class TProductPool;
class TTierHintThrottle;
class TWindowOrderPrompts;
class TWindowOrderSink;
class TLoaderOrderSink;
struct TFormatChoice;
struct TFormatSpecification;

// The client configuration values the window's life cycle reads (defaults as shipped).
struct TStartupConfig
{
    QString AppName = QStringLiteral("Kivo");
    QString AppCaption = QStringLiteral("Kivo");
    QString IconPath;                   // ICONPATH, relative to the installation folder
    int LabId = -1;                     // LABID
    QString VendorId;                   // VENDORID
    bool UseSysTray = false;            // USESYSTRAY: default of "Start"/"Systray"
    bool ShowLayoutPools = false;       // CS_SHOWLAYOUTPOOLS
    bool ForceWebUpdateAtStart = false; // CS_FORCEWEBUPDATEATSTART
    bool Storefront = false;            // CS_SFL
    bool ShowConnectionSettings = true; // CS_SHOWCONNECTIONSETTINGS
    bool ContingentMode = false;        // CS_KONTINGENTMODE
    bool ShowSplashDlg = true;          // CS_SHOWSPLASHDLG
    bool ShowExplanation1 = true;       // CS_SHOWEXPLANATION1
    bool IntelligentAlwaysCrop = false; // CS_INTELLIGENTALWAYSCROP
    bool UseProMode = false;            // CS_USEPROMODE
    bool AskBeforeClose = false;        // CS_ASKBEFORECLOSE
    int MaxOrderPerPrint = 100;         // CS_MAXORDERPERPRINT (0 also gives 100)
    int ThumbnailWidth = 100;           // CS_THUMBNAILWIDTH
    int ThumbnailHeight = 100;          // CS_THUMBNAILHEIGHT
    int DefaultSurface = 0;             // CS_DEFAULTSURFACE: default of "Start"/"FilterSurface"
};

// The user settings the life cycle itself reads (per-user settings key).
struct TStartupSettings
{
    bool Systray = false;           // "Start"/"Systray"
    bool WatchFolder = false;       // "Start"/"Picture Folder"
    QString WatchFolderPath;        // "Start"/"Picture Folder Path"
    bool UpdateRequired = true;     // "Start"/"UpdateRequired"
    bool ShowSplash2 = true;        // "Start"/"ShowSplash2"
    bool Explanation1 = true;       // "POPUPS"/"Explanation1"
    QString ChosenVendor;           // "Options"/"VENDORID"
    int Left = -1, Top = 0;         // "WinPos"; Left below 0 centres the window
    int Width = 1024, Height = 768; // "WinPos"
    bool Maximized = false;         // "WinPos"/"Maximized"
    int SurfaceFilter = 0;          // "Start"/"FilterSurface", low 7 bits
    bool HttpProxy = false;         // "IP"/"ProxyOpt"
    QString HttpProxyName;          // "IP"/"ProxyName"
    int HttpProxyPort = -1;         // "IP"/"ProxyPort"; below 0: the system's proxy
    bool FtpProxy = false;          // "FTP"/"ProxyOpt"
    QString FtpProxyName;           // "FTP"/"ProxyName"
    int FtpProxyPort = -1;          // "FTP"/"ProxyPort"
};

// The main window's logic: creation, first show, the four timers, the command queue,
// forwarded arguments and closing. The edition in use derives from it (TDMainWindow).
//
// Steps that belong to other parts of the program are virtual hooks named after the
// step; their base versions do nothing (or answer "nothing there") and say who fills
// them. Each step of creation and first show is guarded on its own: a failure is
// logged and the next step runs.
//
// Two-phase: construct, then Create() (so that hooks of derived windows run).
class TDBasicMainWindow : public QMainWindow, protected TCommandHost, protected TStartupHost
{
    Q_OBJECT

public:
    explicit TDBasicMainWindow(const QStringList &arguments, QWidget *parent = nullptr);
    ~TDBasicMainWindow() override;

    // FormCreate: the creation steps, in order.
    void Create();

    // The order operations queued commands and the watched folder run. Set by the
    // image pool / order store when they exist; without it loads fail and are logged.
    void SetOrderCommands(TOrderCommands *order) { m_order = order; }
    TOrderCommands *OrderCommands() const { return m_order; }

    // A close the program itself asks for (tray exit entry, system shut-down,
    // cancelled start-up, scripted end): the tray option does not turn it into
    // minimising.
    void RequestProgramClose();
    // Ends the program without any question (scripted and headless runs): open
    // dialogs are dismissed, the close query's "ask before close" is skipped.
    void EndProgram();

    // Arguments forwarded by a second start. Until the first show has queued the command line
    // (the product data fetch runs before it), they wait behind this start's own arguments; a
    // start that ends before that keeps them for the next start (KeepHandedOver).
    void ForwardedArgument(const QString &argument);
    void ForwardedArgumentsComplete();

    // Where log lines go: source, step, text. The program's log unless set (tests).
    using TTraceSink = std::function<void(const QString &, const QString &, const QString &)>;
    void SetTraceSink(TTraceSink sink) { m_trace = std::move(sink); }

    // Sets the update-required flag and its user setting "Start"/"UpdateRequired".
    void SetUpdateRequired(bool required);

    // The window's state, for the program and its tests.
    bool Closing() const { return m_closing; }
    bool StartAborted() const { return m_startAborted; }
    bool FirstShowDone() const { return m_firstShowDone; }
    bool UpdateRequired() const { return m_updateRequired; }
    // The next update run fetches the lists whatever their versions (a new dealer).
    bool UpdateForced() const { return m_updateForced; }
    const TCommandQueue &Queue() const { return m_queue; }
    QSystemTrayIcon *TrayIcon() const { return m_tray; }
    const TStartupConfig &Config() const { return m_config; }
    const TStartupSettings &Settings() const { return m_settings; }
    const QStringList &RowTags() const { return m_rowTags; }
    int MaxCopies() const { return m_maxCopies; }
    QTimer &FileLoaderTimer() { return m_fileLoaderTimer; }
    QTimer &CommandTimer() { return m_commandTimer; }
    QTimer &HintTimer() { return m_hintTimer; }
    QTimer &SplitterTimer() { return m_splitterTimer; }

    // A list the window owns and frees at destruction, between "Start" and "End" log
    // lines named after it, in the fixed order of DestroyOrder(). Parts that create
    // "HiddenOptions", "PriceGridAdditionalLines", "EditPicForm", "groupCompatibility"
    // or "FreeList" hand them over here.
    void AdoptList(const QString &name, std::shared_ptr<void> list);
    static QStringList DestroyOrder();

    // The message dialog: returns the pressed button.
    enum class TMessageType
    {
        Warning,
        Error,
        Information,
        Confirmation,
    };
    virtual QMessageBox::StandardButton MessageDialog(TMessageType type, const QString &text,
                                                      QMessageBox::StandardButtons buttons);

    // The timer ticks (public so the program's tests can drive them).
    void FileLoaderTick();
    void CommandTick();

    // ---- The order and the controls bound to it.
    TOrderList &OrderList() { return *m_orderList; }
    TOrderStore &OrderStore() { return *m_orderStore; }
    TPriceCalculation &Prices() { return *m_prices; }
    const TPriceGrid &PriceGrid() const { return *m_priceGrid; }
    TPictureLoader &Loader() { return *m_loader; }
    TOrderThumbnailQueue &ThumbnailQueue() { return *m_thumbnails; }
    TOrderListView *OrderListView() const { return m_listView; }
    TImagePool *MainImagePool() const { return m_imagePool; }
    TProductPool *MainProductPool() const { return m_productPool; }
    TPriceGridWidget *PriceGridWidget() const { return m_priceGridWidget; }
    THiddenOptionList *HiddenOptions() const { return m_hiddenOptions.get(); }
    // A control or menu entry by its object name (tests, skins).
    QAction *Action(const QString &name) const;
    // Marks the prices outdated and runs the price calculation (detail controls first).
    void RecalculatePrices();
    // The detail controls show the first selected line; the enabling rules.
    void RefreshDetailControls();
    // Pictures for the order, added a few at a time so that the window stays responsive.
    void QueuePicturesForOrder(const QStringList &paths);
    int PicturesWaiting() const { return int(m_waitingPictures.size()); }
    // The order list's right-button menu for a row (-1: empty space, the view menu); null
    // when the line has neither picture nor layout (text 6005 is shown instead).
    QMenu *PrepareOrderMenu(int row);
    // The product chosen in the product drop-down (code), as if the customer chose it.
    void ChooseProduct(const QString &code);
    // The program procedures a skin may run: number and the name of the window action it triggers.
    static const QList<QPair<int, QString>> &SkinProcedures();
    // Procedure 60: selects the layout lines with empty picture areas and says whether there are any.
    void CheckLayoutsFilled();
    // Procedure 66: the order list comes to the front (also from a skin's tab sheet).
    void ShowOrderList();

public Q_SLOTS:
    // The dialogs the window opens. Each dialog's part fills its slot; the base
    // versions log that the dialog is not available yet.
    // The options dialog (user settings), on the given tab (-1: the tab last shown).
    virtual void OpenOptionsDialog(int tab = -1);
    // The picture editing dialog for the selected order line (cropping).
    virtual void OpenEditDialog();
    // The order store dialog (saved partial orders).
    virtual void OpenOrderStoreDialog();
    // The how-to window ("So funktioniert's"), modal.
    virtual void ShowHowToWindow();

    // The operations of the buttons and menus.
    void LoadPicturesFromFile();  // "aus Datei", "Bilder laden"
    void AcquireFromScanner();    // "aus Kamera oder Scanner"
    void ChooseScanner();         // "Scanner wählen": the SANE devices by name
    void ClearOrderAsked();       // "Bilder löschen", "Alle Bilder löschen"
    void ShowPriceList();         // "Preise und Artikel"
    void ShowInfo();              // "Info": the options dialog on its help tab
    void EditSelected();          // "Bild bearbeiten", "Bildeditor", "edit image", Enter
    void DuplicateSelected();     // "Bild duplizieren", "Bild kopieren", "duplicate image"
    void DeleteSelected();        // "Bild löschen", "delete image", Delete
    void ShowExifInfo();          // "Exif-Infos"
    void SetReportView(bool report); // "Details" / "Thumbnails"
    // Seams of the parts still to come: each logs and says so until its part fills it.
    virtual void StartOrder();     // "Bestellen", "Bestellung abschicken" (order wizard)
    // The order checks of "Bestellen" (empty and incomplete lines, minimum order value, order limits,
    // picture quality) with their messages; false when the order must not go.
    bool OrderChecksPass();
    // "Auftrag auf CD exportieren": the order checks, then the export wizard.
    void ExportOrder();
    virtual void RedeemVoucher();  // "Gutschein einlösen", voucher labels (vouchers)
    void BindVouchers();
    void RestoreVoucher();
    bool ContingentUsedUp() const;
    virtual void RunPriceUpdate(); // "Preis-Update" (update dialog)
    virtual void ShowTerms();      // "AGBs" (terms window of the wizard)
    // The storefront locator around one run (CS_SFL): at start (both false) and from the menu
    // entry (both true). The chosen storefront's vendor becomes the order's vendor.
    void ChooseStorefront(bool onRequest, bool force);
    // "Händler wechseln": another dealer (shop) and its prices (only with dealer prices).
    void ChangeDealer();
    // Set when a storefront was chosen; the shipping page reads and clears it.
    bool TakeStorefrontChosen();
    // Professional mode before an order: offers to save the changed partial order, then loads the
    // saved orders marked for sending; false stops the order.
    bool PrepareSpooledOrder();

public:
    // The tab number OpenOptionsDialog takes for the help tab ("Info").
    static constexpr int OptionsHelpTab = -2;

Q_SIGNALS:
    // The first show has run to its end (or start-up was aborted).
    void FirstShowFinished();

protected:
    // --- Services. ---
    // The client configuration values the life cycle reads.
    virtual TStartupConfig ReadStartupConfig();
    // A language text by number (language texts).
    QString Text(int number) override;
    // Reads the user settings (the settings part adds the rest of the values).
    virtual void LoadUserSettings();
    // The life cycle's values from the user settings of this run (again after the options).
    void TakeStartupSettings();
    // Writes them back on close (the settings part adds the rest of the values).
    virtual void SaveUserSettings();

    // --- Hooks of other parts, in the order they run. ---
    // Creation step 3: image pool "MainImagePool", product pool "MainProductPool",
    // surface selector (image pool, layout catalogue).
    virtual void CreatePools(bool visible);
    // Creation step 4: the button pictures (main window controls).
    virtual void SetButtonPictures(const QString &normal, const QString &disabled)
    {
        Q_UNUSED(normal);
        Q_UNUSED(disabled);
    }
    // Creation step 4: the thumbnail size of the order list (image pool, thumbnails).
    virtual void SetThumbnailSize(int width, int height);
    // Creation step 5: hidden options 1-20, fee list, price grid lines, order-name date
    // text (fees and hidden options; price grid). Hand lists over with AdoptList().
    virtual void CreateOrderLists();
    // Creation step 7: product compatibility table (order items), layout manager
    // (layout catalogue).
    virtual void CreateCompatibilityTable() {}
    virtual void CreateLayoutManager() {}
    // Translates the window and its controls through their tags.
    virtual void TranslateWindow();
    // Creation step 10: the first-run language copy; a copied language becomes the
    // language setting.
    virtual void CopyFirstRunLanguage();
    // Loads the product list for the surface filter; ReloadProductList() also calls it.
    virtual void LoadProducts();
    // Selects the default product in the product controls (main window controls).
    virtual void SelectDefaultProduct();
    // First show step 4: order list and prices (order list, price calculation).
    virtual void RefreshOrderAndPrices();
    virtual void ShowSecondSplash() {}
    // First show step 6: the explanation dialog.
    virtual void ShowExplanation() {}
    // First show step 7: skin on the window, price grid column fractions (skins, price grid).
    virtual void ApplySkin();
    virtual void RememberPriceGridColumns();
    // First show, before the queued commands and the first-start dialogs: the order named by
    // "START"/"rescue" (an interrupted transmission, an update, the window closed with an order)
    // replaces the empty order and leaves the store (TOrderStore::PickUpRescue).
    virtual void RescueOrder();
    // On close: the order in the window is kept for the next start (TOrderStore::KeepAtClose).
    virtual void KeepOrderAtClose();
    // First show step 9: the four crop-type boxes (main window controls).
    virtual void ShowCropTypeBoxes(bool visible);
    // Whether the desktop shows tray icons.
    virtual bool TrayAvailable() const;
    // The tray icon as the option "Start"/"Systray" now says: made or removed at once.
    void ApplyTrayOption();
    // First show step 12: the edition's own steps (TDMainWindow).
    virtual void FirstShowEdition() {}
    // Hint timer: hides the hint on the next price tier (price calculation).
    virtual void HidePriceHint();
    // Splitter timer: re-lays out the window after a resize (main window controls).
    virtual void RelayoutAfterResize() {}

    // --- Main window controls. ---
    // The picture file dialog; the chosen files (empty when cancelled).
    virtual QStringList ChoosePictureFiles();
    // The format preselection dialog; false when the customer did not choose.
    virtual bool ChooseFormat(TFormatChoice &choice);
    // After every load of the product list: drop-down, product pool, order lines, prices.
    void ProductsReloaded();

    // --- TStartupHost: the data fetch of the first show. ---
    bool AskYesNo(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowMessage(const QString &text) override;
    void OpenAddress(const QString &address) override;
    // Connection settings dialog (HTTP transport); without it the step counts as confirmed.
    bool ConfirmConnectionSettings() override { return true; }
    // Storefront choice (storefront locator).
    void ChooseStorefront() override { ChooseStorefront(false, false); }
    // The locator's pages and wait window (tests script them).
    virtual ISFLUi &StorefrontUi();
    // The shop choice dialog, modal; the chosen shop, or none when cancelled.
    virtual std::optional<TShop> ChooseShopDialog();
    // The update dialog (update service); without it there is no update to run.
    TUpdateOutcome RunUpdate() override;
    void ReloadProductList() override;
    bool ProductListEmpty() override;
    bool ProductListHasShopName() override;
    bool ClosePending() override { return m_closing || m_programClose; }

    // --- TCommandHost. ---
    bool AskClearOrder() override;
    void RestoreAndRaise() override;

    void Trace(const QString &step, const QString &text);
    void TraceAs(const QString &source, const QString &step, const QString &text);
    void TraceException(const QString &step, const QString &message);
    // Runs one creation or first-show step; a failure is logged and the start goes on.
    void Step(const char *step, const std::function<void()> &work);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FirstShow();
    void AbortStart(const QString &reason);
    void FormClose();
    void CreateTrayIcon();
    void PlaceWindow();
    void ApplySystemProxy();
    void AddPicturesToOrder(const QStringList &paths);
    void QueueHandedOver();
    void KeepHandedOver();

    QStringList m_arguments;
    QStringList m_handedOver; // forwarded before the command line was queued
    bool m_argumentsQueued = false;
    TStartupConfig m_config;
    TStartupSettings m_settings;
    TCommandQueue m_queue;
    TOrderCommands *m_order = nullptr;
    TTraceSink m_trace;

    bool m_created = false;
    bool m_closing = false;
    bool m_startAborted = false;
    bool m_firstShowDone = false;
    bool m_updateRequired = false;
    bool m_updateForced = false;   // the next update run fetches the lists whatever their versions
    bool m_storefrontChosen = false;
    bool m_programClose = false;
    bool m_endWithoutAsking = false;
    bool m_closed = false;
    bool m_fileLoaderFirstTick = true;
    bool m_running = false; // the first show has run to its end
    int m_maxCopies = 100;

    QString m_statePictures[2];
    QString m_logoPicture;
    QString m_backgroundPicture;
    QStringList m_rowTags;
    std::vector<std::pair<QString, std::shared_ptr<void>>> m_lists;

    // The order and what is bound to it (main window controls).
    void BuildCore();
    void BuildControls();
    void BuildMenus();
    void CreateProcedureActions();
    void ConnectControls();
    void FillProductDropDown();
    void FillSubcategories(const TFormatSpecification *product);
    void ProductDropDownChosen(int index);
    void SubcategoryChosen(int level, int index);
    void CopiesChanged(int value);
    void CropTypeClicked(int box);
    void ExpressToggled(bool on);
    void PricesRecalculatedShown();
    void ShowHint(const QString &text);
    void FeedPictures();
    // Times the next portion of the load by how many of its cells have come.
    void ScheduleFeed();
    // The pictures at the head of the load whose cells have come (or failed): the lines made next.
    int ReadyToFeed(int most) const;
    void ShowLoadProgress();
    void CancelLoad();
    void ThumbnailReady(const QString &path, int rotation, const QImage &bitmap, int width, int height);
    void OrderMenuRequested(int row, const QPoint &globalPos);
    void PoolPicturesDropped(int row);
    void ProductsDropped(const QStringList &codes, int row);

    std::unique_ptr<TOrderThumbnailQueue> m_thumbnails;
    std::unique_ptr<TOrderList> m_orderList;
    std::unique_ptr<TWindowOrderPrompts> m_prompts;
    std::unique_ptr<TPriceCalculation> m_prices;
    std::unique_ptr<TPriceGrid> m_priceGrid;
    std::unique_ptr<TMinOrderValueObserver> m_minOrderValue;
    std::unique_ptr<TOrderStore> m_orderStore;
    std::unique_ptr<TOrderUpdateCheck> m_updateCheck; // the transmission's pre-order check
    std::unique_ptr<TOrderListSink> m_orderSink;
    std::unique_ptr<TWindowOrderSink> m_windowSink;
    std::unique_ptr<TLoaderOrderSink> m_loaderSink; // queued commands and the watched folder
    std::unique_ptr<TOrderListCommands> m_orderCommands;
    std::unique_ptr<TPictureLoadFeedback> m_feedback;
    std::unique_ptr<TPictureLoader> m_loader;
    std::shared_ptr<THiddenOptionList> m_hiddenOptions;
    std::unique_ptr<TTierHintThrottle> m_hintThrottle;
    QSize m_thumbnailCell = QSize(100, 100);
    QStringList m_waitingPictures;
    // Cells asked for ahead of their lines (a load) and cells that came before their line.
    QSet<QString> m_prefetched;
    QHash<QString, QImage> m_earlyCells;
    // Picture sizes the cell workers read, so a line is made without reading the file again.
    QHash<QString, QSize> m_earlySizes;
    int m_feedChunk = 8;
    QString m_waitingProduct;
    int m_waitingCopies = 1;
    QTimer m_feedTimer;
    QElapsedTimer m_sinceFeed;
    bool m_feeding = false; // a portion is being added (its messages run an event loop)
    bool m_filling = false; // the window fills the detail controls itself
    QString m_scannerDevice;
    QString m_folderUsedLast;

    TOrderListView *m_listView = nullptr;
    TImagePool *m_imagePool = nullptr;
    TProductPool *m_productPool = nullptr;
    QWidget *m_poolRow = nullptr;
    TPriceGridWidget *m_priceGridWidget = nullptr;
    QComboBox *m_cbFormat = nullptr;
    QComboBox *m_comboBox1 = nullptr;
    QComboBox *m_comboBox2 = nullptr;
    QLabel *m_formatLabel = nullptr;
    QSpinBox *m_copiesEdt = nullptr;
    QCheckBox *m_cropBoxes[4] = {nullptr, nullptr, nullptr, nullptr};
    QLabel *m_pictureInfo = nullptr;
    QLabel *m_totalLabel = nullptr;
    QLabel *m_transferLabel = nullptr;
    QLabel *m_minOrderLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    QLabel *m_voucherDescription = nullptr;
    QLabel *m_loadStatus = nullptr;
    QProgressBar *m_loadProgress = nullptr;
    QToolButton *m_loadCancel = nullptr;
    int m_loadTotal = 0;
    QCheckBox *m_cbExpress = nullptr;
    QLabel *m_expressLabel = nullptr;
    QMenu *m_loadMenu = nullptr;
    QMenu *m_itemMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_exifMenu = nullptr;
    QAction *m_itemInfo[4] = {nullptr, nullptr, nullptr, nullptr};
    QAction *m_exifSeparator = nullptr;
    QAction *m_exifAction = nullptr;
    QAction *m_itemEdit = nullptr;
    QAction *m_itemDuplicate = nullptr;
    QAction *m_itemDelete = nullptr;
    QAction *m_viewThumbnails = nullptr;
    QAction *m_viewDetails = nullptr;
    int m_menuRow = -1;
    QImage m_backgroundTile;

    QTimer m_fileLoaderTimer;
    QTimer m_commandTimer;
    QTimer m_hintTimer;
    QTimer m_splitterTimer;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
};
