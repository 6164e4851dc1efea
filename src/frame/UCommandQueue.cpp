/*
 * Turns command-line arguments into a queue of keyword commands and runs them one at a time
 * against the order. QueueArgument parses each switch into a TQueuedCommand. RunNext takes the
 * front command, merging consecutive "loadfile" entries, marks the queue busy and passes it to
 * Run, which calls the order and the host. Run reports failures by throwing, and RunNext turns
 * them into the result's Error text. Pending picture paths are kept in m_fileList, which Run and
 * CompleteForwarded both empty into the order.
 */
#include "frame/UCommandQueue.h"

#include "frame/UFolderPictures.h"
#include "frame/UOrderCommands.h"
#include "platform/UCodePage.h"

#include <QDir>
#include <QUrl>

#include <exception>
#include <stdexcept>

namespace {

const QString kLoadList = QStringLiteral("loadlist");
const QString kLoadFolder = QStringLiteral("loadfolder");
const QString kLoadOrder = QStringLiteral("loadorder");
const QString kLoadFile = QStringLiteral("loadfile");
const QString kClear = QStringLiteral("clear");
const QString kForceClear = QStringLiteral("forceclear");

bool StartsWith(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Throws when there is no order yet, so the command fails through RunNext's catch and is dropped.
TOrderCommands &Require(TOrderCommands *order)
{
    if (!order)
        throw std::runtime_error("The order cannot take pictures yet.");
    return *order;
}

// An unreadable list throws. Lines are trimmed and blank ones skipped, so "  a.jpg ", "", " b.jpg"
// gives ["a.jpg", "b.jpg"].
QStringList ReadPictureList(const QString &path)
{
    bool ok = false;
    const QStringList lines = LoadTextLines(path, &ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("The list \"%1\" cannot be read.").arg(path).toStdString());
    QStringList paths;
    for (const QString &line : lines) {
        const QString path = line.trimmed();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

// Resets the busy flag however the command ends.
struct TBusyGuard
{
    bool &flag;
    // While the flag is set, a further RunNext call returns with Ran false instead of starting a
    // second command.
    explicit TBusyGuard(bool &f) : flag(f) { flag = true; }
    ~TBusyGuard() { flag = false; }
};

} // namespace

void TCommandQueue::QueueArgument(const QString &argument)
{
    const QString trimmed = argument.trimmed();
    // The switch prefixes are tested on the argument as given, while "/clear", "/forceclear" and
    // the blank test use the trimmed text. Clears go to the front, so "a.jpg /clear" runs clear
    // before the load. Of several clears, the last one queued runs first.
    if (StartsWith(argument, "/I="))
        m_commands.push_back({kLoadList, argument.mid(3).trimmed()});
    else if (StartsWith(argument, "/F="))
        m_commands.push_back({kLoadFolder, argument.mid(3).trimmed()});
    else if (StartsWith(argument, "/lo="))
        m_commands.push_back({kLoadOrder, argument.mid(4).trimmed()});
    else if (trimmed.compare(QLatin1String("/clear"), Qt::CaseInsensitive) == 0)
        m_commands.insert(m_commands.begin(), {kClear, QString()});
    else if (trimmed.compare(QLatin1String("/forceclear"), Qt::CaseInsensitive) == 0)
        m_commands.insert(m_commands.begin(), {kForceClear, QString()});
    else if (!trimmed.isEmpty())
        m_commands.push_back({kLoadFile, argument});
}

void TCommandQueue::QueueArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        QueueArgument(argument);
}

TCommandQueue::TRunResult TCommandQueue::RunNext(TOrderCommands *order, TCommandHost &host)
{
    TRunResult result;
    // Busy and empty give the same result: Ran stays false.
    if (m_busy || m_commands.empty())
        return result;
    TBusyGuard busy(m_busy);
    result.Ran = true;
    result.Command = m_commands.front();
    // The command leaves the queue before it runs, so a failing command is not retried on the next
    // tick.
    m_commands.erase(m_commands.begin());
    QStringList files;
    if (result.Command.Keyword == kLoadFile) {
        files << result.Command.Argument;
        // For the queue [loadfile a, loadfile b, loadlist l, loadfile c], this takes a and b
        // together. The result's Argument becomes "a\nb", and c waits for a later tick.
        while (!m_commands.empty() && m_commands.front().Keyword == kLoadFile) {
            files << m_commands.front().Argument;
            m_commands.erase(m_commands.begin());
        }
        result.Command.Argument = files.join(QLatin1Char('\n'));
    }
    try {
        Run(result.Command, files, order, host);
    } catch (const std::exception &e) {
        result.Error = QString::fromStdString(e.what());
    } catch (...) {
        result.Error = QStringLiteral("unknown failure");
    }
    return result;
}

void TCommandQueue::Run(const TQueuedCommand &command, const QStringList &files, TOrderCommands *order,
                        TCommandHost &host)
{
    const QString &keyword = command.Keyword;
    // A declined question does nothing. Neither clear command restores or raises the window.
    if (keyword == kClear) {
        if (host.AskClearOrder())
            Require(order).ClearOrder();
        return;
    }
    if (keyword == kForceClear) {
        Require(order).ClearOrder();
        return;
    }
    if (keyword == kLoadList) {
        const QStringList paths = ReadPictureList(command.Argument);
        Require(order).AddPictures(paths);
    } else if (keyword == kLoadFolder) {
        const QStringList paths = FolderPictures(command.Argument);
        Require(order).AddPictures(paths);
    } else if (keyword == kLoadOrder) {
        Require(order).LoadSavedOrder(command.Argument);
    } else if (keyword == kLoadFile) {
        // The paths join whatever FileList already held. The list is copied and emptied before
        // AddPictures, so it is empty even when AddPictures throws.
        m_fileList << files;
        const QStringList waiting = m_fileList;
        m_fileList.clear();
        Require(order).AddPictures(waiting);
    } else {
        throw std::runtime_error(QStringLiteral("Unknown command \"%1\".").arg(keyword).toStdString());
    }
    // Reached only when the load did not throw; a failing load leaves the window as it is.
    host.RestoreAndRaise();
}

void TCommandQueue::CompleteForwarded(TOrderCommands *order, TCommandHost &host)
{
    // FileList is emptied even without an order, and then those paths are lost. The window is
    // restored in either case.
    const QStringList waiting = m_fileList;
    m_fileList.clear();
    if (!waiting.isEmpty() && order)
        order->AddPictures(waiting);
    host.RestoreAndRaise();
}

void TCommandQueue::Clear()
{
    m_commands.clear();
    m_fileList.clear();
}

bool KeepsWindowAtStart(const QStringList &arguments)
{
    // Only a start that was handed something else than a folder to load goes to the task bar; a
    // start from the desktop menu (no arguments) keeps its window.
    return arguments.isEmpty() || StartsWith(arguments.first(), "/F=");
}

QStringList ArgumentsForRunningInstance(const QStringList &arguments, const QString &folder)
{
    const QDir base(folder);
    const auto absolute = [&base](const QString &path) {
        const QString trimmed = path.trimmed();
        if (trimmed.isEmpty())
            return path;
        if (trimmed.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
            const QUrl url(trimmed);
            if (url.isLocalFile())
                return url.toLocalFile();
        }
        return QDir::isAbsolutePath(trimmed) ? path : QDir::cleanPath(base.absoluteFilePath(trimmed));
    };
    QStringList result;
    result.reserve(arguments.size());
    for (const QString &argument : arguments) {
        const QString trimmed = argument.trimmed();
        // The switch keeps its own three characters and case, so "/f=sub" becomes
        // "/f=/home/u/sub".
        if (StartsWith(argument, "/I=") || StartsWith(argument, "/F="))
            result << argument.left(3) + absolute(argument.mid(3));
        else if (StartsWith(argument, "/lo=") || trimmed.compare(QLatin1String("/clear"), Qt::CaseInsensitive) == 0 ||
                 trimmed.compare(QLatin1String("/forceclear"), Qt::CaseInsensitive) == 0)
            result << argument;
        else
            result << absolute(argument);
    }
    return result;
}
