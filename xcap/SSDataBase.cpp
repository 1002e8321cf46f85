/*
 * Reads supplementary service documents through libxml2 and writes them back as XML text.
 * Construction only parses; InitElement must follow, because it takes the configuration, fills the
 * name tables and then walks the tree, passing elements to the derived class's HandleDocument,
 * which sets the members. GetXmlString goes the other way: it builds a new tree from the members,
 * and Dump turns that into text and frees it. The names ending in _SET are static, so the latest
 * InitElement call decides the spelling for all objects.
 */
#include "xcap/SSDataBase.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <climits>

#include "runtime/ZelIms.h"
#include "ua/ConfigManager.h"

const char* SSDataBase::ELEMENT_SIMSERVS_ROOT = "simservs";
const char* SSDataBase::ELEMENT_NO_PEPLY_TIMER = "NoReplyTimer";
const char* SSDataBase::ELEMENT_CMD = "communication-diversion";
const char* SSDataBase::ELEMENT_OIR = "originating-identity-presentation-restriction";
const char* SSDataBase::ELEMENT_OIP = "originating-identity-presentation";
const char* SSDataBase::ELEMENT_TIR = "terminating-identity-presentation-restriction";
const char* SSDataBase::ELEMENT_TIP = "terminating-identity-presentation";
const char* SSDataBase::ELEMENT_OCB = "outgoing-communication-barring";
const char* SSDataBase::ELEMENT_ICB = "incoming-communication-barring";
const char* SSDataBase::ELEMENT_CWAIT = "communication-waiting";
const char* SSDataBase::ELEMENT_DFT_BEHAV = "default-behaviour";
const char* SSDataBase::ELEMENT_RULE_SET = "ruleset";
const char* SSDataBase::ELEMENT_CP_RULE_SET = "cp:ruleset";
const char* SSDataBase::ELEMENT_RULE = "rule";
const char* SSDataBase::ELEMENT_CP_RULE = "cp:rule";
const char* SSDataBase::ELEMENT_CDT = "conditions";
const char* SSDataBase::ELEMENT_CP_CDT = "cp:conditions";
const char* SSDataBase::ELEMENT_ONE = "one";
const char* SSDataBase::ELEMENT_CP_ONE = "cp:one";
const char* SSDataBase::ELEMENT_CDT_PRS_STATUS = "presence-status";
const char* SSDataBase::ELEMENT_CDT_IDENTITY = "identity";
const char* SSDataBase::ELEMENT_CDT_ANONYMOUSE = "anonymous";
const char* SSDataBase::ELEMENT_CDT_SPHERE = "sphere";
const char* SSDataBase::ELEMENT_CDT_VALIDITY = "validity";
const char* SSDataBase::ELEMENT_CDT_MEDIA = "media";
const char* SSDataBase::ELEMENT_CDT_NO_ASW = "no-answer";
const char* SSDataBase::ELEMENT_CDT_NOT_REACH = "not-reachable";
const char* SSDataBase::ELEMENT_CDT_RULE_DEACTIVATED = "rule-deactivated";
const char* SSDataBase::ELEMENT_CDT_NOT_LOGGED_IN = "not-registered";
const char* SSDataBase::ELEMENT_CDT_BUSY = "busy";
const char* SSDataBase::ELEMENT_CDT_EXT_LIST = "external-list";
const char* SSDataBase::ELEMENT_CDT_OTH_ID = "other-identity";
const char* SSDataBase::ELEMENT_CDT_CMD = "communication-diverted";
const char* SSDataBase::ELEMENT_CDT_ROAMING = "roaming";
const char* SSDataBase::ELEMENT_CDT_INTN = "international";
const char* SSDataBase::ELEMENT_CDT_INTN_EXHC = "international-exHC";
const char* SSDataBase::ELEMENT_ACTION = "actions";
const char* SSDataBase::ELEMENT_CP_ACTION = "cp:actions";
const char* SSDataBase::ELEMENT_ALLOW = "allow";
const char* SSDataBase::ELEMENT_NOTI_CALLER = "notify-caller";
const char* SSDataBase::ELEMENT_REVEAL_SERVED_USER_IDENTITY_TO_CALLER =
    "reveal-served-user-identity-to-caller";
const char* SSDataBase::ELEMENT_REVEAL_IDENTITY_TO_CALLER = "reveal-identity-to-caller";
const char* SSDataBase::ELEMENT_NOTIFY_SERVED_USER = "notify-served-user";
const char* SSDataBase::ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL =
    "notify-served-user-on-outbound-call";
