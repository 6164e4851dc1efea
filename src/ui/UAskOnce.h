#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A message box with the box "cbDontShowAgain" (language text 1303) that silences the
// message for good (see AskOnce in frame/UUserSettings.h). Answers the pressed button;
// a silenced message answers its remembered button without showing anything.
QMessageBox::StandardButton AskOnceMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton rememberedAnswer = QMessageBox::NoButton,
                                           QMessageBox::StandardButton storedAnswer = QMessageBox::NoButton);
