/*
 * Turns contact and presence rule records into XML through the creators and compares the result
 * with fixture files or literal documents. The fixture's Create helper runs a creator, copies its
 * buffer into a string and gives the buffer back; List and Contacts build the records. Success is
 * result 0 plus the expected document, failure is -1 plus a line in the log. Loops over cases
 * clear the log before each one, so a message from an earlier case cannot satisfy a later check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/records/XdmRecords.h"
#include "tests/xml/XmlTestUtil.h"
#include "xml/AddressBookCreator.h"
#include "xml/ContactModifyCreator.h"
#include "xml/PresRuleComposer.h"
#include "xml/PresRuleCreator.h"

using namespace xmltest;

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class XdmCreatorTest : public LogFixture {
 protected:
  // The document of data, or "" with result -1.
  static std::string Create(XmlCreator& creator, void* data, int* result = nullptr) {
    unsigned char* text = nullptr;
    int length = 0;
    int r = creator.CreateXmlMessage(data, &text, &length);
    if (result) *result = r;
    // On failure the buffer is neither read nor freed; callers that care pass result, since the
    // empty string alone does not tell the reason.
    if (r != 0) return "";
    // The length comes from the creator, so the copy does not depend on a terminating zero.
    std::string out(reinterpret_cast<char*>(text), static_cast<size_t>(length));
    // The buffer goes back to the creator that produced it, after the bytes have been copied out.
    creator.MemoryFree(text);
    return out;
  }
  static std::unique_ptr<XdmContactData> List(std::vector<std::unique_ptr<Contact>> contacts) {
    return std::make_unique<XdmContactData>(806, 1, "", contacts, "", "", 0);
  }
  static std::vector<std::unique_ptr<Contact>> Contacts(std::vector<Contact> from) {
    std::vector<std::unique_ptr<Contact>> out;
    // Each contact is copied into its own heap object, so the sources can be temporaries or be
    // used again.
    for (auto& c : from) out.push_back(std::make_unique<Contact>(c));
    return out;
  }
};

// A contact with all lists filled. The second address, number and organisation leave most or all
// of their fields empty, so optional parts are exercised next to complete ones. The ampersands in
// the organisation need escaping.
Contact Ada() {
  Contact c;
  c.mId = "c1";
  c.mNames = {{"Dr", "Ada", "", "Lovelace", "", "Ada L"}};
  c.mAddresses = {{"home", "Home", "1 Main St, Springfield", "US", "IL", "Springfield", "Main St",
                   "62701"},
                  {"", "", "PO Box 9", "", "", "", "", ""}};
  c.mNumbers = {{"+15551234567", "mobile", "Cell"}, {"+15557654321", "", ""}};
  c.mUris = {{"sip:ada@example.net", "sip", ""}};
  c.mOrgs = {{"Analytical Engines", "Babbage & Co", "R&D"}, {"", "", ""}};
  return c;
}

// A small contact with one name, one URI and one organisation, and neither addresses nor numbers.
Contact Bo() {
  Contact c;
  c.mId = "c7";
  c.mNames = {{"", "Bo", "", "", "", ""}};
  c.mUris = {{"sip:bo@example.net", "", "main"}};
  c.mOrgs = {{"Org", "", ""}};
  return c;
}

TEST_F(XdmCreatorTest, AddressBook) {
  AddressBookCreator creator;
  EXPECT_STREQ(creator.GetName(), "XML-CREATOR");

  // A list without contacts is still a success: the root element is written with its namespaces
  // and closes at once.
  auto empty = List({});
  EXPECT_EQ(Create(creator, empty.get()),
            kHead + "<address-book xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    "xmlns=\"urn:oma:xml:cab:ab\"/>\n");
  EXPECT_TRUE(Logged("AddressBookCreator::FilloutXmlDocument(): XdmContactData"));

  // Has neither identifier nor name, so a contact with a number alone must still be written.
  Contact numbersOnly;
  numbersOnly.mNumbers = {{"+15550000000", "work", ""}};
  auto contacts = Contacts({Ada(), numbersOnly});
  // The null slot sits between the two contacts: a loop that stopped there would lose the second
  // one and miss the fixture.
  contacts.insert(contacts.begin() + 1, nullptr);  // an empty slot is passed over
  // The vector owns its contacts through unique_ptr and cannot be copied, so it has to be moved.
  auto list = List(std::move(contacts));
  std::string text = Create(creator, list.get());
  std::vector<std::string> indexes;
  // Canonical also collects the index values from the text, which the two checks below rely on.
  EXPECT_EQ(Canonical(text, &indexes), Fixture("addressbook-full.xml"));
  EXPECT_XMLLINT_ACCEPTS(text);
  // Every indexed element draws its own index.
  EXPECT_EQ(indexes.size(), 12u);
  // A repeated index would collapse in the set and make it smaller than the vector.
  EXPECT_EQ(std::set<std::string>(indexes.begin(), indexes.end()).size(), indexes.size());
}

TEST_F(XdmCreatorTest, AddressBookFailures) {
  struct {
    const char* what;
    // Damages one field of an otherwise good contact, so the failure can be traced to that field.
    // XML 1.0 allows no control characters except tab, line feed and carriage return, which rules
    // out values such as 0x07. For attributes the expected message has xxxxx in place of the
    // value.
    std::function<void(Contact&)> spoil;
    const char* log;
  } cases[] = {
      {"number with a control character", [](Contact& c) { c.mNumbers[0].mNumber = "+1\x07"; },
       "ContactComposer::AddTel(): FAILED: add element <tel-str>"},
      {"type with broken UTF-8", [](Contact& c) { c.mUris[0].mType = "\xc0\xaf"; },
       "ContactComposer::AddUri(): FAILED: add attribute: addr-uri-type=xxxxx"},
      {"region with a control character", [](Contact& c) { c.mAddresses[0].mRegion = "\x01"; },
       "ContactComposer::AddAddressDetails(): FAILED: add element <region-name>"},
      {"contact identifier with a control character", [](Contact& c) { c.mId = "\x1f"; },
       "AddressBookCreator::FilloutXmlDocument(): FAILED: add attribute: id=xxxxx"},
  };
  AddressBookCreator creator;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::logring::Clear();
    // A fresh copy per case, so damage from one row does not carry over to the next.
    Contact contact = Ada();
    c.spoil(contact);
    auto list = List(Contacts({contact}));
    int result = 0;
    Create(creator, list.get(), &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Logged(c.log)) << c.log;
  }
  // Another record is no contact list.
  XdmPresRuleData rule(805, 1, "", "", "");
  int result = 0;
  Create(creator, &rule, &result);
  EXPECT_EQ(result, -1);
}

TEST_F(XdmCreatorTest, ContactEntry) {
  ContactModifyCreator creator;
  EXPECT_STREQ(creator.GetName(), "XML-CREATOR");
  struct {
    const char* what;
    // A factory instead of a record, since a unique_ptr cannot be copied out of the table; the
    // loop builds a new record for each row.
    std::function<std::unique_ptr<ImsData>()> record;
    const char* fixture;  // null: fails
    const char* log;
  } cases[] = {
      {"first contact of a list", [] { return std::unique_ptr<ImsData>(List(Contacts({Bo(), Ada()}))); },
       "contact-entry.xml", "ContactModifyCreator::FilloutXmlDocument(): XdmContactData"},
      {"the contact of a modification",
       [] {
         return std::unique_ptr<ImsData>(
             std::make_unique<XdmModifyContactData>(807, 1, "", "", "", "", new Contact(Bo())));
       },
       "contact-entry.xml", "ContactModifyCreator::FilloutXmlDocument(): XdmModifyContactData"},
      {"an empty list", [] { return std::unique_ptr<ImsData>(List({})); }, nullptr,
       "ContactModifyCreator::FilloutXmlDocument(): FAILED: no contact to modify!"},
      {"a modification without contact",
       [] {
         return std::unique_ptr<ImsData>(
             std::make_unique<XdmModifyContactData>(807, 1, "", "", "", "", nullptr));
       },
       nullptr, "ContactModifyCreator::FilloutXmlDocument(): FAILED: no contact to modify!"},
      {"another record",
       [] { return std::unique_ptr<ImsData>(std::make_unique<XdmPresRuleData>(805, 1, "", "", "")); },
       nullptr, "ContactModifyCreator::FilloutXmlDocument(): FAILED: no contact to modify!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::logring::Clear();
    auto record = c.record();
    int result = 0;
    std::string text = Create(creator, record.get(), &result);
    if (c.fixture) {
      // A failed creation would leave the text empty, so the test stops here and does not go on to
      // compare it.
      ASSERT_EQ(result, 0);
      std::vector<std::string> indexes;
      EXPECT_EQ(Canonical(text, &indexes), Fixture(c.fixture));
      EXPECT_EQ(indexes.size(), 5u);
      EXPECT_XMLLINT_ACCEPTS(text);
    } else {
      EXPECT_EQ(result, -1);
    }
    // Checked for both outcomes: successful rows log the kind of record they recognised, failing
    // rows the missing contact.
    EXPECT_TRUE(Logged(c.log)) << c.log;
  }
}

TEST_F(XdmCreatorTest, PresenceRuleSet) {
  PresRuleCreator creator;
  EXPECT_STREQ(creator.GetName(), "PRES-RULE-CREATOR");
  XdmPresRuleData fixed(805, 1, "", "", "");
  std::string text = Create(creator, &fixed);
  // Compared as it stands, without Canonical, so the declaration and the layout count as well.
  EXPECT_EQ(text, Fixture("presrules-default.xml"));
  EXPECT_XMLLINT_ACCEPTS(text);

  const std::string root =
      "<cr:ruleset xmlns:op=\"urn:oma:xml:prs:pres-rules\" "
      "xmlns:pr=\"urn:ietf:params:xml:ns:pres-rules\" "
      "xmlns:cr=\"urn:ietf:params:xml:ns:common-policy\" "
      "xmlns:ocp=\"urn:oma:xml:xdm:common-policy\">";
  // The rule identifier r&1 appears escaped as r&amp;1. This part is common to the successful
  // rows; they differ only in the transformations that follow.
  const std::string head = root + "<cr:rule id=\"r&amp;1\"><cr:conditions><ocp:anonymous-request/>"
                                  "</cr:conditions><cr:actions><pr:sub-handling>polite-block"
                                  "</pr:sub-handling></cr:actions>";
  struct {
    const char* what;
    std::function<void(XdmPresRuleData&)> change;
    // Without services the provide-services element remains but is empty, whereas without
    // attributes the provide-all-attributes element disappears.
    std::string document;  // compact; empty: fails
    const char* log;
  } cases[] = {
      {"no attributes", [](XdmPresRuleData& r) { r.mProvideAllAttributes = false; },
       head + "<cr:transformations><pr:provide-services><pr:all-services/></pr:provide-services>"
              "</cr:transformations></cr:rule></cr:ruleset>",
       nullptr},
      {"no services", [](XdmPresRuleData& r) { r.mProvideAllServices = false; },
       head + "<cr:transformations><pr:provide-services/><pr:provide-all-attributes/>"
              "</cr:transformations></cr:rule></cr:ruleset>",
       nullptr},
      {"identity type 1", [](XdmPresRuleData& r) { r.mIdentityType = 1; }, "",
       "PRES-RULE-COMPOSER:AddPresRule():FAILED: unknown identity type:1"},
      {"empty rule identifier", [](XdmPresRuleData& r) { r.mRuleId = ""; }, "",
       "PRES-RULE-COMPOSER:AddPresRule():FAILED: rule identifier is empty"},
      {"empty sub-handling", [](XdmPresRuleData& r) { r.mSubHandling = ""; }, "",
       "PRES-RULE-COMPOSER:AddPresRule():FAILED: actions:sub-handling is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::logring::Clear();
    XdmPresRuleData rule(805, 1, "", "", "");
    rule.mRuleId = "r&1";
    rule.mSubHandling = "polite-block";
    // Runs after the base values are set; the other way round, the rows that blank the identifier
    // or the sub-handling would be overwritten and succeed.
    c.change(rule);
    int result = 0;
    std::string out = Create(creator, &rule, &result);
    if (!c.document.empty()) {
      ASSERT_EQ(result, 0);
      // Compact brings the output to the form of the expected literals, which contain no line
      // breaks or indentation.
      EXPECT_EQ(Compact(out), c.document);
      EXPECT_XMLLINT_ACCEPTS(out);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(Logged(c.log)) << c.log;
      // A refusal is logged twice: the composer gives the reason and the creator reports that the
      // rule could not be added.
      EXPECT_TRUE(Logged("PRES-RULE-CREATOR:FilloutXmlDocument():FAILED: add rule"));
    }
  }

  PresRuleComposer composer;
  EXPECT_STREQ(composer.GetName(), "PRES-RULE-COMPOSER");
  // Supplies a real parent element, so that in the second call below the missing rule is the only
  // thing wrong. The first call does the reverse, with a valid rule and no parent.
  Doc doc = NewDoc("ruleset", nullptr);
  EXPECT_EQ(composer.AddPresRule(nullptr, &fixed), -1);
  // The log still holds lines from the last row of the table, but none of the messages expected
  // there equals the ones checked from here on.
  EXPECT_TRUE(Logged("PRES-RULE-COMPOSER:AddPresRule():FAILED: parent node is nullptr"));
  EXPECT_EQ(composer.AddPresRule(xmlDocGetRootElement(doc.get()), nullptr), -1);
  EXPECT_TRUE(Logged("PRES-RULE-COMPOSER:AddPresRule():FAILED: rule is nullptr"));
  int result = 0;
  // A null record ends in -1 as well, through the creator this time.
  Create(creator, nullptr, &result);
  EXPECT_EQ(result, -1);
}

}  // namespace
