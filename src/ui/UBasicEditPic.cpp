/*
 * Rotates and crops the picture of one order line at a time, with Previous and Next paging through
 * the lines that have pictures. TakeUp copies the line into a working part line (m_work) and the
 * form state m_crop, m_rotation, m_cropToFormat and m_cropType. Each control changes that state,
 * SyncWork copies it into m_work for rating and print lengths, and TakeValues writes it to the
 * real line only on OK or on a confirmed leave. The preview is decoded on the thread pool, and a
 * generation counter throws away results that arrive late. The crop frame is a child of the panel,
 * so crop rectangles in picture pixels are converted to and from panel coordinates through the
 * preview's scale.
 */
#include "ui/UBasicEditPic.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "images/UImageLibrary.h"
#include "images/UThumbnailEngine.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "platform/UShellOpen.h"
#include "ui/UAskOnce.h"
#include "ui/UDImageEditor.h"
#include "ui/ULayoutEditor.h"
#include "ui/UStretchHandle.h"
#include "ui/UTranslate.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kSource = QStringLiteral("TDBasicEditPicForm");
// The preview is decoded at most this large: enough for any screen, small enough to
// decode quickly off the interface thread.
constexpr int PreviewSide = 1600;
// The preview area is the panel less this many pixels on every side.
constexpr int PanelInset = 6;

QString Text(int number)
{
    return Languages().Text(number);
}

// autoDefault is off, so Enter triggers only the OK button, which is made the default.
QPushButton *Button(QWidget *parent, const char *name, const char *caption)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

TEditPicturePanel::TEditPicturePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PicturePanel"));
    setMinimumSize(320, 240);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(64, 64, 64));
    setPalette(p);
}

// The rectangles are in panel coordinates; an empty paperRect means no paper is drawn.
void TEditPicturePanel::SetPicture(const QImage &image, const QRect &pictureRect, const QRect &paperRect)
{
    m_image = image;
    m_pictureRect = pictureRect;
    m_paperRect = paperRect;
    update();
}

// Resized lets the form fit the preview to the panel's new size.
void TEditPicturePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Q_EMIT Resized();
}

// Paint order is paper, then the picture (a grey placeholder while it is not decoded), then
// dimming outside the crop frame, then the outline, then the white border. The frame is a child of
// the panel, so its geometry subtracts directly from the picture rectangle.
void TEditPicturePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_paperRect.isEmpty())
        painter.fillRect(m_paperRect, Qt::white);
    if (m_image.isNull()) {
        painter.fillRect(m_pictureRect, QColor(160, 160, 160));
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_pictureRect, m_image);
    }
    if (m_frame && m_frame->isVisible()) {
        const QRegion outside = QRegion(m_pictureRect).subtracted(QRegion(m_frame->geometry()));
        painter.save();
        painter.setClipRegion(outside);
        painter.fillRect(m_pictureRect, QColor(0, 0, 0, OutsideDimming));
        painter.restore();
    }
    if (!m_image.isNull() && !m_paperRect.isEmpty()) {
        // The whole picture printed: a white outline just inside the picture.
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(m_pictureRect.adjusted(1, 1, -2, -2));
    }
    if (!m_whiteBorder.isEmpty()) {
        // The band is about 3 % of the area's width: for a width of 400, n = 12, which draws 13
        // nested one-pixel rectangles.
        const int n = int(std::lround(m_whiteBorder.width() * 3 / 100.0));
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i <= n; ++i)
            painter.drawRect(m_whiteBorder.adjusted(i, i, -i - 1, -i - 1));
    }
}

// The filter repaints the dimming whenever the frame moves, resizes, shows or hides.
void TEditPicturePanel::WatchFrame(QWidget *frame)
{
    m_frame = frame;
    frame->installEventFilter(this);
}

bool TEditPicturePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    return QWidget::eventFilter(watched, event);
}

void TEditPicturePanel::SetWhiteBorder(const QRect &area)
{
    if (area == m_whiteBorder)
        return;
    m_whiteBorder = area;
    update();
}

TDBasicEditPicForm::TDBasicEditPicForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditPicForm"));
    BuildForm();
    TranslateForm(this, true);
    resize(900, 620);
}

TDBasicEditPicForm::~TDBasicEditPicForm() = default;

