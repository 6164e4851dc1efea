#pragma once

#include <QApplication>

#include <functional>

class TDesktopPalette;
enum class TColorScheme;

// The program's application object. An exception that escapes an event handler
// reaches the handler installed by the main window (which shows it in the program's
// message dialog) instead of ending the program.
class TKivoApplication : public QApplication
{
    Q_OBJECT

public:
    TKivoApplication(int &argc, char **argv);

    using TExceptionHandler = std::function<void(const QString &message)>;
    void SetExceptionHandler(TExceptionHandler handler) { m_handler = std::move(handler); }

    bool notify(QObject *receiver, QEvent *event) override;

    // Keeps the palette light or dark as the choice ("Options"/"ColorScheme") and the desktop
    // want it, also when the desktop changes its preference while the program runs.
    void FollowDesktopPalette(TColorScheme choice);
    TDesktopPalette *Palette() const { return m_palette; }

    // The program's application object, or null when another one runs (tests).
    static TKivoApplication *Instance();

private:
    void Report(const QString &message);

    TExceptionHandler m_handler;
    bool m_reporting = false;
    TDesktopPalette *m_palette = nullptr;
};
