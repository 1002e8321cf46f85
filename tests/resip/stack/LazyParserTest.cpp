/*
 * Pins down when a header value is written back from its received bytes and when from its parsed
 * fields. A value starts unparsed, a const read parses it but keeps the bytes as the output, and a
 * non-const access makes it Dirty, so that the fields are written instead. The list tests carry
 * this one level up: a HeaderFieldValueList writes its raw values until a ParserContainer is set
 * on it, and from then on the container decides. The remaining tests cover what this rests on:
 * buffer ownership and padding, pooled memory, output streams and the escaping of embedded
 * headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "TestCategory.h"
#include "resip/stack/Embedded.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/Headers.h"
#include "resip/stack/ParserContainer.h"
#include "resip/stack/WireBuffer.h"

using resip::Data;
using resip::Headers;
using resip::HeaderFieldValue;
using resip::HeaderFieldValueList;
using resip::LazyParser;
using zeltest::encoded;

namespace
{

using Value = zeltest::TestCategory<resip::NameAddr>;
using TokenValue = zeltest::TestCategory<resip::Token>;

// A pool that counts what it hands out, with heap blocks underneath.
class CountingPool : public resip::PoolBase
{
public:
   void* allocate(std::size_t size) override
   {
      ++allocated;
      return ::operator new(size);
   }
   void deallocate(void* ptr) override
   {
      ++freed;
      ::operator delete(ptr);
   }
   // Both counters count calls, not bytes, so equal totals mean that as many blocks came back as
   // went out.
   int allocated = 0;
   int freed = 0;
};

TEST(LazyWriteBack, UnchangedValuesReencodeByteForByte)
{
   const char* inputs[] = {
      "  Value ;  TAG=abc ;Q=0.50",
      "v;video=\"x\";foo",
      "v;expires=bad;tag=x",
      "v;;;tag=1",
      "v ; nonce=unquoted",
   };
   for (const char* in : inputs)
   {
      Value v(in);
      EXPECT_EQ(LazyParser::NotParsed, v.getState());
      // Reading through a const reference picks the const overloads. The same value() call on the
      // non-const v would make it Dirty and lose the original spacing.
      const Value& cv = v;
      (void)cv.exists(resip::p_tag);
      (void)cv.value();
      EXPECT_EQ(LazyParser::WellFormed, v.getState()) << in;
      EXPECT_EQ(in, encoded(v));
      Data streamed = Data::from(v);
      EXPECT_EQ(in, streamed);
   }
}

TEST(LazyWriteBack, ChangedValuesEncodeFromFields)
{
   struct Case
   {
      const char* input;
      const char* rewritten;
   };
   // Rewriting normalizes: blanks go, known parameter names become lower case, 0.50 becomes 0.5,
   // and video, which keeps no value as a field, comes out as a bare name.
   const Case cases[] = {
      {"  Value ;  TAG=abc ;Q=0.50", "Value;tag=abc;q=0.5"},
      {"v;video=\"x\";foo", "v;video;foo"},
      {"v ; Expires = 10", "v;expires=10"},
   };
   for (const Case& c : cases)
   {
      Value v(c.input);
      // The result is unused on purpose: non-const access alone marks the value Dirty, since the
      // caller could write through the reference.
      v.value();
      EXPECT_EQ(LazyParser::Dirty, v.getState());
      EXPECT_EQ(c.rewritten, encoded(v)) << c.input;
   }

   Value changed("v;tag=abc");
   changed.param(resip::p_tag) = "xyz";
   EXPECT_EQ("v;tag=xyz", encoded(changed));

   Value built;  // no raw bytes: Dirty from the start
   EXPECT_EQ(LazyParser::Dirty, built.getState());
   built.value() = "b";
   EXPECT_EQ("b", encoded(built));
}

TEST(LazyWriteBack, MalformedValuesStayAsReceived)
{
   Value v("v;q=");
   // The q parameter has no value, so parsing fails. Encoding then falls back to the received
   // bytes, not to the fields filled before the failure.
   EXPECT_FALSE(v.isWellFormed());
   EXPECT_EQ(LazyParser::Malformed, v.getState());
   EXPECT_EQ("v;q=", encoded(v));
   // Later reads do not take the half-filled fields for the value.
   EXPECT_THROW(static_cast<const Value&>(v).value(), resip::ParseException);

   // Here the throwing read is itself the first parse, so the state must be recorded as Malformed
   // even though the call leaves by exception.
   Value thrown("v;q=");
   EXPECT_THROW(static_cast<const Value&>(thrown).value(), resip::ParseException);
   EXPECT_EQ(LazyParser::Malformed, thrown.getState());
}

TEST(LazyWriteBack, CopiesAndAssignment)
{
   Value raw("v ;tag=a");
   Value rawCopy(raw);  // unparsed: copied as raw text
   EXPECT_EQ(LazyParser::NotParsed, rawCopy.getState());
   EXPECT_EQ("v ;tag=a", encoded(rawCopy));

   Value parsed("v ;tag=a");
   parsed.param(resip::p_tag) = "b";
   // A parsed and changed value must be copied by its fields. Copying the raw text would bring
   // back tag=a and the blank before the semicolon.
   Value parsedCopy(parsed);
   EXPECT_EQ(LazyParser::Dirty, parsedCopy.getState());
   EXPECT_EQ("v;tag=b", encoded(parsedCopy));

   Value assigned("x");
   assigned = parsed;
   EXPECT_EQ("v;tag=b", encoded(assigned));
   // Self-assignment must not release the fields before reading them.
   assigned = assigned;
   EXPECT_EQ("v;tag=b", encoded(assigned));

   // A copy owns its raw bytes: it outlives the buffer it was parsed from.
   std::unique_ptr<Value> survivor;
   {
      std::string buffer = "v;tag=gone";
      Value borrowed(buffer.c_str());
      borrowed.checkParsed();
      survivor = std::make_unique<Value>(borrowed);
      // Overwriting with the same length reuses the storage, so a survivor still pointing into the
      // buffer would read X characters in the checks below.
      buffer.assign(buffer.size(), 'X');
   }
   EXPECT_EQ("v;tag=gone", encoded(*survivor));
   EXPECT_EQ("gone", static_cast<const Value&>(*survivor).param(resip::p_tag));
}

// Buffers alive at once, more of them than the streams a thread lends, each write to their
// own target through their stream and raw appends in turn; a stream a buffer left in hex
// writes decimal for the next buffer.
TEST(WireBuffers, StreamsOfBuffersAliveAtOnceKeepToTheirTargets)
{
   constexpr int kBuffers = 6;
   Data targets[kBuffers];
   {
      std::unique_ptr<resip::WireBuffer> buffers[kBuffers];
      for (int i = 0; i < kBuffers; ++i)
      {
         buffers[i] = std::make_unique<resip::WireBuffer>(targets[i]);
         buffers[i]->append("n=", 2);
         buffers[i]->stream() << i;
      }
      // The buffers finish in reverse order of creation, so a stream tied to the wrong buffer
      // would show up in another target.
      for (int i = kBuffers - 1; i >= 0; --i)
      {
         buffers[i]->append(';');
         buffers[i]->stream() << std::hex << 255;
         // Each buffer is destroyed before its target is compared, so the checks see the finished
         // text. For i = 3 that is "n=3;ff", 255 being ff in hex.
         buffers[i].reset();
      }
   }
   for (int i = 0; i < kBuffers; ++i)
   {
      EXPECT_EQ(targets[i], Data("n=") + Data(i) + ";ff") << i;
   }
   Data next;
   {
      resip::WireBuffer buffer(next);
      buffer.stream() << 255;
   }
   EXPECT_EQ(next, "255");
}

TEST(HeaderLists, RawValuesJoinedByTheCommaRule)
{
   HeaderFieldValueList supported;
   supported.push_back("timer", 5, false);
   supported.push_back("100rel", 6, false);
   // The inner scope ends the DataStream before out is compared, so that all streamed text has
   // reached it. The tests below do the same.
   Data out;
   {
      resip::DataStream ds(out);
      supported.encode(Headers::Supported, ds);
   }
   EXPECT_EQ("Supported: timer, 100rel\r\n", out);

   HeaderFieldValueList contacts;
   contacts.push_back("<sip:a@h>", 9, false);
   contacts.push_back("<sip:b@h>", 9, false);
   out.clear();
   {
      resip::DataStream ds(out);
      // Contact gets one line per value under both its long and its short name, while a header
      // given only by an unknown name is joined with commas.
      contacts.encode(Headers::Contact, ds);
      contacts.encode(Headers::Contact, Headers::getHeaderName(Headers::Contact, true), ds);
      contacts.encode(Data("X-Ext"), ds);
   }
   EXPECT_EQ("Contact: <sip:a@h>\r\nContact: <sip:b@h>\r\n"
             "m: <sip:a@h>\r\nm: <sip:b@h>\r\n"
             "X-Ext: <sip:a@h>, <sip:b@h>\r\n",
             out);

   // A list without values or container still writes the header name with an empty value, yet
   // counts as empty when asked through parsedEmpty.
   HeaderFieldValueList none;
   out.clear();
   {
      resip::DataStream ds(out);
      none.encode(Headers::Subject, ds);
   }
   EXPECT_EQ("Subject: \r\n", out);
   EXPECT_TRUE(none.parsedEmpty());
}

TEST(HeaderLists, ContainerIsTheTruthOnceMade)
{
   static const resip::TypedHeader<Headers::Contact, Value> h_TestContacts;
   static_assert(decltype(h_TestContacts)::isMulti, "Contact is a list");
   EXPECT_EQ(Headers::Contact, h_TestContacts.getTypeNum());

   // The pool is declared outside the scope of the list that allocates from it, so it outlives the
   // list and can be checked afterwards.
   CountingPool pool;
   {
      const std::string raw = "<sip:a@h>;expires=10, <sip:b@h>";
      HeaderFieldValueList list(&pool);
      // The lengths cut raw by hand: the first value is 9 characters of address plus 11 of
      // ";expires=10", which makes 20. The comma and blank are skipped, so the second starts at
      // 22.
      list.push_back(raw.data(), 20, false);
      list.push_back(raw.data() + 22, 9, false);
      list.setParserContainer(h_TestContacts.makeContainer(&list));
      auto* c = static_cast<resip::ParserContainer<Value>*>(list.getParserContainer());
      ASSERT_EQ(2u, c->size());
      // The const read leaves the first value's bytes as its output, while the tag set on the
      // second makes that one encode from fields.
      EXPECT_EQ(10u, static_cast<const Value&>(c->front()).param(resip::p_expires));
      c->back().param(resip::p_tag) = "t";
      EXPECT_EQ(Headers::Contact, c->back().getHeaderType());

      Data out;
      {
         resip::DataStream ds(out);
         list.encode(Headers::Contact, ds);
      }
      EXPECT_EQ("Contact: <sip:a@h>;expires=10\r\nContact: <sip:b@h>;tag=t\r\n", out);

      HeaderFieldValueList copy(list);
      EXPECT_TRUE(copy.empty());  // only the container was copied
      ASSERT_NE(nullptr, copy.getParserContainer());
      Data copied;
      {
         resip::DataStream ds(copied);
         copy.encode(Headers::Contact, ds);
      }
      EXPECT_EQ(out, copied);

      // c still points at the list's own container, so removing values through it changes what the
      // list reports and writes.
      c->pop_front();
      EXPECT_EQ(1u, c->size());
      EXPECT_FALSE(list.parsedEmpty());
      c->pop_back();
      EXPECT_TRUE(list.parsedEmpty());
      out.clear();
      {
         resip::DataStream ds(out);
         list.encode(Headers::Contact, ds);
      }
      // A container emptied by its user writes no line at all, unlike the list without a
      // container, which wrote a bare Subject line.
      EXPECT_EQ("", out);
   }
   // Without this check the balance below would also hold if the pool had never been used.
   EXPECT_GT(pool.allocated, 0);
   EXPECT_EQ(pool.allocated, pool.freed);
}

TEST(HeaderLists, ContainerOperations)
{
   HeaderFieldValueList list;
   list.push_back("a", 1, false);
   list.push_back("b", 1, false);
   list.push_back("c", 1, false);
   resip::ParserContainer<TokenValue> tokens(&list, Headers::Supported);
   EXPECT_EQ(Headers::Supported, tokens.front().getHeaderType());

   EXPECT_TRUE(tokens.find(TokenValue("b")));
   EXPECT_FALSE(tokens.find(TokenValue("d")));

   Data order;
   for (const TokenValue& t : tokens) order += t.value();
   EXPECT_EQ("abc", order);

   // The reversed container is a separate one: tokens keeps its own order, as the encoding below
   // shows.
   resip::ParserContainer<TokenValue> rev = tokens.reversed();
   order.clear();
   for (const TokenValue& t : rev) order += t.value();
   EXPECT_EQ("cba", order);

   tokens.push_back(TokenValue("d;q=0.5"));
   // Three values from the list, one pushed and three appended make the seven checked next.
   tokens.append(rev);
   EXPECT_EQ(7u, tokens.size());
   Data out;
   {
      resip::DataStream ds(out);
      tokens.encode(Headers::getHeaderName(Headers::Supported), ds);
      // The embedded form repeats the name for each value and escapes it, so ";q=0.5" becomes
      // "%3Bq%3D0.5" and cannot be mistaken for a separator.
      tokens.encodeEmbedded("Supported", ds);
   }
   EXPECT_EQ("Supported: a, b, c, d;q=0.5, c, b, a\r\n"
             "Supported=a&Supported=b&Supported=c&Supported=d%3Bq%3D0.5&Supported=c"
             "&Supported=b&Supported=a",
             out);

   tokens.parseAll();
   // Without their parsed objects the entries can only be written from the raw bytes they hold.
   tokens.freeParsers();
   out.clear();
   {
      resip::DataStream ds(out);
      tokens.encode("", ds);
   }
   // d was only an object; freeing parsers leaves its entry without bytes.
   EXPECT_EQ("a, b, c, , c, b, a\r\n", out);
}

TEST(HeaderFieldValues, OwnershipAndPadding)
{
   const char text[] = "hello";
   HeaderFieldValue borrowed(text, 5);
   EXPECT_FALSE(borrowed.isOwned());
   // Copying makes an owner even from a borrowing value, so the copy does not depend on the
   // source's buffer.
   HeaderFieldValue owned(borrowed);
   EXPECT_TRUE(owned.isOwned());
   EXPECT_NE(text, owned.getBuffer());
   EXPECT_EQ("hello", Data::from(owned));

   HeaderFieldValue padded(borrowed, HeaderFieldValue::CopyPadding);
   ASSERT_TRUE(padded.isOwned());
   for (unsigned int i = 0; i < HeaderFieldValue::PaddingBytes; ++i)
   {
      // The padding starts right behind the five characters of the text and must be zero
      // throughout.
      EXPECT_EQ(0, padded.getBuffer()[5 + i]);
   }
   HeaderFieldValue emptyPadded(HeaderFieldValue::Empty(), HeaderFieldValue::CopyPadding);
   EXPECT_NE(nullptr, emptyPadded.getBuffer());
   HeaderFieldValue viaCopy;
   // The two ways of padding an empty value differ: the constructor above yields a buffer, while
   // copyWithPadding leaves the pointer null.
   viaCopy.copyWithPadding(HeaderFieldValue::Empty());
   EXPECT_EQ(nullptr, viaCopy.getBuffer());

   // NoOwnership shares the pointer, so owned has to outlive share.
   HeaderFieldValue share(owned, HeaderFieldValue::NoOwnership);
   EXPECT_EQ(owned.getBuffer(), share.getBuffer());
   EXPECT_FALSE(share.isOwned());

   HeaderFieldValue zero(text, 0);
   // A source of length zero gives a null buffer in the copy, although its own pointer is not
   // null.
   HeaderFieldValue zeroCopy(zero);
   EXPECT_EQ(nullptr, zeroCopy.getBuffer());
   owned = owned;
   EXPECT_EQ("hello", Data::from(owned));
}

TEST(Embedded, EncodeAndDecode)
{
   EXPECT_EQ("a%20b%40c", resip::Embedded::encode("a b@c"));
   // These characters must be escaped, with the control character 0x7f and the byte 0x80 above
   // ASCII. The next check lists punctuation that must pass unchanged.
   EXPECT_EQ("%22%23%25%26%2F%3B%3C%3D%3E%5C%5E%60%7B%7C%7D%7F%80",
             resip::Embedded::encode(Data("\"#%&/;<=>\\^`{|}\x7f\x80")));
   EXPECT_EQ("!$'()*+,-.:?[]_~", resip::Embedded::encode("!$'()*+,-.:?[]_~"));

   struct Case
   {
      const char* in;
      const char* out;
   };
   // Hex digits count in either case, and an escape cut short at the end, as in "ab%4", is kept
   // literally.
   const Case cases[] = {
      {"a%20b%40c", "a b@c"}, {"%3b%3B", ";;"}, {"ab%4", "ab%4"}, {"ab%", "ab%"}, {"", ""}};
   for (const Case& c : cases)
   {
      unsigned int count = 0;
      // The caller owns the decoded array. Its length comes only through count, so the comparison
      // does not rely on a terminator.
      std::unique_ptr<char[]> bytes(resip::Embedded::decode(c.in, count));
      EXPECT_EQ(Data(c.out), Data(bytes.get(), count)) << c.in;
   }
}

}  // namespace
