#pragma once

#include <QString>

// A built-in picture ("img/lv1.bmp", "img/back.jpg", ...) is copied from the
// installation folder's "img" folder, else from "img" below the "files" data
// subfolder (downloaded resources), to the same file name in the "tmp" data
// subfolder, and loaded from there. Returns the copy's path, or an empty text when
// neither source has the picture (the caller keeps its default).
QString ProgramPicture(const QString &name);
