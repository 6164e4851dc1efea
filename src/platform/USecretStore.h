#pragma once

#include <QString>

#include <memory>
#include <optional>

// Secrets of the user (the proxy password) are kept by the desktop's secret store, never
// in the settings file. Without a store that answers (no session bus, no keyring), nothing
// is kept: Store answers false and Lookup nothing.
class ISecretStore
{
public:
    virtual ~ISecretStore() = default;
    // Whether a store answered the last request (or a probe when none was made yet).
    virtual bool Available() = 0;
    // key is "Software\App" + "/" + section + "/" + name.
    virtual bool Store(const QString &key, const QString &label, const QString &secret) = 0;
    virtual std::optional<QString> Lookup(const QString &key) = 0;
    virtual void Remove(const QString &key) = 0;
};

// The desktop's store through libsecret (the Secret Service over D-Bus).
std::unique_ptr<ISecretStore> CreateDesktopSecretStore();

// The process-wide store: the desktop's.
ISecretStore &SecretStore();
// Tests: back to the desktop's store on next use.
void ResetSecretStore();
