#pragma once

#include <functional>

#include "images/UCropRules.h"

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class TNodeStructure;
class TOrderList;
class TStretchHandleEx;

// The picture panel of the editing dialog: paints the fitted preview (or the paper around
// the whole picture) and carries the crop frame.
class TEditPicturePanel : public QWidget
{
    Q_OBJECT

public:
    explicit TEditPicturePanel(QWidget *parent = nullptr);

    // The picture as shown (already turned), its place, and the paper behind it (empty:
    // none).
    void SetPicture(const QImage &image, const QRect &pictureRect, const QRect &paperRect);
    // The white border along the edges of the printed area (empty: none), drawn after the
    // picture and the paper outline: n + 1 white outlines, n = round(3 % of the area's width).
    void SetWhiteBorder(const QRect &area);
    QRect WhiteBorder() const { return m_whiteBorder; }
    // The crop frame over the panel: what lies outside it on the picture is drawn dimmed, and
    // follows the frame while it is dragged.
    void WatchFrame(QWidget *frame);
    static constexpr int OutsideDimming = 110; // alpha of the black laid over the part cut away

Q_SIGNALS:
    void Resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_frame;
    QImage m_image;
    QRect m_pictureRect;
    QRect m_paperRect;
    QRect m_whiteBorder;
};

// The picture editing dialog's logic: the crop frame on a fitted preview of the order
// line's picture, rotation, crop on/off and crop types with the frame's ratio bounds, the
// quality rating, previous/next line and OK/Cancel. The dialog works on its own copy of
// the line's crop values: the line changes only when they are taken (OK, or Yes to the
// question whether to take the changes), so Cancel leaves it as it was.
class TDBasicEditPicForm : public QDialog
{
    Q_OBJECT

public:
    explicit TDBasicEditPicForm(QWidget *parent = nullptr);
    ~TDBasicEditPicForm() override;

    // The edit action: opens the dialog modally on the order line at index (the first
    // selected line). Afterwards the line of the dialog's position is refreshed and
    // selected. False when nothing opened.
    bool Execute(TOrderList &order, int index);
    // Takes up the line without showing the dialog modally (Execute and tests).
    bool TakeUp(TOrderList &order, int index);
    // The pictures a layout line's editor offers besides the order's own (the main image pool).
    std::function<QStringList()> PoolPictures;

    // ---- The dialog's operations (its buttons).
    void RotateLeft();
    void RotateRight();
    void RotateFrame();
    void SetCropping(bool on);
    void SetCropTypeBox(int type);
    bool GoPrevious();
    bool GoNext();
    void Ok();
    void Cancel();
    // "Edit": the image editor on the line's picture. A new file it wrote becomes the line's
    // picture (its thumbnail rebuilt, its full path shown as its name) and enters the pool.
    void EditPicture();
    // Opens the image editor; returns the file it wrote, the picture itself when nothing was
    // saved, empty when cancelled. No "Edit" button while unset.
    std::function<QString(const QString &path)> OpenImageEditor;
    std::function<void(const QString &path)> AddToPool;
    // "Bild bearbeiten": the external editing program, started with the picture's path and "/EI"
    // as its arguments; the dialog waits until it ends and shows the picture again. The button is
    // hidden while no program is set.
    QString ExternalEditor;
    void EditExternally();

    // The white border shown on every product (hidden option 9 with CS_VISUALIZEWHITEFRAME);
    // products with flag 1 show it anyway.
    void SetVisualizeWhiteFrame(bool on);

    // ---- State.
    int CurrentIndex() const { return m_index; }
    TCropRect CropRect() const { return m_crop; }
    int Rotation() const { return m_rotation; }
    bool CropToFormat() const { return m_cropToFormat; }
    int CropType() const { return m_cropType; }
    bool Modified() const { return m_modified; }
    bool FrameTurned() const { return m_frameTurned; }
    TQualityRating Rating() const { return m_rating; }
    TStretchHandleEx *Frame() const { return m_frame; }
    TEditPicturePanel *Panel() const { return m_panel; }
    // The picture's place in the panel.
    QRect PreviewRect() const { return m_previewRect; }
    bool PreviewReady() const { return !m_source.isNull(); }
    QSize PreviewImageSize() const { return m_source.size(); }
    // The displayed (turned) picture size of the line in the dialog.
    int PictureWidth() const;
    int PictureHeight() const;

    // Keeps a crop inside a picture of width × height (frame ratio width / height): moved
    // back inside, or cut to the picture's width or height keeping the ratio.
    static TCropRect KeepInside(TCropRect crop, int width, int height, double ratio);
    // The index of the previous / next line with a picture, wrapping around; -1 when none.
    static int NeighbourWithPicture(const TOrderList &order, int index, int step);

Q_SIGNALS:
    void PreviewLoaded();

protected:
    // Asks whether the changes are taken (text 6060, silenced for good answers Yes).
    virtual QMessageBox::StandardButton AskTakeChanges();
    // Before the dialog opens: the cropping explanation (the edition shows it).
    virtual void ShowCroppingInfo() {}
    // The external program could not be started: text 3260 (Yes opens the address of text 3261).
    virtual void ExternalEditorMissing();
    void reject() override;

private:
    void BuildForm();
    void Turn(bool left);
    bool GoTo(int step);
    bool LeaveLine();
    void TakeValues();
    void StartPreviewLoad();
    void PreviewDecoded(int generation, const QImage &image);
    void UpdatePreview();
    void PlaceFrame();
    void UpdateWhiteBorder();
    void FrameMoved();
    void SetFrameBounds();
    void StartingFrame();
    void RefreshRating();
    void UpdateControls();
    void SyncWork();

    TOrderList *m_order = nullptr;
    int m_index = -1;
    // A copy of the line (outside the list, counting no copies) the crop rules run on.
    std::unique_ptr<TNodeStructure> m_work;

    // Remembered when the line was taken up.
    QString m_productCode;

    // The dialog's values.
    TCropRect m_crop;
    int m_rotation = 0;
    bool m_cropToFormat = true;
    bool m_visualizeWhiteFrame = false;
    int m_cropType = 0;
    bool m_modified = false;
    bool m_frameTurned = false;
    TQualityRating m_rating = TQualityRating::None;

    QImage m_source; // the fitted decode, not turned
    int m_generation = 0;
    QRect m_previewRect;

    TEditPicturePanel *m_panel = nullptr;
    TStretchHandleEx *m_frame = nullptr;
    QPushButton *m_rotateLeft = nullptr;
    QPushButton *m_rotateRight = nullptr;
    QPushButton *m_rotateFrame = nullptr;
    QPushButton *m_cropOn = nullptr;
    QPushButton *m_cropOff = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_external = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    std::array<QCheckBox *, 4> m_typeBoxes{};
    QLabel *m_qualityBox = nullptr;
    QLabel *m_qualityText = nullptr;
    QLabel *m_info = nullptr;
};
