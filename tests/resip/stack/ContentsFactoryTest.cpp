/*
 * Checks which class Contents::createContents builds for a MIME type: a registered type gives its
 * own class, an unregistered one gives OctetContents that still carries the requested type, and a
 * second registration of a taken type changes nothing. The registrations are reached through
 * static calls, so the tests rely on those the stack already has, and the one test that adds its
 * own keeps it in a scope. The last two tests cover the checked downcast in convert and the type
 * that a GenericContents clone keeps.
 */
#include <gtest/gtest.h>

#include <memory>

#include "resip/stack/ContentsFactory.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/OctetContents.h"
#include "resip/stack/PlainContents.h"

using namespace resip;

namespace
{

// A class registered under a type that the stack already has: the first must stay.
class SecondPlain : public PlainContents
{
public:
   SecondPlain(const HeaderFieldValue& hfv, const Mime& type) : PlainContents(hfv, type) {}
   static const Mime& getStaticType() { return PlainContents::getStaticType(); }
};

}  // namespace

TEST(ContentsFactory, RegisteredTypesMakeTheirClass)
{
   const Data text("hello");
   struct Case
   {
      Mime type;
      bool (*isRightClass)(Contents*);
   };
   // The second row spells text/plain in mixed case and still expects PlainContents, so the type
   // lookup has to ignore case.
   const Case cases[] = {
      {Mime("text", "plain"), [](Contents* c) { return dynamic_cast<PlainContents*>(c) != nullptr; }},
      {Mime("TEXT", "Plain"), [](Contents* c) { return dynamic_cast<PlainContents*>(c) != nullptr; }},
      {Mime("message", "cpim"), [](Contents* c) { return dynamic_cast<CpimContents*>(c) != nullptr; }},
      {Mime("application", "octet-stream"),
       [](Contents* c) { return dynamic_cast<OctetContents*>(c) != nullptr; }},
   };
   for (const Case& c : cases)
   {
      std::unique_ptr<Contents> body(Contents::createContents(c.type, text));
      // Fatal on purpose: the lines below dereference body.
      ASSERT_NE(body, nullptr);
      EXPECT_TRUE(c.isRightClass(body.get())) << c.type.type() << "/" << c.type.subType();
      EXPECT_EQ(body->getBodyData(), text);
   }
}

TEST(ContentsFactory, UnregisteredTypeBecomesOctetsOfThatType)
{
   const Data text("<html/>");
   std::unique_ptr<Contents> body(Contents::createContents(Mime("text", "html"), text));
   // A cast of a null pointer is null too, so this one check covers both a missing body and a
   // wrong class.
   ASSERT_NE(dynamic_cast<OctetContents*>(body.get()), nullptr);
   EXPECT_EQ(body->header(h_ContentType).type(), "text");
   EXPECT_EQ(body->header(h_ContentType).subType(), "html");
   EXPECT_EQ(body->getBodyData(), text);
}

TEST(ContentsFactory, FirstRegistrationStaysInForce)
{
   const Data text("x");
   {
      ContentsFactory<SecondPlain> second(SecondPlain::getStaticType());
      std::unique_ptr<Contents> body(Contents::createContents(Mime("text", "plain"), text));
      // SecondPlain derives from PlainContents, so the cast on the next line would also succeed
      // for a SecondPlain. This null is what shows that the first registration made the body.
      EXPECT_EQ(dynamic_cast<SecondPlain*>(body.get()), nullptr);
      EXPECT_NE(dynamic_cast<PlainContents*>(body.get()), nullptr);
   }
   // The duplicate's end leaves the first registration in place.
   std::unique_ptr<Contents> body(Contents::createContents(Mime("text", "plain"), text));
   EXPECT_NE(dynamic_cast<PlainContents*>(body.get()), nullptr);
   EXPECT_EQ(dynamic_cast<OctetContents*>(body.get()), nullptr);
}

TEST(ContentsFactory, ConvertIsACheckedDowncast)
{
   const ContentsFactoryBase* plain = ContentsFactoryBase::find(Mime("text", "plain"));
   ASSERT_NE(plain, nullptr);
   PlainContents p(Data("a"));
   OctetContents o(Data("b"));
   EXPECT_EQ(plain->convert(&p), &p);
   // An object of a sibling class gives null instead of a pointer of the wrong type.
   EXPECT_EQ(plain->convert(&o), nullptr);
   EXPECT_EQ(plain->convert(nullptr), nullptr);
}

TEST(ContentsFactory, GenericContentsKeepsItsTypeWhenCloned)
{
   GenericContents g(Data("<resource-lists/>"), Mime("application", "resource-lists+xml"));
   std::unique_ptr<Contents> copy(g.clone());
   ASSERT_NE(dynamic_cast<GenericContents*>(copy.get()), nullptr);
   EXPECT_EQ(copy->header(h_ContentType).subType(), "resource-lists+xml");
   EXPECT_EQ(copy->getBodyData(), "<resource-lists/>");
}
