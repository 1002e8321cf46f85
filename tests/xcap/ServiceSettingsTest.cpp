// Host settings to and from simservs rules on the XCAP session: the conversion tables, the
// answers read from a document, the texts to PUT with their node selectors, and the error
// answers.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "runtime/ZelIms.h"
#include "runtime/records/SsRecords.h"
#include "tests/support/TempDir.h"
#include "tests/xcap/XcapTestSupport.h"
#include "xcap/CommBarrInfo.h"
#include "xcap/CommDivInfo.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

using xcaptest::Apply;
using xcaptest::Fixture;
using xcaptest::kNs;
using xcaptest::Normalize;
using xcaptest::Settings;

namespace {

using Conds = std::list<SS_CONDITION>;
using Media = std::list<SS_Media>;
using Acts = std::list<SS_FORWARD_TO>;

Settings RuleIds(int op) {
  Settings s;
  s.op = op;
  s.cfb = "CFB";
  s.cfnry = "CFNRy";
  s.cfNoReplyTimer = "NoReplyTimer";
  s.cfnl = "CFNL";
  s.cfnrc = "CFNRc";
  s.cfu = "CFU";
  return s;
}

// Each element "<cp:rule id=...>...</cp:rule>" of a normalised text, by identifier.
std::vector<std::pair<std::string, std::string>> RuleTexts(const std::string& xml) {
  std::vector<std::pair<std::string, std::string>> out;
  static const std::regex rule("<cp:rule id=\"([^\"]*)\">.*?</cp:rule>");
  std::string text = Normalize(xml);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), rule); it != std::sregex_iterator(); ++it) {
    out.emplace_back((*it)[1].str(), (*it)[0].str());
  }
  return out;
}

void ExpectWellFormed(const std::string& xml) {
  auto complaint = xcaptest::XmllintComplaint(xml);
  if (complaint) {
    EXPECT_EQ(*complaint, "") << xml;
  }
}

class ServiceSettingsTest : public ::testing::Test {
 protected:
  ZelIms* root = ZelIms::GetInstance();
  SupplementSession session{root->GetSSManager(), root};
};

}  // namespace

TEST_F(ServiceSettingsTest, ForwardingBarringAndMediaConversions) {
  struct Cf {
    int type;
    int op;
    Conds conditions;
    SS_CONDITION single;
  } forwarding[] = {
      {1, 0, {SS_CONDITION_NONE}, SS_CONDITION_NONE},
      {2, 0, {SS_CONDITION_BUSY}, SS_CONDITION_BUSY},
      {3, 0, {SS_CONDITION_NO_ANSWER}, SS_CONDITION_NO_ANSWER},
      {4, 0, {SS_CONDITION_NOT_REACHABLE}, SS_CONDITION_NOT_REACHABLE},
      {5, 0, {SS_CONDITION_NONE, SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER, SS_CONDITION_NOT_REACHABLE},
       SS_CONDITION_NONE},
      {5, 73,
       {SS_CONDITION_NONE, SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER, SS_CONDITION_NOT_REACHABLE,
        SS_CONDITION_NOT_REGISTERED},
       SS_CONDITION_NONE},
      {6, 34, {SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER, SS_CONDITION_NOT_REACHABLE, SS_CONDITION_NOT_REGISTERED},
       SS_CONDITION_NONE},
      {6, 7, {SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER, SS_CONDITION_NOT_REACHABLE}, SS_CONDITION_NONE},
      {7, 0, {}, SS_CONDITION_NONE},
      {8, 0, {SS_CONDITION_NO_REPLY_TIMER}, SS_CONDITION_NO_REPLY_TIMER},
      {9, 1, {SS_CONDITION_NOT_REGISTERED}, SS_CONDITION_NOT_REGISTERED},
      {10, 0, {}, SS_CONDITION_NONE},
  };
  for (const auto& c : forwarding) {
    SCOPED_TRACE("forwarding type " + std::to_string(c.type) + ", code " + std::to_string(c.op));
    Settings s;
    s.op = c.op;
    Apply(s);
    EXPECT_EQ(session.DoConvertToCfCondition(c.type), c.conditions);
    EXPECT_EQ(session.DoConvertToRuleId(c.type), c.single);
    EXPECT_EQ(SupplementSession::IsSpecialType(c.type), c.type == 5 || c.type == 6);
  }
  const std::pair<int, SS_CONDITION> barring[] = {
      {1, SS_CONDITION_NONE},          {2, SS_CONDITION_INTERNATIONAL}, {3, SS_CONDITION_INTERNATIONAL_EXHC},
      {4, SS_CONDITION_NONE},          {5, SS_CONDITION_ROAMING},       {8, SS_CONDITION_NONE},
      {10, SS_CONDITION_ANONYMOUS},    {11, SS_CONDITION_IDENTITY},     {12, SS_CONDITION_NONE},
  };
  for (const auto& [type, condition] : barring) {
    SCOPED_TRACE("barring type " + std::to_string(type));
    EXPECT_EQ(session.DoConvertToCbCondition(type), condition);
  }
  struct M {
    SS_Media media;
    int type;
    int op;
    Media expected;
  } media[] = {
      {SS_MEDIA_VIDEO, 5, 54, {SS_MEDIA_VIDEO}},
      {SS_MEDIA_NONE, 5, 54, {SS_MEDIA_AUDIO, SS_MEDIA_VIDEO}},
      {SS_MEDIA_NONE, 6, 54, {SS_MEDIA_AUDIO, SS_MEDIA_VIDEO}},
      {SS_MEDIA_NONE, 1, 54, {SS_MEDIA_NONE}},
      {SS_MEDIA_NONE, 1, 9, {SS_MEDIA_AUDIO}},
      {SS_MEDIA_NONE, 5, 7, {SS_MEDIA_NONE}},
  };
  for (const auto& c : media) {
    SCOPED_TRACE("media " + std::to_string(c.media) + ", type " + std::to_string(c.type) + ", code " +
                 std::to_string(c.op));
    Settings s;
    s.op = c.op;
    Apply(s);
    EXPECT_EQ(session.DoConvertToMedia(c.media, c.type), c.expected);
  }
}

