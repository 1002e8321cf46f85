// The SMS-over-IP MESSAGE from the host's hex text, per carrier group, the conversion of the
// hex text with what it refuses, the messaging application's User-Agent text, and the
// responses to received MESSAGE requests.
#include <algorithm>
#include <string>
#include <vector>

#include "msgcreator/MessageMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SmsRecords.h"
#include "services/ImsSmsManager.h"
#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

const char* const kSmsc = "sip:+15550001111@ims.example.net;user=phone";
const char* const kOriginator = "sip:+15552223333@ims.example.net";

// An RP-ERROR (cause 111, 4 bytes) and an RP-ACK (2 bytes) to the network, as the host hands
// them over. tshark's SIP dissector flags any body with a NUL byte, so the linted bodies here
// have none.
const char* const kRpError = "0401016f";
const char* const kRpAck = "0201";

std::string Bytes(std::string hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// The body of a built message as bytes.
std::string Body(const std::string& wire) {
  const size_t at = wire.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : wire.substr(at + 4);
}

class MessageCreatorTest : public BuilderTest {
 protected:
  void TearDown() override {
    SmsManager()->mMsgAppInfo.clear();
    BuilderTest::TearDown();
  }

  static ImsSmsManager* SmsManager() { return ZelIms::GetInstance()->GetImsSmsManager(); }

  static SendMessageData Sms(const std::string& hex, int count, const std::string& from = "",
                             const std::string& inReplyTo = "") {
    return SendMessageData(401, 1, kSmsc, from, "application", "vnd.3gpp.sms", count, hex,
                           inReplyTo);
  }

  // Built and linted; "" when the creator refused.
  std::string Make(ImsUserProfile* p, SendMessageData data, resip::SipMessage* out = nullptr) {
    resip::SipMessage local;
    resip::SipMessage& msg = out ? *out : local;
    if (p->mMessageMsgCreator->MakeSmsMessage(&msg, &data) != 0) return "";
    return Keep(msg);
  }
};

TEST_F(MessageCreatorTest, SmsMessageCarriesTheCarrierGroupsHeaders) {
  struct Case {
    const char* name;
    int mno;
    bool ipsec;
    bool outbound;
    bool gruu;
    const char* originator;
    const char* acceptContact;
    const char* supported;  // "" for none
    bool carrierOne;
  };
  const Case cases[] = {
      {"other carrier, all option tags", 7, false, true, true, "", "*;+g.3gpp.smsip",
       "outbound, path, gruu", false},
      {"other carrier, path only, with an originator it ignores", 7, false, false, false,
       kOriginator, "*;+g.3gpp.smsip", "path", false},
      {"Korean carrier", 4, false, true, false, "", "*;+g.3gpp.smsip;require;explicit",
       "outbound, path", false},
      {"carrier 1 with sec-agree", 1, true, true, true, kOriginator, "*;+g.3gpp.smsip", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields f;
    f.ipsec = c.ipsec;
    f.outbound = c.outbound;
    ImsUserProfile* p = Profile(f, c.mno);
    p->mSupportGruu = c.gruu;
    resip::SipMessage out;
    const std::string wire = Make(p, Sms("0A1b", 2, c.originator), &out);
    ASSERT_FALSE(wire.empty());

    EXPECT_EQ(wire.rfind(std::string("MESSAGE ") + kSmsc + " SIP/2.0\r\n", 0), 0u) << wire;
    EXPECT_EQ(Line(wire, "To"), std::string("<") + kSmsc + ">");
    EXPECT_EQ(Line(wire, "CSeq"), "1 MESSAGE");
    EXPECT_EQ(Line(wire, "Request-Disposition"), "no-fork");
    EXPECT_EQ(Line(wire, "Content-Type"), "application/vnd.3gpp.sms");
    EXPECT_EQ(Line(wire, "Content-Length"), "2");
    EXPECT_EQ(Body(wire), std::string("\x0a\x1b", 2));
    EXPECT_EQ(Line(wire, "Accept-Contact"), c.acceptContact);
    EXPECT_FALSE(Has(wire, "Contact"));
    EXPECT_FALSE(Has(wire, "In-Reply-To"));
    EXPECT_EQ(Line(wire, "Supported"), c.supported);
    const resip::NameAddr& from = out.header(resip::h_From);
    EXPECT_FALSE(from.param(resip::p_tag).empty());
    if (c.carrierOne) {
      EXPECT_EQ(Text(from.uri().toString()), kOriginator);
      EXPECT_TRUE(from.displayName().empty());
      EXPECT_EQ(Line(wire, "P-Preferred-Identity"), std::string("<") + kOriginator + ">");
      for (const char* gone : {"Allow", "Require", "Proxy-Require", "Supported"}) {
        EXPECT_FALSE(Has(wire, gone)) << gone;
      }
    } else {
      EXPECT_EQ(Text(from.uri().toString()), p->mImpu);
      EXPECT_EQ(Line(wire, "Allow"), "MESSAGE");
    }
  }
}

TEST_F(MessageCreatorTest, InReplyToOnlyForAReport) {
  ImsUserProfile* p = Profile();
  EXPECT_EQ(Line(Make(p, Sms(kRpAck, 2, "", "asd88asd77a@10.0.0.1")), "In-Reply-To"),
            "asd88asd77a@10.0.0.1");
  EXPECT_FALSE(Has(Make(p, Sms(kRpAck, 2)), "In-Reply-To"));
}

TEST_F(MessageCreatorTest, HexTextConvertsWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::string hex;
    int count;
    int result;
    std::string bytes;
  };
  const std::string full(2 * MessageMsgCreator::kBodyBufferSize, 'f');
  const std::vector<Case> cases = {
      {"digits of either case", "0A1b", 2, 0, std::string("\x0a\x1b", 2)},
      {"fewer bytes than the text holds", "0a1b2c", 2, 0, std::string("\x0a\x1b", 2)},
      {"odd length, count within the pairs", "0A1", 1, 0, std::string("\x0a", 1)},
      {"odd length, count past the pairs", "0A1", 2, -1, ""},
      {"count past the text", "0a", 2, -1, ""},
      {"empty", "", 0, -1, ""},
      {"no bytes asked of a text", "0a", 0, -1, ""},
      {"negative count", "0a", -1, -1, ""},
      {"letter past f", "0G", 1, -1, ""},
      {"blank before a digit", " 1", 1, -1, ""},
      {"sign", "+1", 1, -1, ""},
      {"hex prefix", "0x12", 2, -1, ""},
      {"bad digit in the last pair", "0a0b0z", 3, -1, ""},
      {"the whole buffer", full, MessageMsgCreator::kBodyBufferSize, 0,
       std::string(MessageMsgCreator::kBodyBufferSize, '\xff')},
      {"one byte past the buffer", full + "ff", MessageMsgCreator::kBodyBufferSize + 1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> out(MessageMsgCreator::kBodyBufferSize + 8, '\x55');
    std::string hex = c.hex;
    EXPECT_EQ(MessageMsgCreator::hexStr2byteArray(hex, c.count, out.data()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::string(out.data(), c.bytes.size()), c.bytes);
    } else {
      // Refused: nothing written at all.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\x55'), static_cast<long>(out.size()));
    }
  }
}

TEST_F(MessageCreatorTest, RefusedShortMessageSendsNothingAndNoneCarriesAnEarlierOnesBytes) {
  ImsUserProfile* p = Profile();
  ASSERT_EQ(Body(Make(p, Sms(kRpError, 4))), Bytes(kRpError));

  // A shorter one after it has its own bytes only.
  const std::string wire = Make(p, Sms(kRpAck, 2));
  EXPECT_EQ(Body(wire), Bytes(kRpAck));
  EXPECT_EQ(Line(wire, "Content-Length"), "2");

  // Refused records leave the caller's message as it was.
  struct Refused {
    const char* name;
    SendMessageData data;
  } refused[] = {
      {"digit that is not hex", Sms("05zz", 2)},
      {"count above the text", Sms("0506", 3)},
      {"count above the buffer", Sms(std::string(2050, '0'), 1025)},
      {"SMSC that is no URI", SendMessageData(401, 1, "sip:a b@\r\nX: y", "application",
                                               "vnd.3gpp.sms", 2, "0506")},
  };
  for (auto& r : refused) {
    SCOPED_TRACE(r.name);
    resip::SipMessage out;
    EXPECT_EQ(p->mMessageMsgCreator->MakeSmsMessage(&out, &r.data), -1);
    EXPECT_FALSE(out.isRequest() || out.isResponse());
  }
}

TEST_F(MessageCreatorTest, UserAgentCarriesTheMessagingApplicationsText) {
  ImsUserProfile* p = Profile();
  auto request = Received(
      "MESSAGE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKsms1\n"
      "Max-Forwards: 69\n"
      "From: <sip:+15550001111@ims.example.net>;tag=smsc-tag\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: sms-in-1@10.0.0.1\n"
      "CSeq: 3 MESSAGE\n"
      "Content-Type: application/vnd.3gpp.sms\n"
      "Content-Length: 2\n\n\x01\x02");
  ASSERT_TRUE(request);
  for (const std::string info : {"", "SmsApp/3.1"}) {
    SCOPED_TRACE(info);
    SmsManager()->mMsgAppInfo = info;
    const std::string expected = info.empty() ? "Zel-UA/1.0" : "Zel-UA/1.0 " + info;
    EXPECT_EQ(Line(Make(p, Sms(kRpAck, 2)), "User-Agent"), expected);
    resip::SipMessage ok;
    ASSERT_EQ(p->mMessageMsgCreator->Make200Ok(&ok, request.get()), 0);
    EXPECT_EQ(Line(Keep(ok), "User-Agent"), expected);
  }
}

TEST_F(MessageCreatorTest, ResponsesAnswerTheReceivedMessage) {
  ImsUserProfile* p = Profile();
  const std::string head =
      "MESSAGE sip:user@10.0.0.5:5070 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKmsg7\n"
      "Via: SIP/2.0/UDP 10.0.0.9:5060;branch=z9hG4bKorig\n"
      "Max-Forwards: 69\n"
      "From: <sip:peer@ims.example.net>;tag=peer-tag\n"
      "Call-ID: msg-7@10.0.0.1\n"
      "CSeq: 9 MESSAGE\n"
      "Content-Type: text/plain\n"
      "Content-Length: 2\n\nhi";
  struct Case {
    const char* name;
    int code;
    const char* status;
    const char* to;  // To line of the request
    bool keepsTag;
  };
  const Case cases[] = {
      {"200 to a To without tag", 200, "SIP/2.0 200 OK", "To: <sip:user@ims.example.net>\n", false},
      {"200 keeps the To tag", 200, "SIP/2.0 200 OK", "To: <sip:user@ims.example.net>;tag=mine\n",
       true},
      {"415", 415, "SIP/2.0 415 Unsupported Media Type", "To: <sip:user@ims.example.net>\n", false},
      {"488", 488, "SIP/2.0 488 Not Acceptable Here", "To: <sip:user@ims.example.net>\n", false},
      {"500", 500, "SIP/2.0 500 Server Internal Error", "To: <sip:user@ims.example.net>\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = head;
    text.insert(text.find("Call-ID"), c.to);
    auto request = Received(text);
    ASSERT_TRUE(request);
    resip::SipMessage out;
    const int result = c.code == 200 ? p->mMessageMsgCreator->Make200Ok(&out, request.get())
                                     : p->mMessageMsgCreator->MakeSipResponse(&out, request.get(), c.code);
    ASSERT_EQ(result, 0);
    const std::string wire = Keep(out);
    EXPECT_EQ(wire.rfind(std::string(c.status) + "\r\n", 0), 0u) << wire;
    EXPECT_EQ(out.header(resip::h_Vias).size(), 2u);
    EXPECT_EQ(out.header(resip::h_Vias).front().param(resip::p_branch).getTransactionId(), "msg7");
    EXPECT_EQ(Line(wire, "From"), "<sip:peer@ims.example.net>;tag=peer-tag");
    EXPECT_EQ(Line(wire, "Call-ID"), "msg-7@10.0.0.1");
    EXPECT_EQ(Line(wire, "CSeq"), "9 MESSAGE");
    const resip::NameAddr& to = out.header(resip::h_To);
    ASSERT_TRUE(to.exists(resip::p_tag));
    if (c.keepsTag) {
      EXPECT_EQ(to.param(resip::p_tag), "mine");
    } else {
      EXPECT_FALSE(to.param(resip::p_tag).empty());
    }
  }
}

}  // namespace
