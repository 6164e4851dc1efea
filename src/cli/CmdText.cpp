// kivo-cli text N [--lang CODE]: the resolved language text of number N.

#include "catalogue/UFormatSpecification.h"
#include "cli/UCliCommand.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UNumberText.h"
#include "layouts/ULayoutManager.h"
#include "platform/UPaths.h"

#include <QFileInfo>
#include <QRegularExpression>

KIVO_CLI_COMMAND(text, "text N [--lang CODE]", {})
{
    int number = 0;
    if (ctx.Args.Positional.size() != 1 || !TryStrToInt(ctx.Args.Positional.first(), number)) {
        ctx.Err << "usage: kivo-cli text N [--lang CODE]   (N is a text number)\n";
        return CliBadInput;
    }
    const QString code = ctx.Args.Value(QStringLiteral("lang"));
    // Computed texts come from their owners: the product list gives the dealer name and the currency
    // (read only, never deleted here).
    TCatalogueEnvironment env = DefaultCatalogueEnvironment();
    env.ExpandLayoutFamilies = ExpandInstalledLayouts;
    env.DeleteExpiredFile = false;
    LoadProductList(0, false, env);
    QString text;
    if (code.isEmpty()) {
        text = Languages().Text(number);
    } else {
        if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9]{1,8}$")).match(code).hasMatch()) {
            ctx.Err << "kivo-cli text: \"" << code << "\" is not a language code\n";
            return CliBadInput;
        }
        // "lang.def" itself holds the configured client language.
        QString file = Paths().InstallFile(QStringLiteral("lang.def.") + code.toUpper());
        if (!QFileInfo::exists(file) &&
            QString::compare(code, Individualization().CS_CLIENTLANGUAGE, Qt::CaseInsensitive) == 0)
            file = Paths().InstallFile(QStringLiteral("lang.def"));
        if (!QFileInfo::exists(file)) {
            ctx.Err << "kivo-cli text: no language file for \"" << code << "\" in " << Paths().InstallFolder()
                    << "\n";
            return CliFailed;
        }
        text = TLanguageManager(QStringLiteral("CLI-") + code.toUpper(), file).Text(number);
    }
    // Line breaks of texts are carriage returns; a terminal wants line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ctx.Out << text << "\n";
    return CliOk;
}
