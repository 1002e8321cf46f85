/*
 * Feeds presentities assembled by Model to PidfCreator and compares complete documents, return
 * codes and log lines. Most tests ask for the plain document, either as a raw buffer through
 * CreateXmlMessage or as a SIP body through RetrieveXmlMessage. The last test asks for partial
 * documents, where the creator keeps state between calls: the first success moves it from
 * FULL_STATE to PARTIAL_UPDATE, so the order of calls matters there. Log checks read a shared
 * ring, which is cleared wherever an older line could be mistaken for a new one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "tests/xml/XmlTestUtil.h"
#include "xml/PidfCreator.h"

using namespace xmltest;

namespace {

const char* kImpu = "sip:impu@example.net";


// Builds a presentity from parts; the vectors hand their objects over.
struct Model {
  std::string entity;
  std::vector<PersonTuple*> persons;
  std::vector<ServiceTuple*> services;
  std::vector<DeviceTuple*> devices;
  std::vector<Element*> notes;
  std::string timestamp;
  // Call it once per Model, since a second Presentity would be handed the same pointers.
  std::unique_ptr<Presentity> Make() {
    return std::make_unique<Presentity>(entity, persons, services, devices, notes, timestamp);
  }
};

// Takes the tuple id first, while the ServiceTuple constructor wants the service id first.
// Extensions and notes are left empty.
ServiceTuple* Service(const char* id, const char* basic, std::vector<Element*> caps = {},
                      std::vector<Element*> contacts = {}, const char* serviceId = "",
                      const char* version = "", const char* description = "",
                      const char* timestamp = "") {
  ServiceTuple::Status status(basic);
  std::vector<Element*> none;
  return new ServiceTuple(serviceId, id, version, description, status, caps, contacts, none,
                          none, timestamp);
}

class PidfCreatorTest : public LogFixture {
 protected:
  // Returns an empty string on failure, so a test that expects failure should look at result. The
  // text is read by its length, and the buffer has to go back through MemoryFree of the creator
  // that made it.
  std::string Create(PidfCreator& creator, Presentity* presentity, int* result = nullptr) {
    unsigned char* text = nullptr;
    int length = 0;
    int r = creator.CreateXmlMessage(presentity, &text, &length);
    if (result) *result = r;
    if (r != 0) return "";
    std::string out(reinterpret_cast<char*>(text), static_cast<size_t>(length));
    creator.MemoryFree(text);
    return out;
  }
  std::unique_ptr<ImsUserProfile> profile = MakeProfile(kImpu);
};

TEST_F(PidfCreatorTest, ServicesDocumentByteForByte) {
  Model m;
  m.entity = "sip:+15551234567@ims.example.net";
  // The first service has no contact and gets the default one, while the second brings its own, so
  // one document covers both ways.
  m.services = {
      Service("1", "open",
              {E("audio", "true"), E("video", "true"),
               E("duplex", "", "", {}, {E("supported", "", "", {}, {E("full")})})},
              {}, "org.3gpp.urn:urn-7:3gpp-service.ims.icsi.mmtel", "1.0", "MMTel feature"),
      Service("im", "closed", {}, {E("contact", "sip:chat@example.net")},
              "org.openmobilealliance:IM-session", "1.0", "", "2024-05-01T09:00:00Z")};
  // A document note keeps its first attribute only, without its namespace.
  m.notes = {E("note", "Available & ready", "", {A("lang", "en", "xml"), A("x", "y")})};
  m.timestamp = "2024-05-01T10:00:00Z";
  auto presentity = m.Make();
  PidfCreator creator(profile.get());
  EXPECT_STREQ(creator.GetName(), "PIDF-CREATOR");
  std::string text = Create(creator, presentity.get());
  EXPECT_EQ(text, Fixture("pidf-services.xml"));
  EXPECT_XMLLINT_ACCEPTS(text);
  // The same model gives the same document again.
  EXPECT_EQ(Create(creator, presentity.get()), text);
}

TEST_F(PidfCreatorTest, PersonServiceAndDeviceDocument) {
  Model m;
  std::vector<Element*> ext = {E("activities", "", "rpid", {}, {E("on-the-phone")})};
  std::vector<Element*> notes = {E("note", "On a call")};
  std::vector<Element*> caps = {
      E("mobility", "", "", {}, {E("supported", "", "", {}, {E("mobile")})})};
  std::vector<Element*> none;
  // Devices and services are filled in before the person: the document order is fixed.
  m.devices = {new DeviceTuple("urn:gsma:imei:35209900-176148-1", caps, none, none, none, "")};
  // With an empty id the tuple gets a random one, which follows the description VoLTE.
  m.services = {Service("", "open", {E("audio", "true"), E("video", "false")}, {}, "", "", "VoLTE")};
  m.persons = {new PersonTuple("", ext, notes, "")};
  auto presentity = m.Make();  // no entity: the registration's identity stands in
  PidfCreator creator(profile.get());
  std::string text = Create(creator, presentity.get());
  std::vector<std::string> ids;
  // Canonical masks the random identifiers so that the text can be compared with a fixture, and
  // collects them in ids: one each for the person, the service and the device.
  EXPECT_EQ(Canonical(text, &ids), Fixture("pidf-device.xml"));
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_XMLLINT_ACCEPTS(text);
}

// The presentity's entity wins over the profile's identity, which is used when the entity is
// empty. With neither, creation fails, because a presence document needs an entity. The third case
// also shows the ampersand escaped in the attribute.
TEST_F(PidfCreatorTest, EntityAndMinimalDocument) {
  struct {
    const char* entity;
    const char* impu;
    const char* document;  // null: no document
  } cases[] = {
      {"sip:me@example.net", kImpu,
       "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:me@example.net\"/>\n"},
      {"", kImpu, "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:impu@example.net\"/>\n"},
      {"pres:a&b@example.net", "",
       "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"pres:a&amp;b@example.net\"/>\n"},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity);
    platform::logring::Clear();
    // The identity is one of the inputs that vary, so each case needs its own profile and creator.
    auto p = MakeProfile(c.impu);
    PidfCreator creator(p.get());
    Model m;
    m.entity = c.entity;
    auto presentity = m.Make();
    int result = 0;
    std::string text = Create(creator, presentity.get(), &result);
    if (c.document) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(text, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + c.document);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(Logged("PIDF-CREATOR:CreateFullPIDF():FAILED: entity is unknown"));
    }
  }
}

// Each case spoils one part of the model and names the innermost log line that this part must
// cause. The caller's body has to stay as it was, since the creator may replace it only once the
// whole document is ready.
TEST_F(PidfCreatorTest, FailuresLeaveTheBodyAlone) {
  struct {
    const char* what;
    std::function<void(Model&)> fill;
    const char* log;
  } cases[] = {
      {"service with an empty status", [](Model& m) { m.services = {Service("1", "")}; },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add service tuple"},
      {"null service", [](Model& m) { m.services = {nullptr}; },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add service tuple"},
      {"null person", [](Model& m) { m.persons = {nullptr}; },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add person tuple"},
      {"person with an unknown extension prefix",
       [](Model& m) {
         // No namespace is known for the prefix zz, and an extension that cannot be placed fails
         // the person instead of being skipped.
         std::vector<Element*> ext = {E("x", "", "zz")}, none;
         m.persons = {new PersonTuple("", ext, none, "")};
       },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add person tuple"},
      {"device without identifier",
       [](Model& m) {
         std::vector<Element*> none;
         m.devices = {new DeviceTuple("", none, none, none, none, "")};
       },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add device tuple"},
      {"note whose name is no XML name", [](Model& m) { m.notes = {E("two words")}; },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add element:two words"},
      {"note whose first attribute cannot be written",
       [](Model& m) { m.notes = {E("note", "", "", {A("a b", "1")})}; },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add attribute:a b"},
      {"timestamp with a control character", [](Model& m) { m.timestamp = "\x1b[0m"; },
       "PIDF-CREATOR:CreateFullPIDF():FAILED: add element:timestamp"},
  };
  // One creator serves the whole table, so a failed document must not keep the next one from
  // getting as far as its own fault.
  PidfCreator creator(profile.get());
  resip::Mime pidf("application", "pidf+xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::logring::Clear();
    Model m;
    // A valid entity is set before the fault, or the case would stop at the entity check and never
    // reach the step it is about.
    m.entity = "sip:me@example.net";
    c.fill(m);
    auto presentity = m.Make();
    std::unique_ptr<resip::Contents> body(new resip::GenericContents("before", pidf));
    // Keeping the raw pointer lets the test tell an untouched body from a new one that happens to
    // hold the same text.
    resip::Contents* before = body.get();
    EXPECT_EQ(creator.RetrieveXmlMessage(presentity.get(), body, pidf), -1);
    EXPECT_EQ(body.get(), before);
    EXPECT_EQ(body->getBodyData(), "before");
    EXPECT_TRUE(Logged(c.log)) << c.log;
    // The failure is logged again at each level it passes on its way up from CreateFullPIDF.
    EXPECT_TRUE(Logged("PIDF-CREATOR:FilloutXmlDocument():CreatePIDFMessage FAILED"));
    EXPECT_TRUE(Logged("PIDF-CREATOR:CreateXmlMessage():FilloutXmlDocument FAILED"));
  }
  // A null presentity is turned down at the entrance, and an empty body pointer stays empty.
  std::unique_ptr<resip::Contents> body;
  EXPECT_EQ(creator.RetrieveXmlMessage(nullptr, body, pidf), -1);
  EXPECT_EQ(body, nullptr);
  EXPECT_TRUE(Logged("PIDF-CREATOR:CreateXmlMessage():FAILED: pData is nullptr"));
}

TEST_F(PidfCreatorTest, RetrieveGivesABodyOfTheType) {
  Model m;
  m.entity = "sip:me@example.net";
  // No contact is given, so the expected text below shows the entity in its place.
  m.services = {Service("1", "open")};
  // A null document note is skipped.
  m.notes = {nullptr, E("note", "n")};
  auto presentity = m.Make();
  PidfCreator creator(profile.get());
  resip::Mime pidf("application", "pidf+xml");
  // On success the old body is replaced, in contrast to the failure cases above.
  std::unique_ptr<resip::Contents> body(new resip::GenericContents("old", pidf));
  ASSERT_EQ(creator.RetrieveXmlMessage(presentity.get(), body, pidf), 0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->header(resip::h_ContentType), pidf);
  std::string text = body->getBodyData().c_str();
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:me@example.net\">\n"
            "  <tuple id=\"1\">\n    <status>\n      <basic>open</basic>\n    </status>\n"
            "    <contact>sip:me@example.net</contact>\n  </tuple>\n  <note>n</note>\n"
            "</presence>\n");
  // Both entry points must give the same text for the same presentity.
  EXPECT_EQ(Create(creator, presentity.get()), text);
}

TEST_F(PidfCreatorTest, DocumentTypesAndStates) {
  PidfCreator creator(profile.get());
  struct {
    PidfCreator::PIDF_STATE state;
    const char* name;
  } names[] = {{PidfCreator::FULL_STATE, "FULL_STATE"},
               {PidfCreator::PARTIAL_UPDATE, "PARTIAL_UPDATE"},
               {static_cast<PidfCreator::PIDF_STATE>(7), "Unknown State"}};
  // The value 7 is outside the enumeration and checks the fallback name.
  for (const auto& n : names) EXPECT_EQ(creator.GetStateName(n.state), n.name);

  Model m;
  // The model sets no entity, so these documents carry the profile's identity.
  m.services = {Service("t1", "open")};
  m.notes = {E("note", "n")};
  m.timestamp = "2024-05-01T10:00:00Z";
  auto presentity = m.Make();

  Doc refused(xmlNewDoc(X("1.0")));
  // An unknown document type is refused without a change of state: the first partial document
  // further down still comes out in full.
  EXPECT_EQ(creator.CreatePIDFMessage(refused.get(), presentity.get(),
                                      static_cast<PidfCreator::xmlDocType>(3)),
            -1);
  EXPECT_TRUE(Logged("PIDF-CREATOR:CreatePIDFMessage():FAILED: unknown xml type"));

  // A failed first partial document does not leave the full state.
  Model noEntity;
  // Neither the model nor the profile names an entity, which makes the very first document fail.
  auto anonymous = noEntity.Make();
  auto noImpu = MakeProfile("");
  PidfCreator other(noImpu.get());
  Doc failed(xmlNewDoc(X("1.0")));
  EXPECT_EQ(other.CreatePIDFMessage(failed.get(), anonymous.get(), PidfCreator::XML_DOC_PIDF_PARTIAL),
            -1);
  // The state moves on after success alone, so the next attempt would again carry the full
  // content.
  EXPECT_EQ(other.GetState(), PidfCreator::FULL_STATE);

  // The first partial document is the full content under pidf-full; then only differences.
  Doc full(xmlNewDoc(X("1.0")));
  // This call has to succeed for the checks that follow, because it is what takes the creator into
  // PARTIAL_UPDATE.
  ASSERT_EQ(creator.CreatePIDFMessage(full.get(), presentity.get(),
                                      PidfCreator::XML_DOC_PIDF_PARTIAL),
            0);
  EXPECT_EQ(Dump(full.get()), Fixture("pidf-full.xml"));
  EXPECT_EQ(creator.GetState(), PidfCreator::PARTIAL_UPDATE);
  EXPECT_TRUE(Logged("SetState() FULL_STATE to PARTIAL_UPDATE"));
  EXPECT_TRUE(Logged("PIDF-CREATOR:FULL_STATE:CreatePIDF()"));

  Doc diff(xmlNewDoc(X("1.0")));
  // Same creator, same presentity, but the state now selects the other path: the document gets a
  // bare pidf-diff root and the call returns -1, so callers must go by the result and not by
  // whether a root exists.
  EXPECT_EQ(creator.CreatePIDFMessage(diff.get(), presentity.get(),
                                      PidfCreator::XML_DOC_PIDF_PARTIAL),
            -1);
  EXPECT_EQ(Dump(diff.get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:pidf-diff "
            "xmlns=\"urn:ietf:params:xml:ns:pidf\" xmlns:p=\"urn:ietf:params:xml:ns:pidf-diff\"/>\n");
  EXPECT_TRUE(Logged("PIDF-CREATOR:PARTIAL_UPDATE:CreatePIDF()"));

  // The plain document is refused in the partial state, at the failure level.
  SetLogLevel(1);
  // The ring still holds lines from the earlier calls, which would spoil the check below that a
  // level-2 line is absent.
  platform::logring::Clear();
  int result = 0;
  Create(creator, presentity.get(), &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(Logged("PIDF-CREATOR:CreatePartialUpdatePIDF():ERROR: should not enter Partil "
                     "Update State when partial presence is not enabled"));
  EXPECT_FALSE(Logged("CreatePIDFMessage FAILED"));  // a level-2 line
  SetLogLevel(2);

  // SetState takes the value unchecked, which is how the test reaches the unknown-state branch of
  // CreatePIDF.
  creator.SetState(static_cast<PidfCreator::PIDF_STATE>(7));
  EXPECT_TRUE(Logged("SetState() PARTIAL_UPDATE to Unknown State"));
  Doc unknown(xmlNewDoc(X("1.0")));
  EXPECT_EQ(creator.CreatePIDF(unknown.get(), presentity.get(), 0), -1);
  EXPECT_TRUE(Logged("PIDF-CREATOR:CreatePIDF():ERROR: unknown state"));
}

}  // namespace
