/*
 * Checks that a header value which fails to parse keeps failing in the same way, and is still
 * written out as received, until a new value replaces it. A table gives a bad and a good text per
 * header; of() hides the concrete type behind std::function members, so one loop can read, write,
 * copy and assign every row through LazyParser. failureOf() turns a ParseException into text that
 * can be compared. The second test repeats the idea inside a whole INVITE, which is encoded,
 * validated and then repaired through references into the message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CategoryTestUtil.h"
#include "SipTestUtil.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Auth.h"
#include "resip/stack/CSeqCategory.h"
#include "resip/stack/ExpiresCategory.h"
#include "resip/stack/Helper.h"
#include "resip/stack/Mime.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/Token.h"
#include "resip/stack/UInt32Category.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Via.h"
#include "rutil/ParseException.h"

using resip::Data;
using resip::Headers;
using resip::LazyParser;
using resip::ParseException;

namespace
{

// A header value as received, read through the class's own accessors.
struct Value
{
   // Sole owner of the value, which makes Value movable but not copyable.
   std::unique_ptr<LazyParser> object;
   std::function<Data(const LazyParser&)> read;   // through a const accessor
   std::function<void(LazyParser&)> write;        // through a non-const accessor
   // Target first, source second. Both must be of the type the row was built for.
   std::function<void(LazyParser&, const LazyParser&)> assign;
   std::function<std::unique_ptr<LazyParser>(const LazyParser&)> copy;
};

// Holds a factory rather than a finished value, so the test can build several independent objects
// from one row.
struct Row
{
   const char* name;
   std::function<Value(const char*)> make;
   // Reading this text must throw, and encoding must give it back byte for byte.
   const char* bad;
   const char* good;
   const char* goodRead;  // what the read gives for the good value
};

// T has to be named by the caller, while Read and Write are deduced from the lambdas. The casts
// below are static and unchecked, so a Value's functions may be handed only objects made with the
// same T.
template <class T, class Read, class Write>
std::function<Value(const char*)> of(Headers::Type type, Read read, Write write)
{
   // Captures by copy, because the returned function lives on in kRows long after this call has
   // ended.
   return [=](const char* text) {
      Value v;
      v.object = zeltest::received<T>(text, type);
      // The cast to const T& picks the const accessor overloads; the write below casts to T& to
      // reach the non-const ones.
      v.read = [read](const LazyParser& p) { return Data(read(static_cast<const T&>(p))); };
      v.write = [write](LazyParser& p) { write(static_cast<T&>(p)); };
      v.assign = [](LazyParser& to, const LazyParser& from) {
         static_cast<T&>(to) = static_cast<const T&>(from);
      };
      v.copy = [](const LazyParser& p) {
         return std::unique_ptr<LazyParser>(new T(static_cast<const T&>(p)));
      };
      return v;
   };
}

// The failure's message and context, or "none" when the call did not throw.
Data failureOf(const std::function<void()>& access)
{
   // Other exception types pass through and fail the test, so a wrong kind of error can't be
   // mistaken for the expected one.
   try
   {
      access();
   }
   catch (const ParseException& e)
   {
      return e.getMessage() + " | " + e.getContext();
   }
   return "none";
}

// Each bad text breaks at a different point: an unclosed bracket, quote or comment, a port that is
// not a number, a missing subtype. In the Expires row 99999999999 exceeds 4294967295, the largest
// 32-bit unsigned value. A new row needs a read that touches a parsed field, or the bad text would
// go unnoticed.
const Row kRows[] = {
   {"NameAddr (From)",
    of<resip::NameAddr>(
       Headers::From, [](const resip::NameAddr& n) { return n.uri().host(); },
       [](resip::NameAddr& n) { n.displayName() = "x"; }),
    "<sip:alice@example.com", "<sip:bob@example.net>;tag=1", "example.net"},
   {"NameAddr (Contact)",
    of<resip::NameAddr>(
       Headers::Contact, [](const resip::NameAddr& n) { return n.uri().user(); },
       [](resip::NameAddr& n) { n.param(resip::p_expires) = 5; }),
    "\"Alice <sip:a@h>", "<sip:carol@h:5060>;expires=30", "carol"},
   {"Via",
    of<resip::Via>(
       Headers::Via, [](const resip::Via& v) { return v.sentHost(); },
       [](resip::Via& v) { v.param(resip::p_received) = "10.0.0.1"; }),
    "SIP/2.0/UDP h:abc;branch=z9hG4bK1", "SIP/2.0/TCP 192.0.2.4:5070;branch=z9hG4bK2",
    "192.0.2.4"},
   {"Token (Event)",
    of<resip::Token>(
       Headers::Event, [](const resip::Token& t) { return t.value(); },
       [](resip::Token& t) { t.value() = "x"; }),
    "presence;id=\"open", "reg;id=7", "reg"},
   {"ExpiresCategory (Expires)",
    of<resip::ExpiresCategory>(
       Headers::Expires,
       [](const resip::ExpiresCategory& e) { return Data(e.value()); },
       [](resip::ExpiresCategory& e) { e.value() = 1; }),
    "99999999999;refresher=uac", "3600", "3600"},
   {"UInt32Category (Max-Forwards)",
    of<resip::UInt32Category>(
       Headers::MaxForwards,
       [](const resip::UInt32Category& u) { return Data(u.value()); },
       [](resip::UInt32Category& u) { u.value() = 1; }),
    "70 (unterminated", "70", "70"},
   {"Mime (Content-Type)",
    of<resip::Mime>(
       Headers::ContentType, [](const resip::Mime& m) { return m.subType(); },
       [](resip::Mime& m) { m.type() = "text"; }),
    "application", "application/sdp", "sdp"},
   {"CSeq",
    of<resip::CSeqCategory>(
       Headers::CSeq,
       [](const resip::CSeqCategory& c) { return Data(c.sequence()) + " " + c.unknownMethodName(); },
       [](resip::CSeqCategory& c) { c.sequence() = 9; }),
    "one INVITE", "314 INVITE", "314 INVITE"},
   {"Auth (WWW-Authenticate)",
    of<resip::Auth>(
       Headers::WWWAuthenticate, [](const resip::Auth& a) { return a.param(resip::p_realm); },
       [](resip::Auth& a) { a.param(resip::p_nonce) = "n"; }),
    "Digest realm=\"ims.example.net", "Digest realm=\"ims.example.net\", nonce=\"abc\"",
    "ims.example.net"},
};

TEST(MalformedValue, EveryLaterAccessThrowsTheFirstFailureUntilReplaced)
{
   for (const Row& row : kRows)
   {
      SCOPED_TRACE(row.name);
      Value v = row.make(row.bad);
      LazyParser& value = *v.object;

      // The first access triggers the parse; its message and context become the reference for all
      // later failures of this row.
      const Data first = failureOf([&] { v.read(value); });
      // Must stop here: with "none" as the reference, the comparisons below would also pass for
      // accesses that never throw.
      ASSERT_NE("none", first) << "the bad text parses";
      // Read again, by a const and a non-const accessor, by a copy and by the check.
      EXPECT_EQ(first, failureOf([&] { v.read(value); }));
      EXPECT_EQ(first, failureOf([&] { value.checkParsed(); }));
      // The accessor throws before the assignment happens, so the new field value is never stored.
      EXPECT_EQ(first, failureOf([&] { v.write(value); }));
      // Asked twice, since the question itself must not change the answer.
      EXPECT_FALSE(value.isWellFormed());
      EXPECT_FALSE(value.isWellFormed());
      EXPECT_EQ(LazyParser::Malformed, value.getState());
      // Marking the value as changed must neither clear the failure nor make the encoder turn to
      // the parsed fields.
      value.markDirty();
      EXPECT_EQ(first, failureOf([&] { v.read(value); }));
      // Written back as received, never from the half-filled fields.
      EXPECT_EQ(row.bad, zeltest::encoded(value));

      // A copy carries the failure and the original text along, so it fails with the same message
      // and context as its source.
      std::unique_ptr<LazyParser> copied = v.copy(value);
      EXPECT_EQ(first, failureOf([&] { v.read(*copied); }));
      EXPECT_FALSE(copied->isWellFormed());
      EXPECT_EQ(row.bad, zeltest::encoded(*copied));

      Value other = row.make(row.good);
      // Assigning a malformed value over a good one brings the failure with it; nothing of the
      // good text may remain.
      v.assign(*other.object, value);
      EXPECT_EQ(first, failureOf([&] { v.read(*other.object); }));
      EXPECT_EQ(row.bad, zeltest::encoded(*other.object));

      // A new value set by the application reads as itself.
      Value good = row.make(row.good);
      // The opposite direction: the same object that failed above drops its failure once a good
      // value is assigned to it.
      v.assign(value, *good.object);
      EXPECT_TRUE(value.isWellFormed());
      EXPECT_EQ("none", failureOf([&] { v.read(value); }));
      EXPECT_EQ(row.goodRead, v.read(value));
      EXPECT_EQ(row.good, zeltest::encoded(value));
      // Comes last because it alters the value: for Max-Forwards it stores 1 over 70, after which
      // the encoding would no longer match the good text.
      EXPECT_NO_THROW(v.write(value));
   }
}

// A received request with header values that do not parse: Contact, the second Via,
// Expires and To. Its headers stand in the order the stack writes them.
const std::string kRequest = siptest::crlf(
   "INVITE sip:bob@example.com SIP/2.0\n"
   "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-top\n"
   "Via: SIP/2.0/UDP h:abc;branch=z9hG4bK-second\n"
   "Max-Forwards: 70\n"
   "Contact: <sip:alice@192.0.2.1:abc>\n"
   "To: <sip:bob@example.com:abc>\n"
   "From: <sip:alice@example.com>;tag=a1\n"
   "Call-ID: c1@192.0.2.1\n"
   "CSeq: 1 INVITE\n"
   "Expires: 99999999999\n"
   "Content-Length: 0\n"
   "\n");

// Follows one message through three stages: untouched, read with failures, and partly repaired.
TEST(MalformedValue, MessageWritesUnreadableHeadersAsReceived)
{
   std::unique_ptr<resip::SipMessage> msg = siptest::parse(kRequest);
   ASSERT_TRUE(msg);
   EXPECT_EQ(kRequest, siptest::encoded(*msg)) << "never read";

   // Non-const reads: the message writes itself from its header values from now on.
   resip::NameAddr& contact = msg->header(resip::h_Contacts).front();
   // back() is the second Via, the broken one; the top Via is well formed.
   resip::Via& second = msg->header(resip::h_Vias).back();
   resip::ExpiresCategory& expires = msg->header(resip::h_Expires);
   // The first pass meets the parse failure, the second the remembered one; both must throw.
   for (int pass = 0; pass < 2; ++pass)
   {
      SCOPED_TRACE(pass);
      EXPECT_THROW((void)static_cast<const resip::NameAddr&>(contact).uri(), ParseException);
      EXPECT_THROW((void)static_cast<const resip::Via&>(second).sentPort(), ParseException);
      // Throws inside value(), so 5 is never stored and the encoding below still shows the
      // received number.
      EXPECT_THROW(expires.value() = 5, ParseException);
      EXPECT_FALSE(contact.isWellFormed());
      EXPECT_FALSE(second.isWellFormed());
      EXPECT_FALSE(expires.isWellFormed());
   }
   EXPECT_EQ(kRequest, siptest::encoded(*msg)) << "read and failed";

   // The intake check gives the same answer however often it looks.
   for (int pass = 0; pass < 2; ++pass)
   {
      // Declared inside the loop so that each pass has to fill in the reason itself.
      Data reason;
      EXPECT_FALSE(resip::Helper::validateMessage(*msg, &reason));
      EXPECT_EQ("Malformed Via header", reason);
   }

   // The reference points into the message, so this replaces the header in place. It has to come
   // before sentHost(), whose non-const accessor would still throw on the malformed value.
   second = resip::Via();
   second.sentHost() = "192.0.2.9";
   msg->header(resip::h_To) = resip::NameAddr(resip::Data("<sip:bob@example.com>"));
   contact = resip::NameAddr(resip::Data("<sip:alice@192.0.2.1>"));
   // Passes although Expires is still malformed: this check does not reject the request for it.
   EXPECT_TRUE(resip::Helper::validateMessage(*msg));
   EXPECT_EQ("alice", static_cast<const resip::NameAddr&>(contact).uri().user());
   const std::string written = siptest::encoded(*msg);
   // The line breaks on both sides pin the whole header line, so leftover text such as the old
   // ":abc" port would make the search fail.
   EXPECT_NE(std::string::npos, written.find("\r\nContact: <sip:alice@192.0.2.1>\r\n")) << written;
   EXPECT_NE(std::string::npos, written.find("\r\nTo: <sip:bob@example.com>\r\n")) << written;
   // The header that was not repaired still goes out as received, next to the rewritten ones.
   EXPECT_NE(std::string::npos, written.find("\r\nExpires: 99999999999\r\n")) << written;
}

}  // namespace