const char* SSDataBase::ELEMENT_REVEAL_IDENTITY_TO_TARGET = "reveal-identity-to-target";
const char* SSDataBase::ELEMENT_FORWARD_TO = "forward-to";
const char* SSDataBase::ELEMENT_TARGET = "target";
const char* SSDataBase::ELEMENT_ERROR = "xcap-error";
const char* SSDataBase::ELEMENT_CONFLICT = "constraint-failure";
const char* SSDataBase::ELEMENT_CMD_SET = "communication-diversion";
const char* SSDataBase::ELEMENT_CWAIT_SET = "communication-waiting";
const char* SSDataBase::ELEMENT_NO_PEPLY_TIMER_SET = "NoReplyTimer";
const char* SSDataBase::ELEMENT_CDT_MEDIA_SET = "media";
const char* SSDataBase::ELEMENT_TARGET_SET = "target";
const char* SSDataBase::ELEMENT_FORWARD_TO_SET = "forward-to";
const char* SSDataBase::ELEMENT_CDT_NO_ASW_SET = "no-answer";
const char* SSDataBase::ELEMENT_CDT_NOT_REACH_SET = "not-reachable";
const char* SSDataBase::ELEMENT_CDT_RULE_DEACTIVATED_SET = "rule-deactivated";
const char* SSDataBase::ELEMENT_CDT_NOT_LOGGED_IN_SET = "not-registered";
const char* SSDataBase::ELEMENT_CDT_BUSY_SET = "busy";
const char* SSDataBase::ELEMENT_CDT_ROAMING_SET = "roaming";
const char* SSDataBase::ELEMENT_CDT_INTN_SET = "international";
const char* SSDataBase::ELEMENT_CDT_INTN_EXHC_SET = "international-exHC";
const char* SSDataBase::ELEMENT_CDT_IDENTITY_SET = "identity";
const char* SSDataBase::ELEMENT_CDT_ANONYMOUSE_SET = "anonymous";
const char* SSDataBase::ELEMENT_ALLOW_SET = "allow";
const char* SSDataBase::ELEMENT_NOTI_CALLER_SET = "notify-caller";
const char* SSDataBase::ELEMENT_NOTIFY_SERVED_USER_SET = "notify-served-user";
const char* SSDataBase::ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL_SET =
    "notify-served-user-on-outbound-call";
const char* SSDataBase::ELEMENT_REVEAL_IDENTITY_TO_CALLER_SET = "reveal-identity-to-caller";
const char* SSDataBase::ELEMENT_REVEAL_IDENTITY_TO_TARGET_SET = "reveal-identity-to-target";
const char* SSDataBase::ATT_ACTIVE = "active";
const char* SSDataBase::ATT_ID = "id";
const char* SSDataBase::ATT_PHRASE = "phrase";
const char* SSDataBase::VAL_TRUE = "true";
const char* SSDataBase::VAL_FALSE = "false";
const char* SSDataBase::VAL_AUDIO = "audio";
const char* SSDataBase::VAL_VIDEO = "video";
const char* SSDataBase::VAL_TEXT = "text";
const char* SSDataBase::VAL_APPLICATION = "application";
const char* SSDataBase::VAL_MESSAGE = "message";
const char* SSDataBase::VAL_PRSNTATION_RSTRTD = "presentation-restricted";
const char* SSDataBase::VAL_PRSNTATION_N_RSTRTD = "presentation-not-restricted";
const char* SSDataBase::kSimservsNamespace = "http://uri.etsi.org/ngn/params/xml/simservs/xcap";

namespace {

// Set by the DOCTYPE handler of the parse running on this thread.
thread_local bool tDoctypeSeen = false;

void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  tDoctypeSeen = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

// Tells whether no element sits deeper than the limit, the nodes passed in being at level depth.
// With a limit of 3, a/b/c passes and a fourth level fails. The test comes before the descent, so
// this recursion stops one call past the limit, and Walk and CopyAsRead, which recurse once per
// level, are bounded for any tree ReadBody returns.
bool DepthWithin(const xmlNode* node, int depth) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (depth > SSDataBase::kMaxDepth) return false;
    if (!DepthWithin(node->children, depth + 1)) return false;
  }
  return true;
}

// No network, no DTD, no entity substitution; a DOCTYPE stops the parse at once, so no
// declaration in it is ever read.
xmlDoc* ReadBody(const std::string& text) {
  // The parser takes its length as an int, so a larger text is refused before the cast could wrap.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return nullptr;
  ctxt->sax->internalSubset = RefuseDoctype;
  tDoctypeSeen = false;
  xmlDoc* doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool refused = tDoctypeSeen || ctxt->errNo == XML_ERR_USER_STOP;
  xmlFreeParserCtxt(ctxt);
  if (doc && (refused || doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc) ||
              !DepthWithin(xmlDocGetRootElement(doc), 1))) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  return doc;
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* X(const std::string& text) { return X(text.c_str()); }

// Puts the prefix back in front of the name: media in a namespace bound to ss gives ss:media. A
// default namespace has no prefix, so its names stay bare.
std::string Qualified(const xmlChar* name, const xmlNs* ns) {
  std::string out;
  if (ns && ns->prefix) out = std::string(reinterpret_cast<const char*>(ns->prefix)) + ":";
  if (name) out += reinterpret_cast<const char*>(name);
  return out;
}