void TDBasicEditPicForm::BuildForm()
{
    auto *row = new QHBoxLayout(this);
    m_panel = new TEditPicturePanel(this);
    row->addWidget(m_panel, 1);
    // The frame stays hidden until cropping is on; PlaceFrame shows it and positions it.
    m_frame = new TStretchHandleEx(m_panel);
    m_frame->setObjectName(QStringLiteral("CropFrame"));
    m_frame->hide();
    m_panel->WatchFrame(m_frame);
    connect(m_frame, &TStretchHandleEx::FrameChanged, this, [this] { FrameMoved(); });
    // The preview is refreshed on resize only while a line is taken up.
    connect(m_panel, &TEditPicturePanel::Resized, this, [this] {
        if (m_work)
            UpdatePreview();
    });

    auto *side = new QVBoxLayout;
    row->addLayout(side);
    m_rotateLeft = Button(this, "RotateLeftBtn", "Bild links drehen");
    m_rotateRight = Button(this, "RotateRightBtn", "Bild rechts drehen");
    m_rotateFrame = Button(this, "RotateFrameBtn", "Ausschnitt drehen");
    m_cropOn = Button(this, "CropBtn", "Ausschnitt wählen");
    m_cropOff = Button(this, "OriginalBtn", "Original-Datei");
    m_edit = Button(this, "EditBtn", "Bearbeiten");
    m_external = Button(this, "ExternEditBtn", "Bild bearbeiten");
    for (QPushButton *b : {m_rotateLeft, m_rotateRight, m_rotateFrame, m_cropOn, m_cropOff, m_edit, m_external})
        side->addWidget(b);
    connect(m_edit, &QPushButton::clicked, this, [this] { EditPicture(); });
    connect(m_external, &QPushButton::clicked, this, [this] { EditExternally(); });
    connect(m_rotateLeft, &QPushButton::clicked, this, [this] { RotateLeft(); });
    connect(m_rotateRight, &QPushButton::clicked, this, [this] { RotateRight(); });
    connect(m_rotateFrame, &QPushButton::clicked, this, [this] { RotateFrame(); });
    connect(m_cropOn, &QPushButton::clicked, this, [this] { SetCropping(true); });
    connect(m_cropOff, &QPushButton::clicked, this, [this] { SetCropping(false); });

    // Box i stands for crop type i + 1, and the last two boxes share caption and tag. A click sets
    // the type, and UpdateControls then leaves only the matching box checked.
    const char *typeCaptions[] = {"analoges Format", "digitales Format", "variables Format", "variables Format"};
    const int typeTags[] = {30006, 30007, 30008, 30008};
    for (int i = 0; i < 4; ++i) {
        auto *box = new QCheckBox(QString::fromUtf8(typeCaptions[i]), this);
        box->setObjectName(QStringLiteral("cbCroppingType%1").arg(i + 1));
        SetTag(box, typeTags[i]);
        connect(box, &QCheckBox::clicked, this, [this, i] { SetCropTypeBox(i + 1); });
        side->addWidget(box);
        m_typeBoxes[size_t(i)] = box;
    }

    auto *quality = new QHBoxLayout;
    m_qualityBox = new QLabel(this);
    m_qualityBox->setObjectName(QStringLiteral("QualityBox"));
    m_qualityBox->setFixedSize(18, 18);
    m_qualityBox->setAutoFillBackground(true);
    m_qualityText = new QLabel(this);
    m_qualityText->setObjectName(QStringLiteral("QualityLbl"));
    quality->addWidget(m_qualityBox);
    quality->addWidget(m_qualityText, 1);
    side->addLayout(quality);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("InfoPanel"));
    m_info->setWordWrap(true);
    m_info->setAutoFillBackground(true);
    m_info->setMargin(4);
    side->addWidget(m_info);
    side->addStretch(1);

    auto *paging = new QHBoxLayout;
    m_previous = Button(this, "PrevBtn", "Vorheriges Bild");
    m_next = Button(this, "NextBtn", "Nächstes Bild");
    paging->addWidget(m_previous);
    paging->addWidget(m_next);
    side->addLayout(paging);
    connect(m_previous, &QPushButton::clicked, this, [this] { GoPrevious(); });
    connect(m_next, &QPushButton::clicked, this, [this] { GoNext(); });
    auto *closing = new QHBoxLayout;
    QPushButton *ok = Button(this, "OKBtn", "OK");
    QPushButton *cancel = Button(this, "CancelBtn", "Abbrechen");
    SetTag(cancel, 44);
    ok->setDefault(true);
    closing->addWidget(ok);
    closing->addWidget(cancel);
    side->addLayout(closing);
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

