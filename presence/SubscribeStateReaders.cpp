// The readers of the conference (RFC 4575), group-chat list and info, and presence (RFC 3863,
// with resource lists of RFC 4662) NOTIFY bodies. Absent elements and attributes read as empty
// texts and 0: a sparse document is never an error.
#include <cstdlib>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call/CallSession.h"
#include "messaging/IMSession.h"
#include "presence/PidfContents.h"
#include "presence/SubscribeState.h"
#include "presence/ZlibUtils.h"
#include "presence/xmlparser.h"
#include "resip/stack/Contents.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/MultipartRelatedContents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/records/ConfSubscribeInfo.h"
#include "runtime/records/GroupChatRecords.h"
#include "runtime/records/PresenceInfoRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "rutil/BaseException.h"
#include "ua/ImsUserProfile.h"
#include "xml/XMLNode.h"
#include "xml/XMLReader.h"

namespace {

// Compared with the parsed Content-Type in the presence reader. A NOTIFY that is itself kPidf is
// one document about one contact; kMultipartRelated is a resource list whose parts are told apart
// by kRlmi (which contacts there are) and by kPidf or kPidfDiff (what one contact publishes). The
// last two take the same path inside a list, but kPidfDiff as the type of the whole NOTIFY is not
// read.
const resip::Mime kPidf("application", "pidf+xml");
const resip::Mime kPidfDiff("application", "pidf-diff+xml");
const resip::Mime kRlmi("application", "rlmi+xml");
const resip::Mime kMultipartRelated("multipart", "related");

// The body types read here exist in the contents factory before any message is parsed.
[[maybe_unused]] const bool kBodyTypesRegistered =
    resip::SdpContents::init() && resip::CpimContents::init() &&
    resip::MultipartMixedContents::init() && resip::PlainContents::init() &&
    PidfContents::init() && resip::MultipartRelatedContents::init();

// Copies by length, not up to a terminator, so a zero byte inside the data does not cut the text
// short.
std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

// Gives the first child of that name, or the shared NULL_NODE, so lookups can be chained without
// null checks. The reference points into the tree of node and must not outlive it.
const XMLNode& Child(const XMLNode& node, const std::string& name) {
  auto it = node.children.find(name);
  if (it == node.children.end() || it->second.empty()) return XMLNode::NULL_NODE;
  return it->second.front();
}

// Tells an absent element from an empty one, which Child and ChildText cannot. A name may be in
// the map with an empty list, as children["user"] in updateConfInfo leaves it when there are no
// users; that counts as absent.
bool Has(const XMLNode& node, const std::string& name) {
  auto it = node.children.find(name);
  return it != node.children.end() && !it->second.empty();
}

// kNone is allocated once and not freed, so the reference handed out for a missing name stays
// valid, even for code that runs during static destruction.
const std::list<XMLNode>& Children(const XMLNode& node, const std::string& name) {
  static const std::list<XMLNode>& kNone = *new std::list<XMLNode>();
  auto it = node.children.find(name);
  return it == node.children.end() ? kNone : it->second;
}

// An absent attribute and an empty one look the same here. Where the difference matters, as for
// "version" in the call conference and "cid" in the resource list, the reader searches the
// attribute map itself.
std::string Attr(const XMLNode& node, const std::string& name) {
  auto it = node.attributes.find(name);
  return it == node.attributes.end() ? std::string() : it->second;
}

std::string ChildText(const XMLNode& node, const std::string& name) {
  return Child(node, name).value;
}

// A count an int cannot hold reads as 0, like one that is no number.
int ChildNumber(const XMLNode& node, const std::string& name) {
  // An absent element gives an empty text and so 0; a caller that must tell "not given" from 0 has
  // to ask Has first, as updateConfInfo does for the user count.
  return ReadLeadingInt(ChildText(node, name)).value_or(0);
}

// A version an int cannot hold reads as 0, like one that is no number, never as a wrapped
// one that would put the document before or after the wrong ones.
int VersionOf(const XMLNode& node) { return ReadLeadingInt(Attr(node, "version")).value_or(0); }

// Takes the first value as received, without the parsed accessor, so a header that does not parse
// cannot throw here. Absent and empty headers both give an empty string.
std::string RawHeader(const resip::SipMessage& msg, resip::Headers::Type type) {
  const resip::HeaderFieldValueList* values = msg.getRawHeader(type);
  if (!values || values->empty() || !values->front() || !values->front()->getBuffer()) return "";
  return std::string(values->front()->getBuffer(), values->front()->getLength());
}

// Subscription-State: the state name and its reason parameter.
std::string SubscriptionState(const resip::SipMessage& msg, std::string* reason = nullptr) {
  // For "terminated;reason=timeout;retry-after=5" the state is "terminated" and *reason becomes
  // "timeout". Without a reason parameter *reason is left as the caller set it.
  const std::string raw = RawHeader(msg, resip::Headers::SubscriptionState);
  size_t semi = raw.find(';');
  // Without a semicolon semi is npos, and substr then takes the whole value as the state.
  const std::string state = Trim(raw.substr(0, semi), " \t");
  while (reason && semi != std::string::npos) {
    const size_t next = raw.find(';', semi + 1);
    // The last parameter has no closing semicolon, so its length is npos rather than a difference
    // computed from npos.
    const std::string param =
        raw.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    const size_t eq = param.find('=');
    // The parameter name is matched in any letter case; its value keeps its case and loses
    // surrounding blanks and quotes.
    if (eq != std::string::npos && toLower(Trim(param.substr(0, eq), " \t")) == "reason") {
      *reason = Trim(param.substr(eq + 1), " \t\"");
    }
    // After the last parameter next is npos, which ends the loop.
    semi = next;
  }
  return state;
}

// Asks for presence alone and does not parse the value, so a Content-Length that is not a number
// still counts as there.
bool HasContentLength(resip::SipMessage& msg) {
  return msg.getRawHeader(resip::Headers::ContentLength) != nullptr;
}

// True only for a header that is present, parses and says 0. An absent or unreadable one gives
// false, so the callers go on and try the body instead of taking the NOTIFY as empty.
bool ContentLengthIsZero(resip::SipMessage& msg) {
  try {
    return msg.exists(resip::h_ContentLength) && msg.header(resip::h_ContentLength).value() == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The bytes as received, before any decompression or content parsing. The null check matters
// because a std::string must not be built from a null pointer.
std::string RawBody(const resip::SipMessage& msg) {
  const resip::HeaderFieldValue& raw = msg.getRawBody();
  if (!raw.getBuffer()) return std::string();
  return std::string(raw.getBuffer(), raw.getLength());
}

// Works on the raw value, so an unusual Content-Encoding cannot throw. When false, the readers
// parse the body as it stands.
bool IsGzip(const resip::SipMessage& msg) {
  return Trim(RawHeader(msg, resip::Headers::ContentEncoding), " \t") == "gzip";
}

// The message's Content-Type, parsed here: a copy of the unparsed value would parse, and
// throw, at its first use. A type that does not parse is none of ours.
resiputils::HeaderRead ContentType(const resip::SipMessage& msg, resip::Mime& type) {
  // The output type is written only when the result is Read; otherwise it keeps the caller's
  // default. A null pointer covers both a missing and an unparsable header, so the exists check
  // below separates the two.
  if (const resip::Mime* read = resiputils::ContentTypeOf(msg)) {
    type = *read;
    return resiputils::HeaderRead::Read;
  }
  return msg.exists(resip::h_ContentType) ? resiputils::HeaderRead::Unreadable
                                          : resiputils::HeaderRead::Absent;
}

// The first root element; false when the text is not XML.
bool FirstRoot(const std::string& text, XMLNode& root) {
  XMLReader reader(text);
  std::list<XMLNode> roots;
  // A text that yields no root element fails too, which makes front() below valid. On failure the
  // caller's root is left untouched.
  if (!reader.getRootNodes(roots) || roots.empty()) return false;
  root = std::move(roots.front());
  return true;
}

// The number after the last "legid=" of an endpoint entity, read as strtol would; -1 when
// there are no digits or the number does not fit.
int LegIdOf(const std::string& entity) {
  // For "a;legid=3;legid=12" rfind finds the last occurrence, at + 6 steps over "legid=" and the
  // result is 12.
  const size_t at = entity.rfind("legid=");
  if (at == std::string::npos) return -1;
  return ReadLeadingInt(entity.substr(at + 6)).value_or(-1);
}

// Overwrites all three outputs, with empty text for a missing child, so callers check that the
// element exists before calling to keep earlier values.
void ReadExecution(const XMLNode& node, std::string& when, std::string& reason, std::string& by) {
  when = ChildText(node, "when");
  reason = ChildText(node, "reason");
  by = ChildText(node, "by");
}

// One participant of a group-chat document; role and display name only where asked.
ImConfUser ReadImConfUser(const XMLNode& user, bool rolesAndNames) {
  ImConfUser out;
  out.mEntity = Attr(user, "entity");
  out.mState = Attr(user, "state");
  // Anything but the exact text "true", including a missing attribute, means the entry is not
  // marked as the user's own.
  out.mYourOwn = Attr(user, "yourown") == "true";
  // Takes the first "entry" under "roles"; further roles of the participant are not kept.
  if (rolesAndNames && Has(user, "roles")) out.mRole = ChildText(Child(user, "roles"), "entry");
  // Without an endpoint the record goes back with mEndpoint at its defaults. When there are
  // several, Child picks the first.
  if (!Has(user, "endpoint")) return out;
  const XMLNode& endpoint = Child(user, "endpoint");
  ImConfUserEndpoint& e = out.mEndpoint;
  e.mEntity = Attr(endpoint, "entity");
  e.mStatus = ChildText(endpoint, "status");
  e.mDisconnectionMethod = ChildText(endpoint, "disconnection-method");
  if (rolesAndNames && Has(endpoint, "displayname")) {
    e.mDisplayName = ChildText(endpoint, "displayname");
  }
  if (Has(endpoint, "joining-info")) {
    ReadExecution(Child(endpoint, "joining-info"), e.mJoiningInfo.mWhen, e.mJoiningInfo.mReason,
                  e.mJoiningInfo.mBy);
  }
  if (Has(endpoint, "disconnection-info")) {
    ReadExecution(Child(endpoint, "disconnection-info"), e.mDisconnectionInfo.mWhen,
                  e.mDisconnectionInfo.mReason, e.mDisconnectionInfo.mBy);
  }
  return out;
}

// A part's text as received, without parsing it.
std::string RawText(const resip::Contents& part) {
  // The raw field is preferred because asking for the body data may need the part parsed, which
  // would throw for a broken document. The body data serves only when there is no raw buffer.
  const resip::HeaderFieldValue& raw = part.getHeaderField();
  if (!raw.getBuffer()) return Text(part.getBodyData());
  return std::string(raw.getBuffer(), raw.getLength());
}

void LogBody(const char* name, const std::string& body) {
  // Bodies name the parties: never in a delivered build's log.
  if (!IsShipBuild()) IMS_LOG(2, "%s: %s", name, body.c_str());
}

}  // namespace

// ---- conference ----

int SubscribeState::ProcessMsgForNotifyConf(resip::SipMessage* notify) {
  // The subscription type picks the reader: the chat reader hands its result to the messaging
  // handler, the call reader to the call. A type that is neither returns 0 with the body unread.
  if (mType == SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE) {
    if (GetImConfInfoFromXml(notify) < 0) {
      IMS_LOG(1, "%s:%s() failed to get conf call info", GetName(), "ProcessMsgForNotifyConf");
      return kBodyNotRead;
    }
    return 0;
  }
  if (mType == SubscribeSession::TYPE_CALL_CONFERENCE) {
    if (GetConfInfoFromXml(notify) < 0) {
      IMS_LOG(1, "%s:%s() failed to get conf call info", GetName(), "ProcessMsgForNotifyConf");
      const int mno = Mno();
      // For these two operator numbers a body that could not be read is logged and reported as 0,
      // so the caller sees the NOTIFY as handled. Chat conferences have no such exception.
      if (mno == 36 || mno == 13) {
        IMS_LOG(1, "%s: : Ignore parsing error of NOTIFY for conference event", GetName());
        return 0;
      }
      return kBodyNotRead;
    }
  }
  return 0;
}

// Parses a call conference document, fills a ConfSubscribeInfo through updateConfInfo and posts it
// to the call as an event. An explicit Content-Length of 0 is accepted with nothing posted.
int SubscribeState::GetConfInfoFromXml(resip::SipMessage* notify) {
  if (ContentLengthIsZero(*notify)) return 0;
  // A missing Content-Length is refused only for profiles where IsKoreaOperator is true; for
  // others, and without a profile, the body is parsed anyway.
  if (!HasContentLength(*notify) && mUserProfile && mUserProfile->IsKoreaOperator()) {
    return kBodyNotRead;
  }
  XMLNode root;
  // Both checks are needed: well-formed XML with another root would otherwise pass as a conference
  // with empty fields, since missing data is not an error.
  if (!FirstRoot(RawBody(*notify), root) || root.name != "conference-info") {
    IMS_LOG(1, "%s: received malformed conf subscription info", GetName());
    return kBodyNotRead;
  }
  auto info = std::make_unique<ConfSubscribeInfo>();
  info->mName = root.name;
  info->mEntity = Attr(root, "entity");
  info->mState = Attr(root, "state");
  // Without a version the document keeps -1, which the call never takes for a newer one.
  if (root.attributes.count("version")) info->mVersion = VersionOf(root);
  updateConfInfo(info.get(), root);
  // Must follow updateConfInfo, which fills mUsers and writes the count only when the element is
  // present, so -1 still means "not given". A full document listing two distinct users gets 2.
  // Other documents keep -1, because the users they list need not be the whole conference.
  if (info->mState == "full" && info->mConfState.mUserCount == -1) {
    IMS_LOG(2, "%s: received conf subscription info without \"user-count\"", GetName());
    info->mConfState.mUserCount = static_cast<int>(info->mUsers.size());
  }
  Handler* call = mSession ? mSession->CallHandler() : nullptr;
  // Having no call to tell is not a failure of the NOTIFY, so the result is 0; the unique_ptr
  // frees the record.
  if (!call) {
    IMS_LOG(1, "%s: no call to hand the conference info to", GetName());
    return 0;
  }
  // The message holds the only reference: the record goes with it.
  SendEventMessage(
      CreateEventMessage(call, CallSession::EVENT_CONF_SUBSCRIBE_INFO, info.release(), 0, true));
  return 0;
}

// Copies the sections that are present and leaves the rest of the record alone. mValid on the
// state and the description lets the receiver tell a section that was not sent from one that was
// sent empty.
void SubscribeState::updateConfInfo(ConfSubscribeInfo* info, XMLNode& root) {
  if (Has(root, "conference-state")) {
    const XMLNode& state = Child(root, "conference-state");
    info->mConfState.mValid = true;
    // The Has check keeps -1 for a missing count, which GetConfInfoFromXml relies on; reading it
    // unconditionally would turn "not given" into 0.
    if (Has(state, "user-count")) info->mConfState.mUserCount = ChildNumber(state, "user-count");
    info->mConfState.mActive = ChildText(state, "active") == "1";
    info->mConfState.mLocked = ChildText(state, "locked") == "1";
  }
  if (Has(root, "conference-description")) {
    info->mConfDesc.mValid = true;
    updateConfDescription(&info->mConfDesc, root["conference-description"]);
  }
  if (!Has(root, "users")) return;
  // Has has shown that "users" exists. Indexing children may add an empty "user" list to the tree,
  // in which case the loop does not run.
  for (XMLNode& node : root["users"].children["user"]) {
    confUser user;
    updateConfUser(&user, node);
    // Users are keyed by entity: a second entry with the same entity replaces the first, and
    // entries without one share the empty key. The size of this map is what stands in for a
    // missing user count.
    info->mUsers[user.mEntity] = user;
  }
}

// Fills the description from one element. Texts that are absent are set to empty and an absent
// maximum to 0, so a value already in desc does not survive.
void SubscribeState::updateConfDescription(ConferenceDesc* desc, XMLNode& node) {
  desc->mDispText = ChildText(node, "display-text");
  desc->mSubject = ChildText(node, "subject");
  desc->mFreeText = ChildText(node, "free-text");
  desc->mMaxUserCount = ChildNumber(node, "maximum-user-count");
  // Shared by both URI lists, which have the same entry layout. A missing list element leaves the
  // vector as it is.
  auto readUris = [&](const char* name, std::vector<UriType>& list) {
    if (!Has(node, name)) return;
    for (const XMLNode& entry : Children(Child(node, name), "entry")) {
      UriType uri;
      uri.mUri = ChildText(entry, "uri");
      uri.mPurpose = ChildText(entry, "purpose");
      uri.mDispText = ChildText(entry, "display-text");
      uri.mModified = ChildText(entry, "modified");
      // Inserting at the front reverses the document order: entries A, B, C end up as C, B, A.
      list.insert(list.begin(), uri);
    }
  };
  readUris("service-uris", desc->mServiceUris);
  readUris("conf-uris", desc->mConfUris);
}

// Reads one participant and its first endpoint. Without an endpoint the function stops early and
// the leg id keeps its default, which differs from the -1 set when an endpoint has no readable
// "legid=" only if that default does.
void SubscribeState::updateConfUser(confUser* user, XMLNode& node) {
  user->mEntity = Attr(node, "entity");
  user->mState = Attr(node, "state");
  user->mDispText = ChildText(node, "display-text");
  if (!Has(node, "endpoint")) return;
  const XMLNode& ep = Child(node, "endpoint");
  endpoint& e = user->mEndpoint;
  e.mEntity = Attr(ep, "entity");
  // The leg id comes from the endpoint's entity, not the user's, so mEntity of the endpoint has to
  // be set first.
  e.mLegId = LegIdOf(e.mEntity);
  e.mDispText = ChildText(ep, "display-text");
  e.mStatus = ChildText(ep, "status");
  e.mJoiningType = ChildText(ep, "joining-type");
  e.mDisconnectionMethod = ChildText(ep, "disconnection-method");
  e.mCallType = ChildText(ep, "call-type");
  // The nested records are written only when their elements are present; otherwise they keep their
  // defaults.
  if (Has(ep, "disconnection-info")) {
    ReadExecution(Child(ep, "disconnection-info"), e.mDisconnectionInfo.mWhen,
                  e.mDisconnectionInfo.mReason, e.mDisconnectionInfo.mBy);
  }
  if (Has(ep, "media")) {
    const XMLNode& media = Child(ep, "media");
    e.mMedia.mDispText = ChildText(media, "display-text");
    e.mMedia.mType = ChildText(media, "type");
    e.mMedia.mLabel = ChildText(media, "label");
    e.mMedia.mSrcId = ChildText(media, "src-id");
    e.mMedia.mStatus = ChildText(media, "status");
  }
}

// Reads a group-chat conference document, unpacking it first if needed, and gives the record to
// the messaging handler before returning. Malformed XML is an error, while an empty body, a failed
// decompression or a missing handler returns 0.
int SubscribeState::GetImConfInfoFromXml(resip::SipMessage* notify) {
  if (ContentLengthIsZero(*notify)) return 0;
  std::string body = RawBody(*notify);
  if (IsGzip(*notify)) {
    try {
      // Decompress reports bad data by throwing. The catch keeps the exception from leaving the
      // NOTIFY handling and drops this one document.
      body = ZlibUtils::Decompress(body);
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: Zlib failed to uncompress content. No content parsed. Ignore this message.",
              GetName());
      return 0;
    }
  }
  LogBody(GetName(), body);
  XMLNode root;
  if (!FirstRoot(body, root) || root.name != "conference-info") {
    IMS_LOG(1, "%s: received malformed conf subscription info", GetName());
    return kBodyNotRead;
  }
  auto info = std::make_unique<ImConfSubscribeInfo>();
  info->mName = root.name;
  info->mEntity = Attr(root, "entity");
  info->mState = Attr(root, "state");
  // A document without a version gets 0 here, unlike the call conference, where the attribute is
  // looked up first and a missing one leaves the default.
  info->mVersion = VersionOf(root);
  updateGroupChatInfo(info.get(), root);
  Handler* im = mSession ? mSession->ImHandler() : nullptr;
  if (!im) {
    IMS_LOG(1, "%s: no chat to hand the conference info to", GetName());
    return 0;
  }
  // Handed over at once, on this thread: the record goes with the message.
  std::unique_ptr<EventMessage> message(
      CreateEventMessage(im, IMSession::EVENT_GROUP_CHAT_SUBSCRIBE_INFO, info.release(), 0, true));
  // The handler runs inside this call, so whatever it does is finished before the caller sees the
  // result. The message is freed on return and must not be kept by pointer.
  if (message) im->HandleEvent(*message);
  return 0;
}

// Fills the chat conference record. The subject, the roles and the display names are read only
// when the operator number is 9; for others those fields stay at their defaults even if the
// document has them.
void SubscribeState::updateGroupChatInfo(ImConfSubscribeInfo* info, XMLNode& root) {
  const bool mno9 = Mno() == 9;
  if (Has(root, "conference-description")) {
    const XMLNode& desc = Child(root, "conference-description");
    info->mConfDesc.mMaxUserCount = ChildNumber(desc, "maximum-user-count");
    if (mno9) info->mConfDesc.mSubject = ChildText(desc, "subject");
  }
  if (Has(root, "conference-state")) {
    const XMLNode& state = Child(root, "conference-state");
    // A state section without "user-count" gives 0 here, not a "not given" mark as in the call
    // conference.
    info->mConfState.mUserCount = ChildNumber(state, "user-count");
    info->mConfState.mActive = ChildText(state, "active") == "true";
  }
  if (!Has(root, "users")) return;
  // Participants are appended in document order and not merged by entity, so a repeated entity
  // appears twice.
  for (const XMLNode& user : Children(Child(root, "users"), "user")) {
    info->mUsers.push_back(ReadImConfUser(user, mno9));
  }
}

// ---- group list and group info ----

int SubscribeState::GetGroupInfoFromXml(resip::SipMessage* notify) {
  // Handles the "groupinfo" and "grouplist" packages and then the end of the subscription. The
  // state is read first because both the empty and the filled NOTIFY need it. The session must be
  // set before this runs, as results go straight to it.
  const std::string state = SubscriptionState(*notify);
  // A NOTIFY without a body can still end the subscription, so the state is checked before
  // returning.
  if (ContentLengthIsZero(*notify)) {
    IMS_LOG(2, "%s: Empty contents.", GetName());
    if (state == "terminated") {
      IMS_LOG(2, "%s: State:terminated", GetName());
      mSession->OnTerminated();
    }
    return 0;
  }
  IMS_LOG(2, "%s:%s() stateValue:%s", GetName(), "GetGroupInfoFromXml", state.c_str());
  resip::Mime type;
  const resiputils::HeaderRead typed = ContentType(*notify, type);
  if (typed == resiputils::HeaderRead::Unreadable) {
    // A body of a type that cannot be read is refused like a body that does not parse.
    IMS_LOG(1, "%s: Content-Type does not parse", GetName());
    return kBodyNotRead;
  }
  // The type is only logged; the Event package decides how the body is read. A NOTIFY without
  // Content-Type is therefore still processed.
  if (typed == resiputils::HeaderRead::Read) {
    IMS_LOG(2, "%s:%s(): Content-Type: %s/%s", GetName(), "GetGroupInfoFromXml",
            type.type().c_str(), type.subType().c_str());
  }
  std::string body = RawBody(*notify);
  if (IsGzip(*notify)) {
    try {
      body = ZlibUtils::Decompress(body);
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: Zlib failed to uncompress content. No content parsed. Ignore this message.",
              GetName());
      return 0;
    }
  }
  LogBody(GetName(), body);
  XMLNode root;
  // The outcome is kept rather than acted on, because a failed parse matters only for the two
  // packages read below. For another package the body is ignored and the state is still handled.
  const bool parsed = FirstRoot(body, root);
  std::string package;
  try {
    package = NotifyPackage(*notify);
  } catch (const std::exception&) {
  }
  // If the package could not be read the string is empty, neither branch applies, and only the
  // subscription state is processed.
  if (package == "groupinfo" || package == "grouplist") {
    if (!parsed || root.name != "conference-info") {
      IMS_LOG(1, "%s: received malformed conf subscription info", GetName());
      return kBodyNotRead;
    }
    if (package == "groupinfo") {
      ImGroupInfoSubscribeInfo info;
      info.mEntity = Attr(root, "entity");
      updateGroupChatInfo(info, root);
      IMS_LOG(2, "%s: #Group list size = %d", GetName(), static_cast<int>(info.mInfo.mUsers.size()));
      // The record is a local of this block, so its address is good only during OnNotify; a
      // receiver must copy what it wants to keep.
      mSession->OnNotify(&info);
    } else {
      ImGroupListSubscribeInfo info;
      info.mName = root.name;
      info.mEntity = Attr(root, "entity");
      info.mState = Attr(root, "state");
      updateGroupChatList(info, root);
      IMS_LOG(2, "%s: #Group list size = %d", GetName(), static_cast<int>(info.mGroups.size()));
      mSession->OnNotify(&info);
    }
    IMS_LOG(2, "%s:%s(): Notify Sent", GetName(), "GetGroupInfoFromXml");
  }
  // Checked after OnNotify, so a final NOTIFY delivers its data before the session hears that the
  // subscription ended. States other than "terminated" change nothing here.
  if (state == "terminated") {
    IMS_LOG(2, "%s: State:terminated", GetName());
    mSession->OnTerminated();
  } else if (state == "active") {
    IMS_LOG(2, "%s: State:active", GetName());
  }
  return 0;
}

