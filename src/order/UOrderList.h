#pragma once

#include "images/UThumbnailEngine.h"
#include "order/UNodeStructure.h"
#include "order/UOrderPrompts.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct TFormatSpecification;
class TPriceCalculation;

// What the order lines need from the rest of the program: the product list, the
// client configuration, the user settings, language texts, pictures and layouts.
// DefaultOrderEnvironment() wires the program's services; tests set their own.
struct TOrderEnvironment
{
    // A product by any of its five codes.
    std::function<TFormatSpecification *(const QString &code)> FindProduct;
    // Every listed product in section order (the format preselection's choices).
    std::function<QList<TFormatSpecification *>()> Products;
    // Products the surface filter hides (a surface switch may choose one of them).
    std::function<QList<TFormatSpecification *>()> HiddenProducts;

    // Client configuration.
    bool IntelligentAlwaysCrop = false;   // CS_INTELLIGENTALWAYSCROP
    bool AllowMixingOfCategories = false; // CS_ALLOWMIXINGOFCATEGORIES
    bool FormatChangeWarning = false;     // CS_FORMATCHANGEWARNING
    int MaxOrderPerPrint = 100;           // CS_MAXORDERPERPRINT
    QString Units = QStringLiteral("cm"); // CS_UNITSOFMESSUREMENT
    double UnitFactor = 1.0;              // CS_UNITSOFMESSUREMENTFACTOR

    // User settings ("Start" section).
    int DefaultCropType = 0;        // "IntelligentAlwaysCrop"
    bool FullImageStandard = false; // "FullImgStd"
    bool AlwaysAskFormat = false;   // "ShowAppDlg"
    int SurfaceFilter = 0;          // the surface chosen in the surface selector

    // Stores a user setting the order changed ("Start"/"ShowAppDlg").
    std::function<void(const QString &section, const QString &name, const QString &value)> WriteUserSetting;

    // Language text by number.
    std::function<QString(int number)> Text;
    // The picture's stored pixel size: from its embedded preview when that has the
    // picture's aspect, else from the whole picture. False when it cannot be read.
    std::function<bool(const QString &path, int &width, int &height)> ReadPictureSize;
    // The order list's thumbnail of a picture turned by rotation; wholeOnly skips the
    // stored preview (layout renderings). A null bitmap keeps the old thumbnail.
    std::function<TOrderThumbnail(const QString &path, int rotation, bool wholeOnly)> MakeThumbnail;
    // A layout for the product in the given (created, empty) working folder; none
    // when the product has no layout template.
    std::function<std::unique_ptr<ILineLayout>(const TFormatSpecification &product, const QString &folder)>
        CreateLayout;
    // A layout read from its main file (saved orders).
    std::function<std::unique_ptr<ILineLayout>(const TFormatSpecification &product, const QString &mainFile)>
        OpenLayout;

    QString LanguageText(int number) const;
    TCropSettings CropSettings() const { return TCropSettings{IntelligentAlwaysCrop, DefaultCropType}; }
};

// The configuration and catalogue of the running program; pictures are measured
// with the image reader.
TOrderEnvironment DefaultOrderEnvironment();

// The order: the lines of the main window's order list in list order, with the
// selection, the product counters and the state of the saved order it came from.
// Views listen to the signals; every change that affects prices emits OrderChanged
// (once at the end of a bulk load).
class TOrderList : public QObject
{
    Q_OBJECT

public:
    explicit TOrderList(TOrderEnvironment environment = DefaultOrderEnvironment(), QObject *parent = nullptr);
    ~TOrderList() override;

    TOrderEnvironment &Environment() { return m_env; }
    const TOrderEnvironment &Environment() const { return m_env; }
    // The prompts used by the operations; none answers every question with its default.
    void SetPrompts(IOrderPrompts *prompts) { m_prompts = prompts; }
    IOrderPrompts &Prompts();
    TCompatibilities &Compatibilities() { return m_compatibilities; }
    const TCompatibilities &Compatibilities() const { return m_compatibilities; }

    // ---- Lines
    int Count() const { return int(m_lines.size()); }
    bool IsEmpty() const { return m_lines.empty(); }
    TNodeStructure *Line(int index) const;
    int IndexOf(const TNodeStructure *line) const;
    QList<const TNodeStructure *> ConstLines() const;
    // A new line that belongs to this order but is not in the list yet.
    std::unique_ptr<TNodeStructure> NewLine();
    // Inserts at position (appends when out of range); answers the line.
    TNodeStructure *Insert(std::unique_ptr<TNodeStructure> line, int position = -1);
    // Frees the line (its copies leave the counters; a picture of the program's
    // "Temp" folder is deleted when no other line uses it).
    void Remove(int index);
    void Clear();

    // ---- Selection (indexes in list order)
    QList<int> Selection() const { return m_selection; }
    void SetSelection(const QList<int> &indexes);
    void Select(int index);
    QList<TNodeStructure *> SelectedLines() const;

    // ---- Product counters
    void AdjustProductCounter(const QString &code, int delta);
    // Sets every product's OrderedCount from the lines (after the product list was
    // reloaded, the new records start from 0).
    void RecountProducts();
    // After the product list was loaded again: counters, compatibility table (from
    // the given product list file) and every line's texts.
    void ProductListReloaded(const QString &productListPath);
    // The first line in list order that carries this product.
    TNodeStructure *FirstLineWithProduct(const TFormatSpecification *product) const;

