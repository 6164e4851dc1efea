/*
 * Converts Windows-1252, UTF-16LE and UTF-8 bytes to UTF-8, escapes text for URLs, XML and JSON,
 * parses small values, computes MD5 digests, formats UTC times, and reads and writes files. The
 * decoders share AppendUtf8 and the kCp1252High table. Utf8SequenceLength is the one check behind
 * IsValidUtf8, TextFromBytes and JsonEscape. DecodeDocument and IniValue each choose a decoder by
 * the leading byte-order mark. JsonObject stores each value already encoded and escapes only the
 * keys when Text joins them, so Raw values must already be valid JSON.
 */
#include "LabText.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace labd {

namespace {

// Code points of 0x80..0x9F in Windows-1252; 0 marks the five undefined bytes.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point as 1 to 4 bytes chosen by range; for example U+20AC gives 0xE2 0x82 0xAC.
// The shown callers pass bytes, table entries or decoded UTF-16, so every value stays below
// 0x110000.
void AppendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::optional<std::string> Cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // Only 0x80..0x9F differ from Latin-1; every other byte is its own code point, so 0xE9
        // becomes U+00E9, written as 0xC3 0xA9.
        if (c >= 0x80 && c <= 0x9F) {
            char16_t cp = kCp1252High[c - 0x80];
            // A single undefined byte fails the whole text, where TextFromBytes would substitute
            // U+FFFD.
            if (cp == 0)
                return std::nullopt;
            AppendUtf8(out, cp);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::optional<std::string> Utf16LeToUtf8(std::string_view bytes)
{
    // Input is a run of 2-byte code units, so an odd length cannot be decoded.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // Little-endian: the first byte of the pair is the low byte.
        uint32_t unit = uint8_t(bytes[i]) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs a whole second unit at i+2..i+3; i+3 >= size means that unit
            // is cut off.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            uint32_t low = uint8_t(bytes[i + 2]) | (uint32_t(uint8_t(bytes[i + 3])) << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Combines the pair; for example 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Steps over the low unit; the loop header adds the other 2.
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate that follows no high surrogate.
            return std::nullopt;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

size_t Utf8SequenceLength(std::string_view bytes, size_t at)
{
    unsigned char c = bytes[at];
    size_t extra;
    // The lead byte's high bits give the number of continuation bytes; a continuation byte or 0xF8
    // and above starts nothing.
    if (c < 0x80)
        extra = 0;
    else if ((c & 0xE0) == 0xC0)
        extra = 1;
    else if ((c & 0xF0) == 0xE0)
        extra = 2;
    else if ((c & 0xF8) == 0xF0)
        extra = 3;
    else
        return 0;
    // The last continuation byte would sit at at+extra; for "a\xC3" with at 1 that is 2 >= 2, so
    // the cut-off sequence yields 0.
    if (at + extra >= bytes.size() && extra > 0)
        return 0;
    for (size_t k = 1; k <= extra; ++k)
        if ((uint8_t(bytes[at + k]) & 0xC0) != 0x80)
            return 0;
    return extra + 1;
}

bool IsValidUtf8(std::string_view bytes)
{
    // Walks the text one sequence at a time; empty input counts as valid.
    for (size_t i = 0; i < bytes.size();) {
        size_t n = Utf8SequenceLength(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string TextFromBytes(std::string_view bytes)
{
    // Valid UTF-8 comes back unchanged, even when it could also be read as Windows-1252.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // Reserves 1.5 times the input as starting room; the string still grows when more is needed.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char c : bytes) {
        // Undefined code-page bytes map to 0 in the table and become U+FFFD rather than failing.
        char16_t cp = c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c;
        AppendUtf8(out, cp ? cp : 0xFFFD);
    }
    return out;
}

std::string Utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t cut = maxBytes;
    // text[cut] is the first byte dropped; while it is a continuation byte, keeping the bytes
    // before it would split a character, so cut moves back to that character's lead byte. For "aé"
    // (61 C3 A9) with maxBytes 2, text[2] is 0xA9, cut becomes 1 and the result is "a".
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut));
}

std::optional<std::string> DecodeDocument(std::string_view bytes, bool filePart, std::string &encoding)
{
    // A UTF-8 mark counts for file parts and text fields alike; it is stripped, and the rest must
    // be valid UTF-8.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = "utf-8-bom";
        if (!IsValidUtf8(bytes.substr(3)))
            return std::nullopt;
        return std::string(bytes.substr(3));
    }
    // Only file parts honour the UTF-16LE mark; a text field starting with FF FE falls through to
    // Windows-1252.
    if (filePart && bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        encoding = "utf-16le-bom";
        return Utf16LeToUtf8(bytes.substr(2));
    }
    // An unmarked text field skips this check and goes to Windows-1252 even when it is valid
    // UTF-8, so "é" sent as C3 A9 comes back as "Ã©".
    if (filePart && IsValidUtf8(bytes)) {
        encoding = "utf-8";
        return std::string(bytes);
    }
    // `encoding` is set before decoding, so it names the code page that was tried even when
    // nullopt is returned.
    encoding = "windows-1252";
    return Cp1252ToUtf8(bytes);
}

namespace {

// "%" followed by two hex digits becomes that byte; any other "%" is copied as is, so "%4" stays
// "%4". The decoded bytes are not checked as UTF-8.
std::string PercentDecode(std::string_view v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '+') {
            out += ' ';
        } else if (v[i] == '%' && i + 2 < v.size() && isxdigit(static_cast<unsigned char>(v[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(v[i + 2]))) {
            // stoi cannot throw here, because isxdigit has already checked both characters.
            out += char(std::stoi(std::string(v.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

} // namespace

std::vector<std::pair<std::string, std::string>> QueryPairs(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t pos = 0;
    while (pos < query.size()) {
        // Items are split on '&'. Empty items, as in "a=1&&b=2", are skipped, and "flag" with no
        // '=' gives ("flag", "").
        size_t amp = query.find('&', pos);
        std::string_view item =
            query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (!item.empty()) {
            // Splits at the first '=', so "a=b=c" gives ("a", "b=c").
            size_t eq = item.find('=');
            pairs.emplace_back(PercentDecode(item.substr(0, eq)),
                               eq == std::string_view::npos ? std::string() : PercentDecode(item.substr(eq + 1)));
        }
        if (amp == std::string_view::npos)
            break;
        pos = amp + 1;
    }
    return pairs;
}

std::string QueryParam(std::string_view query, std::string_view name)
{
    // The first matching pair wins. Names are compared after decoding and with case. An absent
    // name and an empty value both give "".
    for (auto &[key, value] : QueryPairs(query))
        if (key == name)
            return value;
    return {};
}

std::string PercentEncode(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits and "-_.~*" pass through; every other byte, space included, becomes %XX
        // in upper case, so " " gives "%20" and UTF-8 "é" gives "%C3%A9".
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '*') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Replaces the five XML special characters; every other byte, control characters included, is
    // copied as is.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string JsonEscape(std::string_view text)
{
    // The output is always valid UTF-8: a byte that starts no valid sequence becomes U+FFFD.
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        if (c >= 0x80) {
            size_t n = Utf8SequenceLength(text, i);
            if (n == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string ToLower(std::string_view text)
{
    std::string out(text);
    // ASCII letters only; bytes of 0x80 and above are left alone, so UTF-8 text stays intact.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string Trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    // Strips only space, tab, CR and LF; other whitespace such as form feed is kept.
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n'))
        --e;
    return std::string(text.substr(b, e - b));
}

std::vector<std::string> SplitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    std::string w;
    // Splits on any whitespace the stream recognises, treating a run of it as one break; empty or
    // all-blank text gives no words.
    while (in >> w)
        words.push_back(w);
    return words;
}

bool ParseInt64(std::string_view text, int64_t &out)
{
    std::string t = Trim(text);
    // The 19-character limit counts the sign as well, after trimming.
    if (t.empty() || t.size() > 19)
        return false;
    // One optional leading sign; a lone "-" or "+" is rejected.
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size())
        return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + (t[i] - '0');
    }
    // `out` is written only on success, so a failed parse keeps the caller's preset value. For
    // example "+42" gives 42, " 7 " gives 7, and "1e3" gives false.
    out = t[0] == '-' ? -v : v;
    return true;
}

std::string HexLower(const unsigned char *data, size_t size)
{
    // Two lowercase hex digits per byte, high nibble first; {0x0F, 0xA0} gives "0fa0".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The OpenSSL context is created and set to MD5 once. It is held as void* and cast back to
// EVP_MD_CTX on each call.
Md5Stream::Md5Stream() : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_ctx), EVP_md5(), nullptr);
}

Md5Stream::~Md5Stream()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_ctx));
}

void Md5Stream::Add(const char *data, size_t size)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_ctx), data, size);
}

