#pragma once

#include <QString>

class QComboBox;
class QMenu;
class QObject;
class QWidget;
class TLanguageMaintainer;

// Forms are translated through the text number in each control's tag, the dynamic
// property "tag" (an int). Controls with no tag, a tag of 0 or below, or whose text is
// empty keep their built-in text. With fileTextsOnly, tags from 900000 on (the texts
// computed at run time) are left alone.
inline constexpr const char *TagProperty = "tag";
void SetTag(QObject *object, int number);
int Tag(const QObject *object);

// The caption from the form's own tag, then every control below it. Controls that
// have a slot "RefreshTexts()" (the picture pools) are asked to refresh their texts.
void TranslateForm(QWidget *form, bool fileTextsOnly = false);
// One control: buttons, check and radio boxes, labels, group boxes, tab pages, menu
// entries (actions), menus and the titles of owned dialogs get the text; a drop-down list
// gets it as its comma-separated items, keeping the selected index (and, when the number
// of items is the same, what each item stands for).
void TranslateComponent(QObject *component, bool fileTextsOnly = false);
// Every entry of a popup menu with a positive tag.
void TranslateMenu(QMenu *menu, bool fileTextsOnly = false);

// The language text of number, else the built-in text (a dealer's own "lang.def" may lack the
// number); for texts that no tag reaches (step lists, page captions, texts set while running).
QString LanguageTextOr(int number, const QString &builtIn);

// Fills the language drop-down with the display names and selects the current language.
void FillLanguageBox(QComboBox *box, const TLanguageMaintainer &maintainer);
