// The readers of the reg (RFC 3680) and dialog (RFC 4235) NOTIFY bodies.
#include <algorithm>
#include <exception>
#include <list>
#include <memory>

#include "call/CallManager.h"
#include "presence/SubscribeState.h"
#include "registration/RegistrationManager.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/RegiRecords.h"
#include "ua/ImsUserProfile.h"
#include "xml/XMLNode.h"
#include "xml/XMLReader.h"

namespace {

// Copies by explicit length, so the bytes need no terminating null.
std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

// Returns the first child element of that name, or null if there is none. The pointer refers into
// the node's own list, so it must not outlive the parsed tree.
const XMLNode* FirstChild(const XMLNode& node, const std::string& name) {
  auto it = node.children.find(name);
  if (it == node.children.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

// An empty list is reported as null, so callers that get a pointer can rely on at least one
// element.
const std::list<XMLNode>* Children(const XMLNode& node, const std::string& name) {
  auto it = node.children.find(name);
  return it == node.children.end() || it->second.empty() ? nullptr : &it->second;
}

// A missing attribute and one with an empty value both come back as an empty string, so callers
// cannot tell them apart.
std::string Attribute(const XMLNode& node, const std::string& name) {
  auto it = node.attributes.find(name);
  return it == node.attributes.end() ? std::string() : it->second;
}

// Works on the raw header text and cuts it at the first semicolon, so "active;expires=3600" yields
// "active". Without a semicolon the whole value is kept. A missing or empty header gives an empty
// string, which matches none of the states the callers compare against, and those comparisons are
// case-sensitive.
std::string SubscriptionStateValue(const resip::SipMessage& msg) {
  const resip::HeaderFieldValueList* values = msg.getRawHeader(resip::Headers::SubscriptionState);
  if (!values || values->empty() || !values->front() || !values->front()->getBuffer()) return "";
  const std::string raw(values->front()->getBuffer(), values->front()->getLength());
  return Trim(raw.substr(0, raw.find(';')), " \t");
}

bool HasEmptyBody(const resip::SipMessage& msg) {
  const resip::HeaderFieldValue& raw = msg.getRawBody();
  return !raw.getBuffer() || raw.getLength() == 0;
}

// True only if the header is present and parses to 0. The stack parses headers on access and
// throws on malformed ones, so the catch turns a bad Content-Length into "not zero" and leaves the
// decision to the other body checks.
bool ContentLengthIsZero(resip::SipMessage& msg) {
  try {
    return msg.exists(resip::h_ContentLength) && msg.header(resip::h_ContentLength).value() == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Answers true only for operator 2 with a normal call in progress; for every other operator it is
// false, so RequestToDeregister acts at once.
bool SubscribeState::CheckActiveCall() {
  if (Mno() != 2 || !mSession || !mSession->GetRoot()) return false;
  CallManager* calls = mSession->GetRoot()->GetCallManager();
  return calls && calls->isNormalCallOngoing(mHandle);
}

// Entry point for a reg NOTIFY. GetRegiInfoFromXml does the reading, and of its results only
// kBodyNotRead ends processing here; any other goes on to the dialog subscription attempt and the
// timer, and returns 0.
int SubscribeState::ProcessMsgForNotifyRegi(const std::string& package, resip::SipMessage* notify) {
  if (ConvertSubscribeType(package) != mType) {
    IMS_LOG(1, "%s:%s() Invalid event type. SubcribeType : %d", GetName(),
            "ProcessMsgForNotifyRegi", mType);
    return kWrongPackage;
  }
  const int read = GetRegiInfoFromXml(notify);
  if (read == kBodyNotRead) {
    IMS_LOG(1, "%s:%s() failed to get regi info", GetName(), "ProcessMsgForNotifyRegi");
    return kBodyNotRead;
  }
  // GetRegiInfoFromXml accepts a NOTIFY without a body and reports nothing for it, so for this
  // operator the end of the registration has to be raised here, with a contact built by hand.
  if (Mno() == 34 && SubscriptionStateValue(*notify) == "terminated" &&
      ContentLengthIsZero(*notify)) {
    // The network ended the subscription without a body.
    RegContact contact(-1, "", "", RegContact::TERMINATED, RegContact::UNREGISTERED);
    mSession->OnDeregistered(&contact, mSession->mRegistration);
  }
  if (mSession->mRegistration) mSession->mRegistration->TryDialogSubscribe();
  IMS_LOG(1, "send delayed message for Notify");
  mSession->ArmTimer(SubscribeSession::EVENT_IPC_TIMER_STOP, SubscribeSession::kIpcWindowMs);
  return 0;
}

// Walks registration elements, then their contacts, and sorts each contact into another device's,
// which is collected for OnNotify, or this device's, which may trigger a refresh or a
// deregistration. Missing registration elements count as success, while unreadable XML or a
// missing profile gives kBodyNotRead.
int SubscribeState::GetRegiInfoFromXml(resip::SipMessage* notify) {
  // Checked before the profile, so a NOTIFY without a body succeeds even when no profile is set.
  if (ContentLengthIsZero(*notify) || HasEmptyBody(*notify)) return 0;
  if (!mUserProfile) return kBodyNotRead;
  ImsUserProfile& p = *mUserProfile;
  const int mno = Mno();
  const resip::HeaderFieldValue& raw = notify->getRawBody();
  XMLReader reader(std::string(raw.getBuffer(), raw.getLength()));
  std::list<XMLNode> roots;
  if (!reader.getRootNodes(roots) || roots.empty()) {
    IMS_LOG(1, "%s: xml format is wrong", GetName());
    return kBodyNotRead;
  }
  const std::list<XMLNode>* registrations = Children(roots.front(), "registration");
  if (!registrations) {
    IMS_LOG(1, "%s: Can not find children for registration in xml", GetName());
    return 0;
  }
  const bool activeSubscription = SubscriptionStateValue(*notify) == "active";
  std::string registeredImpu;
  bool ownContactActive = false;
  RegistrationManager* manager =
      mSession->GetRoot() ? mSession->GetRoot()->GetRegistrationManager() : nullptr;
  // Stays empty when the profile has no public GRUU host; any contact carrying a GRUU then differs
  // from it and is taken as another device's.
  const std::string ownGruu = p.mPubGruu.host().empty() ? "" : Text(p.mPubGruu.toString());

  for (const XMLNode& registration : *registrations) {
    IMS_LOG(2, "%s: registration state=%s", GetName(), Attribute(registration, "state").c_str());
    // Registrations for other identities are skipped, except for operator 18, where every one is
    // read whatever its aor.
    if (Attribute(registration, "aor") != p.mImpu && mno != 18) continue;
    const std::list<XMLNode>* contacts = Children(registration, "contact");
    if (!contacts) {
      IMS_LOG(2, "%s: No contact element.", GetName());
      continue;
    }
    // Built afresh for each registration, so the duplicate check below covers only contacts of the
    // same registration.
    RegInfoList list(mHandle);
    bool ownContactSeen = false;
    for (const XMLNode& node : *contacts) {
      // Contact identity.
      std::string instance;
      bool hasInstance = false;
      if (const std::list<XMLNode>* params = Children(node, "unknown-param")) {
        for (const XMLNode& param : *params) {
          if (Attribute(param, "name") != "+sip.instance") continue;
          instance = param.value;
          // Removes quotes and whitespace so the value can be compared with the profile's instance
          // id: a quoted "<urn:x>" becomes <urn:x>.
          instance.erase(std::remove_if(instance.begin(), instance.end(),
                                        [](char c) {
                                          return c == ' ' || c == '"' || c == '\n' || c == '\r' ||
                                                 c == '\t';
                                        }),
                         instance.end());
          hasInstance = true;
          IMS_LOG(2, "%s: instance in notify", GetName());
          break;
        }
      }
      // A contact without an instance parameter takes on this device's id, so the comparison below
      // treats it as our own.
      if (!hasInstance) instance = p.mInstanceId;
      RegContact contact(-1, "", "", RegContact::ConvertToRegState(Attribute(node, "state")),
                         RegContact::ConvertToRegEvent(Attribute(node, "event")));
      if (const XMLNode* gruu = FirstChild(node, "pub-gruu")) contact.mUri = Attribute(*gruu, "uri");
      if (const XMLNode* name = FirstChild(node, "display-name")) contact.mDisplayName = name->value;
      IMS_LOG(2, "%s: state=%d event=%d", GetName(), static_cast<int>(contact.mState),
              static_cast<int>(contact.mEvent));

      // Another device's public GRUU.
      if (!contact.mUri.empty() && contact.mUri != ownGruu) {
        // This test comes before the instance check, so a differing GRUU alone is enough to class
        // the contact as foreign.
        list.mContacts.push_back(contact);
        continue;
      }
      const XMLNode* uriNode = FirstChild(node, "uri");
      // Another device's contact.
      if (instance != p.mInstanceId) {
        // Only a primary device records contacts that have a plain URI and no GRUU; the URI then
        // serves as the identity for the duplicate check.
        if (p.mIsPrimaryDevice && uriNode) {
          const std::string uri = uriNode->value;
          const bool known = std::any_of(list.mContacts.begin(), list.mContacts.end(),
                                         [&](const RegContact& c) { return c.mUri == uri; });
          if (known) {
            IMS_LOG(2, "%s: Find same URI do not add", GetName());
          } else {
            IMS_LOG(2, "%s: Add Primary Device Info", GetName());
            contact.mUri = uri;
            list.mContacts.push_back(contact);
          }
        } else {
          IMS_LOG(1, "%s: received notify", GetName());
        }
        continue;
      }

      // This device's contact.
      ownContactSeen = true;
      // Key for the session lookups: the GRUU if given, otherwise the URI without its parameters,
      // so "sip:a@b;transport=udp" becomes "sip:a@b". Only the URI form also updates
      // registeredImpu, and the last such contact wins.
      std::string address;
      if (!contact.mUri.empty()) {
        address = contact.mUri;
      } else if (uriNode) {
        address = uriNode->value.substr(0, uriNode->value.find(';'));
        registeredImpu = address;
      }
      const std::string impi = [&] {
        const XMLNode* n = FirstChild(node, "impi");
        return n ? n->value : std::string();
      }();
      const std::string callId = [&] {
        const XMLNode* n = FirstChild(node, "callid");
        return n ? n->value : std::string();
      }();
      // Without a manager no session can be looked up. The contact still counts as seen, but not
      // as active, so it does not lead to the RegImpu report at the end.
      if (!manager) continue;
      if (contact.mState == RegContact::ACTIVE) {
        ownContactActive = true;
        // For an active contact only a shortened lifetime needs action; other events just leave
        // the active mark set.
        if (contact.mEvent != RegContact::SHORTENED) continue;
        RegistrationSession* found = nullptr;
        // How a session is found depends on the operator and on whether the contact names an impi.
        // Operator 13 without one tries the GRUU first, then the URI; operator 9 without one uses
        // the URI alone; the rest match on URI and impi together.
        if (mno == 13 && impi.empty() && p.mSupportGruu) {
          found = manager->GetRegiSessionByGruu(address);
          if (!found) {
            IMS_LOG(2, "%s: GRUU is null,use URI", GetName());
            found = manager->GetRegiSessionByUri(address);
          }
        } else if (mno == 9 && impi.empty()) {
          found = manager->GetRegiSessionByUri(address);
        } else {
          found = manager->GetRegiSessionByUriAndImpi(address, impi);
        }
        if (!found) {
          IMS_LOG(2, "%s: Not a valid contact uri", GetName());
          continue;
        }
        int64_t expires = ParseSeconds(Attribute(node, "expires"));
        // A negative result is treated as 0, which asks for a refresh with no delay.
        if (expires < 0) expires = 0;
        IMS_LOG(2, "%s: NOTIFY - ACTIVE - SHORTENED expires = %d (uri = %s)", GetName(),
                static_cast<int>(std::min<int64_t>(expires, INT_MAX)), ImsLogChecker(address).c_str());
        // Refreshes at half the lifetime up to 1200 seconds, and 600 seconds before expiry above
        // that: 600 gives 300, 3600 gives 3000. Both branches give 600 at 1200, so there is no
        // jump. The cap keeps the cast to int in range.
        const int64_t refresh = expires <= 1200 ? expires / 2 : expires - 600;
        mSession->OnRefreshRegister(static_cast<int>(std::min<int64_t>(refresh, INT_MAX)), found);
        continue;
      }
      RegistrationSession* found = nullptr;
      // A Call-ID takes precedence when the contact carries one; the address is used only without
      // it.
      if (!callId.empty()) {
        found = manager->GetRegiSessionByCallId(callId);
      } else if (mno == 9 && impi.empty()) {
        found = manager->GetRegiSessionByUri(address);
      } else {
        found = manager->GetRegiSessionByUriAndImpi(address, impi);
      }
      if (!found) {
        IMS_LOG(2, "%s: Not a valid contact uri", GetName());
        continue;
      }
      ImsUserProfile* foundProfile = found->GetProfile();
      // The session found may belong to a profile on a different PDN, and this subscription must
      // not deregister it.
      if (foundProfile && foundProfile->mPdn != p.mPdn) {
        IMS_LOG(2, "%s: Ignore request for another PDN", GetName());
        continue;
      }
      switch (contact.mEvent) {
        case RegContact::PROBATION:
          // Operator 6 gets the retry-after value passed along in the contact's text; the contact
          // is then deregistered like the other cases.
          if (mno == 6) {
            const std::string retry = Attribute(node, "retry-after");
            if (!retry.empty()) contact.mText = retry;
          }
          [[fallthrough]];
        case RegContact::EXPIRED:
        case RegContact::DEACTIVATED:
        case RegContact::UNREGISTERED:
        case RegContact::REJECTED:
          IMS_LOG(2, "%s: My registration is deregistered (uri = %s)", GetName(),
                  ImsLogChecker(address).c_str());
          RequestToDeregister(notify, &contact, found);
          break;
        default:
          break;
      }
    }
    // Returning here drops this registration's collected list and also skips the RegImpu report,
    // even if an earlier registration held our active contact. Lists of earlier registrations have
    // already been delivered.
    if (!ownContactSeen) {
      // The registration lists only other devices: reading stops here.
      return mno == 3 ? 0 : kOnlyOtherDevices;
    }
    if (!list.mContacts.empty()) mSession->OnNotify(&list);
  }
  // Reported once per NOTIFY, after all registrations are read, and only if the subscription
  // itself is active as well as one of our contacts.
  if (activeSubscription && ownContactActive) {
    RegImpu impu(registeredImpu, mHandle);
    mSession->OnNotify(&impu);
  }
  return 0;
}

// Deregisters immediately, or, while CheckActiveCall holds, registers for the call end event and
// leaves the NOTIFY and contact with the session.
void SubscribeState::RequestToDeregister(resip::SipMessage* notify, RegContact* contact,
                                         RegistrationSession* registration) {
  if (!CheckActiveCall()) {
    mSession->OnDeregistered(contact, registration);
    return;
  }
  IMS_LOG(2, "%s: Postpone de-regstration until active call is ended", GetName());
  mSession->RegisterForCallEndEvent();
  mSession->SetLastErrorSipMsg(notify);
  mSession->SetLastErrorRegContact(contact);
}

// Passes the dialog body on unparsed, together with its content type. Termination is signalled
// first and does not stop the reading, so a final NOTIFY with a body produces both OnTerminated
// and OnNotify.
int SubscribeState::ProcessMsgForNotifyDialog(resip::SipMessage* notify) {
  if (SubscriptionStateValue(*notify) == "terminated") {
    IMS_LOG(2, "%s: Dialog Event Package Terminated", GetName());
    mSession->OnTerminated();
  }
  if (HasEmptyBody(*notify)) return 0;
  std::string type;
  // Accessing the header parses it and may throw. The type then stays empty and the body is still
  // delivered.
  try {
    if (notify->exists(resip::h_ContentType)) {
      type = Text(resip::Data::from(notify->header(resip::h_ContentType)));
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: Content-Type does not parse", GetName());
  }
  const resip::HeaderFieldValue& raw = notify->getRawBody();
  DialogEventData record(20005, mHandle,
                         std::make_unique<AdditionalContents>(
                             type, std::string(raw.getBuffer(), raw.getLength())));
  mSession->OnNotify(&record);
  return 0;
}
