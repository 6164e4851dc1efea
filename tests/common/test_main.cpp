// Shared entry of every test program: an offscreen Qt application, so that
// QImage/QPainter and widgets work without a display.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sockets and locks of single instances live in the runtime folder: each test run gets a
    // private one (0700, removed at the end), never the user's own session folder nor the shared
    // temporary folder, so that runs side by side and a running program never meet.
    QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/kivo-test-runtime-XXXXXX"));
    if (!runtime.isValid() ||
        !QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        std::fprintf(stderr, "cannot create a private runtime folder below %s\n",
                     qPrintable(QDir::tempPath()));
        return 2;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
