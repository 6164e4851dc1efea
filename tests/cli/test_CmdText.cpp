/*
 * Runs the text subcommand, which prints a numbered text and a line break, against the
 * installation data shipped in the source tree. Run appends the data and installation folders to
 * every argument list, so the cases name only the subcommand, the number and the language. The
 * cases cover default and chosen languages, a number with no text, refused arguments and texts
 * computed from a dealer's product list and client configuration.
 */
#include "TestFolders.h"
#include "cli_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class CliText : public ::testing::Test
{
protected:
    // Takes the list by value so the folders can be appended to the copy.
    TKivoCliRun Run(QStringList arguments) const
    {
        arguments << QStringLiteral("--data-dir") << m_folders.DataFolder() << QStringLiteral("--install-dir")
                  << SourcePath(QStringLiteral("data/install"));
        return RunKivoCli(arguments);
    }

    TTestFolders m_folders;
};

} // namespace

TEST_F(CliText, PrintsResolvedTextsOfTheShippedLanguages)
{
    const struct
    {
        QStringList args;
        QString out;
    } cases[] = {
        {{QStringLiteral("text"), QStringLiteral("45")}, QStringLiteral("Bilder laden\n")},
        {{QStringLiteral("text"), QStringLiteral("45"), QStringLiteral("--lang"), QStringLiteral("EN")},
         QStringLiteral("Load pictures\n")},
        {{QStringLiteral("text"), QStringLiteral("45"), QStringLiteral("--lang"), QStringLiteral("de")},
         QStringLiteral("Bilder laden\n")},
        // Text 1 is the caption of the installation's configuration.
        {{QStringLiteral("text"), QStringLiteral("1")}, QStringLiteral("Kivo\n")},
        {{QStringLiteral("text"), QStringLiteral("4711")}, QStringLiteral("\n")},
    };
    // Without --lang the German text is printed, and the language code is accepted in either case,
    // as EN and de show. Number 4711 has no text: it prints only the line break and still ends
    // with 0.
    for (const auto &c : cases) {
        const TKivoCliRun run = Run(c.args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
        EXPECT_EQ(QString::fromUtf8(run.Out), c.out) << c.args.join(' ').toStdString();
    }
}

TEST_F(CliText, BadInputGetsAClearMessage)
{
    const struct
    {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{QStringLiteral("text")}, 2},
        {{QStringLiteral("text"), QStringLiteral("abc")}, 2},
        {{QStringLiteral("text"), QStringLiteral("1"), QStringLiteral("--lang"), QStringLiteral("../etc")},
         2},
        {{QStringLiteral("text"), QStringLiteral("1"), QStringLiteral("--lang"), QStringLiteral("XX")}, 1},
    };
    // Missing or non-numeric numbers and a language value containing a path end with 2, while XX
    // ends with 1. Every case writes something to the error stream.
    for (const auto &c : cases) {
        const TKivoCliRun run = Run(c.args);
        EXPECT_EQ(run.ExitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_FALSE(run.Err.isEmpty());
    }
}

// Computed texts of the demo dealer: the minimum order value of its client configuration in the
// currency of its product list, the dealer name of the list.
TEST_F(CliText, ComputedTextsOfTheDemoDealer)
{
    // Copies the demo dealer's list and configuration into data/net, where the computed texts read
    // them.
    for (const char *file : {"Formate.inf", "clientconfig.xml"}) {
        QFile demo(SourcePath(QStringLiteral("data/demo/") + QLatin1String(file)));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        m_folders.WriteFile(QStringLiteral("data/net/") + QLatin1String(file), demo.readAll());
    }
    const struct
    {
        const char *number;
        QString out;
    } cases[] = {{"900260", QStringLiteral("5.00 EUR\n")}, {"900010", QStringLiteral("Kivo Demo Fotoservice\n")}};
    // 900260 prints an amount with two decimals and the list's currency, and 900010 prints the
    // dealer name.
    for (const auto &c : cases) {
        const TKivoCliRun run = Run({QStringLiteral("text"), QLatin1String(c.number)});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
        EXPECT_EQ(QString::fromUtf8(run.Out), c.out) << c.number;
    }
}
