/*
 * Runs STUN messages through encoding, parsing and the server's answer, checking exact bytes where
 * the format fixes them. A request is built, encoded into a buffer and parsed again, or passed to
 * the server code, whose response takes the same way back. Messages say by flags which attributes
 * they carry, so a test looks at the flag before the value. The last test damages a good message
 * one field at a time and expects both the parser and the server code to refuse it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rutil/Stun.h"

using namespace resip;

namespace {

// The structure has the port first, the reverse of the order of the arguments here. Addresses are
// numbers in host order.
StunAddress4 addr(uint32_t a, uint16_t port) { return StunAddress4{port, a}; }

TEST(StunTest, BindingRequestRoundTrip) {
  StunAtrString none{};
  StunMessage req;
  stunBuildReqSimple(&req, none, false, false, 1);
  char buf[STUN_MAX_MESSAGE_SIZE];
  const unsigned len = stunEncodeMessage(req, buf, sizeof(buf));
  // The bare header: 2 bytes of type, 2 of length and 16 of id.
  ASSERT_EQ(len, 20u);  // no user name, no change request
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(buf[1]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(buf[4]), 1);  // id 1

  StunMessage parsed;
  ASSERT_TRUE(stunParseMessage(buf, len, parsed));
  EXPECT_EQ(parsed.msgHdr.msgType, BindRequestMsg);
  EXPECT_EQ(std::memcmp(parsed.msgHdr.id.octet, req.msgHdr.id.octet, 16), 0);
  EXPECT_FALSE(parsed.hasChangeRequest);
  EXPECT_FALSE(parsed.hasUsername);

  StunAtrString user{};
  std::memcpy(user.value, "alice", 5);
  user.sizeValue = 5;
  stunBuildReqSimple(&req, user, true, true, 0);
  const unsigned len2 = stunEncodeMessage(req, buf, sizeof(buf));
  ASSERT_TRUE(stunParseMessage(buf, len2, parsed));
  EXPECT_TRUE(parsed.hasChangeRequest);
  // Both change flags are set: 4 for the address plus 2 for the port.
  EXPECT_EQ(parsed.changeRequest, 6u);
  ASSERT_TRUE(parsed.hasUsername);
  EXPECT_EQ(std::string(parsed.username.value, 5), "alice");
}

TEST(StunTest, ServerAnswersWithMappedAndXorMappedAddress) {
  StunAtrString none{};
  StunMessage req;
  stunBuildReqSimple(&req, none, false, false, 1);
  char reqBuf[STUN_MAX_MESSAGE_SIZE];
  const unsigned reqLen = stunEncodeMessage(req, reqBuf, sizeof(reqBuf));

  // C0, 00, 02 and 01 are the four parts of the address, highest first.
  const StunAddress4 from = addr(0xC0000201, 40000);  // 192.0.2.1
  const StunAddress4 me = addr(0x7F000001, 5060);
  StunMessage resp;
  ASSERT_TRUE(stunServerProcessMsg(reqBuf, reqLen, from, me, me, &resp));

  char respBuf[STUN_MAX_MESSAGE_SIZE];
  const unsigned respLen = stunEncodeMessage(resp, respBuf, sizeof(respBuf));
  ASSERT_GT(respLen, 20u);
  EXPECT_EQ(static_cast<unsigned char>(respBuf[0]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(respBuf[1]), 0x01);

  StunMessage got;
  ASSERT_TRUE(stunParseMessage(respBuf, respLen, got));
  EXPECT_EQ(got.msgHdr.msgType, BindResponseMsg);
  // The response has to repeat the id of the request, which is how a client matches the two.
  EXPECT_EQ(std::memcmp(got.msgHdr.id.octet, req.msgHdr.id.octet, 16), 0);
  ASSERT_TRUE(got.hasMappedAddress);
  EXPECT_EQ(got.mappedAddress.ipv4.addr, from.addr);
  EXPECT_EQ(got.mappedAddress.ipv4.port, from.port);
  ASSERT_TRUE(got.hasXorMappedAddress);
  EXPECT_NE(got.xorMappedAddress.ipv4.addr, from.addr);
  // The mask comes from the message id, and XOR with the same mask a second time gives the plain
  // value back.
  const StunAddress4 unx = stunXorAddress(got.xorMappedAddress.ipv4, got.msgHdr.id);
  EXPECT_EQ(unx.addr, from.addr);
  EXPECT_EQ(unx.port, from.port);
  ASSERT_TRUE(got.hasSourceAddress);
  EXPECT_EQ(got.sourceAddress.ipv4.port, 5060);

  // A response is not a request: the server code refuses it.
  StunMessage again;
  EXPECT_FALSE(stunServerProcessMsg(respBuf, respLen, from, me, me, &again));
}

TEST(StunTest, XorMappedAddressWithRfc5389Cookie) {
  // Binding response: cookie 0x2112A442, XOR-MAPPED-ADDRESS of 192.0.2.1:32853
  // (RFC 5769 2.2 uses the same encoding).
  const unsigned char wire[] = {0x01, 0x01, 0x00, 0x0c, 0x21, 0x12, 0xa4, 0x42, 1, 2, 3, 4, 5, 6,
                                7,    8,    9,    10,   11,   12,   0x00, 0x20, 0x00, 0x08, 0x00,
                                0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43};
  StunMessage m;
  ASSERT_TRUE(stunParseMessage(reinterpret_cast<const char*>(wire), sizeof(wire), m));
  ASSERT_TRUE(m.hasXorMappedAddress);
  // The first two id bytes unmask the port: 0xA147 ^ 0x2112 = 0x8055, which is 32853. The first
  // four unmask the address: 0xE112A643 ^ 0x2112A442 = 0xC0000201.
  const StunAddress4 a = stunXorAddress(m.xorMappedAddress.ipv4, m.msgHdr.id);
  EXPECT_EQ(a.addr, 0xC0000201u);
  EXPECT_EQ(a.port, 32853);
}

TEST(StunTest, MalformedInputIsRefused) {
  StunAtrString none{};
  StunMessage req;
  stunBuildReqSimple(&req, none, false, false, 1);
  // One attribute is set by hand to have something to damage: 20 bytes of header, 4 of attribute
  // header and 8 of address make the 32 expected below.
  req.hasMappedAddress = true;
  req.mappedAddress.family = IPv4Family;
  req.mappedAddress.ipv4 = addr(0x7F000001, 1);
  char good[STUN_MAX_MESSAGE_SIZE];
  const unsigned goodLen = stunEncodeMessage(req, good, sizeof(good));
  ASSERT_EQ(goodLen, 32u);

  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> base(good, good + goodLen);
  // Changes one byte in a copy, so each case differs from the good message in one place. Byte 3 is
  // the low byte of the message length, 12 when intact; byte 23 is that of the attribute length, 8
  // when intact.
  auto with = [&](size_t at, unsigned char v) {
    auto b = base;
    b[at] = v;
    return b;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"short header", std::vector<unsigned char>(base.begin(), base.begin() + 19)},
      {"length beyond buffer", with(3, 0x20)},
      {"length short of buffer", with(3, 0x04)},
      {"attribute overruns", with(23, 0x40)},
      {"address too short", with(23, 0x02)},
      {"top bits set (SIP text)", with(0, 'I')},
      {"truncated attribute header",
       [&] {
         auto b = std::vector<unsigned char>(base.begin(), base.begin() + 22);
         // The length is made to agree with the 22 bytes given, so the message passes that check
         // and fails on the 2 bytes left where an attribute header needs 4.
         b[3] = 2;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    StunMessage m;
    EXPECT_FALSE(stunParseMessage(reinterpret_cast<const char*>(c.bytes.data()),
                                  static_cast<unsigned>(c.bytes.size()), m))
        << c.what;
    StunMessage resp;
    // The server code gets the same bytes, as it takes raw input and must not answer what the
    // parser refuses.
    EXPECT_FALSE(stunServerProcessMsg(reinterpret_cast<const char*>(c.bytes.data()),
                                      static_cast<unsigned>(c.bytes.size()), addr(1, 1),
                                      addr(2, 2), addr(2, 2), &resp))
        << c.what;
  }

  // An IPv6 mapped address is skipped, not an error.
  const unsigned char v6[] = {0x01, 0x01, 0x00, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0x00, 0x01, 0x00, 0x14, 0x00, 0x02, 0x13, 0xc4, 0x20, 0x01, 0x0d, 0xb8,
                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    1};
  StunMessage m;
  ASSERT_TRUE(stunParseMessage(reinterpret_cast<const char*>(v6), sizeof(v6), m));
  // The parse succeeds with the flag unset, so a caller has to test the flag and not just the
  // result.
  EXPECT_FALSE(m.hasMappedAddress);

  // A buffer too small to encode into gives 0.
  char tiny[24];
  // The message needs 32 bytes. The 24 here would hold both headers but not the address, and the
  // result is 0, not the length of a partial message.
  EXPECT_EQ(stunEncodeMessage(req, tiny, sizeof(tiny)), 0u);
}

}  // namespace