// The picture's size as shown after rotation; it is 0 while no line is taken up, which makes the
// preview and frame code return early.
int TDBasicEditPicForm::PictureWidth() const
{
    return m_work ? DisplayedWidth(m_work->PixelWidth, m_work->PixelHeight, m_rotation) : 0;
}

int TDBasicEditPicForm::PictureHeight() const
{
    return m_work ? DisplayedHeight(m_work->PixelWidth, m_work->PixelHeight, m_rotation) : 0;
}

// Shifts the crop back inside width × height while keeping its size when it fits. A crop wider
// than the picture takes the full width, and its height follows from ratio: width 1000, crop
// 0..1200 by 100..900 at ratio 1.5 gives Right 1000, Bottom 100 + 667 = 767. A crop taller than
// the picture is handled the same way for the height. A ratio that is not positive (or NaN) falls
// back to the crop's own ratio, or 1.
TCropRect TDBasicEditPicForm::KeepInside(TCropRect crop, int width, int height, double ratio)
{
    if (!(ratio > 0))
        ratio = crop.Height() > 0 ? double(crop.Width()) / crop.Height() : 1;
    if (crop.Left < 0) {
        crop.Right -= crop.Left;
        crop.Left = 0;
    }
    if (crop.Top < 0) {
        crop.Bottom -= crop.Top;
        crop.Top = 0;
    }
    if (crop.Right > width) {
        if (crop.Width() > width) {
            crop.Left = 0;
            crop.Right = width;
            crop.Bottom = crop.Top + int(std::lround(width / ratio));
        } else {
            crop.Left -= crop.Right - width;
            crop.Right = width;
        }
    }
    if (crop.Bottom > height) {
        if (crop.Height() > height) {
            crop.Top = 0;
            crop.Bottom = height;
            crop.Right = crop.Left + int(std::lround(height * ratio));
        } else {
            crop.Top -= crop.Bottom - height;
            crop.Bottom = height;
        }
    }
    return crop;
}

// Walks the lines cyclically in the step's direction and never returns index itself; the double
// modulo handles negative values: count 5, index 0, step −1 gives (−1 % 5 + 5) % 5 = 4. With a
// single line, or no other line with a picture, the result is −1.
int TDBasicEditPicForm::NeighbourWithPicture(const TOrderList &order, int index, int step)
{
    const int count = order.Count();
    for (int n = 1; n < count; ++n) {
        const int i = ((index + step * n) % count + count) % count;
        if (order.Line(i) && order.Line(i)->HasPicture())
            return i;
    }
    return -1;
}

bool TDBasicEditPicForm::Execute(TOrderList &order, int index)
{
    TNodeStructure *line = order.Line(index);
    if (!line)
        return false;
    // Layout lines go to the layout editor, with the pool's pictures plus every picture of the
    // order that is not already in the list.
    if (line->LayoutInfo) {
        QStringList pictures = PoolPictures ? PoolPictures() : QStringList();
        for (int i = 0; i < order.Count(); ++i)
            if (order.Line(i)->HasPicture() && !pictures.contains(order.Line(i)->PicturePath))
                pictures.append(order.Line(i)->PicturePath);
        return EditLayoutLine(parentWidget(), order, index, pictures);
    }
    if (!line->HasPicture()) {
        order.Prompts().Message(TMessageKind::Information, Text(6005), TMessageButtons::Ok);
        return false;
    }
    // Retry tests the file again, Abort ends, and Ignore goes on with the missing file.
    while (!QFileInfo(line->PicturePath).isFile()) {
        const TMessageAnswer answer = order.Prompts().Message(
            TMessageKind::Warning, FillText(Text(68), {line->PicturePath}), TMessageButtons::AbortRetryIgnore);
        if (answer == TMessageAnswer::Abort)
            return false;
        if (answer == TMessageAnswer::Ignore)
            break;
    }
    ShowCroppingInfo();
    if (!TakeUp(order, index))
        return false;
    const int result = exec();
    // Paging may have ended on another line, so that line is refreshed and becomes the order's
    // selection.
    if (TNodeStructure *current = order.Line(m_index)) {
        order.NotifyLineRefreshed(current);
        if (m_index != index)
            order.SetSelection({m_index});
    }
    m_work.reset();
    return result == QDialog::Accepted;
}

