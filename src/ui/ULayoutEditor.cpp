/*
 * An editor for the photo layout of one order line. TLayoutPageView draws one page of a
 * TPATemplate scaled to the widget, hit-tests picture and text areas, and reports selection
 * changes and dropped files; TLayoutPicturePool lists candidate pictures as thumbnails and drags
 * them out as file URLs. TDLayoutEditor edits a private copy, m_work. Each editing action first
 * takes a snapshot with Remember for a single undo step, then changes an area and calls Changed,
 * which marks the copy, repaints and updates the buttons. EditLayoutLine opens the editor for one
 * order line and copies the work back only when it was accepted and modified.
 */
#include "ui/ULayoutEditor.h"

#include "frame/LanguageManager.h"
#include "images/UImageLibrary.h"
#include "images/UThumbnailEngine.h"
#include "layouts/ULayoutInformation.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString TextOr(int number, const QString &fallback)
{
    const QString text = Languages().Text(number);
    return text.isEmpty() ? fallback : text;
}

// Only local files in the drag data count; other URLs are skipped, and null data gives an empty
// list.
QStringList PathsOf(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Page view

TLayoutPageView::TLayoutPageView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setMinimumSize(320, 320);
    setFocusPolicy(Qt::ClickFocus);
}

void TLayoutPageView::SetLayout(TPATemplate *layout)
{
    // A new layout resets selection, page and draw cache without emitting SelectionChanged; Open
    // and Undo update the controls afterwards themselves.
    m_layout = layout;
    m_selected = nullptr;
    m_page = 1;
    m_cache.Clear();
    update();
}

void TLayoutPageView::SetPage(int page)
{
    if (!m_layout)
        return;
    // Clamped to 1..PageCount, so page 0 becomes 1 and paging past the end stays on the last page;
    // the selection is cleared even when the page stays the same.
    m_page = std::clamp(page, 1, m_layout->PageCount());
    m_selected = nullptr;
    Q_EMIT SelectionChanged();
    update();
}

void TLayoutPageView::SetZoom(double zoom)
{
    // Zoom is held between 0.25 and 4 times the fitted size.
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    update();
}

void TLayoutPageView::Select(TPATemplateArea *area)
{
    m_selected = area;
    Q_EMIT SelectionChanged();
    update();
}

QRect TLayoutPageView::PageRect() const
{
    if (!m_layout)
        return {};
    // A page without a positive size gives an empty rectangle, so nothing is drawn on it or hit.
    const QSizeF size = m_layout->PageSizeOf(m_page);
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    // 8 px of margin on every side.
    const QRect cell = rect().adjusted(8, 8, -8, -8);
    // The page size is multiplied by 1000 before the conversion to int, so fractional sizes keep
    // three decimals.
    const QRect fitted = FitRect(cell, int(size.width() * 1000), int(size.height() * 1000));
    const QSize zoomed(int(fitted.width() * m_zoom), int(fitted.height() * m_zoom));
    // The zoomed rectangle keeps the fitted one's centre: fitted 200×300 centred at (250,200) at
    // zoom 2 gives 400×600 from (50,−100).
    return QRect(QPoint(fitted.center().x() - zoomed.width() / 2, fitted.center().y() - zoomed.height() / 2), zoomed);
}

QRect TLayoutPageView::AreaRect(const TPATemplateArea &area) const
{
    const QRect page = PageRect();
    const QSizeF size = m_layout->PageSizeOf(m_page);
    // Pixels per layout unit on each axis, page pixels over page size; a layout must be set, since
    // m_layout is used without a check.
    return AreaPixelRect(area, page.topLeft(), page.width() / size.width(), page.height() / size.height());
}

TPATemplateArea *TLayoutPageView::AreaAt(const QPoint &point) const
{
    if (!m_layout)
        return nullptr;
    TPATemplateArea *found = nullptr;
    // Only picture and text areas can be hit; frames and backgrounds are never chosen by a click.
    for (TPATemplateArea *a : m_layout->AreasOfPage(m_page))
        if ((a->Kind == TAreaKind::Picture || a->Kind == TAreaKind::Text) && AreaRect(*a).contains(point))
            found = a; // later areas are drawn on top
    return found;
}

