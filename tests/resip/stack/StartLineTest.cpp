/*
 * Pins down how SIP request and status lines are parsed on demand and encoded again. A line made
 * from text encodes byte for byte as received while it is read through const accessors; touching
 * it through a non-const one makes the encoding come from the parsed fields. The table tests
 * therefore look first and write second. Lines built in code, their copies and clones, forbidden
 * characters and malformed input are covered as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestCategory.h"
#include "resip/stack/RequestLine.h"
#include "resip/stack/StatusLine.h"
#include "rutil/ParseException.h"
#include "tests/support/ParamName.h"

using resip::Data;
using resip::HeaderFieldValue;
using resip::ParseException;
using resip::RequestLine;
using resip::StatusLine;
using resip::Uri;

namespace
{

struct RequestCase
{
   const char* text;
   resip::MethodTypes method;
   // The method as spelled in the text, which is kept even when method is UNKNOWN.
   const char* methodText;
   const char* uri;
   const char* version;
   const char* changed;  // after the non-const uri()
};

class RequestLineParse : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(RequestLineParse, InspectThenWrite)
{
   const RequestCase& c = GetParam();
   // raw lives as long as line, so the test does not depend on whether the line keeps a pointer
   // into it.
   const std::string raw = c.text;
   RequestLine line(raw.data(), static_cast<int>(raw.size()));
   // The const reference selects the const overloads; calling line.uri() directly at this point
   // would spoil the comparison with raw below.
   const RequestLine& view = line;
   EXPECT_EQ(c.method, view.method());
   EXPECT_EQ(c.method, view.getMethod());
   EXPECT_EQ(c.methodText, view.unknownMethodName());
   EXPECT_EQ(c.uri, view.uri().toString());
   EXPECT_EQ(c.version, view.getSipVersion());
   EXPECT_EQ(raw, zeltest::encoded(line).str());
   // The call alone, with nothing assigned, switches the encoding: doubled spaces shrink to one,
   // and the word after SIP/3.0 is dropped.
   line.uri();
   EXPECT_EQ(c.changed, zeltest::encoded(line));
}

// Method names are matched by case: "invite" is UNKNOWN but keeps its spelling on output.
INSTANTIATE_TEST_SUITE_P(
   Table, RequestLineParse,
   ::testing::Values(
      RequestCase{"INVITE sip:bob@biloxi.com SIP/2.0", resip::INVITE, "INVITE",
                  "sip:bob@biloxi.com", "SIP/2.0", "INVITE sip:bob@biloxi.com SIP/2.0"},
      RequestCase{"FOO sip:h SIP/2.0", resip::UNKNOWN, "FOO", "sip:h", "SIP/2.0",
                  "FOO sip:h SIP/2.0"},
      RequestCase{"INVITE  sip:h;transport=tcp  SIP/2.0", resip::INVITE, "INVITE",
                  "sip:h;transport=tcp", "SIP/2.0", "INVITE sip:h;transport=tcp SIP/2.0"},
      RequestCase{"REGISTER sip:[::1]:5060 SIP/3.0 extra", resip::REGISTER, "REGISTER",
                  "sip:[::1]:5060", "SIP/3.0", "REGISTER sip:[::1]:5060 SIP/3.0"},
      RequestCase{"MESSAGE tel:+1234 SIP/2.0", resip::MESSAGE, "MESSAGE", "tel:+1234",
                  "SIP/2.0", "MESSAGE tel:+1234 SIP/2.0"},
      RequestCase{"invite sip:h SIP/2.0", resip::UNKNOWN, "invite", "sip:h", "SIP/2.0",
                  "invite sip:h SIP/2.0"}),
   [](const auto& info) { return zeltest::ParamName(info.param.text, info.index); });

TEST(RequestLine, BuiltByCode)
{
   RequestLine line(resip::INVITE, "SIP/2.0");
   line.uri() = Uri(Data("sip:bob@h"));
   EXPECT_EQ("INVITE sip:bob@h SIP/2.0", zeltest::encoded(line));
   line.method() = resip::BYE;
   EXPECT_EQ("BYE sip:bob@h SIP/2.0", zeltest::encoded(line));

   RequestLine unknown;
   EXPECT_EQ(resip::UNKNOWN, unknown.getMethod());
   EXPECT_EQ("UNKNOWN sip: SIP/2.0", zeltest::encoded(unknown));
   unknown.unknownMethodName() = "X-CMD";
   EXPECT_EQ("X-CMD sip: SIP/2.0", zeltest::encoded(unknown));

   // A line break in the name would let the rest pass as a header of its own, so encoding throws
   // instead of writing it.
   unknown.unknownMethodName() = "X\r\nVia: y";
   EXPECT_THROW(zeltest::encoded(unknown), ParseException);

   // Copies, assignment and the clones, including the one made in place.
   RequestLine copy(line);
   EXPECT_EQ("BYE sip:bob@h SIP/2.0", zeltest::encoded(copy));
   RequestLine assigned;
   assigned = line;
   EXPECT_EQ("BYE sip:bob@h SIP/2.0", zeltest::encoded(assigned));
   std::unique_ptr<resip::StartLine> heap(line.clone());
   EXPECT_EQ("BYE sip:bob@h SIP/2.0", zeltest::encoded(*heap));
   // Cloning into the caller's memory needs storage of the right size and alignment; the caller
   // then runs the destructor by hand and must not delete the object.
   alignas(RequestLine) unsigned char storage[sizeof(RequestLine)];
   resip::StartLine* placed = line.clone(storage);
   EXPECT_EQ("BYE sip:bob@h SIP/2.0", zeltest::encoded(*placed));
   placed->~StartLine();

   const std::string raw = "OPTIONS  sip:h  SIP/2.0";
   const HeaderFieldValue hfv(raw.data(), static_cast<unsigned int>(raw.size()));
   RequestLine received(hfv);
   // Copied before any access, so the copy still carries the raw text with its double spaces and
   // can parse it later.
   RequestLine receivedCopy(received);
   EXPECT_EQ(raw, zeltest::encoded(receivedCopy).str());
   EXPECT_EQ(resip::OPTIONS, static_cast<const RequestLine&>(receivedCopy).method());
}

TEST(RequestLine, MalformedLinesFailOnFirstAccess)
{
   for (const char* text : {"", "INVITE", "INVITE ", "INVITE bad SIP/2.0",
                            "INVITE sip:[zz] SIP/2.0", "INVITE sip:h:x SIP/2.0", "/"})
   {
      const std::string raw = text;
      // Construction accepts malformed text; the error comes with the first access.
      RequestLine line(raw.data(), static_cast<int>(raw.size()));
      try
      {
         (void)static_cast<const RequestLine&>(line).uri();
         // FAIL() returns from the test rather than throwing, so the catch below does not hide it.
         FAIL() << text;
      }
      catch (const ParseException&)
      {
      }
      // After the failed parse the line reports itself malformed, yet it still encodes to the text
      // it was given.
      EXPECT_FALSE(line.isWellFormed());
      EXPECT_EQ(raw, zeltest::encoded(line).str());
   }
   RequestLine line("INVITE", 6);
   EXPECT_EQ("Request Line", line.errorContext());
}

struct StatusCase
{
   const char* text;
   int code;
   const char* reason;
   const char* changed;  // after the non-const reason()
};

class StatusLineParse : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusLineParse, InspectThenWrite)
{
   const StatusCase& c = GetParam();
   const std::string raw = c.text;
   StatusLine line(raw.data(), static_cast<int>(raw.size()));
   const StatusLine& view = line;
   EXPECT_EQ(c.code, view.statusCode());
   EXPECT_EQ(c.code, view.responseCode());
   EXPECT_EQ(c.reason, view.reason());
   EXPECT_EQ("SIP/2.0", view.getSipVersion());
   EXPECT_EQ(raw, zeltest::encoded(line).str());
   line.reason();
   EXPECT_EQ(c.changed, zeltest::encoded(line));
}

// A missing reason leaves a trailing space when rewritten, "SIP/2.0 180" becoming "SIP/2.0 180 ";
// extra spaces before the reason collapse, while those inside it stay, as in "Decline  (now)".
INSTANTIATE_TEST_SUITE_P(
   Table, StatusLineParse,
   ::testing::Values(StatusCase{"SIP/2.0 200 OK", 200, "OK", "SIP/2.0 200 OK"},
                     StatusCase{"SIP/2.0 180", 180, "", "SIP/2.0 180 "},
                     StatusCase{"SIP/2.0 180 ", 180, "", "SIP/2.0 180 "},
                     StatusCase{"SIP/2.0  486   Busy Here", 486, "Busy Here",
                                "SIP/2.0 486 Busy Here"},
                     StatusCase{"SIP/2.0 603 Decline  (now)", 603, "Decline  (now)",
                                "SIP/2.0 603 Decline  (now)"}),
   [](const auto& info) { return zeltest::ParamName(info.param.text, info.index); });

TEST(StatusLine, BuiltByCodeAndMalformed)
{
   StatusLine line;
   // The code is -1 until one is assigned.
   EXPECT_EQ(-1, line.statusCode());
   line.statusCode() = 404;
   line.reason() = "Not Found";
   EXPECT_EQ("SIP/2.0 404 Not Found", zeltest::encoded(line));
   // responseCode() and statusCode() reach the same value; the reason is not adjusted to it, so
   // 500 still reads "Not Found".
   line.responseCode() = 500;
   EXPECT_EQ("SIP/2.0 500 Not Found", zeltest::encoded(line));

   StatusLine copy(line);
   StatusLine assigned;
   assigned = copy;
   EXPECT_EQ("SIP/2.0 500 Not Found", zeltest::encoded(assigned));
   std::unique_ptr<resip::StartLine> heap(line.clone());
   EXPECT_EQ("SIP/2.0 500 Not Found", zeltest::encoded(*heap));

   line.reason() = "OK\r\nContact: <sip:evil>";
   EXPECT_THROW(zeltest::encoded(line), ParseException);
   // The length of 3 brings the NUL into the Data; without it the reason would be a plain "OK" and
   // encode normally.
   line.reason() = Data("OK\0", 3);
   EXPECT_THROW(zeltest::encoded(line), ParseException);

   // 99999999999 is made of digits but exceeds 2147483647, the largest 32-bit int, so it has to
   // throw rather than wrap to another code.
   for (const char* text : {"", "SIP/2.0", "SIP/2.0 ", "SIP/2.0 abc OK", "SIP/2.0 99999999999 X"})
   {
      const std::string raw = text;
      StatusLine bad(raw.data(), static_cast<int>(raw.size()));
      EXPECT_THROW((void)static_cast<const StatusLine&>(bad).statusCode(), ParseException) << text;
      EXPECT_EQ(raw, zeltest::encoded(bad).str());
   }
   EXPECT_EQ("Status Line", line.errorContext());
}

}  // namespace
