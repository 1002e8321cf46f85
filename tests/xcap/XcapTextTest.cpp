// Texts of the XCAP exchanges: the 10018 copy per direction, method and line ends with its
// credentials masked, the masked trace and header logs, the answer headers as the session
// stores them, and the pattern lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "xcap/RegEx.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"
#include "xcap/XcapLogMask.h"

using Lines = std::vector<std::string>;
using xcaptest::ProbeState;
using zelhost::HarnessHost;

namespace {

// Runs the text functions on a session of the test's own, so the request kind, the BTID and the
// stored headers can be set directly and no event has to be posted.
class XcapTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xcaptest::StartHost();
    HarnessHost::Instance().Clear();
    probe.SetSession(&session);
  }

  // The text of the one 10018 notification the call sent.
  std::string CopyOf(const std::string& url, const Lines& headers, const std::string& body,
                     XCapMessageData::XCapDirection direction, const std::string& method) {
    // Cleared here as well as in SetUp because the tests call this in a loop, and the count of one
    // must cover this call alone.
    HarnessHost::Instance().Clear();
    probe.LoggingXCapMessage(url, headers, body, direction, method);
    auto notes = HarnessHost::Instance().Notifications();
    EXPECT_EQ(notes.size(), 1u);
    // EXPECT_EQ does not stop the function, so an empty list has to be caught before its first
    // element is read.
    if (notes.empty()) return "";
    EXPECT_EQ(notes[0].id, 10018);
    EXPECT_EQ(notes[0].Int("direction"), static_cast<int>(direction));
    return notes[0].Text("message");
  }

  ZelIms* root = ZelIms::GetInstance();
  SupplementSession session{root->GetSSManager(), root};
  ProbeState probe;
};

