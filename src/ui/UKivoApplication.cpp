/*
 * The application object that turns exceptions escaping event delivery into reports and creates
 * the palette follower on demand. notify wraps QApplication::notify and hands caught exceptions to
 * Report, which calls the installed handler for one report at a time and otherwise logs a warning.
 * FollowDesktopPalette creates the TDesktopPalette and starts its portal listener on the first
 * call only; later calls just change the choice.
 */
#include "ui/UKivoApplication.h"

#include "ui/UDesktopPalette.h"

#include <exception>

TKivoApplication::TKivoApplication(int &argc, char **argv) : QApplication(argc, argv)
{}

void TKivoApplication::FollowDesktopPalette(TColorScheme choice)
{
    if (!m_palette) {
        m_palette = new TDesktopPalette(this);
        m_palette->ListenToDesktop();
    }
    m_palette->SetChoice(choice);
}

TKivoApplication *TKivoApplication::Instance()
{
    return qobject_cast<TKivoApplication *>(QCoreApplication::instance());
}

bool TKivoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        Report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Report(QStringLiteral("unknown failure"));
    }
    // An event whose handler threw counts as not handled.
    return false;
}

void TKivoApplication::Report(const QString &message)
{
    // The handler shows a dialog, which runs events of its own: one report at a time.
    if (m_reporting || !m_handler) {
        qWarning("kivo: %s", qPrintable(message));
        return;
    }
    m_reporting = true;
    try {
        m_handler(message);
    } catch (...) {
        // A handler that throws itself only leads to the warning; m_reporting is still reset
        // below.
        qWarning("kivo: %s", qPrintable(message));
    }
    m_reporting = false;
}
