/*
 * Exercises CpimWrapper in both directions: composing CPIM text from outgoing request records, and
 * reading values back out of such text. The compose tests fill a record, give the wrapper its
 * address with the from and to URIs, and check what EncodeHeaders or EncodeContents returns;
 * several then feed that text to a second wrapper to show that it parses. The parse tests start
 * from literal text or from a file on disk. Literals are mostly written with bare newlines and
 * passed through Crlf, because the envelope's lines end in CRLF.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "MessagingTestUtil.h"
#include "messaging/CpimWrapper.h"
#include "resip/stack/CpimContents.h"
#include "runtime/records/MessagingRecords.h"
#include "tests/support/TempDir.h"
#include "tests/xml/XmlTestUtil.h"

using msgtest::Crlf;
using Statuses = std::set<cpmim::ImNotificationStatus>;

namespace {

// The 5 is the length of "hello", the body ChatMessage sets, so the two have to change together.
const std::string kMimeTail = "Content-Length: 5\n\nhello";

// Baseline record that the tests adjust field by field. The disposition key is lower case here,
// while the composed line reads "imdn.Disposition-Notification".
ImMessage ChatMessage() {
  ImMessage m;
  m.mFromDisplayName = "Alice";
  m.mBody = "hello";
  m.mContentType = "text/plain;charset=UTF-8";
  m.mMessageId = "m1";
  m.mDateTime = "2024-05-01T10:00:00.000Z";
  m.mHeaders["imdn.disposition-notification"] = "positive-delivery, display";
  return m;
}

}  // namespace

// The text of each kind of outgoing message, byte for byte.
TEST(CpimComposeTest, EachOutgoingKindWritesItsEnvelope) {
  ImMessage chat = ChatMessage();
  // Each recipient gets its own cc line, and every line but the last ends in a semicolon: c1 and
  // c2 carry one, c3 does not.
  chat.mList = {"sip:c1@x", "sip:c2@x", "sip:c3@x"};
  CpimWrapper chatCpim(&chat, "sip:a@x", "sip:b@x");
  EXPECT_EQ(chatCpim.EncodeContents().str(),
            Crlf("From: \"Alice\"<sip:a@x>\n"
                 "To: <sip:b@x>\n"
                 "DateTime: 2024-05-01T10:00:00.000Z\n"
                 "cc: <sip:c1@x>;\n"
                 "cc: <sip:c2@x>;\n"
                 "cc: <sip:c3@x>\n"
                 "NS: imdn <urn:ietf:params:imdn>\n"
                 "imdn.Message-ID: m1\n"
                 "imdn.Disposition-Notification: positive-delivery, display\n"
                 "\n"
                 "Content-type: text/plain;charset=UTF-8\n" +
                 kMimeTail));

  RequestSendImSlmMessage slm(1, 1);
  slm.mMessage = ChatMessage();
  // Without the header entry the Disposition-Notification line disappears, but the imdn namespace
  // and Message-ID lines stay. The display name "Alice" is still set in the inner message, yet the
  // From line expected for this kind has no name, and a Content-Disposition line is added.
  slm.mMessage.mHeaders.clear();
  CpimWrapper slmCpim(&slm, "sip:a@x", "sip:b@x");
  EXPECT_EQ(slmCpim.EncodeContents().str(),
            Crlf("From: <sip:a@x>\n"
                 "To: <sip:b@x>\n"
                 "DateTime: 2024-05-01T10:00:00.000Z\n"
                 "NS: imdn <urn:ietf:params:imdn>\n"
                 "imdn.Message-ID: m1\n"
                 "\n"
                 "Content-type: text/plain;charset=UTF-8\n"
                 "Content-Disposition: inline\n" +
                 kMimeTail));

  RequestSendImComposingStatus composing(1, 1);
  composing.mStatus.mActive = true;
  composing.mStatus.mRefresh = 60;
  // The display name comes from the fourth constructor argument here, since this test sets none in
  // the record.
  CpimWrapper composingCpim(&composing, "sip:a@x", "sip:b@x", "Al");
  const std::string composingText = composingCpim.EncodeContents().str();
  // Only the head is compared byte for byte; it has no DateTime or imdn lines. The XML is checked
  // by fragments, so its layout and other elements may change without breaking the test.
  const std::string composingHead = Crlf(
      "From: \"Al\"<sip:a@x>\n"
      "To: <sip:b@x>\n"
      "\n"
      "Content-type: application/im-iscomposing+xml\n");
  EXPECT_EQ(composingText.substr(0, composingHead.size()), composingHead);
  EXPECT_NE(composingText.find("<state>active</state>"), std::string::npos);
  EXPECT_NE(composingText.find("<refresh>60</refresh>"), std::string::npos);

  // mStr3 ends up in Content-type, mStr7 in imdn.Message-ID and mStr8 in DateTime. No content is
  // supplied, so the text stops after a Content-Length of 0 and the blank line.
  FtPayload ft;
  ft.mStr3 = "image/jpeg";
  ft.mStr7 = "f1";
  ft.mStr8 = "2024-05-01T10:00:01.000Z";
  ft.mHeaders["imdn.disposition-notification"] = "display";
  CpimWrapper ftCpim(&ft, "sip:a@x", "sip:b@x");
  EXPECT_EQ(ftCpim.EncodeContents().str(),
            Crlf("From: <sip:a@x>\n"
                 "To: <sip:b@x>\n"
                 "DateTime: 2024-05-01T10:00:01.000Z\n"
                 "NS: imdn <urn:ietf:params:imdn>\n"
                 "imdn.Message-ID: f1\n"
                 "imdn.Disposition-Notification: display\n"
                 "\n"
                 "Content-type: image/jpeg\n"
                 "Content-Length: 0\n"
                 "\n"));
}

// The message id in the record names the message being reported on, so it belongs in the IMDN
// document, while the envelope gets a generated id of its own. That id can't be predicted, so the
// test parses the text and checks its parts instead of comparing the whole.
TEST(CpimComposeTest, NotificationCarriesAFreshIdItsRoutesAndTheImdnDocument) {
  RequestSendImNotiStatus noti(1, 1);
  noti.mMessageId = "orig-7";
  noti.mDateTime = "2024-05-01T10:00:02.000Z";
  noti.mStatus = cpmim::DISPLAY;
  noti.mRecRoutes = {ImdnRecRoute{"", "<sip:as1.example.com;lr>"}};
  CpimWrapper a(&noti, "sip:anonymous@anonymous.invalid", "sip:b@x");
  // A second wrapper over the same record shows that the id is made per wrapper and not derived
  // from the record.
  CpimWrapper b(&noti, "sip:anonymous@anonymous.invalid", "sip:b@x");
  const std::string text = a.EncodeContents().str();

  CpimWrapper parsed{resip::Data(text)};
  const std::string id = parsed.Header("imdn.Message-ID");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_NE(id, CpimWrapper(resip::Data(b.EncodeContents())).Header("imdn.Message-ID"));
  // The doubled newline in the pattern also pins the route as the last line of the CPIM block.
  EXPECT_NE(text.find(Crlf("imdn.IMDN-Route: <sip:as1.example.com;lr>\n\n")), std::string::npos);
  EXPECT_EQ(parsed.GetContentType(), "message/imdn+xml");
  EXPECT_EQ(parsed.Header("Content-Disposition"), "notification");
  EXPECT_EQ(parsed.Header("DateTime"), noti.mDateTime);
  // Compared with the parsed body's size, because the length of the generated document is not
  // fixed by this test.
  EXPECT_EQ(parsed.Header("Content-Length"), std::to_string(parsed.GetBody().size()));
  auto decoded = parsed.DecodeImdnPayload();
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded.front().mMessageId, "orig-7");
  EXPECT_EQ(decoded.front().mStatuses, Statuses{cpmim::DISPLAY});
}

// The output order is fixed and does not follow the request: "display, interworking,
// positive-delivery" comes out with positive-delivery first. A request holding only
// negative-delivery, or nothing, must produce no line at all rather than an empty one.
TEST(CpimComposeTest, DispositionNamesAreWrittenInOrderAndUnknownOnesSkipped) {
  struct Case {
    const char* requested;
    const char* line;  // empty: no line
  } cases[] = {
      {"display, interworking, positive-delivery",
       "imdn.Disposition-Notification: positive-delivery, display, interworking"},
      {"display", "imdn.Disposition-Notification: display"},
      {"negative-delivery", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    ImMessage m = ChatMessage();
    m.mHeaders["imdn.disposition-notification"] = c.requested;
    const std::string text = CpimWrapper(&m, "sip:a@x", "sip:b@x").EncodeHeaders().str();
    if (*c.line) {
      // The CRLF in the pattern anchors the end of the line, so the "display" case would fail if
      // another name were written after it.
      EXPECT_NE(text.find(std::string(c.line) + "\r\n"), std::string::npos) << c.requested;
    } else {
      EXPECT_EQ(text.find("Disposition-Notification"), std::string::npos) << c.requested;
    }
  }
}

// Which carrier lines appear depends on the profile's mMno together with the record's content type
// and extra flag. Cases 4 and 6 differ only in mMno, yet 4 expects the rcs and Korea-RCS lines and
// 6 expects neither.
TEST(CpimComposeTest, CarrierLinesFollowTheProfilesOperator) {
  auto profile = xmltest::MakeProfile("sip:a@x");
  profile->mCurPani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=1";
  struct Case {
    int mno;
    const char* contentType;
    bool extra;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {1, "text/plain", false,
       {"NS: MyFeatures <mailto:", "MyFeatures.PANI: 3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=1\r\n"},
       {"DeviceInfo"}},
      {2, "text/plain", false, {"NS: DeviceInfo <mailto:", "DeviceInfo.deviceName: phone-1\r\n"},
       {"MyFeatures", "Korea-RCS"}},
      {4, "application/vnd.gsma.rcs-ft-http+xml", true,
       {"NS: rcs <http", "rcs.FtHttpType: extra\r\n", "NS: Korea-RCS <http",
        "Korea-RCS.TextType: emoticon\r\n"},
       {"DeviceInfo"}},
      {5, "text/plain", true, {"Korea-RCS.TextType: emoticon\r\n"}, {"rcs.FtHttpType"}},
      {6, "application/vnd.gsma.rcs-ft-http+xml", true, {}, {"rcs.FtHttpType", "Korea-RCS"}},
      {7, "text/plain", false, {}, {"MyFeatures", "DeviceInfo", "Korea-RCS", "NS: rcs"}},
  };
  for (const Case& c : cases) {
    ImMessage m = ChatMessage();
    m.mContentType = c.contentType;
    m.mDeviceName = "phone-1";
    m.mStr4 = "emoticon";
    m.mFlag1 = c.extra;
    CpimWrapper cpim(&m, "sip:a@x", "sip:b@x");
    // This first call runs before a profile is attached. The later call on the same wrapper can
    // show carrier lines because EncodeHeaders builds its text anew each time.
    EXPECT_EQ(cpim.EncodeHeaders().str().find("NS: MyFeatures"), std::string::npos)
        << "no profile, no carrier line";
    profile->mMno = ImsUserProfile::MNO(c.mno);
    cpim.mProfile = profile.get();
    const std::string text = cpim.EncodeHeaders().str();
    // Cuts the text at the first blank line, leaving out the MIME headers. Adding 2 keeps the CRLF
    // of the last header line: for "A: 1\r\n\r\n" the search gives 4 and the block is the first 6
    // characters, so patterns ending in CRLF still match there.
    const std::string cpimBlock = text.substr(0, text.find("\r\n\r\n") + 2);
    for (const std::string& p : c.present) {
      EXPECT_NE(cpimBlock.find(p), std::string::npos) << c.mno << " " << p;
    }
    // Unwanted names are searched for in the whole text, so they may not turn up among the MIME
    // headers either.
    for (const std::string& a : c.absent) {
      EXPECT_EQ(text.find(a), std::string::npos) << c.mno << " " << a;
    }
    // What we write, we read back: the carrier values survive a parse.
    CpimWrapper parsed{resip::Data(text)};
    if (c.mno == 2) {
      EXPECT_EQ(parsed.GetDeviceName(), "phone-1");
    }
    if (c.mno == 4) {
      EXPECT_TRUE(parsed.IsFtExtra());
    }
  }
}

// Content-Length is the bytes that follow: the text's, a file's sent part, or 0.
TEST(CpimComposeTest, ContentLengthIsWhatTheTextCarries) {
  zeltest::TempDir dir;
  const std::string path = dir.Write("photo.jpg", std::string("0123456789abcdef"));

  RequestSlmSendFile whole(1, 1);
  whole.mPayload.mStr1 = "photo.jpg";
  whole.mPayload.mStr2 = path;
  whole.mPayload.mStr3 = "image/jpeg";
  whole.mFileSize = 16;
  whole.mMessageId = "s1";
  CpimWrapper wholeCpim(&whole, "sip:a@x", "sip:b@x");
  EXPECT_EQ(wholeCpim.EncodeContents().str(),
            Crlf("From: <sip:a@x>\nTo: <sip:b@x>\nNS: imdn <urn:ietf:params:imdn>\n"
                 "imdn.Message-ID: s1\n\nContent-type: image/jpeg\n"
                 "Content-Disposition: attachment\nContent-Length: 16\n\n") +
                "0123456789abcdef");

  RequestSlmSendFile part(1, 1);
  part.mPayload = whole.mPayload;
  part.mFileSize = 16;
  // With 6 of 16 bytes unsent, the part to send is the first 10 bytes, "0123456789", and
  // Content-Length has to say 10.
  part.mFileUnsentSize = 6;
  CpimWrapper partCpim(&part, "sip:a@x", "sip:b@x");
  const std::string partText = partCpim.EncodeContents().str();
  EXPECT_NE(partText.find("Content-Length: 10\r\n\r\n0123456789"), std::string::npos);
  // Checking the tail as well proves that nothing of the remaining "abcdef" follows the sent part.
  EXPECT_EQ(partText.substr(partText.size() - 10), "0123456789");
  EXPECT_FALSE(partCpim.IsContentMissing());

  RequestSlmSendFile missing(1, 1);
  missing.mPayload = whole.mPayload;
  missing.mPayload.mStr2 = dir.path() + "/absent.jpg";
  // The header length is taken from the record even though the file does not exist. The absence is
  // reported through IsContentMissing, which is checked after EncodeContents has run.
  missing.mFileSize = 1234;
  CpimWrapper missingCpim(&missing, "sip:a@x", "sip:b@x");
  EXPECT_NE(missingCpim.EncodeHeaders().str().find("Content-Length: 1234\r\n"), std::string::npos);
  missingCpim.EncodeContents();
  EXPECT_TRUE(missingCpim.IsContentMissing());

  // An empty body must still give an explicit Content-Length of 0, here also with an empty
  // recipient URI.
  ImMessage empty = ChatMessage();
  empty.mBody.clear();
  EXPECT_NE(CpimWrapper(&empty, "sip:a@x", "").EncodeHeaders().str().find("Content-Length: 0\r\n"),
            std::string::npos);
}

TEST(CpimComposeTest, EncodingIsFrozenAtFirstUseAndRoundTrips) {
  ImMessage m = ChatMessage();
  m.mList = {"sip:c1@x", "sip:c2@x"};
  CpimWrapper cpim(&m, "sip:a@x", "sip:b@x");
  const std::string first = cpim.EncodeContents().str();
  auto profile = xmltest::MakeProfile("sip:a@x");
  profile->mMno = ImsUserProfile::MNO(1);
  // Attaching the profile after the first EncodeContents separates the two calls: EncodeHeaders
  // picks up the carrier line, while EncodeContents and GetCpimContents keep returning the text
  // fixed at first use.
  cpim.mProfile = profile.get();
  EXPECT_NE(cpim.EncodeHeaders().str().find("MyFeatures.PANI"), std::string::npos);
  EXPECT_EQ(cpim.EncodeContents().str(), first);
  EXPECT_EQ(cpim.GetCpimContents()->getBodyData().str(), first);

  CpimWrapper parsed{resip::Data(first)};
  EXPECT_TRUE(parsed.IsWellFormed());
  EXPECT_EQ(parsed.Header("From"), "\"Alice\"<sip:a@x>");
  EXPECT_EQ(parsed.Header("To"), "<sip:b@x>");
  EXPECT_EQ(parsed.Header("imdn.Message-ID"), "m1");
  EXPECT_EQ(parsed.GetNotifications(), (Statuses{cpmim::POSITIVE_DELIVERY, cpmim::DISPLAY}));
  EXPECT_EQ(parsed.GetCcReceivers(), m.mList);
  // The type was written as "text/plain;charset=UTF-8", so the match has to ignore both letter
  // case and parameters.
  EXPECT_TRUE(parsed.CheckContentType("TEXT/PLAIN"));
  EXPECT_EQ(parsed.GetBody().str(), "hello");
}

TEST(CpimParseTest, DerivedValuesAndContentQueries) {
  // The rows cover edge cases in turn. Names such as negative-delivery and processing add nothing
  // to the set. Content-Disposition matches despite its capital, the space and the filename
  // parameter. One cc line may hold several URIs, but an entry without angle brackets is dropped,
  // and "text/plainx" must not pass as "text/plain". In the last row an upper-case IMDN prefix
  // yields no notifications, and a second space before the type makes the check fail.
  struct Case {
    const char* headers;  // CPIM block lines after the imdn NS line
    const char* mime;     // MIME block lines
    Statuses notifications;
    std::vector<std::string> cc;
    bool attachment;
    bool plain;
  } cases[] = {
      {"imdn.Disposition-Notification: positive-delivery, display\n", "Content-Type: text/plain\n",
       {cpmim::POSITIVE_DELIVERY, cpmim::DISPLAY}, {}, false, true},
      {"imdn.Disposition-Notification: negative-delivery, processing\n",
       "Content-Type: Text/Plain; charset=UTF-8\nContent-Disposition: Attachment ; filename=a\n",
       {}, {}, true, true},
      {"cc: <sip:c1@x>;<sip:c2@x>\ncc: <sip:c3@x>;\ncc: sip:none@x\n",
       "Content-Type: text/plainx\nContent-Disposition: inline\n", {},
       {"sip:c1@x", "sip:c2@x", "sip:c3@x"}, false, false},
      {"IMDN.Disposition-Notification: display\n", "Content-Type:  text/plain\n", {}, {}, false,
       false},
  };
  for (const Case& c : cases) {
    // Each row's strings end in a newline, so the one added after them forms the blank line that
    // closes the block.
    CpimWrapper cpim{resip::Data(Crlf(std::string("From: <sip:a@x>\nNS: imdn <urn:ietf:params:imdn>\n") +
                                      c.headers + "\n" + c.mime + "\nbody"))};
    EXPECT_EQ(cpim.GetNotifications(), c.notifications) << c.headers;
    EXPECT_EQ(cpim.GetCcReceivers(), c.cc) << c.headers;
    EXPECT_EQ(cpim.IsAttachment(), c.attachment) << c.mime;
    EXPECT_EQ(cpim.CheckContentType("text/plain"), c.plain) << c.mime;
  }
}

TEST(CpimParseTest, FileHeadersAreReadUpToTheContent) {
  zeltest::TempDir dir;
  const std::string content = "\x01\x02binary\r\n";
  // The header text is deliberately uneven: a leading blank line, spaces around the id, no space
  // after a colon, and a line without a colon. None of these may stop the reading or shift the
  // returned position.
  const std::string file =
      "\r\n"
      "From: <sip:a@x>\r\n"
      "NS: imdn <urn:ietf:params:imdn>\r\n"
      "imdn.Message-ID:   s9  \r\n"
      "imdn.Disposition-Notification:positive-delivery\r\n"
      "no-colon-line\r\n"
      "NS: Korea-RCS <http://k>\r\n"
      "Korea-RCS.ReliableMessageOption: yes\r\n"
      "\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment\r\n"
      "\r\n" +
      content;
  const std::string path = dir.Write("slm.cpim", file);
  CpimWrapper cpim;
  const int pos = cpim.BuildHeadersFromFile(path);
  // The result is the offset of the first content byte, just past the blank line that ends the
  // MIME headers.
  ASSERT_EQ(pos, static_cast<int>(file.size() - content.size()));
  EXPECT_EQ(cpim.Header("imdn.message-id"), "s9");
  EXPECT_EQ(cpim.GetNotifications(), Statuses{cpmim::POSITIVE_DELIVERY});
  EXPECT_EQ(cpim.GetReliableMessage(), "yes");
  EXPECT_TRUE(cpim.IsAttachment());
  // The content is left in the file; only the headers are loaded.
  EXPECT_TRUE(cpim.GetBody().empty());

  CpimWrapper none;
  EXPECT_EQ(none.BuildHeadersFromFile(dir.path() + "/absent"), -1);
  // Headers only, no MIME block: the stream runs out.
  CpimWrapper cut;
  EXPECT_EQ(cut.BuildHeadersFromFile(dir.Write("cut.cpim", std::string("From: <sip:a@x>\r\n"))), -1);
  // A return of -1 does not discard what was read before the stream ended.
  EXPECT_EQ(cut.Header("From"), "<sip:a@x>");
}
