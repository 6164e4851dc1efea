#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TDBasicMainWindow;

// "--screenshots DIR": after the first show the program waits for the pictures of its command
// line, makes the order a shop would show (20 lines, a few products and copies), and takes a
// picture of each screen: the main window in both views, the price list, the editing dialog,
// the options dialog, the order store dialog and the image editor. Under X the screen is taken with ImageMagick's
// "import" (what the customer sees, dialogs included); without X the window draws itself.
// Then the program ends.
class TScreenshotTour : public QObject
{
    Q_OBJECT
public:
    TScreenshotTour(TDBasicMainWindow &window, const QString &folder);

    // Takes "--screenshots DIR" (or "--screenshots=DIR") out of the arguments; empty when absent.
    static QString TakeFolder(QStringList &arguments);

private:
    void WaitForPictures();
    void PrepareOrder();
    void Next();
    void Shoot(const QString &name);
    // Opens a (modal) dialog and takes its picture while it is open; a screen that is not
    // there yet is skipped.
    void ShootDialog(const QString &name, const std::function<void()> &open);
    void ShootLayoutEditor();

    TDBasicMainWindow &m_window;
    QString m_folder;
    int m_step = 0;
    int m_waits = 0;
};
