#pragma once

#include "UImagePoolModel.h"
#include "UOrderSink.h"

#include <QImage>
#include <QStringList>

// What loading pictures asks of the window: messages and the progress window. The main window
// implements it; tests script it.
class IPictureLoadFeedback
{
public:
    virtual ~IPictureLoadFeedback() = default;
    virtual void ShowMessage(const QString &text) = 0;
    // Shows the progress window (count pictures, position 0) and disables the main window.
    virtual void ShowProgress(int count) = 0;
    virtual void SetProgress(int position) = 0;
    // True once the customer pressed the progress window's cancel button.
    virtual bool ProgressCancelled() = 0;
    // Hides the progress window and enables the main window again.
    virtual void HideProgress() = 0;
    // Lets the window handle pending events while pictures are decoded.
    virtual void KeepAlive() {}
};

// One entry of the open dialog's filter: caption and patterns ("JPEG (*.jpg;*.jpeg)", "*.jpg;*.jpeg").
struct TOpenFilterEntry
{
    QString Caption;
    QString Patterns;
};

// Loading pictures: the accepted files of folders, list files, dropped files, scanner pages and the
// one entry point AddPictures that fills the pool (or hands the pictures to the order).
class TPictureLoader
{
public:
    // Shows the pool's messages through feedback while it lives.
    TPictureLoader(TImagePoolModel *pool, IPictureLoadFeedback &feedback, IOrderSink *order);
    ~TPictureLoader();
    TPictureLoader(const TPictureLoader &) = delete;
    TPictureLoader &operator=(const TPictureLoader &) = delete;

    bool PoolMode = true;    // "CS_SHOWLAYOUTPOOLS"
    bool DirectLoad = false; // user setting "DirectLoad"
    // More pictures than this show the progress window.
    static constexpr int ProgressThreshold = 5;

    // Paths gathered by folder expansion before AddPictures (list files and folders named on the
    // command line go through the command queue).
    QStringList PendingPictures;

    void AddPictures(QStringList paths);
    // Removes CMYK/YCbCr TIFF files (from the last path to the first, at most 40 named) and shows
    // text 650 with their names; returns the message shown (empty when none).
    QString RefuseUnusablePictures(QStringList &paths);

    // Collects the accepted files of folder into PendingPictures.
    void LoadPicFolder2(const QString &folder);
    // Files dropped from the desktop: folders are expanded, other paths taken as they are.
    void DropFiles(const QStringList &paths);
    // Selected pool pictures to the order (the product choice).
    void MovePoolPicturesToOrder();
    // Saves a scanner page as the next free "Scan<N>.jpg" in the data folder's "Temp" and loads it.
    QString AddScannedPage(const QImage &page);

    // A file name the folder listing takes: the folder filter (IsFolderPicture).
    static bool IsAcceptedFileName(const QString &fileName);
    // The accepted files of one folder (not recursive), in name order; nothing for a non-folder.
    static QStringList CollectFolder(const QString &folder);
    static QString NextScanFileName();

    // The open dialog's entries for the formats this program can read, in the dialog's order.
    static QList<TOpenFilterEntry> OpenDialogEntries();
    // The open dialog's filter in "caption|patterns|" form: all pictures (text 620), all files
    // (text 621), then each format.
    static QString OpenDialogFilter();

private:
    TImagePoolModel *m_pool;
    IPictureLoadFeedback &m_feedback;
    IOrderSink *m_order;
    QMetaObject::Connection m_messages;
};
