#include "runtime/SipLogRedactor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  const char* in;
  const char* out;  // nullptr: unchanged
};

const Case kCases[] = {
    {"digest response",
     "Authorization: Digest username=\"alice@ims.example.com\", realm=\"ims.example.com\", "
     "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"sip:ims.example.com\", "
     "response=\"6629fae49393a05397450978507c4ef1\", algorithm=AKAv1-MD5, qop=auth, "
     "nc=00000001, cnonce=\"0a4f113b\"\r\n",
     "Authorization: Digest username=\"alice@ims.example.com\", realm=\"ims.example.com\", "
     "nonce=\"xxxxx\", uri=\"sip:ims.example.com\", "
     "response=\"xxxxx\", algorithm=AKAv1-MD5, qop=auth, nc=00000001, cnonce=\"xxxxx\"\r\n"},
    {"proxy header, lower case, unquoted value",
     "proxy-authorization: Digest username=\"bob\",response=abcdef0123,nc=1\r\n",
     "proxy-authorization: Digest username=\"bob\",response=xxxxx,nc=1\r\n"},
    {"blank before the colon, names in capitals, blanks around '='",
     "Proxy-Authorization : Digest RESPONSE = \"abc\" , AUTS= \"def\"\r\n",
     "Proxy-Authorization : Digest RESPONSE = \"xxxxx\" , AUTS= \"xxxxx\"\r\n"},
    {"auts resync, empty response kept",
     "Authorization: Digest username=\"u@r\", realm=\"r\", nonce=\"n\", uri=\"sip:r\", "
     "response=\"\", auts=\"CjkyMzRfOiwg5CfSpRAr\", algorithm=AKAv1-MD5\r\n",
     "Authorization: Digest username=\"u@r\", realm=\"r\", nonce=\"xxxxx\", uri=\"sip:r\", "
     "response=\"\", auts=\"xxxxx\", algorithm=AKAv1-MD5\r\n"},
    {"look-alike text inside other values stays",
     "Authorization: Digest nonce=\"response=abc\", opaque=\"a\\\"b response=\\\"c\", "
     "xresponse=\"keep\", response=\"d\"\r\n",
     "Authorization: Digest nonce=\"xxxxx\", opaque=\"a\\\"b response=\\\"c\", "
     "xresponse=\"keep\", response=\"xxxxx\"\r\n"},
    {"folded header",
     "Authorization: Digest username=\"u\",\r\n response=\"abc\",\r\n\tauts=\"q\"\r\nTo: <sip:b>\r\n",
     "Authorization: Digest username=\"u\",\r\n response=\"xxxxx\",\r\n\tauts=\"xxxxx\"\r\n"
     "To: <sip:b>\r\n"},
    {"no line end", "Authorization: Digest response=abc", "Authorization: Digest response=xxxxx"},
    {"bearer token with padding", "Authorization: Bearer eyJhbGciOi.eyJzdWIi.Sfl/Kx+w==\r\n",
     "Authorization: Bearer xxxxx\r\n"},
    {"bearer then digest in one header",
     "Authorization: Bearer abc, Digest username=\"u\", response=\"r\"\r\n",
     "Authorization: Bearer xxxxx, Digest username=\"u\", response=\"xxxxx\"\r\n"},
    {"access token header", "Access_Token: 3f9a.b7c/1==\r\nVia: SIP/2.0/UDP h\r\n",
     "Access_Token: xxxxx\r\nVia: SIP/2.0/UDP h\r\n"},
    {"sdes key with lifetime and mki",
     "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
     "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:32\r\n",
     "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:xxxxx|2^20|1:32\r\n"},
    {"two keys and a session parameter, LF only",
     "a=crypto:2 F8_128_HMAC_SHA1_80 inline:MTIzNDU2Nzg5QUJDREUw|2^20|1:4;"
     "inline:QUJjZGVmMTIzNDU2Nzg5 FEC_ORDER=FEC_SRTP\nm=video 5000 RTP/SAVP 96\n",
     "a=crypto:2 F8_128_HMAC_SHA1_80 inline:xxxxx|2^20|1:4;inline:xxxxx FEC_ORDER=FEC_SRTP\n"
     "m=video 5000 RTP/SAVP 96\n"},
    {"bare key", "a=crypto:3 AES_256_CM_HMAC_SHA1_32 inline:abc", "a=crypto:3 AES_256_CM_HMAC_SHA1_32 inline:xxxxx"},

    {"challenge nonce (RAND and AUTN of an AKA challenge)",
     "WWW-Authenticate: Digest realm=\"r\", nonce=\"bm9uY2U=\", qop=\"auth\"\r\n",
     "WWW-Authenticate: Digest realm=\"r\", nonce=\"xxxxx\", qop=\"auth\"\r\n"},
    {"proxy challenge, unquoted nonce", "Proxy-Authenticate: Digest nonce=abc, stale=true\r\n",
     "Proxy-Authenticate: Digest nonce=xxxxx, stale=true\r\n"},
    {"next nonce and client nonce of the answer's info",
     "Authentication-Info: nextnonce=\"bmV4dA==\", rspauth=\"6629fae4\", cnonce=\"0a4f\", nc=00000001\r\n",
     "Authentication-Info: nextnonce=\"xxxxx\", rspauth=\"6629fae4\", cnonce=\"xxxxx\", nc=00000001\r\n"},

    // Lines that carry no secret of ours stay byte for byte.
    {"server proof", "Authentication-Info: rspauth=\"6629fae4\", qop=auth\r\n", nullptr},
    {"other header naming response", "X-Authorization: Digest response=\"abc\"\r\n", nullptr},
    {"subject text", "Subject: response=\"abc\" auts=1 inline:key\r\n", nullptr},
    {"start line", "REGISTER sip:ims.example.com SIP/2.0\r\n", nullptr},
    {"security agreement",
     "Security-Verify: ipsec-3gpp;alg=hmac-sha-1-96;spi-c=1111;spi-s=2222;port-c=5062\r\n", nullptr},
    {"other sdp lines", "a=rtpmap:96 AMR-WB/16000\r\na=cryptox inline:abc\r\n a=crypto:1 X inline:k\r\n",
     nullptr},
    {"empty", "", nullptr},
    {"blank lines only", "\r\n\r\n", nullptr},
};

