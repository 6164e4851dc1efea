/*
 * Shows an explanation of cropping before the picture editor opens. It appears only while the
 * individualization flag and the FrameHelp user setting are both on and language text 3350 is not
 * empty. Ticking the "don't show again" box turns FrameHelp off, so later calls return at once.
 */
#include "ui/UEditPic.h"

#include "frame/UBuiltInTexts.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"

#include <QCheckBox>
#include <QMessageBox>

TEditPicForm::TEditPicForm(QWidget *parent) : TDBasicEditPicForm(parent) {}

void TEditPicForm::ShowCroppingInfo()
{
    if (!Individualization().CS_SHOWCROPPINGINFO || !UserSettings().Bool(TUserSetting::FrameHelp))
        return;
    QString text = Languages().Text(3350);
    if (text.isEmpty())
        return;
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, parentWidget());
    box.setObjectName(QStringLiteral("CroppingInfo"));
    auto *check = new QCheckBox(ProgramText(TextDontShowAgain), &box);
    check->setObjectName(QStringLiteral("cbDontShowAgain"));
    box.setCheckBox(check);
    box.exec();
    if (check->isChecked())
        UserSettings().Set(TUserSetting::FrameHelp, false);
}
