// The messaging helpers: the body part of a type, the isComposing document both ways, the
// file-transfer IARI added to a Contact, and the participants of a request's resource list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messaging/ImHelper.h"
#include "platform/android/log.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "rutil/Data.h"

namespace {

// Content-Length comes from the body's own size, so a test may pass a body of any shape and still
// get a message whose framing agrees with it. The caller owns the result and has to check it for
// null before use.
std::unique_ptr<resip::SipMessage> Request(const std::string& type, const std::string& body) {
  std::string text =
      "INVITE sip:conf@ims.example.net SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-h1\r\n"
      "Max-Forwards: 70\r\n"
      "From: <sip:a@ims.example.net>;tag=1\r\n"
      "To: <sip:conf@ims.example.net>\r\n"
      "Call-ID: helper-1\r\n"
      "CSeq: 1 INVITE\r\n"
      "Content-Type: " + type + "\r\n"
      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(text.data(), text.size()), true));
}

// Three entries probe one rule each: the one without a uri, the one in a nested list and the one
// in a second list. The tests expect sip:b@x, an empty string and tel:+1555, so an entry without a
// uri keeps its place as an empty string while the other two stay out.
const char* const kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<resource-lists xmlns=\"urn:ietf:params:xml:ns:resource-lists\">\r\n"
    "<list><entry uri=\"sip:b@x\"/><entry/><entry uri=\"tel:+1555\"/>"
    "<list><entry uri=\"sip:nested@x\"/></list></list>\r\n"
    "<list><entry uri=\"sip:second-list@x\"/></list>\r\n"
    "</resource-lists>\r\n";

}  // namespace