void TLayoutPageView::Refresh()
{
    update();
}

void TLayoutPageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A Mid-coloured backdrop, then a translucent shadow 3 px down and right of the page.
    p.fillRect(rect(), palette().color(QPalette::Mid));
    if (!m_layout)
        return;
    const QRect page = PageRect();
    p.fillRect(page.translated(3, 3), QColor(0, 0, 0, 60));
    TLayoutDrawOptions options;
    options.Cache = &m_cache;
    options.MarkEmptyAreas = true;
    options.WrapText = WrapText;
    // WrapText comes from the view's public flag, which EditText sets.
    DrawPage(*m_layout, m_page, p, page, TPADrawMode::dmNormal, options);
    if (m_layout->RealPagesOnPage == 2) {
        // The fold between the two real pages of a spread: a guide only, never printed.
        p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
        p.drawLine(page.center().x(), page.top(), page.center().x(), page.bottom());
    }
    // The selection outline is drawn only on the selected area's own page, turned by the area's
    // angle.
    if (m_selected && m_selected->Page == m_page) {
        p.setPen(QPen(QColor(0, 90, 220), 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(TurnedCorners(AreaRect(*m_selected), m_selected->Angle));
    }
}

void TLayoutPageView::mousePressEvent(QMouseEvent *event)
{
    // A click on empty space selects null, which clears the selection.
    Select(AreaAt(event->position().toPoint()));
}

void TLayoutPageView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering accepts any drag that carries local files; the target area is checked while the
    // pointer moves.
    if (!PathsOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TLayoutPageView::dragMoveEvent(QDragMoveEvent *event)
{
    TPATemplateArea *area = AreaAt(event->position().toPoint());
    // While moving, only editable picture areas accept the drop.
    if (area && area->IsEditablePicture())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TLayoutPageView::dropEvent(QDropEvent *event)
{
    TPATemplateArea *area = AreaAt(event->position().toPoint());
    // A drop outside every area goes to the selected area; DropPictures still checks that the area
    // takes pictures.
    if (!area && m_selected)
        area = m_selected;
    const QStringList paths = PathsOf(event->mimeData());
    if (!area || paths.isEmpty())
        return;
    event->acceptProposedAction();
    // All paths are passed on; the editor refuses more than one.
    Q_EMIT PictureDropped(area, paths);
}

// ---------------------------------------------------------------------------------------------
// Secondary pool

TLayoutPicturePool::TLayoutPicturePool(QWidget *parent) : QListWidget(parent)
{
    // 70 px thumbnails in 80×90 cells; drag only, so pictures can be dragged out of the pool but
    // nothing is dropped into it.
    setViewMode(QListView::IconMode);
    setIconSize(QSize(70, 70));
    setGridSize(QSize(80, 90));
    setResizeMode(QListView::Adjust);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setMinimumWidth(190);
}

void TLayoutPicturePool::SetPictures(const QStringList &paths)
{
    clear();
    for (const QString &path : paths) {
        QImage thumb;
        try {
            // The size callback has the loader fit the picture's own width and height into 70×70.
            thumb = TImageLibrary::Load(path, [](int w, int h) {
                        const QRect r = FitRect(QRect(0, 0, 70, 70), w, h);
                        return r.size();
                    }).Image;
        } catch (const std::exception &) {
            // A picture that fails to load is left out of the pool.
            continue;
        }
        auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), QFileInfo(path).fileName(), this);
        // The full path is kept in UserRole for double-click, SelectedPaths and the drag data.
        item->setData(Qt::UserRole, path);
    }
    clearSelection();
}

QStringList TLayoutPicturePool::SelectedPaths() const
{
    QStringList paths;
    for (const QListWidgetItem *item : selectedItems())
        paths.append(item->data(Qt::UserRole).toString());
    return paths;
}

QMimeData *TLayoutPicturePool::mimeData(const QList<QListWidgetItem *> &items) const
{
    // Dragged items become local-file URLs, the form that PathsOf reads on the page view.
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QListWidgetItem *item : items)
        urls.append(QUrl::fromLocalFile(item->data(Qt::UserRole).toString()));
    data->setUrls(urls);
    return data;
}

