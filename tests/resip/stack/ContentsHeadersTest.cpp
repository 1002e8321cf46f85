/*
 * Exercises the header side of Contents through PlainContents: header blocks are read with
 * preParseHeaders, changed through header and remove, and written back with encodeHeaders. Several
 * tests compare the exact bytes written, so the order of the output lines is part of what is fixed
 * here. The fixture sends the log to a CaptureLogger, because unknown headers, broken blocks and
 * const access to a missing header are also judged by the message they log. The closing tests
 * cover copying, equality and the buffers a body owns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "resip/stack/CpimContents.h"
#include "resip/stack/PlainContents.h"
#include "rutil/CaptureLogger.h"
#include "rutil/DataStream.h"
#include "rutil/Log.h"
#include "rutil/ParseBuffer.h"
#include "rutil/ParseException.h"

using namespace resip;

namespace
{

// Returns the encoded headers of a part, including the empty line that ends them.
Data headersOf(const Contents& c)
{
   Data out;
   {
      // The inner scope destroys the stream before out is returned, so output flushed by its
      // destructor is in the result.
      DataStream ds(out);
      c.encodeHeaders(ds);
   }
   return out;
}

// Reads a part header block into a fresh text/plain part.
std::unique_ptr<PlainContents> withHeaders(const Data& block)
{
   auto part = std::make_unique<PlainContents>(Data("body"));
   ParseBuffer pb(block, Data("Contents"));
   part->preParseHeaders(pb);
   return part;
}

// Redirects the process-wide log into mCapture for one test. TearDown has to point it back to
// Cerr, since mCapture dies with the fixture and later tests would log into a dead object.
class ContentsHeaders : public ::testing::Test
{
protected:
   void SetUp() override
   {
      Log::initialize(Log::OnlyExternal, Log::Info, "test", nullptr, &mCapture);
   }
   void TearDown() override { Log::initialize(Log::Cerr, Log::Err, "test"); }

   CaptureLogger mCapture;
};

}  // namespace

TEST_F(ContentsHeaders, PartHeadersReadAndWrittenInOrder)
{
   // Mixes upper and lower case in the names, folds the language list over two lines and puts
   // comments and spaces into the version. The order also differs from the one expected on output,
   // which shows that encodeHeaders uses its own fixed order.
   const Data block =
      "Content-Description: the note\r\n"
      "content-language: en,\r\n de\r\n"
      "Content-Disposition: attachment;filename=a.txt\r\n"
      "CONTENT-ID: <x@y>\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "Content-Length: 4\r\n"
      "MIME-Version: (comment) 2 . (another) 1";
   auto part = withHeaders(block);
   EXPECT_EQ(part->version(), 2);
   EXPECT_EQ(part->minorVersion(), 1);
   ASSERT_TRUE(part->exists(h_ContentLanguages));
   // Two languages from one folded line: the line break followed by a space continues the value,
   // and the comma splits it into en and de.
   EXPECT_EQ(part->header(h_ContentLanguages).size(), 2u);
   EXPECT_TRUE(part->exists(h_ContentDisposition));
   EXPECT_TRUE(part->exists(h_ContentTransferEncoding));
   EXPECT_TRUE(part->exists(h_ContentType));
   EXPECT_TRUE(part->exists(h_ContentID));
   EXPECT_TRUE(part->exists(h_ContentDescription));
   // Content-Length is kept but never reported present.
   EXPECT_FALSE(part->exists(h_ContentLength));
   EXPECT_EQ(static_cast<const Contents&>(*part).header(h_ContentLength).value(), "4");

   // The fold and the version comments are gone: the list is written as "en, de" and the version
   // as 2.1. Content-Type was not in the block and comes from the part itself.
   EXPECT_EQ(headersOf(*part),
             "MIME-Version: 2.1\r\n"
             "Content-Type: text/plain\r\n"
             "Content-Disposition: attachment;filename=a.txt\r\n"
             "Content-Language: en, de\r\n"
             "Content-Transfer-Encoding: 8bit\r\n"
             "Content-Id: <x@y>\r\n"
             "Content-Description: the note\r\n"
             "Content-Length: 4\r\n"
             "\r\n");
}

TEST_F(ContentsHeaders, DefaultVersionIsNotWritten)
{
   auto part = withHeaders("MIME-Version: (comment) 1.0");
   EXPECT_EQ(part->version(), 1);
   EXPECT_EQ(part->minorVersion(), 0);
   EXPECT_EQ(headersOf(*part), "Content-Type: text/plain\r\n\r\n");
}

TEST_F(ContentsHeaders, UnknownHeaderIsReportedAndSkipped)
{
   // The known header stands after the unknown one, so reading it proves that parsing went on past
   // the skipped line.
   auto part = withHeaders("Content-Encoding: gzip\r\nContent-Disposition: render");
   EXPECT_TRUE(mCapture.contains(Log::Err, "Unknown MIME Content- header: Content-Encoding"));
   EXPECT_EQ(part->header(h_ContentDisposition).value(), "render");
}

TEST_F(ContentsHeaders, MalformedBlocksFailWithParseException)
{
   // In order: no colon, a version without its minor part, a major version that is no number, a
   // comment left open, and a name at the very end of the text.
   const char* const blocks[] = {
      "Content-Disposition render",
      "MIME-Version: 1",
      "MIME-Version: x.0",
      "MIME-Version: (unclosed 1.0",
      "Content-Disposition",
   };
   for (const char* block : blocks)
   {
      SCOPED_TRACE(block);
      // Without this the message of the previous block would satisfy the check below.
      mCapture.clear();
      PlainContents part;
      const Data text(block);
      ParseBuffer pb(text, Data("Contents"));
      EXPECT_THROW(part.preParseHeaders(pb), ParseException);
      EXPECT_TRUE(mCapture.contains(Log::Err, "Some problem parsing contents: "));
   }
   // What was read before the failure stays.
   PlainContents part;
   // The first line is complete and the second has no colon, so the exception comes after one
   // header was stored.
   const Data text("Content-Disposition: render\r\nBroken");
   ParseBuffer pb(text, Data("Contents"));
   EXPECT_THROW(part.preParseHeaders(pb), ParseException);
   EXPECT_EQ(part.header(h_ContentDisposition).value(), "render");
}

TEST_F(ContentsHeaders, ConstAccessOfMissingHeaderLogsAndCreatesWithoutChange)
{
   const char* raw = "hello";
   const Mime type("text", "plain");
   PlainContents body(HeaderFieldValue(raw, 5), type);
   const Contents& view = body;
   EXPECT_FALSE(view.exists(h_ContentDisposition));
   EXPECT_EQ(view.header(h_ContentDisposition).value(), "");
   EXPECT_TRUE(mCapture.contains(
      Log::Err, "You called Contents::header(const H_ContentDisposition& headerType) _const_"));
   // The const access created an empty header, yet the body is not marked as changed. The
   // non-const access below does mark it Dirty, even though both create a missing header.
   EXPECT_NE(body.getState(), LazyParser::Dirty);
   EXPECT_TRUE(view.exists(h_ContentDisposition));

   body.header(h_ContentID).value() = "<id>";
   EXPECT_EQ(body.getState(), LazyParser::Dirty);
}

TEST_F(ContentsHeaders, RemoveAndCopiesAreDeep)
{
   auto part = withHeaders("Content-Disposition: render\r\nContent-ID: <a>\r\nContent-Language: en");
   PlainContents copy(*part);
   // Writing through the copy must not reach the original, which would happen if the two shared
   // their header objects.
   copy.header(h_ContentDisposition).value() = "session";
   EXPECT_EQ(part->header(h_ContentDisposition).value(), "render");

   copy.remove(h_ContentDisposition);
   copy.remove(h_ContentID);
   copy.remove(h_ContentLanguages);
   EXPECT_FALSE(copy.exists(h_ContentDisposition));
   EXPECT_FALSE(copy.exists(h_ContentID));
   EXPECT_FALSE(copy.exists(h_ContentLanguages));
   EXPECT_TRUE(part->exists(h_ContentID));

   PlainContents assigned;
   assigned = *part;
   EXPECT_EQ(assigned.header(h_ContentID).value(), "<a>");
   // Self-assignment must not free the headers before copying them.
   assigned = assigned;
   EXPECT_EQ(assigned.header(h_ContentID).value(), "<a>");
}

TEST_F(ContentsHeaders, EqualityFollowsTheEncodedBytes)
{
   const char* raw = "same text";
   const Mime type("text", "plain");
   PlainContents unparsed(HeaderFieldValue(raw, static_cast<unsigned int>(std::strlen(raw))), type);
   PlainContents built(Data("same text"));
   EXPECT_TRUE(unparsed == built);
   EXPECT_FALSE(unparsed != built);
   // The comparison left the body unparsed, so it can be made on the raw bytes without the cost or
   // side effects of a parse.
   EXPECT_FALSE(unparsed.isParsed());
   PlainContents other(Data("other text"));
   EXPECT_TRUE(other != built);
}

TEST_F(ContentsHeaders, AddedBuffersLiveWithTheBody)
{
   const Data text("kept");
   {
      PlainContents body(Data("x"));
      // Once passed to addBuffer the array belongs to the body and is not deleted here. It comes
      // from new[], so it needs delete[].
      char* buffer = new char[text.size()];
      std::memcpy(buffer, text.data(), text.size());
      body.addBuffer(buffer);
      PlainContents copy(body);  // the copy does not take the buffers
      body = copy;               // assignment frees them
      body.addBuffer(new char[3]);
   }  // and the destructor frees the rest (the leak checker would see otherwise)
   SUCCEED();
}
