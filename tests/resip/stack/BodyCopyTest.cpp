// Every body class copied, cloned and assigned (to a new body, to one already parsed, to
// itself) from each state a body can be in: the result reads and writes as the original
// does, and needs nothing of the original or of the original's text once made.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/MultipartAlternativeContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/MultipartRelatedContents.h"
#include "resip/stack/MultipartSignedContents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/Pkcs7Contents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipFrag.h"
#include "resip/stack/SipMessage.h"
#include "rutil/DataStream.h"
#include "rutil/ParseException.h"
#include "tests/support/BodyClasses.h"

using namespace resip;

namespace
{

// A file of tests/data/bodies: its first line is the body's Content-Type, the rest the body
// as received.
struct Fixture
{
   Mime type;
   Data text;
};

// Splits the file at its first newline. For "text/plain\nhi" eol is 10, so the type comes from the
// first ten characters and the text starts at offset 11. A file without a newline is all type and
// gives an empty text.
Fixture load(const std::string& name)
{
   std::ifstream in(std::string(ZEL_TEST_DATA) + "/bodies/" + name, std::ios::binary);
   // An ASSERT cannot stand in a function that returns a value, so a file that fails to open is
   // reported by name and the load goes on with an empty string.
   EXPECT_TRUE(in) << name;
   const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   const size_t eol = all.find('\n');
   std::string line = all.substr(0, eol);
   // With CRLF line ends the '\r' is still on the line and would end up in the type. The body's
   // own line ends are left as they are.
   if (!line.empty() && line.back() == '\r')
   {
      line.pop_back();
   }
   // The raw value only borrows the bytes of line, which is gone after the return, so the type is
   // parsed here while they still exist.
   Mime type(HeaderFieldValue(line.data(), static_cast<unsigned int>(line.size())),
             Headers::ContentType);
   type.checkParsed();
   return Fixture{Mime(type), Data(all.substr(eol == std::string::npos ? all.size() : eol + 1))};
}

// Everything a reader can see of a body: its wire text, whether it parses, its model written
// out, the message of a fragment and, in turn, each part of a multipart.
void look(const Contents& body, Data& out)
{
   // Taken before the parse check below, so that a body nobody has read yet is also seen writing
   // its text in that state.
   out += "wire[" + zeltest::Encoded(body) + "]\n";
   // Nothing below can be read from a body that fails to parse. The word written here is also what
   // the test searches for when it checks that the text of an assignment target was valid.
   if (!body.isWellFormed())
   {
      out += "malformed\n";
      return;
   }
   out += "model[" + zeltest::EncodedParsed(body) + "]\n";
   // A fragment may have no start line at all, in which case neither branch adds a line. Its
   // headers are optional too, so their presence is tested before they are read.
   if (const auto* frag = dynamic_cast<const SipFrag*>(&body))
   {
      const SipMessage& msg = frag->message();
      if (msg.isResponse())
      {
         out += "status " + Data(msg.header(h_StatusLine).statusCode()) + "\n";
      }
      else if (msg.isRequest())
      {
         out += "uri " + msg.header(h_RequestLine).uri().getAor(false) + "\n";
      }
      if (msg.exists(h_CallID))
      {
         out += "call-id " + msg.header(h_CallID).value() + "\n";
      }
      if (!msg.empty(h_Contacts))
      {
         out += "contact " + msg.header(h_Contacts).front().uri().host() + "\n";
      }
      if (!msg.empty(h_To))
      {
         out += "to " + msg.header(h_To).uri().user() + "\n";
      }
   }
   if (const auto* multi = dynamic_cast<const MultipartMixedContents*>(&body))
   {
      for (const Contents* part : multi->parts())
      {
         out += "part {\n";
         {
            // The stream writes into the same string that look() appends to. Its scope ends first,
            // so the part's headers are complete in out before the body follows them.
            DataStream ds(out);
            part->encodeHeaders(ds);
         }
         // A part that is itself a multipart is expanded in the same way, and the braces keep the
         // nesting visible in the compared text.
         look(*part, out);
         out += "}\n";
      }
   }
}

Data look(const Contents& body)
{
   Data out;
   look(body, out);
   return out;
}

struct Row
{
   const char* file;
   const std::type_info& cls;
   // Has to stay alive as long as the body made from it, which borrows the bytes. The rows use
   // literals and constant arrays, which last for the whole run.
   const char* other;  // the text of a body of the same type, parsed before it is assigned to
   bool byFactory = true;  // else made through ops().make: a class with no factory