// ---------------------------------------------------------------------------------------------
// Editor

TDLayoutEditor::TDLayoutEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LayoutEditor"));
    setWindowTitle(TextOr(6069, QStringLiteral("Layout")));
    BuildForm();
}

TDLayoutEditor::~TDLayoutEditor() = default;

void TDLayoutEditor::BuildForm()
{
    m_view = new TLayoutPageView(this);
    m_pool = new TLayoutPicturePool(this);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("PageLabel"));
    // One table builds both rows; its order fixes the m_buttons indices UpdateControls relies on:
    // 0–1 paging, 2–5 moving, 6–7 zoom, 8–15 the named actions.
    const struct
    {
        const char *name;
        QString caption;
        std::function<void()> action;
    } buttons[] = {
        {"PG-1", QStringLiteral("◀"), [this] { PreviousPage(); }},
        {"PG+1", QStringLiteral("▶"), [this] { NextPage(); }},
        {"LEFT", QStringLiteral("←"), [this] { MovePicture(Left); }},
        {"RIGHT", QStringLiteral("→"), [this] { MovePicture(Right); }},
        {"UP", QStringLiteral("↑"), [this] { MovePicture(Up); }},
        {"DOWN", QStringLiteral("↓"), [this] { MovePicture(Down); }},
        {"IN", QStringLiteral("+"), [this] { MovePicture(In); }},
        {"OUT", QStringLiteral("−"), [this] { MovePicture(Out); }},
        {"TurnLeft", TextOr(6076, QStringLiteral("⟲")), [this] { TurnPicture(true); }},
        {"TurnRight", TextOr(6077, QStringLiteral("⟳")), [this] { TurnPicture(false); }},
        {"front", TextOr(6078, QStringLiteral("▲▲")), [this] { BringToFront(); }},
        {"back", TextOr(6079, QStringLiteral("▼▼")), [this] { SendToBack(); }},
        {"edit", TextOr(6080, QStringLiteral("T")), [this] { EditText(); }},
        {"clear", TextOr(6081, QStringLiteral("✕")), [this] { ClearContent(); }},
        {"bgcolor", TextOr(6082, QStringLiteral("■")), [this] {
             const QColor c = QColorDialog::getColor(Qt::white, this);
             if (c.isValid())
                 SetBackgroundColour(c);
         }},
        {"undo", TextOr(6083, QStringLiteral("↶")), [this] { Undo(); }},
    };
    // Paging, moving and zooming in the first row; the named actions in the second.
    auto *tools = new QHBoxLayout;
    auto *actions = new QHBoxLayout;
    int i = 0;
    for (const auto &b : buttons) {
        auto *button = new QPushButton(b.caption, this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setMinimumWidth(34);
        connect(button, &QPushButton::clicked, this, b.action);
        (i < 8 ? tools : actions)->addWidget(button);
        // The page label sits right after the two paging buttons.
        if (i == 1)
            tools->addWidget(m_pageLabel);
        m_buttons[i++] = button;
    }
    tools->addStretch();
    actions->addStretch();
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText(TextOr(6061, QStringLiteral("OK")));
    box->button(QDialogButtonBox::Cancel)->setText(TextOr(6062, QStringLiteral("Abbrechen")));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Cancel goes through the overridden reject, which restores the picture rotations.
    connect(box, &QDialogButtonBox::rejected, this, &TDLayoutEditor::reject);

    auto *middle = new QHBoxLayout;
    middle->addWidget(m_pool);
    middle->addWidget(m_view, 1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(tools);
    main->addLayout(actions);
    main->addLayout(middle, 1);
    main->addWidget(box);
    resize(1000, 720);

    connect(m_view, &TLayoutPageView::SelectionChanged, this, &TDLayoutEditor::UpdateControls);
    connect(m_view, &TLayoutPageView::PictureDropped, this,
            [this](TPATemplateArea *area, const QStringList &paths) { DropPictures(area, paths); });
    connect(m_pool, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // A double-click places the picture in the selected area, as a drop would.
        DropPictures(m_view->SelectedArea(), {item->data(Qt::UserRole).toString()});
    });
}