// Fills the list of groups. Without "conference-list" the record stays as the caller made it;
// without "grouplist" only the version is set.
void SubscribeState::updateGroupChatList(ImGroupListSubscribeInfo& info, XMLNode& root) {
  if (!Has(root, "conference-list")) return;
  const XMLNode& list = Child(root, "conference-list");
  // The version is an attribute of the "grouplist-ver" element, not of the list. If that element
  // is missing, Child gives NULL_NODE and the version reads as 0.
  info.mVersion = VersionOf(Child(list, "grouplist-ver"));
  if (!Has(list, "grouplist")) return;
  const XMLNode& groups = Child(list, "grouplist");
  // Only the exact text "true" marks the list as an increase; a missing attribute counts as false.
  info.mIncrease = Attr(groups, "increase") == "true";
  for (const XMLNode& group : Children(groups, "group-info")) {
    ImGroupChat chat;
    chat.mMethod = Attr(group, "method");
    chat.mEntity = Attr(group, "entity");
    chat.mConversationId = ChildText(group, "conversationid");
    chat.mName = ChildText(group, "name");
    info.mGroups.push_back(chat);
  }
}

// The overload for one group's info. The user agent handle comes from this state, not from the
// document.
void SubscribeState::updateGroupChatInfo(ImGroupInfoSubscribeInfo& info, XMLNode& root) {
  info.mInfo.mUaHandle = mHandle;
  info.mInfo.mState = Attr(root, "state");
  if (Has(root, "conference-description")) {
    const XMLNode& desc = Child(root, "conference-description");
    info.mInfo.mSubject = ChildText(desc, "subject");
    info.mInfo.mMaxUserCount = ChildNumber(desc, "maximum-user-count");
  }
  if (!Has(root, "users")) return;
  for (const XMLNode& user : Children(Child(root, "users"), "user")) {
    // Roles and display names are asked for whatever the operator, unlike in the chat conference
    // overload.
    info.mInfo.mUsers.push_back(ReadImConfUser(user, true));
  }
}

