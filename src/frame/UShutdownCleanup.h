#pragma once

#include <QString>
#include <QStringList>

// Removes a folder with everything in it. Read-only files and folders are made
// writable first; a symbolic link is removed as a link, never followed, so nothing
// outside the folder is touched. Paths that could not be removed are added to failed.
// True when the folder is gone (or never existed).
bool RemoveFolderTree(const QString &folder, QStringList *failed = nullptr);

// The closing cleanup of the data folder: empties and removes the scratch folders
// "PCSFiles", "Temp" and "Tmp" and deletes the update lists "update.inf",
// "UpdateF.inf", "UpdateH.inf" and "test.txt" from "net". Nothing is created on the
// way. Returns the paths that could not be removed (empty when all went well).
QStringList CloseCleanup();