void TDLayoutEditor::Open(const TPATemplate &layout, const QStringList &pictures)
{
    // Only this copy is edited; the caller's layout stays as it is unless EditLayoutLine copies
    // the result back.
    m_work.CopyFrom(layout);
    // Modified starts false, so accepting without any edit makes EditLayoutLine return false.
    m_work.Modified = false;
    // The undo step and rotation backups of an earlier Open are dropped.
    m_undo.reset();
    m_rotationBackups.clear();
    m_view->SetLayout(&m_work);
    m_pool->SetPictures(pictures);
    // The main picture area, else the first picture area waiting for a picture.
    TPATemplateArea *first = m_work.MainArea();
    // Falls back to the first editable picture area on page 1; null leaves nothing selected.
    if (!first)
        for (const auto &a : m_work.Areas)
            if (a->IsEditablePicture() && a->Page == 1) {
                first = a.get();
                break;
            }
    m_view->Select(first);
    UpdateControls();
}

QString TDLayoutEditor::PageLabel() const
{
    const int n = m_view->PageIndex();
    int total = m_view->PageCount();
    QString text = Languages().Text(6070);
    // Without text 6070 a plain "Page n/total" of views is shown.
    if (text.isEmpty())
        return QStringLiteral("Page %1/%2").arg(n).arg(total);
    int page = n;
    // Single-page views use text 6070 with n and total as they are.
    if (m_work.RealPagesOnPage == 2) {
        // Each view is a spread of two real pages: a folded card's outside and inside, or a book's
        // double pages after its cover.
        if (m_work.LayoutType == 100 || m_work.LayoutType == 110) {
            if (n == 1) {
                text = Languages().Text(6072);
            } else if (n == 2) {
                text = Languages().Text(6074);
                page = 1;
            } else if (n == total) {
                text = Languages().Text(6074);
                page = 2 * total - 4;
            } else {
                text = Languages().Text(6073);
                page = 2 * n - 4;
            }
            total = 2 * total - 4;
        } else {
            // Other spreads: view n shows real pages 2n−1 and 2n, so view 3 shows pages 5 and 6 of
            // 2·total.
            text = Languages().Text(6071);
            page = 2 * n - 1;
            total = 2 * total;
        }
    }
    // Placeholders are replaced ignoring case; $CURRENTPAGE and $LEFTPAGE both get page,
    // $RIGHTPAGE gets page + 1.
    return text.replace(QStringLiteral("$CURRENTPAGE"), QString::number(page), Qt::CaseInsensitive)
        .replace(QStringLiteral("$TOTALPAGES"), QString::number(total), Qt::CaseInsensitive)
        .replace(QStringLiteral("$LEFTPAGE"), QString::number(page), Qt::CaseInsensitive)
        .replace(QStringLiteral("$RIGHTPAGE"), QString::number(page + 1), Qt::CaseInsensitive);
}

void TDLayoutEditor::NextPage()
{
    // SetPage clamps, so paging past either end does no harm; it clears the selection.
    m_view->SetPage(m_view->PageIndex() + 1);
    UpdateControls();
}

void TDLayoutEditor::PreviousPage()
{
    m_view->SetPage(m_view->PageIndex() - 1);
    UpdateControls();
}

void TDLayoutEditor::Remember()
{
    // A single level of undo: each snapshot replaces the previous one, together with its Modified
    // flag.
    m_undo = std::make_unique<TPATemplate>();
    m_undo->CopyFrom(m_work);
    m_undo->Modified = m_work.Modified;
}

void TDLayoutEditor::Changed()
{
    // Marks the copy modified, repaints and updates the buttons, Undo among them.
    m_work.Modified = true;
    m_view->Refresh();
    UpdateControls();
}

