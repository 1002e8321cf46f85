/*
 * Sorts received SIP messages. HandleEvent takes a message out of its event and passes it to
 * RouteEvent, which hands it to the handlers registered for its dialog or, for a request outside a
 * dialog, picks a service by Accept-Contact, P-Asserted-Service and then Content-Type. Requests
 * that find no taker are answered with 481 or 415, unreadable ones with 400. The message travels
 * as a reference to one unique_ptr, and whichever step consumes it leaves that pointer empty, so
 * later steps must not touch it. Dialogs and remembered INVITEs share one key, Call-ID plus remote
 * tag; InstallServiceLinks must run before a service can be found.
 */
#include "ua/OutOfTransManager.h"

#include <atomic>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "msgcreator/MessageMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Tuple.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/ElapsedRealTime.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/SipError.h"
#include "runtime/StringUtil.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "ua/BaseDialog.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"
#include "ua/VoiceEngineLink.h"

namespace {

// The carrier whose device runs a SIP client of its own beside this one.
constexpr int kHostClientMno = 3;

// These identifiers are written with their colons already escaped, the form ReplaceColons
// produces. Whoever compares them lower-cases both sides first, because "%3A" and "%3a" mean the
// same.
const char* const kCpmSession = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session";
const char* const kCpmFileTransfer = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer";
const char* const kCpmPagerMessage = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.msg";
const char* const kCpmLargeMessage = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.largemsg";
const char* const kCpmDeferred = "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.deferred";
const char* const kGsmaServicePrefix = "urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma";
// Entry of the image share application in the profile's feature-tag table.
constexpr unsigned kImageShareFeature = 17;

// Built on first use and deliberately left on the heap, so the reference stays valid even while
// static objects are being destroyed at exit.
const resip::ExtensionHeader& AssertedServiceHeader() {
  static const resip::ExtensionHeader& header = *new resip::ExtensionHeader("P-Asserted-Service");
  return header;
}

// Copies by length, so the text need not end in a zero byte.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// A response has no method of its own, so the name comes from its CSeq, and for a method the stack
// does not know, from the name as it was received. Without a CSeq the result is empty.
std::string MethodText(const resip::SipMessage& msg) {
  if (msg.isRequest()) return Text(msg.methodStr());
  if (!msg.exists(resip::h_CSeq)) return std::string();
  const resip::CSeqCategory& cseq = msg.header(resip::h_CSeq);
  return Text(cseq.method() == resip::UNKNOWN ? cseq.unknownMethodName()
                                              : resip::getMethodName(cseq.method()));
}

// UNKNOWN stands both for a missing CSeq and for a method the stack does not know. Callers here
// only test for particular methods, so both cases fall through alike.
resip::MethodTypes CSeqMethod(const resip::SipMessage& msg) {
  return msg.exists(resip::h_CSeq) ? msg.header(resip::h_CSeq).method() : resip::UNKNOWN;
}

// A parameter of a feature-tag value by its name; absent gives false.
bool FeatureParam(const resip::NameAddr& value, const char* name, std::string& out) {
  // The braces matter: with parentheses the line would declare a function instead of a variable.
  // When the parameter is absent, out keeps its old content.
  const resip::ExtensionParameter param{resip::Data(name)};
  if (!value.exists(param)) return false;
  out = Text(value.param(param));
  return true;
}

// Guards the two variables below, which InstallServiceLinks replaces together.
std::mutex gLinksLock;
std::function<Handler*(OutOfTransManager::Service)> gServiceHandlers;
std::vector<resip::Mime> gConfirmationTypes;

// Turns "urn:urn-7:x" into "urn%3Aurn-7%3Ax". Text that is already escaped holds no colon and
// passes unchanged, so applying it twice does no harm.
std::string ReplaceColons(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == ':') {
      escaped += "%3A";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

// A later call replaces both the handler lookup and the confirmation types, and an empty function
// switches the lookup off.
void OutOfTransManager::InstallServiceLinks(std::function<Handler*(Service)> handlers,
                                            std::vector<resip::Mime> confirmationTypes) {
  std::lock_guard<std::mutex> g(gLinksLock);
  gServiceHandlers = std::move(handlers);
  gConfirmationTypes = std::move(confirmationTypes);
}

// Null when no lookup is installed or it knows no handler for the service. Callers have to expect
// that; Deliver drops the message for a null target.
Handler* OutOfTransManager::ServiceHandler(Service service) {
  std::function<Handler*(Service)> handlers;
  {
    std::lock_guard<std::mutex> g(gLinksLock);
    // Copied under the lock but called after it is released: the mutex is not recursive, so a
    // lookup that came back into this class would otherwise deadlock.
    handlers = gServiceHandlers;
  }
  Handler* handler = handlers ? handlers(service) : nullptr;
  if (!handler) IMS_LOG(1, "%s: no manager for service %d", METHOD_NAME, static_cast<int>(service));
  return handler;
}

// With no types installed the answer is false, and FindHandlerByAcceptContact then treats the
// request as ordinary messaging.
bool OutOfTransManager::IsConfirmationType(const resip::Mime& type) {
  std::lock_guard<std::mutex> g(gLinksLock);
  for (const resip::Mime& confirmation : gConfirmationTypes) {
    if (type == confirmation) return true;
  }
  return false;
}

namespace {
// Instances alive; counted because tests make their own besides the root's.
std::atomic<int> gLiveRouters{0};
}  // namespace

// The prefixes are the fixed beginnings of the access-network text; GeneratePani picks one by
// radio technology and appends the cell's numbers to it.
OutOfTransManager::OutOfTransManager(ZelIms* root)
    : BaseManager(root),
      mEutranFddPrefix("3GPP-E-UTRAN-FDD;utran-cell-id-3gpp="),
      mEutranTddPrefix("3GPP-E-UTRAN-TDD;utran-cell-id-3gpp="),
      mUtranFddPrefix("3GPP-UTRAN-FDD;utran-cell-id-3gpp="),
      mGeranPrefix("3GPP-GERAN;cgi-3gpp="),
      mHrpdPrefix("3GPP2-1X-HRPD;ci-3gpp2=") {
  // Every new request is offered here last, so the selector gives it to this manager.
  ClaimNewRequests();
  ++gLiveRouters;
}

// The counter is atomic, so this may be asked from any thread without a lock. The answer describes
// only the moment of the call.
bool OutOfTransManager::Alive() { return gLiveRouters.load() > 0; }

OutOfTransManager::~OutOfTransManager() { --gLiveRouters; }

// The Content-Types named in the Accept header of a 415, in this order. Keep the list in step with
// the types RouteMessageRequest has a branch for.
const std::vector<resip::Mime>& OutOfTransManager::SupportedMessageTypes() {
  static const std::vector<resip::Mime>& types = *new std::vector<resip::Mime>{
      resip::Mime("application", "vnd.3gpp.sms"),
      resip::Mime("application", "vnd.3gpp2.sms"),
      resip::Mime("message", "cpim"),
  };
  return types;
}

// Returns true for both SIP events even when the payload held no message, so they never reach the
// base class.
bool OutOfTransManager::HandleEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_SIP_MESSAGE: {
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      std::unique_ptr<resip::SipMessage> msg = MoveSipMessage(payload);
      if (!msg) return true;
      try {
        RouteEvent(msg);
      } catch (const resip::BaseException& e) {
        // A header the routing had to read does not parse: the peer is told so.
        IMS_LOG(1, "%s: message does not parse (%s)", GetName(), e.name());
        // The message is still here only if the failure came before it was handed on. Once a
        // handler or SendOutOfDialogResponse has taken it, msg is null and no second answer goes
        // out.
        if (msg) AnswerBadRequest(std::move(msg));
      }
      return true;
    }
    // Parsing has already failed for this one, so routing is not attempted.
    case EVENT_MALFORMED_SIP_MESSAGE: {
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      AnswerBadRequest(MoveSipMessage(payload));
      return true;
    }
    default:
      return BaseManager::HandleEvent(message);
  }
}


