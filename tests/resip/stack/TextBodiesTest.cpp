/*
 * Checks that message bodies keep their exact bytes while they are created by MIME type, parsed,
 * cloned, changed and written again. Most tests go through Contents::createContents, so they also
 * exercise the lookup of the class for a type, and compare the encoded result with the input.
 * Further tests cover the transfer encodings of PKCS#7 parts inside a multipart body, the printed
 * form of SecurityAttributes, and a Compression object that stays disabled whatever it is asked
 * for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "resip/stack/Compression.h"
#include "resip/stack/ContentsFactoryBase.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/Pkcs7Contents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SecurityAttributes.h"
#include "rutil/DataStream.h"

using namespace resip;

namespace
{

Data written(const Contents& c)
{
   Data out;
   {
      // The inner scope ends the stream, which flushes into out before it is returned.
      DataStream ds(out);
      c.encode(ds);
   }
   return out;
}

// Gives 273 bytes: the 256 byte values, 16 characters that look like the end of a multipart
// section, and a closing zero. Code that stops at a zero, trims line ends or searches for a
// boundary would lose some of them.
Data allBytes()
{
   Data bytes;
   for (int i = 0; i < 256; ++i)
   {
      bytes += static_cast<char>(i);
   }
   bytes += "\r\n\r\n--boundary\r\n";
   bytes += '\0';
   return bytes;
}

}  // namespace

TEST(TextBodies, AnyBytesSurviveParseCopyAndRewrite)
{
   const Data bytes = allBytes();
   const Mime types[] = {Mime("application", "octet-stream"), Mime("text", "plain"),
                         Mime("message", "cpim"), Mime("application", "x-unknown"),
                         Mime("application", "pkcs7-mime")};
   for (const Mime& type : types)
   {
      SCOPED_TRACE(type.subType().c_str());
      std::unique_ptr<Contents> body(Contents::createContents(type, bytes));
      EXPECT_EQ(written(*body), bytes);  // raw, before any parse
      EXPECT_EQ(body->getBodyData(), bytes);
      // The clone is taken after getBodyData and marked dirty, so its output has to come from the
      // parsed value. The original stays unmarked and serves for the comparison at the end.
      std::unique_ptr<Contents> copy(body->clone());
      copy->markDirty();  // now written from the parsed text
      EXPECT_EQ(written(*copy), bytes);
      EXPECT_TRUE(*copy == *body);
   }
}

TEST(TextBodies, EmptyTextBodies)
{
   const Data empty;
   std::unique_ptr<Contents> body(Contents::createContents(Mime("text", "plain"), empty));
   EXPECT_TRUE(body->isWellFormed());
   EXPECT_EQ(body->getBodyData(), "");
   EXPECT_EQ(written(PlainContents::Empty), "");
   EXPECT_EQ(written(OctetContents::Empty), "");
   EXPECT_EQ(written(CpimContents::Empty), "");
}

// The accessor used decides the state: reading through a const reference leaves the body as
// received, while the non-const text() marks it for rewriting, even before something is assigned.
TEST(TextBodies, TextAccessorsMarkTheBodyChanged)
{
   const Data raw("original");
   PlainContents body(HeaderFieldValue(raw.data(), static_cast<unsigned int>(raw.size())),
                      PlainContents::getStaticType());
   // Without the cast the non-const overload would be picked and the Dirty check below would fail.
   EXPECT_EQ(static_cast<const PlainContents&>(body).text(), "original");
   EXPECT_NE(body.getState(), LazyParser::Dirty);
   body.text() = "changed";
   EXPECT_EQ(written(body), "changed");
   // The source text must not change when the body built on it is edited.
   EXPECT_EQ(raw, "original");
}

// Two parts carry the same base64 text under different transfer encodings. The one labelled base64
// is decoded, while the one with the unknown label x-custom keeps its text as it came.
TEST(TextBodies, Pkcs7TransferEncodings)
{
   static const char der[] = "\x30\x82\x01\x00 signed data";
   // The length is given because the data has a zero as its fourth byte: measured as a C string it
   // would be 3 bytes long instead of 16.
   const Data decoded(der, sizeof(der) - 1);
   const Data encoded = decoded.base64encode();
   const Data text = "--b\r\nContent-Type: application/pkcs7-mime;smime-type=enveloped-data\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n" +
                     encoded +
                     "\r\n--b\r\nContent-Type: application/pkcs7-mime\r\n"
                     "Content-Transfer-Encoding: x-custom\r\n\r\n" +
                     encoded + "\r\n--b--";
   Mime type("multipart", "mixed");
   // The parameter has to match the "--b" lines in the text, or the parts cannot be told apart.
   type.param(p_boundary) = "b";
   std::unique_ptr<Contents> body(Contents::createContents(type, text));
   auto& parts = dynamic_cast<MultipartMixedContents&>(*body).parts();
   ASSERT_EQ(parts.size(), 2u);
   auto* base64 = dynamic_cast<Pkcs7Contents*>(parts[0]);
   auto* custom = dynamic_cast<Pkcs7Contents*>(parts[1]);
   ASSERT_NE(base64, nullptr);
   ASSERT_NE(custom, nullptr);
   EXPECT_EQ(static_cast<const Pkcs7Contents&>(*base64).text(), decoded);
   EXPECT_EQ(static_cast<const Pkcs7Contents&>(*custom).text(), encoded);
}

TEST(TextBodies, Pkcs7KindsAndTheirTypes)
{
   const Data text("sig");
   std::unique_ptr<Contents> sig(
      Contents::createContents(Mime("application", "pkcs7-signature"), text));
   EXPECT_NE(dynamic_cast<Pkcs7SignedContents*>(sig.get()), nullptr);
   // Cloning through the base pointer must keep the derived class, or a copied signature would
   // turn into another body kind.
   std::unique_ptr<Contents> copy(sig->clone());
   EXPECT_NE(dynamic_cast<Pkcs7SignedContents*>(copy.get()), nullptr);

   EXPECT_EQ(Pkcs7SignedContents().header(h_ContentType).subType(), "pkcs7-signature");
   EXPECT_EQ(Pkcs7SignedContents(Data("x")).header(h_ContentType).subType(), "pkcs7-signature");
   EXPECT_EQ(Pkcs7Contents().header(h_ContentType).subType(), "pkcs7-mime");
}

// A null result from find means that no factory is known for the type, so a message with such a
// body could not get its own class.
TEST(TextBodies, EveryStackBodyTypeIsRegistered)
{
   const char* const types[][2] = {
      {"application", "octet-stream"}, {"message", "cpim"},          {"text", "plain"},
      {"application", "pkcs7-mime"},   {"application", "pkcs7-signature"},
      {"multipart", "mixed"},          {"multipart", "signed"},
      {"multipart", "alternative"},    {"multipart", "related"},
      {"message", "sipfrag"},
   };
   for (const auto& t : types)
   {
      EXPECT_NE(ContentsFactoryBase::find(Mime(t[0], t[1])), nullptr) << t[0] << "/" << t[1];
   }
}

TEST(SecurityAttributes, PrintsItsFields)
{
   SecurityAttributes sa;
   std::ostringstream out;
   out << sa;
   // The whole line is compared, so a new field, another order or a changed default shows up here.
   EXPECT_EQ(out.str(),
             "SecurityAttributes: identity= strength=From encrypted=false status=None signer= "
             "encryption level for outgoing message=None encryption performed=false");

   sa.setIdentity("sip:a@b");
   sa.setIdentityStrength(SecurityAttributes::Identity);
   sa.setEncrypted();
   sa.setSignatureStatus(SecurityAttributes::SignatureCATrusted);
   sa.setSigner("b");
   sa.setOutgoingEncryptionLevel(SecurityAttributes::SignAndEncrypt);
   sa.setEncryptionPerformed(true);
   std::ostringstream set;
   set << sa;
   EXPECT_EQ(set.str(),
             "SecurityAttributes: identity=sip:a@b strength=Identity encrypted=true "
             "status=CA Trusted signer=b encryption level for outgoing message=SignAndEncrypt "
             "encryption performed=true");
}

TEST(Compression, NothingIsEverCompressed)
{
   EXPECT_FALSE(Compression::Disabled.isEnabled());
   // DEFLATE is requested, yet the object reports NONE and no state handler. Only the id passed in
   // is kept.
   Compression asked(Compression::DEFLATE, 1, 2, 3, Data("urn:uuid:1"));
   EXPECT_FALSE(asked.isEnabled());
   EXPECT_EQ(asked.getAlgorithm(), Compression::NONE);
   EXPECT_EQ(asked.getStateHandler(), nullptr);
   EXPECT_EQ(asked.getSigcompId(), "urn:uuid:1");
   // There is no expectation here: the call passes if it returns with a null stack.
   asked.addCompressorsToStack(nullptr);
}