bool TDLayoutEditor::DropPictures(TPATemplateArea *area, const QStringList &paths)
{
    // More than one path is refused, with the text kept in m_message; this is checked before the
    // area.
    if (paths.size() > 1) {
        m_message = TextOr(6003, QStringLiteral("Bitte nur ein Bild auswählen."));
        return false;
    }
    if (!area || !area->IsEditablePicture() || paths.isEmpty())
        return false;
    // The snapshot is taken before placing; if placing fails it is dropped, so a failed placement
    // leaves no undo step.
    Remember();
    if (!TPATemplate::PlacePicture(*area, paths.first())) {
        m_undo.reset();
        return false;
    }
    m_view->Select(area);
    Changed();
    return true;
}

bool TDLayoutEditor::MovePicture(TMove move)
{
    TPATemplateArea *a = m_view->SelectedArea();
    // The ratio r below divides by the height, so areas without a positive height cannot move.
    if (!a || !a->IsEditablePicture() || !a->Picture || a->Height <= 0)
        return false;
    // W and H are the shown picture size; L, T, CW and CH are the current crop in picture pixels.
    const int W = a->Picture->ShownWidth(), H = a->Picture->ShownHeight();
    QRect c = a->CropRect();
    int L = c.left(), T = c.top(), CW = c.width(), CH = c.height();
    // r is the area's width-to-height ratio, which In and Out keep.
    const double r = a->Width / a->Height;
    switch (move) {
    case Left:
        // Each move steps a twentieth of the crop size and stays inside the picture: crop width
        // 400 at left 10 goes to max(0, 10−20) = 0.
        L = std::max(0, L - CW / 20);
        break;
    case Right:
        // Right stops where the crop's right edge meets the picture's edge, at L = W − CW.
        L = std::min(L + CW / 20, W - CW);
        break;
    case Up:
        T = std::max(0, T - CH / 20);
        break;
    case Down:
        T = std::min(T + CH / 20, H - CH);
        break;
    case In:
    case Out: {
        // Even steps, so that half of each goes to either side and the crop keeps its centre.
        int s = std::max(5, std::max(W + L - CW, H + T - CH) / 20);
        s += s % 2;
        int sh = int(std::lround(s / r));
        sh += sh % 2;
        if (move == In) {
            // Zooming in stops before the crop would shrink below 3 pixels in width or height.
            if (CW - s < 3 || CH - sh < 3)
                return false;
            L += s / 2;
            T += sh / 2;
            CW -= s;
            CH -= sh;
        } else {
            L = std::max(0, L - s / 2);
            T = std::max(0, T - sh / 2);
            CW += s;
            CH += sh;
            // Growing past the picture snaps the crop to the full height or width and derives the
            // other side from r, so the proportions stay.
            if (CH > H) {
                T = 0;
                CH = H;
                CW = int(std::lround(H * r));
            }
            if (CW > W) {
                L = 0;
                CW = W;
                CH = int(std::lround(W / r));
            }
        }
        // The last clamp keeps the crop inside the picture after the shift around the centre.
        L = std::max(0, std::min(L, W - CW));
        T = std::max(0, std::min(T, H - CH));
        break;
    }
    }
    // A move that changes nothing, such as Left at L = 0, takes no undo step and returns false.
    if (QRect(L, T, CW, CH) == c)
        return false;
    Remember();
    a->SetCrop(QRect(L, T, CW, CH));
    a->Modified = true;
    Changed();
    return true;
}

void TDLayoutEditor::TurnPicture(bool left)
{
    TPATemplateArea *a = m_view->SelectedArea();
    if (!a || !a->IsEditablePicture() || !a->Picture)
        return;
    Remember();
    // try_emplace keeps only the first rotation seen for each area, so after several turns Cancel
    // still restores the rotation from before the first.
    m_rotationBackups.try_emplace(QStringLiteral("i") + a->ID, a->Picture->Rotation());
    // A left turn subtracts 90 degrees, a right turn adds 90.
    a->Picture->SetRotation(a->Picture->Rotation() + (left ? -90 : 90));
    a->Picture->Modified = true;
    const QRect whole(0, 0, a->Picture->ShownWidth(), a->Picture->ShownHeight());
    // The earlier crop is dropped; a new one is fitted with FitRect to the whole turned picture
    // and the area's proportions, scaled by 1000 as integers.
    a->SetCrop(FitRect(whole, int(std::lround(a->Width * 1000)), int(std::lround(a->Height * 1000))));
    a->Modified = true;
    Changed();
}