bool TDBasicEditPicForm::TakeUp(TOrderList &order, int index)
{
    const TNodeStructure *line = order.Line(index);
    if (!line || !line->HasPicture())
        return false;
    // Layout lines are refused here, which also stops paging from landing on one.
    if (line->IsLayoutLine()) {
        // Layout lines are edited in the layout editor.
        LogFile().LogTrace(kSource, QStringLiteral("TakeUp"), QStringLiteral("layout line %1 left out").arg(index));
        return false;
    }
    m_order = &order;
    m_index = index;
    m_productCode = line->ProductCode();
    m_work = order.NewLine();
    m_work->IsPart = true; // counts no copies, deletes nothing when it goes
    m_work->PixelWidth = line->PixelWidth;
    m_work->PixelHeight = line->PixelHeight;
    m_work->SetPicture(line->PicturePath);
    m_work->DisplayName = line->DisplayName;
    m_work->Rotation = line->Rotation;
    m_work->CropType = line->CropType;
    m_work->SetCropToFormat(line->CropToFormat());
    m_work->CropRect = line->CropRect;
    m_work->SetProduct(m_productCode);

    m_crop = line->CropRect;
    m_rotation = line->Rotation;
    m_cropToFormat = line->CropToFormat();
    m_cropType = m_work->CropType;
    m_frameTurned = false;
    // Cropping that is switched on without a usable crop rectangle gets the default frame.
    if (m_cropToFormat && (m_crop.Width() <= 0 || m_crop.Height() <= 0))
        StartingFrame();
    SetFrameBounds();
    // Clears the previous line's picture so that the panel shows the grey placeholder until the
    // new decode arrives.
    m_source = QImage();
    StartPreviewLoad();
    UpdatePreview();
    RefreshRating();
    UpdateControls();
    // Each line starts unmodified, so leaving it without changes asks nothing.
    m_modified = false;
    return true;
}

void TDBasicEditPicForm::StartPreviewLoad()
{
    // Each load takes a new generation; PreviewDecoded accepts only the newest one.
    const int generation = ++m_generation;
    const QString path = m_work->PicturePath;
    QPointer<TDBasicEditPicForm> self(this);
    QThreadPool::globalInstance()->start([self, generation, path] {
        QImage image;
        QString error;
        try {
            image = TImageLibrary::Load(
                        path,
                        [](int w, int h) {
                            // Scales the picture to fit within PreviewSide while keeping its
                            // aspect: 4000×3000 decodes as 1600×1200, and smaller pictures stay at
                            // full size.
                            const QSize whole(w, h);
                            return whole.width() > PreviewSide || whole.height() > PreviewSide
                                       ? whole.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio)
                                       : whole;
                        },
                        4)
                        .Image;
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // The result is posted to the application object, so it is handled on the interface
        // thread. There the QPointer check skips a form that has already been deleted; a decode
        // error is logged, and the empty image is still delivered.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, image, error] {
                if (!error.isEmpty())
                    LogFile().LogError(kSource, QStringLiteral("Preview"), error);
                if (self)
                    self->PreviewDecoded(generation, image);
            },
            Qt::QueuedConnection);
    });
}

void TDBasicEditPicForm::PreviewDecoded(int generation, const QImage &image)
{
    // Drops a late result, for example from the previous line after quick paging, or from the
    // picture before an edit.
    if (generation != m_generation)
        return;
    m_source = image;
    UpdatePreview();
    Q_EMIT PreviewLoaded();
}

// The working line's methods (Product, EffectiveHeight, RatePictureQuality,
// PictureInformationText) read these values, so callers sync before using them.
void TDBasicEditPicForm::SyncWork()
{
    if (!m_work)
        return;
    m_work->Rotation = m_rotation;
    m_work->CropType = m_cropType;
    m_work->SetCropToFormat(m_cropToFormat);
    m_work->CropRect = m_crop;
}

