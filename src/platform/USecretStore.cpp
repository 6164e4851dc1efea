/*
 * Connects ISecretStore to the desktop secret service through libsecret's synchronous password
 * calls, filing each value under one string attribute, "key". TDesktopSecretStore records whether
 * the service answered: every Store or Lookup sets m_available through Answered or Failed.
 * Available sends a probe lookup only when nothing has answered or failed yet. SecretStore()
 * creates the process-wide instance on first use, and ResetSecretStore drops it.
 */
#include "platform/USecretStore.h"

#include <libsecret/secret.h>

#include <QByteArray>

namespace {

const SecretSchema &PasswordSchema()
{
    // A null-named entry ends the attribute list.
    static const SecretSchema schema = {"org.kivo.UserSetting",
                                        SECRET_SCHEMA_NONE,
                                        {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return schema;
}

// Without a session bus libsecret would try to start one through X11; a store that
// cannot be reached that way is no store for this program.
bool SessionBusConfigured()
{
    return !qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty();
}

class TDesktopSecretStore : public ISecretStore
{
public:
    bool Available() override
    {
        if (!m_probed) {
            m_probed = true;
            // The probe's result is ignored; the lookup only serves to set m_available through
            // Answered or Failed.
            Lookup(QStringLiteral("probe"));
        }
        return m_available;
    }

    bool Store(const QString &key, const QString &label, const QString &secret) override
    {
        if (!SessionBusConfigured())
            return Failed(nullptr);
        GError *error = nullptr;
        // The UTF-8 arrays keep the C strings alive for the length of the synchronous call.
        const QByteArray k = key.toUtf8(), l = label.toUtf8(), s = secret.toUtf8();
        // The variadic list of attribute name and value pairs ends with nullptr.
        const gboolean ok = secret_password_store_sync(&PasswordSchema(), SECRET_COLLECTION_DEFAULT, l.constData(),
                                                       s.constData(), nullptr, &error, "key", k.constData(),
                                                       nullptr);
        return ok ? Answered() : Failed(error);
    }

    std::optional<QString> Lookup(const QString &key) override
    {
        if (!SessionBusConfigured()) {
            Failed(nullptr);
            return std::nullopt;
        }
        GError *error = nullptr;
        const QByteArray k = key.toUtf8();
        gchar *value = secret_password_lookup_sync(&PasswordSchema(), nullptr, &error, "key", k.constData(), nullptr);
        // An error marks the store unavailable. A clean answer with no value only means nothing is
        // stored under key.
        if (error) {
            Failed(error);
            return std::nullopt;
        }
        Answered();
        if (!value)
            return std::nullopt;
        const QString result = QString::fromUtf8(value);
        // The returned string belongs to the caller and is released with libsecret's own free
        // function after it is copied.
        secret_password_free(value);
        return result;
    }

    void Remove(const QString &key) override
    {
        if (!SessionBusConfigured())
            return;
        GError *error = nullptr;
        const QByteArray k = key.toUtf8();
        secret_password_clear_sync(&PasswordSchema(), nullptr, &error, "key", k.constData(), nullptr);
        // Success leaves m_available as it was; only an error changes it.
        if (error)
            Failed(error);
    }

private:
    bool Answered()
    {
        m_probed = m_available = true;
        return true;
    }
    bool Failed(GError *error)
    {
        if (error)
            g_error_free(error);
        m_probed = true;
        m_available = false;
        return false;
    }

    bool m_probed = false;
    bool m_available = false;
};

std::unique_ptr<ISecretStore> &Instance()
{
    static std::unique_ptr<ISecretStore> store;
    return store;
}

} // namespace

std::unique_ptr<ISecretStore> CreateDesktopSecretStore()
{
    return std::make_unique<TDesktopSecretStore>();
}

ISecretStore &SecretStore()
{
    if (!Instance())
        Instance() = CreateDesktopSecretStore();
    return *Instance();
}

void ResetSecretStore()
{
    Instance().reset();
}
