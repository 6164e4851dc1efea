/*
 * Builds the storefront locator's pages and the host that runs them for TSFLManager through
 * ISFLUi. TSFLWindowUi creates the start page and the selection page on first use, keeps them for
 * later runs, and keeps a wait window open between ShowWait(true) and ShowWait(false). The start
 * page turns the mail or pickup choice, the country, the zip code and the city into a TSFLSearch.
 * The selection page lists the manager's Storefronts in three columns, and TSFLAddressDelegate
 * draws the address column as stacked lines. ShowStorefrontPageForTour builds its own manager from
 * data files so either page can be shown on its own.
 */
#include "ui/UOWSFL.h"

#include "frame/LanguageManager.h"
#include "platform/UPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

// ---------------------------------------------------------------- start page

TDSFLSimpleStart::TDSFLSimpleStart(TSFLManager &manager, QWidget *parent)
    : TDOWFrame(QStringLiteral("SFL1"), parent), m_manager(manager)
{
    setObjectName(QStringLiteral("TDSFLSimpleStart"));
    SetCaption(Text(23302), Text(23303));
    auto *layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    m_mail = new QCheckBox(Text(23304), Body());
    m_mail->setObjectName(QStringLiteral("cbMailorder"));
    m_pickup = new QCheckBox(Text(23305), Body());
    m_pickup->setObjectName(QStringLiteral("cbPickup"));
    layout->addWidget(m_mail);
    layout->addWidget(m_pickup);
    auto *form = new QFormLayout;
    m_country = new QComboBox(Body());
    m_country->setObjectName(QStringLiteral("sflCountryBox"));
    m_zip = new QLineEdit(Body());
    m_zip->setObjectName(QStringLiteral("sflZipEdt"));
    m_city = new QLineEdit(Body());
    m_city->setObjectName(QStringLiteral("sflCityEdt"));
    form->addRow(Text(24153), m_country);
    form->addRow(Text(24155), m_zip);
    form->addRow(Text(24154), m_city);
    layout->addLayout(form);
    layout->addStretch(1);
    // Mail order is the first choice; Choose then also disables the zip and city fields, which
    // only pickup uses.
    m_mail->setChecked(true);
    Choose(true);
    // A click on a choice (box or label) makes it the one choice.
    connect(m_mail, &QCheckBox::clicked, this, [this] { Choose(true); });
    connect(m_pickup, &QCheckBox::clicked, this, [this] { Choose(false); });
}

// The two check boxes act as one exclusive choice: exactly one is checked after each call, and zip
// and city are editable only for pickup.
void TDSFLSimpleStart::Choose(bool mail)
{
    m_mail->setChecked(mail);
    m_pickup->setChecked(!mail);
    m_zip->setEnabled(!mail);
    m_city->setEnabled(!mail);
}

void TDSFLSimpleStart::FillCountryBox(const TSFLManager &manager, QComboBox *box)
{
    box->clear();
    // Each item carries the country number as its data; Search reads that number, not the position
    // in the box.
    for (const auto &[number, name] : manager.CountryChoices())
        box->addItem(name, number);
    // DefaultCountryIndex picks the starting entry from the item count alone.
    box->setCurrentIndex(TSFLManager::DefaultCountryIndex(box->count()));
}

bool TDSFLSimpleStart::PreparePage()
{
    // Back is disabled because this is the locator's first page.
    BackButton()->setEnabled(false);
    FillCountryBox(m_manager, m_country);
    // What the customer entered last time; the country box keeps its own rule.
    for (QWidget *control : {static_cast<QWidget *>(m_zip), static_cast<QWidget *>(m_city),
                             static_cast<QWidget *>(m_pickup)})
        LoadControl(control);
    // The choice is rebuilt from the restored pickup box alone, so a remembered pickup restores
    // pickup and enables zip and city; the mail box is not restored by itself.
    Choose(!m_pickup->isChecked());
    return true;
}

TSFLSearch TDSFLSimpleStart::Search() const
{
    TSFLSearch search;
    search.Kind = m_mail->isChecked() ? RetrievalByMail : RetrievalPickup;
    // -1 when the box has no current entry, otherwise the country number stored with the item.
    search.Country = m_country->currentIndex() >= 0 ? m_country->currentData().toInt() : -1;
    search.City = m_city->text().trimmed();
    search.Zip = m_zip->text().trimmed();
    return search;
}

// ---------------------------------------------------------------- selection page

void TSFLAddressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The style draws the background, selection and focus with the text removed; the lines are
    // then drawn by hand, split at '\r'. Each line is one font height plus 1 pixel below the last,
    // starting 1 pixel below the top and inset 3 pixels. With a font height of 14, lines start at
    // top+1, top+16 and top+31.
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    QStyle *style = o.widget ? o.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
    painter->save();
    // The pen switches to the highlighted-text color on selected rows, so the text stays readable
    // on the highlight.
    painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const int step = o.fontMetrics.height() + 1;
    int y = o.rect.top() + 1;
    for (const QString &line : text.split(QLatin1Char('\r'))) {
        painter->drawText(QRect(o.rect.left() + 3, y, o.rect.width() - 6, step), Qt::AlignLeft | Qt::AlignTop, line);
        y += step;
    }
    painter->restore();
}

QSize TSFLAddressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Width is the widest line plus 6 (the 3-pixel inset on each side); height is lines × (font
    // height + 1) + 2, so three lines at height 14 give 47.
    const QStringList lines = index.data().toString().split(QLatin1Char('\r'));
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, option.fontMetrics.horizontalAdvance(line));
    return {width + 6, int(lines.size()) * (option.fontMetrics.height() + 1) + 2};
}

