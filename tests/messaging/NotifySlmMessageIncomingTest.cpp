/*
 * Builds NotifySlmMessageIncoming from a parsed SIP MESSAGE and checks which input each field
 * comes from. PagerMessage writes the request as wire text and lets resip parse it, CpimText takes
 * the CPIM text out of it, and a CpimWrapper splits that into headers and body. The constructor
 * then gets the request, the wrapper, the body as a separate argument and the list of recipients.
 * The tests vary these inputs: SIP headers, number of recipients, damaged CPIM text, and a body
 * that is not in the wrapper.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MessagingTestUtil.h"
#include "messaging/CpimWrapper.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/records/MessagingRecords.h"

using msgtest::Crlf;

namespace {

const char* kPublicIari = "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.publicmsg";

// The CPIM sender is Carol while the SIP From in PagerMessage is Alice, so a test can tell which
// of the two a sender was taken from. The first empty line ends the message headers, the second
// ends the MIME headers of the content.
const char* kCpim =
    "From: \"Carol\" <sip:carol@example.com>\n"
    "To: <sip:bob@example.com>\n"
    "DateTime: 2024-05-01T10:00:00.000Z\n"
    "NS: imdn <urn:ietf:params:imdn>\n"
    "imdn.Message-ID: Msg-42\n"
    "imdn.Disposition-Notification: positive-delivery\n"
    "imdn.IMDN-Record-Route: <sip:as1.example.com;lr>\n"
    "NS: DeviceInfo <mailto:devinfo@example.com>\n"
    "DeviceInfo.deviceName: carol-phone\n"
    "NS: Korea-RCS <http://www.tta.or.kr>\n"
    "Korea-RCS.ReliableMessageOption: on\n"
    "NS: rcs <http://www.gsma.com>\n"
    "rcs.FtHttpType: extra\n"
    "\n"
    "Content-type: text/plain;charset=UTF-8\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "aGVsbG8gYm9i";  // "hello bob"

// A pager-mode MESSAGE carrying the CPIM body, with the given extra header lines.
std::unique_ptr<resip::SipMessage> PagerMessage(const std::string& extraHeaders,
                                                const std::string& cpim = Crlf(kCpim)) {
  // The CPIM text is appended without Crlf because the default argument is converted already; a
  // second pass would turn CR LF into CR CR LF. Content-Length is taken from the converted text,
  // where each line end counts two bytes. Extra header lines must each end with a newline, or
  // Content-Type would run into the last one.
  std::string wire = Crlf(
                         "MESSAGE sip:bob@example.com SIP/2.0\n"
                         "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-slm-1\n"
                         "Max-Forwards: 70\n"
                         "To: \"Bob\" <sip:bob@example.com>\n"
                         "From: \"Alice\" <sip:alice@example.com>;tag=f1\n"
                         "Call-ID: slm-1@192.0.2.1\n"
                         "CSeq: 1 MESSAGE\n") +
                     Crlf(extraHeaders) +
                     Crlf(
                         "Content-Type: message/cpim\n"
                         "Content-Length: " +
                         std::to_string(cpim.size()) + "\n\n") +
                     cpim;
  std::unique_ptr<resip::SipMessage> msg(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
  // A fatal assertion cannot be used in a function that returns a value, so the callers assert on
  // the pointer again before they use it.
  EXPECT_NE(msg, nullptr);
  return msg;
}

// The CPIM text as the standalone-message session takes it from the request.
std::string CpimText(resip::SipMessage& msg) {
  // The cast gives null when the body was not parsed as CPIM. The empty string returned then lets
  // the test fail by its checks and not by a crash.
  auto* contents = dynamic_cast<resip::CpimContents*>(msg.getContents());
  EXPECT_NE(contents, nullptr);
  return contents == nullptr ? std::string() : contents->text().str();
}

}  // namespace

TEST(NotifySlmMessageIncomingTest, PagerMessageFillsEveryNamedField) {
  auto msg = PagerMessage(
      "P-Asserted-Identity: \"Alice A\" <sip:alice.pai@example.com>\n"
      "P-Associated-To: <sip:bob.alias@example.com>\n"
      "Contribution-ID: contrib-1\n"
      "Conversation-ID: conv-1\n"
      "Accept-Contact: *;+g.3gpp.iari-ref=\"" +
      std::string(kPublicIari) + "\";require\n");
  ASSERT_NE(msg, nullptr);
  CpimWrapper cpim{resip::Data(CpimText(*msg))};
  ASSERT_TRUE(cpim.IsWellFormed());

  // The recipient list is empty here, so the single entry expected in mRecipients below comes from
  // the SIP To header.
  NotifySlmMessageIncoming noti(msg.get(), cpim, cpim.GetBody().str(), {});
  EXPECT_EQ(noti.GetId(), 18000);

  ASSERT_NE(noti.mMessage, nullptr);
  const ImMessage& im = *noti.mMessage;
  // One recipient or none: the SIP peer (P-Asserted-Identity here), not the CPIM From.
  EXPECT_EQ(im.mFrom, "sip:alice.pai@example.com");
  EXPECT_EQ(im.mFromDisplayName, "Alice A");
  EXPECT_EQ(im.mTo, "sip:bob@example.com");

  // The associated identity keeps its angle brackets, unlike mFrom and mTo, which hold the bare
  // URI.
  EXPECT_EQ(noti.mParam.mAssociatedId, "<sip:bob.alias@example.com>");
  EXPECT_EQ(noti.mParam.mRecipients, std::vector<std::string>{"sip:bob@example.com"});
  EXPECT_EQ(noti.mParam.mContributionId, "contrib-1");
  EXPECT_EQ(noti.mParam.mConversationId, "conv-1");
  EXPECT_EQ(noti.mParam.mSessionKey, "");

  EXPECT_EQ(im.mContentType, "text/plain;charset=UTF-8");
  EXPECT_EQ(im.mMessageId, "Msg-42");
  EXPECT_EQ(im.mDateTime, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(im.mHeaders.at("from"), "\"Carol\" <sip:carol@example.com>");
  // The map is keyed in lower case, although the CPIM text writes imdn.Message-ID. It holds the
  // message headers and the MIME headers of the content together.
  EXPECT_EQ(im.mHeaders.at("imdn.message-id"), "Msg-42");
  EXPECT_EQ(im.mHeaders.at("content-transfer-encoding"), "base64");
  ASSERT_EQ(im.mRecRoutes.size(), 1u);
  EXPECT_EQ(im.mRecRoutes[0].mNameAddr, "<sip:as1.example.com;lr>");
  EXPECT_TRUE(im.mIsPublicMsg);
  // The body argument was still base64: its 12 characters decode to these 9 bytes because the
  // content headers name that encoding.
  EXPECT_EQ(im.mBody, "hello bob");
  EXPECT_EQ(im.mDeviceName, "carol-phone");
  EXPECT_EQ(im.mStr3, "on");
  EXPECT_TRUE(im.mFlag1);
  // The text has four NS lines, yet five entries are expected: the first has an empty prefix and
  // the declared ones follow, which puts rcs at index 4.
  ASSERT_EQ(im.mNamespaces.size(), 5u);
  EXPECT_EQ(im.mNamespaces[0].mPrefix, "");
  EXPECT_EQ(im.mNamespaces[4].mPrefix, "rcs");
}

TEST(NotifySlmMessageIncomingTest, SenderIsTheSipPeerForOneRecipientAndTheCpimFromForMore) {
  struct Case {
    const char* name;
    std::string headers;
    std::vector<std::string> recipients;
    const char* from;
    // The display name comes from the same header as the URI. In the P-Asserted-Identity row it
    // stays empty, although the SIP From of that request names Alice.
    const char* display;
  };
  // The first three rows each drop the header that won the row before, which shows the order of
  // precedence. The group row keeps P-Asserted-Identity to show that it is passed over once there
  // are two recipients.
  const Case cases[] = {
      {"Referred-By first",
       "Referred-By: \"Ref\" <sip:ref@example.com>\n"
       "P-Asserted-Identity: <sip:pai@example.com>\n",
       {},
       "sip:ref@example.com",
       "Ref"},
      {"then P-Asserted-Identity",
       "P-Asserted-Identity: <sip:pai@example.com>\n",
       {"sip:bob@example.com"},
       "sip:pai@example.com",
       ""},
      {"then From", "", {}, "sip:alice@example.com", "Alice"},
      {"group: the CPIM From",
       "P-Asserted-Identity: <sip:pai@example.com>\n",
       {"sip:x@example.com", "sip:y@example.com"},
       "sip:carol@example.com",
       "Carol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = PagerMessage(c.headers);
    ASSERT_NE(msg, nullptr);
    CpimWrapper cpim{resip::Data(CpimText(*msg))};
    NotifySlmMessageIncoming noti(msg.get(), cpim, cpim.GetBody().str(), c.recipients);
    EXPECT_EQ(noti.mMessage->mFrom, c.from);
    EXPECT_EQ(noti.mMessage->mFromDisplayName, c.display);
    // The recipients in order, then the To URI.
    std::vector<std::string> expected = c.recipients;
    expected.push_back("sip:bob@example.com");
    EXPECT_EQ(noti.mParam.mRecipients, expected);
  }
}

TEST(NotifySlmMessageIncomingTest, OnlyThePublicIariOfTheFirstAcceptContactMarksAPublicMessage) {
  struct Case {
    const char* name;
    std::string headers;
    bool isPublic;
  };
  // The reference has to match in its escaped form. In the last row the first entry has no
  // iari-ref at all, and still the second one is not consulted.
  const Case cases[] = {
      {"public reference",
       "Accept-Contact: *;+g.3gpp.iari-ref=\"" + std::string(kPublicIari) + "\"\n", true},
      {"no Accept-Contact", "", false},
      {"no iari-ref parameter", "Accept-Contact: *;+g.oma.sip-im\n", false},
      {"another reference",
       "Accept-Contact: "
       "*;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.chatbot\"\n",
       false},
      {"public reference only in the second entry",
       "Accept-Contact: *;+g.oma.sip-im\nAccept-Contact: *;+g.3gpp.iari-ref=\"" +
           std::string(kPublicIari) + "\"\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = PagerMessage(c.headers);
    ASSERT_NE(msg, nullptr);
    CpimWrapper cpim{resip::Data(CpimText(*msg))};
    NotifySlmMessageIncoming noti(msg.get(), cpim, cpim.GetBody().str(), {});
    EXPECT_EQ(noti.mMessage->mIsPublicMsg, c.isPublic);
  }
}

TEST(NotifySlmMessageIncomingTest, DamagedInputLeavesItsFieldsEmptyAndKeepsTheRest) {
  // An unparsable Referred-By costs the sender only.
  auto msg = PagerMessage(
      "Referred-By: \"x\" sip:missing-brackets@example.com\n"
      "Contribution-ID: contrib-2\n");
  // resip parses a header field when it is first read, so the broken Referred-By does not keep the
  // request from being built.
  ASSERT_NE(msg, nullptr);
  CpimWrapper cpim{resip::Data(CpimText(*msg))};
  NotifySlmMessageIncoming noti(msg.get(), cpim, cpim.GetBody().str(), {});
  // A Referred-By that is present but broken does not fall back to the next header: the request
  // still has a valid From for Alice, and the sender stays empty.
  EXPECT_EQ(noti.mMessage->mFrom, "");
  EXPECT_EQ(noti.mMessage->mTo, "sip:bob@example.com");
  EXPECT_EQ(noti.mParam.mContributionId, "contrib-2");
  EXPECT_EQ(noti.mMessage->mMessageId, "Msg-42");

  // A group message whose CPIM text is not CPIM: no sender, no CPIM fields, the body as
  // given.
  CpimWrapper junk{resip::Data("not cpim")};
  EXPECT_FALSE(junk.IsWellFormed());
  // Two recipients select the CPIM From, so the broken Referred-By of the reused request plays no
  // part. Without CPIM headers no transfer encoding is known either, and the body is kept
  // undecoded.
  NotifySlmMessageIncoming group(msg.get(), junk, "raw body", {"sip:x@e.com", "sip:y@e.com"});
  EXPECT_EQ(group.mMessage->mFrom, "");
  EXPECT_EQ(group.mMessage->mContentType, "");
  EXPECT_EQ(group.mMessage->mBody, "raw body");
  EXPECT_TRUE(group.mMessage->mHeaders.empty());

  // A CPIM From that is not a name-address.
  CpimWrapper badFrom{resip::Data(Crlf("From: <<<\n\nContent-type: text/plain\n\nx"))};
  NotifySlmMessageIncoming bad(msg.get(), badFrom, "x", {"sip:x@e.com", "sip:y@e.com"});
  EXPECT_EQ(bad.mMessage->mFrom, "");
  // The content type is still read, so a broken From does not discard the other headers of the
  // same CPIM text.
  EXPECT_EQ(bad.mMessage->mContentType, "text/plain");
}

TEST(NotifySlmMessageIncomingTest, LargeMessageBodyComesFromTheArgumentAndIsDecoded) {
  // In large-message mode the wrapper holds only the headers; the content arrives apart.
  CpimWrapper headersOnly{
      resip::Data(Crlf("From: <sip:carol@example.com>\n\nContent-type: text/plain\n"
                       "Content-Transfer-Encoding: base64\n\n"))};
  auto msg = PagerMessage("");
  ASSERT_NE(msg, nullptr);
  // The text and its encoding come from different places: the base64 characters from the argument,
  // the header that says to decode them from the wrapper. Passing the wrapper's own body, as the
  // other tests do, would give nothing to decode.
  NotifySlmMessageIncoming noti(msg.get(), headersOnly, "aGVsbG8gYm9i", {});
  EXPECT_EQ(noti.mMessage->mBody, "hello bob");
}

TEST(NotifySlmMessageIncomingTest, DeletedThroughTheBaseFreesItsMessage) {
  auto msg = PagerMessage("");
  ASSERT_NE(msg, nullptr);
  CpimWrapper cpim{resip::Data(CpimText(*msg))};
  // Held through a pointer to the base, so the delete below reaches the message owned by the
  // notification only through a virtual destructor.
  ImsData* data = new NotifySlmMessageIncoming(msg.get(), cpim, cpim.GetBody().str(), {});
  EXPECT_EQ(data->GetId(), 18000);
  data->SetId(5);  // the identifier is the notification's, whatever a caller sets later
  // The cast is unchecked and valid because the object was created as this type above. The body is
  // read after SetId to show that the message is still in place.
  EXPECT_EQ(static_cast<NotifySlmMessageIncoming*>(data)->mMessage->mBody, "hello bob");
  delete data;  // the sanitizer build checks nothing leaks
}
