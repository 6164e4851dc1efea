#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// The watched picture folder: every few seconds the accepted files in it are renamed to "~" plus
// their name (which marks them as taken) and loaded. A file is never renamed over an existing one;
// a file that cannot be renamed, or that is still being written, is tried again at the next tick.
class TWatchedFolder : public QObject
{
    Q_OBJECT
public:
    explicit TWatchedFolder(QObject *parent = nullptr);

    // "Picture Folder" and "Picture Folder Path" of the user settings.
    std::function<bool()> Enabled;
    std::function<QString()> Folder;
    // The pictures taken by one tick.
    std::function<void(const QStringList &paths)> AddPictures;
    // Runs once on the first tick (the window minimises itself when started with arguments).
    std::function<void()> FirstTick;

    static constexpr int TickInterval = 5000;
    // Files changed more recently than this are left for a later tick: they may still be written.
    int MinimumAgeMs = 2000;

    void Start();
    void Stop();
    bool IsActive() const { return m_timer.isActive(); }
    int Interval() const { return m_timer.interval(); }

    // The work of one tick (timer stopped meanwhile).
    void Tick();
    // Renames the accepted files of folder to their "~" names and returns the new paths.
    QStringList TakeFiles(const QString &folder) const;

private:
    QTimer m_timer;
    bool m_firstTickDone = false;
};

// Renames from to to, failing (false) when to exists; the check and the rename are one step.
bool RenameNoReplace(const QString &from, const QString &to);