// ---- dialog registry ----

OutOfTransManager::DialogKey OutOfTransManager::KeyOf(BaseDialog& dialog) {
  // The tag is the peer's. In a request from the peer it stands in From, which is why
  // FindDialogHandler looks there first.
  return {dialog.GetCallId().value().str(), dialog.GetRemoteTag().str()};
}

// Several handlers may share one dialog, and registering the same one again changes nothing. The
// remote tag must already be known, since it is part of the key.
void OutOfTransManager::RegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  if (!handler || !dialog) return;
  IMS_LOG(2, "%s: %s %s", METHOD_NAME, dialog->GetRemoteTag().c_str(),
          dialog->GetCallId().value().c_str());
  const DialogKey key = KeyOf(*dialog);
  mDialogHandlers[key].insert(handler);
  // From now on the dialog itself takes its CANCEL.
  for (auto it = mPendingOffers.begin(); it != mPendingOffers.end();) {
    // Erasing yields the next entry, so the iterator advances only past entries that stay. A
    // repeated INVITE can have left several entries for one key, hence no early exit.
    it = it->key == key ? mPendingOffers.erase(it) : it + 1;
  }
}

// Notes which handler got an INVITE, so that a CANCEL arriving before RegisterDialogHandler still
// finds it. Without a From tag there is no key and nothing is noted.
void OutOfTransManager::RememberOffer(const resip::SipMessage& invite, Handler* target) {
  const resip::NameAddr& from = invite.header(resip::h_From);
  if (!from.exists(resip::p_tag)) return;
  const long long now = ElapsedRealTime();
  // Entries are appended in time order, so the oldest are at the front. Dropping continues until
  // there is room for one more, which keeps the queue at kMaxOffers or fewer after the push.
  while (!mPendingOffers.empty() && (mPendingOffers.size() >= kMaxOffers ||
                                     now - mPendingOffers.front().at > kOfferGapMs)) {
    mPendingOffers.pop_front();
  }
  const DialogKey key{Text(invite.header(resip::h_CallID).value()), Text(from.param(resip::p_tag))};
  mPendingOffers.push_back({key, target, now});
}

