// kivo: the order client. The start-up sequence lives in TDBasicMainWindow.
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}