// The first name whose table value is the one asked, or "".
template <typename Value>
std::string NameOf(const std::map<std::string, Value>& table, Value value) {
  for (const auto& entry : table) {
    if (entry.second == value) return entry.first;
  }
  return "";
}

// The text of a string libxml2 handed over, which is freed; "" for none.
std::string TakeText(xmlChar* value) {
  if (!value) return "";
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

}  // namespace

// A text that ReadBody refuses leaves mDoc null, and the object then keeps its defaults. The walk
// can't start here: a virtual call in a base constructor would not reach the derived
// HandleDocument.
SSDataBase::SSDataBase(std::string& text)
    : mDoc(ReadBody(text)), mActive(false), mResult(200), mRoot(nullptr) {}

SSDataBase::~SSDataBase() {
  if (mDoc) xmlFreeDoc(mDoc);
}

SsConfig SSDataBase::GetSsConfig() const {
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  return config ? config->GetSsConfig() : SsConfig();
}

// 0 when no configuration can be reached, which equals none of the codes tested in this source
// (34, 35 and 48).
int SSDataBase::OperatorCode() const {
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  return config ? config->GetXdmConfig().mMno : 0;
}

// Must run before conditions or actions are turned into names: the tables are empty until then, so
// the lookups would give "" and WriteConditions would write nothing. Without a document only the
// names and tables are set. Each call walks the document again and so sends its elements to
// HandleDocument once more.
void SSDataBase::InitElement(ZelIms* root) {
  mRoot = root;
  SsConfig ss = GetSsConfig();
  int op = OperatorCode();
  // The names follow the flag at every call, so a cleared flag gives the plain names back.
  bool prefixed = ss.mSsFlag8;
  auto pick = [prefixed](const char* plain, const char* withPrefix) {
    return prefixed ? withPrefix : plain;
  };
  ELEMENT_CMD_SET = pick(ELEMENT_CMD, "ss:communication-diversion");
  // Here the flag alone isn't enough: only code 35 gets the prefixed name, any other keeps
  // communication-waiting.
  ELEMENT_CWAIT_SET = (prefixed && op == 35) ? "ss:communication-waiting" : ELEMENT_CWAIT;
  ELEMENT_NO_PEPLY_TIMER_SET = pick(ELEMENT_NO_PEPLY_TIMER, "ss:NoReplyTimer");
  ELEMENT_CDT_MEDIA_SET = pick(ELEMENT_CDT_MEDIA, "ss:media");
  ELEMENT_TARGET_SET = pick(ELEMENT_TARGET, "ss:target");
  ELEMENT_FORWARD_TO_SET = pick(ELEMENT_FORWARD_TO, "ss:forward-to");
  ELEMENT_CDT_NO_ASW_SET = pick(ELEMENT_CDT_NO_ASW, "ss:no-answer");
  ELEMENT_CDT_NOT_REACH_SET = pick(ELEMENT_CDT_NOT_REACH, "ss:not-reachable");
  ELEMENT_CDT_RULE_DEACTIVATED_SET = pick(ELEMENT_CDT_RULE_DEACTIVATED, "ss:rule-deactivated");
  ELEMENT_CDT_NOT_LOGGED_IN_SET = pick(ELEMENT_CDT_NOT_LOGGED_IN, "ss:not-registered");
  ELEMENT_CDT_BUSY_SET = pick(ELEMENT_CDT_BUSY, "ss:busy");
  ELEMENT_CDT_ROAMING_SET = pick(ELEMENT_CDT_ROAMING, "ss:roaming");
  ELEMENT_CDT_INTN_SET = pick(ELEMENT_CDT_INTN, "ss:international");
  ELEMENT_CDT_INTN_EXHC_SET = pick(ELEMENT_CDT_INTN_EXHC, "ss:international-exHC");
  // The operator code matters only with the flag set: 34 gives cp:identity, others ss:identity,
  // and a cleared flag gives identity for all.
  ELEMENT_CDT_IDENTITY_SET =
      pick(ELEMENT_CDT_IDENTITY, op == 34 ? "cp:identity" : "ss:identity");
  ELEMENT_CDT_ANONYMOUSE_SET = pick(ELEMENT_CDT_ANONYMOUSE, "ss:anonymous");
  ELEMENT_ALLOW_SET = pick(ELEMENT_ALLOW, "ss:allow");
  ELEMENT_REVEAL_IDENTITY_TO_CALLER_SET =
      pick(ELEMENT_REVEAL_IDENTITY_TO_CALLER, "ss:reveal-identity-to-caller");
  ELEMENT_NOTIFY_SERVED_USER_SET = pick(ELEMENT_NOTIFY_SERVED_USER, "ss:notify-served-user");
  ELEMENT_REVEAL_IDENTITY_TO_TARGET_SET =
      pick(ELEMENT_REVEAL_IDENTITY_TO_TARGET, "ss:reveal-identity-to-target");
  ELEMENT_NOTI_CALLER_SET = pick(ELEMENT_NOTI_CALLER, "ss:notify-caller");
  ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL_SET = pick(
      ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL, "ss:notify-served-user-on-outbound-call");

  mConditionTable = {
      {ELEMENT_CDT_BUSY, SS_CONDITION_BUSY},
      {ELEMENT_CDT_NO_ASW, SS_CONDITION_NO_ANSWER},
      {ELEMENT_CDT_RULE_DEACTIVATED, SS_CONDITION_RULE_DEACTIVATED},
      {ELEMENT_CDT_NOT_LOGGED_IN, SS_CONDITION_NOT_REGISTERED},
      {ELEMENT_CDT_NOT_REACH, SS_CONDITION_NOT_REACHABLE},
      {ELEMENT_CDT_PRS_STATUS, SS_CONDITION_PRESENCE_STATUS},
      {ELEMENT_CDT_IDENTITY, SS_CONDITION_IDENTITY},
      {ELEMENT_CDT_ANONYMOUSE, SS_CONDITION_ANONYMOUS},
      {ELEMENT_CDT_SPHERE, SS_CONDITION_SPHERE},
      {ELEMENT_CDT_VALIDITY, SS_CONDITION_VALIDITY},
      {ELEMENT_CDT_MEDIA, SS_CONDITION_MEDIA},
      {ELEMENT_CDT_EXT_LIST, SS_CONDITION_EXTERNAL_LIST},
      {ELEMENT_CDT_OTH_ID, SS_CONDITION_OTHER_IDENTITY},
      {ELEMENT_CDT_CMD, SS_CONDITION_COMMUNICATION_DIVERTED},
      {ELEMENT_CDT_ROAMING, SS_CONDITION_ROAMING},
      {ELEMENT_CDT_INTN, SS_CONDITION_INTERNATIONAL},
      {ELEMENT_CDT_INTN_EXHC, SS_CONDITION_INTERNATIONAL_EXHC},
  };
  mActionTable = {
      {ELEMENT_TARGET, SS_FORWARD_TARGET},
      {ELEMENT_NOTI_CALLER, SS_FORWARD_NOTIFY_CALLER},
      {ELEMENT_REVEAL_SERVED_USER_IDENTITY_TO_CALLER,
       SS_FORWARD_REVEAL_SERVED_USER_IDENTITY_TO_CALLER},
      {ELEMENT_REVEAL_IDENTITY_TO_CALLER, SS_FORWARD_REVEAL_IDENTITY_TO_CALLER},
      {ELEMENT_NOTIFY_SERVED_USER, SS_FORWARD_NOTIFY_SERVED_USER},
      {ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL, SS_FORWARD_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL},
      {ELEMENT_REVEAL_IDENTITY_TO_TARGET, SS_FORWARD_REVEAL_IDENTITY_TO_TARGET},
  };
  // For writing, so the keys are the spellings just chosen, and this has to stay below those
  // assignments. Replacing the whole map matters too: if busy remained beside ss:busy, NameOf
  // would return busy, which sorts first. The last six names are the same with and without the
  // flag.
  mConditionSetTable = {
      {ELEMENT_CDT_BUSY_SET, SS_CONDITION_BUSY},
      {ELEMENT_CDT_NO_ASW_SET, SS_CONDITION_NO_ANSWER},
      {ELEMENT_CDT_RULE_DEACTIVATED_SET, SS_CONDITION_RULE_DEACTIVATED},
      {ELEMENT_CDT_NOT_LOGGED_IN_SET, SS_CONDITION_NOT_REGISTERED},
      {ELEMENT_CDT_NOT_REACH_SET, SS_CONDITION_NOT_REACHABLE},
      {ELEMENT_CDT_ROAMING_SET, SS_CONDITION_ROAMING},
      {ELEMENT_CDT_INTN_SET, SS_CONDITION_INTERNATIONAL},
      {ELEMENT_CDT_INTN_EXHC_SET, SS_CONDITION_INTERNATIONAL_EXHC},
      {ELEMENT_CDT_IDENTITY_SET, SS_CONDITION_IDENTITY},
      {ELEMENT_CDT_ANONYMOUSE_SET, SS_CONDITION_ANONYMOUS},
      {ELEMENT_CDT_MEDIA_SET, SS_CONDITION_MEDIA},
      {ELEMENT_CDT_PRS_STATUS, SS_CONDITION_PRESENCE_STATUS},
      {ELEMENT_CDT_SPHERE, SS_CONDITION_SPHERE},
      {ELEMENT_CDT_VALIDITY, SS_CONDITION_VALIDITY},
      {ELEMENT_CDT_EXT_LIST, SS_CONDITION_EXTERNAL_LIST},
      {ELEMENT_CDT_OTH_ID, SS_CONDITION_OTHER_IDENTITY},
      {ELEMENT_CDT_CMD, SS_CONDITION_COMMUNICATION_DIVERTED},
  };
  mMediaTable = {
      {VAL_AUDIO, SS_MEDIA_AUDIO}, {VAL_VIDEO, SS_MEDIA_VIDEO},
      {VAL_TEXT, SS_MEDIA_TEXT},   {VAL_APPLICATION, SS_MEDIA_APPLICATION},
      {VAL_MESSAGE, SS_MEDIA_MESSAGE},
  };
  mActionSetTable = {
      {ELEMENT_TARGET_SET, SS_FORWARD_TARGET},
      {ELEMENT_REVEAL_IDENTITY_TO_CALLER_SET, SS_FORWARD_REVEAL_IDENTITY_TO_CALLER},
      {ELEMENT_REVEAL_IDENTITY_TO_TARGET_SET, SS_FORWARD_REVEAL_IDENTITY_TO_TARGET},
      {ELEMENT_NOTIFY_SERVED_USER_SET, SS_FORWARD_NOTIFY_SERVED_USER},
      {ELEMENT_NOTI_CALLER_SET, SS_FORWARD_NOTIFY_CALLER},
      {ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL_SET,
       SS_FORWARD_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL},
      {ELEMENT_REVEAL_SERVED_USER_IDENTITY_TO_CALLER,
       SS_FORWARD_REVEAL_SERVED_USER_IDENTITY_TO_CALLER},
  };

  if (!mDoc) return;
  xmlNode* top = xmlDocGetRootElement(mDoc);
  if (!top) return;
  // A simservs wrapper is stepped over by starting at its children; otherwise the root itself is
  // taken as the service element, so HandleDocument meets communication-waiting in the same way in
  // both forms. An empty wrapper gives a null start, which Walk accepts.
  xmlNode* start = NameMatches(top, ELEMENT_SIMSERVS_ROOT) ? top->children : top;
  Walk(start, [this](xmlNode* node) { HandleDocument(node); });
}

