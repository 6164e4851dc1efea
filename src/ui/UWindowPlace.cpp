/*
 * Converts between the main window's geometry and TWindowPlace. Saving stores the frame position
 * with the normal client size, and restoring uses that position only if enough of its top edge
 * lies on a screen.
 */
#include "ui/UWindowPlace.h"

#include <algorithm>

namespace {

// How much of the top edge must be on a screen for the user to reach the title bar.
constexpr int kVisibleWidth = 100;
constexpr int kVisibleHeight = 20;

} // namespace

TWindowPlace RememberedWindowPlace(const QRect &frame, const QRect &client, const QRect &normalClient,
                                   bool maximized)
{
    // Frame at (0, 0) and client at (8, 31) give an offset of (8, 31). It is subtracted from the
    // normal client position, and the result is clamped at 0.
    const QPoint decoration = client.topLeft() - frame.topLeft();
    const QRect normal = maximized && normalClient.isValid() ? normalClient : client;
    TWindowPlace place;
    place.Left = std::max(0, normal.x() - decoration.x());
    place.Top = std::max(0, normal.y() - decoration.y());
    place.Width = normal.width();
    place.Height = normal.height();
    place.Maximized = maximized;
    return place;
}

QPoint RestoredWindowPosition(const TWindowPlace &place, const QSize &frameSize, const QList<QRect> &screens,
                              const QRect &primary)
{
    const QPoint middle = primary.center() - QPoint(frameSize.width() / 2, frameSize.height() / 2);
    const QPoint centred(std::max(primary.left(), middle.x()), std::max(primary.top(), middle.y()));
    if (place.Left < 0)
        return centred;
    // The top strip counts as reachable on a screen that covers 100 pixels of it, or its whole
    // width if the frame is narrower. A 1200-wide frame at x 1900 on a 1920-wide screen shows 20
    // pixels, so the window is centred.
    const QRect topEdge(place.Left, place.Top, frameSize.width(), kVisibleHeight);
    const int needed = std::min(kVisibleWidth, frameSize.width());
    for (const QRect &screen : screens) {
        const QRect seen = screen.intersected(topEdge);
        if (seen.width() >= needed && seen.height() >= kVisibleHeight)
            return {place.Left, place.Top};
    }
    return centred;
}
