#pragma once

#include <QString>
#include <QStringList>

// The CD writers a customer can choose from (order wizard, order export). The CD burner
// interface implements it; a list without writers disables the CD choice.
class ICDWriterList
{
public:
    virtual ~ICDWriterList() = default;
    // Writer names as shown in the drop-down, first entry preselected.
    virtual QStringList Writers() = 0;
    // Write speeds of a writer: "n x" entries and "Max".
    virtual QStringList Speeds(const QString &writer) = 0;
};