std::string SSDataBase::GetMediaString(SS_Media media) { return NameOf(mMediaTable, media); }

std::string SSDataBase::GetConditionString(SS_CONDITION condition) {
  return NameOf(mConditionSetTable, condition);
}

std::string SSDataBase::GetForwardtoString(SS_FORWARD_TO action) {
  return NameOf(mActionSetTable, action);
}

// A rule without media matches any media asked. A rule with media needs one to be asked: an audio
// rule fails for SS_MEDIA_NONE and for video, except that SS_CONDITION_NO_REPLY_TIMER accepts any
// media but none. After that the condition must be in the rule's list.
bool SSDataBase::isMatchCondition(std::list<SS_CONDITION>& ruleConditions, SS_Media ruleMedia,
                                  SS_CONDITION condition, SS_Media media) {
  bool mediaOk = ruleMedia == SS_MEDIA_NONE ||
                 (media != SS_MEDIA_NONE &&
                  (condition == SS_CONDITION_NO_REPLY_TIMER || ruleMedia == media));
  if (!mediaOk) return false;
  for (SS_CONDITION c : ruleConditions) {
    if (c == condition) return true;
  }
  return false;
}

namespace {

std::list<SS_CONDITION> WithoutMediaAndDeactivation(const std::list<SS_CONDITION>& in) {
  std::list<SS_CONDITION> out;
  for (SS_CONDITION c : in) {
    if (c != SS_CONDITION_MEDIA && c != SS_CONDITION_RULE_DEACTIVATED) out.push_back(c);
  }
  return out;
}

// Inclusion of b in a as over sorted ranges, walked in the lists' own order.
bool Includes(const std::list<SS_CONDITION>& a, const std::list<SS_CONDITION>& b) {
  // Both lists must ascend, since ia never goes back. For a = 1 3 5 and b = 3 5, ia passes 1,
  // meets 3, then 5, and b is used up: true. For b = 4, ia passes 1 and 3, then 4 < 5 ends it with
  // false.
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ia) {
    if (ia == a.end() || *ib < *ia) return false;
    if (!(*ia < *ib)) ++ib;
  }
  return true;
}

}  // namespace

