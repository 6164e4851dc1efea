#pragma once
// Strict, streaming reader of the multipart bodies the order client sends.
//
// The client writes every body byte by byte in one shape: a delimiter line of two hyphens and the
// boundary, one "Content-Disposition: form-data; name=..." line, for file parts a filename and the
// line "Content-Type: application/octet-stream", an empty line, the value, CR LF; at the end the
// delimiter followed by two hyphens and CR LF. Anything else is refused with a reason.

#include <cstddef>
#include <string>

namespace labd {

inline constexpr const char *kClientBoundary = "---------------------------7d11344ea04e2";
inline constexpr const char *kClientContentType =
    "multipart/form-data; boundary=---------------------------7d11344ea04e2";

struct PartHeader
{
    std::string name;
    bool isFile = false;
    std::string fileName;
};

// Receives the parts as they stream by. Returning false stops the parse; the sink's error is kept.
class PartSink
{
public:
    virtual ~PartSink() = default;
    virtual bool BeginPart(const PartHeader &header, std::string &error) = 0;
    virtual bool PartData(const char *data, size_t size, std::string &error) = 0;
    virtual bool EndPart(std::string &error) = 0;
};

class MultipartParser
{
public:
    MultipartParser(std::string boundary, PartSink &sink);

    // Feeds the next bytes of the body; false once the body is known to be malformed.
    bool Feed(const char *data, size_t size);
    // Call at the end of the body: true when the closing delimiter arrived and nothing followed it.
    bool Finish();
    const std::string &Error() const { return m_error; }
    size_t PartCount() const { return m_parts; }

private:
    enum class State
    {
        Start,
        AfterDelimiter,
        Headers,
        Body,
        AfterClose,
        Done,
        Failed
    };
    bool Fail(const std::string &reason);
    bool Step(bool &progress);
    bool ParseHeaders(const std::string &block);

    std::string m_delimiter; // "--" + boundary
    std::string m_bodyEnd;   // CR LF + delimiter
    PartSink &m_sink;
    State m_state = State::Start;
    std::string m_buffer;
    std::string m_error;
    size_t m_parts = 0;
};

} // namespace labd
