#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// What the main window remembers of its place between runs ("WinPos"): the frame's top-left
// corner and the inner size of the normal (not maximised) window, and whether it was maximised.
struct TWindowPlace
{
    int Left = -1; // below 0: centred
    int Top = 0;
    int Width = 1024;
    int Height = 768;
    bool Maximized = false;
};

// The place to remember of a window with these geometries (frame: with the window manager's
// decoration; client: without; normalClient: the client rectangle of the normal state, which a
// maximised window returns to). The position is that of the frame, the one a move() restores,
// so a window does not creep down by its title bar's height with every start.
TWindowPlace RememberedWindowPlace(const QRect &frame, const QRect &client, const QRect &normalClient,
                                   bool maximized);

// Where a window of frameSize opens: at the remembered position when enough of its top edge
// (where the title bar is) lies on one of the screens' available areas, else centred on the
// primary screen's area. A position on a monitor that has been unplugged is thereby dropped.
QPoint RestoredWindowPosition(const TWindowPlace &place, const QSize &frameSize, const QList<QRect> &screens,
                              const QRect &primary);
