// The strict multipart reader and the request shapes, without a server.

#include "LabMultipart.h"
#include "LabShapes.h"
#include "labd_support.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace labd;
using labtest::Form;

namespace {

// Sink that stores each part's header and value, so the tests can compare what the parser reported
// with what the form contained.
struct Collected : PartSink
{
    struct P
    {
        PartHeader header;
        std::string value;
    };
    std::vector<P> parts;
    // A new entry is opened on each part header. PartData appends to the last entry, so it relies
    // on BeginPart coming first for every part.
    bool BeginPart(const PartHeader &h, std::string &) override
    {
        parts.push_back({h, {}});
        return true;
    }
    bool PartData(const char *d, size_t n, std::string &) override
    {
        parts.back().value.append(d, n);
        return true;
    }
    // Every callback returns true to keep the parser going, and none of them sets the error
    // string.
    bool EndPart(std::string &) override { return true; }
};

// Parses `body` fed in pieces of `chunk` bytes; returns the error ("" on success).
std::string Parse(const std::string &body, size_t chunk, Collected &sink)
{
    // kClientBoundary must match the boundary Form writes; otherwise even the well-formed bodies
    // would be refused.
    MultipartParser parser(kClientBoundary, sink);
    // The last piece may be shorter: a 10-byte body with chunk 4 is fed as 4, 4 and 2 bytes.
    for (size_t i = 0; i < body.size(); i += chunk)
        if (!parser.Feed(body.data() + i, std::min(chunk, body.size() - i)))
            return parser.Error();
    // Finish is reached only when every Feed call succeeded; a failure there is reported the same
    // way as a failing Feed.
    return parser.Finish() ? "" : parser.Error();
}

} // namespace

TEST(Multipart, ReadsTextAndFilePartsWhateverTheChunking)
{
    // The picture holds CR LF and hyphens that look like a delimiter but are not one.
    const std::string picture = std::string("\r\n-----------------------------7d11344ea04e\r\n--\0\xff", 50) +
                                labtest::FileBytes(70000, 3);
    // Three parts: a text field, a file part whose data imitates delimiters, and a text field with
    // an empty value.
    const std::string body =
        Form().Text("imgcount", "2").File("uploadfile_0", "a b.jpg", picture).Text("VENDORID", "").Finish();
    // Chunk sizes from one byte up to the whole body split the delimiters and headers at many
    // different points, and every split must give the same three parts.
    for (size_t chunk : {size_t(1), size_t(7), size_t(41), size_t(4096), body.size()}) {
        Collected sink;
        ASSERT_EQ(Parse(body, chunk, sink), "") << "chunk " << chunk;
        ASSERT_EQ(sink.parts.size(), 3u);
        EXPECT_EQ(sink.parts[0].header.name, "imgcount");
        EXPECT_FALSE(sink.parts[0].header.isFile);
        EXPECT_EQ(sink.parts[0].value, "2");
        EXPECT_TRUE(sink.parts[1].header.isFile);
        EXPECT_EQ(sink.parts[1].header.fileName, "a b.jpg");
        // The fake delimiter inside the picture must reach the sink unchanged, with no byte lost
        // or added.
        EXPECT_EQ(sink.parts[1].value, picture);
        // An empty field is still reported as a part, with an empty value.
        EXPECT_EQ(sink.parts[2].value, "");
    }
}

// A form with no parts is just the closing delimiter; it parses without error and yields no part.
TEST(Multipart, EmptyFormIsTheClosingDelimiterAlone)
{
    Collected sink;
    EXPECT_EQ(Parse(Form().Finish(), 3, sink), "");
    EXPECT_TRUE(sink.parts.empty());
}