std::string Md5Stream::HexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Finalises the context, and nothing re-initialises it, so each object yields one digest. For
    // MD5, len is 16, giving 32 hex characters.
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_ctx), digest, &len);
    return HexLower(digest, len);
}

std::string Md5Hex(std::string_view data)
{
    Md5Stream md5;
    md5.Add(data.data(), data.size());
    // With empty data this returns the digest of empty input.
    return md5.HexDigest();
}

std::string NowIso()
{
    return IsoTime(std::chrono::system_clock::now());
}

std::string IsoTime(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    std::time_t t = system_clock::to_time_t(now);
    // to_time_t drops the fraction, so the milliseconds are taken separately as the epoch count
    // modulo 1000.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // gmtime_r gives UTC, which is why the format ends in a fixed "Z": YYYY-MM-DDThh:mm:ss.mmmZ.
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    return buf;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path &path)
{
    // Binary mode returns the bytes unchanged, CR LF included. Only a failed open gives nullopt,
    // and an empty file gives "".
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void SyncDirectory(const std::filesystem::path &dir)
{
    // An fsync on the directory makes a finished rename durable. If the open fails nothing
    // happens, and the fsync result is not checked.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteFileAtomic(const std::filesystem::path &path, std::string_view data)
{
    std::filesystem::path tmp = path;
    // The temporary name is the target plus ".tmp", as in "Fees.xml.tmp". It sits in the same
    // directory, so the rename stays on one file system.
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may store fewer bytes than asked, so the loop resumes at `done`; a result of 0 or an
    // error stops the write.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    // The data is flushed to disk before the rename exposes the file. close is tried even when
    // fsync failed, and either failure returns false.
    bool ok = ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0)
        return false;
    // A bare file name has an empty parent path, so "." syncs the current directory.
    SyncDirectory(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
    return true;
}

std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key)
{
    std::string plain;
    // UTF-16LE text is converted and a UTF-8 mark is stripped. Other text is scanned as raw bytes,
    // which works for 8-bit code pages because only ASCII brackets, '=' and ';' are looked at.
    if (text.size() >= 2 && uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) {
        auto utf8 = Utf16LeToUtf8(text.substr(2));
        if (!utf8)
            return std::nullopt;
        plain = *utf8;
    } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        plain = std::string(text.substr(3));
    } else {
        plain = std::string(text);
    }
    std::istringstream in(plain);
    std::string line, current;
    const std::string wantSection = ToLower(section), wantKey = ToLower(key);
    // getline splits on LF; Trim then removes the CR of a CRLF line end.
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        // A section header's name is trimmed and lowercased. Lines before the first header have an
        // empty `current` and match only an empty section.
        if (t.front() == '[' && t.back() == ']') {
            current = ToLower(Trim(t.substr(1, t.size() - 2)));
            continue;
        }
        // Lines without '=' are ignored, and the key ends at the first '='. The first match wins,
        // even across repeated sections; "[Info]\r\nVersion = 12" looked up with "INFO" and
        // "version" gives "12".
        auto eq = t.find('=');
        if (eq == std::string::npos || current != wantSection)
            continue;
        if (ToLower(Trim(t.substr(0, eq))) == wantKey)
            return Trim(t.substr(eq + 1));
    }
    return std::nullopt;
}