TEST_F(ServiceSettingsTest, RuleIdentifiersPerOperatorGroup) {
  struct Case {
    int op;
    int int1;
    SS_CONDITION condition;
    SS_Media media;
    const char* expected;
  } cases[] = {
      {0, 0, SS_CONDITION_BUSY, SS_MEDIA_AUDIO, "CFB_audio"},
      {0, 0, SS_CONDITION_BUSY, SS_MEDIA_VIDEO, "CFB_video"},
      {0, 0, SS_CONDITION_BUSY, SS_MEDIA_NONE, "CFB"},
      {0, 0, SS_CONDITION_BUSY, SS_MEDIA_TEXT, "CFB"},
      {9, 0, SS_CONDITION_NO_ANSWER, SS_MEDIA_AUDIO, "CFNRy"},
      {12, 0, SS_CONDITION_NOT_REACHABLE, SS_MEDIA_VIDEO, "CFNRc"},
      {58, 0, SS_CONDITION_NONE, SS_MEDIA_AUDIO, "CFU"},
      {120, 0, SS_CONDITION_BUSY, SS_MEDIA_VIDEO, "CFB-video"},
      {120, 0, SS_CONDITION_BUSY, SS_MEDIA_AUDIO, "CFB"},
      {0, 0, SS_CONDITION_NO_REPLY_TIMER, SS_MEDIA_VIDEO, "NoReplyTimer"},
      {0, 0, SS_CONDITION_NOT_REGISTERED, SS_MEDIA_AUDIO, "CFNL_audio"},
      {0, 255, SS_CONDITION_BUSY, SS_MEDIA_AUDIO, "CFB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Settings s = RuleIds(c.op);
    s.int1 = c.int1;
    Apply(s);
    EXPECT_EQ(session.GetRuleId(c.condition, c.media), c.expected);
  }
  Settings s;
  s.baoc = "BAOC";
  s.boic = "BOIC";
  s.boicExHc = "BOICexHC";
  s.baic = "BAIC";
  s.bicroam = "BICROAM";
  s.acr = "ACR";
  Apply(s);
  const std::tuple<SS_CONDITION, bool, const char*> barring[] = {
      {SS_CONDITION_NONE, true, "BAOC"},      {SS_CONDITION_INTERNATIONAL, true, "BOIC"},
      {SS_CONDITION_INTERNATIONAL_EXHC, true, "BOICexHC"}, {SS_CONDITION_ROAMING, true, ""},
      {SS_CONDITION_NONE, false, "BAIC"},     {SS_CONDITION_ANONYMOUS, false, "ACR"},
      {SS_CONDITION_ROAMING, false, "BICROAM"}, {SS_CONDITION_INTERNATIONAL, false, ""},
  };
  for (const auto& [condition, outgoing, expected] : barring) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(session.GetDefaultCBRuleId(condition, outgoing), expected);
  }
}

