// Waiting and identity documents: where the walk starts, the active flag, bodies refused,
// XCAP error phrases, the written names under the prefix flag, the lookups and the writers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "runtime/ZelIms.h"
#include "tests/xcap/XcapTestSupport.h"
#include "xcap/CommDivInfo.h"
#include "xcap/SSDataBase.h"

using xcaptest::Apply;
using xcaptest::Normalize;
using xcaptest::Settings;

namespace {

// An opening tag alone: the body that uses it has to add the closing </ss:simservs>. It binds both
// prefixes, so that names written with ss: or cp: resolve in a namespace-aware parser.
const char* kSimservsOpen =
    "<ss:simservs xmlns:ss=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\" "
    "xmlns:cp=\"urn:ietf:params:xml:ns:common-policy\">";

// Builds the document class for a short kind name and parses the body. The kind must be one of the
// six listed, since any other leaves the pointer null for the InitElement call. InitElement also
// picks up the settings in force at that moment, so Apply has to run before Make.
std::unique_ptr<SSDataBase> Make(const std::string& kind, std::string body) {
  std::unique_ptr<SSDataBase> doc;
  if (kind == "cw") doc = std::make_unique<CommWaitInfo>(body);
  if (kind == "oip") doc = std::make_unique<IPInfo<IDENTITY_ORIGINATING>>(body);
  if (kind == "tip") doc = std::make_unique<IPInfo<IDENTITY_TERMINATING>>(body);
  if (kind == "oir") doc = std::make_unique<IRInfo<IDENTITY_ORIGINATING>>(body);
  if (kind == "tir") doc = std::make_unique<IRInfo<IDENTITY_TERMINATING>>(body);
  if (kind == "div") doc = std::make_unique<CommDivInfo>(body);
  doc->InitElement(ZelIms::GetInstance());
  return doc;
}

// The restriction flag exists on the two restriction classes alone, so other kinds report false
// and their rows in the table must expect false. The casts are unchecked: the kind passed here
// must be the one the document was made with.
bool NotRestricted(const std::string& kind, SSDataBase& doc) {
  if (kind == "oir") return static_cast<IRInfo<IDENTITY_ORIGINATING>&>(doc).IsPresentationNotRestricted();
  if (kind == "tir") return static_cast<IRInfo<IDENTITY_TERMINATING>&>(doc).IsPresentationNotRestricted();
  return false;
}

// Wraps the inner text in the given number of elements, so the inner element itself sits one level
// deeper than the number says.
std::string Nest(int depth, const std::string& inner) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<w>";
    close += "</w>";
  }
  return open + inner + close;
}

}  // namespace