// ---- presence ----

int SubscribeState::GetPresenceInfoFromXml(resip::SipMessage* notify) {
  // Collects contacts in info from a single presence document or a resource list, passes them to
  // the session in one OnNotify, then reports a terminated state. Every kBodyNotRead return comes
  // before OnNotify, so a refused body delivers none of its contacts. The session must be set
  // beforehand.
  std::string reason;
  const std::string state = SubscriptionState(*notify, &reason);
  if (ContentLengthIsZero(*notify)) {
    IMS_LOG(2, "%s: Empty contents.", GetName());
    if (state == "terminated") {
      IMS_LOG(2, "%s: State:terminated", GetName());
      mSession->OnTerminated();
    }
    return 0;
  }
  IMS_LOG(2, "%s:%s() stateValue:%s", GetName(), "GetPresenceInfoFromXml", state.c_str());
  resip::Mime type;
  const resiputils::HeaderRead read = ContentType(*notify, type);
  if (read == resiputils::HeaderRead::Unreadable) {
    IMS_LOG(1, "%s: Content-Type does not parse", GetName());
    return kBodyNotRead;
  }
  // With no Content-Type neither branch below is taken: no contact is built and OnNotify is
  // skipped, but the subscription state is still handled.
  const bool typed = read == resiputils::HeaderRead::Read;
  if (typed) {
    IMS_LOG(2, "%s:%s(): Content-Type: %s/%s", GetName(), "GetPresenceInfoFromXml",
            type.type().c_str(), type.subType().c_str());
  }
  std::string body = RawBody(*notify);
  if (IsGzip(*notify)) {
    try {
      body = ZlibUtils::Decompress(body);
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: Zlib failed to uncompress content. No content parsed. Ignore this message.",
              GetName());
      return 0;
    }
    // The level is tested first so the body is not split into lines that would not be logged. As
    // bodies name the parties, a delivered build skips it.
    if (!IsShipBuild() && CurrentLogLevel() >= 2) {
      std::istringstream lines(body);
      std::string line;
      while (std::getline(lines, line)) IMS_LOG(2, "%s", line.c_str());
    }
  }
  NewPresenceInfo info(mHandle, mSession->GetSubscriptionId());
  // Maps a Content-ID to a position in info.mContacts. The list part fills it and the document
  // parts look themselves up in it. Positions stay right while the vector grows, where pointers to
  // its elements would not.
  std::map<std::string, int> index;
  if (typed && type == kPidf) {
    // The field value points at the bytes of body, so body must stay alive and unchanged for as
    // long as pidf is used.
    PidfContents pidf(resip::HeaderFieldValue(body.data(), static_cast<unsigned>(body.size())),
                      type);
    auto contact = std::make_unique<ContactInfo>();
    try {
      if (notify->exists(resip::h_From)) {
        // A first value only: once the document is read, its entity replaces this address, and a
        // tuple's contact may replace that. A From that does not parse just leaves it empty.
        contact->mUri = Text(resip::Data::from(notify->header(resip::h_From).uri()));
      }
    } catch (const std::exception&) {
    }
    // A single document has no list to carry the contact's state, so state and reason come from
    // the Subscription-State header; in a list they come from the "instance" attributes.
    contact->mState = state;
    contact->mReason = reason;
    if (!IsShipBuild()) {
      IMS_LOG(2, "individual Subscribe uri:%s, state:%s, reason:%s", contact->mUri.c_str(),
              state.c_str(), reason.c_str());
    }
    // This document is built from the body alone and has no Content-ID, so its reader looks up the
    // empty key. Entering that key before the push makes size(), here 0, the position the contact
    // is about to take.
    index[""] = static_cast<int>(info.mContacts.size());
    info.mContacts.push_back(std::move(contact));
    if (GetPresenceInfoFromPidfXml(&info, index, &pidf, body) < 0) return kBodyNotRead;
  } else if (typed && type == kMultipartRelated) {
    const resip::Data text(body.data(), body.size());
    std::unique_ptr<resip::Contents> contents(resip::Contents::createContents(type, text));
    // The factory returns a base pointer, and the cast gives null if the object is not a
    // multipart. The check below covers that case together with a body that does not parse.
    auto* multipart = dynamic_cast<resip::MultipartMixedContents*>(contents.get());
    // A list body that does not parse is refused like a presence document that is not well
    // formed.
    if (!multipart || !multipart->isWellFormed()) {
      IMS_LOG(1, "%s: multipart body does not parse", GetName());
      return kBodyNotRead;
    }
    // The const cast selects the read-only parts() overload.
    const resip::MultipartMixedContents::Parts& parts =
        static_cast<const resip::MultipartMixedContents*>(multipart)->parts();
    const std::string boundary =
        type.exists(resip::p_boundary) ? Text(type.param(resip::p_boundary)) : std::string();
    IMS_LOG(2, "%s: content type = %s, number of subcontents =%d", GetName(), boundary.c_str(),
            static_cast<int>(parts.size()));
    // Parts are handled in the order received, so the list part has to come before the documents
    // it names: their ids are not in the index until it has been read.
    for (resip::Contents* part : parts) {
      if (!part) continue;
      // The try covers one part, so unreadable headers cost that part alone and the loop goes on
      // with the next.
      try {
        const resip::Mime* readType = resiputils::ContentTypeOf(*part);
        if (!readType) {
          IMS_LOG(1, "%s: a part's Content-Type does not parse; skipped", GetName());
          continue;
        }
        const resip::Mime& partType = *readType;
        IMS_LOG(2, "%s:%s(): Content-Type: %s/%s", GetName(), "GetPresenceInfoFromXml",
                partType.type().c_str(), partType.subType().c_str());
        if (partType == kRlmi) {
          GetPresenceInfoFromRlmiXml(info, index, part);
        } else if (partType == kPidfDiff || partType == kPidf) {
          // A copy of the part's headers and raw text, parsed by the copy alone: reading the
          // part's own Content-ID would parse the part and throw for a broken document.
          PidfContents pidf(*part, partType);
          const std::string partText = RawText(*part);
          if (pidf.exists(resip::h_ContentID)) IMS_LOG(2, "%s: Content-ID present", GetName());
          // A document that is not well formed refuses the whole NOTIFY, including contacts
          // already gathered, unlike a part with bad headers, which is skipped.
          if (GetPresenceInfoFromPidfXml(&info, index, &pidf, partText) < 0) return kBodyNotRead;
        }
      } catch (const resip::BaseException&) {
        IMS_LOG(1, "%s: a part's headers do not parse; skipped", GetName());
      }
    }
  }
  IMS_LOG(2, "%s: #contacts = %d", GetName(), static_cast<int>(info.mContacts.size()));
  // The session is called only when there is something to tell; an empty or unreadable list
  // results in no OnNotify.
  if (!info.mContacts.empty()) {
    mSession->OnNotify(&info);
    IMS_LOG(2, "%s:%s(): Notify Sent", GetName(), "GetPresenceInfoFromXml");
  }
  // Comes after OnNotify, so contacts sent in the last NOTIFY arrive before the end of the
  // subscription is reported.
  if (state == "terminated") {
    IMS_LOG(2, "%s: State:terminated", GetName());
    mSession->OnTerminated();
  } else if (state == "active") {
    IMS_LOG(2, "%s: State:active", GetName());
  }
  return 0;
}

