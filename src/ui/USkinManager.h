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

    // The order fields (items of types 5, 6, 14, 17) as elements for the order document.
    QString OrderFields() const;
    // Items refused in the last application, with the reason (tests, log).
    const QStringList &Refused() const { return m_refused; }

private:
    bool ApplyItem(QWidget *form, const class TSkinNode &item);
    QObject *Create(QWidget *form, const TSkinNode &item, int type);
    QObject *CreateMenu(QWidget *form, const TSkinNode &item, int type);
    void ApplyProperties(QWidget *form, QObject *target, const TSkinNode &item);
    void ApplyContent(QObject *target, const TSkinNode &content, const QString &itemName);
    void ApplyListProperties(QWidget *widget, const TSkinNode &item);
    bool BindAction(QObject *target, const TSkinNode &action, const QString &itemName);
    QString ExpandUrl(const QString &url) const;

    TXMLSkin m_skin;
    QMap<int, std::function<void()>> m_procedures;
    std::function<void(const QString &)> m_opener;
    QString m_installFolder;
    QString m_additionalFiles;
    QList<QPointer<QObject>> m_created;
    QList<QPointer<QWidget>> m_orderFields;
    TSkinSelections m_selections;
    QList<QPointer<QObject>> m_useCaseControls;
    QList<QPointer<QObject>> m_surfaceControls;
    int m_surface = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // for the product lines' observer
    QStringList m_refused;
};

// The skin of the installation folder's "scin" subfolder, loaded on first use.
TSkinManager &SkinManager();
void ResetSkinManager();