void TDLayoutEditor::BringToFront()
{
    TPATemplateArea *a = m_view->SelectedArea();
    if (!a)
        return;
    Remember();
    auto &areas = m_work.Areas;
    // Finds the selected area's place; last becomes the final area on the same page, or stays at
    // it when none follows.
    const auto it = std::find_if(areas.begin(), areas.end(), [a](const auto &p) { return p.get() == a; });
    auto last = it;
    for (auto j = it + 1; j != areas.end(); ++j)
        if ((*j)->Page == a->Page)
            last = j;
    // rotate moves the area to just after the last area of its page, shifting the areas in between
    // one step forward; with no later area on its page nothing moves.
    std::rotate(it, it + 1, last + 1);
    Changed();
}

void TDLayoutEditor::SendToBack()
{
    TPATemplateArea *a = m_view->SelectedArea();
    if (!a)
        return;
    Remember();
    auto &areas = m_work.Areas;
    const auto it = std::find_if(areas.begin(), areas.end(), [a](const auto &p) { return p.get() == a; });
    // Behind every other area of its page except the page frame and the background.
    auto first = it;
    // first becomes the earliest area of the page that is neither frame nor background; if none
    // lies before the area, first equals it and nothing moves.
    for (auto j = areas.begin(); j != it; ++j)
        if ((*j)->Page == a->Page && (*j)->Kind != TAreaKind::PageFrame && (*j)->Kind != TAreaKind::Background) {
            first = j;
            break;
        }
    // rotate puts the area at first and shifts the areas from first up to it one step back.
    std::rotate(first, it, it + 1);
    Changed();
}

void TDLayoutEditor::ClearContent()
{
    TPATemplateArea *a = m_view->SelectedArea();
    if (!a || !a->IsEditablePicture() || !a->Picture)
        return;
    Remember();
    // Only the picture goes; the area stays and can take a new one.
    a->Picture.reset();
    a->Modified = true;
    Changed();
}

void TDLayoutEditor::SetBackgroundColour(const QColor &colour)
{
    Remember();
    // With a background area on page 1, that area's colour changes; otherwise the layout's BgColor
    // does.
    if (TPATemplateArea *back = m_work.BackgroundOf(1); back && back->Page == 1)
        back->Color = LayoutColorValue(colour);
    else
        m_work.BgColor = LayoutColorValue(colour);
    Changed();
}

bool TDLayoutEditor::Undo()
{
    if (!m_undo)
        return false;
    // The page is kept across the reload, because SetLayout goes back to page 1.
    const int page = m_view->PageIndex();
    // Modified is carried over explicitly, as Remember does, so the flag returns to its state
    // before the undone step.
    const bool modified = m_undo->Modified;
    m_work.CopyFrom(*m_undo);
    m_work.Modified = modified;
    m_undo.reset();
    // SetLayout also clears the view's selection and draw cache, so nothing refers to areas from
    // before the undo.
    m_view->SetLayout(&m_work);
    m_view->SetPage(page);
    UpdateControls();
    return true;
}