// The two sides aren't interchangeable for media: none in mediaA accepts any mediaB, but audio in
// mediaA requires audio in mediaB. Media and deactivation entries are taken out of the lists
// first, so busy with rule-deactivated still equals busy.
bool SSDataBase::isMatchConditions(std::list<SS_CONDITION>& a, SS_Media mediaA,
                                   std::list<SS_CONDITION>& b, SS_Media mediaB) {
  std::list<SS_CONDITION> ca = WithoutMediaAndDeactivation(a);
  std::list<SS_CONDITION> cb = WithoutMediaAndDeactivation(b);
  bool mediaOk = mediaA == SS_MEDIA_NONE || (mediaB != SS_MEDIA_NONE && mediaB == mediaA);
  if (ca.empty() && cb.empty()) return mediaOk;
  // Inclusion both ways makes the lists equal, repeats included: busy twice against busy once
  // fails in one direction.
  return mediaOk && Includes(ca, cb) && Includes(cb, ca);
}

// Expects the elements below xcap-error, one at a time. A later constraint-failure with a phrase
// replaces an earlier one; one without leaves the stored phrase alone.
void SSDataBase::HandleXcapError(xmlNode* node) {
  if (NameMatches(node, ELEMENT_CONFLICT) && HasAttribute(node, ATT_PHRASE)) {
    mErrorPhrase = Attribute(node, ATT_PHRASE);
  }
}

