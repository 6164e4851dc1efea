#pragma once

#include <QImage>
#include <QList>
#include <QString>

// A scanner or camera the scanner interface offers.
struct TScannerDevice
{
    QString Name; // what Acquire takes ("test:0", ...)
    QString Vendor;
    QString Model;
    QString Type;
};

// Scanner access through SANE: the list of sources to choose from and the pages of one scan.
// SANE_CONFIG_DIR chooses the configuration (tests use a folder that enables only the test source).
class TScanner
{
public:
    static QList<TScannerDevice> Devices(QString *error = nullptr);
    // Scans one page from the named source; a null image with the reason in error on failure.
    static QImage AcquirePage(const QString &device, QString *error = nullptr);
};