// Each row is encoded, the text is searched for fragments that must or must not be there, and the
// same text is decoded and compared with what went in.
TEST(ImHelperTest, IsComposingIsWrittenAndReadBack) {
  struct Case {
    const char* name;
    ComposingStatus status;
    // Fragments rather than whole documents, so the order of elements and the white space stay
    // free. The idle row looks for "<contenttype" without its closing bracket, which accepts an
    // empty element in the long and in the self-closing form.
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"active", {"text/plain", 60, true},
       {"<state>active</state>", "<contenttype>text/plain</contenttype>", "<refresh>60</refresh>",
        "xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\""},
       {}},
      {"idle", {"", 90, false}, {"<state>idle</state>", "<contenttype"}, {"<refresh>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = ImHelper::EncodeIsComposingXml(c.status);
    for (const std::string& p : c.present) EXPECT_NE(xml.find(p), std::string::npos) << xml;
    for (const std::string& a : c.absent) EXPECT_EQ(xml.find(a), std::string::npos) << xml;
    const ComposingStatus back = ImHelper::DecodeIsComposingXml(xml);
    EXPECT_EQ(back.mActive, c.status.mActive);
    EXPECT_EQ(back.mContentType, c.status.mContentType);
    // A refresh survives the round trip for an active status alone: 60 comes back as 60, while the
    // 90 of the idle row is not written and reads back as 0.
    EXPECT_EQ(back.mRefresh, c.status.mActive ? c.status.mRefresh : 0);
  }
}

// Decoding has no error result, so a bad document shows as an inactive status with refresh 0 and
// an empty type. The name of the root element does not matter, and a refresh that is no number
// gives 0 without spoiling the active state beside it.
TEST(ImHelperTest, IsComposingReadingToleratesWhatPeersSend) {
  struct Case {
    const char* xml;
    bool active;
    int refresh;
    const char* type;
  } cases[] = {
      // Idle: a refresh is not read.
      {"<isComposing><state>idle</state><refresh>90</refresh></isComposing>", false, 0, ""},
      {"<isComposing><state>active</state><refresh>soon</refresh></isComposing>", true, 0, ""},
      {"<isComposing><state>active</state><contenttype>image/png</contenttype></isComposing>",
       true, 0, "image/png"},
      {"<other><state>active</state><refresh>5</refresh></other>", true, 5, ""},
      {"not a document", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    const ComposingStatus s = ImHelper::DecodeIsComposingXml(c.xml);
    EXPECT_EQ(s.mActive, c.active) << c.xml;
    EXPECT_EQ(s.mRefresh, c.refresh) << c.xml;
    EXPECT_EQ(s.mContentType, c.type) << c.xml;
  }
}

// The contacts start with no iari-ref, with another service in it, and with the file-transfer
// value already there. The second gets the value after a comma inside the same quoted string; the
// third keeps the single one it had.
TEST(ImHelperTest, FileTransferIariJoinsTheContactsListOnce) {
  struct Case {
    const char* contact;
    const char* expected;  // the parameter as written
  } cases[] = {
      {"<sip:a@127.0.0.1>",
       "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft\""},
      {"<sip:a@127.0.0.1>;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im\"",
       "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im,"
       "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft\""},
      {"<sip:a@127.0.0.1>;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft\"",
       "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft\""},
  };
  for (const Case& c : cases) {
    resip::NameAddr contact{resip::Data(c.contact)};
    ImHelper::addFTIARIToContact(contact);
    const std::string written = resip::Data::from(contact).c_str();
    EXPECT_NE(written.find(c.expected), std::string::npos) << written;
    // Once only, whatever was there.
    EXPECT_EQ(written.find("rcse.ft"), written.rfind("rcse.ft")) << written;
    // Parsed again, it still holds one list.
    resip::NameAddr again{resip::Data(written)};
    // A second pass over the helper's own output must change nothing. For the row with two
    // services this means finding the file-transfer value behind a comma, where comparing the
    // whole parameter would miss it and add it again.
    ImHelper::addFTIARIToContact(again);
    EXPECT_EQ(std::string(resip::Data::from(again).c_str()), written);
  }
}

// An empty result stands for a document without a list, for a body of another type and for one
// that is not XML. In the multipart row the list follows an SDP part, so it has to be found by its
// type, not by its position.
TEST(ImHelperTest, ParticipantsComeFromTheFirstListOfTheResourceList) {
  struct Case {
    const char* name;
    std::string type;
    std::string body;
    std::vector<std::string> uris;
  } cases[] = {
      {"a resource list alone", "application/resource-lists+xml", kList,
       {"sip:b@x", "", "tel:+1555"}},
      {"a part of a multipart body", "multipart/mixed;boundary=b",
       std::string("--b\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n\r\n--b\r\n"
                   "Content-Type: application/resource-lists+xml\r\n\r\n") +
           kList + "\r\n--b--\r\n",
       {"sip:b@x", "", "tel:+1555"}},
      {"no list", "application/resource-lists+xml",
       "<resource-lists xmlns=\"urn:ietf:params:xml:ns:resource-lists\"/>", {}},
      {"another body", "application/sdp", "v=0\r\n", {}},
      {"not XML", "application/resource-lists+xml", "<<<", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = Request(c.type, c.body);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(ImHelper::GetParticipants(msg.get()), c.uris);
  }
  EXPECT_TRUE(ImHelper::GetParticipants(nullptr).empty());
}

// Null means that no such body was found. Type names are compared without regard to case, and the
// part keeps its own spelling: asked for in capitals, it still reads
// application/resource-lists+xml.
TEST(ImHelperTest, BodyPartOfATypeComesFromTheBodyOrItsMixedParts) {
  const std::string mixed = std::string(
                                "--b\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n\r\n--b\r\n"
                                "Content-Type: application/resource-lists+xml\r\n\r\n") +
                            kList + "\r\n--b--\r\n";
  struct Case {
    const char* name;
    std::string type;
    std::string body;
    // Only the body's object says what it is: the message's Content-Type is changed after.
    std::string laterType;
    std::string want;  // type/subtype asked for
    const char* found;  // the Content-Type of what comes back, null for nothing
  } cases[] = {
      {"SDP part of a mixed body", "multipart/mixed;boundary=b", mixed, "", "application/sdp",
       "application/sdp"},
      {"resource list part, type in capitals", "multipart/mixed;boundary=b", mixed, "",
       "APPLICATION/Resource-Lists+XML", "application/resource-lists+xml"},
      {"no such part", "multipart/mixed;boundary=b", mixed, "", "message/cpim", nullptr},
      {"the body itself", "application/sdp", "v=0\r\n", "", "application/sdp", "application/sdp"},
      {"a body of another type", "application/sdp", "v=0\r\n", "", "message/cpim", nullptr},
      {"said mixed, body is not", "application/sdp", "v=0\r\n", "multipart/mixed;boundary=b",
       "application/sdp", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = Request(c.type, c.body);
    ASSERT_NE(msg, nullptr);
    // This must run before the header is changed below. It makes the message build its body object
    // while the Content-Type still says SDP, so the object stays SDP once the header claims
    // multipart/mixed.
    ASSERT_NE(msg->getContents(), nullptr);
    if (!c.laterType.empty()) {
      msg->header(resip::h_ContentType) = resip::Mime("multipart", "mixed");
      msg->header(resip::h_ContentType).param(resip::p_boundary) = "b";
    }
    // Emptied for each row, so the line looked for at the end can only come from this row's call.
    platform::logring::Clear();
    const size_t slash = c.want.find('/');
    resip::Contents* part =
        ImHelper::GetContents(msg.get(), c.want.substr(0, slash), c.want.substr(slash + 1));
    if (c.found == nullptr) {
      EXPECT_EQ(part, nullptr);
    } else {
      ASSERT_NE(part, nullptr);
      const resip::Mime& type = part->header(resip::h_ContentType);
      EXPECT_EQ(std::string(type.type().c_str()) + "/" + type.subType().c_str(), c.found);
    }
    // A missing part and a body that merely claims to be multipart both give null; this log line
    // is what tells them apart, and it must show in the second case alone.
    EXPECT_EQ(platform::logring::Contains("Contents is not MultipartMixedContents."),
              !c.laterType.empty());
  }
  EXPECT_EQ(ImHelper::GetContents(nullptr, "application", "sdp"), nullptr);
}
