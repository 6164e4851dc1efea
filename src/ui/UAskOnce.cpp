/*
 * Asks a question through a QMessageBox that carries a "don't show again" checkbox, with the
 * answer remembered in the registry by AskOnce. The buttons travel to AskOnce as ints, and the
 * answer is cast back to a StandardButton.
 */
#include "ui/UAskOnce.h"

#include "frame/LanguageManager.h"
#include "frame/UUserSettings.h"
#include "platform/URegistry.h"

#include <QCheckBox>
#include <QGuiApplication>

namespace {
// NoButton is passed on as −1, and every other button as its enum value.
int Stored(QMessageBox::StandardButton button)
{
    return button == QMessageBox::NoButton ? -1 : int(button);
}
} // namespace

QMessageBox::StandardButton AskOnceMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton rememberedAnswer,
                                           QMessageBox::StandardButton storedAnswer)
{
    const int answer =
        AskOnce(Registry(), text, Stored(rememberedAnswer), Stored(storedAnswer), [&](bool &dontShowAgain) {
            QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, buttons, parent);
            // German fallback caption for when language text 1303 is empty.
            QString caption = Languages().Text(1303);
            if (caption.isEmpty())
                caption = QStringLiteral("Nicht mehr anzeigen");
            auto *check = new QCheckBox(caption, &box);
            check->setObjectName(QStringLiteral("cbDontShowAgain"));
            box.setCheckBox(check);
            // exec returns the StandardButton value of the pressed standard button, and the
            // checkbox state is handed back to AskOnce through dontShowAgain.
            const int pressed = box.exec();
            dontShowAgain = check->isChecked();
            return pressed;
        });
    return QMessageBox::StandardButton(answer);
}