// Depth first in document order, a parent before its children. It also covers the following
// siblings of the node passed in, so callers wanting only what is inside an element pass its
// children. A handler that starts a walk of its own doesn't stop this one from descending there
// too.
void SSDataBase::Walk(xmlNode* node, const std::function<void(xmlNode*)>& handler) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) handler(node);
    Walk(node->children, handler);
  }
}

// Compares from the first occurrence to the end of the name: cp:ruleset matches ruleset, while
// originating-identity-presentation-restriction does not match originating-identity-presentation.
// No colon is required, so other-identity matches identity too; LocalName serves for an exact
// comparison.
bool SSDataBase::NameMatches(const xmlNode* node, const char* name) {
  if (!node || !node->name || !name) return false;
  const xmlChar* found = xmlStrstr(node->name, X(name));
  return found && xmlStrcmp(found, X(name)) == 0;
}

// libxml2 normally keeps the prefix in node->ns, but leaves it in the name when it was never
// declared; cutting at the last colon makes ss:busy and busy equal in both cases.
std::string SSDataBase::LocalName(const xmlNode* node) {
  if (!node || !node->name) return "";
  std::string name(reinterpret_cast<const char*>(node->name));
  size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool SSDataBase::HasAttribute(const xmlNode* node, const char* name) {
  return node && xmlHasProp(const_cast<xmlNode*>(node), X(name)) != nullptr;
}

std::string SSDataBase::Attribute(const xmlNode* node, const char* name) {
  if (!node) return "";
  return TakeText(xmlGetProp(const_cast<xmlNode*>(node), X(name)));
}

std::string SSDataBase::Content(const xmlNode* node) {
  if (!node) return "";
  return TakeText(xmlNodeGetContent(const_cast<xmlNode*>(node)));
}

bool SSDataBase::HasElementChildren(const xmlNode* node) {
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) return true;
  }
  return false;
}

// Starts at the parent, so the node itself is never the answer, and gives the nearest match. The
// type test ends the climb at the document node above the root.
xmlNode* SSDataBase::Enclosing(xmlNode* node, const char* name) {
  for (xmlNode* up = node ? node->parent : nullptr; up && up->type == XML_ELEMENT_NODE;
       up = up->parent) {
    if (NameMatches(up, name)) return up;
  }
  return nullptr;
}

bool SSDataBase::EndsWithMatch(const std::string& ruleId, const std::string& asked) {
  size_t pos = ruleId.find(asked);
  return pos != std::string::npos && ruleId.compare(pos, std::string::npos, asked) == 0;
}

// Meant to be called for element after element of an outer walk, so both flags are the caller's
// and have to last from one call to the next. A service element without the active attribute
// counts as inactive.
void SSDataBase::ReadRuleSetDocument(xmlNode* node, const char* serviceName, bool& serviceRead,
                                     bool& nodeWalkDone,
                                     const std::function<void(xmlNode*)>& serviceChild,
                                     const std::function<void(xmlNode*)>& ruleNode) {
  if (NameMatches(node, serviceName)) {
    serviceRead = true;
    mActive = Attribute(node, ATT_ACTIVE) == VAL_TRUE;
    Walk(node->children, serviceChild);
  } else if (NameMatches(node, ELEMENT_ERROR)) {
    Walk(node->children, [this](xmlNode* n) { HandleXcapError(n); });
  } else if (OperatorCode() == 35 && !serviceRead && !nodeWalkDone) {
    // For code 35, rules are read even without the service element around them. The first other
    // element starts the rule walk, and since Walk covers its siblings and descendants, one start
    // is enough; the flag keeps the elements that follow from reading the rules again.
    nodeWalkDone = true;
    Walk(node, ruleNode);
  }
}

