// The main window's controls, menus and pop-up menus, bound to the order (TOrderList), the
// prices (TPriceCalculation, TPriceGrid, TMinOrderValueObserver), the picture loader and pools
// (TPictureLoader, TImagePool), the order store (TOrderStore) and the Exif reader.
#include "ui/UBasicMainWindow.h"
#include "ui/UMainWindowParts.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UMinOrderValueObserver.h"
#include "catalogue/UPriceCalculation.h"
#include "catalogue/UPriceGrid.h"
#include "catalogue/UPriceList.h"
#include "frame/UBuiltInTexts.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UUserSettings.h"
#include "images/UCropRules.h"
#include "images/UExifManager.h"
#include "images/UPictureLoader.h"
#include "images/UScanner.h"
#include "order/UContingent.h"
#include "order/UOStore.h"
#include "ui/USkinManager.h"
#include "order/UVoucher.h"
#include "order/UOrderList.h"
#include "order/UOrderListCommands.h"
#include "order/UOrderListSink.h"
#include "platform/UPaths.h"
#include "ui/ImagePool.h"
#include "ui/UOrderListView.h"
#include "platform/URegistry.h"
#include "platform/USecretStore.h"
#include "ui/UChangeUseCase.h"
#include "ui/UTokenDlg.h"
#include "service/UTransmissionController.h"
#include <QPointer>
#include "ui/UPictureLoadFeedback.h"
#include "ui/UPriceDlg.h"
#include "ui/UPriceGridWidget.h"
#include "ui/UProductPool.h"
#include "ui/UOWAGBWindow.h"
#include "ui/UOrderExportWizard.h"
#include "ui/UTranslate.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTabWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------- helpers

namespace {

// The window's client area: "img/back.jpg" tiled from the top-left corner.
class TBackgroundWidget : public QWidget
{
public:
    // The tile is held by reference, not copied, so the widget always paints the window's
    // background image as it is at that moment. A tile set after the widget is made shows on the
    // next repaint. The closing test is a callback, so the widget reads the window's flag live
    // rather than a copy of it.
    TBackgroundWidget(const QImage &tile, std::function<bool()> closing, QWidget *parent)
        : QWidget(parent), m_tile(tile), m_closing(std::move(closing))
    {}

protected:
    // Tiles the picture in rows from the top-left corner until the widget's width and height are
    // covered. A 100x80 tile on a 250x200 area draws 3 columns by 3 rows, and the last column and
    // row are clipped at the edge.
    void paintEvent(QPaintEvent *) override
    {
        // Nothing is painted while the window is closing or while no tile is loaded. The widget
        // then shows only its own background.
        if (m_closing() || m_tile.isNull())
            return;
        QPainter painter(this);
        for (int y = 0; y < height(); y += m_tile.height())
            for (int x = 0; x < width(); x += m_tile.width())
                painter.drawImage(x, y, m_tile);
    }

private:
    const QImage &m_tile;
    std::function<bool()> m_closing;
};

// Buttons are found later by object name (ConnectControls, RefreshDetailControls) and translated
// through their tag, so both are set here. The caption is only the text shown until translation
// replaces it.
QPushButton *Button(const QString &name, const QString &caption, int tag, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    SetTag(button, tag);
    return button;
}

// Menu entries get the same treatment. The object name is what Action() and the skin procedures
// look up, and the tag is the language text number used for translation.
QAction *MenuAction(QMenu *menu, const QString &name, const QString &caption, int tag)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(name);
    SetTag(action, tag);
    return action;
}

// With a tag of 0 or below no tag is set, so translation leaves the label's text as the code sets
// it.
QLabel *NamedLabel(const QString &name, QWidget *parent, int tag = 0)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    if (tag > 0)
        SetTag(label, tag);
    return label;
}

// A clickable label (the voucher labels).
class TClickLabel : public QLabel
{
public:
    // The callback runs on every mouse release the label receives, whatever the button. That
    // includes a release after the pointer has left the label, because Qt delivers the release to
    // the widget that took the press.
    TClickLabel(std::function<void()> clicked, QWidget *parent) : QLabel(parent), m_clicked(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *) override { m_clicked(); }

private:
    std::function<void()> m_clicked;
};

// This is the starting size of the adaptive portion in FeedPictures. FeedPictures doubles or
// halves it by how long a portion took, and resets it to this value when a load ends or is
// cancelled.
constexpr int FeedChunk = 8; // pictures added per turn of the event loop
// A load's lines are made in portions: a portion of FeedPortion pictures at most every
// FeedPauseMs, fewer only after FeedLongestPauseMs (or when the rest of the load is ready). The
// list, the prices and the window are then redrawn a few times a second however fast the cells
// come, and on a slow machine once for several pictures rather than once for each.
constexpr int FeedPortion = 8;
constexpr int FeedPauseMs = 200;
constexpr int FeedLongestPauseMs = 1000;

} // namespace

// ---------------------------------------------------------------- building

void TDBasicMainWindow::BuildCore()
{
    // BuildCore makes the order model and everything bound to it before any control exists.
    // BuildControls dereferences these objects (list view, price grid, minimum order observer), so
    // it must run after this. The thumbnail maker reads m_thumbnailCell through a pointer, so a
    // later SetThumbnailSize applies to every request made after it.
    m_thumbnails = std::make_unique<TOrderThumbnailQueue>();
    m_thumbnails->SetMaker([this, cell = &m_thumbnailCell](const QString &path, int rotation) {
        return RebuildOrderThumbnail(path, *cell, rotation, false);
    });
    // A finished cell comes back through ThumbnailReady. There it is either parked for a line of
    // the running load that does not exist yet, or put on the lines already showing that picture.
    m_thumbnails->SetReady([this](const QString &path, int rotation, const TOrderThumbnail &made) {
        ThumbnailReady(path, rotation, made.Bitmap, made.Width, made.Height);
    });

    // The order list's environment starts from the defaults. Its texts go through the window, and
    // picture sizes and cells are served from the running load where possible.
    TOrderEnvironment env = DefaultOrderEnvironment();
    env.Text = [this](int number) { return Text(number); };
    // A picture of the running load was measured by the worker that made its cell.
    env.ReadPictureSize = [this, read = env.ReadPictureSize](const QString &path, int &width, int &height) {
        const auto known = m_earlySizes.constFind(path);
        if (known != m_earlySizes.constEnd()) {
            width = known->width();
            height = known->height();
            return true;
        }
        return read && read(path, width, height);
    };
    // Cells are made on the worker threads; the line keeps its slot until the cell arrives.
    env.MakeThumbnail = [this](const QString &path, int rotation, bool wholeOnly) {
        if (wholeOnly)
            return RebuildOrderThumbnail(path, m_thumbnailCell, 0, true);
        if (rotation == 0) {
            // A cell of the running load: already made, or on its way.
            const auto early = m_earlyCells.find(path);
            if (early != m_earlyCells.end()) {
                TOrderThumbnail made;
                made.Bitmap = early.value();
                // Each early cell is handed out once. A second line for the same picture finds
                // neither an early cell nor a pending prefetch, so it gets its cell through a new
                // request.
                m_earlyCells.erase(early);
                return made;
            }
            if (m_prefetched.contains(path))
                return TOrderThumbnail{};
        }
        m_thumbnails->Request(path, rotation);
        return TOrderThumbnail{};
    };
    // The surface filter is read once from the user setting when the order list is built.
    env.SurfaceFilter = UserSettings().Int(TUserSetting::FilterSurface);
    m_orderList = std::make_unique<TOrderList>(std::move(env));
    // Format choices the order list needs go through ChooseFormat, which derived windows may
    // override.
    m_prompts = std::make_unique<TWindowOrderPrompts>(*this, [this](TFormatChoice &choice) { return ChooseFormat(choice); });
    m_orderList->SetPrompts(m_prompts.get());

    TPriceEnvironment priceEnv = DefaultPriceEnvironment();
    priceEnv.Text = [this](int number) { return Text(number); };
    // The price calculation, the price grid and the minimum-order observer share one calculation
    // object. BindVouchers uses m_prices, so it must come after this creation.
    m_prices = std::make_unique<TPriceCalculation>(priceEnv);
    m_priceGrid = std::make_unique<TPriceGrid>(*m_prices);
    m_minOrderValue = std::make_unique<TMinOrderValueObserver>(*m_prices);
    ConnectPrices(*m_orderList, *m_prices);
    BindVouchers();

    // The sinks form a chain. The order store and the list sink wrap the order list, the window
    // sink wraps the list sink, and the loader sink wraps the window sink. The loader sink reaches
    // the loader through a callback because m_loader is made only later, in CreatePools; until
    // then the callback yields null.
    m_orderStore = std::make_unique<TOrderStore>(*m_orderList);
    m_orderSink = std::make_unique<TOrderListSink>(*m_orderList);
    m_windowSink = std::make_unique<TWindowOrderSink>(*this, *m_orderSink);
    m_loaderSink = std::make_unique<TLoaderOrderSink>([this] { return m_loader.get(); }, *m_windowSink);
    m_orderCommands = std::make_unique<TOrderListCommands>(*m_orderList, *m_orderStore, m_loaderSink.get());
    // From here on, queued commands and the watched folder reach the order through these commands.
    m_order = m_orderCommands.get();
    m_hintThrottle = std::make_unique<TTierHintThrottle>(Individualization().CS_USEMEGAHINT);

    // The timer is single-shot. ScheduleFeed starts each portion, so a load with no cell ready
    // stays idle until the next cell's arrival schedules it again.
    m_feedTimer.setSingleShot(true);
    connect(&m_feedTimer, &QTimer::timeout, this, &TDBasicMainWindow::FeedPictures);
}

