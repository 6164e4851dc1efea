#pragma once

#include <QList>
#include <QString>

// One picture storage server of the getLIS answer.
struct TLis
{
    QString URL;
    int PRIORITY = 0;
    QString Key; // the decimal text of PRIORITY
};

// The picture storage servers the order service names, in the order of its answer (not
// sorted). Loaded on first use and kept for the program run; the uploader stays on a server
// until an attempt fails there and then moves on to the next one, cyclically.
class TLisManager
{
public:
    // Asks the service (getLIS) when protocol 4 is configured; any failure leaves the list
    // unused.
    void Load();
    // Reads a getLIS answer; true when at least one server was taken.
    bool LoadAnswer(const QString &answer);

    QString FirstServer();
    QString NextServer();
    QString CurrentServer() const;
    int Count() const { return int(m_servers.size()); }
    const QList<TLis> &Servers() const { return m_servers; }
    // The list was loaded and holds at least one server.
    bool Loaded() const { return m_use; }
    // Loaded and the configuration selects protocol 4.
    bool UseLis() const;

private:
    QList<TLis> m_servers;
    int m_current = 0;
    bool m_use = false;
};

// The process-wide list, loaded on first use.
TLisManager &LisManager();
// Tests: forget the list; the next LisManager() loads again.
void ResetLisManager();
