#pragma once
// Small text helpers of the lab service: code pages, escaping, JSON output, digests.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace labd {

// Windows-1252 bytes to UTF-8; nullopt when a byte is not defined in that code page.
std::optional<std::string> Cp1252ToUtf8(std::string_view bytes);
// UTF-16 little-endian (without byte-order mark) to UTF-8; nullopt on broken surrogates or odd length.
std::optional<std::string> Utf16LeToUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
// Length of the valid UTF-8 sequence starting at `at`; 0 when none starts there.
size_t Utf8SequenceLength(std::string_view bytes, size_t at);
// Bytes from outside (a query value, say) as UTF-8: kept when valid UTF-8, else read as Windows-1252 with
// U+FFFD for the bytes that code page leaves undefined.
std::string TextFromBytes(std::string_view bytes);
// At most `maxBytes` of UTF-8 text, not cutting a character.
std::string Utf8Prefix(std::string_view text, size_t maxBytes);
// Decodes a request document to UTF-8 as the client sends it: a file part by its byte-order mark
// (UTF-16LE or UTF-8; without one UTF-8 when valid, else Windows-1252), a text field in Windows-1252
// unless it starts with a UTF-8 byte-order mark. `encoding` names what was found.
std::optional<std::string> DecodeDocument(std::string_view bytes, bool filePart, std::string &encoding);
// The value of `name` in a URL query, percent-decoded ("+" is a space).
std::string QueryParam(std::string_view query, std::string_view name);
// Every name=value pair of a URL query in order, percent-decoded.
std::vector<std::pair<std::string, std::string>> QueryPairs(std::string_view query);
std::string PercentEncode(std::string_view text);

std::string XmlEscape(std::string_view text);
std::string JsonEscape(std::string_view text); // with the surrounding quotes

std::string ToLower(std::string_view text);
std::string Trim(std::string_view text);
std::vector<std::string> SplitWords(std::string_view text);
bool ParseInt64(std::string_view text, int64_t &out);

std::string HexLower(const unsigned char *data, size_t size);
std::string Md5Hex(std::string_view data);

// Incremental MD5 over streamed bytes.
class Md5Stream
{
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream &) = delete;
    Md5Stream &operator=(const Md5Stream &) = delete;
    void Add(const char *data, size_t size);
    std::string HexDigest(); // finishes the digest
private:
    void *m_ctx;
};

std::string NowIso();
std::string IsoTime(std::chrono::system_clock::time_point time);
std::optional<std::string> ReadWholeFile(const std::filesystem::path &path);
// Writes through a temporary file, flushed, then renamed over the target.
bool WriteFileAtomic(const std::filesystem::path &path, std::string_view data);
void SyncDirectory(const std::filesystem::path &dir);

// Looks up "key" in "[section]" of an INI text (8-bit or UTF-16), names without regard to case.
std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key);

// Builds JSON objects in insertion order.
class JsonObject
{
public:
    JsonObject &Str(std::string_view key, std::string_view value);
    JsonObject &Int(std::string_view key, int64_t value);
    JsonObject &Bool(std::string_view key, bool value);
    JsonObject &Null(std::string_view key);
    JsonObject &Raw(std::string_view key, std::string_view json); // already JSON
    std::string Text() const;
    bool Empty() const { return m_items.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};
std::string JsonArray(const std::vector<std::string> &items);

} // namespace labd
