#pragma once

#include <QObject>
#include <QPalette>
#include <QString>

class QDBusVariant;

// The user's choice ("Options"/"ColorScheme").
enum class TColorScheme
{
    Desktop = 0, // follow the desktop
    Light = 1,
    Dark = 2
};

// Keeps the application's palette light or dark as the desktop prefers. The desktop's own
// palette (what the platform gave the application) is used whenever it already has the wanted
// lightness; otherwise a light or dark palette of the program's own takes its place.
//
// The preference comes, in this order, from the user's choice, the desktop portal's
// "org.freedesktop.appearance"/"color-scheme" (asked without waiting; its changes are followed
// while the program runs), a GTK_THEME ending in ":dark", and the platform palette itself.
class TDesktopPalette : public QObject
{
    Q_OBJECT

public:
    // The application's palette at this moment counts as the desktop's own.
    explicit TDesktopPalette(QObject *parent = nullptr);

    void SetChoice(TColorScheme choice);
    // Asks the desktop portal for its preference and follows its changes (when a session bus
    // answers; without one nothing happens).
    void ListenToDesktop();
    // The portal's value: 0 no preference, 1 dark, 2 light.
    void SetDesktopPreference(uint value);

    bool Dark() const { return m_dark; }

    static bool IsDark(const QPalette &palette);
    static bool WantsDark(TColorScheme choice, bool desktopPaletteDark, uint portalPreference, const QString &gtkTheme);
    static QPalette DarkPalette();
    static QPalette LightPalette();

private Q_SLOTS:
    void OnSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void Apply();

    QPalette m_desktop;
    TColorScheme m_choice = TColorScheme::Desktop;
    uint m_portal = 0;
    bool m_dark = false;
};
