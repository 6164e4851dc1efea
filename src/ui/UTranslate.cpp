/*
 * Translates forms by tag numbers. SetTag stores a language-text number as a dynamic property, and
 * Tag reads it back. TranslateForm sets the form's title and walks all its descendants, giving
 * each known control kind its language text. Any object that declares RefreshTexts() is asked to
 * update itself. With fileTextsOnly, tags at or above FirstRuntimeText are skipped.
 */
#include "ui/UTranslate.h"

#include "frame/LanguageManager.h"
#include "frame/ULanguage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

// The text for a control, or an empty text when the control is not to be translated.
QString TextFor(const QObject *object, bool fileTextsOnly)
{
    const int tag = Tag(object);
    // Untagged objects (tag 0) and negative tags get no text, so their text stays as it is.
    if (tag <= 0 || (fileTextsOnly && tag >= TLanguageManager::FirstRuntimeText))
        return QString();
    return Languages().Text(tag);
}

QTabWidget *TabWidgetOf(const QWidget *page)
{
    // A tab page is accepted only if it sits in a QStackedWidget whose parent is a QTabWidget;
    // anything else gets no tab text.
    const QWidget *stack = page->parentWidget();
    if (!qobject_cast<const QStackedWidget *>(stack))
        return nullptr;
    return qobject_cast<QTabWidget *>(stack->parentWidget());
}

void RefreshOwnTexts(QObject *object)
{
    // The method is looked up through the meta-object, so only classes that declare RefreshTexts()
    // as a slot or invokable are called.
    if (object->metaObject()->indexOfMethod("RefreshTexts()") >= 0)
        QMetaObject::invokeMethod(object, "RefreshTexts", Qt::DirectConnection);
}

} // namespace

void SetTag(QObject *object, int number)
{
    object->setProperty(TagProperty, number);
}

int Tag(const QObject *object)
{
    bool ok = false;
    // A missing property or one that does not convert to a number counts as untagged.
    const int tag = object->property(TagProperty).toInt(&ok);
    return ok ? tag : 0;
}

void TranslateMenu(QMenu *menu, bool fileTextsOnly)
{
    for (QAction *action : menu->actions()) {
        const QString text = TextFor(action, fileTextsOnly);
        if (!text.isEmpty())
            action->setText(text);
        // Submenus are walked whether or not the action's own tag gave a text.
        if (action->menu())
            TranslateMenu(action->menu(), fileTextsOnly);
    }
}

void TranslateComponent(QObject *component, bool fileTextsOnly)
{
    const QString text = TextFor(component, fileTextsOnly);
    // A component without a text is left alone entirely, including the actions of an untagged
    // menu.
    if (text.isEmpty())
        return;
    if (auto *menu = qobject_cast<QMenu *>(component)) {
        menu->setTitle(text);
        TranslateMenu(menu, fileTextsOnly);
    } else if (auto *action = qobject_cast<QAction *>(component)) {
        action->setText(text);
    } else if (auto *label = qobject_cast<QLabel *>(component)) {
        // Labels show their text as it is: an "&" is no accelerator.
        label->setText(label->buddy() ? QString(text).replace(QLatin1Char('&'), QLatin1String("&&")) : text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(component)) {
        button->setText(text);
    } else if (auto *group = qobject_cast<QGroupBox *>(component)) {
        group->setTitle(text);
    } else if (auto *box = qobject_cast<QComboBox *>(component)) {
        // A combo box takes its entries as one comma-separated text.
        const QStringList items = text.split(QLatin1Char(','));
        // Same count: the texts are replaced in place, so the item data and the selection remain.
        if (items.size() == box->count()) {
            // The same entries in another language: what the entries stand for stays.
            for (int i = 0; i < box->count(); ++i)
                box->setItemText(i, items.at(i));
            return;
        }
        const int index = box->currentIndex();
        box->clear();
        box->addItems(items);
        // A different count rebuilds the list. The old index is kept if it still fits: index 3
        // with two new entries becomes −1, that is, no selection.
        box->setCurrentIndex(index < box->count() ? index : -1);
    } else if (auto *widget = qobject_cast<QWidget *>(component)) {
        // A window child gets the text as its title; a tab page gets it as its tab text; other
        // widgets stay unchanged.
        if (widget->isWindow())
            widget->setWindowTitle(text); // a dialog the form owns
        else if (QTabWidget *tabs = TabWidgetOf(widget))
            tabs->setTabText(tabs->indexOf(widget), text);
    }
}

void TranslateForm(QWidget *form, bool fileTextsOnly)
{
    const QString caption = TextFor(form, fileTextsOnly);
    if (!caption.isEmpty())
        form->setWindowTitle(caption);
    // findChildren searches recursively, so nested controls and actions owned by the form are
    // reached too.
    for (QObject *child : form->findChildren<QObject *>()) {
        TranslateComponent(child, fileTextsOnly);
        RefreshOwnTexts(child);
    }
}

QString LanguageTextOr(int number, const QString &builtIn)
{
    const QString text = Languages().Text(number);
    // An empty language text, whether missing or blank, falls back to the built-in wording.
    return text.isEmpty() ? builtIn : text;
}

void FillLanguageBox(QComboBox *box, const TLanguageMaintainer &maintainer)
{
    box->clear();
    box->addItems(maintainer.DisplayNames());
    box->setCurrentIndex(maintainer.CurrentIndex());
}