// A CANCEL repeats the Call-ID and From tag of its INVITE, so the same key fits both. Null means
// no recent INVITE was noted, or its dialog has been registered since.
Handler* OutOfTransManager::OfferedTo(const resip::SipMessage& cancel) {
  const resip::NameAddr& from = cancel.header(resip::h_From);
  if (!from.exists(resip::p_tag)) return nullptr;
  const DialogKey key{Text(cancel.header(resip::h_CallID).value()), Text(from.param(resip::p_tag))};
  const long long now = ElapsedRealTime();
  for (const PendingOffer& offer : mPendingOffers) {
    // The age is checked again here because old entries are only dropped when another INVITE is
    // remembered. The entry stays, so a repeated CANCEL reaches the same handler.
    if (offer.key == key && now - offer.at <= kOfferGapMs) return offer.handler;
  }
  return nullptr;
}

// The key is worked out afresh from the dialog, so its Call-ID and remote tag must be the same as
// at registration, or the entry is not found and remains.
void OutOfTransManager::UnRegisterDialogHandler(Handler* handler, BaseDialog* dialog) {
  if (!handler || !dialog) return;
  IMS_LOG(2, "%s: %s %s", METHOD_NAME, dialog->GetRemoteTag().c_str(),
          dialog->GetCallId().value().c_str());
  auto it = mDialogHandlers.find(KeyOf(*dialog));
  if (it == mDialogHandlers.end()) {
    IMS_LOG(1, "%s: Dialog not reigsetered", METHOD_NAME);
    return;
  }
  it->second.erase(handler);
  // The last handler takes the key with it, so ended dialogs do not pile up in the map.
  if (it->second.empty()) mDialogHandlers.erase(it);
}

bool OutOfTransManager::HasDialogHandler(Handler* handler, BaseDialog* dialog) const {
  if (!handler || !dialog) return false;
  auto it = mDialogHandlers.find(KeyOf(*dialog));
  return it != mDialogHandlers.end() && it->second.count(handler) != 0;
}

bool OutOfTransManager::FindDialogHandler(const resip::SipMessage& msg,
                                          std::set<Handler*>& handlers) {
  // Reading these headers throws when they do not parse; HandleEvent catches that and answers 400.
  // The caller's set is written only when true is returned.
  const std::string callId = Text(msg.header(resip::h_CallID).value());
  const resip::NameAddr& from = msg.header(resip::h_From);
  const std::string fromTag = from.exists(resip::p_tag) ? Text(from.param(resip::p_tag)) : "";
  if (callId.empty() || fromTag.empty()) {
    IMS_LOG(1, "%s: CallID or RemoteTag is empty", METHOD_NAME);
    return false;
  }
  // Taken from CSeq rather than the request line, so that a response is judged by the request it
  // answers.
  const resip::MethodTypes method = CSeqMethod(msg);
  if (method == resip::OPTIONS) {
    IMS_LOG(2, "%s: OPTIONS is always out of dialog", METHOD_NAME);
    return false;
  }
  auto found = mDialogHandlers.find({callId, fromTag});
  if (found != mDialogHandlers.end() && !found->second.empty()) {
    // A copy, so that RouteEvent's loop does not depend on the registry's own set.
    handlers = found->second;
    return true;
  }
  // A NOTIFY or BYE, or an answer to one, may carry the dialog's tags the other way round.
  if (method == resip::NOTIFY || method == resip::BYE) {
    // Suppose a dialog is stored under Call-ID c1 and remote tag r. The answer to a BYE sent from
    // this side has the local tag in From and r in To, so the first lookup misses and this one,
    // with r, succeeds.
    const resip::NameAddr& to = msg.header(resip::h_To);
    const std::string toTag = to.exists(resip::p_tag) ? Text(to.param(resip::p_tag)) : "";
    if (!toTag.empty()) {
      found = mDialogHandlers.find({callId, toTag});
      if (found != mDialogHandlers.end() && !found->second.empty()) {
        handlers = found->second;
        return true;
      }
    }
  }
  IMS_LOG(1, "%s: Handler not found.", METHOD_NAME);
  return false;
}

// ---- routing ----

void OutOfTransManager::Deliver(Handler* target, int event,
                                std::unique_ptr<resip::SipMessage>& msg) {
  // Without a target the message ends here and the peer gets no answer. Either way msg is empty on
  // return.
  if (!target) {
    msg.reset();
    return;
  }
  std::unique_ptr<Object> payload(new UniquePtrData<resip::SipMessage>(std::move(msg)));
  SendEventMessage(CreateEventMessageUptr(target, event, std::move(payload), 0));
}