   // Chosen by the class and not by the file: plain.body stands in two rows, each with the
   // operations of a different class.
   const zeltest::BodyClass& ops() const { return zeltest::StackBodyClasses().at(cls); }
};

enum class Start
{
   Unread,
   Read,
   Changed
};

enum class Op
{
   Copy,
   Clone,
   AssignToNew,
   AssignToParsed,
   AssignToSelf
};

const char* nameOf(Start s)
{
   switch (s)
   {
      case Start::Unread:
         return "unread";
      case Start::Read:
         return "read";
      case Start::Changed:
         return "changed";
   }
   // Reached only for a value outside the enumerators. With no default case, a compiler can warn
   // when a new enumerator is left out of the switch.
   return "?";
}

const char* nameOf(Op op)
{
   switch (op)
   {
      case Op::Copy:
         return "copied";
      case Op::Clone:
         return "cloned";
      case Op::AssignToNew:
         return "assigned to a new body";
      case Op::AssignToParsed:
         return "assigned to a parsed body";
      case Op::AssignToSelf:
         return "assigned to itself";
   }
   return "?";
}

// The body returned borrows the bytes of text, so text must outlive any use of the body that still
// depends on them. The factory picks the class from the type alone, which is why plain.body can
// only become a GenericContents through make().
std::unique_ptr<Contents> made(const Row& row, const Fixture& f, const Data& text)
{
   const HeaderFieldValue raw(text.data(), static_cast<unsigned int>(text.size()));
   if (row.byFactory)
   {
      return std::unique_ptr<Contents>(Contents::createContents(f.type, raw));
   }
   return row.ops().make(raw, f.type);
}

// Unread needs no action. Read goes through look(), so whatever the comparison will later ask for
// has already been asked for once. Changed parses the body and marks it, without altering a value.
void bringTo(Contents& body, Start start)
{
   if (start == Start::Read)
   {
      (void)look(body);
   }
   else if (start == Start::Changed)
   {
      body.checkParsedAndMark();
   }
}

const char kOtherText[] = "other text";
// The Content-Length of 2 matches the body "hi"; keep them in step when editing.
const char kOtherFrag[] = "SIP/2.0 100 Trying\r\nCall-ID: other@host\r\nTo: <sip:carol@host>\r\n"
                          "Content-Length: 2\r\n\r\nhi";
const char kOtherSdp[] = "v=0\r\no=- 9 9 IN IP4 192.0.2.9\r\ns=other\r\nt=0 0\r\n"
                         "m=video 6000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";

// Each row runs from 3 starting states through 5 operations, 15 cases a row. The third text of a
// row is parsed under the type of the row's file, so a multipart text has to use the boundary
// named there.
const std::vector<Row>& rows()
{
   static const std::vector<Row> all = {
      {"sipfrag-status.body", typeid(SipFrag), kOtherFrag},
      {"sipfrag-headers.body", typeid(SipFrag), kOtherFrag},
      {"sipfrag-request.body", typeid(SipFrag), kOtherFrag},
      {"plain.body", typeid(PlainContents), kOtherText},
      {"plain.body", typeid(GenericContents), kOtherText, false},
      {"octet.body", typeid(OctetContents), kOtherText},
      {"unknown-type.body", typeid(OctetContents), kOtherText},
      {"cpim.body", typeid(CpimContents), kOtherText},
      {"pkcs7-mime.body", typeid(Pkcs7Contents), kOtherText},
      {"pkcs7-signature.body", typeid(Pkcs7SignedContents), kOtherText},
      {"sdp.body", typeid(SdpContents), kOtherSdp},
      {"multipart-mixed.body", typeid(MultipartMixedContents),
       "--boundary42\r\nContent-Type: message/sipfrag\r\n\r\nSIP/2.0 404 Not Found\r\n"
       "--boundary42\r\n\r\nno headers\r\n--boundary42--"},
      {"multipart-related.body", typeid(MultipartRelatedContents),
       "--rel7\r\nContent-Type: text/plain\r\n\r\nother\r\n--rel7--"},
      {"multipart-alternative.body", typeid(MultipartAlternativeContents),
       "--alt-1\r\nContent-Type: text/plain\r\n\r\nother\r\n--alt-1--"},
      {"multipart-signed.body", typeid(MultipartSignedContents),
       "--sig9\r\nContent-Type: text/plain\r\n\r\nother\r\n--sig9--"},
   };
   return all;
}

TEST(BodyCopy, CopiesReadAndWriteAsTheOriginal)
{
   for (const Row& row : rows())
   {
      const Fixture f = load(row.file);
      for (Start start : {Start::Unread, Start::Read, Start::Changed})
      {
         for (Op op : {Op::Copy, Op::Clone, Op::AssignToNew, Op::AssignToParsed,
                       Op::AssignToSelf})
         {
            SCOPED_TRACE(std::string(row.file) + " as " + row.cls.name() + ", " +
                         nameOf(start) + ", " + nameOf(op));
            // What a body in that state shows, from a twin over its own bytes.
            const Data twinText(f.text.data(), f.text.size());
            // Declared after twinText, so it is destroyed before the bytes it borrows.
            std::unique_ptr<Contents> twin = made(row, f, twinText);
            ASSERT_TRUE(twin);
            const Contents& twinBody = *twin;
            // Applied to a reference to a polymorphic object, typeid gives the dynamic class, so
            // this shows that the factory chose the class the row expects.
            ASSERT_EQ(typeid(twinBody), row.cls);
            bringTo(*twin, start);
            // Looking at a body reads it. Taking the expected text from the original would turn an
            // unread original into a read one before the operation under test.
            const Data expected = look(*twin);

            // Held on the heap so that it can be freed before the result is examined.
            auto text = std::make_unique<Data>(f.text.data(), f.text.size());
            std::unique_ptr<Contents> original = made(row, f, *text);
            bringTo(*original, start);
            std::unique_ptr<Contents> result;
            switch (op)
            {
               case Op::Copy:
                  result = row.ops().copy(*original);
                  break;
               case Op::Clone:
                  result.reset(original->clone());
                  break;
               case Op::AssignToNew:
                  // The target starts from an empty value, so all it shows later has to come from
                  // the assignment.
                  result = row.ops().make(HeaderFieldValue::Empty(), f.type);
                  row.ops().assign(*result, *original);
                  break;
               case Op::AssignToParsed:
               {
                  result = row.ops().make(HeaderFieldValue(row.other, static_cast<unsigned int>(
                                                                       std::strlen(row.other))),
                                        f.type);
                  // Makes the target parse its text, so that the assignment meets fields already
                  // filled in and has to replace them. The check after it catches a row whose text
                  // would not parse and would leave this case testing something else.
                  const Data before = look(*result);
                  EXPECT_EQ(before.find("malformed"), Data::npos) << before;
                  row.ops().assign(*result, *original);
                  break;
               }
               case Op::AssignToSelf:
               {
                  // A second name for the same object, so assign() receives one body as both
                  // target and source.
                  const Contents& self = *original;
                  row.ops().assign(*original, self);
                  EXPECT_EQ(look(*original), expected);
                  // Continues the loop over the operations. No result was made, so the checks
                  // after the switch do not apply.
                  continue;  // the original lives on its text
               }
            }
            ASSERT_TRUE(result);
            const Contents& resultBody = *result;
            EXPECT_EQ(typeid(resultBody), row.cls);
            // The result has to stand on its own.
            original.reset();
            // Freed after the original that borrows it and before the first look at the result. A
            // result that had kept a pointer into these bytes would read freed memory on the next
            // line.
            text.reset();
            EXPECT_EQ(look(*result), expected);
            // And so does a copy of it, read or not.
            std::unique_ptr<Contents> again(result->clone());
            // The clone must not lean on the body it was made from, so that body goes before the
            // clone is read.
            result.reset();
            EXPECT_EQ(look(*again), expected);
         }
      }
   }
}

}  // namespace
