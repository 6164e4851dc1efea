#pragma once

#include "service/UNQ4.h"

#include <QString>

// Where the service layer takes what it tells the order service about this client: the
// client configuration, the current language, the price list's currency and the user's
// settings. The one place that reads them for the requests.
TNQ4ClientInfo CurrentServiceIdentity();

// The program's version as four numbers "%d.%d.%d.%d".
QString ProgramVersion();
// The version the requests carry: the numbers after a ":" in SID (all of SID when it has
// none) when SID is set, else the program's version; always four numbers.
QString RequestVersion(const QString &sid);

// A language text by number, for the messages of the service layer.
QString ServiceText(int number);