void TDLayoutEditor::EditText()
{
    TPATemplateArea *a = m_view->SelectedArea();
    if (!a || a->Kind != TAreaKind::Text)
        return;
    // The clone holds the values that Cancel restores.
    const auto before = a->Clone();
    // The text edit is one undo step of its own; Cancel leaves the step before it in place.
    std::unique_ptr<TPATemplate> previousUndo = std::move(m_undo);
    Remember();
    // Remember copied the layout; the area edited is still the one of the work copy.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("LayoutEditText"));
    auto *text = new QPlainTextEdit(a->Lines.join(QLatin1Char('\n')), &dialog);
    auto *family = new QComboBox(&dialog);
    const QStringList families = {QStringLiteral("Arial"),  QStringLiteral("Times New Roman"),
                                  QStringLiteral("Comic Sans MS"), QStringLiteral("Garamond"),
                                  QStringLiteral("Impact"), QStringLiteral("Courier New")};
    family->addItems(families);
    // The area's own font and size are shown as they are, also when the lists do not hold them; they
    // change only when the customer chooses another entry.
    int known = -1;
    // The trimmed font name is compared with the list, ignoring case.
    for (int i = 0; i < families.size() && known < 0; ++i)
        if (families[i].compare(a->FontName.trimmed(), Qt::CaseInsensitive) == 0)
            known = i;
    // A font not in the list is shown as the first entry; an empty name selects the first listed
    // family.
    if (known < 0 && !a->FontName.trimmed().isEmpty()) {
        family->insertItem(0, a->FontName);
        known = 0;
    }
    family->setCurrentIndex(std::max(known, 0));
    // The shown index is kept so that apply can tell whether the customer chose another family.
    const int familyShown = family->currentIndex();
    auto *size = new QComboBox(&dialog);
    const QList<int> sizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    int sizeAt = -1;
    // Sizes are listed in ascending order and a size not in the list is inserted in its place:
    // FontSize 13 gives 8 to 12, then 13 at index 5 (selected), then 14.
    for (int i = 0; i < sizes.size(); ++i) {
        if (sizeAt < 0 && a->FontSize > 0 && a->FontSize <= sizes[i]) {
            if (a->FontSize < sizes[i])
                size->addItem(QString::number(a->FontSize));
            sizeAt = size->count() - (a->FontSize < sizes[i] ? 1 : 0);
        }
        size->addItem(QString::number(sizes[i]));
    }
    // A size above 72 is added at the end; a size of 0 or less selects the first entry.
    if (sizeAt < 0 && a->FontSize > 0) {
        size->addItem(QString::number(a->FontSize));
        sizeAt = size->count() - 1;
    }
    size->setCurrentIndex(std::max(sizeAt, 0));
    const int sizeShown = size->currentIndex();
    const QString shownFont = a->FontName;
    const double shownSize = a->FontSize;
    auto *bold = new QCheckBox(QStringLiteral("B"), &dialog);
    bold->setChecked(a->Bold);
    auto *italic = new QCheckBox(QStringLiteral("I"), &dialog);
    italic->setChecked(a->Italic);
    auto *align = new QComboBox(&dialog);
    align->addItems({QStringLiteral("⇤"), QStringLiteral("⇥"), QStringLiteral("↔")});
    // Align maps straight onto the index 0, 1 or 2 of the three symbols.
    align->setCurrentIndex(int(a->Align));
    auto *colour = new QPushButton(QStringLiteral("■"), &dialog);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto *row = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{family, size, bold, italic, align, colour})
        row->addWidget(w);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(text);
    layout->addWidget(box);
    // Every change shows on the page at once.
    const auto apply = [=, this] {
        a->Lines = text->toPlainText().split(QLatin1Char('\n'));
        // An untouched combo keeps the exact original value, so a name with extra spaces that
        // matched "Arial" is not rewritten.
        a->FontName = family->currentIndex() != familyShown ? family->currentText() : shownFont;
        a->FontSize = size->currentIndex() != sizeShown ? size->currentText().toDouble() : shownSize;
        a->Bold = bold->isChecked();
        a->Italic = italic->isChecked();
        a->Align = THAlign(align->currentIndex());
        m_view->Refresh();
    };
    connect(text, &QPlainTextEdit::textChanged, &dialog, apply);
    connect(family, &QComboBox::currentIndexChanged, &dialog, apply);
    connect(size, &QComboBox::currentIndexChanged, &dialog, apply);
    connect(bold, &QCheckBox::toggled, &dialog, apply);
    connect(italic, &QCheckBox::toggled, &dialog, apply);
    connect(align, &QComboBox::currentIndexChanged, &dialog, apply);
    // The colour is applied at once; Cancel takes it back from the clone.
    connect(colour, &QPushButton::clicked, &dialog, [=, this] {
        const QColor c = QColorDialog::getColor(LayoutColor(a->FontColor), this);
        if (c.isValid()) {
            a->FontColor = LayoutColorValue(c);
            m_view->Refresh();
        }
    });
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // From the first opening on, text is wrapped rather than shortened.
    m_view->WrapText = true;
    // Accept keeps the live changes and the undo step taken above.
    if (dialog.exec() == QDialog::Accepted) {
        a->Modified = true;
        Changed();
        return;
    }
    // Cancel puts the earlier undo step back and resets every field that apply or the colour
    // button may have changed.
    m_undo = std::move(previousUndo);
    a->Lines = before->Lines;
    a->FontName = before->FontName;
    a->FontSize = before->FontSize;
    a->Bold = before->Bold;
    a->Italic = before->Italic;
    a->Align = before->Align;
    a->FontColor = before->FontColor;
    m_view->Refresh();
}

