/*
 * Tests how SDP text is read into a session model and written back, both directly and through the
 * lazily parsed message body. Text goes through parse() into a Session, is checked through its
 * accessors and, for round trips, comes back out through encode(). Malformed text has to end in a
 * ParseException, whereas a line out of order just ends the reading and keeps what came before it.
 * Media point back at the session that holds them, so the copy tests check that pointer after each
 * kind of copy. The helpers at the top share no state between tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "rutil/ParseBuffer.h"
#include "tests/support/TempDir.h"

using resip::Data;
using resip::HeaderFieldValue;
using resip::ParseException;
using resip::SdpContents;
using Session = resip::SdpContents::Session;
using Medium = resip::SdpContents::Session::Medium;
using Connection = resip::SdpContents::Session::Connection;

namespace
{

// The three lines a description cannot do without, in their fixed order: the table of malformed
// cases drops each in turn and expects a refusal. Tests append to it directly, so added text has
// to start with a new line's letter.
const std::string kHead = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\n";

// Reads a whole description the way a received body is read.
Session parse(const std::string& text)
{
   Session session;
   // The buffer gets a pointer and a length instead of a C string, so a NUL byte inside the text
   // reaches the parser. "Contents" is the context that a ParseException from this buffer reports.
   resip::ParseBuffer pb(text.data(), text.size(), Data("Contents"));
   session.parse(pb);
   return session;
}

// Returns exactly the bytes the writer produces, so tests can compare whole descriptions, line
// ends included.
std::string encode(const Session& session)
{
   std::ostringstream out;
   session.encode(out);
   return out.str();
}

// Flattens the list into plain addresses, so that one comparison checks their number, order and
// values together.
std::vector<Data> addresses(const std::list<Connection>& connections)
{
   std::vector<Data> out;
   for (const auto& c : connections)
   {
      out.push_back(c.address());
   }
   return out;
}

struct MalformedCase
{
   // Becomes the last part of the generated test name, so it must be unique in the table and use
   // only letters, digits and underscores.
   const char* name;
   // A std::string and not a C string, because one case carries a NUL byte in the middle of its
   // text.
   std::string text;
};

class SdpMalformed : public ::testing::TestWithParam<MalformedCase>
{
};

// Each is refused as a ParseException, both when read directly and through the body's
// lazy parse, which then counts as malformed.
TEST_P(SdpMalformed, RaisesParseException)
{
   const std::string& text = GetParam().text;
   // The direct path comes first: if only the body check below fails as well, the fault lies in
   // the lazy parse and not in the session reader.
   EXPECT_THROW(parse(text), ParseException);

   // Building the body parses nothing yet. The text belongs to the test parameter, which lives
   // longer than the body that reads from it.
   SdpContents body(HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
                    SdpContents::getStaticType());
   try
   {
      // The first access to the session triggers the parse, so the exception has to come out of
      // this call. Reaching the next line means the text was accepted.
      body.session();
      ADD_FAILURE() << "no failure for " << GetParam().name;
   }
   catch (const ParseException& e)
   {
      EXPECT_EQ(e.getContext(), "Contents");
   }
   // Asking after the failed parse must answer false without throwing again, since this call
   // stands outside the try block.
   EXPECT_FALSE(body.isWellFormed());
}

// Each row breaks one rule of an otherwise readable text. Numbers sit just past a limit or far
// beyond it: 257 addresses against a limit of 256, 4294967296, which is 2^32 and would wrap to 0
// in 32 bits, and 999999999d, which is about 8.6e13 seconds and too large for a 32-bit int. The
// NUL case passes its length, 6, because a string built from the bare literal would stop after
// "v=0". The lambda turns the row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
   Table, SdpMalformed,
   ::testing::Values(
      MalformedCase{"empty", ""},
      MalformedCase{"no_version_line", "o=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\n"},
      MalformedCase{"version_not_a_number", "v=x\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\n"},
      MalformedCase{"version_without_equals", "v0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\n"},
      MalformedCase{"no_origin", "v=0\r\ns=-\r\nt=0 0\r\n"},
      MalformedCase{"origin_without_IN", "v=0\r\no=- 1 1 XX IP4 1.2.3.4\r\ns=-\r\n"},
      MalformedCase{"no_session_name", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\nt=0 0\r\n"},
      MalformedCase{"name_line_not_ended", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-"},
      MalformedCase{"bare_cr_line_end", "v=0\ro=- 1 1 IN IP4 0.0.0.0\rs=-\r"},
      MalformedCase{"nul_after_version", std::string("v=0\0\r\n", 6) + "o=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\n"},
      MalformedCase{"letter_without_equals", kHead + "i-information\r\n"},
      MalformedCase{"bandwidth_without_colon", kHead + "b=AS41\r\nt=0 0\r\n"},
      MalformedCase{"bandwidth_not_a_number", kHead + "b=AS:fast\r\nt=0 0\r\n"},
      MalformedCase{"time_not_a_number", kHead + "t=now 0\r\n"},
      MalformedCase{"time_beyond_32_bits", kHead + "t=99999999999 0\r\n"},
      MalformedCase{"repeat_ended_by_lf_alone", kHead + "t=0 0\r\nr=7d 1h 0\n"},
      MalformedCase{"repeat_at_end_of_body", kHead + "t=0 0\r\nr=7d 1h 0"},
      MalformedCase{"repeat_time_overflow", kHead + "t=0 0\r\nr=99999999999999999d 1h\r\n"},
      MalformedCase{"offset_beyond_int", kHead + "t=0 0\r\nr=1d 1h 999999999d\r\n"},
      MalformedCase{"timezone_offset_missing", kHead + "t=0 0\r\nz=2882844526\r\n"},
      MalformedCase{"port_not_a_number", kHead + "t=0 0\r\nm=audio abc RTP/AVP 0\r\n"},
      MalformedCase{"port_count_not_a_number", kHead + "t=0 0\r\nm=audio 1/x RTP/AVP 0\r\n"},
      MalformedCase{"media_line_ends_body", kHead + "t=0 0\r\nm=audio 49170 RTP/AVP 0"},
      MalformedCase{"media_line_cut_after_port", kHead + "t=0 0\r\nm=audio 49170"},
      MalformedCase{"connection_without_IN", kHead + "c=IP4 1.2.3.4\r\nt=0 0\r\n"},
      MalformedCase{"ttl_not_a_number", kHead + "c=IN IP4 224.2.1.1/x\r\nt=0 0\r\n"},
      MalformedCase{"address_count_not_a_number",
                    kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP4 224.2.1.1/127/x\r\n"},
      MalformedCase{"address_count_257",
                    kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP4 224.2.1.1/127/257\r\n"},
      MalformedCase{"address_count_huge",
                    kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP4 224.2.1.1/127/4294967296\r\n"},
      MalformedCase{"ip6_address_count_257",
                    kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP6 ff15::101/257\r\n"},
      MalformedCase{"attribute_trailing_text_after_cr", kHead + "t=0 0\r\na=sendrecv\rX\r\n"},
      MalformedCase{"email_without_end", kHead + "e=j.doe@example.com"},
      MalformedCase{"email_comment_not_closed", kHead + "e=j.doe@example.com (Jane\r\n"}),
   [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// Reads a damaged text: it is either refused with a ParseException or read into a model
// whose codec lists build and which writes out.
void readDamaged(const std::string& text)
{
   // Only ParseException is swallowed. Any other exception type leaves this function and fails the
   // calling test, so the helper also checks that damage is reported in the one expected way.
   try
   {
      const Session session = parse(text);
      for (const Medium& medium : session.media())
      {
         // The results are dropped on purpose: the calls are made because codec lists are built
         // from attributes and formats that the damage may have hit, even when the session itself
         // was read.
         medium.codecs();
         medium.findTelephoneEventPayloadType();
      }
      encode(session);
   }
   catch (const ParseException&)
   {
   }
}

TEST(SdpParse, TruncatedAndDamagedCorpusNeverCrashes)
{
   // For a file of n bytes the loops below make n shortened texts and 10 n texts with one byte
   // replaced, 11 n reads in all, so a large sample file lengthens this test noticeably.
   const char* files[] = {"audio-amr.sdp", "video-h264.sdp", "preconditions.sdp",
                          "srtp-crypto.sdp", "msrp.sdp",     "t38.sdp",
                          "ipv6.sdp",        "repeat-times.sdp", "multi-media.sdp",
                          "lf-only.sdp",     "rfc-typed.sdp"};
   // Characters that mean something to the reader: separators, both halves of a line end, a digit,
   // a letter and the NUL byte. A replacement equal to the original byte just reads the intact
   // text once more.
   const char replacements[] = {'\0', '/', ' ', '\n', '\r', 'a', '9', ':', '-', '*'};
   for (const char* file : files)
   {
      const std::string text = zeltest::ReadTestData(std::string("sdp/") + file);
      // Starts with the empty text and stops one byte short of the full one, so every prefix that
      // is truly cut is read once.
      for (size_t cut = 0; cut < text.size(); ++cut)
      {
         readDamaged(text.substr(0, cut));
      }
      for (size_t at = 0; at < text.size(); ++at)
      {
         for (char c : replacements)
         {
            // A fresh copy for each replacement keeps the damage to a single byte; changing one
            // string in place would pile up the changes.
            std::string damaged = text;
            damaged[at] = c;
            readDamaged(damaged);
         }
      }
   }
}

TEST(SdpParse, AddressCountIsBoundedAt256)
{
   // The highest count still accepted; 257 is refused in the table of malformed cases. Both
   // numbers after the address are used here: 127 is the TTL and 256 the number of addresses.
   const Session at =
      parse(kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP4 224.2.1.1/127/256\r\n");
   const auto& connections = at.media().front().connections();
   // Must stop the test on failure, because back() on an empty list is undefined. The last of the
   // 256 entries is the start plus 255, so its final number is 1 + 255 = 256, and it carries the
   // TTL of the line.
   ASSERT_EQ(connections.size(), 256u);
   EXPECT_EQ(connections.back().address(), "224.2.1.256");
   EXPECT_EQ(connections.back().ttl(), 127u);

   // An IP6 address has no TTL, so the single number after the slash is already the count: /3
   // gives the address itself and the next two.
   const Session ip6 = parse(kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP6 ff15::101/3\r\n");
   EXPECT_EQ(addresses(ip6.media().front().connections()),
             (std::vector<Data>{"ff15::101", "ff15::102", "ff15::103"}));

   // A count on an address without '.' or ':' adds nothing.
   const Session name = parse(kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\nc=IN IP4 host/1/3\r\n");
   EXPECT_EQ(addresses(name.media().front().connections()), (std::vector<Data>{"host"}));
}

TEST(SdpParse, LinesOutOfOrderEndTheDescriptionSilently)
{
   // t= before c=: reading stops at the c= line.
   const Session early = parse(kHead + "t=0 0\r\nc=IN IP4 10.0.0.1\r\nm=audio 1 RTP/AVP 0\r\n");
   // No exception is raised here: the time read before the c= line stays, and both the connection
   // and the medium after it are absent from the model. A caller sees a shorter description, not
   // an error.
   EXPECT_EQ(early.times().size(), 1u);
   EXPECT_TRUE(early.connection().address().empty());
   EXPECT_TRUE(early.media().empty());

   // An unknown line ends it too, with what was read kept.
   const Session unknown = parse(kHead + "t=0 0\r\nx=1\r\nm=audio 1 RTP/AVP 0\r\n");
   EXPECT_TRUE(unknown.media().empty());

   // A medium ends at a line of an earlier step; the next m= line goes on.
   const Session media =
      parse(kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\na=x\r\nc=IN IP4 1.1.1.1\r\nm=video 2 RTP/AVP 31\r\n");
   // The c= line comes after a=x and therefore belongs to an earlier step, which ends the audio
   // medium. What stands there is not an m= line, so the video medium behind it is not reached and
   // the size stays 1.
   ASSERT_EQ(media.media().size(), 1u);
   EXPECT_TRUE(media.media().front().connections().empty());

   // An address count at session level ends the reading after the c= line.
   const Session multicast = parse(kHead + "c=IN IP4 224.2.1.1/127/3\r\nt=0 0\r\n");
   // Address and TTL are taken before the reader meets "/3", so they are kept. The rest of that
   // line is what stops it, and the t= line behind it is lost.
   EXPECT_EQ(multicast.connection().address(), "224.2.1.1");
   EXPECT_EQ(multicast.connection().ttl(), 127u);
   EXPECT_TRUE(multicast.times().empty());
}

TEST(SdpParse, LineFormsOfTheReader)
{
   // Minimal description: written back byte for byte.
   const std::string minimal = kHead + "t=0 0\r\n";
   // Holds because this text is already in the writer's own form. Other accepted forms, such as
   // blanks before a line end or offsets with units, come back changed.
   EXPECT_EQ(encode(parse(minimal)), minimal);

   // The last line may be an attribute without a line end.
   const Session last = parse(kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\na=sendrecv");
   // An attribute without a colon is stored with one empty value, not with an empty list, which is
   // why front() can be called on its values.
   EXPECT_TRUE(last.media().front().existsInMedium("sendrecv"));
   EXPECT_TRUE(last.media().front().getValues("sendrecv").front().empty());

   // Attribute values are kept as written, leading blanks included.
   const Session blanks = parse(kHead + "t=0 0\r\na=tool: zel \r\n");
   EXPECT_EQ(blanks.getValues("tool").front(), " zel ");

   // A session id that is not a number keeps the default and the line is read on.
   const Session origin = parse("v=0\r\no=- abc 7 IN IP4 10.0.0.1\r\ns=-\r\n");
   // The bad id does not shift the fields after it: "abc" is passed over as a whole, so 7 still
   // lands in the version.
   EXPECT_EQ(origin.origin().sessionId(), 0u);
   EXPECT_EQ(origin.origin().version(), 7u);
   EXPECT_EQ(origin.origin().address(), "10.0.0.1");

   // Unknown address types read as 0 and are written "???".
   const Session other = parse("v=0\r\no=- 1 1 IN IPX 10.0.0.1\r\ns=-\r\n");
   EXPECT_EQ(other.origin().addressType(), SdpContents::AddrUnknown);
   // This form does not survive a round trip: the original word IPX is not kept, only the fact
   // that the type was unknown.
   EXPECT_NE(encode(other).find("o=- 1 1 IN ??? 10.0.0.1\r\n"), std::string::npos);

   // k=prompt leaves the next line to the following step.
   const Session prompt = parse(kHead + "t=0 0\r\nk=prompt\r\na=recvonly\r\n");
   EXPECT_EQ(prompt.encryption().method(), Session::Encryption::Prompt);
   EXPECT_TRUE(prompt.exists("recvonly"));
   EXPECT_NE(encode(prompt).find("k=prompt\r\na=recvonly\r\n"), std::string::npos);

   // Key lines: methods with a key; an unknown method keeps the type but takes the key.
   const Session clear = parse(kHead + "t=0 0\r\nk=clear:secret\r\n");
   EXPECT_EQ(clear.encryption().method(), Session::Encryption::Clear);
   EXPECT_EQ(clear.encryption().key(), "secret");
   const Session uri = parse(kHead + "t=0 0\r\nk=uri:http://keys.example.com/k\r\n");
   EXPECT_EQ(uri.encryption().method(), Session::Encryption::UriKey);
   // Only the first colon separates method and key, so the colon inside the URL remains part of
   // the key.
   EXPECT_EQ(uri.encryption().key(), "http://keys.example.com/k");

   // Trailing blanks before a line end are allowed.
   const Session trailing = parse("v=0 \r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\t\r\n");
   EXPECT_EQ(trailing.times().size(), 1u);

   // Negative time zone offsets and units.
   const Session zones = parse(kHead + "t=0 0\r\nz=2882844526 -1h 2898848070 0\r\n");
   ASSERT_EQ(zones.timezones().adjustments().size(), 2u);
   // The unit is resolved on reading, -1 times 3600 seconds, and the writer puts out plain
   // seconds: "-1h" returns as "-3600s" and a bare "0" as "0s".
   EXPECT_EQ(zones.timezones().adjustments().front().offset(), -3600);
   EXPECT_NE(encode(zones).find("z=2882844526 -3600s 2898848070 0s\r\n"), std::string::npos);
}

TEST(SdpParse, ParseEorPForms)
{
   struct Case
   {
      std::string line;
      Data value;
      Data freeText;
   };
   // The lines begin at '=', as the type letter is already consumed by then. With parentheses the
   // value is what stands before them, its trailing blank included; with angle brackets the text
   // before them is the free text; with neither, the whole line is the value. An escaped ")" does
   // not close the comment, and its backslash is kept.
   const std::vector<Case> cases = {
      {"=j.doe@example.com (Jane Doe)\r\n", "j.doe@example.com ", "Jane Doe"},
      {"=Jane Doe <j.doe@example.com>\r\n", "j.doe@example.com", "Jane Doe "},
      {"=+1 617 555 6011\r\n", "+1 617 555 6011", ""},
      {"=a@b (x \\) y)\r\n", "a@b ", "x \\) y"},
   };
   for (const Case& c : cases)
   {
      resip::ParseBuffer pb(c.line);
      Data value;
      Data freeText;
      resip::parseEorP(pb, value, freeText);
      EXPECT_EQ(value, c.value) << c.line;
      EXPECT_EQ(freeText, c.freeText) << c.line;
   }
}

TEST(SdpParse, TypedTimes)
{
   struct Case
   {
      const char* text;
      unsigned long seconds;
      const char* rest;
   };
   // A unit letter multiplies the number: 25h is 25 * 3600 = 90000 and 7d is 7 * 86400 = 604800.
   // Without a letter the number counts as seconds. An unknown letter is no error but stays
   // unread, as in "3x", where 3 is returned and "x" remains.
   const std::vector<Case> cases = {
      {"7d", 604800, ""}, {"1h", 3600, ""}, {"25h", 90000, ""}, {"2m", 120, ""},
      {"5s", 5, ""},      {"42", 42, ""},   {"3x", 3, "x"},
   };
   for (const Case& c : cases)
   {
      const std::string text = c.text;
      resip::ParseBuffer pb(text);
      EXPECT_EQ(resip::parseTypedTime(pb), c.seconds) << c.text;
      // Checks where the reader stopped, since the caller goes on from that position with whatever
      // follows the time.
      EXPECT_EQ(Data(pb.position(), pb.lengthRemaining()), c.rest) << c.text;
   }
}

TEST(SdpModel, DefaultsAndCopies)
{
   const Session fresh;
   EXPECT_EQ(fresh.version(), 0);
   EXPECT_EQ(fresh.origin().address(), "0.0.0.0");
   EXPECT_EQ(fresh.origin().addressType(), SdpContents::IP4);
   EXPECT_EQ(fresh.connection().addressType(), SdpContents::IP4);
   EXPECT_TRUE(fresh.connection().address().empty());
   EXPECT_TRUE(fresh.times().empty());
   EXPECT_TRUE(fresh.getValues("none").empty());

   Session session(0, Session::Origin("-", 1, 1, SdpContents::IP4, "10.0.0.1"), "-");
   session.addAttribute("sendrecv");
   Medium audio("audio", 4000, 1, "RTP/AVP");
   audio.addConnection(Connection(SdpContents::IP4, "10.0.0.2"));
   audio.addConnection(Connection(SdpContents::IP4, "10.0.0.3"));
   audio.addConnection(Connection(SdpContents::IP4, "10.0.0.4"));
   session.addMedium(audio);
   session.addMedium(Medium("video", 4002, 1, "RTP/AVP"));

   const Medium& inside = session.media().front();
   // Adding a medium sets its back pointer. The look-ups below depend on it: exists() and
   // getValues() also search the session, whereas existsInMedium() looks at the medium alone.
   EXPECT_EQ(inside.session(), &session);
   EXPECT_TRUE(inside.exists("sendrecv"));
   EXPECT_FALSE(inside.existsInMedium("sendrecv"));
   EXPECT_EQ(inside.getValues("sendrecv").size(), 1u);
   EXPECT_TRUE(inside.getValues("absent").empty());

   // No own c= and an empty session connection: no connection at all.
   const Medium& video = session.media().back();
   EXPECT_TRUE(video.getConnections().empty());
   // The medium asks its session at the time of the call, so a connection set after addMedium() is
   // still seen through the same reference.
   session.connection().setAddress("10.0.0.9");
   EXPECT_EQ(addresses(video.getConnections()), (std::vector<Data>{"10.0.0.9"}));

   // A medium copied out of its session sees only its own attributes and connections.
   const Medium outside(video);
   EXPECT_EQ(outside.session(), nullptr);
   EXPECT_FALSE(outside.exists("sendrecv"));
   EXPECT_TRUE(outside.getValues("sendrecv").empty());
   EXPECT_TRUE(outside.getConnections().empty());

   Medium three(inside);
   // Replaces the whole list and does not append: the copy arrives with three connections and is
   // left with one.
   three.setConnection(Connection(SdpContents::IP4, "10.0.0.5"));
   EXPECT_EQ(addresses(three.connections()), (std::vector<Data>{"10.0.0.5"}));

   // A copied session points its media at itself.
   Session copy(session);
   // If a copied medium kept the old pointer, it would dangle once the source session was gone,
   // and until then would answer from the wrong session.
   for (const Medium& m : copy.media())
   {
      EXPECT_EQ(m.session(), &copy);
   }
   Session assigned;
   assigned = session;
   // Self-assignment must not empty the media list or lose the back pointers; the loop and the
   // encoded text below would show either.
   assigned = assigned;
   for (const Medium& m : assigned.media())
   {
      EXPECT_EQ(m.session(), &assigned);
   }
   EXPECT_EQ(encode(assigned), encode(session));

   Session::Time time(1, 2);
   time.addRepeat(Session::Time::Repeat(604800, 3600, {0, 90000}));
   const Session::Time timeCopy(time);
   ASSERT_EQ(timeCopy.repeats().size(), 1u);
   EXPECT_EQ(timeCopy.repeats().front().offsets(), (std::list<int>{0, 90000}));
}

TEST(SdpModel, WriterOrderAndOptionalLines)
{
   Session session(0, Session::Origin("zel", 5, 6, SdpContents::IP6, "::1"), "call");
   session.information() = "info";
   session.addEmail(Session::Email("a@b", "A B"));
   session.addPhone(Session::Phone("+1 555", ""));
   session.connection() = Connection(SdpContents::IP4, "224.2.1.1", 16);
   session.addBandwidth(Session::Bandwidth("AS", 64));
   session.timezones().addAdjustment(Session::Timezones::Adjustment(100, -60));
   session.encryption() = Session::Encryption(Session::Encryption::Base64, "a2V5");
   session.addAttribute("group", "BUNDLE a");
   Medium audio("audio", 4000, 2, "RTP/AVP");
   audio.setInformation("voice");
   audio.addConnection(Connection());
   audio.addBandwidth(Session::Bandwidth("TIAS", 64000));
   // Prompt has no key on the wire, so the text given here must not turn up in the output.
   audio.encryption() = Session::Encryption(Session::Encryption::Prompt, "ignored");
   audio.addCodec(Session::Codec::ULaw_8000);
   audio.addAttribute("ptime", "20");
   session.addMedium(audio);

   // A t= line is written even though no time was added, as "0 0". An empty session connection is
   // left out, as other tests show, but an empty one added to a medium is written with no address.
   // The codec shows up twice, as format 0 on the m= line and as an rtpmap line ahead of the other
   // attributes.
   EXPECT_EQ(encode(session),
             "v=0\r\n"
             "o=zel 5 6 IN IP6 ::1\r\n"
             "s=call\r\n"
             "i=info\r\n"
             "e=a@b (A B)\r\n"
             "p=+1 555\r\n"
             "c=IN IP4 224.2.1.1/16\r\n"
             "b=AS:64\r\n"
             "t=0 0\r\n"
             "z=100 -60s\r\n"
             "k=base64:a2V5\r\n"
             "a=group:BUNDLE a\r\n"
             "m=audio 4000/2 RTP/AVP 0\r\n"
             "i=voice\r\n"
             "c=IN IP4 \r\n"
             "b=TIAS:64000\r\n"
             "k=prompt\r\n"
             "a=rtpmap:0 PCMU/8000\r\n"
             "a=ptime:20\r\n");
}

TEST(SdpBody, LazyParseAndChangesReachTheWire)
{
   const Data text(kHead + "t=0 0\r\nm=audio 1 RTP/AVP 0\r\n");
   std::unique_ptr<resip::Contents> made(
      resip::Contents::createContents(SdpContents::getStaticType(), text));
   auto* sdp = dynamic_cast<SdpContents*>(made.get());
   ASSERT_NE(sdp, nullptr);
   // Asking for the body data does not trigger a parse either, and the received bytes are handed
   // back as they came.
   EXPECT_FALSE(sdp->isParsed());
   EXPECT_EQ(sdp->getBodyData(), text);

   // A received body stays raw until changed through the non-const accessor.
   const SdpContents& view = *sdp;
   // Reading through the const accessor parses the text but leaves the state at WellFormed. The
   // non-const accessor further down marks the body Dirty, and from then on the body data is
   // produced from the model, which is how the new port 5004 gets into it.
   EXPECT_EQ(view.session().media().size(), 1u);
   EXPECT_EQ(sdp->getState(), resip::LazyParser::WellFormed);
   sdp->session().media().front().setPort(5004);
   EXPECT_EQ(sdp->getState(), resip::LazyParser::Dirty);
   EXPECT_NE(sdp->getBodyData().str().find("m=audio 5004 RTP/AVP 0\r\n"), std::string::npos);

   std::unique_ptr<resip::Contents> cloned(sdp->clone());
   auto* clone = dynamic_cast<SdpContents*>(cloned.get());
   ASSERT_NE(clone, nullptr);
   EXPECT_EQ(clone->getBodyData(), sdp->getBodyData());
   // The clone's media must belong to the clone's own session, not to that of the body it was made
   // from.
   EXPECT_EQ(clone->session().media().front().session(), &clone->session());

   // Built in code: always written from the model.
   SdpContents built;
   EXPECT_EQ(built.getBodyData(), "v=0\r\no= 0 0 IN IP4 0.0.0.0\r\ns=\r\nt=0 0\r\n");
   EXPECT_EQ(SdpContents::Empty.getBodyData(), built.getBodyData());
   EXPECT_EQ(built.header(resip::h_ContentType), SdpContents::getStaticType());
   EXPECT_TRUE(SdpContents::init());
}

}  // namespace

// A received description longer than the budget is refused before any of it is read, so
// the peer's text no longer decides what its model costs; one as long as the budget reads.
TEST(SdpBudget, DescriptionLongerThanTheBudgetIsMalformed)
{
   // The two lengths stand on either side of the limit: exactly MaxBytes must still be read, one
   // byte more must be refused.
   for (const std::size_t length : {SdpContents::MaxBytes, SdpContents::MaxBytes + 1})
   {
      SCOPED_TRACE(length);
      std::string text = kHead + "t=0 0\r\nm=audio 49170 RTP/AVP 0\r\n";
      // The 8 stands for "a=pad:" with 6 characters and the line end with 2, so the padding fills
      // the text to exactly the wanted length. The assertion below catches any change to these
      // pieces that breaks the sum.
      text += "a=pad:" + std::string(length - text.size() - 8, 'x') + "\r\n";
      ASSERT_EQ(text.size(), length);
      SdpContents body(HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
                       SdpContents::getStaticType());
      const bool within = length <= SdpContents::MaxBytes;
      EXPECT_EQ(body.isWellFormed(), within);
      if (within)
      {
         // The cast picks the const accessor, so looking at the result does not mark the body as
         // changed.
         EXPECT_EQ(static_cast<const SdpContents&>(body).session().media().size(), 1u);
         continue;
      }
      try
      {
         // Asks for the parse outright, because isWellFormed() only gave a bool and the message
         // text is available from the exception alone.
         body.checkParsed();
         ADD_FAILURE() << "parsed";
      }
      catch (const ParseException& e)
      {
         EXPECT_NE(Data(e.getMessage()).find("session description too long"), Data::npos)
            << e.getMessage();
      }
   }
}
