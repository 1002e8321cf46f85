// Diversion and barring rule sets: what the readers make of each element, which rule a query
// finds, and what each writer sends under the prefix flag and the operator code.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ZelIms.h"
#include "tests/support/TempDir.h"
#include "tests/xcap/XcapTestSupport.h"
#include "xcap/CommBarrInfo.h"
#include "xcap/CommDivInfo.h"

using xcaptest::Apply;
using xcaptest::Fixture;
using xcaptest::kNs;
using xcaptest::Normalize;
using xcaptest::Settings;

namespace {

using Conds = std::list<SS_CONDITION>;
using Acts = std::list<SS_FORWARD_TO>;
// Short names for the conditions that recur in the tables. The lists are compared in order, so a
// row has to give them in the order of the elements in the XML.
constexpr SS_CONDITION BUSY = SS_CONDITION_BUSY;
constexpr SS_CONDITION NOANSWER = SS_CONDITION_NO_ANSWER;
constexpr SS_CONDITION UNREACHABLE = SS_CONDITION_NOT_REACHABLE;
constexpr SS_CONDITION MEDIA = SS_CONDITION_MEDIA;
constexpr SS_CONDITION OFF = SS_CONDITION_RULE_DEACTIVATED;
// In a list that was read, this marks a rule that applies unconditionally. The reader appends it
// after the real entries when nothing narrows the rule: media plus rule-deactivated reads as
// {MEDIA, OFF, NONE}. An unknown condition prevents it, so such a rule may end up with an empty
// list.
constexpr SS_CONDITION NONE = SS_CONDITION_NONE;

// A diversion element holding the given ruleset content.
std::string Diversion(const std::string& ruleset, const std::string& before = "") {
  // The namespace text follows the element name directly and so has to bring its own leading
  // space. The second argument lands beside the ruleset, where the no-reply timer may stand.
  return "<ss:communication-diversion" + kNs + " active=\"true\">" + before + "<cp:ruleset>" +
         ruleset + "</cp:ruleset></ss:communication-diversion>";
}

// The conditions argument includes its own cp:conditions wrapper. That lets a row tell a missing
// element, "", from an empty one, "<cp:conditions/>". Further actions go after forward-to but
// still inside cp:actions, the other place a no-reply timer may stand.
std::string Rule(const std::string& id, const std::string& conditions, const std::string& forward,
                 const std::string& moreActions = "") {
  return "<cp:rule id=\"" + id + "\">" + conditions + "<cp:actions><ss:forward-to>" + forward +
         "</ss:forward-to>" + moreActions + "</cp:actions></cp:rule>";
}

// Holds 17 elements in the same order as the list below. The media text and rule-deactivated also
// show up outside the condition list, as medium TEXT and active 0.
const std::string kEveryCondition =
    "<cp:conditions><ss:busy/><ss:no-answer/><ss:not-reachable/><ss:not-registered/><ss:presence-status/>"
    "<cp:identity/><ss:anonymous/><cp:sphere/><cp:validity/><ss:external-list/><ss:other-identity/>"
    "<ss:communication-diverted/><ss:roaming/><ss:international/><ss:international-exHC/>"
    "<ss:media>text</ss:media><ss:rule-deactivated/></cp:conditions>";
// No NONE at the end, because real conditions are present. Adding an element above needs its value
// at the same position here, as list comparison is by order.
const Conds kEveryConditionRead = {
    BUSY, NOANSWER, UNREACHABLE, SS_CONDITION_NOT_REGISTERED, SS_CONDITION_PRESENCE_STATUS,
    SS_CONDITION_IDENTITY, SS_CONDITION_ANONYMOUS, SS_CONDITION_SPHERE, SS_CONDITION_VALIDITY,
    SS_CONDITION_EXTERNAL_LIST, SS_CONDITION_OTHER_IDENTITY, SS_CONDITION_COMMUNICATION_DIVERTED,
    SS_CONDITION_ROAMING, SS_CONDITION_INTERNATIONAL, SS_CONDITION_INTERNATIONAL_EXHC, MEDIA, OFF};

// The text is read under the configuration in force at this moment, so a test must call Apply
// first. A code applied afterwards would come too late to decide whether a bare rule is accepted.
std::unique_ptr<CommDivInfo> ReadDiv(std::string body) {
  auto doc = std::make_unique<CommDivInfo>(body);
  doc->InitElement(ZelIms::GetInstance());
  return doc;
}

// The document type cannot be deduced from a string, so callers name it, as in
// ReadBarr<IncomingBarrInfo>. As with ReadDiv, the configuration must be in place before the call.
template <typename Doc>
std::unique_ptr<Doc> ReadBarr(std::string body) {
  auto doc = std::make_unique<Doc>(body);
  doc->InitElement(ZelIms::GetInstance());
  return doc;
}

// What one rule should look like after reading. The fields are filled by position in the tables
// and compared one by one in ExpectRules.
struct DivView {
  std::string id;
  std::string target;
  SS_Media media;
  int active;
  Conds conditions;
  Acts actions;
  // A rule has a single value for all its yes/no actions, however many there are. It stays empty
  // when the target is the only action.
  std::string actionValue;
  // Set when the rule holds something the tables cannot express: an unknown condition, an unknown
  // media text or a validity with a period in it. Writers then copy the rule's original text
  // instead of rebuilding it.
  bool keepAsRead;
};

// Compares by position, so the order of the rules counts too.
void ExpectRules(CommDivInfo& doc, const std::vector<DivView>& expected) {
  // Fatal on purpose: with fewer rules than expected, the iterator below would run past the end.
  // It leaves only this helper, and the calling test goes on.
  ASSERT_EQ(doc.GetRules().size(), expected.size());
  auto it = doc.GetRules().begin();
  for (const DivView& want : expected) {
    SCOPED_TRACE("rule " + want.id);
    EXPECT_EQ(it->mRuleId, want.id);
    EXPECT_EQ(it->mTarget, want.target);
    EXPECT_EQ(it->mMedia, want.media);
    EXPECT_EQ(it->mActive, want.active);
    EXPECT_EQ(it->mConditions, want.conditions);
    EXPECT_EQ(it->mActions, want.actions);
    EXPECT_EQ(it->mActionValue, want.actionValue);
    EXPECT_EQ(it->mKeepAsRead, want.keepAsRead);
    ++it;
  }
}

// The query found the rule of that identifier, or none when expected is null.
template <typename Rule>
void ExpectRuleId(const Rule* rule, const char* expected) {
  // The two outcomes need separate branches because the identifier can be read only from a rule
  // that was found. ASSERT_NE returns before the dereference when the query gave null.
  if (expected) {
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->mRuleId, expected);
  } else {
    EXPECT_EQ(rule, nullptr);
  }
}