void TDLayoutEditor::reject()
{
    // Each turned picture gets back the rotation stored before its first turn.
    for (const auto &a : m_work.Areas)
        if (a->Picture) {
            const auto it = m_rotationBackups.find(QStringLiteral("i") + a->ID);
            if (it != m_rotationBackups.end())
                a->Picture->SetRotation(it->second);
        }
    // Cleared so that a caller checking Work().Modified sees no change.
    m_work.Modified = false;
    QDialog::reject();
}

void TDLayoutEditor::UpdateControls()
{
    m_pageLabel->setText(PageLabel());
    const int page = m_view->PageIndex();
    // The indices follow the button table in BuildForm.
    m_buttons[0]->setEnabled(page > 1);
    m_buttons[1]->setEnabled(page < m_view->PageCount());
    const TPATemplateArea *a = m_view->SelectedArea();
    const bool picture = a && a->IsEditablePicture() && a->Picture;
    QRect c = picture ? a->CropRect() : QRect();
    const int W = picture ? a->Picture->ShownWidth() : 0, H = picture ? a->Picture->ShownHeight() : 0;
    // The move buttons are enabled only where the crop has room: left while L > 0, right while the
    // crop ends before W, up and down likewise with T and H.
    m_buttons[2]->setEnabled(picture && c.left() > 0);
    m_buttons[3]->setEnabled(picture && c.left() + c.width() < W);
    m_buttons[4]->setEnabled(picture && c.top() > 0);
    m_buttons[5]->setEnabled(picture && c.top() + c.height() < H);
    // Zoom, turn and stacking buttons (6–11) need a picture in an editable area.
    for (int i = 6; i <= 11; ++i)
        m_buttons[i]->setEnabled(picture);
    m_buttons[12]->setEnabled(a && a->Kind == TAreaKind::Text);
    m_buttons[13]->setEnabled(picture);
    // Background colour only on the first view of layout types 100 and 110.
    m_buttons[14]->setEnabled(page == 1 && (m_work.LayoutType == 100 || m_work.LayoutType == 110));
    m_buttons[15]->setEnabled(CanUndo());
}

bool EditLayoutLine(QWidget *parent, TOrderList &order, int index, const QStringList &pictures)
{
    TNodeStructure *line = order.Line(index);
    // Only lines that carry a TLayoutInformation can be edited; every other line gives false.
    auto *layout = line ? dynamic_cast<TLayoutInformation *>(line->LayoutInfo.get()) : nullptr;
    if (!layout)
        return false;
    TDLayoutEditor editor(parent);
    QStringList pool = pictures;
    // Pictures already placed in the layout join the pool, without duplicates.
    for (const QString &placed : layout->PlacedPictures())
        if (!pool.contains(placed))
            pool.append(placed);
    editor.Open(layout->Template(), pool);
    // Nothing is written back after Cancel or when nothing changed.
    if (editor.exec() != QDialog::Accepted || !editor.Work().Modified)
        return false;
    // Copied back and saved before the thumbnail is rebuilt, so the thumbnail and the refresh
    // notice show the edited layout.
    layout->Template().CopyFrom(editor.Work());
    layout->SaveWorkingCopy(true);
    order.RebuildThumbnail(*line);
    order.NotifyLineRefreshed(line);
    return true;
}
