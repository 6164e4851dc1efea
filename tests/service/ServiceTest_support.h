#pragma once

#include "TestFolders.h"

#include "service/UServiceUi.h"
#include "service/UTransmissionController.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

// Temporary folders, a client configuration ("locale.inf" in the installation folder)
// and fresh service singletons for one test.
class TServiceTestEnvironment
{
public:
    // localeSettings: extra "[SETTINGS]" lines, e.g. "CLIENTTYPE=-1".
    explicit TServiceTestEnvironment(const QStringList &localeSettings = {});
    ~TServiceTestEnvironment();

    TTestFolders &Folders() { return m_folders; }
    // Writes a new "locale.inf" and makes the configuration read it again.
    void Configure(const QStringList &localeSettings);
    QString TempFolder() const; // the data folder's "tmp", ends with '/'

private:
    TTestFolders m_folders;
};

// Builds a zip archive with one entry per (name, bytes) pair; password empty = none.
QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &entries, const QString &password = QString());

// The service's message boxes, recorded. Installed with SetServiceUi, it removes itself when it goes.
struct TRecordingServiceUi : IServiceUi
{
    QStringList errors, informations;
    ~TRecordingServiceUi() override;
    void ShowError(const QString &text) override { errors.append(text); }
    void ShowInformation(const QString &text) override { informations.append(text); }
};

// The customer of a transmission: records the status lines, messages and questions (both Yes/No and
// missing pictures) and answers the questions from the scripts in turn (No and Abort when they run out).
// Read the lists once the transmission has ended: the worker thread writes them.
struct TRecordingTransmissionUi : ITransmissionUi
{
    QStringList actions, messages, questions;
    QList<bool> answers;
    QList<TMissingAnswer> missing;
    void ShowAction(const QString &text) override { actions.append(text); }
    void ShowMessage(const QString &text) override { messages.append(text); }
    bool AskYesNo(const QString &text) override
    {
        questions.append(text);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    TMissingAnswer AskMissingPicture(const QString &text) override
    {
        questions.append(text);
        return missing.isEmpty() ? MissingAbort : missing.takeFirst();
    }
};
