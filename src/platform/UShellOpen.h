#pragma once

#include <QString>
#include <QUrl>

// Addresses that come from dealer files (a "DISABLEDURL", skin and terms links) are
// opened with the desktop's handler only when they are web or mail addresses:
// "http", "https" with a host, or "mailto". A file, a program or any other scheme is
// refused. A text that starts with "www." is taken as an http address.

// The address as it would be opened, or an empty (invalid) URL when it is refused.
QUrl OpenableAddress(const QString &address);
bool IsOpenableAddress(const QString &address);
// Opens the address with the desktop's handler. False when refused or when the
// desktop could not open it.
bool OpenExternalAddress(const QString &address);
