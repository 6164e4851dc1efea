/*
 * Parses a multipart body incrementally as a state machine: Feed appends bytes to a buffer and
 * runs Step until no state advances. Each step consumes a delimiter, the CR LF or "--" after it, a
 * header block, or part data, and hands headers, data and part ends to the PartSink in order.
 * Bytes that could still begin a delimiter stay buffered until decided. The first failure, from
 * the parser or the sink, is kept and later calls return false; Finish checks at the end that the
 * body was closed.
 */
#include "LabMultipart.h"

#include <algorithm>

namespace labd {

namespace {
// Limit on a part's header block up to the empty line; checked while waiting for its end and again
// once the end is found.
constexpr size_t kMaxHeaderBlock = 4096;
const std::string kDisposition = "Content-Disposition: form-data; name=\"";
const std::string kFileType = "Content-Type: application/octet-stream";
} // namespace

// m_bodyEnd includes the CR LF before the delimiter, so the line break ending a value is never
// passed to the sink as data.
MultipartParser::MultipartParser(std::string boundary, PartSink &sink)
    : m_delimiter("--" + boundary), m_bodyEnd("\r\n--" + boundary), m_sink(sink)
{}

// Keeps only the first reason and always returns false, so callers can write return Fail(...).
bool MultipartParser::Fail(const std::string &reason)
{
    if (m_state != State::Failed) {
        m_state = State::Failed;
        m_error = reason;
    }
    return false;
}

bool MultipartParser::Feed(const char *data, size_t size)
{
    if (m_state == State::Failed)
        return false;
    m_buffer.append(data, size);
    // Loops while a step consumed input; a state that needs more bytes returns true without
    // progress, which ends this Feed.
    bool progress = true;
    while (progress) {
        progress = false;
        if (!Step(progress))
            return false;
    }
    return true;
}

bool MultipartParser::Step(bool &progress)
{
    switch (m_state) {
    case State::Start:
        if (m_buffer.size() < m_delimiter.size()) {
            // A short buffer must still be a prefix of the delimiter: with boundary "xy", "--x"
            // waits but "-a" fails at once.
            if (m_delimiter.compare(0, m_buffer.size(), m_buffer) != 0)
                return Fail("body does not start with the delimiter of the form's boundary");
            return true;
        }
        if (m_buffer.compare(0, m_delimiter.size(), m_delimiter) != 0)
            return Fail("body does not start with the delimiter of the form's boundary");
        m_buffer.erase(0, m_delimiter.size());
        m_state = State::AfterDelimiter;
        progress = true;
        return true;
    case State::AfterDelimiter:
        if (m_buffer.size() < 2)
            return true;
        if (m_buffer.compare(0, 2, "\r\n") == 0) {
            m_buffer.erase(0, 2);
            m_state = State::Headers;
        } else if (m_buffer.compare(0, 2, "--") == 0) {
            m_buffer.erase(0, 2);
            m_state = State::AfterClose;
        } else {
            return Fail("delimiter line is not followed by CR LF or by \"--\"");
        }
        progress = true;
        return true;
    case State::Headers: {
        auto end = m_buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (m_buffer.size() > kMaxHeaderBlock)
                return Fail("part header too long");
            return true;
        }
        // The header end may lie inside a large chunk, so its position is checked here too.
        if (end > kMaxHeaderBlock)
            return Fail("part header too long");
        std::string block = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 4);
        if (!ParseHeaders(block))
            return false;
        m_state = State::Body;
        progress = true;
        return true;
    }
    case State::Body: {
        auto pos = m_buffer.find(m_bodyEnd);
        std::string error;
        if (pos == std::string::npos) {
            // Keep what could still be the start of the next delimiter.
            if (m_buffer.size() >= m_bodyEnd.size()) {
                // With boundary "xy", m_bodyEnd is "\r\n--xy" (6 bytes); a 10-byte buffer without
                // it sends 5 bytes and keeps 5, the longest tail that may still start a delimiter.
                size_t emit = m_buffer.size() - (m_bodyEnd.size() - 1);
                if (!m_sink.PartData(m_buffer.data(), emit, error))
                    return Fail(error);
                m_buffer.erase(0, emit);
            }
            return true;
        }
        // An empty value reaches EndPart with no PartData call.
        if (pos > 0 && !m_sink.PartData(m_buffer.data(), pos, error))
            return Fail(error);
        if (!m_sink.EndPart(error))
            return Fail(error);
        m_buffer.erase(0, pos + m_bodyEnd.size());
        m_state = State::AfterDelimiter;
        progress = true;
        return true;
    }
    case State::AfterClose:
        if (m_buffer.size() < 2) {
            if (!m_buffer.empty() && m_buffer[0] != '\r')
                return Fail("closing delimiter is not followed by CR LF");
            return true;
        }
        if (m_buffer.compare(0, 2, "\r\n") != 0)
            return Fail("closing delimiter is not followed by CR LF");
        m_buffer.erase(0, 2);
        m_state = State::Done;
        progress = true;
        return true;
    case State::Done:
        if (!m_buffer.empty())
            return Fail("data after the closing delimiter");
        return true;
    case State::Failed:
        return false;
    }
    return false;
}

// Accepts one line for a text field and exactly two for a file part. With name="TAN" the rest is
// TAN" and the name TAN; with name="F"; filename="a.jpg" the rest splits at the file mark into the
// name F and the file name a.jpg.
bool MultipartParser::ParseHeaders(const std::string &block)
{
    std::string first = block, second;
    bool hasSecond = false;
    auto eol = block.find("\r\n");
    if (eol != std::string::npos) {
        first = block.substr(0, eol);
        second = block.substr(eol + 2);
        hasSecond = true;
        if (second.find("\r\n") != std::string::npos)
            return Fail("part has more header lines than a form part carries");
    }
    if (first.compare(0, kDisposition.size(), kDisposition) != 0)
        return Fail("part header is not \"" + kDisposition + "...\"");
    PartHeader header;
    std::string rest = first.substr(kDisposition.size());
    const std::string fileMark = "\"; filename=\"";
    auto filePos = rest.find(fileMark);
    if (filePos != std::string::npos) {
        header.name = rest.substr(0, filePos);
        std::string file = rest.substr(filePos + fileMark.size());
        if (file.empty() || file.back() != '"')
            return Fail("file name of a part is not quoted");
        header.fileName = file.substr(0, file.size() - 1);
        header.isFile = true;
    } else {
        if (rest.empty() || rest.back() != '"')
            return Fail("part name is not quoted");
        header.name = rest.substr(0, rest.size() - 1);
    }
    // A name such as a"b, left when the quoted value itself holds a quote, is refused.
    if (header.name.empty() || header.name.find('"') != std::string::npos)
        return Fail("part name is empty or malformed");
    if (header.isFile) {
        if (!hasSecond || second != kFileType)
            return Fail("file part \"" + header.name + "\" lacks \"" + kFileType + "\"");
    } else if (hasSecond) {
        return Fail("text field \"" + header.name + "\" carries a second header line");
    }
    // Counted before the sink is asked, so a part the sink refuses is still counted.
    ++m_parts;
    std::string error;
    if (!m_sink.BeginPart(header, error))
        return Fail(error);
    return true;
}

bool MultipartParser::Finish()
{
    if (m_state == State::Failed)
        return false;
    // "empty body" is reported only when no byte ever arrived; a partial delimiter gives the
    // second reason.
    if (m_state != State::Done)
        return Fail(m_state == State::Start && m_buffer.empty() ? "empty body"
                                                                : "body ends before the closing delimiter");
    return true;
}

} // namespace labd