// True when the members can't express the condition completely, so rebuilding it from them would
// lose something: an empty busy is known, a validity with elements inside is not. It relies on
// mConditionTable, so before InitElement any condition is unknown.
bool SSDataBase::UnknownCondition(const xmlNode* c, bool identitiesKept) const {
  std::string condition = LocalName(c);
  if (!mConditionTable.count(condition)) return true;
  if (condition == ELEMENT_CDT_MEDIA) {
    return HasElementChildren(c) || !mMediaTable.count(Content(c));
  }
  if (identitiesKept && condition == ELEMENT_CDT_IDENTITY) {
    // Kept identities are plain one elements with an id; any other element, a one without id or
    // one with element children makes the condition unknown. An identity without entries is known.
    for (const xmlNode* one = c->children; one; one = one->next) {
      if (one->type != XML_ELEMENT_NODE) continue;
      if (LocalName(one) != ELEMENT_ONE || !HasAttribute(one, ATT_ID) || HasElementChildren(one)) {
        return true;
      }
    }
    return false;
  }
  // Content the rule does not keep (a validity period, a sphere, identities).
  return HasElementChildren(c) || c->properties;
}

// Written names carry their prefix as plain text, so for code 48 the root declares ss to give that
// prefix a namespace. The caller owns *doc until it passes it to Dump.
xmlNode* SSDataBase::NewRuleSetRoot(xmlDoc** doc, const std::string& name) {
  xmlNode* root = NewRoot(doc, name);
  if (OperatorCode() == 48) xmlNewNs(root, X(kSimservsNamespace), X("ss"));
  SetAttribute(root, ATT_ACTIVE, mActive ? VAL_TRUE : VAL_FALSE);
  return root;
}

// Writes in list order under parent: busy and media with SS_MEDIA_AUDIO give an empty busy
// element, then a media element holding audio. The identities are used only where
// SS_CONDITION_IDENTITY occurs, one cp:one with an id for each.
void SSDataBase::WriteConditions(xmlNode* parent, const std::list<SS_CONDITION>& conditions,
                                 SS_Media media, const std::list<std::string>& identities) {
  for (SS_CONDITION condition : conditions) {
    if (condition == SS_CONDITION_NONE) continue;
    std::string name = GetConditionString(condition);
    // 17 has no element of its own.
    if (name.empty()) continue;
    if (condition == SS_CONDITION_MEDIA) {
      AddTextChild(parent, name, GetMediaString(media));
      continue;
    }
    xmlNode* element = AddChild(parent, name);
    if (condition != SS_CONDITION_IDENTITY) continue;
    for (const std::string& id : identities)
      SetAttribute(AddChild(element, ELEMENT_CP_ONE), ATT_ID, id);
  }
}

// Copies the rule into a document of its own because Dump frees what it writes; the tree read
// stays whole for further calls.
void SSDataBase::DumpAsRead(const xmlNode* rule, std::string& out) {
  xmlDoc* doc = xmlNewDoc(X("1.0"));
  xmlNode* copy = CopyAsRead(rule);
  xmlDocSetRootElement(doc, copy);
  Dump(doc, copy, out);
}

void SSDataBase::CopyConditionsAsRead(const xmlNode* rule, xmlNode* parent) {
  for (xmlNode* child = rule->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || LocalName(child) != ELEMENT_CDT) continue;
    for (xmlNode* c = child->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) xmlAddChild(parent, CopyAsRead(c));
    }
  }
}

// With a null namespace xmlNewChild takes over the parent's; the parents built here have none, so
// a name such as ss:media is written exactly as passed.
xmlNode* SSDataBase::AddChild(xmlNode* parent, const std::string& name) {
  return xmlNewChild(parent, nullptr, X(name), nullptr);
}

xmlNode* SSDataBase::AddTextChild(xmlNode* parent, const std::string& name,
                                  const std::string& text) {
  xmlNode* child = AddChild(parent, name);
  // Added as a text node because the content argument of xmlNewChild treats & as the start of an
  // entity reference; this way a&b is stored raw and escaped when written. Empty text leaves an
  // element without content.
  if (child && !text.empty()) xmlAddChild(child, xmlNewText(X(text)));
  return child;
}

// xmlNewProp adds without looking for an existing attribute, so a name may be set only once per
// node.
void SSDataBase::SetAttribute(xmlNode* node, const char* name, const std::string& value) {
  xmlNewProp(node, X(name), X(value));
}

// Rebuilds the element with each prefix as part of its name and no namespace attached, so ss:busy
// comes out as ss:busy. Namespace declarations aren't carried over, comments are left out and
// CDATA becomes ordinary text.
xmlNode* SSDataBase::CopyAsRead(const xmlNode* source) {
  xmlNode* copy = xmlNewNode(nullptr, X(Qualified(source->name, source->ns)));
  if (!copy) return nullptr;
  for (const xmlAttr* attr = source->properties; attr; attr = attr->next) {
    xmlChar* value = xmlNodeListGetString(source->doc, attr->children, 1);
    xmlNewProp(copy, X(Qualified(attr->name, attr->ns)), value ? value : X(""));
    if (value) xmlFree(value);
  }
  // Decided for the whole element: blanks in a target that holds only text are content and are
  // kept.
  bool elements = HasElementChildren(source);
  for (xmlNode* child = source->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      xmlNode* sub = CopyAsRead(child);
      if (sub) xmlAddChild(copy, sub);
    } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      // Indentation between elements is the writer's own.
      if (elements && xmlIsBlankNode(child)) continue;
      xmlAddChild(copy, xmlNewText(child->content));
    }
  }
  return copy;
}

