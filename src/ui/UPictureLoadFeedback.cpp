/*
 * Implements the window side of picture loading: messages through a settable callback or a warning
 * box, a modal progress dialog that keeps the main window disabled between ShowProgress and
 * HideProgress, and short event passes so cancelling stays possible during decoding. It also
 * converts the loader's pipe-separated filter into the file dialog's form and runs the multi-file
 * open dialog.
 */
#include "UPictureLoadFeedback.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

TPictureLoadFeedback::TPictureLoadFeedback(QWidget *mainWindow) : m_mainWindow(mainWindow)
{}

TPictureLoadFeedback::~TPictureLoadFeedback() = default;

void TPictureLoadFeedback::ShowMessage(const QString &text)
{
    if (Message)
        Message(text);
    else
        QMessageBox::warning(m_mainWindow, QApplication::applicationDisplayName(), text);
}

void TPictureLoadFeedback::ShowProgress(int count)
{
    // Each call replaces any earlier dialog. With auto close and auto reset off, reaching the
    // maximum neither hides nor resets it, so only HideProgress removes it and the cancel state
    // stays readable until then.
    m_progress = std::make_unique<QProgressDialog>(QString(), QProgressDialog::tr("Cancel"), 0, count);
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->setMinimumDuration(0);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);
    m_progress->show();
    if (m_mainWindow)
        m_mainWindow->setEnabled(false);
}

void TPictureLoadFeedback::SetProgress(int position)
{
    if (m_progress)
        m_progress->setValue(position);
}

bool TPictureLoadFeedback::ProgressCancelled()
{
    // False while no dialog is shown.
    return m_progress && m_progress->wasCanceled();
}

void TPictureLoadFeedback::HideProgress()
{
    m_progress.reset();
    if (m_mainWindow)
        m_mainWindow->setEnabled(true);
}

void TPictureLoadFeedback::KeepAlive()
{
    // Handles pending events for at most 20 milliseconds per call.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString TKivoOpenPictureDialog::DialogFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Captions and patterns come in pairs; a trailing caption without patterns is dropped.
    // Example: "Pictures (*.jpg)|*.jpg;*.png" becomes "Pictures (*.jpg *.png)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The file dialog reads the patterns from the parentheses of the caption.
        const int open = int(caption.indexOf(QLatin1Char('(')));
        if (open >= 0)
            caption = caption.left(open).trimmed();
        filters << caption + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QStringList TKivoOpenPictureDialog::Run(QWidget *parent, QString &folderUsedLast)
{
    // The parent is disabled while the dialog is open and enabled again whatever the result.
    if (parent)
        parent->setEnabled(false);
    const QStringList files = QFileDialog::getOpenFileNames(parent, QString(), folderUsedLast,
                                                            DialogFilter(TPictureLoader::OpenDialogFilter()));
    if (parent)
        parent->setEnabled(true);
    // Cancelling leaves folderUsedLast unchanged.
    if (!files.isEmpty())
        folderUsedLast = QFileInfo(files.first()).absolutePath();
    return files;
}
