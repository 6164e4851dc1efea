#pragma once

#include "ui/USkinner.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class QObject;
class THiddenOptionList;

// The view whose counts decide the enabled state of the skin's action controls.
enum class TSkinView
{
    OrderList, // lines of the order and selected lines
    Pool,      // pictures of the image pool and selected pictures
};

// What the skin says of an input field it marks as required ("Required", "Required/Hint").
struct TSkinRequired
{
    bool Required = false;
    QString Hint; // the hint text (a language text when given by "Required/Hint/Tag")
};

// What the skin's selection controls stand for: the product lines (use cases: buttons, a drop-down,
// the description label) and the surfaces (check boxes, a drop-down). Empty functions keep the
// default noted beside each.
struct TSkinSelections
{
    std::function<QList<QPair<int, QString>>()> UseCases; // number and name; default: the product lines
    std::function<int()> CurrentUseCase;                  // default: the product line in use
    std::function<QString()> UseCaseText;                 // default: the line's description, else name
    std::function<void(int)> ChooseUseCase;               // default: the line becomes current
    // The window rebuilds its product list for the surface; false when it refused (the previous
    // surface stays marked). Default: accepted.
    std::function<bool(int)> ChooseSurface;
};

// The process-wide skin: applies the skin document's "Dialog" of a form to the form by its name.
// Each item is applied on its own: an item the skin cannot apply (unknown type, a resource outside
// its folder, an unknown procedure, a too deep nesting) is refused and logged, the rest applies.
class TSkinManager
{
public:
    TSkinManager(const QString &skinFolder, const QString &filesFolder);
    ~TSkinManager();

    TXMLSkin &Skin() { return m_skin; }

    // Applies the form's dialog; the number of items applied.
    int ApplyToForm(QWidget *form);
    int ReloadAndApply(QWidget *form);

    // Program procedures by number (the fixed table of the window); an action naming another
    // number is refused.
    void SetProcedure(int id, std::function<void()> procedure) { m_procedures[id] = std::move(procedure); }
    // Opens an address of a "Type" 1 action (the safe opener by default).
    void SetOpener(std::function<void(const QString &)> opener) { m_opener = std::move(opener); }
    // The install and "files" folders for "$INSTALLDIR" and "$ADDITIONALFILES".
    void SetFolders(const QString &installFolder, const QString &additionalFiles);

    // The product lines and surfaces behind the selection controls (types 9, 10, 15, 18, 19).
    void SetSelections(TSkinSelections selections);
    void SetCurrentSurface(int surface) { m_surface = surface; }
    int CurrentSurface() const { return m_surface; }
    // Surface 0 (every surface) to 15; the controls of that surface are marked.
    void ChooseSurface(int surface);
    void ChooseUseCase(int line);
    // Marks the selection controls again (the product lines or the surface changed).
    void RefreshSelections();

    // The customer's hidden options: check boxes with "Link/Option" are bound to them, a click
    // toggles the option (its fee and the order follow).
    void SetHiddenOptions(THiddenOptionList *options);

    // The enabled state of the controls that run procedures, after every price calculation
    // (order list) or pool change: 7, 16, 50 need order lines, 12, 14, 15 selected lines; on
    // the pool 32, 33 need pictures and a selection, 34 pictures.
    void UpdateActions(TSkinView view, int selected, int count);

    // The "AddressField" of the page's dialog whose "Type" is the country's address layout
    // (else the first) is applied to the page; the number of items applied.
    int ApplyAddressLayout(QWidget *page, int layoutType);
    // The required-field information of an input field of the form (empty when the skin
    // marks nothing); RequiredFields lists the marked fields of the form by name.
    TSkinRequired RequiredInfo(const QWidget *form, const QString &controlName) const;
    QStringList RequiredFields(const QWidget *form) const;

    // "Constraint": the message of the first ticked check box (of the form; of every form when
    // form is null) whose connected control is empty; empty when every constraint holds.
    QString ViolatedConstraint(const QWidget *form = nullptr) const;

    // The labels of type 21 (minimum order value); the window keeps them up to date.
    QList<QObject *> MinOrderValueLabels() const;

    // The order fields (items of types 5, 6, 14, 17) as elements for the order document.
    QString OrderFields() const;
    // Items refused in the last application, with the reason (tests, log).
    const QStringList &Refused() const { return m_refused; }

private:
    bool ApplyItem(QWidget *form, const class TSkinNode &item);
    QObject *Create(QWidget *form, const TSkinNode &item, int type);
    QObject *CreateMenu(QWidget *form, const TSkinNode &item, int type);
    QWidget *CreateTabSheet(QWidget *form, const TSkinNode &item, QWidget *parent);
    void ApplyProperties(QWidget *form, QObject *target, const TSkinNode &item);
    void ApplyContent(QObject *target, const TSkinNode &content, const QString &itemName);
    void ApplyListProperties(QWidget *widget, const TSkinNode &item);
    bool BindAction(QObject *target, const TSkinNode &action, const QString &itemName);
    void BindHiddenOption(QObject *control, int number, const QString &itemName);
    void ApplyFormSettings(QWidget *form, QWidget *widget, const TSkinNode &item);
    QString ExpandUrl(const QString &url) const;

    TXMLSkin m_skin;
    QMap<int, std::function<void()>> m_procedures;
    std::function<void(const QString &)> m_opener;
    QString m_installFolder;
    QString m_additionalFiles;
    QList<QPointer<QObject>> m_created;
    QList<QPointer<QWidget>> m_orderFields;
    QPointer<THiddenOptionList> m_hiddenOptions;
    QList<QPair<QPointer<QObject>, int>> m_procedureControls; // controls and the procedure they run
    QList<QPointer<QObject>> m_minOrderValueLabels;
    QMap<QString, TSkinRequired> m_required; // by form name + "/" + control name
    struct TConstraint
    {
        QPointer<QWidget> Box;
        QString Connect; // the control that must not be empty while the box is ticked
        QString Message;
    };
    QList<TConstraint> m_constraints;
    TSkinSelections m_selections;
    QList<QPointer<QObject>> m_useCaseControls;
    QList<QPointer<QObject>> m_surfaceControls;
    int m_surface = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // for the product lines' observer
    QStringList m_refused;
};

// Applies the skin to a form once per form instance (wizard pages before they read their
// remembered values, so that "Default" takes effect); false when it was applied before.
bool ApplySkinOnce(QWidget *form);
// From now on every dialog gets the skin's "Dialog" of its name when it is first shown.
void ApplySkinToDialogs();

// The skin of the installation folder's "scin" subfolder, loaded on first use.
TSkinManager &SkinManager();
void ResetSkinManager();
