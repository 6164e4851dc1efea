// The keep-alive ping and the older script requests (name=value parameters, plain-text answers).

#include "LabServer.h"
#include "LabText.h"

#include <map>

namespace labd {

void LabServer::HandleHeartbeat(Exchange &ex)
{
    ex.tan = TextFromBytes(QueryParam(ex.query, "tan"));
    ex.answer = std::to_string(m_settings.heartbeatInterval);
    ex.contentType = "text/plain";
    if (ex.tan.empty())
        return;
    m_db->Exec("UPDATE orders SET last_heartbeat = ?, heartbeats = heartbeats + 1 WHERE tan = ?",
               {NowIso(), ex.tan});
    if (m_db->Query("SELECT tan FROM orders WHERE tan = ?", {ex.tan}).empty())
        ex.reason = "heartbeat for an unknown order";
}

void LabServer::HandleLegacy(Exchange &ex)
{
    // Parameters arrive in the query and as text fields of a form; a field wins over the query item.
    std::map<std::string, std::string> params;
    for (const auto &[name, value] : QueryPairs(ex.query))
        params[TextFromBytes(name)] = TextFromBytes(value);
    for (const auto &p : ex.parts)
        if (!p.header.isFile)
            params[p.header.name] = Cp1252ToUtf8(p.value).value_or(TextFromBytes(p.value));
    auto param = [&](const std::string &name) {
        auto it = params.find(name);
        return it != params.end() ? it->second : std::string();
    };
    const std::string name = ShortRequestName(ex.path);
    const std::string now = NowIso();
    ex.contentType = "text/plain";
    ex.tan = param("tan");
    auto refuse = [&](const std::string &reason) {
        ex.status = 103;
        ex.reason = reason;
        ex.httpStatus = 409;
        ex.answer = "ERROR " + reason;
    };

    if (name == "getTAN") {
        LabDb::Transaction tx(*m_db);
        const std::string orderId = std::to_string(m_db->NextCounter("orderid", 100001));
        ex.tan = NewTan();
        m_db->Exec(
            "INSERT INTO orders(tan, orderid, state, vendor, created, updated) VALUES(?,?,'issued',?,?,?)",
            {ex.tan, orderId, param("vendor"), now, now});
        tx.Commit();
        ex.answer = ex.tan;
        return;
    }
    if (name == "contingent") {
        ex.answer = "status=1";
        return;
    }
    if (name == "heartBeat") {
        HandleHeartbeat(ex);
        return;
    }
    auto rows = m_db->Query("SELECT orderid, state FROM orders WHERE tan = ?", {ex.tan});
    if (rows.empty()) {
        refuse("unknown order");
        return;
    }
    const std::string state = rows[0].at("state");
    const bool open = state == "issued" || state == "opened" || state == "uploading" || state == "data";
    static const std::map<std::string, std::string> closing = {
        {"closeOrder", "confirmed"}, {"cancelOrder", "cancelled"}, {"failureOrder", "failed"}};
    if (name == "db_get_soid") {
        m_db->Exec("UPDATE orders SET target = ?, updated = ? WHERE tan = ?", {param("target"), now, ex.tan});
        ex.answer = rows[0].at("orderid");
    } else if (!open) {
        refuse("order is " + state);
    } else if (name == "openOrder") {
        m_db->Exec("UPDATE orders SET state = 'opened', email = ?, version = ?, updated = ? WHERE tan = ?",
                   {param("email"), param("sid"), now, ex.tan});
        ex.answer = "OK";
    } else if (closing.count(name)) {
        m_db->Exec("UPDATE orders SET state = ?, updated = ? WHERE tan = ?", {closing.at(name), now, ex.tan});
        ex.answer = "OK";
    } else {
        JsonObject fields;
        for (const auto &[key, value] : params)
            fields.Str(key, MaskField(key, value));
        m_db->Exec("INSERT INTO infos(tan, kind, json, created) VALUES(?,?,?,?)",
                   {ex.tan, "legacy " + name, fields.Text(), now});
        m_db->Exec("UPDATE orders SET state = 'data', updated = ? WHERE tan = ?", {now, ex.tan});
        ex.answer = "OK";
    }
}

} // namespace labd
