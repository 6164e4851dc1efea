// kivo --version and --help: answered before any window or display is needed.
#pragma once

#include "KivoVersion.h"

#include <cstdio>
#include <cstring>

// Prints the version or the usage when one of the arguments asks for it and returns the exit
// code; returns -1 when the program should start normally.
inline int PrintProgramInfo(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("kivo " KIVO_VERSION "\n", stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: kivo [OPTION...] [ARGUMENT...]\n"
                       "\n"
                       "The order client. Each argument is one command:\n"
                       "  /F=FOLDER             add the pictures of a folder to the order\n"
                       "  /I=FILE               add the pictures listed in a text file (one path a line)\n"
                       "  /lo=NAME              load a saved order\n"
                       "  /clear                clear the order after asking\n"
                       "  /forceclear           clear the order without asking\n"
                       "  PICTURE               add a picture file to the order\n"
                       "A second start hands its arguments to the running program and ends.\n"
                       "\n"
                       "options:\n"
                       "  --data-dir DIR        the user's data folder (or KIVO_DATA_DIR)\n"
                       "  --install-dir DIR     the folder with the shipped defaults (or KIVO_INSTALL_DIR)\n"
                       "  --quit-after SECONDS  close the program after that many seconds\n"
                       "  --help, -h            print this help and end\n"
                       "  --version             print the version and end\n",
                       stdout);
            return 0;
        }
    }
    return -1;
}
