#pragma once

#include "ui/USkinner.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class QObject;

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

    // The order fields (items of types 5, 6, 14, 17) as elements for the order document.
    QString OrderFields() const;
    // Items refused in the last application, with the reason (tests, log).
    const QStringList &Refused() const { return m_refused; }

private:
    bool ApplyItem(QWidget *form, const class TSkinNode &item);
    QWidget *Create(QWidget *form, const TSkinNode &item, int type);
    void ApplyProperties(QWidget *form, QObject *target, const TSkinNode &item);
    bool BindAction(QObject *target, const TSkinNode &action, const QString &itemName);
    QString ExpandUrl(const QString &url) const;

    TXMLSkin m_skin;
    QMap<int, std::function<void()>> m_procedures;
    std::function<void(const QString &)> m_opener;
    QString m_installFolder;
    QString m_additionalFiles;
    QList<QPointer<QWidget>> m_created;
    QList<QPointer<QWidget>> m_orderFields;
    QStringList m_refused;
};

// The skin of the installation folder's "scin" subfolder, loaded on first use.
TSkinManager &SkinManager();
void ResetSkinManager();
