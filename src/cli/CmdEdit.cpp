// kivo-cli edit: the image editor's operations on a picture, written as a new JPEG.

#include "cli/UCliCommand.h"
#include "images/UImageEditor.h"
#include "images/UImageLibrary.h"

#include <QRegularExpression>

namespace {

bool ParseCircle(const QString &text, TEditCircle *circle)
{
    // Takes X,Y,R with up to six digits each and no inner blanks. X and Y may be negative, R may
    // not.
    static const QRegularExpression pattern(QStringLiteral("^(-?\\d{1,6}),(-?\\d{1,6}),(\\d{1,6})$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    *circle = {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    // The circle is written even when R is 0, but then false is returned; "120,-4,15" passes and
    // "10,10,0" fails.
    return circle->Radius > 0;
}

} // namespace

KIVO_CLI_COMMAND(edit, "edit IN OUT (--redeye X,Y,R | --grey | --sepia)", ({"grey", "sepia"}))
{
    const QString usage = QStringLiteral("usage: kivo-cli edit IN OUT (--redeye X,Y,R | --grey | --sepia)\n");
    // Exactly one of the three operations must be given, together with exactly the two paths.
    const int chosen = int(ctx.Args.Has(QStringLiteral("redeye"))) + int(ctx.Args.Has(QStringLiteral("grey"))) +
                       int(ctx.Args.Has(QStringLiteral("sepia")));
    if (ctx.Args.Positional.size() != 2 || chosen != 1) {
        ctx.Err << usage;
        return CliBadInput;
    }
    TEditStep step;
    if (ctx.Args.Has(QStringLiteral("redeye"))) {
        step.Operation = TEditOperation::RedEye;
        if (!ParseCircle(ctx.Args.Value(QStringLiteral("redeye")), &step.Circle)) {
            ctx.Err << "kivo-cli edit: --redeye takes X,Y,R in pixels of the picture, R above 0\n";
            return CliBadInput;
        }
    } else {
        step.Operation = ctx.Args.Has(QStringLiteral("grey")) ? TEditOperation::Grey : TEditOperation::Sepia;
    }
    const QString in = ctx.Args.Positional[0];
    // OUT gets its JPEG extension before the same-file check, so the check compares the name that
    // will actually be written.
    const QString out = ImageEdit::WithJpegExtension(ctx.Args.Positional[1]);
    if (ImageEdit::SameFile(in, out)) {
        ctx.Err << "kivo-cli edit: OUT must be another file than IN (the original is never overwritten)\n";
        return CliBadInput;
    }
    // Failures while editing or saving come as exceptions and end with CliFailed, apart from
    // CliBadInput for bad arguments.
    try {
        SaveEditedPicture(in, {step}, out);
    } catch (const std::exception &e) {
        ctx.Err << "kivo-cli edit: " << QString::fromStdString(e.what()) << "\n";
        return CliFailed;
    }
    ctx.Out << in << " -> " << out << "\n";
    return CliOk;
}