// Adds one contact for each resource that has an instance and records where its document belongs.
// A list that does not parse returns 0, not an error, so the remaining parts are still read.
int SubscribeState::GetPresenceInfoFromRlmiXml(NewPresenceInfo& info,
                                               std::map<std::string, int>& index,
                                               resip::Contents* part) {
  if (!part) return 0;
  XMLNode list;
  if (!FirstRoot(RawText(*part), list)) return 0;
  for (const XMLNode& resource : Children(list, "resource")) {
    const std::string uri = Attr(resource, "uri");
    // Without an instance there is neither a state nor a document id, so the resource produces no
    // contact.
    if (!Has(resource, "instance")) {
      IMS_LOG(2, "%s: no instance", GetName());
      if (!IsShipBuild()) IMS_LOG(2, "resource uri = %s:no instance", uri.c_str());
      continue;
    }
    if (!IsShipBuild()) IMS_LOG(2, "resource uri = %s:found instance", uri.c_str());
    // Only the first instance is used, so a resource with several still gives one contact.
    const XMLNode& instance = Child(resource, "instance");
    auto contact = std::make_unique<ContactInfo>();
    contact->mUri = uri;
    contact->mState = Attr(instance, "state");
    contact->mReason = Attr(instance, "reason");
    IMS_LOG(2, "%s: subscriptionState = %s:reason = %s", GetName(), contact->mState.c_str(),
            contact->mReason.c_str());
    // Looked up directly, since Attr would turn a missing "cid" into an empty key in the index. A
    // contact without one is still added, with just the list's URI, state and reason.
    const auto cid = instance.attributes.find("cid");
    if (cid != instance.attributes.end()) {
      // Must be done before the push. With two contacts already stored, a cid "abc" is mapped to
      // 2, the place the new contact then takes. If a cid repeats, the later contact holds it.
      index[cid->second] = static_cast<int>(info.mContacts.size());
      IMS_LOG(2, "%s: CID mapped = %s", GetName(), cid->second.c_str());
    }
    info.mContacts.push_back(std::move(contact));
  }
  return 0;
}