void TDBasicEditPicForm::StartingFrame()
{
    const int w = PictureWidth(), h = PictureHeight();
    if (w <= 0 || h <= 0)
        return;
    SyncWork();
    const TFormatSpecification *product = m_work->Product();
    double printWidth = product ? product->Width : 0;
    double printHeight = product ? m_work->EffectiveHeight() : 0;
    // Missing lengths keep the aspect 2 : 3.
    if (!(printWidth > 0) || !(printHeight > 0)) {
        printWidth = 1000;
        printHeight = 1500;
    }
    // The aspect follows the print lengths and the picture size; a turned frame transposes it, so
    // 2 : 3 becomes 3 : 2.
    QSize aspect = PrintCropAspect(printWidth, printHeight, w, h);
    if (m_frameTurned)
        aspect.transpose();
    m_crop = DefaultCropRect(aspect, w, h);
}

void TDBasicEditPicForm::SetFrameBounds()
{
    // The frame keeps the current crop's ratio; ratio bounds, units and format width are set only
    // for the two free crop types, and only when a product is known.
    const double ratio = m_crop.Height() > 0 ? double(m_crop.Width()) / m_crop.Height() : 1;
    m_frame->SetStretchRatio(ratio);
    const TFormatSpecification *product = m_work ? m_work->Product() : nullptr;
    if (!product || (m_cropType != CropTypeFree && m_cropType != CropTypeTotalFree))
        return;
    const TCropFrameBounds bounds = CropFrameBounds(*product, m_cropType, ratio);
    if (!bounds.Fixed)
        m_frame->SetStretchRatioBounds(bounds.Min, bounds.Max);
    const TOrderEnvironment &env = m_order->Environment();
    m_frame->SetUnits(env.Units, env.UnitFactor);
    m_frame->SetFormatWidth(product->Width);
}

void TDBasicEditPicForm::UpdatePreview()
{
    const int w = PictureWidth(), h = PictureHeight();
    const QRect area = m_panel->rect().adjusted(PanelInset, PanelInset, -PanelInset, -PanelInset);
    QRect paper;
    const TFormatSpecification *product = m_work ? m_work->Product() : nullptr;
    // Without cropping, paper cropping or a product, the picture simply fits the panel. Otherwise
    // the paper, in dots and turned to the picture's orientation, is fitted first and the picture
    // is fitted 2 pixels inside it, which shows how the whole picture lies on the paper. For
    // example, a landscape picture on 1000×1500-dot paper uses 1500×1000.
    if (m_cropToFormat || Individualization().PAPERCROPPING || !product || w <= 0 || h <= 0) {
        m_previewRect = FitRect(area, w, h);
    } else {
        SyncWork();
        int rw = int(std::lround(product->Width * product->DotsPerCm));
        int rh = int(std::lround(m_work->EffectiveHeight() * product->DotsPerCm));
        if ((w > h) != (rw > rh))
            std::swap(rw, rh);
        paper = FitRect(area, rw, rh);
        m_previewRect = FitRect(paper.adjusted(2, 2, -2, -2), w, h);
    }
    QImage shown = m_source;
    // The decoded image is in file orientation; it is rotated by m_rotation degrees to match
    // PictureWidth and PictureHeight.
    if (!shown.isNull() && m_rotation != 0)
        shown = shown.transformed(QTransform().rotate(m_rotation));
    m_panel->SetPicture(shown, m_previewRect, paper);
    PlaceFrame();
}