TEST(SipLogRedactorTest, HidesSecretsAndKeepsEverythingElse) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.out ? c.out : c.in;
    std::string got = RedactSipText(c.in);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(RedactSipText(got), got);  // a redacted copy has nothing left to hide

    // In place the same; a text with nothing to hide keeps its own storage, uncopied.
    std::string text = c.in;
    const char* storage = text.data();
    RedactSipTextInPlace(text);
    EXPECT_EQ(text, expected);
    if (!c.out) {
      EXPECT_EQ(text.data(), storage);
    }
  }
}

TEST(SipLogRedactorTest, WholeMessageChangesOnlyTheSecrets) {
  const std::string head =
      "INVITE sip:bob@ims.example.com SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK776asdhds\r\n"
      "Proxy-Authorization: Digest username=\"alice\", realm=\"ims\", nonce=\"";
  const std::string auth = "\", uri=\"sip:bob@ims.example.com\", response=\"";
  const std::string mid =
      "\"\r\n"
      "Content-Type: application/sdp\r\n"
      "Content-Length: 120\r\n"
      "\r\n"
      "v=0\r\n"
      "m=audio 49170 RTP/SAVP 0\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:";
  const std::string tail = "|2^20\r\na=sendrecv\r\n";
  std::string in = head + "n1" + auth + "0123456789abcdef0123456789abcdef" + mid +
                   "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz" + tail;
  EXPECT_EQ(RedactSipText(in), head + "xxxxx" + auth + "xxxxx" + mid + "xxxxx" + tail);
}

}  // namespace