// Puts one presence document into the contact its Content-ID leads to: first the URI, then one
// service for each tuple. Fails only when the document is not well formed.
int SubscribeState::GetPresenceInfoFromPidfXml(NewPresenceInfo* info,
                                               std::map<std::string, int>& index,
                                               PidfContents* pidf, std::string text) {
  if (!pidf->isWellFormed()) {
    IMS_LOG(2, "Is Wellformed: false");
    return kBodyNotRead;
  }
  IMS_LOG(2, "%s: Is Wellformed: true", GetName());
  pidf->toString();
  // The document is flattened into text keys. "tuple:id" occurs once per tuple, so equal_range
  // collects all ids; the values of a tuple "t1" sit under keys such as "tuple:t1:status:basic".
  const auto& tree = pidf->mExtensions;
  std::vector<std::string> tuples;
  for (auto range = tree.equal_range("tuple:id"); range.first != range.second; ++range.first) {
    tuples.push_back(range.first->second);
  }
  IMS_LOG(2, "%s: tuple id count = %d", GetName(), static_cast<int>(tuples.size()));
  const std::string entity = xmlparser::GetValue(tree, "entity");
  if (!IsShipBuild()) IMS_LOG(2, "%s: Entity = %s", GetName(), entity.c_str());
  std::string contentId;
  if (pidf->exists(resip::h_ContentID)) {
    contentId = Text(pidf->header(resip::h_ContentID).value());
    // The header wraps the id in angle brackets and the list's cid does not: "<a@b>" becomes "a@b"
    // so that the two match. The size test keeps front(), back() and size() - 2 valid for an empty
    // or one-character value.
    if (contentId.size() >= 2 && contentId.front() == '<' && contentId.back() == '>') {
      contentId = contentId.substr(1, contentId.size() - 2);
    }
  }
  IMS_LOG(2, "%s: ContentId = [%s]", GetName(), contentId.c_str());
  IMS_LOG(2, "%s: ContentId.count = %d", GetName(), static_cast<int>(index.count(contentId)));
  auto found = index.find(contentId);
  if (found == index.end()) found = index.emplace(contentId, 0).first;
  const int position = found->second;
  // An id not in the index has just been entered with position 0. If no contact exists yet, even 0
  // is out of range, and the document is dropped with a result of 0 instead of indexing an empty
  // vector.
  if (position < 0 || static_cast<size_t>(position) >= info->mContacts.size()) return 0;
  ContactInfo& contact = *info->mContacts[static_cast<size_t>(position)];
  contact.mUri = entity;
  // The full text is kept for operator number 3 alone; for others the field is cleared, so
  // receivers cannot count on it.
  contact.mDocument = Mno() == 3 ? text : std::string();
  for (const std::string& id : tuples) {
    const std::string p = "tuple:" + id + ":";
    // A tuple's contact takes precedence over the document's entity. When several tuples have one,
    // the last in the order of the ids wins.
    if (tree.count(p + "contact")) {
      contact.mUri = xmlparser::GetValue(tree, p + "contact");
      if (!IsShipBuild()) {
        IMS_LOG(2, "%s:%s(): contact: %s", GetName(), "GetPresenceInfoFromPidfXml",
                contact.mUri.c_str());
      }
    }
    auto service = std::make_unique<PresenceServiceStatus>();
    service->mServiceId = xmlparser::GetValue(tree, p + "service-description:service-id");
    service->mVersion = xmlparser::GetValue(tree, p + "service-description:version");
    service->mBasicStatus = xmlparser::GetValue(tree, p + "status:basic");
    IMS_LOG(2, "%s: service %s version %s status %s", GetName(), service->mServiceId.c_str(),
            service->mVersion.c_str(), service->mBasicStatus.c_str());
    // Each capability is listed only on an exact match: "true" for audio and video, "full" for
    // duplex. A missing key or another value adds nothing.
    if (xmlparser::GetValue(tree, p + "servcaps:audio") == "true") {
      service->mCapabilities.push_back("audio");
    }
    if (xmlparser::GetValue(tree, p + "servcaps:video") == "true") {
      service->mCapabilities.push_back("video");
    }
    if (xmlparser::GetValue(tree, p + "servcaps:duplex:supported") == "full") {
      service->mCapabilities.push_back("duplex");
    }
    // Services are appended, so a second document that leads to the same contact adds to its
    // services while replacing its URI.
    contact.mServices.push_back(std::move(service));
  }
  IMS_LOG(2, "%s: Successfully populated", GetName());
  return 0;
}
