/*
 * Exercises the presence records: prefixes are stored in lower case, capability checks look at
 * capabilities alone, constructor arguments land in the matching fields, and a deleted presentity
 * takes what it holds with it. The records own the raw pointers they are given, so the tests
 * allocate those with new and leave deletion to the holder. For the deletion test, subclasses
 * report their destruction to the shared gTrail, and TreeTrail predicts the entries that a Tree
 * leaves there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/records/Presentity.h"

namespace {

// Every counted object writes its name into the trail when it is destroyed, before what it owns.
std::vector<std::string> gTrail;

// The subclass destructor runs before the Element destructor, so the name is recorded before the
// base deletes attributes and children. mName is still alive then, being a base member.
struct CElement : Element {
  explicit CElement(const std::string& name) : Element(name, "", "") {}
  ~CElement() override { gTrail.push_back(mName); }
};
struct CAttribute : Element::Attribute {
  explicit CAttribute(const std::string& name) : Attribute(name, "v", "") {}
  ~CAttribute() override { gTrail.push_back(mName); }
};

// An element with two attributes and a child that has an attribute and a grandchild.
Element* Tree(const std::string& n) {
  Element* e = new CElement(n);
  // The null entry is a gap that deletion has to step over; it leaves nothing in the trail.
  e->mAttributes = {new CAttribute(n + ".a1"), nullptr, new CAttribute(n + ".a2")};
  Element* child = new CElement(n + ".c");
  child->mAttributes.push_back(new CAttribute(n + ".c.a"));
  child->mChildren = {nullptr, new CElement(n + ".c.g")};
  e->mChildren = {child};
  return e;
}
// Parent first, then its attributes, then its children. TreeTrail("pe") gives pe, pe.a1, pe.a2,
// pe.c, pe.c.a, pe.c.g, six entries per tree, and must change together with Tree.
std::vector<std::string> TreeTrail(const std::string& n) {
  return {n, n + ".a1", n + ".a2", n + ".c", n + ".c.a", n + ".c.g"};
}

struct CPerson : PersonTuple {
  CPerson(std::vector<Element*>& ext, std::vector<Element*>& notes)
      : PersonTuple("icon", ext, notes, "t") {}
  ~CPerson() override { gTrail.push_back("person"); }
};
struct CService : ServiceTuple {
  CService(ServiceTuple::Status& s, std::vector<Element*>& caps, std::vector<Element*>& contacts,
           std::vector<Element*>& ext, std::vector<Element*>& notes)
      : ServiceTuple("sid", "", "1.0", "d", s, caps, contacts, ext, notes, "") {}
  ~CService() override { gTrail.push_back("service"); }
};
struct CDevice : DeviceTuple {
  CDevice(std::vector<Element*>& caps, std::vector<Element*>& descs, std::vector<Element*>& ext,
          std::vector<Element*>& notes)
      : DeviceTuple("dev", caps, descs, ext, notes, "") {}
  ~CDevice() override { gTrail.push_back("device"); }
};
struct CPresentity : Presentity {
  CPresentity(std::vector<PersonTuple*>& p, std::vector<ServiceTuple*>& s,
              std::vector<DeviceTuple*>& d, std::vector<Element*>& n)
      : Presentity("sip:me@example.net", p, s, d, n, "") {}
  ~CPresentity() override { gTrail.push_back("presentity"); }
};

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

TEST(PresentityTest, PrefixesAreKeptLowerCased) {
  // Covers the empty prefix as well as characters without case: "X-1" becomes "x-1", with hyphen
  // and digit unchanged.
  struct {
    const char* given;
    const char* kept;
  } cases[] = {{"CAPS", "caps"}, {"Op", "op"}, {"rpid", "rpid"}, {"", ""}, {"X-1", "x-1"}};
  for (const auto& c : cases) {
    Element e("name", "Value", c.given);
    Element::Attribute a("Name", "VALUE", c.given);
    EXPECT_EQ(e.mPrefix, c.kept) << c.given;
    EXPECT_EQ(a.mPrefix, c.kept) << c.given;
    // Only the prefix changes case.
    EXPECT_EQ(e.mName, "name");
    EXPECT_EQ(e.mValue, "Value");
    EXPECT_EQ(a.mName, "Name");
    EXPECT_EQ(a.mValue, "VALUE");
  }
}

TEST(PresentityTest, NewElementIsLogged) {
  platform::logring::Clear();
  SetLogLevel(2);
  Element e("audio", "", "caps");
  EXPECT_TRUE(platform::logring::Contains("New element: audio"));
  platform::logring::Clear();
  SetLogLevel(1);
  Element quiet("video", "", "caps");
  EXPECT_FALSE(platform::logring::Contains("New element: video"));
  // Puts the shared level back to 2, so that tests run afterwards do not inherit the quiet
  // setting.
  SetLogLevel(2);
}

TEST(PresentityTest, Predicates) {
  struct {
    const char* basic;
    bool empty;
  } statuses[] = {{"", true}, {"open", false}, {"closed", false}, {" ", false}};
  // Emptiness is about length, not meaning: a single space counts as a basic status.
  for (const auto& c : statuses) EXPECT_EQ(ServiceTuple::Status(c.basic).isEmpty(), c.empty);
  EXPECT_TRUE(ServiceTuple::Status().isEmpty());

  // An empty list holds nothing to delete, so this one can be passed for several parameters and to
  // several tuples without a pointer gaining two owners.
  std::vector<Element*> none;
  {
    // Descriptions alone do not count as capabilities. The element is on the heap because the
    // tuple deletes it when the block ends.
    std::vector<Element*> descs = {new Element("note", "d", "")};
    DeviceTuple descriptionsOnly("d", none, descs, none, none, "");
    EXPECT_FALSE(descriptionsOnly.CapabilityPresent());
    std::vector<Element*> caps = {new Element("audio", "", "")};
    DeviceTuple withCaps("d", caps, none, none, none, "");
    EXPECT_TRUE(withCaps.CapabilityPresent());
  }
  {
    ServiceTuple::Status open("open");
    std::vector<Element*> contacts = {new Element("contact", "sip:a@b", "")};
    ServiceTuple contactsOnly("s", "", "", "", open, none, contacts, none, none, "");
    EXPECT_FALSE(contactsOnly.CapabilityPresent());
    std::vector<Element*> caps = {new Element("video", "", "")};
    ServiceTuple withCaps("s", "", "", "", open, caps, none, none, none, "");
    EXPECT_TRUE(withCaps.CapabilityPresent());
    EXPECT_EQ(withCaps.mStatus.mBasic, "open");
  }
}

TEST(PresentityTest, ConstructorsKeepArgumentsInOrder) {
  std::vector<Element*> caps = {new Element("c", "", "")};
  std::vector<Element*> contacts = {new Element("k", "", "")};
  std::vector<Element*> ext = {new Element("e", "", "")};
  std::vector<Element*> notes = {new Element("n", "", "")};
  ServiceTuple::Status status("open");
  // The arguments are all distinct, so two swapped neighbours, such as service id and tuple id,
  // would be noticed.
  ServiceTuple s("svc-id", "tuple-id", "2.0", "Video Share", status, caps, contacts, ext, notes,
                 "2024-01-01T00:00:00Z");
  EXPECT_EQ(s.mServiceId, "svc-id");
  EXPECT_EQ(s.mId, "tuple-id");
  EXPECT_EQ(s.mVersion, "2.0");
  EXPECT_EQ(s.mDescription, "Video Share");
  EXPECT_EQ(s.mTimestamp, "2024-01-01T00:00:00Z");
  ASSERT_EQ(s.mCapabilities.size(), 1u);
  EXPECT_EQ(s.mCapabilities[0]->mName, "c");
  EXPECT_EQ(s.mContacts[0]->mName, "k");
  EXPECT_EQ(s.mExtensions[0]->mName, "e");
  EXPECT_EQ(s.mNotes[0]->mName, "n");
  // The caller's vectors still list the pointers, which the tuple now owns.
  EXPECT_EQ(caps[0], s.mCapabilities[0]);
}

TEST(PresentityTest, DeletingAPresentityDeletesEverythingOnceDownwards) {
  gTrail.clear();
  std::vector<PersonTuple*> persons;
  std::vector<ServiceTuple*> services;
  std::vector<DeviceTuple*> devices;
  std::vector<Element*> docNotes = {Tree("dn1"), nullptr, Tree("dn2")};
  {
    // These vectors end with the block, well before the delete, so the tuple has to keep its own
    // list of the pointers.
    std::vector<Element*> ext = {Tree("pe"), nullptr};
    std::vector<Element*> notes = {nullptr, Tree("pn")};
    persons = {new CPerson(ext, notes), nullptr};
  }
  {
    ServiceTuple::Status open("open");
    std::vector<Element*> caps = {Tree("sc1"), Tree("sc2")};
    std::vector<Element*> contacts = {Tree("sk")};
    std::vector<Element*> ext = {Tree("se")};
    std::vector<Element*> notes = {Tree("sn")};
    services = {new CService(open, caps, contacts, ext, notes)};
  }
  {
    std::vector<Element*> caps = {Tree("dc")};
    std::vector<Element*> descs = {Tree("dd"), nullptr};
    std::vector<Element*> ext = {};
    std::vector<Element*> notes = {Tree("dvn")};
    devices = {nullptr, new CDevice(caps, descs, ext, notes)};
  }
  Presentity* p = new CPresentity(persons, services, devices, docNotes);
  // No counted object may be destroyed while the records are being put together.
  EXPECT_TRUE(gTrail.empty());
  delete p;

  // The order is persons, services, devices, then document notes, with each holder ahead of its
  // content; within the service it is capabilities, contacts, extensions, notes. Twelve trees of
  // six entries plus four holders make 76, so a missing, extra or misplaced entry fails the
  // comparison.
  std::vector<std::string> expected = {"presentity", "person"};
  Append(expected, TreeTrail("pe"));
  Append(expected, TreeTrail("pn"));
  expected.push_back("service");
  for (const char* n : {"sc1", "sc2", "sk", "se", "sn"}) Append(expected, TreeTrail(n));
  expected.push_back("device");
  for (const char* n : {"dc", "dd", "dvn"}) Append(expected, TreeTrail(n));
  for (const char* n : {"dn1", "dn2"}) Append(expected, TreeTrail(n));
  EXPECT_EQ(gTrail, expected);
}

}  // namespace