void TDBasicMainWindow::BuildControls()
{
    // The closing callback lets the background stop painting as soon as the window starts closing.
    // Any previous central widget is deleted when the unique pointer leaves scope, after the new
    // one is in place.
    auto *central = new TBackgroundWidget(m_backgroundTile, [this] { return m_closing; }, this);
    central->setObjectName(QStringLiteral("ClientArea"));
    std::unique_ptr<QWidget> old(takeCentralWidget());
    setCentralWidget(central);
    auto *outer = new QVBoxLayout(central);

    // Buttons along the top.
    auto *top = new QHBoxLayout;
    // The load button is not bound in ConnectControls. It opens this menu, and the menu's entries
    // carry the actions.
    auto *load = Button(QStringLiteral("btnLoad"), QStringLiteral("Bilder laden"), 45, central);
    m_loadMenu = new QMenu(this);
    MenuAction(m_loadMenu, QStringLiteral("actFromFile"), QStringLiteral("aus Datei"), 1801);
    QAction *fromScanner =
        MenuAction(m_loadMenu, QStringLiteral("actFromScanner"), QStringLiteral("aus Kamera oder Scanner"), 1802);
    QAction *scannerSeparator = m_loadMenu->addSeparator();
    QAction *scannerChoice =
        MenuAction(m_loadMenu, QStringLiteral("actScannerChoice"), QStringLiteral("Scanner wählen"), 1803);
    // A dealer without scanner support shows no scanner entries at all.
    for (QAction *a : {fromScanner, scannerSeparator, scannerChoice})
        a->setVisible(Individualization().CS_SUPPORTTWAININTERFACE);
    load->setMenu(m_loadMenu);
    top->addWidget(load);
    top->addWidget(Button(QStringLiteral("btnClear"), QStringLiteral("Bilder löschen"), 46, central));
    top->addWidget(Button(QStringLiteral("btnPrices"), QStringLiteral("Preise und Artikel"), 47, central));
    top->addWidget(Button(QStringLiteral("btnHowTo"), QStringLiteral("So funktioniert's"), 48, central));
    top->addWidget(Button(QStringLiteral("btnUpdate"), QStringLiteral("Preis-Update"), 4, central));
    top->addWidget(Button(QStringLiteral("btnTerms"), QStringLiteral("AGBs"), 49, central));
    top->addWidget(Button(QStringLiteral("btnOptions"), QStringLiteral("Einstellungen"), 3, central));
    // The order store button is created hidden. ConnectControls still binds it by name, so showing
    // it later is enough to make it work.
    auto *store = Button(QStringLiteral("btnOrderStore"), QStringLiteral("Auftragsverwaltung"), 25, central);
    store->hide();
    top->addWidget(store);
    top->addStretch(1);
    m_loadStatus = NamedLabel(QStringLiteral("lblLoadStatus"), central);
    top->addWidget(m_loadStatus);
    // A running load: how far it is, and a way to stop it (the lines made so far stay).
    m_loadProgress = new QProgressBar(central);
    m_loadProgress->setObjectName(QStringLiteral("LoadProgress"));
    m_loadProgress->setMaximumWidth(160);
    m_loadProgress->setTextVisible(false);
    m_loadProgress->hide();
    top->addWidget(m_loadProgress);
    m_loadCancel = new QToolButton(central);
    m_loadCancel->setObjectName(QStringLiteral("LoadCancel"));
    m_loadCancel->setText(LanguageTextOr(44, QStringLiteral("Abbrechen")));
    m_loadCancel->setToolTip(LanguageTextOr(27180, QStringLiteral("Laden abbrechen")));
    m_loadCancel->hide();
    connect(m_loadCancel, &QToolButton::clicked, this, &TDBasicMainWindow::CancelLoad);
    top->addWidget(m_loadCancel);
    outer->addLayout(top);

    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);

    // Left: pools (pool mode) and the order list.
    auto *left = new QVBoxLayout;
    m_poolRow = new QWidget(central);
    auto *pools = new QHBoxLayout(m_poolRow);
    pools->setContentsMargins(0, 0, 0, 0);
    m_imagePool = new TImagePool(m_poolRow);
    m_imagePool->setObjectName(QStringLiteral("MainImagePool"));
    m_imagePool->setMinimumHeight(100);
    m_productPool = new TProductPool(m_poolRow);
    m_productPool->setMaximumWidth(300);
    m_productPool->setMinimumHeight(100);
    pools->addWidget(m_imagePool, 3);
    pools->addWidget(m_productPool, 1);
    m_poolRow->setMaximumHeight(150);
    m_poolRow->hide();
    left->addWidget(m_poolRow);
    // The list view draws the order list made in BuildCore. Its empty-list hint and empty-line
    // text are untranslated defaults.
    m_listView = new TOrderListView(*m_orderList, central);
    m_listView->EmptyHint = QStringLiteral("Keine Bilder geladen");
    m_listView->Style().EmptyLineText = QStringLiteral("Kein Bild");
    left->addWidget(m_listView, 1);
    body->addLayout(left, 1);

    // Right: the detail controls, the price grid, the totals and the line buttons.
    auto *right = new QVBoxLayout;
    auto *panel = new QWidget(central);
    panel->setObjectName(QStringLiteral("DetailPanel"));
    panel->setAutoFillBackground(true);
    panel->setFixedWidth(400);
    panel->setLayout(right);
    m_formatLabel = NamedLabel(QStringLiteral("lblFormat"), panel, 33);
    m_formatLabel->setText(QStringLiteral("Bildformat / Artikel"));
    right->addWidget(m_formatLabel);
    m_cbFormat = new QComboBox(panel);
    m_cbFormat->setObjectName(QStringLiteral("cbFormat"));
    right->addWidget(m_cbFormat);
    m_comboBox1 = new QComboBox(panel);
    m_comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_comboBox1->hide();
    right->addWidget(m_comboBox1);
    m_comboBox2 = new QComboBox(panel);
    m_comboBox2->setObjectName(QStringLiteral("ComboBox2"));
    m_comboBox2->hide();
    right->addWidget(m_comboBox2);
    auto *copiesRow = new QHBoxLayout;
    auto *copiesLabel = NamedLabel(QStringLiteral("lblCopies"), panel, 34);
    copiesLabel->setText(QStringLiteral("Anzahl"));
    copiesRow->addWidget(copiesLabel);
    m_copiesEdt = new QSpinBox(panel);
    m_copiesEdt->setObjectName(QStringLiteral("CopiesEdt"));
    // The order clamps the value (above the maximum: the maximum; 0: 1) and the field follows.
    m_copiesEdt->setRange(0, 999999);
    m_copiesEdt->setValue(1);
    copiesRow->addWidget(m_copiesEdt, 1);
    right->addLayout(copiesRow);
    // The four crop-type boxes sit in a 2x2 grid, box i at row i/2 and column i%2. The box number
    // plus one is the crop type that CropTypeClicked writes into the lines and
    // RefreshDetailControls reads back.
    const char *cropNames[4] = {"analoges Format", "digitales Format", "variables Format", "variables Format"};
    const int cropTags[4] = {30006, 30007, 30008, 30008};
    auto *cropRow = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        m_cropBoxes[i] = new QCheckBox(QString::fromUtf8(cropNames[i]), panel);
        m_cropBoxes[i]->setObjectName(QStringLiteral("cbCroppingType%1").arg(i + 1));
        SetTag(m_cropBoxes[i], cropTags[i]);
        m_cropBoxes[i]->hide();
        cropRow->addWidget(m_cropBoxes[i], i / 2, i % 2);
    }
    right->addLayout(cropRow);
    m_pictureInfo = NamedLabel(QStringLiteral("lblPictureInfo"), panel);
    m_pictureInfo->setAutoFillBackground(true);
    m_pictureInfo->setWordWrap(true);
    m_pictureInfo->hide();
    right->addWidget(m_pictureInfo);
    auto *expressRow = new QHBoxLayout;
    m_cbExpress = new QCheckBox(panel);
    m_cbExpress->setObjectName(QStringLiteral("cbExpress"));
    m_expressLabel = NamedLabel(QStringLiteral("lblExpress"), panel);
    m_expressLabel->setText(QStringLiteral("Expresslieferung"));
    m_cbExpress->hide();
    m_expressLabel->hide();
    expressRow->addWidget(m_cbExpress);
    expressRow->addWidget(m_expressLabel, 1);
    right->addLayout(expressRow);
    // The price grid widget shows the TPriceGrid made in BuildCore, and PricesRecalculatedShown
    // refreshes it after each calculation.
    m_priceGridWidget = new TPriceGridWidget(*m_priceGrid, panel);
    right->addWidget(m_priceGridWidget, 1);
    m_hintLabel = NamedLabel(QStringLiteral("lblHint"), panel);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->hide();
    right->addWidget(m_hintLabel);
    m_transferLabel = NamedLabel(QStringLiteral("lblTransfer"), panel);
    m_transferLabel->hide();
    right->addWidget(m_transferLabel);
    m_minOrderLabel = NamedLabel(QStringLiteral("lblMinOrderValue"), panel);
    m_minOrderLabel->setWordWrap(true);
    right->addWidget(m_minOrderLabel);
    // After each calculation, the observer's Update (called from PricesRecalculatedShown) writes
    // the minimum-order text into this label.
    m_minOrderValue->RegisterLabel(m_minOrderLabel);
    m_totalLabel = NamedLabel(QStringLiteral("lblTotal"), panel);
    QFont bold = m_totalLabel->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    m_totalLabel->setFont(bold);
    right->addWidget(m_totalLabel);
    // A click on the voucher label opens the voucher dialog through RedeemVoucher, which a derived
    // window may override.
    auto *voucher = new TClickLabel([this] { RedeemVoucher(); }, panel);
    voucher->setObjectName(QStringLiteral("lblVoucher"));
    SetTag(voucher, 21020);
    voucher->setText(QStringLiteral("Sie haben einen Gutschein ...?"));
    right->addWidget(voucher);
    m_voucherDescription = NamedLabel(QStringLiteral("lblVoucherDescription"), panel);
    // A voucher's description can be long: it wraps instead of being cut at the panel's edge.
    m_voucherDescription->setWordWrap(true);
    right->addWidget(m_voucherDescription);
    auto *lineButtons = new QGridLayout;
    lineButtons->addWidget(Button(QStringLiteral("btnDuplicate"), QStringLiteral("Bild duplizieren"), 40, panel), 0, 0);
    lineButtons->addWidget(Button(QStringLiteral("btnEdit"), QStringLiteral("Bild bearbeiten"), 41, panel), 0, 1);
    lineButtons->addWidget(Button(QStringLiteral("btnDelete"), QStringLiteral("Bild löschen"), 42, panel), 1, 0);
    lineButtons->addWidget(Button(QStringLiteral("btnCancel"), QStringLiteral("Abbrechen"), 44, panel), 1, 1);
    right->addLayout(lineButtons);
    auto *order = Button(QStringLiteral("btnOrder"), QStringLiteral("Bestellen"), 43, panel);
    order->setMinimumHeight(40);
    right->addWidget(order);
    body->addWidget(panel);

    // The order list's pop-up menus.
    m_itemMenu = new QMenu(this);
    m_itemMenu->setObjectName(QStringLiteral("OrderItemMenu"));
    for (int i = 0; i < 4; ++i) {
        m_itemInfo[i] = m_itemMenu->addAction(QString());
        m_itemInfo[i]->setObjectName(QStringLiteral("actItemInfo%1").arg(i + 1));
    }
    m_exifSeparator = m_itemMenu->addSeparator();
    m_exifMenu = new QMenu(QStringLiteral("Exif-Infos"), m_itemMenu);
    m_exifAction = m_itemMenu->addMenu(m_exifMenu);
    m_exifAction->setObjectName(QStringLiteral("actExif"));
    m_itemEdit = MenuAction(m_itemMenu, QStringLiteral("actEditImage"), QStringLiteral("edit image"), 1050);
    m_itemDuplicate = MenuAction(m_itemMenu, QStringLiteral("actDuplicateImage"), QStringLiteral("duplicate image"), 1051);
    m_itemDelete = MenuAction(m_itemMenu, QStringLiteral("actDeleteImage"), QStringLiteral("delete image"), 1052);
    // The view menu opens on empty space in the list and switches between thumbnails and details.
    // Its entries are enabled for whichever view is not current.
    m_viewMenu = new QMenu(this);
    m_viewMenu->setObjectName(QStringLiteral("OrderViewMenu"));
    m_viewThumbnails = MenuAction(m_viewMenu, QStringLiteral("actThumbnails"), QStringLiteral("Thumbnails"), 3421);
    m_viewDetails = MenuAction(m_viewMenu, QStringLiteral("actDetails"), QStringLiteral("Details"), 3422);
}