    // The print lines whose picture quality is rated poor (the order check of
    // CS_WARNBADIMAGES marks them before it asks).
    QList<int> PoorPrintLines() const;

    // ---- Change notification (paired by TBulkLoad)
    void BeginBulkLoad();
    void EndBulkLoad();
    bool BulkLoading() const { return m_bulkDepth > 0; }
    // Marks the order changed (the saved-order flag) and asks for new prices.
    void MarkChanged();
    void NotifyLineRefreshed(const TNodeStructure *line);

    // ---- Thumbnails of the order list
    int AllocateThumbnailSlot();
    void SetThumbnail(int slot, const QImage &image);
    QImage Thumbnail(int slot) const;
    void RebuildThumbnail(TNodeStructure &line);

    // ---- Saved order state (kept by the main window in the original layout)
    QString CurrentOrderName;
    bool ChangedSinceSaved = false;
    QString OrderId; // order and transaction number of an interrupted transmission
    QString Tan;
    // The order number under which these lines went to the lab; any change of the order clears it.
    QString SentOrderId;
    bool ReportView = false;

    // ---- Operations of the main window on the order
    struct TAddResult
    {
        int Added = 0;
        bool Cancelled = false;
        QStringList Unreadable; // files whose size could not be read
        QList<TNodeStructure *> Lines;
    };
    // Adds picture files as new lines. An empty product code takes the format
    // preselection (when the setting asks for it) or the main window's product. More than
    // five files show a progress window unless the caller shows progress of its own.
    TAddResult AddPictures(const QStringList &files, const QString &productCode = QString(), int copies = 1,
                           int position = -1, bool allowPreselection = true, bool showProgress = true);
    // The product of the main window's format list (used when none is given).
    QString CurrentProductCode;

    // An empty line for a product (checked for compatibility, with messages unless
    // silent); a layout product gets a new layout from its template unless createLayout
    // is false (the order store brings its own).
    TNodeStructure *AddEmptyLine(const QString &productCode, int copies, bool silent = false,
                                 bool createLayout = true);
    // Whether product code may join the order; ignoreSelected leaves the selected
    // lines out of the check (they are about to change).
    bool CheckCompatibility(const QString &productCode, bool ignoreSelected, bool silent);

    void DuplicateSelected();
    // Asks (text 1027) unless ask is false; answers whether lines were removed.
    bool DeleteSelected(bool ask = true);
    // The copies field: empty is ignored, above the maximum the maximum, 0 or less 1.
    void ChangeCopiesOfSelected(const QString &text);
    // A product chosen in the product drop-down (or its sub-category drop-down) for
    // every selected line.
    void ApplyProductToSelected(const QString &productCode, bool fromSubcategory);
    // Switches every line to the surface when all can; answers whether it switched.
    bool SwitchSurface(int surface);

    // Reads the picture's pixel size into the line; false when it cannot be read.
    bool MeasurePicture(TNodeStructure &line, const QString &path);
    // The format preselection dialog (or the product remembered when its box was
    // ticked): false when the customer did not choose a product.
    bool ChoosePreselection(QString &productCode, int &copies);
    // The format preselection: products offered, and the remembered choice.
    QList<TFormatSpecification *> PreselectionProducts() const;
    QString PreselectedProductCode; // the product chosen in the dialog's previous run

Q_SIGNALS:
    // Lines, copies or products changed: the price calculation runs again.
    void OrderChanged();
    void LineInserted(int index);
    void LineRemoved(int index);
    void LineRefreshed(int index);
    void SelectionChanged();
    void OrderCleared();

private:
    std::unique_ptr<TNodeStructure> TakeLine(int index);
    void KeepCrop(TNodeStructure &line, const TCropRect &oldCrop);
    bool DissolveLayout(int index, const QString &productCode);

    TOrderEnvironment m_env;
    IOrderPrompts *m_prompts = nullptr;
    TSilentPrompts m_silent;
    TCompatibilities m_compatibilities;
    std::vector<std::unique_ptr<TNodeStructure>> m_lines;
    QList<int> m_selection;
    std::vector<QImage> m_thumbnails;
    int m_bulkDepth = 0;
    bool m_changedDuringBulk = false;
};

// Suspends the order's change notification (list redraw, prices) for its lifetime and
// resumes it at the end, also after an exception or an early return.
class TBulkLoad
{
public:
    explicit TBulkLoad(TOrderList &order) : m_order(order) { m_order.BeginBulkLoad(); }
    ~TBulkLoad() { m_order.EndBulkLoad(); }
    TBulkLoad(const TBulkLoad &) = delete;
    TBulkLoad &operator=(const TBulkLoad &) = delete;

private:
    TOrderList &m_order;
};

// Hands the order's lines to the price calculation ({product, copies} in list order) and
// recomputes the prices after every change of the order (bulk loads once at the end).
void ConnectPrices(TOrderList &order, TPriceCalculation &prices);

// The order checks of "Bestellen", as line indexes in list order.
// Lines without content: a print line without picture, a layout line without any picture.
QList<int> EmptyOrderLines(const QList<const TNodeStructure *> &lines);
// Incomplete lines: a print line without picture, a layout line whose layout still has an empty
// picture area for the customer.
QList<int> IncompleteOrderLines(const QList<const TNodeStructure *> &lines);