ImsUserProfile* OutOfTransManager::ProfileOfSource(const resip::SipMessage& msg) {
  // Falls back to the global instance when this manager was made without a root.
  ZelIms* root = mRoot ? mRoot : ZelIms::GetInstance();
  UserAgentManager* ua = root->GetUserAgentManager();
  return ua ? ua->GetUserProfile(msg.getSource(), "") : nullptr;
}

// On a normal return msg is empty, whichever branch ran. It can still hold the message only when a
// header threw before it was handed on.
void OutOfTransManager::RouteEvent(std::unique_ptr<resip::SipMessage>& msg) {
  IMS_LOG(2, "%s::%s()", GetName(), "RouteEvent");
  std::set<Handler*> handlers;
  if (FindDialogHandler(*msg, handlers)) {
    // The last handler takes the message itself: a message of one dialog is not copied.
    size_t left = handlers.size();
    // With three handlers left runs 2, 1, 0: the first two get clones and the third the original.
    for (Handler* handler : handlers) {
      IMS_LOG(2, "OutOfTansManager Route SIP Msg to %s", handler->GetName());
      if (--left == 0) {
        // As a copy would, it no longer counts against its connection's receive budget.
        msg->chargeReceive(nullptr, 0);
        Deliver(handler, EVENT_SIP_MESSAGE, msg);
        break;
      }
      std::unique_ptr<resip::SipMessage> copy(msg->clone());
      Deliver(handler, EVENT_SIP_MESSAGE, copy);
    }
    msg.reset();
    return;
  }
  IMS_LOG(2, "%s() Out of Dialog msg", "RouteEvent");
  // Only requests go further. A response that belongs to no known dialog has nobody waiting for it
  // here and needs no answer, so it is just dropped.
  if (msg->isRequest()) {
    HandleOutOfDialogRequest(msg);
  } else if (msg->isResponse()) {
    IMS_LOG(2, "%s::%s() SIP resp %s %d, ignored", GetName(), "RouteEvent",
            MethodText(*msg).c_str(), msg->header(resip::h_StatusLine).statusCode());
    msg.reset();
  } else {
    msg.reset();
  }
}

void OutOfTransManager::HandleOutOfDialogRequest(std::unique_ptr<resip::SipMessage>& request) {
  IMS_LOG(4, "%s: %s", METHOD_NAME, MethodText(*request).c_str());
  switch (request->method()) {
    case resip::MESSAGE:
      // Has to run before routing, which moves the message away and would leave request.get()
      // null. The result is ignored: the request is routed whether or not the access-network text
      // was refreshed.
      GeneratePani(request.get(), 0);
      RouteMessageRequest(request);
      break;
    case resip::OPTIONS:
      GeneratePani(request.get(), 0);
      Deliver(ServiceHandler(Service::Options), EVENT_SIP_MESSAGE, request);
      break;
    case resip::INVITE:
      // A To tag marks a request inside an existing dialog, and FindDialogHandler has already
      // failed to find that dialog, so it is refused with 481 and not offered as a new call.
      if (request->header(resip::h_To).exists(resip::p_tag)) {
        // A re-INVITE for a dialog nobody here knows.
        SendOutOfDialogResponse(request);
      } else {
        GeneratePani(request.get(), 0);
        RouteInviteRequest(request);
      }
      break;
    // SIP does not allow an answer to an ACK, so it is dropped silently.
    case resip::ACK:
      request.reset();
      break;
    case resip::CANCEL:
      if (Handler* target = OfferedTo(*request)) {
        IMS_LOG(2, "%s: CANCEL before its dialog, to %s", METHOD_NAME, target->GetName());
        Deliver(target, EVENT_SIP_MESSAGE, request);
        break;
      }
      SendOutOfDialogResponse(request);
      break;
    // Also reached by a BYE or NOTIFY whose dialog is not registered.
    default:
      SendOutOfDialogResponse(request);
      break;
  }
}

// Accept-Contact is asked first, then P-Asserted-Service, and the call service takes whatever
// neither one claims.
void OutOfTransManager::RouteInviteRequest(std::unique_ptr<resip::SipMessage>& request) {
  Handler* target = FindHandlerByAcceptContact(*request);
  if (!target) target = FindHandlerByAssertedService(*request);
  if (!target) {
    IMS_LOG(2,
            "%s: Either Accept-Contact header not found or no 'registered' tag,use Call manager "
            "by default",
            METHOD_NAME);
    target = ServiceHandler(Service::Call);
  }
  IMS_LOG(2, "%s: use %s", METHOD_NAME, target ? target->GetName() : "none");
  // Their sessions take a CANCEL that comes before they made their dialog.
  if (target && (target == ServiceHandler(Service::Im) || target == ServiceHandler(Service::ImageShare) ||
                 target == ServiceHandler(Service::VideoShare))) {
    // Must come before Deliver, which moves the request away. The null check on target in the
    // condition above keeps a service without a handler from matching a missing target.
    RememberOffer(*request, target);
  }
  Deliver(target, EVENT_SIP_MESSAGE, request);
}