TDSFLSelection::TDSFLSelection(TSFLManager &manager, QWidget *parent)
    : TDOWFrame(QStringLiteral("SFL2"), parent), m_manager(manager)
{
    setObjectName(QStringLiteral("TDSFLSelection"));
    SetCaption(Text(23322), Text(23323));
    auto *layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableWidget(Body());
    m_grid->setObjectName(QStringLiteral("sflGrid"));
    m_grid->setColumnCount(3);
    m_grid->setHorizontalHeaderLabels({Text(23311), Text(23312), Text(23313)});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Only the address column uses the delegate; the grid is its parent and deletes it.
    m_grid->setItemDelegateForColumn(1, new TSFLAddressDelegate(m_grid));
    layout->addWidget(m_grid);
}

// Selection is by row and single, so every selected item shares one row; with nothing selected the
// result is -1.
int TDSFLSelection::SelectedRow() const
{
    const QList<QTableWidgetItem *> items = m_grid->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

bool TDSFLSelection::PreparePage()
{
    // Clearing the selection and unsetting the current cell keeps a row from an earlier result
    // from staying chosen, so SelectedRow is -1 until the customer picks one. Column 0 numbers the
    // rows from 1.
    m_grid->clearSelection();
    m_grid->setRowCount(int(m_manager.Storefronts.size()));
    for (int r = 0; r < m_manager.Storefronts.size(); ++r) {
        const TStoreFrontAddress &s = m_manager.Storefronts.at(r);
        m_grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        m_grid->setItem(r, 1, new QTableWidgetItem(s.AddressText()));
        m_grid->setItem(r, 2, new QTableWidgetItem(s.CountryText));
    }
    m_grid->resizeColumnToContents(0);
    // Row heights come from the delegate's sizeHint, so multi-line addresses get their full
    // height.
    m_grid->resizeRowsToContents();
    m_grid->setCurrentCell(-1, -1);
    return true;
}

// ---------------------------------------------------------------- wait window and the run

TWaitWindow::TWaitWindow(QWidget *owner)
{
    // The window is owned here, not by the Qt parent chain alone, so destroying this object closes
    // it. It is centered on the owner's top-level window. processEvents lets it paint before the
    // waiting work starts without handling clicks or key presses.
    m_window = std::make_unique<QWidget>(owner, Qt::Dialog | Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("WaitWindow"));
    auto *layout = new QVBoxLayout(m_window.get());
    auto *label = new QLabel(Languages().Text(23333), m_window.get());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    m_window->resize(320, 80);
    if (owner)
        m_window->move(owner->window()->geometry().center() - m_window->rect().center());
    m_window->show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TWaitWindow::~TWaitWindow() = default;

TSFLWindowUi::TSFLWindowUi(QWidget *owner, TSFLManager &manager) : m_owner(owner), m_manager(manager) {}

TSFLWindowUi::~TSFLWindowUi() = default;

TDSFLSimpleStart &TSFLWindowUi::StartPage()
{
    // Pages are parented to the owner and kept after a run, so a second run shows the same page
    // with what was entered before.
    if (!m_start)
        m_start = std::make_unique<TDSFLSimpleStart>(m_manager, m_owner);
    return *m_start;
}

TDSFLSelection &TSFLWindowUi::SelectionPage()
{
    if (!m_selection)
        m_selection = std::make_unique<TDSFLSelection>(m_manager, m_owner);
    return *m_selection;
}

void TSFLWindowUi::ShowWait(bool shown)
{
    // Showing twice keeps the one window; hiding destroys it, and with it the window.
    if (!shown)
        m_wait.reset();
    else if (!m_wait)
        m_wait = std::make_unique<TWaitWindow>(m_owner);
}

int TSFLWindowUi::RunStartPage(TSFLSearch &search)
{
    TDSFLSimpleStart &page = StartPage();
    // The search is copied out only when the page returns 1; any other result leaves the caller's
    // search untouched.
    const int result = page.RunPage(1);
    if (result == 1)
        search = page.Search();
    return result;
}

int TSFLWindowUi::RunSelectionPage(int &row)
{
    TDSFLSelection &page = SelectionPage();
    const int result = page.RunPage(1);
    // The row is written whatever the result, -1 when nothing is selected.
    row = page.SelectedRow();
    return result;
}

void TSFLWindowUi::ShowError(const QString &text)
{
    QMessageBox::critical(m_owner, QString(), text);
}

void ShowStorefrontPageForTour(QWidget *owner, int page)
{
    // The manager and host are built once, on the first call, with empty requests; a data file
    // that cannot be opened gives an empty text to the parser. When the first owner is destroyed,
    // both are reset, host first because it holds a reference to the manager, and the next call
    // builds them again.
    static std::unique_ptr<TSFLManager> manager;
    static std::unique_ptr<TSFLWindowUi> ui;
    if (!manager) {
        const auto file = [](const char *name) {
            QFile f(Paths().DataFile(QStringLiteral("net"), QString::fromLatin1(name)));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        manager = std::make_unique<TSFLManager>(TSFLManager::TRequests{});
        manager->Countries = TSFLManager::ParseCountries(file("land.xml"));
        manager->Storefronts = manager->ParseStorefronts(file("storefronts.xml"));
        ui = std::make_unique<TSFLWindowUi>(owner, *manager);
        QObject::connect(owner, &QObject::destroyed, [] {
            ui.reset();
            manager.reset();
        });
    }
    if (page == 0)
        ui->StartPage().RunPage(1);
    else
        ui->SelectionPage().RunPage(1);
}