void TDBasicEditPicForm::PlaceFrame()
{
    const int w = PictureWidth(), h = PictureHeight();
    if (!m_cropToFormat || w <= 0 || h <= 0 || m_previewRect.isEmpty()) {
        m_frame->hide();
        UpdateWhiteBorder();
        return;
    }
    // Converts picture pixels to panel pixels: a preview 800 wide for a 4000-pixel picture gives
    // sx = 0.2, so crop Left 1000 lands 200 pixels right of the preview. The two-point QRect is
    // inclusive, hence the −1 on the right and bottom edges.
    const double sx = double(m_previewRect.width()) / w, sy = double(m_previewRect.height()) / h;
    const int left = m_previewRect.x() + int(std::lround(m_crop.Left * sx));
    const int top = m_previewRect.y() + int(std::lround(m_crop.Top * sy));
    const int right = m_previewRect.x() + int(std::lround(m_crop.Right * sx));
    const int bottom = m_previewRect.y() + int(std::lround(m_crop.Bottom * sy));
    m_frame->setGeometry(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    m_frame->show();
    m_frame->raise();
    UpdateWhiteBorder();
}

void TDBasicEditPicForm::SetVisualizeWhiteFrame(bool on)
{
    m_visualizeWhiteFrame = on;
    UpdateWhiteBorder();
}

void TDBasicEditPicForm::UpdateWhiteBorder()
{
    // The printed area: the crop frame less 2 pixels on every side while cropping, else the
    // whole picture.
    const TFormatSpecification *product = m_work ? m_work->Product() : nullptr;
    // The border is shown when requested or when the product has the white-border flag; otherwise
    // the area stays empty and the panel draws none.
    const bool shown = m_visualizeWhiteFrame || (product && product->HasFlag(FlagWhiteBorder));
    QRect area;
    if (shown && !m_previewRect.isEmpty())
        area = m_cropToFormat && !m_frame->isHidden() ? m_frame->geometry().adjusted(2, 2, -2, -2) : m_previewRect;
    m_panel->SetWhiteBorder(area);
}

void TDBasicEditPicForm::FrameMoved()
{
    const int w = PictureWidth(), h = PictureHeight();
    if (w <= 0 || h <= 0 || m_previewRect.isEmpty())
        return;
    // The inverse of PlaceFrame, taking the frame's geometry back into picture pixels.
    const double sx = double(m_previewRect.width()) / w, sy = double(m_previewRect.height()) / h;
    const QRect g = m_frame->geometry().translated(-m_previewRect.topLeft());
    TCropRect crop;
    crop.Left = int(std::lround(g.x() / sx));
    crop.Top = int(std::lround(g.y() / sy));
    crop.Right = int(std::lround((g.x() + g.width()) / sx));
    crop.Bottom = int(std::lround((g.y() + g.height()) / sy));
    // A move keeps the crop's size in picture pixels exactly; only a resize takes the new one.
    if (m_frame->StretchRatioMin() == m_frame->StretchRatioMax() && m_crop.Width() > 0 &&
        std::abs(crop.Width() - m_crop.Width()) <= std::ceil(1 / sx) + 1 &&
        std::abs(crop.Height() - m_crop.Height()) <= std::ceil(1 / sy) + 1) {
        crop.Right = crop.Left + m_crop.Width();
        crop.Bottom = crop.Top + m_crop.Height();
    }
    const double ratio = crop.Height() > 0 ? double(crop.Width()) / crop.Height() : m_frame->StretchRatio();
    // The crop is clamped inside the picture and the frame is placed again, so a frame dragged
    // past the edge snaps back.
    m_crop = KeepInside(crop, w, h, ratio);
    PlaceFrame();
    RefreshRating();
    m_modified = true;
}

void TDBasicEditPicForm::RefreshRating()
{
    if (!m_work)
        return;
    SyncWork();
    m_rating = m_work->RatePictureQuality();
    QPalette p = m_qualityBox->palette();
    p.setColor(QPalette::Window, QualityColor(m_rating));
    m_qualityBox->setPalette(p);
    const int number = QualityTextNumber(m_rating);
    m_qualityText->setText(number > 0 ? Text(number) : QString());
    QPalette info = m_info->palette();
    info.setColor(QPalette::Window, QualityColor(m_rating));
    // Text is black on the Fair and None colours and white on the others, to stay readable.
    info.setColor(QPalette::WindowText, m_rating == TQualityRating::Fair || m_rating == TQualityRating::None
                                            ? Qt::black
                                            : Qt::white);
    m_info->setPalette(info);
    m_info->setText(m_work->PictureInformationText());
}

void TDBasicEditPicForm::UpdateControls()
{
    if (!m_order || !m_work)
        return;
    // With IntelligentAlwaysCrop, the crop on and off buttons are hidden and the crop-type boxes
    // appear for print products (LayoutKind 0), enabled only when the product offers a digital
    // format.
    const bool intelligent = m_order->Environment().IntelligentAlwaysCrop;
    m_cropOn->setVisible(!intelligent);
    m_cropOff->setVisible(!intelligent);
    m_cropOn->setEnabled(!m_cropToFormat);
    m_cropOff->setEnabled(m_cropToFormat);
    m_rotateFrame->setEnabled(m_cropToFormat);
    m_edit->setVisible(bool(OpenImageEditor));
    m_external->setVisible(!ExternalEditor.isEmpty());
    const TFormatSpecification *product = m_work->Product();
    const bool print = product && product->LayoutKind == 0;
    const bool digital = product && TProductLengths::OffersDigitalFormat(*product);
    for (int i = 0; i < 4; ++i) {
        QCheckBox *box = m_typeBoxes[size_t(i)];
        box->setVisible(intelligent && print);
        box->setEnabled(digital);
        box->setChecked(m_cropType == i + 1);
    }
    const int previous = NeighbourWithPicture(*m_order, m_index, -1);
    const int next = NeighbourWithPicture(*m_order, m_index, 1);
    // Previous and Next are enabled only when another line with a picture exists.
    m_previous->setEnabled(previous >= 0 && previous != m_index);
    m_next->setEnabled(next >= 0 && next != m_index);
    QString caption = Text(1620);
    if (caption.isEmpty())
        caption = QStringLiteral("%d / %d");
    // The title shows the 1-based position and the line count, such as "3 / 12", with "%d / %d"
    // used when text 1620 is empty.
    setWindowTitle(FillText(caption, {QString::number(m_index + 1), QString::number(m_order->Count())}));
}

void TDBasicEditPicForm::RotateLeft()
{
    Turn(true);
}

void TDBasicEditPicForm::RotateRight()
{
    Turn(false);
}

void TDBasicEditPicForm::Turn(bool left)
{
    if (!m_work)
        return;
    // The crop follows the picture: turning left needs the width, turning right the height.
    const int widthBefore = PictureWidth(), heightBefore = PictureHeight();
    m_rotation = left ? RotatedLeft(m_rotation) : RotatedRight(m_rotation);
    if (m_cropToFormat)
        m_crop = left ? CropTurnedLeft(m_crop, widthBefore) : CropTurnedRight(m_crop, heightBefore);
    // A turn swaps the crop's width and height, so the frame's ratio and bounds are set again.
    SetFrameBounds();
    UpdatePreview();
    RefreshRating();
    m_modified = true;
}

void TDBasicEditPicForm::RotateFrame()
{
    if (!m_work || !m_cropToFormat)
        return;
    // Turning the frame replaces the crop with a new default frame in the other orientation, so
    // any earlier placement is lost.
    m_frameTurned = !m_frameTurned;
    StartingFrame();
    SetFrameBounds();
    PlaceFrame();
    RefreshRating();
    m_modified = true;
}

void TDBasicEditPicForm::SetCropping(bool on)
{
    // Does nothing under IntelligentAlwaysCrop or when the state is unchanged. Switching off keeps
    // m_crop, so switching on again restores it unless it is empty.
    if (!m_work || m_order->Environment().IntelligentAlwaysCrop || on == m_cropToFormat)
        return;
    m_cropToFormat = on;
    if (on && (m_crop.Width() <= 0 || m_crop.Height() <= 0))
        StartingFrame();
    SetFrameBounds();
    UpdatePreview();
    RefreshRating();
    UpdateControls();
    m_modified = true;
}

void TDBasicEditPicForm::SetCropTypeBox(int type)
{
    // Types outside CropTypeAnalog..CropTypeTotalFree are ignored; a new type always gets a new
    // default frame.
    if (!m_work || type < CropTypeAnalog || type > CropTypeTotalFree)
        return;
    m_cropType = type;
    StartingFrame();
    SetFrameBounds();
    PlaceFrame();
    RefreshRating();
    UpdateControls();
    m_modified = true;
}

QMessageBox::StandardButton TDBasicEditPicForm::AskTakeChanges()
{
    // The question can be silenced through the don't-show-again box, and Yes is passed as the
    // stored answer.
    return AskOnceMessage(this, QMessageBox::Question, Text(6060), QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::NoButton, QMessageBox::Yes);
}

// Always lets the form go on: No discards the changes simply by not writing them, and the flag is
// cleared either way.
bool TDBasicEditPicForm::LeaveLine()
{
    if (!m_modified)
        return true;
    if (AskTakeChanges() == QMessageBox::Yes)
        TakeValues();
    m_modified = false;
    return true;
}

void TDBasicEditPicForm::TakeValues()
{
    TNodeStructure *line = m_order ? m_order->Line(m_index) : nullptr;
    if (!line)
        return;
    // Writes the form state to the real order line, recomputes its print size, and marks the order
    // changed.
    line->Rotation = m_rotation;
    line->CropType = m_cropType;
    line->SetCropToFormat(m_cropToFormat);
    line->CropRect = m_crop;
    line->UpdatePrintSize();
    m_order->NotifyLineRefreshed(line);
    m_order->MarkChanged();
    m_modified = false;
}

bool TDBasicEditPicForm::GoPrevious()
{
    return GoTo(-1);
}

bool TDBasicEditPicForm::GoNext()
{
    return GoTo(1);
}

bool TDBasicEditPicForm::GoTo(int step)
{
    const int index = m_order ? NeighbourWithPicture(*m_order, m_index, step) : -1;
    // Stops when no other line has a picture; otherwise the current line is settled before the
    // next one is taken up.
    if (index < 0 || index == m_index || !LeaveLine())
        return false;
    return TakeUp(*m_order, index);
}

void TDBasicEditPicForm::Ok()
{
    // OK writes the values even when nothing was modified.
    TakeValues();
    accept();
}

void TDBasicEditPicForm::EditPicture()
{
    TNodeStructure *line = m_order ? m_order->Line(m_index) : nullptr;
    if (!line || !m_work || !OpenImageEditor || line->PicturePath.isEmpty())
        return;
    const QString old = line->PicturePath;
    const QString written = OpenImageEditor(old);
    if (written.isEmpty() || written == old)
        return;
    // The edited copy has the picture's size: rotation and crop stay as they are.
    line->SetPicture(written);
    // Both the real line and the working line get the new path, and the old preview stays visible
    // until the new decode arrives.
    line->DisplayName = written;
    m_order->NotifyLineRefreshed(line);
    m_work->SetPicture(written);
    m_work->DisplayName = written;
    if (AddToPool)
        AddToPool(written);
    StartPreviewLoad();
}

void TDBasicEditPicForm::EditExternally()
{
    TNodeStructure *line = m_order ? m_order->Line(m_index) : nullptr;
    if (!line || !m_work || ExternalEditor.isEmpty() || line->PicturePath.isEmpty())
        return;
    // An argument list, never a command line: the path reaches the program as it is.
    if (!RunExternalEditor(ExternalEditor, {line->PicturePath, QStringLiteral("/EI")})) {
        LogFile().LogError(kSource, QStringLiteral("EditExternally"), ExternalEditor + QStringLiteral(" not started"));
        ExternalEditorMissing();
        return;
    }
    // The program may have changed the picture's size: read it again, then a new thumbnail, the
    // default crop frame and the preview.
    try {
        // When the size cannot be read, the old size stays; the thumbnail, frame and preview are
        // still rebuilt.
        const TImageFileInfo info = TImageLibrary::FileInfo(line->PicturePath, 4);
        line->PixelWidth = m_work->PixelWidth = info.Width;
        line->PixelHeight = m_work->PixelHeight = info.Height;
    } catch (const std::exception &e) {
        LogFile().LogError(kSource, QStringLiteral("EditExternally"), QString::fromLocal8Bit(e.what()));
    }
    m_order->RebuildThumbnail(*line);
    m_order->NotifyLineRefreshed(line);
    // The crop is replaced by the default frame for the size just read.
    StartingFrame();
    SetFrameBounds();
    m_source = QImage();
    StartPreviewLoad();
    UpdatePreview();
    RefreshRating();
    UpdateControls();
}

void TDBasicEditPicForm::ExternalEditorMissing()
{
    // Yes opens the address given in text 3261.
    if (QMessageBox::question(this, windowTitle(), Text(3260), QMessageBox::Yes | QMessageBox::No) ==
        QMessageBox::Yes)
        OpenExternalAddress(Text(3261));
}

void TDBasicEditPicForm::Cancel()
{
    // Leaving may still write the changes when the user answers Yes, before the dialog is
    // rejected.
    LeaveLine();
    QDialog::reject();
}

// Escape and closing the window arrive here, so they ask the same question; Cancel calls
// QDialog::reject directly to avoid coming back into this override.
void TDBasicEditPicForm::reject()
{
    Cancel();
}