// The same two headers as for an INVITE are tried first. Only then does Content-Type decide, and
// there is no default service: what nobody takes is refused with 415.
void OutOfTransManager::RouteMessageRequest(std::unique_ptr<resip::SipMessage>& request) {
  if (Handler* target = FindHandlerByAcceptContact(*request)) {
    IMS_LOG(2, "%s: based on Accept-Contact use %s", METHOD_NAME, target->GetName());
    Deliver(target, EVENT_SIP_MESSAGE, request);
    return;
  }
  if (Handler* target = FindHandlerByAssertedService(*request)) {
    IMS_LOG(2, "%s: based on P-Asserted-Service use %s", METHOD_NAME, target->GetName());
    Deliver(target, EVENT_SIP_MESSAGE, request);
    return;
  }
  Handler* target = nullptr;
  int event = EVENT_SIP_MESSAGE;
  bool plainText = false;
  if (request->exists(resip::h_ContentType)) {
    const resip::Mime& type = request->header(resip::h_ContentType);
    // A missing Content-Length counts as 0, so an SMS without that header is handled as one
    // without a body.
    const unsigned length =
        request->exists(resip::h_ContentLength) ? request->header(resip::h_ContentLength).value() : 0;
    if (type == resip::Mime("text", "plain")) {
      plainText = true;
    } else if (type == resip::Mime("application", "vnd.3gpp.sms")) {
      // An SMS MESSAGE without a body belongs to the call side.
      target = ServiceHandler(length > 0 ? Service::Sms : Service::Call);
      // Only an SMS with a body goes out under its own event; the bodyless one reaches the call
      // side as a plain SIP message.
      if (length > 0) event = kEventIncomingSms;
    } else if (type == resip::Mime("application", "vnd.3gpp2.sms")) {
      // With length 0 the target stays null, and the request is answered with 415 below.
      if (length > 0) {
        target = ServiceHandler(Service::Sms);
        event = kEventIncomingSms;
      }
    } else if (type == resip::Mime("message", "cpim")) {
      // The choice rests on the profile's feature tags, not on what the CPIM body contains.
      target = ServiceHandler(NeedToRouteCPIMToThirdPartyHandler(request->getSource())
                                  ? Service::HostDialog
                                  : Service::Im);
    }
  }
  // The target is also null when the chosen service has no handler installed; such a request takes
  // the 415 path too.
  if (target) {
    IMS_LOG(2, "%s: based on Content-Type use %s", METHOD_NAME, target->GetName());
    Deliver(target, event, request);
    return;
  }
  // Nobody takes it: unanswered, the peer would send it again until its transaction gives up.
  if (plainText) {
    IMS_LOG(2, "%s: Drop text/plain message", METHOD_NAME);
  } else {
    IMS_LOG(1, "%s: no handler found - skip", METHOD_NAME);
  }
  // The answer is built from the request, so it has to go out before the request is released.
  SendUnsupportedTypeResponse(*request);
  request.reset();
}

void OutOfTransManager::SendUnsupportedTypeResponse(resip::SipMessage& request) {
  ImsUserProfile* profile = ProfileOfSource(request);
  if (!profile || !profile->mMessageMsgCreator) {
    IMS_LOG(1, "%s: no profile for the sender, nothing sent", METHOD_NAME);
    return;
  }
  resip::SipMessage response;
  // A non-zero result means no usable response was built, and nothing is sent.
  if (profile->mMessageMsgCreator->MakeSipResponse(&response, &request, 415) != 0) return;
  // A 415 names the types that would have been accepted, one Accept entry for each.
  for (const resip::Mime& type : SupportedMessageTypes()) {
    response.header(resip::h_Accepts).push_back(type);
  }
  SendSipToNW(response);
  IMS_LOG(2, "%s(): send 415 Content-Type err", "RouteMessageRequest");
}

void OutOfTransManager::SendOutOfDialogResponse(std::unique_ptr<resip::SipMessage>& request) {
  // Ownership moves here at once, so the caller's pointer is empty on every return. If building
  // the answer throws, HandleEvent therefore finds no message left to answer with 400.
  std::unique_ptr<resip::SipMessage> owned(std::move(request));
  const std::string method = MethodText(*owned);
  IMS_LOG(4, "%s: ", METHOD_NAME);
  IMS_LOG(1, "%s: SIP request %s, ignored", METHOD_NAME, method.c_str());
  ZelIms* root = mRoot ? mRoot : ZelIms::GetInstance();
  UserAgentManager* ua = root->GetUserAgentManager();
  if (!ua) {
    IMS_LOG(1, "%s: uaMgr is nullptr!!!!!!!", METHOD_NAME);
    return;
  }
  ImsUserProfile* found = ua->GetUserProfile(owned->getSource(), "");
  if (!found) {
    IMS_LOG(1, "%s: profile is nullptr!!!!!!!", METHOD_NAME);
    return;
  }
  // Looks the profile up again by its handle and keeps the one found by source address when that
  // gives nothing.
  ImsUserProfile* profile = GetUserProfile(found->mHandle);
  if (!profile) profile = found;
  resip::SipMessage response;
  if (profile->MakeResponse(response, *owned, 481, "Call/Transaction Does Not Exist") != 0) return;
  SendSipToNW(response);
  IMS_LOG(1, "%s: send 481 Call/Transaction Does Not Exist", METHOD_NAME);
}

