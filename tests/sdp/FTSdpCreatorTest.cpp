/*
 * Checks the SDP that sets up an MSRP file transfer, in both directions: building offers and
 * answers, and reading a file description out of a received INVITE. The building tests turn a
 * small table row into a request or selector, pass it to a creator over a fresh harness profile,
 * and compare the medium line by line. The reading tests go the other way, wrapping attribute
 * lines in an SDP body and a SIP message and then checking the selector that was filled. One test
 * joins the two by feeding an offer's text back into the reader.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "resip/stack/SipMessage.h"
#include "runtime/records/MessagingRecords.h"
#include "sdp/FTSdpCreator.h"
#include "tests/sdp/MsrpSdpHarness.h"

namespace {

using sdptest::Lines;
using sdptest::MediumLines;
using sdptest::MsrpHarness;
using sdptest::MsrpSetup;
using Strings = std::vector<std::string>;

// The one content type here that can add an accept-wrapped-types line; this happens when the setup
// lists feature 30, and not without it.
const char* const PUSH_LOCATION = "application/vnd.gsma.rcspushlocation+xml";

// What a row says about the file. Rows fill it by position, so the order of the members must not
// change.
struct FileToOffer {
  std::string name;
  std::string type;
  int size;
  // A range is written when both ends are set: 1 and 300 give "a=file-range:1-300", while 0 and
  // 300 give no range line.
  int rangeStart = 0;
  int rangeEnd = 0;
  // Play time, written as timelen in the file-disposition of the carrier 9 audio and video rows.
  // The picture row leaves it 0 and gets no disposition.
  int64_t duration = 0;
  // True offers the file with a=sendonly, false asks for it with a=recvonly.
  bool sendOnly = true;
  // Reaches the file-selector in the carrier 9 rows; the default carrier's row sets it and expects
  // it to be left out. When it is empty for carrier 9, the "i=" line is missing as well.
  std::string hash;
};

// Puts the row into the numbered payload fields the creator reads. The fields carry no meaning in
// their names, so this is the place that shows which holds what: mStr1 the name, mStr3 the type,
// mInt1 the size, mInt2 and mInt3 the range.
std::unique_ptr<FtStartSessionData> Request(const FileToOffer& file) {
  auto payload = std::make_unique<FtPayload>();
  payload->mStr1 = file.name;
  payload->mStr3 = file.type;
  payload->mInt1 = file.size;
  payload->mInt2 = file.rangeStart;
  payload->mInt3 = file.rangeEnd;
  payload->mTimeDuration = file.duration;
  payload->mSendOnly = file.sendOnly;
  payload->mFileHash = file.hash;
  auto* param = new FtSessionParam;
  // Comes back as the offer's file-transfer-id, which is why the expected lines say ft-key-1.
  param->mSessionKey = "ft-key-1";
  return std::make_unique<FtStartSessionData>(550, 1, param, std::move(payload), ReportData());
}

// Twenty bytes in hexadecimal, the length of a SHA-1 digest, in the form the file-selector carries
// after "sha-1:".
const char* const HASH = "3F:A2:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01:02";

// Compares complete media, so an extra line, a missing one or a changed order fails, and not just
// a wrong value.
TEST(FTSdpCreatorTest, InitialOffersPerCarrier) {
  struct Case {
    const char* name;
    MsrpSetup setup;
    FileToOffer file;
    // Content id of the preview picture. An empty one leaves the file-icon line out.
    std::string icon;
    // Chooses between a=setup:active and a=setup:passive.
    bool active;
    Strings expected;
  };
  // The name stands between double quotes in the file-selector, so a quote inside it would end it
  // early. That is why the TLS row expects say "hi".txt to be written with %22 for each quote.
  const std::vector<Case> cases = {
      {"jpeg on a default carrier: attachment, no hash",
       {},
       {"photo 1.jpg", "image/jpeg", 1000, 0, 0, 0, true, HASH},
       "thumb1@example.com",
       true,
       {"m=message PORT TCP/MSRP *", "a=accept-types:image/jpeg", "a=sendonly", "a=setup:active",
        "a=path:PATH", "a=file-selector:name:\"photo 1.jpg\" type:image/jpeg size:1000",
        "a=file-transfer-id:ft-key-1", "a=file-disposition:attachment",
        "a=file-icon:cid:thumb1@example.com"}},
      {"carrier 9 audio: play time and hash",
       {9, false, false, false, {}},
       {"memo.amr", "audio/amr", 4096, 0, 0, 12, true, HASH},
       "",
       true,
       {"m=message PORT TCP/MSRP *", "i=supportting inactive", "a=accept-types:audio/amr",
        "a=sendonly", "a=setup:active", "a=path:PATH",
        std::string("a=file-selector:name:\"memo.amr\" type:audio/amr size:4096 hash:sha-1:") +
            HASH,
        "a=file-transfer-id:ft-key-1", "a=file-disposition:timelen=12"}},
      {"carrier 9 picture: hash, no disposition",
       {9, false, false, false, {}},
       {"p.png", "image/png", 77, 0, 0, 0, true, HASH},
       "",
       false,
       {"m=message PORT TCP/MSRP *", "i=supportting inactive", "a=accept-types:image/png",
        "a=sendonly", "a=setup:passive", "a=path:PATH",
        std::string("a=file-selector:name:\"p.png\" type:image/png size:77 hash:sha-1:") + HASH,
        "a=file-transfer-id:ft-key-1"}},
      {"carrier 9 video without hash: no information line",
       {9, false, false, false, {}},
       {"v.mp4", "video/mp4", 9000, 0, 0, 30, true, ""},
       "",
       true,
       {"m=message PORT TCP/MSRP *", "a=accept-types:video/mp4", "a=sendonly", "a=setup:active",
        "a=path:PATH", "a=file-selector:name:\"v.mp4\" type:video/mp4 size:9000",
        "a=file-transfer-id:ft-key-1", "a=file-disposition:timelen=30"}},
      {"location push with its feature, receiving, with a range",
       {0, false, false, false, {30}},
       {"loc.xml", PUSH_LOCATION, 300, 1, 300, 0, false, ""},
       "",
       true,
       {"m=message PORT TCP/MSRP *", std::string("a=accept-types:") + PUSH_LOCATION,
        std::string("a=accept-wrapped-types:") + PUSH_LOCATION, "a=recvonly", "a=setup:active",
        "a=path:PATH",
        std::string("a=file-selector:name:\"loc.xml\" type:") + PUSH_LOCATION + " size:300",
        "a=file-transfer-id:ft-key-1", "a=file-disposition:attachment", "a=file-range:1-300"}},
      {"location push without the feature; half a range is no range",
       {},
       {"loc.xml", PUSH_LOCATION, 300, 0, 300, 0, true, ""},
       "",
       true,
       {"m=message PORT TCP/MSRP *", std::string("a=accept-types:") + PUSH_LOCATION,
        "a=sendonly", "a=setup:active", "a=path:PATH",
        std::string("a=file-selector:name:\"loc.xml\" type:") + PUSH_LOCATION + " size:300",
        "a=file-transfer-id:ft-key-1", "a=file-disposition:attachment"}},
      {"TLS with MSRP-CEMA; a quote in the name is percent-encoded",
       {0, false, true, true, {}},
       {"say \"hi\".txt", "text/plain", 5, 0, 0, 0, true, ""},
       "",
       true,
       {"m=message PORT TCP/TLS/MSRP *", "a=accept-types:text/plain", "a=sendonly",
        "a=setup:active", "a=msrp-cema", "a=path:PATH",
        "a=file-selector:name:\"say %22hi%22.txt\" type:text/plain size:5",
        "a=file-transfer-id:ft-key-1", "a=file-disposition:attachment",
        "a=fingerprint:sha-1 FP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsrpHarness harness(c.setup);
    FTSdpCreator creator(harness.profile());
    auto request = Request(c.file);
    SdpContentsPtr offer = creator.CreateSdpInitialOffer(request.get(), c.active, c.icon);
    ASSERT_NE(offer, nullptr);
    // A copy, since the cases are constant and the fingerprint belongs to the harness made for
    // this row. The loop below puts it in place of the FP in the table.
    Strings expected = c.expected;
    for (std::string& line : expected) {
      if (line == "a=fingerprint:sha-1 FP") line = "a=fingerprint:sha-1 " + harness.Fingerprint();
    }
    EXPECT_EQ(MediumLines(*offer, c.setup.tls, MsrpHarness::IPV4), expected);
    // The session name is the third line, after v= and o=.
    EXPECT_EQ(Lines(*offer)[2], "s=DX VOIP");
  }
}

// A refusal is a null offer. No partly built SDP is returned, so callers have to check the pointer
// before using it.
TEST(FTSdpCreatorTest, RefusedOffers) {
  MsrpHarness harness;
  FTSdpCreator creator(harness.profile());
  // A line break in what the host names would add lines of its own to the SDP.
  for (const char* name : {"a\r\na=setup:passive", "a\nb", "x"}) {
    FileToOffer file{name, "text/plain", 1, 0, 0, 0, true, ""};
    // The name x is harmless and just marks the row in which the type is the bad value. The length
    // 12 is needed: ten letters, the zero byte and the x. Without it the string would end at the
    // zero byte and be a plain text/plain.
    if (std::string(name) == "x") file.type = std::string("text/plain\0x", 12);
    auto request = Request(file);
    EXPECT_EQ(creator.CreateSdpInitialOffer(request.get(), true, ""), nullptr) << name;
  }
  EXPECT_EQ(creator.CreateSdpInitialOffer(nullptr, true, ""), nullptr);
  MsrpHarness noCertificate;
  // Asks for TLS on a profile that was set up without it. A TLS offer carries the certificate's
  // fingerprint, so with no certificate there can be no offer.
  noCertificate.profile()->mMsrpTransType = "MSRPoTLS";
  FTSdpCreator tls(noCertificate.profile());
  auto request = Request({"a.txt", "text/plain", 1, 0, 0, 0, true, ""});
  EXPECT_EQ(tls.CreateSdpInitialOffer(request.get(), true, ""), nullptr);
}

// The answer states a range even when the offer had none. For a file of 500 bytes, 0 and 0 become
// 1-500, 5 and 100 stay, and 40 and 40 become 40-500, as an end that is not after the start is
// replaced by the size.
TEST(FTSdpCreatorTest, AnswersNameTheRange) {
  struct Case {
    const char* name;
    int rangeStart;
    int rangeEnd;
    // The answer mirrors the direction: an offer that only receives gets a=sendonly, any other
    // offer in the table gets a=recvonly.
    bool remoteRecvOnly;
    bool active;
    std::string direction;
    std::string setup;
    std::string range;
  };
  const std::vector<Case> cases = {
      {"offer without range takes the whole file", 0, 0, false, false, "a=recvonly",
       "a=setup:passive", "a=file-range:1-500"},
      {"offer that only receives is answered by the sender", 0, 0, true, true, "a=sendonly",
       "a=setup:active", "a=file-range:1-500"},
      {"offered range kept", 5, 100, false, false, "a=recvonly", "a=setup:passive",
       "a=file-range:5-100"},
      {"end not after the start gives the size", 40, 40, false, false, "a=recvonly",
       "a=setup:passive", "a=file-range:40-500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsrpHarness harness;
    FTSdpCreator creator(harness.profile());
    FtFileSelector selector;
    selector.mTransferId = "tid-7";
    selector.mFileName = "report.pdf";
    selector.mFileType = "application/pdf";
    // Also the end of the range when the offered end cannot be used.
    selector.mSize = 500;
    selector.mRangeStart = c.rangeStart;
    selector.mRangeEnd = c.rangeEnd;
    selector.mRecvOnly = c.remoteRecvOnly;
    // Set to show that an answer does not repeat the icon: the expected lines have no file-icon.
    selector.mIcon = "<not-answered@x>";
    SdpContentsPtr answer = creator.CreateSdpResponse(selector, c.active);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(MediumLines(*answer, false, MsrpHarness::IPV4),
              (Strings{"m=message PORT TCP/MSRP *", "a=accept-types:application/pdf", c.direction,
                       c.setup, "a=path:PATH",
                       "a=file-selector:name:\"report.pdf\" type:application/pdf size:500",
                       "a=file-transfer-id:tid-7", c.range}));
  }
}

// A received INVITE with the given body.
std::unique_ptr<resip::SipMessage> Invite(const std::string& contentType,
                                          const std::string& body) {
  // The least a request needs to be parsed: the mandatory headers, with the content headers added
  // after them to suit the case.
  std::string text =
      "INVITE sip:ue@192.0.2.10 SIP/2.0\r\n"
      "Via: SIP/2.0/TCP 203.0.113.5:5060;branch=z9hG4bK-ft1\r\n"
      "Max-Forwards: 70\r\n"
      "From: <sip:peer@example.org>;tag=p1\r\n"
      "To: <sip:ue@example.net>\r\n"
      "Call-ID: ft-1@203.0.113.5\r\n"
      "CSeq: 1 INVITE\r\n";
  // An empty type leaves the header out, which gives the INVITE without a body that one case
  // needs.
  if (!contentType.empty()) text += "Content-Type: " + contentType + "\r\n";
  // The length is taken from the body itself. A fixed number would cut the body short or announce
  // bytes that never come. The empty line after it ends the headers.
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return std::unique_ptr<resip::SipMessage>(resip::SipMessage::make(resip::Data(text)));
}

// Fixed session lines followed by the given medium lines, with CRLF after each. An empty list
// gives a valid SDP without media, which is used for the case where no media is found.
std::string SdpBody(const Strings& medium) {
  std::string body =
      "v=0\r\no=peer 1 1 IN IP4 203.0.113.5\r\ns=-\r\nc=IN IP4 203.0.113.5\r\nt=0 0\r\n";
  for (const std::string& line : medium) body += line + "\r\n";
  return body;
}

// Failing rows are checked as fully as the good ones. The transfer id is already filled in when
// the file-selector turns out to be bad or missing, so a result of -1 can come with a partly
// filled selector.
TEST(FTSdpCreatorTest, ReadingReceivedFileSelectors) {
  // The selector's state after the call, whatever the result. It is filled by position, the
  // strings first and then size, start, end and duration.
  struct Expect {
    std::string transferId, name, type, icon, iconName;
    int size, start, end, duration;
    bool recvOnly;
  };
  struct Case {
    const char* name;
    Strings attributes;
    int result;
    Expect expect;
  };
  const std::string id = "a=file-transfer-id:tid-1";
  // In "1-*" the star means the end of the file, so with size 500 the range ends at 500. In the
  // quoted name "size:9 type:x.txt" the words belong to the name, and the size is the 42 that
  // follows the closing quote. The icon name is the part of the content id before the @, or all of
  // it when there is none.
  const std::vector<Case> cases = {
      {"everything, range to the end",
       {id, "a=file-selector:name:\"my file.txt\" type:text/plain size:500",
        "a=file-icon:cid:icon1@example.com", "a=file-disposition:render timelen=30",
        "a=file-range:1-*", "a=recvonly"},
       0,
       {"tid-1", "my file.txt", "text/plain", "<icon1@example.com>", "icon1", 500, 1, 500, 30,
        true}},
      {"words inside the quoted name are the name's",
       {id, "a=file-selector:name:\"size:9 type:x.txt\" type:text/plain size:42",
        "a=file-range:10-20"},
       0,
       {"tid-1", "size:9 type:x.txt", "text/plain", "", "", 42, 10, 20, 0, false}},
      {"icon without @ names itself",
       {id, "a=file-selector:type:image/png size:7", "a=file-icon:cid:thumb", "a=sendonly"},
       0,
       {"tid-1", "KEEP", "image/png", "<thumb>", "thumb", 7, 0, 0, 0, false}},
      {"a range of one number is no range", {id, "a=file-selector:size:8", "a=file-range:5"}, 0,
       {"tid-1", "KEEP", "", "", "", 8, 0, 0, 0, false}},
      {"a range of three numbers is no range",
       {id, "a=file-selector:size:8", "a=file-range:1-2-3"}, 0,
       {"tid-1", "KEEP", "", "", "", 8, 0, 0, 0, false}},
      {"a range of words is no range", {id, "a=file-selector:size:8", "a=file-range:a-b"}, 0,
       {"tid-1", "KEEP", "", "", "", 8, 0, 0, 0, false}},
      {"unquoted name", {id, "a=file-selector:name:file.txt size:8"}, -1,
       {"tid-1", "KEEP", "", "", "", 0, 0, 0, 0, false}},
      {"name without its closing quote", {id, "a=file-selector:name:\"file.txt size:8"}, -1,
       {"tid-1", "KEEP", "", "", "", 0, 0, 0, 0, false}},
      {"no transfer id", {"a=file-selector:size:8"}, -1,
       {"", "KEEP", "", "", "", 0, 0, 0, 0, false}},
      {"no file selector", {id}, -1, {"tid-1", "KEEP", "", "", "", 0, 0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsrpHarness harness;
    FTSdpCreator creator(harness.profile());
    Strings medium = {"m=message 7000 TCP/MSRP *"};
    medium.insert(medium.end(), c.attributes.begin(), c.attributes.end());
    auto invite = Invite("application/sdp", SdpBody(medium));
    ASSERT_NE(invite, nullptr);
    FtFileSelector selector;
    // A marker that shows whether the name was written. It must survive when the file-selector has
    // no name and when the name is not properly quoted.
    selector.mFileName = "KEEP";
    EXPECT_EQ(creator.GetFileSelector(selector, invite.get()), c.result);
    EXPECT_EQ(selector.mTransferId, c.expect.transferId);
    EXPECT_EQ(selector.mFileName, c.expect.name);
    EXPECT_EQ(selector.mFileType, c.expect.type);
    EXPECT_EQ(selector.mIcon, c.expect.icon);
    EXPECT_EQ(selector.mIconName, c.expect.iconName);
    EXPECT_EQ(selector.mSize, c.expect.size);
    EXPECT_EQ(selector.mRangeStart, c.expect.start);
    EXPECT_EQ(selector.mRangeEnd, c.expect.end);
    EXPECT_EQ(selector.mTimeDuration, c.expect.duration);
    EXPECT_EQ(selector.mRecvOnly, c.expect.recvOnly);
  }
}

// The SDP may be the body itself or one part of a multipart body. Failures on the way to it give
// -1, and the log text tells a missing SDP from an SDP without media.
TEST(FTSdpCreatorTest, WhereTheSdpIs) {
  sdptest::LogAtDefaultLevel logs;
  MsrpHarness harness;
  FTSdpCreator creator(harness.profile());
  const std::string sdp =
      SdpBody({"m=message 7000 TCP/MSRP *", "a=file-transfer-id:tid-9",
               "a=file-selector:name:\"a.txt\" type:text/plain size:3"});
  // The SDP is the second part on purpose. The first part holds a text/plain header and blank
  // lines inside its own content, which must not be mistaken for the start of another part.
  const std::string multipart =
      "--b1\r\nContent-Type: message/cpim\r\n\r\nFrom: <sip:anonymous@anonymous.invalid>\r\n"
      "\r\nContent-Type: text/plain\r\n\r\nx\r\n--b1\r\nContent-Type: application/sdp\r\n\r\n" +
      sdp + "\r\n--b1--\r\n";
  struct Case {
    const char* name;
    std::string type;
    std::string body;
    int result;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"SDP body", "application/sdp", sdp, 0, nullptr},
      {"SDP part of a multipart body", "multipart/mixed;boundary=b1", multipart, 0, nullptr},
      {"no body", "", "", -1, "GetFileSelector(): no SDP found in incoming INVITE!"},
      {"no media", "application/sdp", SdpBody({}), -1,
       "GetFileSelector(): no media found in SDP contents!"},
      {"body that does not parse", "application/sdp", "v=0\r\no=broken\r\n", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ring is shared by the rows, so a message from an earlier failure must not be found in a
    // later one.
    platform::logring::Clear();
    auto invite = Invite(c.type, c.body);
    ASSERT_NE(invite, nullptr);
    FtFileSelector selector;
    EXPECT_EQ(creator.GetFileSelector(selector, invite.get()), c.result);
    // The name proves that the right part was read. After a failure there is no name to compare.
    if (c.result == 0) {
      EXPECT_EQ(selector.mFileName, "a.txt");
    }
    if (c.log) {
      EXPECT_TRUE(platform::logring::Contains(c.log));
    }
  }
  FtFileSelector selector;
  // A null message is an ordinary failure, not a crash.
  EXPECT_EQ(creator.GetFileSelector(selector, nullptr), -1);
}

// Writer and reader have to agree on quoting and on the icon: the name contains a space, and the
// content id goes out bare but is read back in angle brackets.
TEST(FTSdpCreatorTest, OfferReadsBackAsItsSelector) {
  MsrpHarness harness({0, false, false, false, {}});
  FTSdpCreator creator(harness.profile());
  SdpContentsPtr offer = creator.CreateSdp("holiday photo.jpg", "image/jpeg", "tid-42", 123456,
                                           false, 0, 0, "attachment", "", true,
                                           "thumb@example.com", "");
  ASSERT_NE(offer, nullptr);
  // Goes through the text of the offer instead of handing over the object, so the written form is
  // what gets parsed.
  auto invite = Invite("application/sdp", offer->getBodyData().str());
  FtFileSelector selector;
  // Stops here on failure, because the selector's values mean little when reading did not succeed.
  ASSERT_EQ(creator.GetFileSelector(selector, invite.get()), 0);
  EXPECT_EQ(selector.mTransferId, "tid-42");
  EXPECT_EQ(selector.mFileName, "holiday photo.jpg");
  EXPECT_EQ(selector.mFileType, "image/jpeg");
  EXPECT_EQ(selector.mSize, 123456);
  EXPECT_EQ(selector.mIcon, "<thumb@example.com>");
  EXPECT_EQ(selector.mIconName, "thumb");
  EXPECT_TRUE(selector.mRecvOnly);
}

TEST(FTSdpCreatorTest, OptionsMedium) {
  // There is no profile behind this creator, so building the OPTIONS medium must not read one.
  // Port 0 fits this, as the medium describes abilities and opens no session.
  FTSdpCreator creator(nullptr);
  resip::SdpContents sdp;
  sdp.session().addMedium(creator.CreateMediumForOptions200OK());
  const Strings lines = Lines(sdp);
  // The medium is the last thing in the SDP and has exactly four lines, so the tail skips the
  // session lines before it. A line more or less in the medium shifts the tail and fails the
  // comparison.
  const Strings tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (Strings{"m=message 0 TCP/MSRP *",
                           "a=accept-types:text/plain text/html image/jpeg image/gif image/bmp "
                           "image/png",
                           "a=file-selector", "a=max-size:4096"}));
}

}  // namespace