TEST_F(ServiceSettingsTest, RuleIdentifiersArePercentEncodedInTheNodeSelector) {
  const std::pair<const char*, const char*> cases[] = {
      {"call-diversion-busy", "call-diversion-busy"},
      {"a/b?c#d\"e", "a%2Fb%3Fc%23d%22e"},
      {"50%[x] y", "50%25%5Bx%5D%20y"},
      {"x:y@z!$&'()*+,;=~._-", "x:y@z!$&'()*+,;=~._-"},
      {"r\xC3\xA9gle", "r%C3%A9gle"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(SupplementSession::EncodeSelectorValue(in), out);
  }
  // A rule identifier read from the server.
  Settings s = RuleIds(0);
  s.divSelector = true;
  Apply(s);
  std::string body = "<ss:communication-diversion" + kNs +
                     " active=\"true\"><cp:ruleset><cp:rule id=\"busy/1?#\"><cp:conditions><ss:busy/>"
                     "</cp:conditions></cp:rule></cp:ruleset></ss:communication-diversion>";
  SSSetDivInfo set(306, true, 0, "", 2, {}, "tel:+1", SS_MEDIA_NONE, "xui", false);
  ASSERT_EQ(session.UpdateSetCallDivertInfo(&body, &set), 0);
  EXPECT_EQ(session.mNodeSuffix, "/cp:ruleset/cp:rule%5B@id=%22busy%2F1%3F%23%22%5D");
  // And one from the host.
  Apply(Settings{});
  std::string barring;
  SSSetBarrInfo barr(308, true, "out\"going", 2, SS_MEDIA_NONE, false, "", "xui");
  Settings ocb;
  ocb.barrSelector = true;
  Apply(ocb);
  ASSERT_EQ(session.UpdateSetOutCallBarInfo(&barring, &barr), 0);
  EXPECT_EQ(session.mNodeSuffix, "/cp:ruleset/cp:rule%5B@id=%22out%22going%22%5D");
}

TEST_F(ServiceSettingsTest, DiversionAnswersForFoundFallbackAndMissingRules) {
  const std::string media = Normalize(
      "<ss:communication-diversion" + kNs + " active=\"false\"><cp:ruleset>"
      "<cp:rule id=\"CFB_audio\"><cp:conditions><ss:busy/><ss:media>audio</ss:media></cp:conditions>"
      "<cp:actions><ss:forward-to><ss:target>tel:+10</ss:target><ss:notify-caller>true</ss:notify-caller>"
      "</ss:forward-to></cp:actions></cp:rule>"
      "<cp:rule id=\"CFB_video\"><cp:conditions><ss:busy/><ss:media>video</ss:media></cp:conditions>"
      "<cp:actions><ss:forward-to><ss:target>tel:+20</ss:target></ss:forward-to></cp:actions></cp:rule>"
      "</cp:ruleset></ss:communication-diversion>");
  struct Case {
    const char* name;
    std::string body;
    int int1;
    int type;
    SS_Media medium;
    std::string ruleId;
    std::list<bool> actives;
    std::list<std::string> targets;
    Media media;
    Acts actions;
    bool active;
    int timer;
  } cases[] = {
      {"busy audio", Fixture("diversion-query.xml"), 0, 2, SS_MEDIA_AUDIO, "CFB_audio", {true},
       {"tel:+19006"}, {SS_MEDIA_AUDIO}, {SS_FORWARD_TARGET}, true, 15},
      {"all conditional for any medium", Fixture("diversion-query.xml"), 0, 6, SS_MEDIA_NONE, "CFAll", {true},
       {"tel:+19008"}, {SS_MEDIA_NONE}, {SS_FORWARD_TARGET}, true, 15},
      {"all, no rule serves every condition", Fixture("diversion-query.xml"), 0, 5, SS_MEDIA_NONE, "", {false},
       {""}, {SS_MEDIA_NONE}, {}, true, 15},
      {"found but switched off", Fixture("diversion-query.xml"), 0, 9, SS_MEDIA_AUDIO, "CFOff", {false},
       {"tel:+19009"}, {SS_MEDIA_AUDIO}, {SS_FORWARD_TARGET}, true, 15},
      {"audio and video fallback", media, 0, 2, SS_MEDIA_NONE, "CFB_video", {true, true},
       {"tel:+10", "tel:+20"}, {SS_MEDIA_AUDIO, SS_MEDIA_VIDEO}, {SS_FORWARD_TARGET}, false, 0},
      {"no fallback without media suffixes", media, 255, 2, SS_MEDIA_NONE, "", {false}, {""}, {SS_MEDIA_NONE},
       {}, false, 0},
      {"body that does not parse", "<ss:communication", 0, 1, SS_MEDIA_VIDEO, "", {false}, {""},
       {SS_MEDIA_VIDEO}, {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.int1 = c.int1;
    Apply(s);
    session.mEventType = SSManager::EVENT_GET_CALL_DIVERT_INFO;
    std::string body = c.body;
    SSGetDivInfo get(301, c.type, c.medium, "xui");
    auto answer = session.ExtractSSInfo(body, &get);
    auto* div = dynamic_cast<ResponseSSDivInfo*>(answer.get());
    ASSERT_NE(div, nullptr);
    EXPECT_EQ(div->GetId(), 301);
    EXPECT_EQ(div->mActive, c.active);
    EXPECT_EQ(div->mNoReplyTimer, c.timer);
    EXPECT_EQ(div->mStr, c.ruleId);
    EXPECT_EQ(div->mValue, c.type);
    EXPECT_EQ(div->mRuleActive, c.actives);
    EXPECT_EQ(div->mRuleIds, c.targets) << "one target per rule found";
    EXPECT_EQ(div->mRuleMedia, c.media);
    EXPECT_EQ(div->mForwardTo, c.actions);
    EXPECT_EQ(div->mResult, 200);
    EXPECT_EQ(div->mResultText, "");
  }
}

TEST_F(ServiceSettingsTest, BarringAndServiceStateAnswersPerEvent) {
  struct Barr {
    const char* name;
    int event;
    Settings settings;
    int type;
    SS_Media medium;
    std::string ruleId;
    std::list<bool> actives;
    Media media;
    std::list<bool> allows;
    std::string identities;
  };
  Settings baic;
  baic.baic = "all-incoming";
  const std::string list =
      "<CBX,True><plain-all,True><call-barring-all-incoming,False><ACR,True><BICROAM-video,True>"
      "<ICB-list,sip:a@example.com$tel:+4900,True>";
  const Barr barring[] = {
      {"all incoming by configured identifier", SSManager::EVENT_GET_IN_CALL_BAR_INFO, baic, 4, SS_MEDIA_NONE,
       "call-barring-all-incoming", {false}, {SS_MEDIA_NONE}, {false}, list},
      {"roaming: video found by the fallback", SSManager::EVENT_GET_IN_CALL_BAR_INFO, Settings{}, 5,
       SS_MEDIA_NONE, "BICROAM-video", {true}, {SS_MEDIA_VIDEO}, {false}, list},
      {"anonymous", SSManager::EVENT_GET_IN_CALL_BAR_INFO, Settings{}, 10, SS_MEDIA_AUDIO, "ACR", {true},
       {SS_MEDIA_AUDIO}, {false}, list},
      {"all outgoing", SSManager::EVENT_GET_OUT_CALL_BAR_INFO, Settings{}, 1, SS_MEDIA_NONE, "BAOC", {true},
       {SS_MEDIA_NONE}, {false}, ""},
      {"no international rule", SSManager::EVENT_GET_OUT_CALL_BAR_INFO, Settings{}, 2, SS_MEDIA_VIDEO, "",
       {false}, {SS_MEDIA_VIDEO}, {false}, ""},
  };
  for (const auto& c : barring) {
    SCOPED_TRACE(c.name);
    Apply(c.settings);
    session.mEventType = c.event;
    std::string body = Fixture("barring-incoming.xml");
    SSGetBarrInfo get(302, c.type, c.medium, "xui");
    auto answer = session.ExtractSSInfo(body, &get);
    auto* barr = dynamic_cast<ResponseSSBarrInfo*>(answer.get());
    ASSERT_NE(barr, nullptr);
    EXPECT_TRUE(barr->mActive);
    EXPECT_EQ(barr->mStr, c.ruleId);
    EXPECT_EQ(barr->mValue, c.type);
    EXPECT_EQ(barr->mRuleActive, c.actives);
    EXPECT_EQ(barr->mRuleMedia, c.media);
    EXPECT_EQ(barr->mRuleFlags, c.allows);
    EXPECT_EQ(barr->mStr2, c.identities);
  }

  Apply(Settings{});
  struct State {
    int event;
    std::string body;
    bool active;
    const char* type;
  } states[] = {
      {SSManager::EVENT_GET_ORIG_ID_PRE_INFO, "<originating-identity-presentation active=\"true\"/>", true,
       "ResponseSSOIPInfo"},
      {SSManager::EVENT_GET_TERM_ID_PRE_INFO, "<originating-identity-presentation active=\"true\"/>", false,
       "ResponseSSOIPInfo"},
      {SSManager::EVENT_GET_ORIG_ID_REST_INFO,
       "<originating-identity-presentation-restriction active=\"true\"/>", true, "ResponseSSOIRInfo"},
      {SSManager::EVENT_GET_TERM_ID_REST_INFO,
       "<terminating-identity-presentation-restriction active=\"true\"/>", true, "ResponseSSOIRInfo"},
      {SSManager::EVENT_GET_CALL_WAIT_INFO, Fixture("diversion-roundtrip.xml"), true,
       "ResponseSSCommWaitInfo"},
  };
  for (const auto& c : states) {
    SCOPED_TRACE(c.event);
    session.mEventType = c.event;
    std::string body = c.body;
    SSInfo get(310, "xui");
    auto answer = session.ExtractSSInfo(body, &get);
    ASSERT_NE(answer, nullptr);
    bool active = false;
    int status = 0;
    if (auto* r = dynamic_cast<ResponseSSOIPInfo*>(answer.get())) {
      EXPECT_STREQ(c.type, "ResponseSSOIPInfo");
      active = r->mActive;
      status = r->mResult;
    } else if (auto* r = dynamic_cast<ResponseSSOIRInfo*>(answer.get())) {
      EXPECT_STREQ(c.type, "ResponseSSOIRInfo");
      active = r->mActive;
      status = r->mResult;
    } else if (auto* r = dynamic_cast<ResponseSSCommWaitInfo*>(answer.get())) {
      EXPECT_STREQ(c.type, "ResponseSSCommWaitInfo");
      active = r->mActive;
      status = r->mResult;
    } else {
      ADD_FAILURE() << "unexpected answer record";
    }
    EXPECT_EQ(active, c.active);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer->GetId(), 310);
  }
  session.mEventType = SSManager::EVENT_GET_SIMSERV_DOC_INFO;
  std::string body = Fixture("diversion-roundtrip.xml");
  SSInfo whole(314, "xui");
  auto doc = session.ExtractSSInfo(body, &whole);
  ASSERT_NE(dynamic_cast<ResponseSSSimservDocInfo*>(doc.get()), nullptr);
  EXPECT_EQ(static_cast<ResponseSSSimservDocInfo*>(doc.get())->mResult, 200);
  for (int event : {SSManager::EVENT_SET_CALL_DIVERT_INFO, 100, 120, 161}) {
    session.mEventType = event;
    EXPECT_EQ(session.ExtractSSInfo(body, &whole), nullptr) << event;
  }
}

namespace {

const std::string kOneRule =
    "<ss:communication-diversion" + kNs +
    " active=\"false\"><cp:ruleset><cp:rule id=\"CFU\"><cp:conditions><ss:rule-deactivated/>"
    "</cp:conditions><cp:actions><ss:forward-to><ss:target>tel:+1</ss:target></ss:forward-to>"
    "</cp:actions></cp:rule><cp:rule id=\"cfnry\"><cp:conditions><ss:no-answer/></cp:conditions>"
    "<cp:actions><ss:forward-to><ss:target>tel:+2</ss:target></ss:forward-to></cp:actions></cp:rule>"
    "</cp:ruleset></ss:communication-diversion>";

const std::string kCfuRule =
    "<cp:rule id=\"CFU\"><cp:conditions><rule-deactivated/></cp:conditions><cp:actions><forward-to>"
    "<target>tel:+1</target></forward-to></cp:actions></cp:rule>";
const std::string kCfnryRule =
    "<cp:rule id=\"cfnry\"><cp:conditions><no-answer/></cp:conditions><cp:actions><forward-to>"
    "<target>tel:+2</target></forward-to></cp:actions></cp:rule>";

std::string Selector(const std::string& id) { return "/cp:ruleset/cp:rule%5B@id=%22" + id + "%22%5D"; }

}  // namespace

TEST_F(ServiceSettingsTest, DiversionSetPerOperatorBranchAndSelectorFlag) {
  struct Case {
    const char* name;
    int op;
    bool selector;
    std::string body;
    SSSetDivInfo set;
    int result;
    std::string suffix;
    std::string output;  // normalised; empty: the body must be left as it was
    std::string cfNoReplyTimer = "NoReplyTimer";
  };
  auto divSet = [](bool activation, int timer, int type, Acts actions, const std::string& target,
                   SS_Media media, bool deleteRule) {
    return SSSetDivInfo(306, activation, timer, "", type, actions, target, media, "xui", deleteRule);
  };
  const std::string newBusyAudio =
      "<cp:rule id=\"CFB_audio\"><cp:conditions><busy/><media>audio</media></cp:conditions><cp:actions>"
      "<forward-to><target>tel:+555</target></forward-to></cp:actions></cp:rule>";
  Case cases[] = {
      {"new busy rule for audio, sent alone", 0, true, kOneRule,
       divSet(true, 0, 2, {}, "tel:+555", SS_MEDIA_AUDIO, false), 0, Selector("CFB_audio"), newBusyAudio},
      {"the same as the whole element: the new rule first, the others as read", 0, false, kOneRule,
       divSet(true, 0, 2, {}, "tel:+555", SS_MEDIA_AUDIO, false), 0, Selector("CFB_audio"),
       "<communication-diversion active=\"true\"><cp:ruleset>" + newBusyAudio + kCfuRule + kCfnryRule +
           "</cp:ruleset></communication-diversion>"},
      {"code 34 escapes the selector's colons", 34, true, kOneRule,
       divSet(true, 0, 2, {}, "tel:+555", SS_MEDIA_AUDIO, false), 0,
       "/cp%3Aruleset/cp%3Arule%5B@id=%22CFB_audio%22%5D", newBusyAudio},
      {"code 14 notifies on a new busy rule", 14, true, kOneRule,
       divSet(true, 0, 2, {}, "tel:+555", SS_MEDIA_NONE, false), 0, Selector("CFB"),
       "<cp:rule id=\"CFB\"><cp:conditions><busy/></cp:conditions><cp:actions><forward-to><target>tel:+555"
       "</target><notify-caller>false</notify-caller><notify-served-user>false</notify-served-user>"
       "<notify-served-user-on-outbound-call>false</notify-served-user-on-outbound-call></forward-to>"
       "</cp:actions></cp:rule>"},
      {"code 9: audio without suffix", 9, true, kOneRule,
       divSet(true, 0, 4, {}, "tel:+6", SS_MEDIA_NONE, false), 0, Selector("CFNRc"),
       "<cp:rule id=\"CFNRc\"><cp:conditions><not-reachable/><media>audio</media></cp:conditions><cp:actions>"
       "<forward-to><target>tel:+6</target></forward-to></cp:actions></cp:rule>"},
      {"code 120 writes the media condition for video only", 120, true, kOneRule,
       divSet(true, 0, 2, {}, "tel:+7", SS_MEDIA_AUDIO, false), 0, Selector("CFB"),
       "<cp:rule id=\"CFB\"><cp:conditions><busy/></cp:conditions><cp:actions><forward-to><target>tel:+7"
       "</target></forward-to></cp:actions></cp:rule>"},
      {"code 12: no media condition on an unconditional rule", 12, true, "",
       divSet(true, 0, 1, {}, "tel:+8", SS_MEDIA_AUDIO, false), 0, Selector("CFU"),
       "<cp:rule id=\"CFU\"><cp:conditions/><cp:actions><forward-to><target>tel:+8</target></forward-to>"
       "</cp:actions></cp:rule>"},
      {"found rule switched off keeps its target", 0, true, kOneRule,
       divSet(false, 0, 1, {}, "tel:+9", SS_MEDIA_NONE, false), 0, Selector("CFU"), kCfuRule},
      {"found rule switched on with a new target and actions", 0, true, kOneRule,
       divSet(true, 0, 3, {SS_FORWARD_NOTIFY_CALLER}, "tel:+10", SS_MEDIA_NONE, false), 0, Selector("cfnry"),
       "<cp:rule id=\"cfnry\"><cp:conditions><no-answer/></cp:conditions><cp:actions><forward-to>"
       "<notify-caller/><target>tel:+10</target></forward-to></cp:actions></cp:rule>"},
      {"switched on without a target: target and actions stay", 0, true, kOneRule,
       divSet(true, 0, 3, {SS_FORWARD_NOTIFY_CALLER}, "", SS_MEDIA_NONE, false), 0, Selector("cfnry"), kCfnryRule},
      {"code 1 takes the actions even without a target", 1, true, kOneRule,
       divSet(true, 0, 3, {SS_FORWARD_NOTIFY_CALLER}, "", SS_MEDIA_NONE, false), 0, Selector("cfnry"),
       "<cp:rule id=\"cfnry\"><cp:conditions><no-answer/></cp:conditions><cp:actions><forward-to>"
       "<notify-caller/></forward-to></cp:actions></cp:rule>"},
      {"delete rule: one empty target", 0, true, kOneRule,
       divSet(true, 0, 3, {SS_FORWARD_TARGET}, "", SS_MEDIA_NONE, true), 0, Selector("cfnry"),
       "<cp:rule id=\"cfnry\"><cp:conditions><no-answer/></cp:conditions><cp:actions><forward-to><target/>"
       "</forward-to></cp:actions></cp:rule>"},
      {"code 35 sends only the conditions of a rule switched off, from nothing", 35, true, "",
       divSet(false, 0, 1, {}, "", SS_MEDIA_NONE, false), 0, Selector("CFU"),
       "<cp:conditions><rule-deactivated/></cp:conditions>"},
      {"no-reply timer by its own selector, from nothing", 0, true, "",
       divSet(true, 30, 8, {}, "tel:+11", SS_MEDIA_AUDIO, false), 0, "/NoReplyTimer",
       "<NoReplyTimer>30</NoReplyTimer>"},
      {"no-reply timer in the whole element adds no rule", 0, false, kOneRule,
       divSet(true, 30, 8, {}, "tel:+11", SS_MEDIA_AUDIO, false), 0, "/NoReplyTimer",
       "<communication-diversion active=\"true\"><NoReplyTimer>30</NoReplyTimer><cp:ruleset>" + kCfuRule +
           kCfnryRule + "</cp:ruleset></communication-diversion>"},
      {"Singtel: the timer travels in cfnry", 81, true, kOneRule,
       divSet(true, 25, 8, {}, "", SS_MEDIA_NONE, false), 0, Selector("cfnry"),
       "<cp:rule id=\"cfnry\"><cp:conditions><no-answer/></cp:conditions><cp:actions><forward-to><target>"
       "tel:+2</target></forward-to><NoReplyTimer>25</NoReplyTimer></cp:actions></cp:rule>",
       "cfnry"},
      {"Singtel: no cfnry to send", 61, true, "", divSet(true, 25, 8, {}, "", SS_MEDIA_NONE, false), -1,
       Selector("cfnry"), "", "cfnry"},
      {"whole element from an empty text", 0, false, "", divSet(true, 0, 2, {}, "tel:+1", SS_MEDIA_NONE, false),
       -1, "", ""},
      {"whole element from a text that does not parse", 0, false, "<ss:communication-diversion",
       divSet(true, 0, 2, {}, "tel:+1", SS_MEDIA_NONE, false), -1, "", ""},
      {"whole element from an error document", 0, false,
       "<xcap-error><constraint-failure phrase=\"x\"/></xcap-error>",
       divSet(true, 0, 2, {}, "tel:+1", SS_MEDIA_NONE, false), -1, "", ""},
      {"all conditional is always the whole element", 0, true, "",
       divSet(true, 0, 6, {}, "tel:+1", SS_MEDIA_NONE, false), -1, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = RuleIds(c.op);
    s.divSelector = c.selector;
    s.cfNoReplyTimer = c.cfNoReplyTimer;
    Apply(s);
    session.mNodeSuffix.clear();
    std::string body = c.body;
    EXPECT_EQ(session.UpdateSetCallDivertInfo(&body, &c.set), c.result);
    if (c.result != 0) {
      EXPECT_EQ(body, c.body) << "a refused set leaves the cached text";
      continue;
    }
    EXPECT_EQ(session.mNodeSuffix, c.suffix);
    EXPECT_EQ(Normalize(body), c.output);
    ExpectWellFormed(body);
  }
}

TEST_F(ServiceSettingsTest, AllForwardingSetsEveryConditionAndTheDocumentState) {
  struct Case {
    const char* name;
    int op;
    int type;
    bool activation;
    std::vector<std::string> ids;
    const char* active;
  } cases[] = {
      {"all for code 73: five conditions, the rules found changed in place", 73, 5, true,
       {"CFNL", "CFNRc", "CFB", "CFU", "cfnry"}, "true"},
      {"all conditional removes the unconditional rule", 7, 6, false, {"CFNRc", "CFB", "cfnry"}, "true"},
      {"all conditional, code 32 keeps it", 32, 6, false, {"CFNRc", "CFB", "CFU", "cfnry"}, "true"},
      {"all conditional, another code: the document follows the request", 0, 6, false,
       {"CFNRc", "CFB", "cfnry"}, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Apply(RuleIds(c.op));
    std::string body = kOneRule;
    SSSetDivInfo set(306, c.activation, 0, "", c.type, {}, "tel:+3", SS_MEDIA_NONE, "xui", false);
    session.mNodeSuffix.clear();
    ASSERT_EQ(session.UpdateSetCallDivertInfo(&body, &set), 0);
    EXPECT_EQ(session.mNodeSuffix, "") << "the whole element has no selector";
    std::vector<std::string> ids;
    for (const auto& rule : RuleTexts(body)) ids.push_back(rule.first);
    EXPECT_EQ(ids, c.ids);
    EXPECT_NE(Normalize(body).find(std::string("active=\"") + c.active + "\""), std::string::npos) << body;
    ExpectWellFormed(body);
  }
}

TEST_F(ServiceSettingsTest, BarringSetPerBranchAndTheIdentityListRebuild) {
  const std::string ocb = "<ss:outgoing-communication-barring" + kNs +
                          " active=\"false\"><cp:ruleset><cp:rule id=\"OCB0\"><cp:conditions><ss:roaming/>"
                          "</cp:conditions><cp:actions><ss:allow>false</ss:allow></cp:actions></cp:rule>"
                          "<cp:rule id=\"OCB1\"><cp:conditions><ss:international-exHC/></cp:conditions>"
                          "<cp:actions><ss:allow>false</ss:allow></cp:actions></cp:rule></cp:ruleset>"
                          "</ss:outgoing-communication-barring>";
  const std::string ocb0 =
      "<cp:rule id=\"OCB0\"><cp:conditions><roaming/></cp:conditions><cp:actions><allow>false</allow>"
      "</cp:actions></cp:rule>";
  const std::string ocb1 =
      "<cp:rule id=\"OCB1\"><cp:conditions><international-exHC/></cp:conditions><cp:actions><allow>false"
      "</allow></cp:actions></cp:rule>";
  struct Case {
    const char* name;
    bool outgoing;
    int op;
    bool selector;
    std::string body;
    SSSetBarrInfo set;
    int result;
    std::string suffix;
    std::string output;
  };
  auto barr = [](bool activation, const std::string& id, int type, SS_Media media, bool allow,
                 const std::string& list = "") {
    return SSSetBarrInfo(307, activation, id, type, media, allow, list, "xui");
  };
  Case cases[] = {
      {"found rule switched off, sent alone", true, 0, true, ocb, barr(false, "", 3, SS_MEDIA_NONE, true), 0,
       Selector("OCB1"),
       "<cp:rule id=\"OCB1\"><cp:conditions><rule-deactivated/><international-exHC/></cp:conditions>"
       "<cp:actions><allow>true</allow></cp:actions></cp:rule>"},
      {"new rule numbered after the ones in use", true, 0, false, ocb, barr(true, "", 2, SS_MEDIA_NONE, false),
       0, Selector("OCB2"),
       "<outgoing-communication-barring active=\"true\"><cp:ruleset>" + ocb0 + ocb1 +
           "<cp:rule id=\"OCB2\"><cp:conditions><international/></cp:conditions><cp:actions><allow>false"
           "</allow></cp:actions></cp:rule></cp:ruleset></outgoing-communication-barring>"},
      {"new rule under the host's identifier, for video", true, 0, true, ocb,
       barr(true, "intl-video", 2, SS_MEDIA_VIDEO, false), 0, Selector("intl-video"),
       "<cp:rule id=\"intl-video\"><cp:conditions><international/><media>video</media></cp:conditions>"
       "<cp:actions><allow>false</allow></cp:actions></cp:rule>"},
      {"code 35 sends the conditions, from nothing", true, 35, false, "", barr(false, "", 1, SS_MEDIA_NONE, false),
       0, Selector("OCB0"), "<cp:conditions><rule-deactivated/></cp:conditions>"},
      {"incoming anonymous found and renamed by the host", false, 0, true, Fixture("barring-incoming.xml"),
       barr(true, "ACR-new", 10, SS_MEDIA_NONE, false), 0, Selector("ACR-new"),
       "<cp:rule id=\"ACR-new\"><cp:conditions><anonymous/></cp:conditions><cp:actions><allow>false</allow>"
       "</cp:actions></cp:rule>"},
      {"incoming roaming, new rule named ICB0", false, 0, true, Fixture("barring-incoming.xml"),
       barr(true, "", 5, SS_MEDIA_AUDIO, false), 0, Selector("ICB0"),
       "<cp:rule id=\"ICB0\"><cp:conditions><roaming/><media>audio</media></cp:conditions><cp:actions>"
       "<allow>false</allow></cp:actions></cp:rule>"},
      {"whole element from an empty text", true, 0, false, "", barr(true, "", 1, SS_MEDIA_NONE, false), -1, "", ""},
      {"whole element from the other direction's body", false, 0, false, ocb,
       barr(true, "", 1, SS_MEDIA_NONE, false), -1, "", ""},
      {"identity list as the whole element from nothing", false, 0, false, "",
       barr(true, "", 11, SS_MEDIA_NONE, false, "<x,tel:1,True>"), -1, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.op = c.op;
    s.barrSelector = c.selector;
    Apply(s);
    session.mNodeSuffix.clear();
    std::string body = c.body;
    int result = c.outgoing ? session.UpdateSetOutCallBarInfo(&body, &c.set)
                            : session.UpdateSetInCallBarInfo(&body, &c.set);
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      EXPECT_EQ(body, c.body);
      continue;
    }
    EXPECT_EQ(session.mNodeSuffix, c.suffix);
    EXPECT_EQ(Normalize(body), c.output);
    ExpectWellFormed(body);
  }

  // Barring of listed identities: the text the host edited from the answer it had.
  Apply(Settings{});
  std::string body = Fixture("barring-incoming.xml");
  SSSetBarrInfo list(307, true, "", 11, SS_MEDIA_VIDEO, true,
                     "<ICB-list,sip:new@example.com,True><ACR,False><fresh,tel:+1$tel:+2,False><plain-all,True>",
                     "xui");
  ASSERT_EQ(session.UpdateSetInCallBarInfo(&body, &list), 0);
  EXPECT_EQ(session.mNodeSuffix, Selector("ICB-list"));
  std::vector<std::string> ids;
  for (const auto& rule : RuleTexts(body)) ids.push_back(rule.first);
  EXPECT_EQ(ids, (std::vector<std::string>{"ACR", "CBX", "plain-all", "call-barring-all-incoming",
                                           "BICROAM-video", "DBL-list", "ICB-list", "fresh"}));
  session.mEventType = SSManager::EVENT_GET_IN_CALL_BAR_INFO;
  SSGetBarrInfo get(302, 11, SS_MEDIA_NONE, "xui");
  auto answer = session.ExtractSSInfo(body, &get);
  auto* barrAnswer = dynamic_cast<ResponseSSBarrInfo*>(answer.get());
  ASSERT_NE(barrAnswer, nullptr);
  EXPECT_EQ(barrAnswer->mStr2,
            "<ACR,True><CBX,True><plain-all,True><call-barring-all-incoming,False><BICROAM-video,True>"
            "<ICB-list,sip:new@example.com,True><fresh,tel:+1$tel:+2,False>");
  IncomingBarrInfo reread(body);
  reread.InitElement(root);
  for (const auto& rule : reread.GetRules()) {
    if (rule.mRuleId == "ICB-list") {
      EXPECT_EQ(rule.mMedia, SS_MEDIA_NONE) << "the server's identity rule keeps its medium";
      EXPECT_FALSE(rule.mAllow);
    }
    if (rule.mRuleId == "fresh") {
      EXPECT_EQ(rule.mMedia, SS_MEDIA_VIDEO);
      EXPECT_TRUE(rule.mAllow);
      EXPECT_EQ(rule.mActive, 0);
      EXPECT_EQ(rule.mIdentities, (std::list<std::string>{"tel:+1", "tel:+2"}));
    }
  }
  ExpectWellFormed(body);
}

TEST_F(ServiceSettingsTest, ReadSetReadBackChangesOnlyTheAskedRule) {
  struct Case {
    const char* name;
    std::string body;
    int event;
    std::string changed;
    int op;  // 34 writes the identity condition as the server holds it ("cp:identity")
  } cases[] = {
      {"diversion: no answer for audio", Fixture("diversion-roundtrip.xml"), SSManager::EVENT_SET_CALL_DIVERT_INFO,
       "CFNRy", 0},
      {"incoming barring: roaming for video", Fixture("barring-incoming.xml"), SSManager::EVENT_SET_IN_CALL_BAR_INFO,
       "BICROAM-video", 34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = RuleIds(c.op);
    s.prefix = true;
    Apply(s);
    std::string before = c.body;
    std::string body = c.body;
    int result;
    if (c.event == SSManager::EVENT_SET_CALL_DIVERT_INFO) {
      SSSetDivInfo set(306, true, 0, "", 3, {SS_FORWARD_TARGET}, "tel:+499999", SS_MEDIA_AUDIO, "xui", false);
      result = session.UpdateSetCallDivertInfo(&body, &set);
    } else {
      SSSetBarrInfo set(307, true, "", 5, SS_MEDIA_VIDEO, true, "", "xui");
      result = session.UpdateSetInCallBarInfo(&body, &set);
    }
    ASSERT_EQ(result, 0);
    ExpectWellFormed(body);
    auto was = RuleTexts(before);
    auto now = RuleTexts(body);
    if (c.event == SSManager::EVENT_SET_IN_CALL_BAR_INFO) {
      // The outgoing element of the same body is not part of the incoming one.
      was.erase(was.begin());
    }
    ASSERT_EQ(now.size(), was.size());
    for (size_t i = 0; i < now.size(); ++i) {
      SCOPED_TRACE(now[i].first);
      EXPECT_EQ(now[i].first, was[i].first);
      if (now[i].first == c.changed) {
        EXPECT_NE(now[i].second, was[i].second);
      } else {
        EXPECT_EQ(now[i].second, was[i].second);
      }
    }
    // Read back: the change is there.
    if (c.event == SSManager::EVENT_SET_CALL_DIVERT_INFO) {
      CommDivInfo back(body);
      back.InitElement(root);
      EXPECT_TRUE(back.IsActive());
      EXPECT_EQ(back.GetNoReplyTimer(), 20);
      ASSERT_NE(back.QueryRule(SS_CONDITION_NO_ANSWER, SS_MEDIA_AUDIO), nullptr);
      EXPECT_EQ(back.QueryRule(SS_CONDITION_NO_ANSWER, SS_MEDIA_AUDIO)->mTarget, "tel:+499999");
    } else {
      IncomingBarrInfo back(body);
      back.InitElement(root);
      ASSERT_NE(back.QueryRule(SS_CONDITION_ROAMING, SS_MEDIA_VIDEO), nullptr);
      EXPECT_TRUE(back.QueryRule(SS_CONDITION_ROAMING, SS_MEDIA_VIDEO)->mAllow);
    }
  }
}

TEST_F(ServiceSettingsTest, GetAndSetErrorRecordsPerEvent) {
  Apply(Settings{});
  SSGetDivInfo div(301, 3, SS_MEDIA_VIDEO, "xui");
  auto divError = session.MakeGetError(408, &div, SSManager::EVENT_GET_CALL_DIVERT_INFO);
  auto* d = dynamic_cast<ResponseSSDivInfo*>(divError.get());
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->mActive);
  EXPECT_EQ(d->mNoReplyTimer, 0);
  EXPECT_EQ(d->mStr, "");
  EXPECT_EQ(d->mValue, 3);
  EXPECT_EQ(d->mRuleActive, std::list<bool>{false});
  EXPECT_EQ(d->mForwardTo, Acts{SS_FORWARD_TARGET});
  EXPECT_EQ(d->mRuleIds, std::list<std::string>{""});
  EXPECT_EQ(d->mRuleMedia, Media{SS_MEDIA_VIDEO});
  EXPECT_EQ(d->mResult, 408);
  EXPECT_EQ(d->mResultText, "408");

  for (int event : {SSManager::EVENT_GET_IN_CALL_BAR_INFO, SSManager::EVENT_GET_OUT_CALL_BAR_INFO}) {
    SSGetBarrInfo barr(302, 5, SS_MEDIA_AUDIO, "xui");
    auto error = session.MakeGetError(404, &barr, event);
    auto* b = dynamic_cast<ResponseSSBarrInfo*>(error.get());
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->mActive);
    EXPECT_EQ(b->mValue, 5);
    EXPECT_EQ(b->mRuleActive, std::list<bool>{false});
    EXPECT_EQ(b->mRuleMedia, Media{SS_MEDIA_AUDIO});
    EXPECT_EQ(b->mRuleFlags, std::list<bool>{false});
    EXPECT_EQ(b->mStr2, "");
    EXPECT_EQ(b->mResult, 404);
    EXPECT_EQ(b->mResultText, "404");
  }

  SSInfo plain(304, "xui");
  auto oip = session.MakeGetError(408, &plain, SSManager::EVENT_GET_ORIG_ID_PRE_INFO);
  ASSERT_NE(dynamic_cast<ResponseSSOIPInfo*>(oip.get()), nullptr);
  EXPECT_FALSE(static_cast<ResponseSSOIPInfo*>(oip.get())->mActive);
  EXPECT_EQ(static_cast<ResponseSSOIPInfo*>(oip.get())->mResult, 408);
  EXPECT_EQ(static_cast<ResponseSSOIPInfo*>(oip.get())->mResultText, "408");
  EXPECT_NE(dynamic_cast<ResponseSSOIPInfo*>(session.MakeGetError(500, &plain, 111).get()), nullptr);
  EXPECT_NE(dynamic_cast<ResponseSSOIRInfo*>(session.MakeGetError(500, &plain, 109).get()), nullptr);
  EXPECT_NE(dynamic_cast<ResponseSSOIRInfo*>(session.MakeGetError(500, &plain, 113).get()), nullptr);
  auto cw = session.MakeGetError(503, &plain, SSManager::EVENT_GET_CALL_WAIT_INFO);
  ASSERT_NE(dynamic_cast<ResponseSSCommWaitInfo*>(cw.get()), nullptr);
  EXPECT_EQ(static_cast<ResponseSSCommWaitInfo*>(cw.get())->mResultText, "503");
  auto docError = session.MakeGetError(403, &plain, SSManager::EVENT_GET_SIMSERV_DOC_INFO);
  ASSERT_NE(dynamic_cast<ResponseSSSimservDocInfo*>(docError.get()), nullptr);
  EXPECT_EQ(static_cast<ResponseSSSimservDocInfo*>(docError.get())->mResult, 403);
  EXPECT_EQ(static_cast<ResponseSSSimservDocInfo*>(docError.get())->mDocument, "403");
  for (int event : {102, 104, 110, 116, 117, 120}) {
    EXPECT_EQ(session.MakeGetError(408, &plain, event), nullptr) << event;
  }

  const std::string error =
      "<?xml version=\"1.0\"?><xcap-error xmlns=\"urn:ietf:params:xml:ns:xcap-error\">"
      "<constraint-failure phrase=\"Forwarding target not allowed\"/></xcap-error>";
  for (int event : {SSManager::EVENT_SET_CALL_DIVERT_INFO, SSManager::EVENT_SET_IN_CALL_BAR_INFO,
                    SSManager::EVENT_SET_OUT_CALL_BAR_INFO, SSManager::EVENT_SET_CALL_WAIT_INFO}) {
    SCOPED_TRACE(event);
    session.mEventType = event;
    std::string body = error;
    auto answer = session.MakeSetError(body, 409);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->mResult, GeneralRespData::FAILURE);
    EXPECT_EQ(answer->mText, "Forwarding target not allowed");
    EXPECT_EQ(answer->mExtra, 409);
    std::string garbage = "<html>";
    auto bare = session.MakeSetError(garbage, 500);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->mText, "");
    EXPECT_EQ(bare->mExtra, 500);
  }
  for (int event : {SSManager::EVENT_GET_CALL_DIVERT_INFO, SSManager::EVENT_SET_ORIG_ID_REST_INFO}) {
    session.mEventType = event;
    std::string body = error;
    EXPECT_EQ(session.MakeSetError(body, 409), nullptr) << event;
  }
}