TEST(SimservsDocumentTest, ServiceStateIsReadFromSimservsOrFromTheServiceElement) {
  Apply(Settings{});
  // The service element may sit under simservs, with or without a prefix, or be the root itself
  // when it was fetched alone. Only the exact text "true" counts as active, so "1" and "TRUE" do
  // not. The presentation rows guard the name match: the presentation name is the beginning of its
  // restriction's name, and a match on the beginning alone would read active="true" from the wrong
  // element. The default behaviour counts only inside the restriction element.
  struct Case {
    const char* name;
    const char* kind;
    std::string body;
    bool active;
    bool notRestricted;
  } cases[] = {
      {"waiting under prefixed simservs", "cw",
       std::string(kSimservsOpen) + "<ss:communication-waiting active=\"true\"/></ss:simservs>", true, false},
      {"waiting under unprefixed simservs", "cw",
       "<simservs xmlns=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\">"
       "<communication-waiting active=\"true\"/></simservs>",
       true, false},
      {"waiting fetched by selector: the root's own attribute", "cw",
       "<communication-waiting active=\"true\"/>", true, false},
      {"active 1 is not true", "cw", "<communication-waiting active=\"1\"/>", false, false},
      {"active TRUE is not true", "cw", "<communication-waiting active=\"TRUE\"/>", false, false},
      {"no active attribute", "cw", "<communication-waiting/>", false, false},
      {"waiting after another service", "cw",
       "<simservs><originating-identity-presentation active=\"true\"/>"
       "<communication-waiting active=\"false\"/></simservs>",
       false, false},
      {"presentation is not taken for its restriction", "oip",
       "<simservs><originating-identity-presentation-restriction active=\"true\">"
       "<default-behaviour>presentation-not-restricted</default-behaviour>"
       "</originating-identity-presentation-restriction>"
       "<originating-identity-presentation active=\"false\"/></simservs>",
       false, false},
      {"restriction with its default behaviour", "oir",
       "<simservs><originating-identity-presentation-restriction active=\"true\">"
       "<default-behaviour>presentation-not-restricted</default-behaviour>"
       "</originating-identity-presentation-restriction>"
       "<originating-identity-presentation active=\"false\"/></simservs>",
       true, true},
      {"default behaviour outside the restriction element", "oir",
       "<simservs><originating-identity-presentation-restriction active=\"true\"/>"
       "<default-behaviour>presentation-not-restricted</default-behaviour></simservs>",
       true, false},
      {"terminating restriction, restricted", "tir",
       std::string(kSimservsOpen) +
           "<ss:terminating-identity-presentation-restriction active=\"true\">"
           "<ss:default-behaviour>presentation-restricted</ss:default-behaviour>"
           "</ss:terminating-identity-presentation-restriction></ss:simservs>",
       true, false},
      {"terminating presentation alone", "tip",
       "<terminating-identity-presentation active=\"true\"/>", true, false},
      {"originating presentation is not terminating", "tip",
       "<originating-identity-presentation active=\"true\"/>", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Make(c.kind, c.body);
    // Parsed and active are separate answers. A well-formed document that lacks the wanted
    // service, such as the last row, is parsed and simply not active, and its result stays 200.
    EXPECT_TRUE(doc->IsParsed());
    EXPECT_EQ(doc->IsActive(), c.active);
    EXPECT_EQ(NotRestricted(c.kind, *doc), c.notRestricted);
    EXPECT_EQ(doc->GetResult(), 200);
  }
}

TEST(SimservsDocumentTest, MalformedDoctypeAndDeepBodiesReadAsNotParsed) {
  Apply(Settings{});
  const std::string waiting = "<communication-waiting active=\"true\"/>";
  // The entity rows would turn into an active service if the entity were expanded or ignored, so
  // the inactive result shows that the body was refused as a whole. The last two rows fix the
  // depth limit: 63 wrappers put the waiting element at level 64, which is accepted, and one more
  // wrapper is too many.
  struct Case {
    const char* name;
    std::string body;
    bool parsed;
  } cases[] = {
      {"empty", "", false},
      {"unclosed", "<communication-waiting active=\"true\">", false},
      {"not XML", "HTTP/1.1 200 OK", false},
      {"two roots", waiting + waiting, false},
      {"internal entity",
       "<!DOCTYPE communication-waiting [<!ENTITY on \"true\">]>"
       "<communication-waiting active=\"&on;\"/>",
       false},
      {"external entity",
       "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
       "<communication-waiting active=\"true\">&e;</communication-waiting>",
       false},
      {"external DTD", "<!DOCTYPE x SYSTEM \"http://127.0.0.1:9/x.dtd\">" + waiting, false},
      {"nested 64 deep", Nest(63, waiting), true},
      {"nested 65 deep", Nest(64, waiting), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Make("cw", c.body);
    EXPECT_EQ(doc->IsParsed(), c.parsed);
    // One column serves for both checks, because the accepted body says active="true" and refused
    // bodies must leave the flag at false. The accepted row also shows that the service is found
    // beneath 63 unrelated wrappers.
    EXPECT_EQ(doc->IsActive(), c.parsed) << "a refused body keeps the defaults";
  }
}

TEST(SimservsDocumentTest, XcapErrorPhraseComesFromConstraintFailureOnly) {
  Apply(Settings{});
  // A phrase is taken when constraint-failure stands inside xcap-error. The same attribute on
  // another error element, or the same element under simservs, gives an empty phrase, as does a
  // constraint failure without one. The diversion row checks that a second document class reads
  // errors in the same way.
  struct Case {
    const char* name;
    const char* kind;
    std::string body;
    std::string phrase;
  } cases[] = {
      {"constraint failure", "cw",
       "<xcap-error xmlns=\"urn:ietf:params:xml:ns:xcap-error\">"
       "<constraint-failure phrase=\"Target is not allowed\"/></xcap-error>",
       "Target is not allowed"},
      {"diversion document", "div",
       "<xcap-error><constraint-failure phrase=\"Rule id must be unique\"/></xcap-error>",
       "Rule id must be unique"},
      {"no phrase", "cw", "<xcap-error><constraint-failure/></xcap-error>", ""},
      {"another error element", "cw",
       "<xcap-error><uniqueness-failure phrase=\"not unique\"/></xcap-error>", ""},
      {"constraint failure outside an error", "cw",
       "<simservs><constraint-failure phrase=\"x\"/></simservs>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Make(c.kind, c.body);
    EXPECT_EQ(doc->GetErrorPhrase(), c.phrase);
    EXPECT_FALSE(doc->IsActive());
  }
}

TEST(SimservsDocumentTest, WrittenNamesFollowThePrefixFlagAtEveryInitialisation) {
  // The order of the steps matters, because the written names are static members shared by all
  // documents and are set again at each initialisation. The last step follows three prefixed ones
  // and must bring back the plain names, which fails if the prefix is only ever added. The waiting
  // name takes ss: for code 35 alone, and identity takes cp: for code 34 and ss: for the other
  // codes tried, while diversion, busy and the timer follow the flag.
  struct Step {
    const char* name;
    bool prefix;
    int op;
    const char* diversion;
    const char* waiting;
    const char* identity;
    const char* busy;
    const char* timer;
  } steps[] = {
      {"plain", false, 0, "communication-diversion", "communication-waiting", "identity", "busy",
       "NoReplyTimer"},
      {"prefixed, code 35", true, 35, "ss:communication-diversion", "ss:communication-waiting",
       "ss:identity", "ss:busy", "ss:NoReplyTimer"},
      {"prefixed, code 34", true, 34, "ss:communication-diversion", "communication-waiting",
       "cp:identity", "ss:busy", "ss:NoReplyTimer"},
      {"prefixed, another code", true, 7, "ss:communication-diversion", "communication-waiting",
       "ss:identity", "ss:busy", "ss:NoReplyTimer"},
      {"flag cleared again", false, 35, "communication-diversion", "communication-waiting",
       "identity", "busy", "NoReplyTimer"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    Settings settings;
    settings.prefix = s.prefix;
    settings.op = s.op;
    Apply(settings);
    // The body does not matter here. The document is made for the sake of its InitElement call,
    // which sets the names compared below.
    auto doc = Make("cw", "");
    EXPECT_STREQ(SSDataBase::ELEMENT_CMD_SET, s.diversion);
    EXPECT_STREQ(SSDataBase::ELEMENT_CWAIT_SET, s.waiting);
    EXPECT_STREQ(SSDataBase::ELEMENT_CDT_IDENTITY_SET, s.identity);
    EXPECT_STREQ(SSDataBase::ELEMENT_CDT_BUSY_SET, s.busy);
    EXPECT_STREQ(SSDataBase::ELEMENT_NO_PEPLY_TIMER_SET, s.timer);
    // The lookup has to return the written form, so that conditions put into a rule agree with the
    // elements around them. The timer has a written name but is no condition, which is why its
    // lookup in the next test gives an empty string.
    EXPECT_EQ(doc->GetConditionString(SS_CONDITION_BUSY), s.busy);
    EXPECT_EQ(doc->GetConditionString(SS_CONDITION_IDENTITY), s.identity);
    // Read names never change.
    EXPECT_STREQ(SSDataBase::ELEMENT_CDT_BUSY, "busy");
  }
}

TEST(SimservsDocumentTest, ReverseLookupsAndMediaMatch) {
  // The flag is switched on so that the exceptions stand out: validity and the
  // reveal-served-user-identity-to-caller action stay unprefixed even now, while media and target
  // take the prefix.
  Settings settings;
  settings.prefix = true;
  Apply(settings);
  auto doc = Make("cw", "");
  EXPECT_EQ(doc->GetMediaString(SS_MEDIA_NONE), "");
  EXPECT_EQ(doc->GetMediaString(SS_MEDIA_VIDEO), "video");
  EXPECT_EQ(doc->GetMediaString(SS_MEDIA_MESSAGE), "message");
  EXPECT_EQ(doc->GetConditionString(SS_CONDITION_NONE), "");
  EXPECT_EQ(doc->GetConditionString(SS_CONDITION_NO_REPLY_TIMER), "");
  EXPECT_EQ(doc->GetConditionString(SS_CONDITION_MEDIA), "ss:media");
  EXPECT_EQ(doc->GetConditionString(SS_CONDITION_VALIDITY), "validity") << "never prefixed";
  EXPECT_EQ(doc->GetForwardtoString(SS_FORWARD_TARGET), "ss:target");
  EXPECT_EQ(doc->GetForwardtoString(SS_FORWARD_REVEAL_SERVED_USER_IDENTITY_TO_CALLER),
            "reveal-served-user-identity-to-caller");

  using C = std::list<SS_CONDITION>;
  // The media rule is not symmetric. A rule without a medium covers any medium asked for, but
  // asking with no medium does not match a rule limited to audio. The no-reply timer matches
  // whatever the media are. The condition itself must be in the rule's list before the medium is
  // considered.
  struct One {
    const char* name;
    C rule;
    SS_Media ruleMedia;
    SS_CONDITION condition;
    SS_Media media;
    bool match;
  } single[] = {
      {"any-media rule, asked audio", {SS_CONDITION_BUSY}, SS_MEDIA_NONE, SS_CONDITION_BUSY, SS_MEDIA_AUDIO, true},
      {"audio rule, asked audio", {SS_CONDITION_BUSY}, SS_MEDIA_AUDIO, SS_CONDITION_BUSY, SS_MEDIA_AUDIO, true},
      {"audio rule, asked video", {SS_CONDITION_BUSY}, SS_MEDIA_AUDIO, SS_CONDITION_BUSY, SS_MEDIA_VIDEO, false},
      {"audio rule, asked any medium", {SS_CONDITION_BUSY}, SS_MEDIA_AUDIO, SS_CONDITION_BUSY, SS_MEDIA_NONE, false},
      {"timer condition ignores the medium", {SS_CONDITION_NO_REPLY_TIMER}, SS_MEDIA_AUDIO,
       SS_CONDITION_NO_REPLY_TIMER, SS_MEDIA_VIDEO, true},
      {"condition missing", {SS_CONDITION_BUSY}, SS_MEDIA_NONE, SS_CONDITION_NO_ANSWER, SS_MEDIA_NONE, false},
  };
  for (auto& c : single) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(doc->isMatchCondition(c.rule, c.ruleMedia, c.condition, c.media), c.match);
  }

  // Media and rule-deactivated entries are dropped from both lists before these are compared. In
  // the first row {busy, media} and {deactivated, busy} both come down to {busy} and match. When
  // nothing remains on either side the media decide, with the same asymmetry as above: a rule for
  // any medium matches video, while an audio rule does not match a question without a medium.
  struct Two {
    const char* name;
    C a;
    SS_Media mediaA;
    C b;
    SS_Media mediaB;
    bool match;
  } pairs[] = {
      {"same conditions, media and deactivation ignored",
       {SS_CONDITION_BUSY, SS_CONDITION_MEDIA}, SS_MEDIA_AUDIO,
       {SS_CONDITION_RULE_DEACTIVATED, SS_CONDITION_BUSY}, SS_MEDIA_AUDIO, true},
      {"one more condition", {SS_CONDITION_BUSY}, SS_MEDIA_NONE,
       {SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER}, SS_MEDIA_NONE, false},
      {"both empty, rule for any medium", {SS_CONDITION_MEDIA}, SS_MEDIA_NONE, {}, SS_MEDIA_VIDEO, true},
      {"both empty, media differ", {}, SS_MEDIA_AUDIO, {}, SS_MEDIA_VIDEO, false},
      {"both empty, asked any medium", {}, SS_MEDIA_AUDIO, {}, SS_MEDIA_NONE, false},
  };
  for (auto& c : pairs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(doc->isMatchConditions(c.a, c.mediaA, c.b, c.mediaB), c.match);
  }
}

TEST(SimservsDocumentTest, WaitingAndIdentityWritersUnderFlagAndOperator) {
  // The prefix needs both the flag and code 35, and then applies to the waiting element alone:
  // presentation stays plain under the same settings, and the restriction stays plain under code
  // 34. The restriction writes its default behaviour even when the service is inactive.
  struct Case {
    const char* name;
    const char* kind;
    bool prefix;
    int op;
    bool active;
    bool notRestricted;
    const char* expected;
  } cases[] = {
      {"waiting, prefixed for code 35", "cw", true, 35, true, false,
       "<ss:communication-waiting active=\"true\"/>"},
      {"waiting, prefix flag but code 48", "cw", true, 48, false, false,
       "<communication-waiting active=\"false\"/>"},
      {"waiting, plain", "cw", false, 35, true, false, "<communication-waiting active=\"true\"/>"},
      {"presentation is never prefixed", "oip", true, 35, true, false,
       "<originating-identity-presentation active=\"true\"/>"},
      {"terminating presentation", "tip", false, 0, false, false,
       "<terminating-identity-presentation active=\"false\"/>"},
      {"restriction, not restricted", "oir", true, 34, true, true,
       "<originating-identity-presentation-restriction active=\"true\"><default-behaviour>"
       "presentation-not-restricted</default-behaviour></originating-identity-presentation-restriction>"},
      {"terminating restriction, restricted", "tir", false, 0, false, false,
       "<terminating-identity-presentation-restriction active=\"false\"><default-behaviour>"
       "presentation-restricted</default-behaviour></terminating-identity-presentation-restriction>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.prefix = c.prefix;
    settings.op = c.op;
    Apply(settings);
    // An empty body does not parse, yet the document can still be written, because the writer
    // works from the fields set here and not from the text that was read.
    auto doc = Make(c.kind, "");
    doc->SetActive(c.active);
    // The comparison goes through std::string to compare the text and not two pointers. The
    // terminating row does not set the flag, so its "presentation-restricted" comes from the
    // default.
    if (c.kind == std::string("oir")) {
      static_cast<IRInfo<IDENTITY_ORIGINATING>&>(*doc).SetPresentationNotRestricted(c.notRestricted);
    }
    // Starts with other text to show that the writer replaces the string. If it appended, "old"
    // would remain in front of the element and the comparison would fail.
    std::string out = "old";
    doc->GetXmlString(out);
    EXPECT_EQ(Normalize(out), c.expected);
    EXPECT_EQ(out.find("<?xml"), std::string::npos) << "the element alone";
    // No value means that xmllint could not be run, and the check is skipped; an empty string
    // means that it ran and had no complaint. The two must not be confused, or a machine without
    // the tool would fail the test.
    auto complaint = xcaptest::XmllintComplaint(out);
    if (complaint) {
      EXPECT_EQ(*complaint, "");
    }
  }
}

// Tests the checker itself. The writer test accepts an empty complaint, so a helper that never
// complained would make that check worthless. The mismatched tags in the last line prove that it
// can fail, and the prefixed sample proves that it tolerates elements cut from their document,
// whose namespaces are declared elsewhere.
TEST(SimservsDocumentTest, XmllintLintCatchesMalformedText) {
  if (!xcaptest::XmllintComplaint("<a/>")) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
  EXPECT_EQ(*xcaptest::XmllintComplaint("<ss:a><cp:b/></ss:a>"), "") << "unbound prefixes are the writers' form";
  EXPECT_NE(*xcaptest::XmllintComplaint("<a><b></a>"), "");
}
