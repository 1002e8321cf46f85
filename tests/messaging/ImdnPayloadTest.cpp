/*
 * Drives CpimWrapper in both directions of an imdn XML document. Encoding fills a fresh wrapper,
 * whose body text is then searched piece by piece. Decoding starts from text built by Imdn and
 * Wrap and compares the returned list, one ImdnData per document, with a table. The last test
 * covers input that throws instead of giving an empty record.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MessagingTestUtil.h"
#include "messaging/CpimWrapper.h"
#include "rutil/ParseException.h"
#include "rutil/Data.h"
#include "tests/xml/XmlTestUtil.h"

using msgtest::Crlf;
using Statuses = std::set<cpmim::ImNotificationStatus>;

namespace {

std::string Imdn(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>id-1</message-id>"
         "<datetime>2024-05-01T10:00:00Z</datetime>" +
         inner + "</imdn>";
}

// Only the headers pass through Crlf; content is appended as given, so text that already has CR LF
// is not converted twice. The mime argument must end with a newline, because the one added here
// forms the empty line that closes the MIME headers.
CpimWrapper Wrap(const std::string& mime, const std::string& content) {
  return CpimWrapper(resip::Data(Crlf("From: <sip:a@x>\n\n" + mime + "\n") + content));
}

}  // namespace

TEST(ImdnPayloadTest, EncodeWritesOneNotificationInOrder) {
  struct Case {
    cpmim::ImNotificationStatus status;
    const char* recipient;
    std::vector<std::string> inOrder;
    const char* absent;
  } cases[] = {
      {cpmim::POSITIVE_DELIVERY, "",
       {"<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\">", "<message-id>m&amp;1</message-id>",
        "<datetime>dt</datetime>", "<delivery-notification>", "<status>", "<delivered/>"},
       "original-recipient-uri"},
      {cpmim::DISPLAY, "sip:b@x",
       {"<message-id>", "<datetime>", "<original-recipient-uri>sip:b@x</original-recipient-uri>",
        "<display-notification>", "<status>", "<displayed/>"},
       "delivery"},
      {cpmim::INTERWORKING_SMS, "", {"<message-id>", "<datetime>"}, "notification>"},
  };
  for (const Case& c : cases) {
    CpimWrapper cpim;
    cpim.EncodeImdnPayload("m&1", "dt", c.status, c.recipient);
    const std::string doc = cpim.GetBody().str();
    size_t at = 0;
    for (const std::string& piece : c.inOrder) {
      size_t found = doc.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << " in\n" << doc;
      // Searching on from the end of the match enforces the order: a piece of 23 characters found
      // at 100 moves the search to 123. The assertion above must stop first, since npos plus a
      // size wraps to a small offset.
      at = found + piece.size();
    }
    EXPECT_EQ(doc.find(c.absent), std::string::npos) << doc;
    zeltest::ExpectXmllintClean(doc);
  }
}

TEST(ImdnPayloadTest, DecodeReadsEveryDocumentOfTheContent) {
  const std::string delivered =
      Imdn("<delivery-notification><status><delivered/></status></delivery-notification>");
  const std::string both = Imdn(
      "<delivery-notification><status><delivered/></status></delivery-notification>"
      "<display-notification><status><displayed/></status></display-notification>");
  const std::string legacy = Imdn(
      "<interworking-notification><status><legacy-sms/><legacy-mms/></status>"
      "</interworking-notification>");
  const std::string failed =
      Imdn("<delivery-notification><status><failed/></status></delivery-notification>");
  // Three parts give two results: the middle one starts with an empty line, so it has no headers
  // and no type, and is passed over.
  const std::string multipart = Crlf(
      "--b1\nContent-Type: message/imdn+xml\n\n" + delivered +
      "\n--b1\n\nno type here\n--b1\nContent-Type: message/imdn+xml\n\n" + both + "\n--b1--\n");

  struct Case {
    const char* name;
    std::string mime;
    std::string content;
    // One pair per document, in order. Content that is not XML still gives one record, with an
    // empty id; a foreign status keeps the id and leaves the set empty.
    std::vector<std::pair<std::string, Statuses>> expected;
  } cases[] = {
      {"single", "Content-type: message/imdn+xml\n", delivered, {{"id-1", {cpmim::POSITIVE_DELIVERY}}}},
      {"both", "Content-type: message/imdn+xml\n", both,
       {{"id-1", {cpmim::POSITIVE_DELIVERY, cpmim::DISPLAY}}}},
      {"legacy", "Content-type: message/imdn+xml\n", legacy,
       {{"id-1", {cpmim::INTERWORKING_SMS, cpmim::INTERWORKING_MMS}}}},
      {"foreign status", "Content-type: message/imdn+xml\n", failed, {{"id-1", {}}}},
      {"base64", "Content-type: message/imdn+xml\nContent-Transfer-Encoding: BASE64\n",
       resip::Data(both).base64encode().str(), {{"id-1", {cpmim::POSITIVE_DELIVERY, cpmim::DISPLAY}}}},
      {"not xml", "Content-type: message/imdn+xml\n", "<<not xml", {{"", {}}}},
      {"multipart", "Content-type: multipart/mixed;boundary=b1\n", multipart,
       {{"id-1", {cpmim::POSITIVE_DELIVERY}}, {"id-1", {cpmim::POSITIVE_DELIVERY, cpmim::DISPLAY}}}},
  };
  for (const Case& c : cases) {
    std::list<ImdnData> out = Wrap(c.mime, c.content).DecodeImdnPayload();
    // A mismatch must end the test here, because the loop below advances the iterator once per
    // expected entry without looking for the end.
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    auto it = out.begin();
    for (const auto& e : c.expected) {
      EXPECT_EQ(it->mMessageId, e.first) << c.name;
      EXPECT_EQ(it->mDateTime, e.first.empty() ? "" : "2024-05-01T10:00:00Z") << c.name;
      EXPECT_EQ(it->mStatuses, e.second) << c.name;
      EXPECT_TRUE(it->mRecRoutes.empty());
      ++it;
    }
  }
}

// Wrapping and decoding share one statement, so these checks do not show which of the two throws.
TEST(ImdnPayloadTest, UnreadableContentTypeOrMultipartThrowsTheParseError) {
  EXPECT_THROW(Wrap("Content-type: \n", "x").DecodeImdnPayload(), resip::ParseException);
  EXPECT_THROW(Wrap("Content-type: multipart/mixed;boundary=b1\n", "no delimiter at all")
                   .DecodeImdnPayload(),
               resip::ParseException);
}