// Every body here must give an error, both when fed byte by byte and when fed in one 8192-byte
// piece.
TEST(Multipart, RefusesEveryOtherShape)
{
    const std::string D = labtest::kBoundaryLine;
    const std::string disp = "Content-Disposition: form-data; name=";
    struct Case
    {
        const char *what;
        std::string body;
    } cases[] = {
        {"empty body", ""},
        {"other boundary", "--abc\r\n" + disp + "\"XML\"\r\n\r\nx\r\n--abc--\r\n"},
        {"preamble", "hello\r\n" + Form().Text("XML", "x").Finish()},
        {"no closing delimiter", D + "\r\n" + disp + "\"XML\"\r\n\r\nx\r\n"},
        {"closing without CR LF", D + "\r\n" + disp + "\"XML\"\r\n\r\nx\r\n" + D + "--"},
        {"data after closing", Form().Text("XML", "x").Finish() + "junk"},
        {"text field with a content type",
         D + "\r\n" + disp + "\"XML\"\r\nContent-Type: text/plain\r\n\r\nx\r\n" + D + "--\r\n"},
        {"file part without content type",
         D + "\r\n" + disp + "\"XML\"; filename=\"XML\"\r\n\r\nx\r\n" + D + "--\r\n"},
        {"file part with another content type",
         D + "\r\n" + disp + "\"XML\"; filename=\"XML\"\r\nContent-Type: text/xml\r\n\r\nx\r\n" + D +
             "--\r\n"},
        {"unquoted name", D + "\r\n" + disp + "XML\r\n\r\nx\r\n" + D + "--\r\n"},
        {"other disposition",
         D + "\r\nContent-Disposition: attachment; name=\"XML\"\r\n\r\nx\r\n" + D + "--\r\n"},
        {"delimiter not followed by CR LF", D + "X\r\n" + disp + "\"XML\"\r\n\r\nx\r\n" + D + "--\r\n"},
        {"header never ends", D + "\r\n" + disp + "\"XML\"\r\n" + std::string(5000, 'a')},
    };
    for (const auto &c : cases) {
        // One-byte feeding finds errors that fall on chunk edges; the large chunk finds them in a
        // single pass.
        for (size_t chunk : {size_t(1), size_t(8192)}) {
            Collected sink;
            EXPECT_NE(Parse(c.body, chunk, sink), "") << c.what << ", chunk " << chunk;
        }
    }
}

// The string lists the root's children in order. Parentheses hold a node's children and a trailing
// ? marks a child as optional, as the FEE and CARD cases show.
TEST(Shapes, ChecksOrderPresenceAndNesting)
{
    const auto shape = ParseShape("VENDORID ORDER(TAN ORDERID) PAYMENT(ID FEE?(ID) CARD?(NUMBER)) CLIENT");
    // The good cases need CLIENT with these six children, and the last case refuses a CLIENT
    // holding only VENDORID, although the shape string gives CLIENT no children.
    const std::string client =
        "<CLIENT><VENDORID/><VERSION/><ENGINE/><CLIENTTYPE/><LANG/><CURRENCY/></CLIENT>";
    struct Case
    {
        std::string inner;
        bool ok;
    } cases[] = {
        {"<VENDORID/><ORDER><TAN/><ORDERID/></ORDER><PAYMENT><ID/></PAYMENT>" + client, true},
        {"<VENDORID/><ORDER><TAN/><ORDERID/></ORDER><PAYMENT><ID/><FEE><ID/></FEE><CARD><NUMBER/></CARD></"
         "PAYMENT>" +
             client,
         true},
        {"<ORDER><TAN/><ORDERID/></ORDER><VENDORID/><PAYMENT><ID/></PAYMENT>" + client, false}, // order
        {"<VENDORID/><ORDER><TAN/></ORDER><PAYMENT><ID/></PAYMENT>" + client, false},           // missing
        {"<VENDORID/><ORDER><TAN/><ORDERID/></ORDER><PAYMENT><ID/></PAYMENT>" + client + "<X/>",
         false}, // extra
        {"<VENDORID><A/></VENDORID><ORDER><TAN/><ORDERID/></ORDER><PAYMENT><ID/></PAYMENT>" + client, false},
        {"<VENDORID/><ORDER><TAN/><ORDERID/></ORDER><PAYMENT><ID/><CARD><NUMBER/></CARD><FEE><ID/></FEE></"
         "PAYMENT>" +
             client,
         false},
        {"<VENDORID/><ORDER><TAN/><ORDERID/></ORDER><PAYMENT><ID/></PAYMENT><CLIENT><VENDORID/></CLIENT>",
         false},
    };
    for (const auto &c : cases) {
        pugi::xml_document doc;
        // The inner elements are wrapped in DATA so that the root element can be checked against
        // the shape.
        ASSERT_TRUE(doc.load_string(("<DATA>" + c.inner + "</DATA>").c_str()));
        std::string error = CheckShape(doc.document_element(), shape, "/DATA");
        // CheckShape returns an empty string for a match and a message otherwise. Optional
        // children must also keep their order, so CARD before FEE fails.
        EXPECT_EQ(error.empty(), c.ok) << c.inner << " -> " << error;
    }
}
