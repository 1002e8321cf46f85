/*
 * Builds CpimWrapper objects from literal CPIM messages and checks what their queries give back:
 * headers by name, record routes, namespaces and the MIME body. The whole text goes in at
 * construction, and each later query reads that one parse result. Well-formed messages are written
 * with bare LF and pass through Parse for the CR LF line ends the wrapper needs. The table of
 * damaged messages goes in without that conversion, because there the exact line ends decide the
 * outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessagingTestUtil.h"
#include "messaging/CpimWrapper.h"

using msgtest::Crlf;
using namespace std::string_literals;

namespace {

CpimWrapper Parse(const std::string& lfText) { return CpimWrapper(resip::Data(Crlf(lfText))); }

// Two tests share this message and count its routes: three IMDN-Record-Route values, one of them
// without brackets. Adding or removing a route line changes the expected 3 raw headers and 2
// parsed routes.
const char* kChat =
    "From: Alice <sip:alice@example.com>\n"
    "To: <sip:bob@example.com>\n"
    "DateTime: 2024-05-01T10:00:00.000Z\n"
    "NS: imdn <urn:ietf:params:imdn>\n"
    "imdn.Message-ID: x1\n"
    "imdn.Disposition-Notification: positive-delivery, display\n"
    "imdn.IMDN-Record-Route: <sip:as1.example.com;lr>\n"
    "imdn.IMDN-Record-Route: Relay <sip:as2.example.com>\n"
    "imdn.IMDN-Record-Route: no-brackets\n"
    "NS: DeviceInfo <mailto:devinfo@example.com>\n"
    "DeviceInfo.deviceName: phone-1\n"
    "\n"
    "Content-type: text/plain;charset=UTF-8\n"
    "Content-Length: 5\n"
    "\n"
    "hello";

}  // namespace

TEST(CpimWrapperTest, HeadersByNameLocalNamesIgnoreCasePrefixesDoNot) {
  CpimWrapper cpim = Parse(kChat);
  EXPECT_TRUE(cpim.IsWellFormed());
  EXPECT_EQ(cpim.Header("From"), "Alice <sip:alice@example.com>");
  EXPECT_EQ(cpim.Header("to"), "<sip:bob@example.com>");
  EXPECT_EQ(cpim.Header("imdn.Message-ID"), "x1");
  EXPECT_EQ(cpim.Header("imdn.message-id"), "x1");
  // The prefix is compared with its case, so IMDN matches no declared name space. The result is an
  // empty string, the same as for a header that is absent.
  EXPECT_EQ(cpim.Header("IMDN.Message-ID"), "");
  // CPIM and MIME headers share the default name space.
  EXPECT_EQ(cpim.Header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_EQ(cpim.GetContentType(), "text/plain;charset=UTF-8");
  EXPECT_EQ(cpim.Header("DeviceInfo.deviceName"), "phone-1");
  EXPECT_EQ(cpim.Header("Subject"), "");
  EXPECT_EQ(cpim.Header("nosuch.Header"), "");
  EXPECT_EQ(cpim.GetBody(), "hello");

  auto routes = cpim.Headers("imdn.IMDN-Record-Route");
  ASSERT_NE(routes, nullptr);
  // The raw list still holds "no-brackets"; leaving it out is the work of GetRecRoutes.
  EXPECT_EQ(routes->size(), 3u);
  // An unknown name yields an empty list rather than null, so a caller can iterate over the result
  // without a check.
  auto none = cpim.Headers("nosuch.Header");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->empty());
}

TEST(CpimWrapperTest, RecordRoutesSplitAtTheirFirstBracketAndSkipValuesWithout) {
  CpimWrapper cpim = Parse(kChat);
  std::vector<ImdnRecRoute> routes = cpim.GetRecRoutes();
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].mDisplay, "");
  EXPECT_EQ(routes[0].mNameAddr, "<sip:as1.example.com;lr>");
  // The split falls exactly at the '<', so the blank before it stays in the display part: "Relay
  // <sip:..." gives "Relay " with its trailing space.
  EXPECT_EQ(routes[1].mDisplay, "Relay ");
  EXPECT_EQ(routes[1].mNameAddr, "<sip:as2.example.com>");

  // Routes without their NS declaration are dropped with the header.
  CpimWrapper undeclared =
      Parse("imdn.IMDN-Record-Route: <sip:as1.example.com>\n\nContent-type: text/plain\n\nx");
  EXPECT_TRUE(undeclared.GetRecRoutes().empty());
}

TEST(CpimWrapperTest, NamespacesInPrefixOrderWithTheirHeaders) {
  CpimWrapper cpim = Parse(
      "From: <sip:a@example.com>\n"
      "imdn.Message-ID: before-ns\n"
      "NS: imdn <urn:ietf:params:imdn>\n"
      "NS: imdn <urn:other>\n"
      "NS: broken\n"
      "NS:   Alpha   <urn:alpha>\n"
      "imdn.Message-ID: after-ns\n"
      "Alpha.Tag: one\n"
      "Alpha.tag: two\n"
      "\n"
      "Content-type: text/plain\n"
      "\n"
      "x");
  // "NS: broken" has no URI. It adds no name space, yet it does not make the message malformed.
  EXPECT_TRUE(cpim.IsWellFormed());
  // A header before the declaration of its prefix is dropped.
  EXPECT_EQ(cpim.Header("imdn.Message-ID"), "after-ns");

  std::vector<CpimNamespace> spaces = cpim.GetNamespaces();
  // The default name space has the empty prefix and sorts first, then Alpha, then imdn, although
  // imdn was declared before Alpha.
  ASSERT_EQ(spaces.size(), 3u);
  EXPECT_EQ(spaces[0].mPrefix, "");
  EXPECT_EQ(spaces[0].mUri, "");
  EXPECT_EQ(spaces[0].mHeaders.count("from"), 1u);
  EXPECT_EQ(spaces[0].mHeaders.count("content-type"), 1u);
  EXPECT_EQ(spaces[1].mPrefix, "Alpha");
  EXPECT_EQ(spaces[1].mUri, "<urn:alpha>");
  // Tag and tag fall under one key, and equal_range returns both values in the order of the
  // message.
  auto tags = spaces[1].mHeaders.equal_range("tag");
  ASSERT_EQ(std::distance(tags.first, tags.second), 2);
  EXPECT_EQ(tags.first->second, "one");
  EXPECT_EQ(std::next(tags.first)->second, "two");
  // Declared twice: the first URI stays, the prefix is listed once.
  EXPECT_EQ(spaces[2].mPrefix, "imdn");
  EXPECT_EQ(spaces[2].mUri, "<urn:ietf:params:imdn>");
  // One header, not two: "before-ns" is not added later, when its prefix gets declared.
  EXPECT_EQ(spaces[2].mHeaders.size(), 1u);
}

TEST(CpimWrapperTest, ParseBodyUndoesOnlyADeclaredBase64Encoding) {
  struct Case {
    const char* encodingLine;  // MIME header line, or "" for none
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"Content-Transfer-Encoding: base64\n", "aGVsbG8gd29ybGQ=", "hello world"},
      {"Content-Transfer-Encoding: BASE64\n", "aGVsbG8gd29ybGQ=", "hello world"},
      // MIME base64 comes in lines; the breaks carry no bits.
      {"Content-Transfer-Encoding: base64\n", "aGVsbG8g\nd29ybGQ=\n", "hello world"},
      {"Content-Transfer-Encoding: 8bit\n", "aGVsbG8gd29ybGQ=", "aGVsbG8gd29ybGQ="},
      {"", "aGVsbG8gd29ybGQ=", "aGVsbG8gd29ybGQ="},
      // Not base64 at all: garbage in, bytes out, no fault.
      {"Content-Transfer-Encoding: base64\n", "%%%%", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encodingLine);
    // The encoding line lands among the MIME headers, and the "\n" after it closes that block.
    // With an empty encodingLine the blank line directly follows Content-type.
    CpimWrapper cpim =
        Parse(std::string("From: <sip:a@example.com>\n\nContent-type: text/plain\n") +
              c.encodingLine + "\n" + c.body);
    std::string body = cpim.GetBody().str();
    // GetBody returns the body still encoded, line breaks included. Decoding happens when
    // ParseBody rewrites the string it is given.
    EXPECT_EQ(body, Crlf(c.body));
    cpim.ParseBody(body);
    EXPECT_EQ(body, c.expected);
  }
}

TEST(CpimWrapperTest, MalformedTextFailsClearlyAndKeepsWhatWasRead) {
  struct Case {
    const char* name;
    // A std::string keeps the NUL bytes of the s-suffixed literals; building it from a plain char
    // pointer would cut the text at the first NUL.
    std::string text;  // sent as is (no CR LF conversion)
    bool wellFormed;
    std::string from;     // Header("From") afterwards
    const char* content;  // GetBody() afterwards
  };
  // The offending line is consumed and reading stops there, so what follows it becomes the body.
  // After "To:<sip:b@x>\r\n" that is the blank line and the whole MIME part; after "garbage\r\n"
  // it is "rest". Text without any CR LF yields neither a header nor a body.
  const Case cases[] = {
      {"colon without space stops the headers",
       "From: <sip:a@x>\r\nTo:<sip:b@x>\r\n\r\nContent-type: text/plain\r\n\r\nbody", false,
       "<sip:a@x>", "\r\nContent-type: text/plain\r\n\r\nbody"},
      {"line without colon", "From: <sip:a@x>\r\ngarbage\r\nrest", false, "<sip:a@x>", "rest"},
      {"last line without CRLF", "From: <sip:a@x>\r\nTo: <sip:b@x>", false, "<sip:a@x>", ""},
      {"not CPIM at all", "just some text", false, "", ""},
      {"empty text", "", true, "", ""},
      {"bare LF line ends", "From: <sip:a@x>\nTo: <sip:b@x>\n\nhello", false, "", ""},
      {"NUL bytes in a header", "From: <sip:\0a@x>\r\n\r\n\r\nbody"s, true, "<sip:\0a@x>"s, "body"},
      {"no MIME block after the CPIM headers", "From: <sip:a@x>\r\n\r\n", true, "<sip:a@x>", ""},
      {"empty header name", ": value\r\n\r\n\r\nbody", true, "", "body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpimWrapper cpim{resip::Data(c.text)};
    EXPECT_EQ(cpim.IsWellFormed(), c.wellFormed);
    EXPECT_EQ(cpim.Header("From"), c.from);
    EXPECT_EQ(cpim.GetBody(), c.content);
    // Queries on a damaged message stay safe.
    EXPECT_TRUE(cpim.GetRecRoutes().empty());
    // The default name space is listed even when the text is empty.
    EXPECT_FALSE(cpim.GetNamespaces().empty());
    std::string body = "x";
    cpim.ParseBody(body);
    // None of these messages declares an encoding, so ParseBody leaves the string as it was.
    EXPECT_EQ(body, "x");
  }
}
