// kivo-cli config: every value of the client configuration as one JSON object.

#include "cli/UCliCommand.h"
#include "frame/UIndividualization.h"

#include <QJsonDocument>

KIVO_CLI_COMMAND(config, "config", {})
{
    if (!ctx.Args.Positional.isEmpty()) {
        ctx.Err << "kivo-cli config: unexpected argument \"" << ctx.Args.Positional.first() << "\"\n";
        return CliBadInput;
    }
    PrintJson(ctx.Out, QJsonDocument(Individualization().ToJson()));
    return CliOk;
}
