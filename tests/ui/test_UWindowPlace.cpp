#include "ui/UWindowPlace.h"

#include <gtest/gtest.h>

// A window with a 4-pixel border and a 24-pixel title bar is remembered by its frame's corner,
// so that restoring it with move() puts it back where it was.
TEST(WindowPlace, RemembersTheFrameCornerAndTheNormalSize)
{
    const QRect frame(96, 46, 808, 628);
    const QRect client(100, 70, 800, 600);
    TWindowPlace place = RememberedWindowPlace(frame, client, client, false);
    EXPECT_EQ(place.Left, 96);
    EXPECT_EQ(place.Top, 46);
    EXPECT_EQ(place.Width, 800);
    EXPECT_EQ(place.Height, 600);
    EXPECT_FALSE(place.Maximized);

    // Maximised: the size and place it returns to are kept, not the screen's.
    place = RememberedWindowPlace(QRect(0, 0, 1920, 1050), QRect(0, 24, 1920, 1026), client, true);
    EXPECT_TRUE(place.Maximized);
    EXPECT_EQ(QRect(place.Left, place.Top, place.Width, place.Height), QRect(100, 46, 800, 600));

    // A frame partly left of or above the screen is written as at least 0.
    place = RememberedWindowPlace(QRect(-30, -5, 808, 628), QRect(-26, 19, 800, 600), QRect(), false);
    EXPECT_EQ(QPoint(place.Left, place.Top), QPoint(0, 0));
}

TEST(WindowPlace, OpensWhereItsTitleBarCanBeReached)
{
    const QRect left(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1000);
    const QSize size(1024, 768);
    const QPoint centred(447, 140);
    const struct
    {
        const char *name;
        int x, y;
        QList<QRect> screens;
        QPoint expected;
    } cases[] = {
        {"centre asked for", -1, 0, {left}, centred},
        {"on the screen", 200, 100, {left}, {200, 100}},
        {"on the second screen", 2000, 50, {left, right}, {2000, 50}},
        {"second screen unplugged", 2000, 50, {left}, centred},
        {"mostly off to the right, title bar reachable", 1700, 50, {left}, {1700, 50}},
        {"only a sliver visible", 1900, 50, {left}, centred},
        {"below the screen", 200, 1040, {left}, centred},
    };
    for (const auto &c : cases) {
        const TWindowPlace place{c.x, c.y, size.width(), size.height(), false};
        EXPECT_EQ(RestoredWindowPosition(place, size, c.screens, left), c.expected) << c.name;
    }
    // A window larger than the screen is centred no further than the screen's corner.
    EXPECT_EQ(RestoredWindowPosition({}, QSize(2000, 1200), {left}, left), QPoint(0, 0));
}