// A given method wins; without one, kind 10 is written as GET and kind 11 as PUT. A header that
// already ends in a line feed is kept and any other gets "\r\n", so "C: 3\r" comes out as "C:
// 3\r\r\n", and an empty header is left out. A blank line is added only before a body, which is
// why the answer whose header list already ends with one shows two.
TEST_F(XcapTextTest, ExchangeCopyPerDirectionMethodAndLineEnd) {
  const std::string url = "127.0.0.1:80/x/simservs.xml";
  struct {
    const char* name;
    int kind;
    XCapMessageData::XCapDirection direction;
    std::string method;
    Lines headers;
    std::string body;
    std::string text;
  } cases[] = {
      {"get without method", 10, XCapMessageData::XCAP_REQUEST_SENT, "", {"Host: x", "Accept: */*"}, "",
       "GET " + url + "\r\nHost: x\r\nAccept: */*\r\n"},
      {"set without method", 11, XCapMessageData::XCAP_REQUEST_SENT, "", {"Host: x"}, "<a/>",
       "PUT " + url + "\r\nHost: x\r\n\r\n<a/>"},
      {"method given", 11, XCapMessageData::XCAP_REQUEST_SENT, "DELETE", {}, "",
       "DELETE " + url + "\r\n"},
      {"set sent as a read", 11, XCapMessageData::XCAP_REQUEST_SENT, "GET", {"Host: x"}, "",
       "GET " + url + "\r\nHost: x\r\n"},
      {"line ends kept", 10, XCapMessageData::XCAP_REQUEST_SENT, "", {"A: 1\r\n", "B: 2\n", "C: 3\r", ""},
       "", "GET " + url + "\r\nA: 1\r\nB: 2\nC: 3\r\r\n"},
      {"answer", 10, XCapMessageData::XCAP_RESPONSE_RECEIVED, "",
       {"HTTP/1.1 200 OK\r\n", "ETag: \"1\"\r\n", "\r\n"}, "<simservs/>",
       "HTTP/1.1 200 OK\r\nETag: \"1\"\r\n\r\n\r\n<simservs/>"},
      {"answer without body", 10, XCapMessageData::XCAP_RESPONSE_RECEIVED, "", {"HTTP/1.1 204 No Content"},
       "", "HTTP/1.1 204 No Content\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.mRequestKind = c.kind;
    // An answer has no request line, so its URL is passed empty and its copy starts with the
    // status line.
    EXPECT_EQ(CopyOf(c.direction == XCapMessageData::XCAP_REQUEST_SENT ? url : "", c.headers, c.body,
                     c.direction, c.method),
              c.text);
  }
}

// Masking goes by parameter: nonce, cnonce, nc, response, auts, nextnonce and rspauth lose their
// values, while realm, uri, qop and algorithm stay readable. Header names match in either case. An
// empty quoted value has nothing to hide and stays as it is. An unquoted value ends at a comma or
// blank, so "cnonce=def , nc=00000002" becomes "cnonce=xxxxx , nc=xxxxx" with its spacing kept.
TEST_F(XcapTextTest, ExchangeCopyMasksDigestSecretsAndTheBtidUserName) {
  // The user name is hidden only when it equals this value, so "alice" and "imsi@ims" below stay
  // readable. The quoted-comma case checks that "response=b" inside the realm is not taken for a
  // parameter and that an escaped quote does not end the value.
  session.mBtid = "QUJDREVGR0g=@bsf.example.net";
  struct {
    const char* name;
    std::string header;
    std::string masked;
  } cases[] = {
      {"NAF digest under GBA",
       "Authorization: Digest username=\"QUJDREVGR0g=@bsf.example.net\", realm=\"3GPP-bootstrapping@naf\", "
       "nonce=\"n1\", uri=\"/x\", qop=auth, cnonce=\"0a4f113b\", algorithm=MD5, nc=00000001, "
       "response=\"6629fae49393a05397450978507c4ef1\"",
       "Authorization: Digest username=\"xxxxx\", realm=\"3GPP-bootstrapping@naf\", nonce=\"xxxxx\", "
       "uri=\"/x\", qop=auth, cnonce=\"xxxxx\", algorithm=MD5, nc=xxxxx, response=\"xxxxx\""},
      {"configured user name stays",
       "authorization: Digest username=\"alice\", realm=\"r\", nonce=\"n\", uri=\"/\", response=\"ab\"",
       "authorization: Digest username=\"alice\", realm=\"r\", nonce=\"xxxxx\", uri=\"/\", response=\"xxxxx\""},
      {"BSF AUTS", "Authorization: Digest username=\"imsi@ims\", auts=\"QUJD\", response=\"\"",
       "Authorization: Digest username=\"imsi@ims\", auts=\"xxxxx\", response=\"\""},
      {"proxy credentials, tokens unquoted",
       "Proxy-Authorization: Digest response=abc,cnonce=def , nc=00000002",
       "Proxy-Authorization: Digest response=xxxxx,cnonce=xxxxx , nc=xxxxx"},
      {"quoted comma does not end the value",
       "Authorization: Digest realm=\"a, response=b\", response=\"c\\\"d\"",
       "Authorization: Digest realm=\"a, response=b\", response=\"xxxxx\""},
      {"authentication info",
       "Authentication-Info: nextnonce=\"n2\", qop=auth, rspauth=\"ff00\", cnonce=\"0a\", nc=00000001",
       "Authentication-Info: nextnonce=\"xxxxx\", qop=auth, rspauth=\"xxxxx\", cnonce=\"xxxxx\", nc=xxxxx"},
      // The BSF's nonce is RAND and AUTN: only 10002 carries them to the host.
      {"challenge nonce hidden, the rest kept", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"",
       "WWW-Authenticate: Digest realm=\"r\", nonce=\"xxxxx\", qop=\"auth\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.mRequestKind = 10;
    // The header under test stands between two ordinary ones, which must come out unchanged.
    EXPECT_EQ(CopyOf("u", {"Host: x", c.header, "Content-Length: 0"}, "",
                     XCapMessageData::XCAP_REQUEST_SENT, "GET"),
              "GET u\r\nHost: x\r\n" + c.masked + "\r\nContent-Length: 0\r\n");
  }
}

// Needs no host or session, because the mask is a plain function on text. Authorization,
// Proxy-Authorization and both cookie headers lose their whole value, folded lines included, while
// WWW-Authenticate and Authentication-Info lose single parameters. The name must match as a whole,
// so "X-Authorization-Hint" is untouched. Blanks after the colon are kept, and a header without a
// value gets no mask.
TEST(XcapMaskTest, TraceAndHeaderLogsHideCredentialsAndCookies) {
  struct {
    std::string text;
    std::string masked;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Digest username=\"u\", response=\"r\"\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: xxxxx\r\n\r\n"},
      {"proxy-authorization:Basic dXNlcjpwYXNz\r\n", "proxy-authorization:xxxxx\r\n"},
      {"Cookie: sid=1; other=2\r\nSet-Cookie: sid=3; Path=/\r\n",
       "Cookie: xxxxx\r\nSet-Cookie: xxxxx\r\n"},
      {"Authorization: Digest username=\"u\",\r\n response=\"r\"\r\nX-Next: 1\r\n",
       "Authorization: xxxxx\r\nX-Next: 1\r\n"},
      {"X-Authorization-Hint: keep\r\nETag: \"7\"\r\n", "X-Authorization-Hint: keep\r\nETag: \"7\"\r\n"},
      {"Authorization:", "Authorization:"},
      {"WWW-Authenticate: Digest realm=\"bsf\", nonce=\"QUJD\", algorithm=AKAv1-MD5\r\n",
       "WWW-Authenticate: Digest realm=\"bsf\", nonce=\"xxxxx\", algorithm=AKAv1-MD5\r\n"},
      {"Authentication-Info: nextnonce=\"n2\", qop=auth, rspauth=\"ff\"",
       "Authentication-Info: nextnonce=\"xxxxx\", qop=auth, rspauth=\"xxxxx\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(xcapmask::MaskHeaderValues(c.text), c.masked);
  }
}

// Names are stored in lower case, so "x-a: 2" replaces "X-A: 1". A line without a usable name goes
// under "none", as does a status line even if its phrase has a colon; with two status lines the
// last one remains. Blank lines add nothing, and a folded line is joined to the value before it,
// here giving "nextnonce=\"a\", qop=auth".
TEST_F(XcapTextTest, AnswerHeadersAreSplitAtTheFirstColonAndTrimmed) {
  struct {
    const char* name;
    Lines lines;
    std::map<std::string, std::string> headers;
  } cases[] = {
      {"status line and quoted etag",
       {"HTTP/1.1 200 OK\r\n", "ETag: \"abc\"\r\n", "\r\n"},
       {{"none", "HTTP/1.1 200 OK"}, {"etag", "\"abc\""}}},
      {"no blank after the colon", {"WWW-Authenticate:Digest realm=\"r\""},
       {{"www-authenticate", "Digest realm=\"r\""}}},
      {"blanks around name and value", {"Content-Type :  application/xcap-el+xml  \r\n"},
       {{"content-type", "application/xcap-el+xml"}}},
      {"value with colons", {"Location: http://127.0.0.1:8080/a\r\n"},
       {{"location", "http://127.0.0.1:8080/a"}}},
      {"two status lines, the last stays",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 412 Precondition Failed\r\n"},
       {{"none", "HTTP/1.1 412 Precondition Failed"}}},
      {"status phrase with a colon", {"HTTP/1.1 409 Conflict: x\r\n"},
       {{"none", "HTTP/1.1 409 Conflict: x"}}},
      {"a later header replaces", {"X-A: 1", "x-a: 2"}, {{"x-a", "2"}}},
      {"folded line continues", {"Authentication-Info: nextnonce=\"a\",\r\n", " qop=auth\r\n"},
       {{"authentication-info", "nextnonce=\"a\", qop=auth"}}},
      {"line without colon", {"garbage line"}, {{"none", "garbage line"}}},
      {"empty name", {": value"}, {{"none", ": value"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole map is compared, so this entry makes the case fail unless parsing empties the map
    // first.
    session.mHeaders["stale"] = "left from before";
    session.Parseheaders(c.lines);
    EXPECT_EQ(session.mHeaders, c.headers);
  }
}

// The lookups report success by their result and write the output only on a match. FindItem
// ignores case and takes a quoted or an unquoted value, but stops at a comma: "auth,auth-int"
// gives "auth".
TEST_F(XcapTextTest, PatternLookupsOnChallengesAndBootstrapAnswers) {
  struct {
    const char* name;
    std::string text;
    std::string item;
    bool found;
    std::string value;
  } items[] = {
      {"quoted", "Digestrealm=\"naf@op.net\",nonce=\"abc\"", "realm", true, "naf@op.net"},
      {"unquoted at the end", "realm=\"r\",algorithm=MD5", "algorithm", true, "MD5"},
      {"case ignored", "Digest QOP=\"auth,auth-int\"", "qop", true, "auth"},
      {"absent", "realm=\"r\"", "opaque", false, "unchanged"},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.name);
    // The starting text shows whether a miss left the output alone, which an empty string would
    // not.
    std::string value = "unchanged";
    EXPECT_EQ(probe.FindItem(c.text, c.item, value), c.found);
    EXPECT_EQ(value, c.value);
  }
  std::string btid = "unchanged";
  std::string lifetime = "unchanged";
  const std::string body =
      "<?xml version=\"1.0\"?><BootstrappingInfo><BTID>QUJD@bsf.op.net</BTID>"
      "<LIFETIME>2030-01-01T00:00:00Z</LIFETIME></BootstrappingInfo>";
  // The tag is found in upper case here and in lower case further down, so this lookup ignores
  // case, whereas RegEx::Find does not unless told to.
  EXPECT_TRUE(probe.FindBTID(body, btid));
  EXPECT_EQ(btid, "QUJD@bsf.op.net");
  EXPECT_TRUE(probe.FindLifetime(body, lifetime));
  EXPECT_EQ(lifetime, "2030-01-01T00:00:00Z");

  std::string out = "unchanged";
  EXPECT_FALSE(RegEx::Find("<btid>(.+)</btid>", body, out)) << "case counts for Find";
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(RegEx::Find("B[A-Z]+D", body, out));
  EXPECT_EQ(out, "BTID") << "no group: the whole match";
  out = "unchanged";
  // A pattern that does not compile counts as no match; no exception reaches the caller.
  EXPECT_FALSE(RegEx::Find("(unclosed", body, out));
  EXPECT_EQ(out, "unchanged");
  // A long answer is not searched at all: the matcher would overflow the stack on it.
  const std::string huge = "<btid>" + std::string(1 << 20, 'a') + "</btid>";
  EXPECT_FALSE(probe.FindBTID(huge, out));
  EXPECT_EQ(out, "unchanged");
  // The tags take 6 and 7 characters, so with 13 taken off the filler the whole text is exactly
  // kMaxText long. That length is still searched, which makes the limit inclusive.
  const std::string longest = "<btid>" + std::string(RegEx::kMaxText - 13, 'a') + "</btid>";
  EXPECT_TRUE(probe.FindBTID(longest, out));
  EXPECT_EQ(out.size(), RegEx::kMaxText - 13);
}

}  // namespace
