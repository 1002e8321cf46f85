/*
 * Runs the service, person and device composers one tuple at a time against a bare presence root
 * and compares the resulting document in compact form, with random identifiers masked. Most tests
 * are tables: a case builds its tuple, SetUp supplies a new document, and ExpectStep checks
 * result, text and log. The tables pin down which faults are tolerated and which fail the tuple: a
 * capability or device description with an unknown prefix is left out, while a null element or a
 * bad extension gives -1. Namespaces are declared on the root in the order of first use, so the
 * expected strings are joined in that order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/xml/XmlTestUtil.h"
#include "xml/DevComposer.h"
#include "xml/PersonComposer.h"
#include "xml/ServComposer.h"

using namespace xmltest;

namespace {

// The two identities differ so that a default contact shows which of them it was taken from.
const char* kEntity = "sip:me@example.net";
const char* kImpu = "sip:impu@example.net";
// The root the PIDF creator makes, with its declaration.
const std::string kRoot = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"";
// Each declaration starts with a blank and kRoot leaves its tag open, so they can be appended one
// after another. Their order must follow the first use in the document.
const std::string kCaps = " xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\"";
const std::string kPdm = " xmlns:pdm=\"urn:ietf:params:xml:ns:pidf:data-model\"";
const std::string kOp = " xmlns:op=\"urn:oma:xml:prs:pidf:oma-pres\"";
const std::string kRpid = " xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\"";


// A service description of plain values: apart from basic, which starts as open, the fields are
// empty, so a case sets just what it is about.
struct Service {
  std::string serviceId, id, version, description, basic = "open";
  std::vector<Element*> caps, contacts, ext, notes;
  std::string timestamp;
  // Passes the element pointers on to the new tuple, so call it once per Service.
  ServiceTuple* Make() {
    ServiceTuple::Status status(basic);
    return new ServiceTuple(serviceId, id, version, description, status, caps, contacts, ext,
                            notes, timestamp);
  }
};

class TupleComposerTest : public LogFixture {
 protected:
  // Tests with tables call this again for each case, because a composer adds to the tree it is
  // given and an earlier tuple would show up in the next document.
  void SetUp() override {
    LogFixture::SetUp();
    doc = NewDoc("presence", "urn:ietf:params:xml:ns:pidf");
    // The node belongs to doc and dies with it, so root has to be fetched anew whenever doc is
    // replaced.
    root = xmlDocGetRootElement(doc.get());
    std::vector<PersonTuple*> p;
    std::vector<ServiceTuple*> s;
    std::vector<DeviceTuple*> d;
    std::vector<Element*> n;
    presentity = std::make_unique<Presentity>(kEntity, p, s, d, n, "");
  }
  // One composer step: its result, the document when it succeeds, the log line asked for, and
  // a document xmllint accepts either way.
  void ExpectStep(int got, int result, const std::string& document, const char* log) {
    EXPECT_EQ(got, result);
    // A failed step may leave part of a tuple behind, so the text is compared on success alone;
    // what remains must still be accepted by xmllint.
    if (result == 0) {
      EXPECT_EQ(Compact(doc.get()), document);
    }
    // A null log means that the case makes no claim about logging.
    if (log) {
      EXPECT_TRUE(Logged(log)) << log;
    }
    EXPECT_XMLLINT_ACCEPTS(Dump(doc.get()));
  }
  std::unique_ptr<ImsUserProfile> profile = MakeProfile(kImpu);
  Doc doc;
  xmlNodePtr root = nullptr;
  std::unique_ptr<Presentity> presentity;
};

TEST_F(TupleComposerTest, ServiceTupleSteps) {
  struct {
    const char* what;
    // A function and not a finished tuple, so the elements are created when the case runs.
    std::function<Service()> tuple;
    int result;
    std::string document;  // compact, random identifiers masked
    const char* log;
  } cases[] = {
      {"status only: the entity becomes the contact", [] { Service s; s.id = "1"; return s; }, 0,
       kRoot + " entity=\"e\"><tuple id=\"1\"><status><basic>open</basic></status>"
               "<contact>sip:me@example.net</contact></tuple></presence>",
       "SERV-COMPOSER:AddContact():finish contact"},
      {"empty status fails the tuple",
       [] { Service s; s.id = "1"; s.basic = ""; return s; }, -1, "",
       "SERV-COMPOSER:AddStatus():FAILED: element <status> is empty:status"},
      {"capabilities in the caps namespace, prefix or not",
       [] {
         Service s;
         s.id = "1";
         s.basic = "closed";
         // The prefix is matched without regard to case, and an element without a prefix lands in
         // the caps namespace as well, down to its children.
         s.caps = {E("audio", "true"), E("video", "false", "CAPS"),
                   E("duplex", "", "", {}, {E("supported", "", "", {}, {E("full")})})};
         return s;
       },
       0,
       kRoot + kCaps + " entity=\"e\"><tuple id=\"1\"><status><basic>closed</basic></status>"
               "<caps:servcaps><caps:audio>true</caps:audio><caps:video>false</caps:video>"
               "<caps:duplex><caps:supported><caps:full/></caps:supported></caps:duplex>"
               "</caps:servcaps><contact>sip:me@example.net</contact></tuple></presence>",
       "SERV-COMPOSER:AddServcaps():finish servcaps"},
      {"a capability that cannot be written is left out whole",
       [] {
         Service s;
         s.id = "1";
         // Two ways to drop out: x has an unknown prefix itself, while video is lost with its good
         // child ok because the child bad cannot be written. The capabilities before and after
         // them stay, and the tuple succeeds.
         s.caps = {E("audio", "true"), E("x", "", "nope"),
                   E("video", "", "", {}, {E("ok"), E("bad", "", "nope")}), E("text", "true")};
         return s;
       },
       0,
       kRoot + kCaps + " entity=\"e\"><tuple id=\"1\"><status><basic>open</basic></status>"
               "<caps:servcaps><caps:audio>true</caps:audio><caps:text>true</caps:text>"
               "</caps:servcaps><contact>sip:me@example.net</contact></tuple></presence>",
       "SERV-COMPOSER:AddServcaps():FAILED: add capability:video"},
      {"a null capability fails the tuple",
       [] { Service s; s.id = "1"; s.caps = {E("audio"), nullptr}; return s; }, -1, "",
       "SERV-COMPOSER:AddServcaps():FAILED: add element:(null)"},
      {"a capability holding a null child fails the tuple",
       [] { Service s; s.id = "1"; s.caps = {E("audio", "", "", {}, {nullptr})}; return s; }, -1,
       "", "SERV-COMPOSER:AddServcaps():FAILED: add element:(null)"},
      {"service description with id, version and description",
       [] {
         Service s;
         s.serviceId = "org.openmobilealliance:IM-session";
         s.version = "1.0";
         // The description also goes into the tuple's identifier: IM session loses its blank and
         // is followed by the id 7, which gives IMsession7.
         s.description = "IM session";
         s.id = "7";
         return s;
       },
       0,
       kRoot + kOp + " entity=\"e\"><tuple id=\"IMsession7\"><status><basic>open</basic>"
             "</status><op:service-description><op:service-id>"
             "org.openmobilealliance:IM-session</op:service-id><op:version>1.0</op:version>"
             "<op:description>IM session</op:description></op:service-description>"
             "<contact>sip:me@example.net</contact></tuple></presence>",
       "SERV-COMPOSER:AddServiceDescription():finish service-description"},
      {"service description without description",
       [] { Service s; s.serviceId = "sid"; s.version = "2.0"; s.id = "1"; return s; }, 0,
       kRoot + kOp + " entity=\"e\"><tuple id=\"1\"><status><basic>open</basic></status>"
             "<op:service-description><op:service-id>sid</op:service-id>"
             "<op:version>2.0</op:version></op:service-description>"
             "<contact>sip:me@example.net</contact></tuple></presence>",
       nullptr},
      {"no version: no service description",
       [] { Service s; s.serviceId = "sid"; s.description = "d"; s.id = "1"; return s; }, 0,
       kRoot + " entity=\"e\"><tuple id=\"d1\"><status><basic>open</basic></status>"
               "<contact>sip:me@example.net</contact></tuple></presence>",
       nullptr},
      {"no service id: no service description",
       [] { Service s; s.version = "1.0"; s.id = "1"; return s; }, 0,
       kRoot + " entity=\"e\"><tuple id=\"1\"><status><basic>open</basic></status>"
               "<contact>sip:me@example.net</contact></tuple></presence>",
       nullptr},
      {"given contacts, extensions, notes and timestamp in that order",
       [] {
         Service s;
         s.id = "1";
         s.contacts = {E("contact", "tel:+15551234", "", {A("priority", "0.8")}),
                       E("contact", "sip:other@example.net")};
         // Extensions are written ahead of the contacts, although the case sets them later; the
         // position in the document does not depend on how the tuple was filled.
         s.ext = {E("activities", "", "rpid", {}, {E("meeting")})};
         s.notes = {E("note", "busy", "", {A("lang", "en", "xml")})};
         s.timestamp = "2024-05-01T10:00:00Z";
         return s;
       },
       0,
       kRoot + kRpid + " entity=\"e\"><tuple id=\"1\"><status><basic>open</basic></status>"
               "<rpid:activities><rpid:meeting/></rpid:activities>"
               "<contact priority=\"0.8\">tel:+15551234</contact>"
               "<contact>sip:other@example.net</contact><note xml:lang=\"en\">busy</note>"
               "<timestamp>2024-05-01T10:00:00Z</timestamp></tuple></presence>",
       "SERV-COMPOSER:AddTimestamp():finish timestamp"},
      {"an extension with an unknown prefix fails the tuple",
       [] { Service s; s.id = "1"; s.ext = {E("x", "", "nope")}; return s; }, -1, "",
       "SERV-COMPOSER:AddExtensions():FAILED: add element:x"},
      {"a null note fails the tuple", [] { Service s; s.id = "1"; s.notes = {nullptr}; return s; },
       -1, "", "SERV-COMPOSER:AddNote():FAILED: add element:(null)"},
      {"a contact that cannot be written fails the tuple",
       [] { Service s; s.id = "1"; s.contacts = {E("contact", "a\x02")}; return s; }, -1, "",
       "SERV-COMPOSER:AddContact():FAILED: add element:contact"},
      {"declarations in the order of first use",
       [] {
         Service s;
         s.serviceId = "sid";
         s.version = "1.0";
         s.id = "1";
         // The capabilities use caps first, then the service description needs op, and the
         // extension brings rpid last, which is the order of the declarations below.
         s.caps = {E("audio")};
         s.ext = {E("mood", "", "rpid")};
         return s;
       },
       0,
       kRoot + kCaps + kOp + kRpid +
           " entity=\"e\"><tuple id=\"1\"><status><basic>open</basic></status>"
           "<caps:servcaps><caps:audio/></caps:servcaps><op:service-description>"
           "<op:service-id>sid</op:service-id><op:version>1.0</op:version>"
           "</op:service-description><rpid:mood/><contact>sip:me@example.net</contact>"
           "</tuple></presence>",
       nullptr},
  };
  // One composer handles the whole table, so nothing from one tuple may leak into the next, not
  // even after a failure.
  ServComposer composer(profile.get());
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The root says e while the presentity says kEntity, so the contact in the expected text
    // cannot have come from the root.
    xmlNewProp(root, X("entity"), X("e"));
    // The test keeps the tuple and frees it after the step; the composer just works on the
    // pointer.
    std::unique_ptr<ServiceTuple> tuple(c.tuple().Make());
    ExpectStep(composer.AddTuple(root, tuple.get(), presentity.get()), c.result, c.document,
               c.log);
  }
  std::unique_ptr<ServiceTuple> tuple(Service().Make());
  // A missing parent or a missing tuple gives -1. A missing presentity is allowed, as the default
  // contact test shows.
  EXPECT_EQ(composer.AddTuple(nullptr, tuple.get(), presentity.get()), -1);
  EXPECT_EQ(composer.AddTuple(root, nullptr, presentity.get()), -1);
}

// The identifier is the description without its blanks, followed by the given id, or by the letter
// c and ten hex digits when no id is given. So Video Share with 7 gives VideoShare7, and two empty
// fields leave just the random part.
TEST_F(TupleComposerTest, ServiceTupleIdentifier) {
  struct {
    const char* description;
    const char* id;
    const char* pattern;
  } cases[] = {
      {"Video Share", "7", "^VideoShare7$"},
      {"Video Share", "", "^VideoSharec[0-9a-f]{10}$"},
      {"", "", "^c[0-9a-f]{10}$"},
      {"", "tuple-1", "^tuple-1$"},
      {"  a b\tc ", "x", "^ab\tcx$"},  // only blanks go
  };
  ServComposer composer(profile.get());
  for (const auto& c : cases) {
    SetUp();
    Service s;
    s.description = c.description;
    s.id = c.id;
    std::unique_ptr<ServiceTuple> tuple(s.Make());
    // Has to stop the test on failure, since the next line reads the node that this call adds.
    ASSERT_EQ(composer.AddTuple(root, tuple.get(), presentity.get()), 0);
    // The document is new, so the first child of the root is the tuple just written.
    std::string id = Prop(root->children, "id");
    EXPECT_TRUE(std::regex_match(id, std::regex(c.pattern))) << id << " !~ " << c.pattern;
  }
}

// The composer stores the default contact in the tuple itself, so composing the same tuple again
// must find that contact and not add another.
TEST_F(TupleComposerTest, DefaultContactIsAddedOnceAndReused) {
  struct {
    const char* what;
    bool withPresentity;
    const char* entity;
    const char* contact;
  } cases[] = {
      {"entity of the presentity", true, kEntity, kEntity},
      {"empty entity: the registration's identity", true, "", kImpu},
      {"no presentity: the registration's identity", false, "", kImpu},
  };
  ServComposer composer(profile.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    presentity->mEntity = c.entity;
    Service s;
    std::unique_ptr<ServiceTuple> tuple(s.Make());
    std::vector<std::string> firstIds, secondIds;
    std::string documents[2];
    // Both rounds use the same tuple but separate documents; the second is the one that meets the
    // contact stored by the first.
    for (int round = 0; round < 2; ++round) {
      SetUp();
      // SetUp has just built a new presentity with kEntity, so the entity of the case must be set
      // again.
      presentity->mEntity = c.entity;
      ASSERT_EQ(composer.AddTuple(root, tuple.get(), c.withPresentity ? presentity.get() : nullptr),
                0);
      // Masks the random identifier in the text and hands the real one out, so the documents can
      // be equal while the identifiers are compared separately.
      documents[round] = Compact(doc.get(), round == 0 ? &firstIds : &secondIds);
      // Checked in both rounds: one contact after the first, and still one after the second.
      ASSERT_EQ(tuple->mContacts.size(), 1u);
      EXPECT_EQ(tuple->mContacts[0]->mValue, c.contact);
      EXPECT_EQ(tuple->mContacts[0]->mName, "contact");
      EXPECT_EQ(tuple->mContacts[0]->mPrefix, "");
    }
    EXPECT_EQ(documents[0], documents[1]);
    EXPECT_NE(documents[0].find(std::string("<contact>") + c.contact + "</contact>"),
              std::string::npos)
        << documents[0];
    ASSERT_EQ(firstIds.size(), 1u);
    ASSERT_EQ(secondIds.size(), 1u);
    // The random part is made anew for each document and, unlike the contact, is not kept in the
    // tuple.
    EXPECT_NE(firstIds[0], secondIds[0]);
  }
  // A closed service gets a contact as well; a given contact is never doubled.
  SetUp();
  Service given;
  given.contacts = {E("contact", "tel:+1")};
  std::unique_ptr<ServiceTuple> tuple(given.Make());
  ASSERT_EQ(composer.AddTuple(root, tuple.get(), presentity.get()), 0);
  EXPECT_EQ(tuple->mContacts.size(), 1u);
}

// A person always gets a random identifier here, which Compact shows as RANDOM. The status icon
// comes first, then extensions, notes and the timestamp, with the person's own elements in the pdm
// namespace.
TEST_F(TupleComposerTest, PersonSteps) {
  struct {
    const char* what;
    std::function<PersonTuple*()> tuple;
    int result;
    std::string document;
    const char* log;
  } cases[] = {
      {"bare person",
       [] {
         std::vector<Element*> none;
         return new PersonTuple("", none, none, "");
       },
       0, kRoot + kPdm + "><pdm:person id=\"RANDOM\"/></presence>", nullptr},
      {"status icon, extensions, notes in pdm, timestamp",
       [] {
         // Elements with a known prefix keep their own namespace inside the person; rpid is used
         // before op and is therefore declared first.
         std::vector<Element*> ext = {E("activities", "", "rpid", {}, {E("busy")}),
                                      E("overriding-willingness", "", "op", {},
                                        {E("basic", "open")})};
         // The note carries no prefix and becomes pdm:note, whereas in a service tuple the same
         // note stays in the default namespace. The xml prefix of lang is built into XML and needs
         // no declaration.
         std::vector<Element*> notes = {E("note", "at work", "", {A("lang", "en", "xml")})};
         return new PersonTuple("http://example.net/icon.png", ext, notes,
                                "2024-05-01T10:00:00Z");
       },
       0,
       kRoot + kPdm + kRpid + kOp +
           "><pdm:person id=\"RANDOM\"><pdm:status-icon>http://example.net/icon.png"
           "</pdm:status-icon><rpid:activities><rpid:busy/></rpid:activities>"
           "<op:overriding-willingness><op:basic>open</op:basic></op:overriding-willingness>"
           "<pdm:note xml:lang=\"en\">at work</pdm:note>"
           "<pdm:timestamp>2024-05-01T10:00:00Z</pdm:timestamp></pdm:person></presence>",
       "PERSON-COMPOSER:AddTuple():finish note"},
      {"an extension without prefix takes the person's namespace",
       [] {
         // An empty prefix is not an error: mood simply takes over the namespace of the element
         // that holds it.
         std::vector<Element*> ext = {E("mood")};
         std::vector<Element*> none;
         return new PersonTuple("", ext, none, "");
       },
       0, kRoot + kPdm + "><pdm:person id=\"RANDOM\"><pdm:mood/></pdm:person></presence>",
       nullptr},
      {"an extension with an unknown prefix fails",
       [] {
         // A prefix that is given but unknown is an error, unlike the empty one in the case
         // before.
         std::vector<Element*> ext = {E("mood", "", "zz")};
         std::vector<Element*> none;
         return new PersonTuple("", ext, none, "");
       },
       -1, "", "PERSON-COMPOSER:AddTuple():FAILED: add element:mood"},
      {"a null note fails",
       [] {
         std::vector<Element*> none;
         // A null note inside a tuple is a failure, while the PIDF creator skips a null note of
         // the document itself.
         std::vector<Element*> notes = {nullptr};
         return new PersonTuple("", none, notes, "");
       },
       -1, "", "PERSON-COMPOSER:AddTuple():FAILED: add element:(null)"},
  };
  // Built without a profile, as a person has no contact that would need a default identity.
  PersonComposer composer;
  EXPECT_STREQ(composer.GetName(), "PERSON-COMPOSER");
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::unique_ptr<PersonTuple> tuple(c.tuple());
    // The root has no entity attribute in this test, so in the expected text its tag closes right
    // after the declarations.
    ExpectStep(composer.AddTuple(root, tuple.get()), c.result, c.document, c.log);
  }
  EXPECT_EQ(composer.AddTuple(root, nullptr), -1);
}

// The device identifier is the one part a device cannot do without. Capabilities and descriptions
// share the devcaps element, which comes first; extensions stand before the identifier, notes and
// the timestamp after it.
TEST_F(TupleComposerTest, DeviceSteps) {
  struct {
    const char* what;
    std::function<DeviceTuple*()> tuple;
    int result;
    std::string document;
    const char* log;
  } cases[] = {
      {"capabilities then descriptions in devcaps, then the device id",
       [] {
         std::vector<Element*> caps = {
             E("mobility", "", "", {}, {E("supported", "", "", {}, {E("mobile")})})};
         // The description has an empty prefix and ends up in caps, not in pdm, because devcaps is
         // the element that holds it.
         std::vector<Element*> descs = {E("description", "Phone", "")};
         std::vector<Element*> none;
         return new DeviceTuple("urn:uuid:1", caps, descs, none, none, "");
       },
       0,
       kRoot + kPdm + kCaps +
           "><pdm:device id=\"RANDOM\"><caps:devcaps><caps:mobility><caps:supported>"
           "<caps:mobile/></caps:supported></caps:mobility>"
           "<caps:description>Phone</caps:description></caps:devcaps>"
           "<pdm:deviceID>urn:uuid:1</pdm:deviceID></pdm:device></presence>",
       nullptr},
      {"descriptions without capabilities: no devcaps",
       [] {
         // Capabilities decide whether devcaps is written. Descriptions on their own are dropped
         // without failing the tuple, and the caps namespace is not declared either.
         std::vector<Element*> descs = {E("description", "Phone", "")};
         std::vector<Element*> none;
         return new DeviceTuple("urn:uuid:1", none, descs, none, none, "");
       },
       0,
       kRoot + kPdm +
           "><pdm:device id=\"RANDOM\"><pdm:deviceID>urn:uuid:1</pdm:deviceID></pdm:device>"
           "</presence>",
       nullptr},
      {"failing capability and description are left out",
       [] {
         // In both lists the element with the unknown prefix comes first, so the case also shows
         // that the loop goes on to the good one behind it. The loss can be seen in the log but
         // not in the result, which is 0.
         std::vector<Element*> caps = {E("x", "", "nope"), E("mobility")};
         std::vector<Element*> descs = {E("y", "", "nope"), E("description", "d")};
         std::vector<Element*> none;
         return new DeviceTuple("d1", caps, descs, none, none, "");
       },
       0,
       kRoot + kPdm + kCaps +
           "><pdm:device id=\"RANDOM\"><caps:devcaps><caps:mobility/>"
           "<caps:description>d</caps:description></caps:devcaps>"
           "<pdm:deviceID>d1</pdm:deviceID></pdm:device></presence>",
       "DEV-COMPOSER:AddDevcaps():FAILED: add description:y"},
      {"extensions, notes and timestamp",
       [] {
         // The opd prefix is known and keeps its own namespace, while the note, which has none,
         // goes into pdm.
         std::vector<Element*> ext = {E("network", "lte", "opd")};
         std::vector<Element*> notes = {E("note", "n")};
         std::vector<Element*> none;
         return new DeviceTuple("d1", none, none, ext, notes, "2024-05-01T10:00:00Z");
       },
       0,
       kRoot + kPdm +
           " xmlns:opd=\"urn:oma:xml:pde:pidf:ext\"><pdm:device id=\"RANDOM\">"
           "<opd:network>lte</opd:network><pdm:deviceID>d1</pdm:deviceID><pdm:note>n</pdm:note>"
           "<pdm:timestamp>2024-05-01T10:00:00Z</pdm:timestamp></pdm:device></presence>",
       "DEV-COMPOSER:AddTimestamp():finish timestamp"},
      {"no device id fails",
       [] {
         // The capability is valid, so the missing identifier is the sole reason for the failure.
         std::vector<Element*> caps = {E("mobility")};
         std::vector<Element*> none;
         return new DeviceTuple("", caps, none, none, none, "");
       },
       -1, "", "DEV-COMPOSER:AddDeviceId():FAILED: element <deviceID> is empty:deviceID"},
      {"an extension with an unknown prefix fails",
       [] {
         // The same unknown prefix that is merely skipped in a capability fails the tuple when it
         // is on an extension.
         std::vector<Element*> ext = {E("x", "", "nope")};
         std::vector<Element*> none;
         return new DeviceTuple("d1", none, none, ext, none, "");
       },
       -1, "", "DEV-COMPOSER:AddExtensions():FAILED: add element:x"},
      {"a null description fails",
       [] {
         // A capability is needed here, since without one devcaps and its descriptions are not
         // written at all. The null description then fails the tuple, where an unknown prefix
         // would just have been left out.
         std::vector<Element*> caps = {E("mobility")};
         std::vector<Element*> descs = {nullptr};
         std::vector<Element*> none;
         return new DeviceTuple("d1", caps, descs, none, none, "");
       },
       -1, "", "DEV-COMPOSER:AddDevcaps():FAILED: add element:(null)"},
  };
  DevComposer composer;
  EXPECT_STREQ(composer.GetName(), "DEV-COMPOSER");
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::unique_ptr<DeviceTuple> tuple(c.tuple());
    ExpectStep(composer.AddTuple(root, tuple.get()), c.result, c.document, c.log);
  }
  // Null pointers must give -1 and not a crash.
  EXPECT_EQ(composer.AddTuple(nullptr, nullptr), -1);
}

}  // namespace