// The checker's answer may be absent, in which case nothing is asserted. When present, an empty
// text means no complaint, and anything else is printed together with the XML.
void ExpectWellFormed(const std::string& xml) {
  auto complaint = xcaptest::XmllintComplaint(xml);
  if (complaint) {
    EXPECT_EQ(*complaint, "") << xml;
  }
}

}  // namespace

// The rows pin down how near misses are told apart. Reveal-identity-to-target must not pass for
// the target, nor other-identity for identity. Of two media elements the first sets the medium,
// yet both enter the conditions as {BUSY, MEDIA, MEDIA}. A rule without an identifier is dropped
// whole, so its tel:+999 must not spill into the rule before it. A bare cp:rule is read only under
// code 35, and a whole element under that code must still yield one rule, not two.
TEST(RuleSetDocumentTest, DiversionReaderTable) {
  const std::string target = "<ss:target>tel:+100</ss:target>";
  struct Case {
    const char* name;
    int op;
    std::string body;
    // Belongs to the enclosing element, not to a rule. A bare rule has no such element, so those
    // rows expect false here and 0 for the timer.
    bool active;
    int timer;
    std::vector<DivView> rules;
  } cases[] = {
      {"forward-to only reads as unconditional", 0, Diversion(Rule("u", "", target)), true, 0,
       {{"u", "tel:+100", SS_MEDIA_NONE, 1, {NONE}, {SS_FORWARD_TARGET}, "", false}}},
      {"media and rule-deactivated only", 0,
       Diversion(Rule("m", "<cp:conditions><ss:media>audio</ss:media><ss:rule-deactivated/></cp:conditions>",
                      target)),
       true, 0, {{"m", "tel:+100", SS_MEDIA_AUDIO, 0, {MEDIA, OFF, NONE}, {SS_FORWARD_TARGET}, "", false}}},
      {"every condition element", 0, Diversion(Rule("all", kEveryCondition, target)), true, 0,
       {{"all", "tel:+100", SS_MEDIA_TEXT, 0, kEveryConditionRead, {SS_FORWARD_TARGET}, "", false}}},
      {"every forward-to element", 0,
       Diversion(Rule("acts", "<cp:conditions><ss:busy/></cp:conditions>",
                      target + "<ss:notify-caller>true</ss:notify-caller>"
                               "<ss:reveal-served-user-identity-to-caller>true</ss:reveal-served-user-identity-to-caller>"
                               "<ss:reveal-identity-to-caller>true</ss:reveal-identity-to-caller>"
                               "<ss:notify-served-user>true</ss:notify-served-user>"
                               "<ss:notify-served-user-on-outbound-call>true</ss:notify-served-user-on-outbound-call>"
                               "<ss:reveal-identity-to-target>true</ss:reveal-identity-to-target>")),
       true, 0,
       {{"acts", "tel:+100", SS_MEDIA_NONE, 1, {BUSY},
         {SS_FORWARD_TARGET, SS_FORWARD_NOTIFY_CALLER, SS_FORWARD_REVEAL_SERVED_USER_IDENTITY_TO_CALLER,
          SS_FORWARD_REVEAL_IDENTITY_TO_CALLER, SS_FORWARD_NOTIFY_SERVED_USER,
          SS_FORWARD_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL, SS_FORWARD_REVEAL_IDENTITY_TO_TARGET},
         "true", false}}},
      {"empty conditions", 0, Diversion(Rule("e", "<cp:conditions/>", target)), true, 0,
       {{"e", "tel:+100", SS_MEDIA_NONE, 1, {NONE}, {SS_FORWARD_TARGET}, "", false}}},
      {"video then audio keeps video", 0,
       Diversion(Rule("v", "<cp:conditions><ss:busy/><ss:media>video</ss:media><ss:media>audio</ss:media></cp:conditions>",
                      target)),
       true, 0, {{"v", "tel:+100", SS_MEDIA_VIDEO, 1, {BUSY, MEDIA, MEDIA}, {SS_FORWARD_TARGET}, "", false}}},
      {"reveal-identity-to-target is not the target", 0,
       Diversion(Rule("r", "<cp:conditions><ss:busy/></cp:conditions>",
                      "<ss:reveal-identity-to-target>true</ss:reveal-identity-to-target>" + target +
                          "<ss:notify-caller>true</ss:notify-caller>")),
       true, 0,
       {{"r", "tel:+100", SS_MEDIA_NONE, 1, {BUSY},
         {SS_FORWARD_REVEAL_IDENTITY_TO_TARGET, SS_FORWARD_TARGET, SS_FORWARD_NOTIFY_CALLER}, "true", false}}},
      {"a rule without id is skipped with its conditions and actions", 0,
       Diversion(Rule("kept", "<cp:conditions><ss:busy/></cp:conditions>", target) +
                 "<cp:rule><cp:conditions><ss:no-answer/></cp:conditions><cp:actions><ss:forward-to>"
                 "<ss:target>tel:+999</ss:target></ss:forward-to></cp:actions></cp:rule>"),
       true, 0, {{"kept", "tel:+100", SS_MEDIA_NONE, 1, {BUSY}, {SS_FORWARD_TARGET}, "", false}}},
      {"no-reply timer beside the ruleset", 0,
       Diversion(Rule("t", "<cp:conditions><ss:no-answer/></cp:conditions>", target),
                 "<ss:NoReplyTimer>20</ss:NoReplyTimer>"),
       true, 20, {{"t", "tel:+100", SS_MEDIA_NONE, 1, {NOANSWER}, {SS_FORWARD_TARGET}, "", false}}},
      {"no-reply timer inside the actions", 0,
       Diversion(Rule("t", "<cp:conditions><ss:no-answer/></cp:conditions>", target,
                      "<ss:NoReplyTimer>25</ss:NoReplyTimer>")),
       true, 25, {{"t", "tel:+100", SS_MEDIA_NONE, 1, {NOANSWER}, {SS_FORWARD_TARGET}, "", false}}},
      {"non-numeric timer", 0, Diversion("", "<ss:NoReplyTimer>soon</ss:NoReplyTimer>"), true, 0, {}},
      {"unknown condition is not busy and not unconditional", 0,
       Diversion(Rule("x", "<cp:conditions><ss:busy/><ss:future-condition/></cp:conditions>", target) +
                 Rule("y", "<cp:conditions><ss:future-condition/></cp:conditions>", target)),
       true, 0,
       {{"x", "tel:+100", SS_MEDIA_NONE, 1, {BUSY}, {SS_FORWARD_TARGET}, "", true},
        {"y", "tel:+100", SS_MEDIA_NONE, 1, {}, {SS_FORWARD_TARGET}, "", true}}},
      {"unknown media text", 0,
       Diversion(Rule("h", "<cp:conditions><ss:busy/><ss:media>hologram</ss:media></cp:conditions>", target)),
       true, 0, {{"h", "tel:+100", SS_MEDIA_NONE, 1, {BUSY, MEDIA}, {SS_FORWARD_TARGET}, "", true}}},
      {"validity period is kept as read", 0,
       Diversion(Rule("p", "<cp:conditions><ss:busy/><cp:validity><cp:from>2030-01-01T00:00:00Z</cp:from>"
                           "</cp:validity></cp:conditions>",
                      target)),
       true, 0,
       {{"p", "tel:+100", SS_MEDIA_NONE, 1, {BUSY, SS_CONDITION_VALIDITY}, {SS_FORWARD_TARGET}, "", true}}},
      {"other-identity is not identity", 0,
       Diversion(Rule("o", "<cp:conditions><ss:other-identity/></cp:conditions>", target)), true, 0,
       {{"o", "tel:+100", SS_MEDIA_NONE, 1, {SS_CONDITION_OTHER_IDENTITY}, {SS_FORWARD_TARGET}, "", false}}},
      {"unbound prefixes as the writers send them", 0,
       "<ss:communication-diversion active=\"false\"><cp:ruleset><cp:rule id=\"n\"><cp:conditions>"
       "<ss:no-answer/><ss:media>video</ss:media></cp:conditions><cp:actions><ss:forward-to>"
       "<ss:target>sip:vm@x</ss:target><ss:notify-caller>false</ss:notify-caller></ss:forward-to>"
       "</cp:actions></cp:rule></cp:ruleset></ss:communication-diversion>",
       false, 0,
       {{"n", "sip:vm@x", SS_MEDIA_VIDEO, 1, {NOANSWER, MEDIA}, {SS_FORWARD_TARGET, SS_FORWARD_NOTIFY_CALLER},
         "false", false}}},
      {"default namespaces", 0,
       "<simservs xmlns=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\"><communication-diversion "
       "active=\"true\"><ruleset xmlns=\"urn:ietf:params:xml:ns:common-policy\"><rule id=\"d\"><conditions>"
       "<not-reachable xmlns=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\"/></conditions><actions>"
       "<forward-to xmlns=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\"><target>tel:1</target>"
       "</forward-to></actions></rule></ruleset></communication-diversion></simservs>",
       true, 0, {{"d", "tel:1", SS_MEDIA_NONE, 1, {UNREACHABLE}, {SS_FORWARD_TARGET}, "", false}}},
      {"code 35 reads a rule fetched by selector once", 35,
       "<cp:rule" + kNs + " id=\"call-diversion-busy\"><cp:conditions><ss:busy/></cp:conditions><cp:actions>"
       "<ss:forward-to>" + target + "</ss:forward-to></cp:actions></cp:rule>",
       false, 0,
       {{"call-diversion-busy", "tel:+100", SS_MEDIA_NONE, 1, {BUSY}, {SS_FORWARD_TARGET}, "", false}}},
      {"another code ignores a bare rule", 0,
       "<cp:rule" + kNs + " id=\"b\"><cp:conditions><ss:busy/></cp:conditions></cp:rule>", false, 0, {}},
      {"code 35 reads a whole element once", 35, Diversion(Rule("w", "<cp:conditions><ss:busy/></cp:conditions>", target)),
       true, 0, {{"w", "tel:+100", SS_MEDIA_NONE, 1, {BUSY}, {SS_FORWARD_TARGET}, "", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh settings for each row, so only the code differs from the defaults and nothing carries
    // over from the previous row.
    Settings settings;
    settings.op = c.op;
    Apply(settings);
    auto doc = ReadDiv(c.body);
    // Parsing and finding rules are separate matters: the bare rule under another code still
    // counts as parsed but yields no rules.
    ASSERT_TRUE(doc->IsParsed());
    EXPECT_EQ(doc->IsActive(), c.active);
    // The timer is found in either place, 20 beside the ruleset and 25 inside the actions, and
    // text that is no number, such as "soon", reads as 0.
    EXPECT_EQ(doc->GetNoReplyTimer(), c.timer);
    ExpectRules(*doc, c.rules);
    // Checked after each read because of rows like the one with "hologram": an unknown text maps
    // to SS_MEDIA_NONE and must not be remembered as that value's name, or a writer could later
    // send it.
    EXPECT_EQ(doc->GetMediaString(SS_MEDIA_NONE), "") << "no text joins the media table";
  }
}

// A query for a medium prefers the rule made for it: busy with video gives CFB_video, while busy
// with text, which has no rule of its own, falls back to CFAll. A list must be served by one rule
// as a whole. Busy, no answer and not reachable for any medium are all in CFAll, but for audio
// they are spread over two rules, so the answer is null.
TEST(RuleSetDocumentTest, DiversionQueriesSkipVoicemailDefaultAndUnknownRules) {
  struct Case {
    const char* name;
    int op;
    Conds conditions;  // one condition asks the single query, unless asList
    SS_Media media;
    const char* expected;  // null: none
    // Sends a one-element list to the list overload. The two differ for a switched-off rule: not
    // registered finds CFOff as a single query and nothing as a list.
    bool asList = false;
  } cases[] = {
      {"unconditional", 0, {NONE}, SS_MEDIA_NONE, "CFU2"},
      {"code 9 skips identifiers with 2 or 3", 9, {NONE}, SS_MEDIA_NONE, "CFU"},
      {"busy for any medium: the unknown rule is skipped", 0, {BUSY}, SS_MEDIA_NONE, "CFAll"},
      {"busy video", 0, {BUSY}, SS_MEDIA_VIDEO, "CFB_video"},
      {"busy audio", 0, {BUSY}, SS_MEDIA_AUDIO, "CFB_audio"},
      {"busy text takes the any-medium rule", 0, {BUSY}, SS_MEDIA_TEXT, "CFAll"},
      {"no answer video", 0, {NOANSWER}, SS_MEDIA_VIDEO, "CFAll"},
      {"code 105: an audio rule serves video", 105, {NOANSWER}, SS_MEDIA_VIDEO, "CFNRy"},
      {"not registered", 0, {SS_CONDITION_NOT_REGISTERED}, SS_MEDIA_NONE, "CFOff"},
      {"timer condition has no rule", 0, {SS_CONDITION_NO_REPLY_TIMER}, SS_MEDIA_AUDIO, nullptr},
      {"all conditional in one rule", 0, {BUSY, NOANSWER, UNREACHABLE}, SS_MEDIA_NONE, "CFAll"},
      {"all conditional over two rules", 0, {BUSY, NOANSWER, UNREACHABLE}, SS_MEDIA_AUDIO, nullptr},
      {"all with unconditional", 0, {BUSY, NOANSWER, UNREACHABLE, NONE}, SS_MEDIA_NONE, nullptr},
      {"a switched-off rule serves no list", 0, {SS_CONDITION_NOT_REGISTERED}, SS_MEDIA_NONE, nullptr, true},
      {"empty list is the busy query", 0, {}, SS_MEDIA_VIDEO, "CFB_video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.op = c.op;
    Apply(settings);
    // Read anew for each row, after Apply, so no query works on a document read under another
    // row's code.
    auto doc = ReadDiv(Fixture("diversion-query.xml"));
    // A copy, so the row stays as written whatever the query does with its argument.
    Conds list = c.conditions;
    CommDivInfo::Rule* rule = nullptr;
    // The size test also keeps the empty list away from front(), which is undefined on an empty
    // list. That row goes to the list overload, where it acts as the busy query.
    if (list.size() == 1 && !c.asList) {
      rule = doc->QueryRule(list.front(), c.media);
    } else {
      rule = doc->QueryRule(list, c.media);
    }
    ExpectRuleId(rule, c.expected);
  }
}

// Removal has to go on after the first hit and past rules that stay: a and b are adjacent, c comes
// after v and x. Rule x has only an unknown condition, so its list is empty rather than {NONE} and
// neither removal may touch it.
TEST(RuleSetDocumentTest, RemoveConditionErasesEveryServingRuleButNoUnknownOne) {
  Apply(Settings{});
  const std::string target = "<ss:target>tel:1</ss:target>";
  auto doc = ReadDiv(Diversion(Rule("a", "", target) + Rule("b", "<cp:conditions/>", target) +
                               Rule("v", "<cp:conditions><ss:media>video</ss:media></cp:conditions>", target) +
                               Rule("x", "<cp:conditions><ss:what/></cp:conditions>", target) +
                               Rule("c", "", target) +
                               Rule("busy", "<cp:conditions><ss:busy/></cp:conditions>", target)));
  // Takes a, b and c. Rule v is unconditional as well, but for video only, and a removal without a
  // medium leaves it in place.
  doc->RemoveCondition(NONE, SS_MEDIA_NONE);
  std::vector<std::string> left;
  for (const auto& rule : doc->GetRules()) left.push_back(rule.mRuleId);
  EXPECT_EQ(left, (std::vector<std::string>{"v", "x", "busy"}));
  // The same condition for video now takes v, which shows that the medium is part of the match.
  doc->RemoveCondition(NONE, SS_MEDIA_VIDEO);
  left.clear();
  for (const auto& rule : doc->GetRules()) left.push_back(rule.mRuleId);
  EXPECT_EQ(left, (std::vector<std::string>{"x", "busy"}));
}

namespace {

// Rules of a diversion document built from nothing, as the session fills them.
void FillDiversion(CommDivInfo& doc) {
  CommDivInfo::Rule busy;
  busy.mRuleId = "CFB";
  // The ampersand is stored raw, and the writers must send it as &amp;amp;.
  busy.mTarget = "sip:a&b@x";
  busy.mMedia = SS_MEDIA_AUDIO;
  busy.mConditions = {BUSY, MEDIA};
  busy.mActions = {SS_FORWARD_TARGET, SS_FORWARD_NOTIFY_CALLER};
  busy.mActionValue = "true";
  CommDivInfo::Rule noAnswer;
  noAnswer.mRuleId = "cfnry";
  noAnswer.mTarget = "tel:+200";
  // The timer condition has no element of its own, so the expected conditions hold only
  // rule-deactivated and no-answer. The timer itself is written from the document's value.
  noAnswer.mConditions = {OFF, NOANSWER, SS_CONDITION_NO_REPLY_TIMER};
  noAnswer.mActions = {SS_FORWARD_TARGET};
  CommDivInfo::Rule erased;
  erased.mRuleId = "CFU";
  erased.mConditions = {NONE};
  erased.mActions = {SS_FORWARD_NOTIFY_SERVED_USER};
  erased.mActionValue = "false";
  // Asks for an empty target element although the action list names no target. The whole-element
  // writer puts it after the notify action, while the single-rule writer sends the empty target
  // alone.
  erased.mEraseTarget = true;
  // Replaces whatever the document held. The whole-element writer keeps this order, so the
  // expected text lists CFB, cfnry and CFU in turn.
  doc.GetRules() = {busy, noAnswer, erased};
  doc.SetActive(true);
  doc.SetNoReplyTimer(20);
}

// The two inputs that shape the written text, whether elements get the ss: prefix and which code
// is in force.
struct WriterSetting {
  bool prefix;
  int op;
};

// Code 48 appears with and without the prefix because its namespace declaration is written in both
// cases. Code 34 matters for the prefixed identity element of the barring writers, and the other
// pairs must give the plain form.
const WriterSetting kWriterSettings[] = {{false, 0}, {true, 35}, {true, 34}, {true, 48}, {false, 48}, {true, 7}};

// Covers only the ss: names. The cp: prefix on rules, conditions and actions is sent under every
// setting and is therefore spelled out in the expected texts.
std::string P(bool prefix) { return prefix ? "ss:" : ""; }

// The configuration holds the writer setting and nothing else.
void Apply(const WriterSetting& w) {
  Settings settings;
  settings.prefix = w.prefix;
  settings.op = w.op;
  // Calls xcaptest::Apply, chosen by the type of the argument, and not this function again.
  Apply(settings);
}

}  // namespace

// Runs each writer on the same three rules under each setting. Identifiers are matched by their
// end: "FB" finds CFB, but "C", which only begins it, finds nothing and yields an empty cp:rule
// element.
TEST(RuleSetDocumentTest, DiversionWritersUnderPrefixFlagAndOperatorCode) {
  for (const auto& w : kWriterSettings) {
    SCOPED_TRACE("prefix " + std::to_string(w.prefix) + ", code " + std::to_string(w.op));
    Apply(w);
    const std::string p = P(w.prefix);
    // The declaration goes on the outermost element only, so the single-rule, conditions and timer
    // texts are the same under code 48 as under the others.
    const std::string ns =
        w.op == 48 ? " xmlns:ss=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\"" : "";
    const std::string busyRule =
        "<cp:rule id=\"CFB\"><cp:conditions><" + p + "busy/><" + p + "media>audio</" + p +
        "media></cp:conditions><cp:actions><" + p + "forward-to><" + p + "target>sip:a&amp;b@x</" +
        p + "target><" + p + "notify-caller>true</" + p + "notify-caller></" + p +
        "forward-to></cp:actions></cp:rule>";
    // Kept apart from the rule because one writer adds the timer directly after these actions,
    // still inside cp:actions, and only for cfnry.
    const std::string noAnswerActions = "<" + p + "forward-to><" + p + "target>tel:+200</" + p +
                                        "target></" + p + "forward-to>";
    const std::string noAnswerRule = "<cp:rule id=\"cfnry\"><cp:conditions><" + p +
                                     "rule-deactivated/><" + p + "no-answer/></cp:conditions><cp:actions>" +
                                     noAnswerActions + "</cp:actions></cp:rule>";
    const std::string timer = "<" + p + "NoReplyTimer>20</" + p + "NoReplyTimer>";
    struct Case {
      const char* name;
      // Each row carries its own call, which lets writers with different names and arguments share
      // one loop and one set of checks.
      std::function<void(CommDivInfo&, std::string&)> write;
      std::string expected;
    } cases[] = {
        {"whole element",
         [](CommDivInfo& d, std::string& out) { d.GetXmlString(out); },
         "<" + p + "communication-diversion" + ns + " active=\"true\">" + timer + "<cp:ruleset>" +
             busyRule + noAnswerRule + "<cp:rule id=\"CFU\"><cp:conditions/><cp:actions><" + p +
             "forward-to><" + p + "notify-served-user>false</" + p + "notify-served-user><" + p +
             "target/></" + p + "forward-to></cp:actions></cp:rule></cp:ruleset></" + p +
             "communication-diversion>"},
        {"single rule", [](CommDivInfo& d, std::string& out) { d.GetXmlStringforSingle(out, "CFB"); },
         busyRule},
        {"single rule by the end of its identifier",
         [](CommDivInfo& d, std::string& out) { d.GetXmlStringforSingle(out, "FB"); }, busyRule},
        {"single rule, none matches",
         [](CommDivInfo& d, std::string& out) { d.GetXmlStringforSingle(out, "C"); }, "<cp:rule/>"},
        {"single rule with the erase flag: one empty target",
         [](CommDivInfo& d, std::string& out) { d.GetXmlStringforSingle(out, "CFU"); },
         "<cp:rule id=\"CFU\"><cp:conditions/><cp:actions><" + p + "forward-to><" + p + "target/></" +
             p + "forward-to></cp:actions></cp:rule>"},
        {"Singtel form adds the timer to cfnry",
         [](CommDivInfo& d, std::string& out) { d.GetXmlStringforSingleSingtel(out, "cfnry"); },
         "<cp:rule id=\"cfnry\"><cp:conditions><" + p + "rule-deactivated/><" + p +
             "no-answer/></cp:conditions><cp:actions>" + noAnswerActions + timer +
             "</cp:actions></cp:rule>"},
        {"Singtel form of another rule has no timer",
         [](CommDivInfo& d, std::string& out) { d.GetXmlStringforSingleSingtel(out, "CFB"); }, busyRule},
        {"conditions of one rule",
         [](CommDivInfo& d, std::string& out) { d.GetXmlStringforSingleDeactivation(out, "cfnry"); },
         "<cp:conditions><" + p + "rule-deactivated/><" + p + "no-answer/></cp:conditions>"},
        {"no-reply timer", [](CommDivInfo& d, std::string& out) { d.GetXmlStringforNoReplyTimer(out); },
         timer},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::string empty;
      // Starts from empty text, so all that is written comes from FillDiversion. A new document
      // per row also keeps one writer from influencing the next.
      CommDivInfo doc(empty);
      doc.InitElement(ZelIms::GetInstance());
      FillDiversion(doc);
      // Leftover content on purpose: a writer must replace the string, and one that appended would
      // leave "stale" in front and fail the comparison.
      std::string out = "stale";
      c.write(doc, out);
      EXPECT_EQ(Normalize(out), c.expected);
      // Checks the text as it was written, before Normalize, since that is the form a server would
      // receive.
      ExpectWellFormed(out);
    }
  }
}

// A rule with unknown content would lose it if rebuilt from the tables, so it has to come through
// each writer with its elements and attributes intact.
TEST(RuleSetDocumentTest, DiversionWritersCopyRulesTheTablesDoNotKnow) {
  Settings settings;
  settings.prefix = true;
  Apply(settings);
  // Has the exact form expected back, including the level attribute, for which the rule structure
  // has no field. Its ss: prefix is bound by the element that Diversion wraps around it.
  const std::string odd =
      "<cp:rule id=\"odd\"><cp:conditions><ss:busy/><ss:future-condition level=\"2\"/></cp:conditions>"
      "<cp:actions><ss:forward-to><ss:target>tel:+300</ss:target></ss:forward-to></cp:actions></cp:rule>";
  auto doc = ReadDiv(Diversion(odd + Rule("plain", "<cp:conditions><ss:busy/></cp:conditions>",
                                          "<ss:target>tel:+301</ss:target>")));
  ASSERT_EQ(doc->GetRules().size(), 2u);
  // Both rules hold the busy condition and odd comes first, yet plain is the answer, because
  // queries pass over rules that are kept as read.
  ASSERT_EQ(doc->QueryRule(BUSY, SS_MEDIA_NONE)->mRuleId, "plain");
  std::string whole;
  doc->GetXmlString(whole);
  // A search and not a comparison, since the element also holds the rule plain, which is rebuilt
  // in the usual way.
  EXPECT_NE(Normalize(whole).find(odd), std::string::npos) << whole;
  std::string single;
  doc->GetXmlStringforSingle(single, "odd");
  EXPECT_EQ(Normalize(single), odd);
  std::string conditions;
  // The copy also works for a part of the rule: only its conditions element is cut out, with the
  // unknown condition still in it.
  doc->GetXmlStringforSingleDeactivation(conditions, "odd");
  EXPECT_EQ(Normalize(conditions),
            "<cp:conditions><ss:busy/><ss:future-condition level=\"2\"/></cp:conditions>");
  ExpectWellFormed(whole);
}

// Barring differs from diversion in a few readings. An empty validity adds VALIDITY but does not
// narrow the rule, so NONE follows it. Unknown media text alone gives {MEDIA, NONE}, and the rule
// is kept as read. An identity holding cp:many is also kept as read, because the list of
// identities has room only for the cp:one entries.
TEST(RuleSetDocumentTest, BarringReaderTable) {
  Apply(Settings{});
  struct View {
    std::string id;
    SS_Media media;
    int active;
    Conds conditions;
    // True only for the exact text "true"; the row with "TRUE" reads as false.
    bool allow;
    std::list<std::string> identities;
    bool keepAsRead;
  };
  // As with the diversion helper, the conditions come with their wrapper, so "" means that the
  // element is missing. The allow text is passed as is, to let a row try an odd spelling.
  auto rule = [](const std::string& id, const std::string& conditions, const std::string& allow) {
    return "<cp:rule id=\"" + id + "\">" + conditions + "<cp:actions><ss:allow>" + allow +
           "</ss:allow></cp:actions></cp:rule>";
  };
  auto icb = [](const std::string& rules) {
    return "<ss:incoming-communication-barring" + kNs + " active=\"true\"><cp:ruleset>" + rules +
           "</cp:ruleset></ss:incoming-communication-barring>";
  };
  struct Case {
    const char* name;
    std::string body;
    std::vector<View> rules;
  } cases[] = {
      {"no conditions element", icb(rule("a", "", "true")), {{"a", SS_MEDIA_NONE, 1, {NONE}, true, {}, false}}},
      {"every condition element", icb(rule("all", kEveryCondition, "false")),
       {{"all", SS_MEDIA_TEXT, 0, kEveryConditionRead, false, {}, false}}},
      {"empty conditions", icb(rule("a", "<cp:conditions/>", "false")),
       {{"a", SS_MEDIA_NONE, 1, {NONE}, false, {}, false}}},
      {"roaming for video", icb(rule("r", "<cp:conditions><ss:roaming/><ss:media>video</ss:media></cp:conditions>", "false")),
       {{"r", SS_MEDIA_VIDEO, 1, {SS_CONDITION_ROAMING, MEDIA}, false, {}, false}}},
      {"switched off", icb(rule("o", "<cp:conditions><ss:rule-deactivated/></cp:conditions>", "false")),
       {{"o", SS_MEDIA_NONE, 0, {OFF, NONE}, false, {}, false}}},
      {"identities", icb(rule("l", "<cp:conditions><cp:identity><cp:one id=\"sip:a@x\"/><cp:one id=\"tel:+1\"/>"
                                   "</cp:identity></cp:conditions>", "false")),
       {{"l", SS_MEDIA_NONE, 1, {SS_CONDITION_IDENTITY}, false, {"sip:a@x", "tel:+1"}, false}}},
      {"empty validity does not count", icb(rule("v", "<cp:conditions><cp:validity/></cp:conditions>", "false")),
       {{"v", SS_MEDIA_NONE, 1, {SS_CONDITION_VALIDITY, NONE}, false, {}, false}}},
      {"allow text other than true", icb(rule("t", "", "TRUE")), {{"t", SS_MEDIA_NONE, 1, {NONE}, false, {}, false}}},
      {"unknown condition is not busy", icb(rule("u", "<cp:conditions><ss:future-condition/></cp:conditions>", "false")),
       {{"u", SS_MEDIA_NONE, 1, {}, false, {}, true}}},
      {"unknown media text", icb(rule("h", "<cp:conditions><ss:media>hologram</ss:media></cp:conditions>", "false")),
       {{"h", SS_MEDIA_NONE, 1, {MEDIA, NONE}, false, {}, true}}},
      {"identity with a many element", icb(rule("m", "<cp:conditions><cp:identity><cp:many domain=\"x\"/>"
                                                     "</cp:identity></cp:conditions>", "false")),
       {{"m", SS_MEDIA_NONE, 1, {SS_CONDITION_IDENTITY}, false, {}, true}}},
      {"a rule without id leaves the rule before it alone",
       icb(rule("first", "<cp:conditions><ss:anonymous/></cp:conditions>", "false") +
           "<cp:rule><cp:conditions><ss:roaming/></cp:conditions><cp:actions><ss:allow>true</ss:allow>"
           "</cp:actions></cp:rule>"),
       {{"first", SS_MEDIA_NONE, 1, {SS_CONDITION_ANONYMOUS}, false, {}, false}}},
      {"unbound prefixes", "<incoming-communication-barring active=\"true\"><cp:ruleset><cp:rule id=\"p\">"
                           "<cp:conditions><ss:international-exHC/></cp:conditions><cp:actions>"
                           "<ss:allow>true</ss:allow></cp:actions></cp:rule></cp:ruleset>"
                           "</incoming-communication-barring>",
       {{"p", SS_MEDIA_NONE, 1, {SS_CONDITION_INTERNATIONAL_EXHC}, true, {}, false}}},
      {"outgoing element is not read as incoming",
       "<outgoing-communication-barring active=\"true\"><cp:ruleset>" + rule("x", "", "false") +
           "</cp:ruleset></outgoing-communication-barring>",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows use the incoming reader, including the last one with an outgoing element, which
    // must parse and still give no rules.
    auto doc = ReadBarr<IncomingBarrInfo>(c.body);
    ASSERT_TRUE(doc->IsParsed());
    // Guards the iterator below, and being fatal here it ends the test together with the remaining
    // rows.
    ASSERT_EQ(doc->GetRules().size(), c.rules.size());
    auto it = doc->GetRules().begin();
    for (const View& want : c.rules) {
      EXPECT_EQ(it->mRuleId, want.id);
      EXPECT_EQ(it->mMedia, want.media);
      EXPECT_EQ(it->mActive, want.active);
      EXPECT_EQ(it->mConditions, want.conditions);
      EXPECT_EQ(it->mAllow, want.allow);
      EXPECT_EQ(it->mIdentities, want.identities);
      EXPECT_EQ(it->mKeepAsRead, want.keepAsRead);
      ++it;
    }
    // An unknown condition must neither read as busy nor take over its entry in the name table, so
    // the name is asked for again after each read.
    EXPECT_EQ(doc->GetConditionString(SS_CONDITION_BUSY), "busy");
  }
}

// A configured identifier need not be the full one: "all-incoming" finds call-barring-all-incoming
// by its end and "BICROAM" finds BICROAM-video by its start. In that second case the medium is
// ignored, while the same query by condition finds nothing for any medium. A rule kept as read is
// not found even when its identifier is configured.
TEST(RuleSetDocumentTest, BarringQueriesByConfiguredIdentifierThenByCondition) {
  struct Case {
    const char* name;
    bool outgoing;
    Settings settings;
    SS_CONDITION condition;
    SS_Media media;
    const char* expected;
  };
  // Each of these sets one identifier and leaves the others at their defaults, so a hit can be
  // traced to that setting alone.
  Settings baic;
  baic.baic = "all-incoming";
  Settings bicroam;
  bicroam.bicroam = "BICROAM";
  Settings unknownOnly;
  unknownOnly.bicroam = "CBX";
  Settings baoc;
  baoc.baoc = "BAOC";
  const Case cases[] = {
      {"all incoming by the configured identifier", false, baic, NONE, SS_MEDIA_NONE, "call-barring-all-incoming"},
      {"all incoming by condition", false, Settings{}, NONE, SS_MEDIA_NONE, "plain-all"},
      {"anonymous by condition", false, Settings{}, SS_CONDITION_ANONYMOUS, SS_MEDIA_NONE, "ACR"},
      {"roaming for any medium: the unknown rule is skipped", false, Settings{}, SS_CONDITION_ROAMING,
       SS_MEDIA_NONE, nullptr},
      {"roaming for video", false, Settings{}, SS_CONDITION_ROAMING, SS_MEDIA_VIDEO, "BICROAM-video"},
      {"roaming by identifier, whatever the medium", false, bicroam, SS_CONDITION_ROAMING, SS_MEDIA_NONE,
       "BICROAM-video"},
      {"an identifier only the unknown rule holds", false, unknownOnly, SS_CONDITION_ROAMING, SS_MEDIA_NONE,
       nullptr},
      {"identities", false, Settings{}, SS_CONDITION_IDENTITY, SS_MEDIA_AUDIO, "ICB-list"},
      {"outgoing document of the same body", true, baoc, NONE, SS_MEDIA_NONE, "BAOC"},
      {"outgoing has no anonymous rule", true, Settings{}, SS_CONDITION_ANONYMOUS, SS_MEDIA_NONE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the document is read and queried, as the identifiers are part of the
    // configuration.
    Apply(c.settings);
    // The two documents have unrelated rule types, so the query and its check are repeated per
    // branch. Both read the same fixture, where the anonymous rule ACR is visible to the incoming
    // reader only.
    if (c.outgoing) {
      auto doc = ReadBarr<OutgoingBarrInfo>(Fixture("barring-incoming.xml"));
      auto* rule = doc->QueryRule(c.condition, c.media);
      ExpectRuleId(rule, c.expected);
    } else {
      auto doc = ReadBarr<IncomingBarrInfo>(Fixture("barring-incoming.xml"));
      auto* rule = doc->QueryRule(c.condition, c.media);
      ExpectRuleId(rule, c.expected);
    }
  }
}

// Incoming and outgoing documents are filled with the same two rules, and their texts may differ
// only in the name of the root element.
TEST(RuleSetDocumentTest, BarringWritersUnderPrefixFlagAndOperatorCode) {
  for (const auto& w : kWriterSettings) {
    SCOPED_TRACE("prefix " + std::to_string(w.prefix) + ", code " + std::to_string(w.op));
    Apply(w);
    const std::string p = P(w.prefix);
    // The one name whose prefix depends on the code: cp:identity under 34, ss:identity under any
    // other code, and no prefix at all when the flag is off. The cp:one entries inside keep cp:
    // throughout.
    const std::string identity = !w.prefix ? "identity" : (w.op == 34 ? "cp:identity" : "ss:identity");
    const std::string ns =
        w.op == 48 ? " xmlns:ss=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\"" : "";
    const std::string listRule = "<cp:rule id=\"ICB-list\"><cp:conditions><" + identity +
                                 "><cp:one id=\"sip:a@x\"/><cp:one id=\"tel:+1&amp;2\"/></" + identity +
                                 "><" + p + "media>audio</" + p + "media></cp:conditions><cp:actions><" +
                                 p + "allow>false</" + p + "allow></cp:actions></cp:rule>";
    // NONE writes no element, so the conditions {OFF, NONE} leave only rule-deactivated.
    const std::string allRule = "<cp:rule id=\"BAIC\"><cp:conditions><" + p +
                                "rule-deactivated/></cp:conditions><cp:actions><" + p + "allow>true</" +
                                p + "allow></cp:actions></cp:rule>";
    for (bool outgoing : {false, true}) {
      std::string empty;
      IncomingBarrInfo incoming(empty);
      OutgoingBarrInfo outgoingDoc(empty);
      // The cast gives both arms the common base type, so the result refers to the chosen document
      // itself and no copy is made. Only that one is initialised and filled; the other stays
      // unused in this pass.
      SSDataBase& base = outgoing ? static_cast<SSDataBase&>(outgoingDoc) : incoming;
      base.InitElement(ZelIms::GetInstance());
      IncomingBarrInfo::Rule list;
      list.mRuleId = "ICB-list";
      list.mMedia = SS_MEDIA_AUDIO;
      list.mConditions = {SS_CONDITION_IDENTITY, MEDIA};
      // The second identity holds a raw ampersand, which must come out escaped inside the id
      // attribute.
      list.mIdentities = {"sip:a@x", "tel:+1&2"};
      IncomingBarrInfo::Rule all;
      all.mRuleId = "BAIC";
      all.mConditions = {OFF, NONE};
      all.mAllow = true;
      std::string whole, single, conditions, none;
      if (outgoing) {
        // The outgoing class has a rule type of its own, so the values are copied field by field.
        // A field added to the incoming rules above has to be added here as well.
        OutgoingBarrInfo::Rule l, a;
        l.mRuleId = list.mRuleId;
        l.mMedia = list.mMedia;
        l.mConditions = list.mConditions;
        l.mIdentities = list.mIdentities;
        a.mRuleId = all.mRuleId;
        a.mConditions = all.mConditions;
        a.mAllow = true;
        outgoingDoc.GetRules() = {l, a};
        outgoingDoc.SetActive(true);
        outgoingDoc.GetXmlString(whole);
        outgoingDoc.GetXmlStringforSingle(single, "BAIC");
        // Found by the end of its identifier, "list" for ICB-list, as with the diversion writers.
        outgoingDoc.GetXmlStringforSingleDeactivation(conditions, "list");
        outgoingDoc.GetXmlStringforSingle(none, "nothing");
      } else {
        incoming.GetRules() = {list, all};
        incoming.SetActive(true);
        incoming.GetXmlString(whole);
        incoming.GetXmlStringforSingle(single, "BAIC");
        incoming.GetXmlStringforSingleDeactivation(conditions, "list");
        incoming.GetXmlStringforSingle(none, "nothing");
      }
      const std::string root = outgoing ? "outgoing-communication-barring" : "incoming-communication-barring";
      SCOPED_TRACE(root);
      EXPECT_EQ(Normalize(whole), "<" + root + ns + " active=\"true\"><cp:ruleset>" + listRule + allRule +
                                      "</cp:ruleset></" + root + ">");
      EXPECT_EQ(Normalize(single), allRule);
      // When only the conditions are written, the identity element is empty, while the full rule
      // lists both cp:one entries.
      EXPECT_EQ(Normalize(conditions),
                "<cp:conditions><" + identity + "/><" + p + "media>audio</" + p + "media></cp:conditions>");
      EXPECT_EQ(Normalize(none), "<cp:rule/>");
      // Goes through pointers to avoid copying the four texts, and covers the empty cp:rule
      // element of the failed lookup as well.
      for (const std::string* text : {&whole, &single, &conditions, &none}) ExpectWellFormed(*text);
    }
  }
}