// Takes the message by value, so it is released here whether or not an answer goes out.
void OutOfTransManager::AnswerBadRequest(std::unique_ptr<resip::SipMessage> msg) {
  if (!msg) return;
  // HandleEvent calls this from inside its own catch block, where a new parse error would not be
  // caught by that same try. It must therefore be dealt with here.
  try {
    // Responses and ACKs never get an answer in SIP.
    if (!msg->isRequest() || msg->method() == resip::ACK) return;
    // The answer travels by the top Via: without one that parses it cannot be sent.
    if (!msg->exists(resip::h_Vias) || msg->header(resip::h_Vias).empty() ||
        !msg->header(resip::h_Vias).front().isWellFormed() ||
        !msg->exists(resip::h_CSeq) || !msg->header(resip::h_CSeq).isWellFormed()) {
      IMS_LOG(1, "%s: request cannot be answered, dropped", METHOD_NAME);
      return;
    }
    resip::SipMessage response;
    ImsUserProfile* profile = ProfileOfSource(*msg);
    if (profile) {
      if (profile->MakeResponse(response, *msg, 400, "") != 0) return;
    } else {
      // Without a profile for the source the stack's own helper builds the answer, so an unknown
      // sender still gets its 400.
      resip::Helper::makeResponse(response, *msg, 400);
    }
    // Writing fails for a header that cannot be written back: then nothing goes out.
    std::ostringstream probe;
    response.encode(probe);
    SendSipToNW(response);
    IMS_LOG(1, "%s: send 400 Bad Request", METHOD_NAME);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: request cannot be answered (%s), dropped", METHOD_NAME, e.name());
  }
}

// ---- service matching ----

bool OutOfTransManager::NeedToRouteToThirdPartyHandler(const resip::Tuple& source,
                                                       std::string value) {
  // True when the profile belongs to the host-client carrier and one of its third-party feature
  // tags contains the value. A missing user agent manager or profile gives false.
  ZelIms* root = mRoot ? mRoot : ZelIms::GetInstance();
  UserAgentManager* ua = root->GetUserAgentManager();
  if (!ua) return false;
  ImsUserProfile* profile = ua->GetUserProfile(source, "");
  if (!profile) return false;
  // Brings an unescaped URN to the form the profile's tags are searched in. The tags themselves
  // are only lower-cased, so a tag written with bare colons does not match a URN.
  value = ReplaceColons(value);
  if (static_cast<int>(profile->mMno) != kHostClientMno) return false;
  // An empty value would be found in every entry and claim everything for the host's client.
  if (value.empty()) return false;
  // Service URNs and their %3A escapes compare without regard to case: the ICSI tokens of
  // Accept-Contact arrive here lower-cased.
  value = toLower(value);
  for (const std::string& entry : profile->mThirdPartyFeatureTags) {
    // A substring is enough: "urn:a" becomes "urn%3aa" and is found in a tag "x=urn%3AA" once that
    // is lower-cased. A short value can therefore match many tags.
    if (toLower(entry).rfind(value) != std::string::npos) return true;
  }
  return false;
}

bool OutOfTransManager::NeedToRouteCPIMToThirdPartyHandler(const resip::Tuple& source) {
  IMS_LOG(2, "%s: NeedToRouteCPIMToThirdPartyHandler", GetName());
  ZelIms* root = mRoot ? mRoot : ZelIms::GetInstance();
  UserAgentManager* ua = root->GetUserAgentManager();
  if (!ua) return false;
  ImsUserProfile* profile = ua->GetUserProfile(source, "");
  // Checked up front so that for other carriers the four searches below are skipped.
  if (!profile || static_cast<int>(profile->mMno) != kHostClientMno) return false;
  struct Candidate {
    const char* value;
    const char* found;
  };
  static const Candidate candidates[] = {
      {kCpmSession, "%s: NeedToRouteCPIMToThirdPartyHandler, IM service id found"},
      {kCpmFileTransfer, "%s: NeedToRouteCPIMToThirdPartyHandler, FT service id found"},
      {kCpmPagerMessage, "%s: NeedToRouteCPIMToThirdPartyHandler, SLM pager mode found"},
      {kCpmLargeMessage, "%s: NeedToRouteCPIMToThirdPartyHandler, LMM pager mode found"},
  };
  // The first identifier found among the profile's tags settles it, so the order affects only
  // which line is logged.
  for (const Candidate& s : candidates) {
    if (NeedToRouteToThirdPartyHandler(source, s.value)) {
      IMS_LOG(2, s.found, GetName());
      return true;
    }
  }
  return false;
}

