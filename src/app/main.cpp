// kivo: the order client.
#include "platform/UPaths.h"
#include "ui/UKivoApplication.h"
#include "ui/UProgramStart.h"
#include "UProgramInfo.h"

int main(int argc, char **argv)
{
    if (const int code = PrintProgramInfo(argc, argv); code >= 0)
        return code;
    TKivoApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    Paths().ConfigureFromArguments(arguments);
    TProgramStart start(arguments);
    return start.Run();
}