JsonObject &JsonObject::Str(std::string_view key, std::string_view value)
{
    // Each value is stored already encoded, so Str quotes and escapes it here, while keys are
    // escaped only in Text. Duplicate keys are all kept and all written.
    m_items.emplace_back(std::string(key), JsonEscape(value));
    return *this;
}

JsonObject &JsonObject::Int(std::string_view key, int64_t value)
{
    m_items.emplace_back(std::string(key), std::to_string(value));
    return *this;
}

JsonObject &JsonObject::Bool(std::string_view key, bool value)
{
    m_items.emplace_back(std::string(key), value ? "true" : "false");
    return *this;
}

JsonObject &JsonObject::Null(std::string_view key)
{
    m_items.emplace_back(std::string(key), "null");
    return *this;
}

JsonObject &JsonObject::Raw(std::string_view key, std::string_view json)
{
    // Stored verbatim without any check.
    m_items.emplace_back(std::string(key), std::string(json));
    return *this;
}

std::string JsonObject::Text() const
{
    // Items come out in insertion order; an object with no items gives "{}".
    std::string out = "{";
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i)
            out += ",";
        out += JsonEscape(m_items[i].first) + ":" + m_items[i].second;
    }
    return out + "}";
}

std::string JsonArray(const std::vector<std::string> &items)
{
    // Items are joined verbatim and must each be JSON already; {"1", "\"a\""} gives [1,"a"].
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ",";
        out += items[i];
    }
    return out + "]";
}

} // namespace labd