xmlNode* SSDataBase::NewRoot(xmlDoc** doc, const std::string& name) {
  *doc = xmlNewDoc(X("1.0"));
  xmlNode* root = xmlNewNode(nullptr, X(name));
  xmlDocSetRootElement(*doc, root);
  return root;
}

// Writes the element alone, indented and without an XML declaration. It takes over doc and frees
// it even when no buffer could be made, in which case out keeps its old value; neither doc nor
// element may be used afterwards.
void SSDataBase::Dump(xmlDoc* doc, xmlNode* element, std::string& out) {
  xmlBuffer* buffer = xmlBufferCreate();
  if (buffer) {
    xmlNodeDump(buffer, doc, element, 0, 1);
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
               static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
  }
  xmlFreeDoc(doc);
}

CommWaitInfo::CommWaitInfo(std::string& text) : SSDataBase(text) {}

CommWaitInfo::~CommWaitInfo() = default;

void CommWaitInfo::HandleDocument(xmlNode* node) {
  if (NameMatches(node, ELEMENT_CWAIT)) {
    mActive = Attribute(node, ATT_ACTIVE) == VAL_TRUE;
  } else if (NameMatches(node, ELEMENT_ERROR)) {
    Walk(node->children, [this](xmlNode* n) { HandleXcapError(n); });
  }
}

// The root is the service element itself, with no simservs around it, under the name the latest
// InitElement call chose.
void CommWaitInfo::GetXmlString(std::string& out) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, ELEMENT_CWAIT_SET);
  SetAttribute(root, ATT_ACTIVE, mActive ? VAL_TRUE : VAL_FALSE);
  Dump(doc, root, out);
}

template <IdentityPresType T>
IPInfo<T>::IPInfo(std::string& text) : SSDataBase(text) {}

template <IdentityPresType T>
IPInfo<T>::~IPInfo() = default;

template <IdentityPresType T>
const char* IPInfo<T>::RootName() {
  return T == IDENTITY_ORIGINATING ? "originating-identity-presentation"
                                   : "terminating-identity-presentation";
}

// The comparison in NameMatches keeps this from reacting to the corresponding restriction element,
// whose name goes on after presentation.
template <IdentityPresType T>
void IPInfo<T>::HandleDocument(xmlNode* node) {
  if (NameMatches(node, RootName())) mActive = Attribute(node, ATT_ACTIVE) == VAL_TRUE;
}

template <IdentityPresType T>
void IPInfo<T>::GetXmlString(std::string& out) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, RootName());
  SetAttribute(root, ATT_ACTIVE, mActive ? VAL_TRUE : VAL_FALSE);
  Dump(doc, root, out);
}

template <IdentityPresType T>
IRInfo<T>::IRInfo(std::string& text) : SSDataBase(text), mPresentationNotRestricted(false) {}

template <IdentityPresType T>
IRInfo<T>::~IRInfo() = default;

template <IdentityPresType T>
const char* IRInfo<T>::RootName() {
  return T == IDENTITY_ORIGINATING ? "originating-identity-presentation-restriction"
                                   : "terminating-identity-presentation-restriction";
}

// default-behaviour counts only directly under this service's element; the same name elsewhere in
// a combined document is ignored. Its text is compared exactly, so an empty element or an unknown
// word reads as restricted.
template <IdentityPresType T>
void IRInfo<T>::HandleDocument(xmlNode* node) {
  if (NameMatches(node, RootName())) {
    mActive = Attribute(node, ATT_ACTIVE) == VAL_TRUE;
  } else if (NameMatches(node, ELEMENT_DFT_BEHAV) && node->parent &&
             node->parent->type == XML_ELEMENT_NODE && NameMatches(node->parent, RootName())) {
    mPresentationNotRestricted = Content(node) == VAL_PRSNTATION_N_RSTRTD;
  }
}

// Writes both the active attribute and default-behaviour at every call, so a change of one carries
// the current value of the other along.
template <IdentityPresType T>
void IRInfo<T>::GetXmlString(std::string& out) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, RootName());
  SetAttribute(root, ATT_ACTIVE, mActive ? VAL_TRUE : VAL_FALSE);
  AddTextChild(root, ELEMENT_DFT_BEHAV,
               mPresentationNotRestricted ? VAL_PRSNTATION_N_RSTRTD : VAL_PRSNTATION_RSTRTD);
  Dump(doc, root, out);
}

// The member bodies are defined in this source file, so each variant used elsewhere needs its
// instantiation here or the link fails.
template class IPInfo<IDENTITY_ORIGINATING>;
template class IPInfo<IDENTITY_TERMINATING>;
template class IRInfo<IDENTITY_ORIGINATING>;
template class IRInfo<IDENTITY_TERMINATING>;