Handler* OutOfTransManager::FindHandlerByAssertedService(const resip::SipMessage& request) {
  if (!request.exists(AssertedServiceHeader())) return nullptr;
  const auto& values = request.header(AssertedServiceHeader());
  if (values.empty()) return nullptr;
  // Only the first value of the header is considered.
  const std::string service = Text(values.front().value());
  if (NeedToRouteToThirdPartyHandler(request.getSource(), service)) {
    return ServiceHandler(Service::HostDialog);
  }
  // Null does not mean refusal: the caller goes on to its next rule.
  return nullptr;
}

Handler* OutOfTransManager::FindHandlerByAcceptContact(const resip::SipMessage& request) {
  if (!request.exists(resip::h_AcceptContacts)) return nullptr;
  const resip::Tuple& source = request.getSource();
  // Contacts are tried in header order and the first one that settles the service wins, so the
  // order of the tag tests below is also their precedence.
  for (const resip::NameAddr& contact : request.header(resip::h_AcceptContacts)) {
    std::string value;
    if (FeatureParam(contact, "+g.3gpp.icsi-ref", value)) {
      // Lower-cased once and kept, because the tokens they are compared with come from a
      // lower-cased value.
      static const auto& cpm = *new std::array<std::string, 5>{
          toLower(kCpmSession), toLower(kCpmFileTransfer), toLower(kCpmPagerMessage),
          toLower(kCpmLargeMessage), toLower(kCpmDeferred)};
      static const std::string& gsma = *new std::string(toLower(kGsmaServicePrefix));
      // One parameter may list several services separated by commas, as in "a, b"; trimming makes
      // the second token "b" instead of " b". The first token that matches decides.
      for (const std::string& piece : Split(toLower(value), ',')) {
        const std::string token = Trim(piece, " \t");
        // Asked before the built-in services, so the host's own client gets the services its
        // profile lists.
        if (NeedToRouteToThirdPartyHandler(source, token)) return ServiceHandler(Service::HostDialog);
        for (const std::string& id : cpm) {
          if (token == id) return ServiceHandler(Service::Im);
        }
        // Only the common beginning of these identifiers is known, hence a search within the token
        // instead of an exact comparison.
        if (token.find(gsma) != std::string::npos) return ServiceHandler(Service::Im);
      }
      // A communication service nobody here serves: the request is the default's.
      return nullptr;
    }
    if (FeatureParam(contact, "+g.oma.sip-im", value)) {
      if (NeedToRouteToThirdPartyHandler(source, value)) return ServiceHandler(Service::HostDialog);
      // Within this tag the Content-Type separates confirmation requests from ordinary messaging.
      if (request.exists(resip::h_ContentType) &&
          IsConfirmationType(request.header(resip::h_ContentType))) {
        return ServiceHandler(Service::Euc);
      }
      return ServiceHandler(Service::Im);
    }
    if (FeatureParam(contact, "+g.3gpp.iari-ref", value)) {
      // The table has to be filled before it is searched.
      ImsUserProfile::InitFeatureMap();
      auto image = ImsUserProfile::mFeatureTagMap.find(kImageShareFeature);
      // Compared exactly, case included, unlike the tokens above. Any other value does not end the
      // search: the next tag and the remaining contacts still get their turn.
      if (image != ImsUserProfile::mFeatureTagMap.end() && value == image->second) {
        if (NeedToRouteToThirdPartyHandler(source, value)) return ServiceHandler(Service::HostDialog);
        return ServiceHandler(Service::ImageShare);
      }
    }
    // Here the presence of the tag is enough to select the service; its value matters only for the
    // third-party check.
    if (FeatureParam(contact, "+g.3gpp.cs-voice", value)) {
      if (NeedToRouteToThirdPartyHandler(source, value)) return ServiceHandler(Service::HostDialog);
      return ServiceHandler(Service::VideoShare);
    }
  }
  return nullptr;
}

// ---- access-network information ----

