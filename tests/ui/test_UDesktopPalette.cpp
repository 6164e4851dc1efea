/*
 * Checks how TDesktopPalette chooses between dark and light and how it applies the choice.
 * WantsDark is a pure function of the user's choice, the platform palette's darkness, the portal's
 * answer and GTK_THEME, and a table checks it row by row. DarkPalette's readability is measured as
 * lightness differences between paired roles. A live object is switched through
 * SetDesktopPreference and SetChoice, and the application palette and an existing label must
 * follow, returning to the original palette on light.
 */
#include "TestSupport.h"

#include "ui/UDesktopPalette.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

TEST(DesktopPalette, PreferenceOrder)
{
    using C = TColorScheme;
    const struct
    {
        C choice;
        bool paletteDark;
        // 0 stands for no answer from the portal, so GTK_THEME and then the platform palette
        // decide.
        uint portal;
        const char *gtkTheme;
        bool dark;
    } cases[] = {
        {C::Light, true, 1, "Adwaita:dark", false}, // the user's choice wins
        {C::Dark, false, 2, "", true},
        {C::Desktop, false, 1, "", true}, // the portal: 1 dark, 2 light
        {C::Desktop, true, 2, "Adwaita:dark", false},
        {C::Desktop, false, 0, "Adwaita:dark", true}, // no portal answer: GTK_THEME
        {C::Desktop, false, 0, "Adwaita", false},
        {C::Desktop, true, 0, "", true}, // else the platform palette
        {C::Desktop, false, 0, "", false},
    };
    // On failure the streamed fields name the row that failed.
    for (const auto &c : cases)
        EXPECT_EQ(TDesktopPalette::WantsDark(c.choice, c.paletteDark, c.portal, QString::fromLatin1(c.gtkTheme)),
                  c.dark)
            << int(c.choice) << ' ' << c.paletteDark << ' ' << c.portal << ' ' << c.gtkTheme;
}

// The dark palette keeps its texts readable, also on buttons, in lists and when disabled.
TEST(DesktopPalette, DarkPaletteIsDarkAndReadable)
{
    const QPalette p = TDesktopPalette::DarkPalette();
    EXPECT_TRUE(TDesktopPalette::IsDark(p));
    EXPECT_FALSE(TDesktopPalette::IsDark(TDesktopPalette::LightPalette()));
    // Background and foreground roles in pairs; each foreground must be over 100 lightness units
    // (QColor range 0–255) above its background.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::Window, QPalette::WindowText}, {QPalette::Base, QPalette::Text},
        {QPalette::Button, QPalette::ButtonText}, {QPalette::Highlight, QPalette::HighlightedText},
        {QPalette::ToolTipBase, QPalette::ToolTipText}};
    for (const auto &[back, fore] : pairs)
        EXPECT_GT(p.color(fore).lightness() - p.color(back).lightness(), 100) << back << ' ' << fore;
    // Disabled text only needs 50 units above Base, still readable yet set apart from enabled
    // text.
    EXPECT_GT(p.color(QPalette::Disabled, QPalette::Text).lightness() - p.color(QPalette::Base).lightness(), 50);
}

// A desktop that switches to dark and back while the program runs: the widgets follow, and
// the light state is the desktop's own palette again.
TEST(DesktopPalette, FollowsTheDesktopWhileRunning)
{
    // The application palette is global, so it is saved here and restored at the end for the
    // following tests.
    const QPalette original = QApplication::palette();
    const TEnvironmentGuard noTheme("GTK_THEME");
    {
        TDesktopPalette palette;
        QLabel label(QStringLiteral("x"));
        const bool startedDark = TDesktopPalette::IsDark(original);
        // Asks the desktop for the opposite of the starting state: 2 (light) if it started dark,
        // else 1 (dark).
        palette.SetDesktopPreference(startedDark ? 2 : 1);
        EXPECT_NE(palette.Dark(), startedDark);
        // Palette changes reach widgets through events, so these are processed before the label is
        // checked.
        QApplication::processEvents();
        EXPECT_EQ(TDesktopPalette::IsDark(QApplication::palette()), !startedDark);
        EXPECT_EQ(TDesktopPalette::IsDark(label.palette()), !startedDark);
        // 0 removes the portal's answer, so the platform palette decides again; the Window colour
        // must be exactly the original's.
        palette.SetDesktopPreference(0);
        EXPECT_EQ(palette.Dark(), startedDark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), original.color(QPalette::Window));
        // An explicit Dark choice overrides the desktop.
        palette.SetChoice(TColorScheme::Dark);
        QApplication::processEvents();
        EXPECT_TRUE(TDesktopPalette::IsDark(label.palette()));
        // Back to following the desktop before the object is destroyed at the end of the scope.
        palette.SetChoice(TColorScheme::Desktop);
    }
    QApplication::setPalette(original);
}
