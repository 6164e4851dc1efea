#pragma once

#include "images/UPictureLoader.h"

#include <QPointer>

#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

// The window side of loading pictures: the progress window with its cancel button (the main window
// is disabled meanwhile), messages, and the events handled while pictures are decoded.
class TPictureLoadFeedback : public IPictureLoadFeedback
{
public:
    explicit TPictureLoadFeedback(QWidget *mainWindow);
    ~TPictureLoadFeedback() override;

    // How messages are shown; a warning box unless the program's message dialog is set here.
    std::function<void(const QString &text)> Message;

    void ShowMessage(const QString &text) override;
    void ShowProgress(int count) override;
    void SetProgress(int position) override;
    bool ProgressCancelled() override;
    void HideProgress() override;
    void KeepAlive() override;

    QProgressDialog *Progress() const { return m_progress.get(); }

private:
    QPointer<QWidget> m_mainWindow;
    std::unique_ptr<QProgressDialog> m_progress;
};

// The open dialog for pictures: the filter of the readable formats, several files at once, starting in
// the folder used last.
class TKivoOpenPictureDialog
{
public:
    // The "caption|patterns|..." filter in the form the file dialog takes ("caption (*.a *.b);;...").
    static QString DialogFilter(const QString &filter);
    // Returns the chosen files (empty when cancelled); folderUsedLast becomes the first file's folder.
    static QStringList Run(QWidget *parent, QString &folderUsedLast);
};