void TDBasicMainWindow::BuildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&Datei"));
    SetTag(file->menuAction(), 2250);
    MenuAction(file, QStringLiteral("actLoad"), QStringLiteral("Bilder laden"), 2251);
    MenuAction(file, QStringLiteral("actUpdate"), QStringLiteral("Preis-Update"), 2252);
    MenuAction(file, QStringLiteral("actSend"), QStringLiteral("Bestellung abschicken"), 2253);
    // The storefront (CS_SFL) and the dealer (dealer prices) can be changed on request.
    QAction *storefront = MenuAction(file, QStringLiteral("actStorefront"), QStringLiteral("Geschäft wählen ..."), 23334);
    QAction *dealer = MenuAction(file, QStringLiteral("actDealer"), QStringLiteral("Händler wechseln ..."), 23335);
    // The visibility of the storefront and dealer entries is decided each time the menu opens,
    // from the configuration and the catalogue's pickup-prices flag as they are then. Until the
    // first opening, the dealer entry stays hidden.
    connect(file, &QMenu::aboutToShow, this, [this, storefront, dealer] {
        storefront->setVisible(m_config.Storefront);
        dealer->setVisible(Catalogue().Info().PickupPrices);
    });
    storefront->setVisible(m_config.Storefront);
    dealer->setVisible(false);
    MenuAction(file, QStringLiteral("actQuit"), QStringLiteral("Beenden"), 2254);
    QMenu *edit = bar->addMenu(QStringLiteral("&Bearbeiten"));
    SetTag(edit->menuAction(), 2270);
    MenuAction(edit, QStringLiteral("actEditor"), QStringLiteral("Bildeditor"), 2271);
    MenuAction(edit, QStringLiteral("actCopy"), QStringLiteral("Bild kopieren"), 2272);
    MenuAction(edit, QStringLiteral("actDelete"), QStringLiteral("Bild löschen"), 2273);
    MenuAction(edit, QStringLiteral("actDeleteAll"), QStringLiteral("Alle Bilder löschen"), 2274);
    MenuAction(edit, QStringLiteral("actOptions"), QStringLiteral("Einstellungen"), 2275);
    QMenu *store = bar->addMenu(QStringLiteral("Auftragsverwaltung"));
    SetTag(store->menuAction(), 2200);
    MenuAction(store, QStringLiteral("actOrderStore"), QStringLiteral("Auftragsverwaltung"), 2201);
    MenuAction(store, QStringLiteral("actSend2"), QStringLiteral("Bestellung abschicken"), 2202);
    store->addSeparator();
    MenuAction(store, QStringLiteral("actExportOrder"), QStringLiteral("Auftrag auf CD exportieren"), 27151);
    MenuAction(store, QStringLiteral("actImportOrder"), QStringLiteral("Auftrag von CD importieren"), 27152);
    QMenu *vouchers = bar->addMenu(QStringLiteral("Gutscheine"));
    SetTag(vouchers->menuAction(), 2220);
    MenuAction(vouchers, QStringLiteral("actVoucher"), QStringLiteral("Gutschein einlösen"), 2221);
    MenuAction(vouchers, QStringLiteral("actRecruit"), QStringLiteral("Aktion: Kunden werben Kunden"), 2222);
    // The product-line choice; shown in contingent mode only (Create).
    MenuAction(vouchers, QStringLiteral("actUseCase"), QStringLiteral("Produktlinie wählen"), 27150);
    QMenu *help = bar->addMenu(QStringLiteral("&Hilfe"));
    SetTag(help->menuAction(), 2230);
    MenuAction(help, QStringLiteral("actCurrentPrices"), QStringLiteral("aktuelle Preise"), 2231);
    MenuAction(help, QStringLiteral("actForum"), QStringLiteral("User-Forum"), 2232);
    MenuAction(help, QStringLiteral("actFaq"), QStringLiteral("FAQ"), 2233);
    MenuAction(help, QStringLiteral("actTerms"), QStringLiteral("AGBs"), 2234);
    MenuAction(help, QStringLiteral("actContact"), QStringLiteral("Kontakt"), 2235);
    MenuAction(help, QStringLiteral("actInfo"), QStringLiteral("Info"), 2236);
    CreateProcedureActions();
}

// The table is built once, on the first call, and then shared. The numbers are not contiguous: a
// number not listed runs nothing. Some names belong to menu entries made in BuildMenus, others to
// the menu-less actions of CreateProcedureActions.
const QList<QPair<int, QString>> &TDBasicMainWindow::SkinProcedures()
{
    // The program procedures a skin's controls may run, by number, each the window action it
    // triggers (the action's own enabled state and checks apply).
    static const QList<QPair<int, QString>> procedures = [] {
        const std::pair<int, const char *> table[] = {
            {1, "actDealer"},         {2, "actUseCase"},       {3, "actVoucher"},
            {4, "actNewOrder"},       {5, "actSaveOrder"},     {6, "actDeleteAll"},
            {7, "actSend"},           {8, "actLoad"},          {9, "actTerms"},
            {10, "actUpdate"},        {11, "actCloseProgram"}, {12, "actEditor"},
            {14, "actCopy"},          {15, "actDelete"},       {16, "actRemoveAll"},
            {17, "actOptions"},       {18, "actOrderStore"},   {19, "actPriceList"},
            {20, "actHowTo"},         {30, "actStorefront"},   {31, "actInfo"},
            {32, "actPoolSelectedToOrder"}, {33, "actPoolAllToOrder"}, {34, "actPoolRemoveSelected"},
            {41, "actHelpHowTo"},     {42, "actHelpInfo"},     {50, "actExportOrder"},
            {51, "actImportOrder"},   {60, "actLayoutCheck"},  {65, "actSwitchView"},
            {66, "actShowOrderList"},
        };
        QList<QPair<int, QString>> list;
        for (const auto &[id, name] : table)
            list.append({id, QString::fromLatin1(name)});
        return list;
    }();
    return procedures;
}

// These actions are parented to the window and belong to no menu. Only name lookups through
// Action() (skins, tests) reach them, and each runs its lambda when triggered.
void TDBasicMainWindow::CreateProcedureActions()
{
    // The procedures without a menu entry of their own: actions of the window that no menu shows.
    const QList<QPair<const char *, std::function<void()>>> actions = {
        {"actNewOrder", [this] {
             // A new partial order replaces the current one, and the prices follow at once.
             m_orderStore->NewPartialOrder();
             RecalculatePrices();
         }},
        {"actSaveOrder", [this] {
             // An empty order is not saved. Otherwise the save uses the configured professional
             // mode.
             if (m_orderList->IsEmpty())
                 return;
             TOrderSaveOptions options;
             options.ProMode = m_config.UseProMode;
             m_orderStore->Save(options);
         }},
        {"actCloseProgram", [this] { RequestProgramClose(); }},
        {"actRemoveAll", [this] {
             // This removes every line without asking, unlike ClearOrderAsked. It also drops the
             // pictures still waiting and the early cells, so a running load adds no more lines to
             // the cleared order.
             m_waitingPictures.clear();
             m_earlyCells.clear();
             m_orderList->Clear();
         }},
        {"actPriceList", [this] { ShowPriceList(); }},
        {"actHowTo", [this] { ShowHowToWindow(); }},
        {"actPoolSelectedToOrder", [this] { m_loader->MovePoolPicturesToOrder(); }},
        {"actPoolAllToOrder", [this] {
             // Selects every pool picture first, then moves the selection into the order as the
             // single-selection procedure does.
             m_imagePool->SelectAll();
             m_loader->MovePoolPicturesToOrder();
         }},
        {"actPoolRemoveSelected", [this] { m_imagePool->RemoveSelected(); }},
        {"actHelpHowTo", [this] { ShowHowToWindow(); }},
        {"actHelpInfo", [this] { ShowInfo(); }},
        {"actLayoutCheck", [this] { CheckLayoutsFilled(); }},
        {"actSwitchView", [this] { SetReportView(!m_listView->ReportView()); }},
        {"actShowOrderList", [this] { ShowOrderList(); }},
    };
    for (const auto &[name, run] : actions) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, run);
    }
}

void TDBasicMainWindow::CheckLayoutsFilled()
{
    // The lines found incomplete become the selection, so the customer sees them. The message is
    // text 27200 when every layout is filled and text 6018 otherwise.
    const QList<int> incomplete = IncompleteOrderLines(m_orderList->ConstLines());
    if (!incomplete.isEmpty())
        m_orderList->SetSelection(incomplete);
    MessageDialog(TMessageType::Information, Text(incomplete.isEmpty() ? 27200 : 6018), QMessageBox::Ok);
}

void TDBasicMainWindow::ShowOrderList()
{
    // The list may lie on a skin's tab sheet: that sheet comes to the front.
    for (QWidget *w = m_listView; w && w != this; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget())) {
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(w);
            else
                stack->setCurrentWidget(w);
        }
        w->show();
    }
    m_listView->setFocus();
}