bool OutOfTransManager::GeneratePani(resip::SipMessage* msg, int handle) {
  // Returns false only when a recent update still blocks a new query. Every other outcome gives
  // true, even when nothing was changed, so true does not mean the text is fresh.
  IMS_LOG(2, "%s: handle = %d", METHOD_NAME, handle);
  ZelIms* root = mRoot ? mRoot : ZelIms::GetInstance();
  UserAgentManager* ua = root->GetUserAgentManager();
  if (!ua) return true;
  ImsUserProfile* profile = nullptr;
  // A handle of 1 or more names the profile directly; otherwise the message's source address finds
  // it. With neither there is no profile and nothing to do.
  if (handle >= 1) {
    profile = ua->GetUserProfile(handle);
  } else if (msg) {
    profile = ua->GetUserProfile(msg->getSource(), "");
  }
  if (!profile) return true;
  IMS_LOG(2, "%s: mPdn = %s, mCurPani = %s", METHOD_NAME, profile->mPdn.c_str(),
          profile->mCurPani.c_str());
  // On Wi-Fi the text describes the access point, and the cell data queried below would overwrite
  // it with the wrong network.
  if (profile->mPdn == "wifi" || profile->mCurPani.find("IEEE-802.11") != std::string::npos) {
    return true;
  }
  const GlobalConfig* config = profile->mGlobalConfig;
  // The -1 serves only the log when there is no configuration.
  const int screen = config ? config->mScreenOn : -1;
  IMS_LOG(2, "%s: Query Pani Info, Screen = %d", METHOD_NAME, screen);
  // With the screen on the host keeps the text current itself.
  if (!config || screen != 0) return true;

  const long long now = ElapsedRealTime();
  IMS_LOG(2, "%s: currentTime %lld, retryPaniTime %lld", METHOD_NAME, now,
          static_cast<long long>(profile->mRetryPaniTime));
  // The time is set only after a successful update: one made at 5000 blocks queries until 5000 +
  // kPaniRetryMs, while a failed query may be repeated at once.
  if (now < profile->mRetryPaniTime) {
    IMS_LOG(2, "%s: blocked!!, currentTime %lld, retryPaniTime %lld", METHOD_NAME, now,
            static_cast<long long>(profile->mRetryPaniTime));
    return false;
  }
  VoiceEngineLink* engine = VoiceEngineLink::Installed();
  if (!engine) return true;
  engine->Initialize(profile->mMno, static_cast<int>(profile->mMediaConfig.dtmfMode));
  int plmn = 0, plmnLen = 0, act = 0, tac = 0, lac = 0, cellId = 0;
  char uati[23];
  std::memset(uati, 0, sizeof uati);
  const int result = engine->GetNetworkInfo(1, plmn, plmnLen, act, tac, lac, cellId, uati);
  // The engine fills at most its 23 bytes; the log reads them as text.
  char uatiText[sizeof uati + 1];
  std::memcpy(uatiText, uati, sizeof uati);
  uatiText[sizeof uati] = '\0';
  IMS_LOG(2, "%s: plmn=%d, plmn_len=%d, act=0x%x, tac=0x%x, lac=0x%x, cellid=0x%x, result=%d, uati=%s",
          METHOD_NAME, plmn, plmnLen, act, tac, lac, cellId, result, uatiText);
  // A PLMN of 0 means no usable cell, except for technology 25, whose text is built from uati and
  // needs no PLMN.
  if (result < 0 || (plmn == 0 && act != 25)) return true;

  // Stays empty for a technology the switch does not know, and the test after it then leaves the
  // profile untouched.
  char pani[150] = {0};
  const std::string* prefix = nullptr;
  int area = 0;
  switch (act) {
    case 33:
      prefix = &mEutranFddPrefix;
      area = tac;
      break;
    case 35:
      prefix = &mEutranTddPrefix;
      area = tac;
      break;
    case 4:
    case 5:
    case 34:
      prefix = &mUtranFddPrefix;
      area = lac;
      break;
    case 1:
    case 2:
    case 3:
      prefix = &mGeranPrefix;
      area = lac;
      break;
    case 25: {
      std::string text = mHrpdPrefix;
      char digits[3];
      // Bytes 4 to 20 are 17 bytes, giving 34 hex digits; with the prefix that is well within
      // pani.
      for (int i = 4; i <= 20; ++i) {
        // The cast keeps a byte such as 0xA5 from being sign-extended, which would print
        // "ffffffa5" and be cut to "ff".
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(uati[i]));
        text += digits;
      }
      std::snprintf(pani, sizeof pani, "%s", text.c_str());
      break;
    }
    default:
      break;
  }
  // With plmn 1010, plmnLen 5, area 0x1a2b and cell 0xabc, the prefix is followed by "01010",
  // "1a2b" and "0000abc". Padding to plmnLen restores leading zeros the integer lost.
  if (prefix) {
    // The PLMN zero-padded to the engine's digit count, the area code and the cell identity
    // in hex.
    std::snprintf(pani, sizeof pani, "%s%0*d%04x%07x", prefix->c_str(), plmnLen, plmn,
                  static_cast<unsigned>(area), static_cast<unsigned>(cellId));
  }
  if (pani[0] == '\0') return true;

  // Stored before OnNotify runs, so whoever looks at the profile in response sees the new text.
  profile->mCurPani = pani;
  profile->mRetryPaniTime = ElapsedRealTime() + kPaniRetryMs;
  IMS_LOG(2, "%s: updated pani, mCurPani=%s, pani=%s, retryPaniTime=%lld", METHOD_NAME,
          profile->mCurPani.c_str(), pani, static_cast<long long>(profile->mRetryPaniTime));
  RegiStatus status(10001, profile->mHandle, profile->mServiceList, RegiStatus::NOT_REGISTERED,
                    200, InternalError::GetRespCodeReason(200), 0, 0);
  // The status lives on this stack frame, so the pointer must not be kept beyond this method.
  OnNotify(&status);
  return true;
}
