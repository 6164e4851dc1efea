/*
 * Decides whether the application runs light or dark and installs the matching palette. The
 * constructor keeps the application palette of that moment as the desktop's own. SetChoice and
 * SetDesktopPreference each store their input and call Apply, which asks the static WantsDark and
 * reinstalls the stored desktop palette whenever it already has the wanted lightness, else
 * DarkPalette or LightPalette. ListenToDesktop subscribes to the portal's SettingChanged signal
 * and sends an asynchronous Read of the colour-scheme key. Both answers pass through Unwrap into
 * SetDesktopPreference, so the palette can change at any later time without a call from the
 * caller.
 */
#include "ui/UDesktopPalette.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>

namespace {

// The portal's D-Bus address and the one setting that is read and followed; the same namespace and
// key also filter the change signal.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants.
uint Unwrap(QVariant value)
{
    // Peels nested QDBusVariant layers until a plain value is left; the type check stops at values
    // that merely convert to QDBusVariant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint result = value.toUInt(&ok);
    // Anything unreadable or above 2 counts as 0 (no preference): a reply of 5 gives 0, and so
    // does one that holds no number.
    return ok && result <= 2 ? result : 0;
}

} // namespace

TDesktopPalette::TDesktopPalette(QObject *parent) : QObject(parent), m_desktop(QApplication::palette())
{
    // m_dark starts as the platform palette's own lightness, before any choice is applied.
    m_dark = IsDark(m_desktop);
}

bool TDesktopPalette::IsDark(const QPalette &palette)
{
    // Lightness below 128 on the 0–255 scale counts as dark: DarkPalette's window (45,45,48) has
    // lightness about 46 and is dark, (239,239,239) is light.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

bool TDesktopPalette::WantsDark(TColorScheme choice, bool desktopPaletteDark, uint portalPreference,
                                const QString &gtkTheme)
{
    // An explicit Light or Dark choice wins outright; only Desktop goes on to the other sources,
    // in order.
    switch (choice) {
    case TColorScheme::Light:
        return false;
    case TColorScheme::Dark:
        return true;
    case TColorScheme::Desktop:
        break;
    }
    // Portal 1 means dark and 2 light; 0 falls through, so a GTK_THEME such as "Adwaita:dark"
    // decides only while the portal states no preference.
    if (portalPreference == 1)
        return true;
    if (portalPreference == 2)
        return false;
    if (gtkTheme.endsWith(QLatin1String(":dark"), Qt::CaseInsensitive))
        return true;
    // Last resort: the lightness of the palette the platform supplied.
    return desktopPaletteDark;
}

QPalette TDesktopPalette::DarkPalette()
{
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), dimmed(128, 128, 128);
    const QColor highlight(42, 130, 218);
    // The single-colour constructor derives every role from this colour; the roles set below
    // override the derived ones.
    QPalette p(window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimmed);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(55, 55, 58));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(75, 75, 80));
    p.setColor(QPalette::Midlight, QColor(62, 62, 66));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(25, 25, 26));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(100, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    // Only these three text roles are greyed when disabled; the other disabled roles keep their
    // derived values.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimmed);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 74));
    return p;
}

QPalette TDesktopPalette::LightPalette()
{
    // The style's standard palette, or a default QPalette while no style exists.
    const QPalette standard = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    // A standard palette that is itself dark cannot serve as light, so a palette derived from
    // light grey (239) takes its place.
    return IsDark(standard) ? QPalette(QColor(239, 239, 239)) : standard;
}

void TDesktopPalette::SetChoice(TColorScheme choice)
{
    m_choice = choice;
    Apply();
}

void TDesktopPalette::SetDesktopPreference(uint value)
{
    // The same clamping as in Unwrap, so direct callers cannot store an out-of-range value.
    m_portal = value <= 2 ? value : 0;
    Apply();
}

void TDesktopPalette::Apply()
{
    const bool desktopDark = IsDark(m_desktop);
    // GTK_THEME is read again on each Apply, so a changed environment counts from the next call
    // on.
    m_dark = WantsDark(m_choice, desktopDark, m_portal, qEnvironmentVariable("GTK_THEME"));
    // When the platform palette already has the wanted lightness it is put back rather than
    // replaced, so a switch back returns the platform's exact colours.
    if (m_dark == desktopDark)
        QApplication::setPalette(m_desktop);
    else
        QApplication::setPalette(m_dark ? DarkPalette() : LightPalette());
}

void TDesktopPalette::ListenToDesktop()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is neither subscription nor read, and the palette follows only
    // the choice, GTK_THEME and the platform palette.
    if (!bus.isConnected())
        return;
    // The subscription is made before the read is sent, so a change made while the read is still
    // pending still reaches OnSettingChanged.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(OnSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    // Read takes the namespace and the key as its two string arguments; the call gives up after
    // 2000 ms.
    read << kAppearance << kColorScheme;
    // Without waiting: a desktop without the portal must not hold up the start.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    // The watcher is a child of this object. Its handler applies the reply, ignores errors and
    // timeouts, and schedules its own deletion.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError())
            SetDesktopPreference(Unwrap(reply.value()));
        call->deleteLater();
    });
}

void TDesktopPalette::OnSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    // The portal signals changes to every setting; only the appearance colour-scheme key is acted
    // on.
    if (nameSpace == kAppearance && key == kColorScheme)
        SetDesktopPreference(Unwrap(value.variant()));
}