QAction *TDBasicMainWindow::Action(const QString &name) const
{
    // findChild searches all descendants, so actions made anywhere under the window are found,
    // menu entries and menu-less procedures alike. A name with no object gives null.
    return findChild<QAction *>(name);
}

void TDBasicMainWindow::ConnectControls()
{
    // A name with no control behind it binds nothing and is passed over silently, so the other
    // bindings still take place.
    auto bindButton = [this](const char *name, auto slot) {
        if (auto *button = findChild<QPushButton *>(QString::fromLatin1(name)))
            connect(button, &QPushButton::clicked, this, slot);
    };
    auto bindAction = [this](const char *name, auto slot) {
        if (QAction *action = Action(QString::fromLatin1(name)))
            connect(action, &QAction::triggered, this, slot);
    };
    bindButton("btnClear", [this] { ClearOrderAsked(); });
    bindButton("btnPrices", [this] { ShowPriceList(); });
    bindButton("btnHowTo", [this] { ShowHowToWindow(); });
    bindButton("btnUpdate", [this] { RunPriceUpdate(); });
    bindButton("btnTerms", [this] { ShowTerms(); });
    bindButton("btnOptions", [this] { OpenOptionsDialog(); });
    bindButton("btnDuplicate", [this] { DuplicateSelected(); });
    bindButton("btnEdit", [this] { EditSelected(); });
    bindButton("btnDelete", [this] { DeleteSelected(); });
    bindButton("btnOrder", [this] { StartOrder(); });
    // The cancel button and the quit entry both go through close(), so the window's close handling
    // applies to them.
    bindButton("btnCancel", [this] { close(); });
    bindButton("btnOrderStore", [this] { OpenOrderStoreDialog(); });
    bindAction("actFromFile", [this] { LoadPicturesFromFile(); });
    bindAction("actFromScanner", [this] { AcquireFromScanner(); });
    bindAction("actScannerChoice", [this] { ChooseScanner(); });
    bindAction("actLoad", [this] { LoadPicturesFromFile(); });
    bindAction("actUpdate", [this] { RunPriceUpdate(); });
    bindAction("actSend", [this] { StartOrder(); });
    bindAction("actStorefront", [this] { ChooseStorefront(true, true); });
    bindAction("actDealer", [this] { ChangeDealer(); });
    bindAction("actQuit", [this] { close(); });
    bindAction("actEditor", [this] { EditSelected(); });
    bindAction("actCopy", [this] { DuplicateSelected(); });
    bindAction("actDelete", [this] { DeleteSelected(); });
    bindAction("actDeleteAll", [this] { ClearOrderAsked(); });
    bindAction("actOptions", [this] { OpenOptionsDialog(); });
    bindAction("actOrderStore", [this] { OpenOrderStoreDialog(); });
    bindAction("actSend2", [this] { StartOrder(); });
    bindAction("actExportOrder", [this] { ExportOrder(); });
    bindAction("actImportOrder", [this] { RunOrderImport(OrderList(), this); });
    bindAction("actVoucher", [this] { RedeemVoucher(); });
    // "Produktlinie wählen": the chosen line's products and limits apply at once.
    bindAction("actUseCase", [this] {
        const int before = ProductLines().CurrentLine();
        TDChangeUseCase dialog(ProductLines(), this);
        dialog.OnMessage = [this](const QString &text) { MessageDialog(TMessageType::Warning, text, QMessageBox::Ok); };
        dialog.OnQuestion = [this](const QString &text) {
            return MessageDialog(TMessageType::Confirmation, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        };
        if (dialog.exec() != QDialog::Accepted || ProductLines().CurrentLine() == before)
            return;
        Trace(QStringLiteral("ChangeUseCase"), QStringLiteral("product line %1").arg(ProductLines().CurrentLine()));
        LoadProducts();
        RecalculatePrices();
    });
    bindAction("actTerms", [this] { ShowTerms(); });
    bindAction("actInfo", [this] { ShowInfo(); });
    bindAction("actEditImage", [this] { EditSelected(); });
    bindAction("actDuplicateImage", [this] { DuplicateSelected(); });
    bindAction("actDeleteImage", [this] { DeleteSelected(); });
    bindAction("actThumbnails", [this] { SetReportView(false); });
    bindAction("actDetails", [this] { SetReportView(true); });

    // The list view's own requests (Delete key, Enter, double click on empty space, right button)
    // map onto the same operations as the buttons and menus.
    connect(m_listView, &TOrderListView::DeleteRequested, this, [this] { DeleteSelected(); });
    connect(m_listView, &TOrderListView::EditRequested, this, [this] { EditSelected(); });
    connect(m_listView, &TOrderListView::LoadRequested, this, [this] { LoadPicturesFromFile(); });
    connect(m_listView, &TOrderListView::MenuRequested, this, &TDBasicMainWindow::OrderMenuRequested);
    // Files dropped on the list go to the loader whatever the row they were dropped on.
    connect(m_listView, &TOrderListView::FilesDropped, this,
            [this](const QStringList &paths, int) { m_loader->DropFiles(paths); });
    connect(m_listView, &TOrderListView::PoolPicturesDropped, this, &TDBasicMainWindow::PoolPicturesDropped);
    connect(m_listView, &TOrderListView::ProductsDropped, this, &TDBasicMainWindow::ProductsDropped);

    // QComboBox::activated is emitted only on the user's choice, not on setCurrentIndex. The
    // window's own changes to the drop-downs therefore do not reach these handlers; m_filling
    // guards the rest.
    connect(m_cbFormat, qOverload<int>(&QComboBox::activated), this, &TDBasicMainWindow::ProductDropDownChosen);
    connect(m_comboBox1, qOverload<int>(&QComboBox::activated), this, [this](int i) { SubcategoryChosen(1, i); });
    connect(m_comboBox2, qOverload<int>(&QComboBox::activated), this, [this](int i) { SubcategoryChosen(2, i); });
    // valueChanged also fires for setValue. That is why CopiesChanged ignores values the window
    // writes while filling the controls.
    connect(m_copiesEdt, qOverload<int>(&QSpinBox::valueChanged), this, &TDBasicMainWindow::CopiesChanged);
    for (int i = 0; i < 4; ++i)
        connect(m_cropBoxes[i], &QCheckBox::clicked, this, [this, i] { CropTypeClicked(i); });
    connect(m_cbExpress, &QCheckBox::toggled, this, &TDBasicMainWindow::ExpressToggled);

    // A selection change recalculates without first marking the prices outdated, unlike
    // RecalculatePrices. It is skipped while closing.
    connect(m_orderList.get(), &TOrderList::SelectionChanged, this, [this] {
        if (!m_closing)
            m_prices->RecalculatePrices();
    });
    // The calculation asks for the detail controls, and RefreshDetailControls fills them from the
    // first selected line.
    connect(m_prices.get(), &TPriceCalculation::DetailControlsRequested, this, [this] { RefreshDetailControls(); });
    connect(m_prices.get(), &TPriceCalculation::PricesRecalculated, this,
            &TDBasicMainWindow::PricesRecalculatedShown);
    connect(m_priceGridWidget, &TPriceGridWidget::HintOffered, this, &TDBasicMainWindow::ShowHint);
    connect(m_priceGridWidget, &TPriceGridWidget::ProductClicked, this,
            [this](const TFormatSpecification *p) { ChooseProduct(p->Code); });
    connect(m_productPool, &TProductPool::ProductChosen, this, [this](const QString &code) { ChooseProduct(code); });
    connect(m_imagePool, &TImagePool::FilesDropped, this, [this](const QStringList &paths) { m_loader->DropFiles(paths); });
    // A double click on the pool moves the selected pool pictures into the order. Without a
    // selection it opens the picture file dialog instead.
    connect(m_imagePool, &TImagePool::PoolDoubleClicked, this, [this](bool hasSelection) {
        if (hasSelection)
            m_loader->MovePoolPicturesToOrder();
        else
            LoadPicturesFromFile();
    });
}

// ---------------------------------------------------------------- hooks of the life cycle

void TDBasicMainWindow::CreatePools(bool visible)
{
    // The picture loader exists only from this step on. Handlers that use m_loader (drops, pool
    // moves, file loading) rely on this step having run.
    m_poolRow->setVisible(visible);
    m_feedback = std::make_unique<TPictureLoadFeedback>(this);
    m_feedback->Message = [this](const QString &text) { MessageDialog(TMessageType::Warning, text, QMessageBox::Ok); };
    m_loader = std::make_unique<TPictureLoader>(&m_imagePool->Model(), *m_feedback, m_windowSink.get());
    // The loader's pool mode follows the visibility of the pool row. Direct loading comes from the
    // user setting as it is at this step.
    m_loader->PoolMode = visible;
    m_loader->DirectLoad = UserSettings().Bool(TUserSetting::DirectLoad);
    // The order list's item pictures ("img/lv1.bmp" selected, "img/lv2.bmp" the others).
    if (!m_statePictures[0].isEmpty() && !m_statePictures[1].isEmpty()) {
        m_listView->Style().SelectedItemPicture = QImage(m_statePictures[0]);
        m_listView->Style().NormalItemPicture = QImage(m_statePictures[1]);
    }
    const TIndividualization &config = Individualization();
    m_listView->Style().PaperCropping = config.PAPERCROPPING;
    // The icon for a type is looked up as "img/<type>.bmp": the downloaded copy in the data
    // folder's "files" subfolder first, then the installed file. An empty type, or neither file
    // present, gives a null image.
    m_listView->Style().TypeIcon = [](const QString &type) -> QImage {
        if (type.isEmpty())
            return {};
        const QString name = QStringLiteral("img/") + type + QStringLiteral(".bmp");
        const QString downloaded = Paths().DataSubfolder(QStringLiteral("files")) + name;
        if (QFileInfo(downloaded).isFile())
            return QImage(downloaded);
        const QString installed = Paths().InstallFile(name);
        return QFileInfo(installed).isFile() ? QImage(installed) : QImage();
    };
}

void TDBasicMainWindow::SetThumbnailSize(int width, int height)
{
    // Each side falls back to 100 on its own when it is zero or below. For example, (0, 150) gives
    // a 100x150 cell, which the list view takes over and the cell maker reads on its next request.
    m_thumbnailCell = QSize(width > 0 ? width : 100, height > 0 ? height : 100);
    m_listView->SetThumbnailSize(m_thumbnailCell);
}

void TDBasicMainWindow::CreateOrderLists()
{
    // Hidden options 1 to 20 are added switched off and handed to AdoptList, which frees them in
    // the window's fixed destruction order. The shared pointer keeps them reachable through
    // m_hiddenOptions as well.
    m_hiddenOptions = std::make_shared<THiddenOptionList>(UserSettingsHiddenOptionStorage());
    for (int number = 1; number <= 20; ++number)
        m_hiddenOptions->AddHiddenOption(number, false);
    AdoptList(QStringLiteral("HiddenOptions"), m_hiddenOptions);
    m_prices->SetHiddenOptions(m_hiddenOptions.get());
    // Any option change recalculates the prices and repaints the list. Only option 9 also sets the
    // white-frame drawing, which is on only when the option is on and the configuration allows it.
    // For any other number the white-frame setting keeps its value.
    connect(m_hiddenOptions.get(), &THiddenOptionList::OptionStateChanged, this, [this](int number, bool state) {
        m_listView->Style().VisualizeWhiteFrame = number == 9 ? state && Individualization().CS_VISUALIZEWHITEFRAME
                                                              : m_listView->Style().VisualizeWhiteFrame;
        RecalculatePrices();
        m_listView->viewport()->update();
    });
    // The hidden option list's init message is taken as the end of the forwarded arguments.
    connect(m_hiddenOptions.get(), &THiddenOptionList::InitMessage, this, [this] { ForwardedArgumentsComplete(); });
    // The white-frame drawing starts from option 9's state as it stands once the options exist.
    if (THiddenOption *white = m_hiddenOptions->HiddenOption(9))
        m_listView->Style().VisualizeWhiteFrame = white->State() && Individualization().CS_VISUALIZEWHITEFRAME;
}

void TDBasicMainWindow::SelectDefaultProduct()
{
    // A negative index means the catalogue names no default. The product controls then stay as
    // they are.
    const int index = Catalogue().DefaultSelectionIndex();
    if (index < 0)
        return;
    // The entry may have no product, in which case the current product code becomes empty and the
    // pool selection is left alone.
    const TFormatSpecification *product = Catalogue().ProductSelection().at(index).Product;
    m_orderList->CurrentProductCode = product ? product->Code : QString();
    // m_filling marks the drop-down and subcategory changes as the window's own, so the control
    // handlers ignore them.
    m_filling = true;
    m_cbFormat->setCurrentIndex(index);
    FillSubcategories(product);
    m_filling = false;
    if (product)
        m_productPool->SelectCode(product->Code);
}

void TDBasicMainWindow::ProductsReloaded()
{
    // The order of these steps matters. The drop-down and the product pool are refilled from the
    // new catalogue before the order list re-reads its products and the default product is
    // selected, and the prices come last.
    FillProductDropDown();
    m_productPool->Fill(Catalogue().ProductPool());
    m_orderList->ProductListReloaded(TCatalogue::ProductListPath());
    SelectDefaultProduct();
    const QString transfer = m_prices->TransferCostText();
    m_transferLabel->setText(transfer);
    // The transfer text is always updated, but it is shown only when the catalogue's transfer
    // price is above zero.
    m_transferLabel->setVisible(Catalogue().Info().PriceTransfer > 0);
    RecalculatePrices();
}

void TDBasicMainWindow::RefreshOrderAndPrices()
{
    // The list model is synchronised with the order at once, before the prices are calculated.
    m_listView->Model().SyncNow();
    RecalculatePrices();
}

void TDBasicMainWindow::ShowCropTypeBoxes(bool visible)
{
    for (QCheckBox *box : m_cropBoxes)
        box->setVisible(visible);
}

void TDBasicMainWindow::HidePriceHint()
{
    // This hides whichever tooltip is showing, not only a price hint.
    QToolTip::hideText();
}

void TDBasicMainWindow::RememberPriceGridColumns()
{
    m_priceGridWidget->RememberColumnFractions();
}

// ---------------------------------------------------------------- products and details

void TDBasicMainWindow::FillProductDropDown()
{
    // The drop-down is cleared and refilled under m_filling so that the product handlers ignore
    // it. Its index i matches entry i of the catalogue's product selection.
    m_filling = true;
    m_cbFormat->clear();
    for (const TProductSelectionEntry &entry : Catalogue().ProductSelection())
        m_cbFormat->addItem(entry.Text);
    m_filling = false;
}

void TDBasicMainWindow::FillSubcategories(const TFormatSpecification *product)
{
    m_comboBox1->clear();
    m_comboBox2->clear();
    // Both sub drop-downs hide in three cases: no product, a product without a level-1 category
    // name, or a name not found in the catalogue's categories.
    const TCathegoryList::TLevel1 *category =
        product && !product->Category1.isEmpty() ? Catalogue().Categories().Find(product->Category1) : nullptr;
    if (!category) {
        m_comboBox1->hide();
        m_comboBox2->hide();
        return;
    }
    // The level-1 drop-down lists the category's subcategories and selects the one matching the
    // product's level-2 name. With subcategories A, B, C and a product filed under B, index 1 is
    // selected. With no match, the drop-down keeps the index it chose when filled.
    int level2 = -1;
    for (int i = 0; i < category->Subcategories.size(); ++i) {
        m_comboBox1->addItem(category->Subcategories.at(i).Name);
        if (category->Subcategories.at(i).Name == product->Category2)
            level2 = i;
    }
    m_comboBox1->setVisible(m_comboBox1->count() > 0);
    if (level2 >= 0)
        m_comboBox1->setCurrentIndex(level2);
    // The products filed under the chosen level 1 and level 2 names.
    int current = -1;
    // The level-2 drop-down lists every filed product with the same two category names, storing
    // each product code as item data for SubcategoryChosen. It shows only with two or more
    // entries, since a single product needs no choice.
    for (TFormatSpecification *p : Catalogue().FiledProducts())
        if (p->Category1 == product->Category1 && p->Category2 == product->Category2) {
            if (p == product)
                current = m_comboBox2->count();
            m_comboBox2->addItem(p->Name, p->Code);
        }
    m_comboBox2->setVisible(m_comboBox2->count() > 1);
    if (current >= 0)
        m_comboBox2->setCurrentIndex(current);
}

void TDBasicMainWindow::ChooseProduct(const QString &code)
{
    const QList<TProductSelectionEntry> &selection = Catalogue().ProductSelection();
    const TFormatSpecification *product = FindProduct(code);
    for (int i = 0; i < selection.size(); ++i) {
        const TFormatSpecification *p = selection.at(i).Product;
        // A drop-down entry matches the product itself or, when the product has a level-1
        // category, any entry whose product has the same category, since one entry can stand for a
        // whole category. The first match wins.
        if (p == product || (product && !product->Category1.isEmpty() && p && p->Category1 == product->Category1)) {
            m_cbFormat->setCurrentIndex(i);
            break;
        }
    }
    // For a code no product answers to, the method stops before the order, the pool and the prices
    // are touched.
    if (!product)
        return;
    m_orderList->CurrentProductCode = product->Code;
    FillSubcategories(product);
    m_productPool->SelectCode(product->Code);
    // With lines selected, the product is applied to them. With none, it becomes only the current
    // product, which the next load uses (QueuePicturesForOrder).
    if (!m_orderList->Selection().isEmpty())
        m_orderList->ApplyProductToSelected(product->Code, false);
    RecalculatePrices();
}

void TDBasicMainWindow::ProductDropDownChosen(int index)
{
    // Ignores the window's own fills and indices outside the product selection. An entry without a
    // product does nothing.
    if (m_filling || index < 0 || index >= Catalogue().ProductSelection().size())
        return;
    const TFormatSpecification *product = Catalogue().ProductSelection().at(index).Product;
    if (product)
        ChooseProduct(product->Code);
}

void TDBasicMainWindow::SubcategoryChosen(int level, int index)
{
    if (m_filling || index < 0)
        return;
    QString code;
    // Level 2 takes the code stored as item data. Level 1 takes the product linked to that
    // subcategory of the current product's category. When neither yields a known product, nothing
    // changes.
    if (level == 2) {
        code = m_comboBox2->itemData(index).toString();
    } else {
        const TFormatSpecification *current = FindProduct(m_orderList->CurrentProductCode);
        const TCathegoryList::TLevel1 *category =
            current ? Catalogue().Categories().Find(current->Category1) : nullptr;
        if (category && index < category->Subcategories.size() && category->Subcategories.at(index).Product)
            code = category->Subcategories.at(index).Product->Code;
    }
    const TFormatSpecification *product = FindProduct(code);
    if (!product)
        return;
    m_orderList->CurrentProductCode = product->Code;
    if (!m_orderList->Selection().isEmpty())
        m_orderList->ApplyProductToSelected(product->Code, true);
    // The lists are refilled because the chosen product may lie in another subcategory, so the
    // level-2 entries change. m_filling keeps the refill from reaching the handlers.
    m_filling = true;
    FillSubcategories(product);
    m_filling = false;
    RecalculatePrices();
}

void TDBasicMainWindow::CopiesChanged(int value)
{
    // Ignored while the window fills the controls, while closing, and while a load adds lines or
    // waits for its next portion. A value written to the field during a load is therefore never
    // applied to the selected lines.
    if (m_filling || m_closing || m_feeding || m_feedTimer.isActive())
        return;
    m_orderList->ChangeCopiesOfSelected(QString::number(value));
    RefreshDetailControls();
}

void TDBasicMainWindow::CropTypeClicked(int box)
{
    if (m_filling || m_feeding || m_feedTimer.isActive())
        return;
    // The boxes behave like radio buttons: the clicked one is checked and the others are cleared.
    // Box i writes crop type i+1 into every selected line (box 0 gives 1, box 3 gives 4), and each
    // line is refreshed and reported so the list redraws it.
    for (int i = 0; i < 4; ++i)
        m_cropBoxes[i]->setChecked(i == box);
    for (TNodeStructure *line : m_orderList->SelectedLines()) {
        line->SetCropType(box + 1);
        line->Refresh();
        m_orderList->NotifyLineRefreshed(line);
    }
    m_orderList->MarkChanged();
}

void TDBasicMainWindow::ExpressToggled(bool on)
{
    if (m_filling)
        return;
    TFormatSpecification *product = FindProduct(m_orderList->CurrentProductCode);
    // Turning express on asks first. A refusal unchecks the box under m_filling, so this handler
    // ignores its own change. On confirmation the current product's group becomes 1024 (0 again
    // when turned off), and the format drop-down and its label stay hidden while express is on.
    if (on) {
        if (MessageDialog(TMessageType::Confirmation, Text(10300), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes) {
            m_filling = true;
            m_cbExpress->setChecked(false);
            m_filling = false;
            return;
        }
        if (product)
            product->ProductGroup = 1024;
        m_cbFormat->hide();
        m_formatLabel->hide();
    } else {
        if (product)
            product->ProductGroup = 0;
        m_cbFormat->show();
        m_formatLabel->show();
    }
}

void TDBasicMainWindow::RecalculatePrices()
{
    // While closing, no calculation runs, so no control is updated on a window being torn down.
    if (m_closing)
        return;
    m_prices->MarkPricesOutdated();
    m_prices->RecalculatePrices();
}

void TDBasicMainWindow::RefreshDetailControls()
{
    if (m_closing)
        return;
    // Everything shown comes from the first selected line; with several lines selected, the others
    // do not affect the controls.
    const QList<TNodeStructure *> lines = m_orderList->SelectedLines();
    TNodeStructure *first = lines.isEmpty() ? nullptr : lines.first();
    const TFormatSpecification *product = first ? first->Product() : nullptr;
    m_filling = true;
    const bool any = first != nullptr;
    m_cbFormat->setEnabled(any);
    m_comboBox1->setEnabled(any);
    m_comboBox2->setEnabled(any);
    m_copiesEdt->setEnabled(any);
    // Editing is disabled with no selection and for products of layout kind 2 or 3. Delete and
    // duplicate need only a selection.
    const bool editable = any && !(product && (product->LayoutKind == 2 || product->LayoutKind == 3));
    for (const char *name : {"btnEdit"})
        if (auto *b = findChild<QPushButton *>(QString::fromLatin1(name)))
            b->setEnabled(editable);
    for (const char *name : {"btnDelete", "btnDuplicate"})
        if (auto *b = findChild<QPushButton *>(QString::fromLatin1(name)))
            b->setEnabled(any);
    for (const char *name : {"actEditor"})
        if (QAction *a = Action(QString::fromLatin1(name)))
            a->setEnabled(editable);
    for (const char *name : {"actCopy", "actDelete"})
        if (QAction *a = Action(QString::fromLatin1(name)))
            a->setEnabled(any);
    if (any) {
        // The drop-down follows the line's product by the same matching rule as ChooseProduct: the
        // product itself or an entry of its level-1 category.
        if (product) {
            const QList<TProductSelectionEntry> &selection = Catalogue().ProductSelection();
            for (int i = 0; i < selection.size(); ++i) {
                const TFormatSpecification *p = selection.at(i).Product;
                if (p == product || (!product->Category1.isEmpty() && p && p->Category1 == product->Category1)) {
                    m_cbFormat->setCurrentIndex(i);
                    break;
                }
            }
            FillSubcategories(product);
        }
        // m_filling is set, so this setValue does not reach CopiesChanged and the selected lines
        // keep their copies.
        m_copiesEdt->setValue(first->Copies());
        const TQualityRating rating = first->RatePictureQuality();
        const bool good = rating == TQualityRating::Good;
        const bool fair = rating == TQualityRating::Fair;
        // A Good rating shows text 51 on green, Fair shows text 52 on yellow with black text, and
        // anything else shows text 53 on red. The label is visible only for print lines with a
        // rating other than None.
        m_pictureInfo->setText(Text(good ? 51 : fair ? 52 : 53));
        QPalette palette = m_pictureInfo->palette();
        palette.setColor(QPalette::Window, good ? QColor(0, 128, 0) : fair ? QColor(255, 255, 0) : QColor(255, 0, 0));
        palette.setColor(QPalette::WindowText, fair ? Qt::black : Qt::white);
        m_pictureInfo->setPalette(palette);
        m_pictureInfo->setVisible(first->IsPrintLine() && rating != TQualityRating::None);
        // The crop boxes can be used only for products that offer a digital format. The checked
        // box follows the line's crop type, and a crop type outside 1 to 4 leaves all four
        // unchecked.
        const bool digital = product && TProductLengths::OffersDigitalFormat(*product);
        for (int i = 0; i < 4; ++i) {
            m_cropBoxes[i]->setEnabled(digital);
            m_cropBoxes[i]->setChecked(first->CropType == i + 1);
        }
    } else {
        m_pictureInfo->clear();
        m_pictureInfo->hide();
        for (QCheckBox *box : m_cropBoxes)
            box->setEnabled(false);
    }
    // Clearing, deleting all and exporting depend on whether the order has any line, not on the
    // selection.
    const bool lines_ = !m_orderList->IsEmpty();
    if (auto *b = findChild<QPushButton *>(QStringLiteral("btnClear")))
        b->setEnabled(lines_);
    if (QAction *a = Action(QStringLiteral("actDeleteAll")))
        a->setEnabled(lines_);
    if (QAction *a = Action(QStringLiteral("actExportOrder")))
        a->setEnabled(lines_);
    m_filling = false;
}

void TDBasicMainWindow::PricesRecalculatedShown()
{
    // After each calculation this updates the total, the grid, the minimum-order label and the
    // skin's action states, the last from the number of selected lines and the line count. Only
    // the details view is repainted here.
    m_totalLabel->setText(m_prices->TotalText());
    m_priceGridWidget->Refresh();
    m_minOrderValue->Update();
    SkinManager().UpdateActions(TSkinView::OrderList, int(m_orderList->Selection().size()), m_orderList->Count());
    if (m_listView->ReportView())
        m_listView->viewport()->update();
}

void TDBasicMainWindow::ShowHint(const QString &text)
{
    // The label always reflects the latest hint, and an empty text hides it. The tooltip appears
    // only while the window is visible and the throttle accepts the offer for the current copies
    // and time. The hint timer then hides it through HidePriceHint.
    m_hintLabel->setText(text);
    m_hintLabel->setVisible(!text.isEmpty());
    if (text.isEmpty() || !isVisible())
        return;
    if (m_hintThrottle->Offer(m_copiesEdt->value(), QDateTime::currentMSecsSinceEpoch())) {
        const QPoint at = m_priceGridWidget->mapToGlobal(QPoint(10, -10));
        QToolTip::showText(at, TTierHintThrottle::Wrap(text), m_priceGridWidget);
        HintTimer().start();
    }
}

// ---------------------------------------------------------------- loading pictures

void TDBasicMainWindow::QueuePicturesForOrder(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // A new load starts only when nothing is waiting. Its product and copies are chosen once,
    // through the format preselection when always-ask is set; cancelling that stops here with
    // nothing queued. Pictures added while a load runs join it with the same product and copies,
    // and the total keeps counting: adding 5 and then 3 gives 8.
    if (m_waitingPictures.isEmpty()) {
        // The product is chosen once for the whole load (the format preselection asks once).
        QString code;
        int copies = 1;
        if (m_orderList->Environment().AlwaysAskFormat) {
            if (!m_orderList->ChoosePreselection(code, copies))
                return;
        } else {
            code = m_orderList->CurrentProductCode;
        }
        m_waitingProduct = code;
        m_waitingCopies = copies;
        m_loadTotal = 0;
    }
    m_waitingPictures.append(paths);
    m_loadTotal += int(paths.size());
    // The cells are made first, on the workers; a line is made when its cell has come, with
    // the size the worker read, so the interface thread never opens a picture file.
    for (const QString &path : paths)
        if (!m_prefetched.contains(path)) {
            m_prefetched.insert(path);
            m_thumbnails->Request(path, 0);
        }
    ShowLoadProgress();
    ScheduleFeed();
}

void TDBasicMainWindow::ScheduleFeed()
{
    // Nothing is scheduled while a portion is being added or when nothing is waiting. FeedPictures
    // schedules the next portion when it ends.
    if (m_feeding || m_waitingPictures.isEmpty())
        return;
    const int ready = ReadyToFeed(FeedPortion);
    if (ready == 0)
        return; // the next cell's arrival asks again
    // The first picture of a load shows at once.
    const qint64 since = m_sinceFeed.isValid() ? m_sinceFeed.elapsed() : FeedLongestPauseMs;
    qint64 wait = FeedLongestPauseMs - since;
    if (ready == m_waitingPictures.size())
        wait = 0;
    else if (ready == FeedPortion)
        wait = FeedPauseMs - since;
    wait = std::max<qint64>(0, wait);
    // A timer already due sooner is kept. Only an earlier time replaces it, so a cell arriving
    // late never delays a portion already planned.
    if (m_feedTimer.isActive() && m_feedTimer.remainingTime() <= wait)
        return;
    m_feedTimer.start(int(wait));
}

int TDBasicMainWindow::ReadyToFeed(int most) const
{
    // ThumbnailReady removes a path from m_prefetched when its cell comes, even as a null picture,
    // so an absent path counts as ready. Counting stops at the first picture not ready, to keep
    // the load's order: with a and c ready out of a, b, c, the answer is 1.
    int ready = 0;
    while (ready < most && ready < m_waitingPictures.size() && !m_prefetched.contains(m_waitingPictures.at(ready)))
        ++ready;
    return ready;
}

void TDBasicMainWindow::ShowLoadProgress()
{
    // With 20 in the load and 5 still waiting, the status shows 5 and the bar stands at 15 of 20.
    // The range is at least 1, so an empty total never gives a zero-width range.
    const bool loading = !m_waitingPictures.isEmpty();
    if (loading) {
        m_loadStatus->setText(QString::number(m_waitingPictures.size()));
        m_loadProgress->setRange(0, std::max(1, m_loadTotal));
        m_loadProgress->setValue(m_loadTotal - int(m_waitingPictures.size()));
    } else {
        m_loadStatus->clear();
    }
    m_loadProgress->setVisible(loading);
    m_loadCancel->setVisible(loading);
}

void TDBasicMainWindow::CancelLoad()
{
    // Cells still on their way are dropped when they come.
    for (const QString &path : std::as_const(m_waitingPictures)) {
        m_earlyCells.remove(path);
        m_earlySizes.remove(path);
    }
    m_waitingPictures.clear();
    m_feedTimer.stop();
    m_feedChunk = FeedChunk;
    m_sinceFeed.invalidate();
    ShowLoadProgress();
}

void TDBasicMainWindow::FeedPictures()
{
    // A timeout after closing or after the load emptied only stops the timer and hides the
    // progress.
    if (m_closing || m_waitingPictures.isEmpty()) {
        m_feedTimer.stop();
        ShowLoadProgress();
        return;
    }
    // The portion size here is the adaptive m_feedChunk, which can exceed the FeedPortion that
    // ScheduleFeed counts with. A timeout that finds the head cell not ready does nothing.
    const int ready = ReadyToFeed(m_feedChunk);
    if (ready == 0)
        return; // the next cell is still being made; its arrival starts the feed again
    // As many pictures per turn as fit in about 15 ms.
    QElapsedTimer spent;
    spent.start();
    // m_sinceFeed restarts with each portion, so ScheduleFeed times the next portion from this
    // one.
    m_sinceFeed.start();
    const QStringList chunk = m_waitingPictures.mid(0, ready);
    m_waitingPictures.remove(0, chunk.size());
    // Every added line selects itself: the prices, the detail controls and the grid follow once
    // for the portion, not once for every line.
    const bool pricesSuspended = m_prices->Suspended();
    // Suspending keeps the per-line selection changes from calculating once per line. The previous
    // state is restored afterwards, and the prices are recalculated once only if they were not
    // suspended before.
    m_prices->SetSuspended(true);
    m_feeding = true;
    try {
        const TOrderList::TAddResult result =
            m_orderList->AddPictures(chunk, m_waitingProduct, m_waitingCopies, -1, false, false);
        // When the order list reports the add as cancelled, the rest of the load is dropped.
        if (result.Cancelled)
            m_waitingPictures.clear();
    } catch (const std::exception &e) {
        // A failing portion is logged, and the flags and price suspension below are restored in
        // any case, so the load goes on with the next portion.
        TraceException(QStringLiteral("AddPictures"), QString::fromLocal8Bit(e.what()));
    }
    m_feeding = false;
    m_prices->SetSuspended(pricesSuspended);
    if (!pricesSuspended)
        RecalculatePrices();
    // The sizes of the pictures just added have been used by their lines and are no longer needed.
    for (const QString &path : chunk)
        m_earlySizes.remove(path);
    const qint64 ms = spent.elapsed();
    // A portion under 8 ms doubles the next one, up to 64; one over 20 ms halves it, down to 1; 8
    // to 20 ms keeps it. A fast machine thus goes 8, 16, 32, 64 over four portions.
    if (ms < 8)
        m_feedChunk = std::min(m_feedChunk * 2, 64);
    else if (ms > 20)
        m_feedChunk = std::max(m_feedChunk / 2, 1);
    // At the end of a load the portion size and timing are reset, leftover early cells and sizes
    // are dropped, and the window gets the focus back on the list.
    if (m_waitingPictures.isEmpty()) {
        m_feedTimer.stop();
        m_feedChunk = FeedChunk;
        m_sinceFeed.invalidate();
        m_earlyCells.clear(); // of pictures that did not become lines
        m_earlySizes.clear();
        ShowLoadProgress();
        m_listView->setFocus();
        RestoreAndRaise();
    } else {
        ShowLoadProgress();
        ScheduleFeed();
    }
}

void TDBasicMainWindow::ThumbnailReady(const QString &path, int rotation, const QImage &bitmap, int width, int height)
{
    // Cells that arrive while the window is closing are ignored.
    if (m_closing)
        return;
    // A cell of a load whose line is not made yet waits for it.
    if (rotation == 0 && m_prefetched.remove(path) && m_waitingPictures.contains(path)) {
        if (!bitmap.isNull())
            m_earlyCells.insert(path, bitmap);
        if (width > 0 && height > 0)
            m_earlySizes.insert(path, QSize(width, height));
        ScheduleFeed();
        return;
    }
    // Other cells go to every picture line with this path and rotation, and layout lines are
    // skipped. The size is taken even when the picture failed. A line gets a thumbnail slot on its
    // first cell and keeps it for later ones.
    for (int i = 0; i < m_orderList->Count(); ++i) {
        TNodeStructure *line = m_orderList->Line(i);
        if (line->LayoutInfo || line->Rotation != rotation || line->PicturePath != path)
            continue;
        if (width > 0 && height > 0) {
            line->PixelWidth = width;
            line->PixelHeight = height;
        }
        if (bitmap.isNull())
            continue;
        if (line->ImageIndex < 0)
            line->ImageIndex = m_orderList->AllocateThumbnailSlot();
        m_orderList->SetThumbnail(line->ImageIndex, bitmap);
        m_listView->Model().RowChanged(i);
    }
}

QStringList TDBasicMainWindow::ChoosePictureFiles()
{
    QStringList files;
    // The window is disabled while the dialog is open, so no control reacts until it returns.
    setEnabled(false);
    files = TKivoOpenPictureDialog::Run(this, m_folderUsedLast);
    setEnabled(true);
    return files;
}

bool TDBasicMainWindow::ChooseFormat(TFormatChoice &choice)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FormatPreselection"));
    dialog.setWindowTitle(Text(33).isEmpty() ? QStringLiteral("Bildformat / Artikel") : Text(33));
    auto *form = new QFormLayout(&dialog);
    auto *products = new QComboBox(&dialog);
    for (TFormatSpecification *p : choice.Offered)
        products->addItem(p->DisplayLabel());
    // The preselected product is the starting entry, or the first entry when it is not among those
    // offered.
    products->setCurrentIndex(std::max(0, int(choice.Offered.indexOf(choice.Preselected))));
    auto *copies = new QSpinBox(&dialog);
    // Copies run from 1 to the larger of 1 and the offered maximum, so a maximum of 0 still allows
    // exactly 1.
    copies->setRange(1, std::max(1, choice.MaxCopies));
    copies->setValue(choice.Copies);
    auto *again = new QCheckBox(ProgramText(TextDontShowAgain), &dialog);
    again->setChecked(choice.DontShowAgain);
    form->addRow(Text(33), products);
    form->addRow(Text(34), copies);
    form->addRow(again);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // On cancel, or when nothing was offered, the answer is false and the choice is left
    // unchanged.
    if (dialog.exec() != QDialog::Accepted || choice.Offered.isEmpty())
        return false;
    // value() gives null for an index out of range, and the answer is then false.
    choice.Chosen = choice.Offered.value(products->currentIndex());
    choice.Copies = copies->value();
    choice.DontShowAgain = again->isChecked();
    return choice.Chosen != nullptr;
}

void TDBasicMainWindow::LoadPicturesFromFile()
{
    // Nothing runs while closing, and a cancelled file dialog adds nothing.
    if (m_closing)
        return;
    const QStringList files = ChoosePictureFiles();
    if (!files.isEmpty())
        m_loader->AddPictures(files);
}

void TDBasicMainWindow::AcquireFromScanner()
{
    QString error;
    QString device = m_scannerDevice;
    // Without a remembered device, the first device the scanner service lists is used for this
    // scan only.
    if (device.isEmpty()) {
        const QList<TScannerDevice> devices = TScanner::Devices(&error);
        if (!devices.isEmpty())
            device = devices.first().Name;
    }
    if (device.isEmpty()) {
        // The message is the scanner's own error text when it gave one. Otherwise it is text
        // 27186, with a built-in German default.
        MessageDialog(TMessageType::Warning, error.isEmpty() ? LanguageTextOr(27186, QStringLiteral("Kein Scanner und keine Kamera gefunden.")) : error,
                      QMessageBox::Ok);
        return;
    }
    // The wait cursor covers only the acquisition. It is restored before any message appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QImage page = TScanner::AcquirePage(device, &error);
    if (!page.isNull())
        m_loader->AddScannedPage(page);
    QApplication::restoreOverrideCursor();
    if (page.isNull())
        MessageDialog(TMessageType::Error, error, QMessageBox::Ok);
}

void TDBasicMainWindow::ChooseScanner()
{
    QString error;
    const QList<TScannerDevice> devices = TScanner::Devices(&error);
    QStringList names;
    // The preselected entry stays at 0, the first device, when the remembered device is no longer
    // listed.
    int current = 0;
    for (const TScannerDevice &d : devices) {
        if (d.Name == m_scannerDevice)
            current = int(names.size());
        names.append(d.Vendor + QLatin1Char(' ') + d.Model + QStringLiteral(" (") + d.Name + QLatin1Char(')'));
    }
    if (names.isEmpty()) {
        MessageDialog(TMessageType::Warning, error.isEmpty() ? LanguageTextOr(27186, QStringLiteral("Kein Scanner und keine Kamera gefunden.")) : error,
                      QMessageBox::Ok);
        return;
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, LanguageTextOr(1803, QStringLiteral("Scanner wählen")), QString(), names,
                                                 current, false, &ok);
    if (ok)
        m_scannerDevice = devices.value(int(names.indexOf(chosen))).Name;
}

void TDBasicMainWindow::PoolPicturesDropped(int row)
{
    TImagePool *pool = m_imagePool;
    // The dragged pool entries are taken from the pool, so an empty result ends the drop.
    const QList<TImagePoolEntryPtr> entries = pool->TakeDragEntries();
    if (entries.isEmpty())
        return;
    // Drawing stays suspended while the entries go in, so the list redraws once afterwards. A row
    // of 0 or more puts the pictures onto that line; a negative row adds them to the order.
    m_listView->SetDrawingSuspended(true);
    if (row >= 0)
        m_orderSink->DropPicturesOnLine(row, entries);
    else
        m_orderSink->MovePicturesToOrder(entries);
    m_listView->SetDrawingSuspended(false);
}

void TDBasicMainWindow::ProductsDropped(const QStringList &codes, int row)
{
    (void)row;
    // Each dropped product code becomes one empty line with 1 copy. The drop row does not affect
    // where the lines go.
    for (const QString &code : codes)
        m_orderList->AddEmptyLine(code, 1);
}

// ---------------------------------------------------------------- operations on lines

void TDBasicMainWindow::ClearOrderAsked()
{
    // An empty order is not asked about. A declined question keeps everything.
    if (m_orderList->IsEmpty())
        return;
    if (!AskClearOrder())
        return;
    // As in the remove-all procedure, a running load is stopped first, so no waiting picture
    // becomes a line of the cleared order.
    m_waitingPictures.clear();
    m_earlyCells.clear();
    m_orderList->Clear();
}

void TDBasicMainWindow::EditSelected()
{
    // The edit dialog opens only with a selection, and OpenEditDialog decides which line it edits.
    if (m_orderList->Selection().isEmpty())
        return;
    OpenEditDialog();
}

void TDBasicMainWindow::DuplicateSelected()
{
    if (m_orderList->Selection().isEmpty())
        return;
    // Drawing is suspended while the copies are made, so the list redraws once afterwards.
    m_listView->SetDrawingSuspended(true);
    m_orderList->DuplicateSelected();
    m_listView->SetDrawingSuspended(false);
}

void TDBasicMainWindow::DeleteSelected()
{
    if (m_orderList->Selection().isEmpty())
        return;
    m_orderList->DeleteSelected(true);
}

void TDBasicMainWindow::ShowExifInfo()
{
    // Only the first selected line's picture is read, and an empty selection shows nothing.
    const QList<TNodeStructure *> lines = m_orderList->SelectedLines();
    if (lines.isEmpty())
        return;
    MessageDialog(TMessageType::Information, ExifManager().ExifText(lines.first()->PicturePath), QMessageBox::Ok);
}

void TDBasicMainWindow::SetReportView(bool report)
{
    m_listView->SetReportView(report);
    // The column texts 3423 to 3426 are read again on every switch. The menu entry for the view
    // now shown is disabled.
    m_listView->Header()->Texts = {Text(3423), Text(3424), Text(3425), Text(3426)};
    m_viewThumbnails->setEnabled(report);
    m_viewDetails->setEnabled(!report);
}

void TDBasicMainWindow::ShowPriceList()
{
    // The dialog is translated before it is filled, so the filled price content is not overwritten
    // by the translation.
    TPriceDlg dialog(this);
    TranslateForm(&dialog);
    dialog.Fill(PriceListContent(Catalogue(), m_prices->Environment()));
    dialog.exec();
}

void TDBasicMainWindow::ShowInfo()
{
    OpenOptionsDialog(OptionsHelpTab);
}

// StartOrder: UOWStartOrder.cpp (the order wizard).

void TDBasicMainWindow::BindVouchers()
{
    TVoucherManager &vouchers = VoucherManager();
    // Both callbacks hold a guarded pointer. Once the window is gone, the order lines come back
    // empty and the texts come straight from the language list.
    vouchers.SetOrderLines([window = QPointer<TDBasicMainWindow>(this)] {
        return window && window->m_orderList ? window->m_orderList->ConstLines() : QList<const TNodeStructure *>();
    });
    vouchers.SetText([window = QPointer<TDBasicMainWindow>(this)](int number) {
        return window ? window->Text(number) : Languages().Text(number);
    });
    // The voucher manager takes part in every price calculation from here on.
    m_prices->SetVoucher(&vouchers);
    // The description counts what this order uses: it follows every calculation.
    connect(m_prices.get(), &TPriceCalculation::PricesRecalculated, this, [this] {
        if (m_voucherDescription)
            m_voucherDescription->setText(VoucherManager().DescriptionText());
    });
    const auto refresh = [this] {
        RecalculatePrices();
        m_voucherDescription->setText(VoucherManager().DescriptionText());
    };
    // After a transmission, the first callback reports the successful order to the voucher manager
    // before refreshing. The second callback only recalculates the prices and refreshes the
    // voucher description.
    InstallOrderHooks(
        TransmissionController(), this,
        [this, refresh] {
            VoucherManager().OrderSucceeded();
            refresh();
        },
        refresh);
}

void TDBasicMainWindow::RestoreVoucher()
{
    // Without an application name, no kept voucher is restored.
    if (m_config.AppName.isEmpty())
        return;
    const QString refused = VoucherManager().RestoreState(Registry(), SecretStore());
    // A kept voucher the manager refuses is only logged. The description is updated either way.
    if (!refused.isEmpty())
        Trace(QStringLiteral("RestoreVoucher"), QStringLiteral("kept voucher refused: ") + refused);
    m_voucherDescription->setText(VoucherManager().DescriptionText());
}

void TDBasicMainWindow::RedeemVoucher()
{
    TDTokenDlg dialog(VoucherManager(), this);
    dialog.SetContingentMode(m_config.ContingentMode);
    // The manager's own fetch is used when one is set. Otherwise the dialog fetches from the
    // service for the chosen vendor and uses the older voucher protocol form.
    if (VoucherManager().Fetch) {
        dialog.SetFetch(VoucherManager().Fetch);
    } else {
        dialog.SetFetch(TDTokenDlg::ServiceFetch(m_settings.ChosenVendor));
        dialog.SetOlderForm(OlderVoucherProtocol());
    }
    dialog.SetText([this](int number) { return Text(number); });
    dialog.SetMessage([this](bool error, const QString &text) {
        MessageDialog(error ? TMessageType::Error : TMessageType::Information, text, QMessageBox::Ok);
    });
    // Any result other than acceptance aborts the redemption under way in the voucher manager.
    if (dialog.exec() != QDialog::Accepted)
        VoucherManager().Abort();
    Trace(QStringLiteral("RedeemVoucher"), VoucherManager().Active() ? QStringLiteral("voucher active")
                                                                     : QStringLiteral("no voucher"));
    // The label shows the voucher in effect (also after abort when a kept voucher stays), with what
    // this order uses of it.
    RecalculatePrices();
    m_voucherDescription->setText(VoucherManager().DescriptionText());
    update();
}

void TDBasicMainWindow::RunPriceUpdate()
{
    const TUpdateOutcome outcome = RunUpdate();
    // In contingent mode a window without contingent left has nothing to order: it closes.
    if (m_config.ContingentMode && (outcome == TUpdateOutcome::NoContingent || ContingentUsedUp())) {
        Trace(QStringLiteral("RunPriceUpdate"), QStringLiteral("no contingent left"));
        close();
        return;
    }
    // An update that did not run to Done is only logged, and the prices stay as they are.
    if (outcome != TUpdateOutcome::Done) {
        Trace(QStringLiteral("RunPriceUpdate"), QStringLiteral("no update ran"));
        return;
    }
    // The products were reloaded by the run when a new list came.
    RecalculatePrices();
}

bool TDBasicMainWindow::ContingentUsedUp() const
{
    const TProductLineDefinition *line = ProductLines().ProductLine(ProductLines().CurrentLine());
    // The answer is true only when the current product line exists, has contingents, and none of
    // them has stock. No line, or a line without contingents, counts as not used up.
    return line && !line->Contingents.IsEmpty() && !line->Contingents.HasStock();
}

void TDBasicMainWindow::ShowTerms()
{
    TDAGBWindow window(this);
    // Without a loaded terms page, the customer gets an untranslated notice instead of an empty
    // window.
    if (!window.LoadTerms()) {
        Trace(QStringLiteral("ShowTerms"), QStringLiteral("no terms page (agb.html) yet"));
        MessageDialog(TMessageType::Information, QStringLiteral("Die AGBs sind noch nicht geladen."), QMessageBox::Ok);
        return;
    }
    window.exec();
}

// ---------------------------------------------------------------- pop-up menus

QMenu *TDBasicMainWindow::PrepareOrderMenu(int row)
{
    // The row is remembered for the menu's actions. A negative row gives the view menu,
    // translated, with the entry for the view not shown enabled.
    m_menuRow = row;
    if (row < 0) {
        m_viewThumbnails->setEnabled(m_listView->ReportView());
        m_viewDetails->setEnabled(!m_listView->ReportView());
        TranslateMenu(m_viewMenu);
        return m_viewMenu;
    }
    TNodeStructure *line = m_orderList->Line(row);
    if (!line)
        return nullptr;
    // A line with neither picture nor layout gets text 6005 and no menu.
    if (line->PicturePath.isEmpty() && !line->LayoutInfo) {
        MessageDialog(TMessageType::Information, Text(6005), QMessageBox::Ok);
        return nullptr;
    }
    TranslateMenu(m_itemMenu);
    const TFormatSpecification *product = line->Product();
    // The four information lines show only for products of layout kind 0, and are hidden for every
    // other kind.
    const bool print = product && product->LayoutKind == 0;
    if (print) {
        const QString size = QString::number(line->DisplayedWidth()) + QLatin1Char('x') +
                             QString::number(line->DisplayedHeight());
        QString crop = Text(78);
        // Without cropping to format, the crop text is text 78. With cropping, it is text 77 and
        // the crop rectangle's size, or the displayed size when the rectangle is empty: a
        // 3000x2000 line with a zero-width crop shows "3000x2000".
        if (line->CropToFormat()) {
            const bool empty = line->CropRect.Width() <= 0 || line->CropRect.Height() <= 0;
            crop = Text(77) + QStringLiteral(": ") +
                   (empty ? size
                          : QString::number(line->CropRect.Width()) + QLatin1Char('x') +
                                QString::number(line->CropRect.Height()));
        }
        const TQualityRating rating = line->RatePictureQuality();
        // Good shows text 74, Fair text 75 and anything else text 76, after the label text 73.
        const int ratingText = rating == TQualityRating::Good ? 74 : rating == TQualityRating::Fair ? 75 : 76;
        m_itemInfo[0]->setText(Text(70) + QLatin1Char(' ') + line->DisplayName);
        m_itemInfo[1]->setText(Text(71) + QLatin1Char(' ') + size);
        m_itemInfo[2]->setText(Text(72) + QLatin1Char(' ') + crop);
        m_itemInfo[3]->setText(Text(73) + QLatin1Char(' ') + Text(ratingText));
    }
    for (QAction *info : m_itemInfo)
        info->setVisible(print);
    // The Exif entries show only for a picture line whose Exif data filled the submenu. A
    // full-info entry is then added at its end.
    const bool exif = !line->PicturePath.isEmpty() && FillExifMenu(line->PicturePath, m_exifMenu);
    if (exif) {
        m_exifMenu->addSeparator();
        QAction *all = m_exifMenu->addAction(QStringLiteral("Exif-Infos ..."));
        connect(all, &QAction::triggered, this, [this] { ShowExifInfo(); });
    }
    m_exifSeparator->setVisible(exif);
    m_exifAction->setVisible(exif);
    // Duplicating is disabled for layout kinds 2 and 3, the same kinds for which
    // RefreshDetailControls disables editing.
    m_itemDuplicate->setEnabled(!(product && (product->LayoutKind == 2 || product->LayoutKind == 3)));
    return m_itemMenu;
}

void TDBasicMainWindow::OrderMenuRequested(int row, const QPoint &globalPos)
{
    if (m_closing)
        return;
    // A press on empty space or an unselected line refreshes the detail controls afterwards.
    const bool refresh = row < 0 || !m_orderList->Selection().contains(row);
    if (row >= 0 && !m_orderList->Selection().contains(row))
        m_orderList->Select(row);
    if (QMenu *menu = PrepareOrderMenu(row))
        menu->exec(globalPos);
    // The refresh runs after the menu has closed, so the detail controls show the selection as it
    // ended up.
    if (refresh)
        RefreshDetailControls();
}
