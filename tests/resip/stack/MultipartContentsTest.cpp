/*
 * Checks multipart bodies: splitting received text into typed parts, writing and copying them, and
 * refusing malformed or oversized input. Parsing waits until it is asked for, so bad text shows
 * not at creation but in checkParsed(), isWellFormed() or parts(). An unchanged body is written as
 * received; the non-const parts() marks it changed, after which it is written from its parts, and
 * the round-trip tests rely on that. The source text must outlive a received body, while clones
 * and assigned copies own theirs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "resip/stack/Helper.h"
#include "resip/stack/MultipartAlternativeContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/MultipartRelatedContents.h"
#include "resip/stack/MultipartSignedContents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"
#include "rutil/DataStream.h"
#include "rutil/ParseException.h"

using namespace resip;

namespace
{

Mime multipart(const char* subType, const char* boundary)
{
   Mime type("multipart", subType);
   type.param(p_boundary) = boundary;
   return type;
}

// A received multipart/mixed over `text`, which must outlive it.
std::unique_ptr<MultipartMixedContents> received(const Data& text, const char* boundary,
                                                 const char* subType = "mixed")
{
   // createContents() picks the class from the subtype. The other multipart kinds derive from the
   // mixed one, so the cast below serves them as well.
   Contents* c = Contents::createContents(multipart(subType, boundary), text);
   auto* m = dynamic_cast<MultipartMixedContents*>(c);
   EXPECT_NE(m, nullptr);
   return std::unique_ptr<MultipartMixedContents>(m);
}

Data written(const Contents& c)
{
   Data out;
   {
      // The inner block ends the stream's life before out is returned, so that no bytes are left
      // in its buffer.
      DataStream ds(out);
      c.encode(ds);
   }
   return out;
}

// Parses, then writes from the parsed parts.
Data rewritten(MultipartMixedContents& m)
{
   m.parts();  // marks the body changed
   return written(m);
}

Data parseFailure(const Contents& c)
{
   // checkParsed() forces the parse. An empty result from this function stands for success.
   try
   {
      c.checkParsed();
   }
   catch (const ParseException& e)
   {
      return e.getMessage();
   }
   return Data::Empty();
}

const Data& partText(const Contents* part)
{
   static Data text;
   text = part->getBodyData();
   return text;
}

}  // namespace

TEST(MultipartContents, FixturesRoundTripByteForByte)
{
   struct Case
   {
      const char* file;
      const char* boundary;
      size_t parts;
   };
   const Case cases[] = {
      {"contents/mixed-plain-sdp.txt", "boundary42", 2},
      {"contents/nested.txt", "outer", 2},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.file);
      const Data text(zeltest::ReadTestData(c.file));
      auto body = received(text, c.boundary);
      ASSERT_EQ(body->parts().size(), c.parts);
      // Equality here means that part headers, delimiters and bodies all survive being parsed and
      // written again, not just that the received text was kept.
      EXPECT_EQ(rewritten(*body), text);

      // Cloned after the parts were parsed and the body marked changed, so the copy has to be
      // written from parts of its own.
      std::unique_ptr<Contents> copy(body->clone());
      EXPECT_EQ(written(*copy), text);
      EXPECT_TRUE(*copy == *body);
   }
}

TEST(MultipartContents, PartsCarryTheirTypesHeadersAndBodies)
{
   const Data text(zeltest::ReadTestData("contents/mixed-plain-sdp.txt"));
   auto body = received(text, "boundary42");
   // The const view reads the parts without marking the body changed.
   const auto& parts = static_cast<const MultipartMixedContents&>(*body).parts();
   ASSERT_EQ(parts.size(), 2u);

   const auto* plain = dynamic_cast<const PlainContents*>(parts[0]);
   ASSERT_NE(plain, nullptr);
   // The CR LF before a delimiter belongs to the delimiter, so the text ends at "line." without
   // it.
   EXPECT_EQ(plain->text(), "Hello there,\r\na second line.");
   EXPECT_EQ(plain->header(h_ContentType).param(p_charset), "utf-8");
   EXPECT_EQ(plain->header(h_ContentDisposition).value(), "render");
   EXPECT_EQ(plain->header(h_ContentDisposition).param(p_handling), "optional");
   ASSERT_TRUE(plain->exists(h_ContentID));
   EXPECT_EQ(plain->header(h_ContentID).value(), "<note@example.com>");

   EXPECT_EQ(parts[1]->header(h_ContentType).subType(), "sdp");
   EXPECT_EQ(parts[1]->header(h_ContentDisposition).value(), "session");
   EXPECT_EQ(partText(parts[1]).substr(0, 5), "v=0\r\n");
}

TEST(MultipartContents, NestedMultipartIsParsedInTurn)
{
   const Data text(zeltest::ReadTestData("contents/nested.txt"));
   auto body = received(text, "outer");
   ASSERT_EQ(body->parts().size(), 2u);
   auto* inner = dynamic_cast<MultipartAlternativeContents*>(body->parts()[0]);
   ASSERT_NE(inner, nullptr);
   // The inner body is parsed by its own parts() call, with the boundary named in its own
   // Content-Type.
   ASSERT_EQ(inner->parts().size(), 2u);
   EXPECT_EQ(partText(inner->parts()[0]), "plain version");
   // text/html has no class of its own.
   EXPECT_NE(dynamic_cast<OctetContents*>(inner->parts()[1]), nullptr);
   EXPECT_EQ(partText(inner->parts()[1]), "<p>html version</p>");
   EXPECT_EQ(partText(body->parts()[1]), "<resource-lists/>");
   // Both levels written from their parts still give the received text.
   EXPECT_EQ(written(*body), text);
}

TEST(MultipartContents, PreambleAndEpilogueAreIgnored)
{
   const Data canonical(zeltest::ReadTestData("contents/mixed-plain-sdp.txt"));
   const Data framed(zeltest::ReadTestData("contents/preamble-epilogue.txt"));
   auto plain = received(canonical, "boundary42");
   auto withExtras = received(framed, "boundary42");
   ASSERT_EQ(withExtras->parts().size(), plain->parts().size());
   for (size_t i = 0; i < plain->parts().size(); ++i)
   {
      EXPECT_EQ(partText(withExtras->parts()[i]), partText(plain->parts()[i]));
   }
   // Written from the parts, the text before the first and after the last delimiter is gone, and
   // what is left equals the fixture without it.
   EXPECT_EQ(rewritten(*withExtras), canonical);
}

TEST(MultipartContents, BuiltBodyEncodesAndParsesBack)
{
   MultipartMixedContents body;
   body.setBoundary("b1");
   // The body takes over the pushed parts and deletes them with itself, so they must come from new
   // and have no other owner.
   body.parts().push_back(new PlainContents(Data("hi")));
   // A complete description: read back, the part is an SDP body.
   const Data sdp("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n");
   body.parts().push_back(new OctetContents(sdp, Mime("application", "sdp")));
   // The CR LF after a part's body belongs to the next delimiter, and none follows the closing
   // one. The SDP ends with a CR LF of its own, so two stand in a row before "--b1--".
   const Data expected =
      "--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
      "--b1\r\nContent-Type: application/sdp\r\n\r\n" + sdp + "\r\n--b1--";
   EXPECT_EQ(written(body), expected);

   auto back = received(expected, "b1");
   ASSERT_EQ(back->parts().size(), 2u);
   EXPECT_EQ(partText(back->parts()[0]), "hi");
   EXPECT_EQ(partText(back->parts()[1]), sdp);
   EXPECT_EQ(rewritten(*back), expected);
}

TEST(MultipartContents, Boundaries)
{
   MultipartMixedContents fresh;
   const Data& boundary = fresh.header(h_ContentType).param(p_boundary);
   // A body built without a boundary makes its own, 16 lowercase hex digits long.
   ASSERT_EQ(boundary.size(), 16u);
   EXPECT_EQ(boundary.str().find_first_not_of("0123456789abcdef"), std::string::npos);

   MultipartMixedContents quoted;
   // Quotes around the boundary are parameter syntax and are left off in the delimiter lines.
   quoted.setBoundary("\"q1\"");
   quoted.parts().push_back(new PlainContents(Data("x")));
   EXPECT_EQ(written(quoted), "--q1\r\nContent-Type: text/plain\r\n\r\nx\r\n--q1--");

   // A received type without a boundary gets one, so its text cannot parse.
   const Data text("--b\r\n\r\nx\r\n--b--");
   std::unique_ptr<Contents> noBoundary(
      Contents::createContents(Mime("multipart", "mixed"), text));
   EXPECT_TRUE(noBoundary->header(h_ContentType).exists(p_boundary));
   EXPECT_FALSE(noBoundary->isWellFormed());
}

TEST(MultipartContents, BoundaryLikeTextStaysInThePart)
{
   // Lines that start with "--b42" but go on with "x" or a blank, and the line "--b43", are part
   // content. A search for the bare prefix would cut the first part short.
   const Data text =
      "--b42\r\nContent-Type: text/plain\r\n\r\n"
      "line one\r\n--b42x is not a delimiter\r\n--b42 nor this\r\n--b43\r\n"
      "--b42\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--b42--";
   auto body = received(text, "b42");
   ASSERT_EQ(body->parts().size(), 2u);
   EXPECT_EQ(partText(body->parts()[0]),
             "line one\r\n--b42x is not a delimiter\r\n--b42 nor this\r\n--b43");
   EXPECT_EQ(partText(body->parts()[1]), "second");
   EXPECT_EQ(rewritten(*body), text);
}

TEST(MultipartContents, PartWithoutContentTypeIsPlainTextAndKeepsItsOwnHeaders)
{
   // The first part has no type: it must not take the second part's.
   const Data text =
      "--b\r\nContent-Disposition: render\r\n\r\nfirst\r\n"
      "--b\r\ncontent-type: application/xml\r\n\r\n<a/>\r\n"
      "--b\r\n\r\nno headers at all\r\n"
      "--b\r\nCONTENT-type: text/html\r\n\r\n<b/>\r\n--b--";
   // Header names match in any letter case, so "content-type" and "CONTENT-type" set the types of
   // the second and fourth part. The first and third have no type and fall back to text/plain.
   auto body = received(text, "b");
   ASSERT_EQ(body->parts().size(), 4u);
   const auto& parts = body->parts();
   EXPECT_NE(dynamic_cast<PlainContents*>(parts[0]), nullptr);
   EXPECT_EQ(parts[0]->header(h_ContentType).type(), "text");
   EXPECT_EQ(parts[0]->header(h_ContentType).subType(), "plain");
   EXPECT_EQ(parts[0]->header(h_ContentDisposition).value(), "render");
   EXPECT_EQ(partText(parts[0]), "first");
   EXPECT_EQ(parts[1]->header(h_ContentType).subType(), "xml");
   EXPECT_EQ(partText(parts[1]), "<a/>");
   EXPECT_EQ(parts[2]->header(h_ContentType).subType(), "plain");
   EXPECT_EQ(partText(parts[2]), "no headers at all");
   EXPECT_EQ(parts[3]->header(h_ContentType).subType(), "html");
}

TEST(MultipartContents, EmptyPartsAndHeadersOnlyParts)
{
   const Data text =
      "--b\r\nContent-Type: text/plain\r\n\r\n\r\n"  // empty body
      "--b\r\nContent-Type: text/plain\r\n"          // the empty line shares its CRLF
      "\r\n--b\r\n"                                  // with the delimiter
      "\r\n--b--";                                     // nothing at all
   auto body = received(text, "b");
   // Each opening delimiter yields a part, even where its headers or its body are missing.
   ASSERT_EQ(body->parts().size(), 3u);
   for (const Contents* part : body->parts())
   {
      EXPECT_EQ(partText(part), "");
   }
}

TEST(MultipartContents, MalformedTextRaisesParseException)
{
   struct Case
   {
      const char* name;
      const char* text;
      const char* message;  // empty: any ParseException
   };
   // A delimiter line must end in CR LF. In "--b--" the dashes stand where the CR of the first
   // delimiter is due, so a multipart without a part is refused with the same message as a bare LF
   // or a text that ends right after "--b".
   const Case cases[] = {
      {"only dashes after the first delimiter", "--b--", "Invalid line ending, missing CR"},
      {"bare LF after the delimiter", "--b\nContent-Type: text/plain\r\n\r\nx\r\n--b--",
       "Invalid line ending, missing CR"},
      {"CR without LF", "--b\rContent-Type: text/plain\r\n\r\nx\r\n--b--",
       "Invalid line ending, missing LF"},
      {"delimiter at the very end", "--b", "Invalid line ending, missing CR"},
      {"no delimiter at all", "just some text", ""},
      {"empty", "", ""},
      {"missing final boundary", "--b\r\nContent-Type: text/plain\r\n\r\nhello", ""},
      {"delimiter without closing dashes at the end",
       "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b", "Invalid line ending, missing CR"},
      {"no empty line after the headers",
       "--b\r\nContent-Type: text/plain\r\nX-Foo: y\r\nbody\r\n--b--", ""},
      {"bad part type", "--b\r\nContent-Type: \r\n\r\nx\r\n--b--", ""},
      {"header without colon", "--b\r\nContent-Type: text/plain\r\nBroken\r\n\r\nx\r\n--b--", ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const Data text(c.text);
      auto body = received(text, "b");
      const Data failure = parseFailure(*body);
      EXPECT_FALSE(failure.empty());
      if (*c.message != '\0')
      {
         EXPECT_EQ(failure, c.message);
      }
      EXPECT_FALSE(body->isWellFormed());
   }
}

TEST(MultipartContents, LineEndingFailureIsItsOwnKind)
{
   const Data text("--b--");
   auto body = received(text, "b");
   try
   {
      body->checkParsed();
      FAIL() << "parsed";
   }
   catch (const MultipartMixedContents::Exception& e)
   {
      // parseFailure() catches this type through its ParseException base; here the concrete type
      // and the name it reports count.
      EXPECT_STREQ(e.name(), "MultipartMixedContents::Exception");
   }
}

TEST(MultipartContents, PartsMadeBeforeAFailureAreNeverReadAsTheBody)
{
   // The second part breaks off within its headers, after the first has already been made.
   const Data text("--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--b\r\nContent-Type: text/plain");
   auto body = received(text, "b");
   EXPECT_FALSE(body->isWellFormed());
   // The first part was made before the failure: it goes with the body, unread.
   for (int pass = 0; pass < 2; ++pass)
   {
      // Asked twice, because the second request must fail like the first and not hand out the one
      // part that was made.
      EXPECT_THROW((void)static_cast<const MultipartMixedContents&>(*body).parts(),
                   ParseException);
      EXPECT_FALSE(body->isWellFormed());
   }
   // The body was read through const access and never marked changed, so it is still written as
   // received.
   EXPECT_EQ(written(*body), text);
}

TEST(MultipartContents, CopiesOwnTheirText)
{
   std::unique_ptr<Contents> copy;
   MultipartMixedContents assigned;
   {
      // Both the text and the body are gone when this block ends. A copy that still pointed into
      // them would read freed memory in the comparisons below.
      auto text = std::make_unique<Data>(zeltest::ReadTestData("contents/nested.txt"));
      auto body = received(*text, "outer");
      auto* inner = dynamic_cast<MultipartMixedContents*>(body->parts()[0]);
      ASSERT_NE(inner, nullptr);
      inner->parts();  // parsed and changed before copying
      copy.reset(body->clone());
      assigned = *body;
      assigned = assigned;  // self-assignment changes nothing
   }
   const Data expected(zeltest::ReadTestData("contents/nested.txt"));
   EXPECT_EQ(written(*copy), expected);
   EXPECT_EQ(rewritten(assigned), expected);
   auto* inner = dynamic_cast<MultipartMixedContents*>(
      static_cast<MultipartMixedContents&>(*copy).parts()[0]);
   ASSERT_NE(inner, nullptr);
   EXPECT_EQ(partText(inner->parts()[1]), "<p>html version</p>");
}

TEST(MultipartContents, EachKindClonesAsItself)
{
   const Data text("--b\r\n\r\nx\r\n--b--");
   struct Case
   {
      const char* subType;
      // Compares the exact dynamic type with typeid; a dynamic_cast to the mixed class would
      // accept the derived kinds too.
      bool (*is)(const Contents*);
   };
   const Case cases[] = {
      {"mixed", [](const Contents* c) { return typeid(*c) == typeid(MultipartMixedContents); }},
      {"alternative",
       [](const Contents* c) { return typeid(*c) == typeid(MultipartAlternativeContents); }},
      {"related", [](const Contents* c) { return typeid(*c) == typeid(MultipartRelatedContents); }},
      {"signed", [](const Contents* c) { return typeid(*c) == typeid(MultipartSignedContents); }},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.subType);
      auto body = received(text, "b", c.subType);
      EXPECT_TRUE(c.is(body.get()));
      std::unique_ptr<Contents> copy(body->clone());
      EXPECT_TRUE(c.is(copy.get()));
      EXPECT_EQ(static_cast<MultipartMixedContents&>(*copy).parts().size(), 1u);
   }
}

TEST(MultipartContents, MalformedNestedPartIsWrittenAsReceived)
{
   const Data text =
      "--outer\r\nContent-Type: multipart/mixed;boundary=inner\r\n\r\nnot multipart at all"
      "\r\n--outer--";
   auto body = received(text, "outer");
   ASSERT_EQ(body->parts().size(), 1u);
   Data out;
   // The parts() call above marked the outer body changed, so it is written from its parts. The
   // nested one cannot be parsed, as "--inner" is not in its text; it must go out with its
   // received bytes instead of throwing.
   EXPECT_NO_THROW(out = written(*body));
   EXPECT_EQ(out, text);
   EXPECT_FALSE(body->parts()[0]->isWellFormed());
}

namespace
{

// A multipart/mixed body `levels` deep, boundary b1 outermost, each level one part and the
// innermost an SDP.
std::string deeplyNested(int levels)
{
   // Level i opens with boundary b<i> and names b<i+1> for the multipart inside it. With levels =
   // 2 the text is a "--b1" part of type multipart/mixed;boundary=b2, in it a "--b2" part with the
   // SDP, then "--b2--" and "--b1--". With levels = 1 the first loop does not run and the SDP sits
   // directly under b1.
   std::string open;
   std::string close;
   for (int i = 1; i < levels; ++i)
   {
      open += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed;boundary=b" +
              std::to_string(i + 1) + "\r\n\r\n";
   }
   open += "--b" + std::to_string(levels) + "\r\nContent-Type: application/sdp\r\n\r\n" +
           "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=deep\r\nt=0 0\r\n";
   // Closing delimiters run from the innermost level outward, each starting with the CR LF that
   // ends the content before it.
   for (int i = levels; i >= 1; --i)
   {
      close += "\r\n--b" + std::to_string(i) + "--";
   }
   return open + close;
}

std::string manyParts(std::size_t count)
{
   std::string text;
   for (std::size_t i = 0; i < count; ++i)
   {
      // The empty line right after the delimiter means a part without headers, and the last CR LF
      // belongs to the next delimiter. A count of 2 gives two such blocks and then "--w--".
      text += "--w\r\n\r\nx\r\n";
   }
   return text + "--w--";
}

}  // namespace

// How deep a multipart nests, how many parts it has and how many header lines a part has are
// the library's to bound, not the peer's: a level past the nesting bound, a body past the part
// bound and a part past the header bound are malformed, so the walks over a body (the search
// for its SDP among them) go down a few levels only, and a refused body holds none of the
// parts it began.
TEST(MultipartContents, NestingPartsAndPartHeadersAreBounded)
{
   struct Case
   {
      const char* name;
      int levels;
      bool found;
   };
   // The first two rows show that the bound is inclusive. The third shows that the depth of the
   // walk does not grow with the depth of the input.
   const Case cases[] = {
      {"as deep as allowed", MultipartMixedContents::MaxNesting, true},
      {"one level deeper", MultipartMixedContents::MaxNesting + 1, false},
      {"2000 levels", 2000, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const Data text(deeplyNested(c.levels));
      auto body = received(text, "b1");
      const std::unique_ptr<SdpContents> sdp = Helper::getSdp(body.get());
      EXPECT_EQ(sdp != nullptr, c.found);
      // Down to the level the bound refuses, every level reads.
      const Contents* level = body.get();
      int depth = 0;
      // The walk ends at the SDP, which is no multipart, or at the first level that does not
      // parse.
      while (const auto* multipart = dynamic_cast<const MultipartMixedContents*>(level))
      {
         if (!multipart->isWellFormed())
         {
            EXPECT_EQ(parseFailure(*multipart), "multipart nested too deep");
            break;
         }
         ASSERT_EQ(multipart->parts().size(), 1u);
         level = multipart->parts().front();
         ++depth;
      }
      // With one level too many, the outer MaxNesting levels still read and depth stops there: a
      // refused level does not make the ones around it malformed.
      EXPECT_EQ(depth, std::min(c.levels, MultipartMixedContents::MaxNesting));
   }

   // Exactly MaxParts parts are accepted; one more refuses the whole body rather than dropping the
   // extra part.
   const Data full(manyParts(MultipartMixedContents::MaxParts));
   auto allowed = received(full, "w");
   EXPECT_EQ(static_cast<const MultipartMixedContents&>(*allowed).parts().size(),
             MultipartMixedContents::MaxParts);
   const Data over(manyParts(MultipartMixedContents::MaxParts + 1));
   auto refused = received(over, "w");
   EXPECT_EQ(parseFailure(*refused), "multipart with too many parts");
   EXPECT_FALSE(refused->isWellFormed());
   EXPECT_EQ(written(*refused), over) << "a refused body is still written as it came";

   for (const int lines : {Contents::MaxPartHeaders, Contents::MaxPartHeaders + 1})
   {
      SCOPED_TRACE(lines);
      std::string headers;
      for (int i = 0; i < lines; ++i)
      {
         // The same header name repeats, so the bound counts lines and not distinct headers.
         headers += "Content-Description: line " + std::to_string(i) + "\r\n";
      }
      // The CR LF added after the headers makes the empty line that separates them from the body
      // "x".
      const Data text("--h\r\n" + headers + "\r\nx\r\n--h--");
      auto body = received(text, "h");
      EXPECT_EQ(body->isWellFormed(), lines == Contents::MaxPartHeaders) << parseFailure(*body);
   }
}
