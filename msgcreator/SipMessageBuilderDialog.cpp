// Completion of a SIP message the host wrote for a dialog it runs itself: what the host wrote
// stays, except a request's Via and the access-network headers, which the device makes afresh.
#include <exception>

#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"

using namespace builderparams;

SipMessageBuilder& SipMessageBuilder::DizSipDialogSetBody(resip::SipMessage* msg) {
  if (!msg) {
    Fail(METHOD_NAME, "no host message");
    return *this;
  }
  try {
    mMessage = *msg;
    mMessage.remove(resip::ExtensionHeader("P-Access-Network-Info"));
    mMessage.remove(resip::ExtensionHeader("P-Last-Access-Network-Info"));
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

int SipMessageBuilder::DizSipDialogBuild(resip::SipMessage* out) {
  return BuildWith(out, &SipMessageBuilder::DizSipDialogSteps, METHOD_NAME);
}

void SipMessageBuilder::DizSipDialogContact() {
  ImsUserProfile& p = *mProfile;
  if (mMessage.exists(resip::h_Contacts) && !mMessage.header(resip::h_Contacts).empty()) {
    resip::NameAddr& contact = mMessage.header(resip::h_Contacts).front();
    if (contact.isAllContacts()) return;
    // The host's user part and parameters stay; where the device is reached is the device's
    // own address and instance. The related message is the peer's request: its Contact
    // names the peer, and a dialog built on it would send the peer's requests to itself.
    contact.uri().host() = resip::Data(p.mLocalIpAddr);
    contact.uri().port() = static_cast<int>(p.mLServerPort);
    if (!p.mInstanceId.empty()) AddParam(contact, "+sip.instance", p.mInstanceId, true);
    return;
  }
  // Where the common build carries no Contact, none is made up here either.
  const resip::MethodTypes method = MessageMethod();
  if (mMessage.isResponse() && mMessage.header(resip::h_StatusLine).statusCode() == 100) return;
  if (mMessage.isRequest() && (method == resip::ACK || method == resip::BYE ||
                               method == resip::CANCEL || method == resip::MESSAGE ||
                               method == resip::PRACK)) {
    return;
  }
  if (mMessage.isResponse() && !mMessage.exists(resip::h_CSeq) && mRequest &&
      mRequest->exists(resip::h_CSeq)) {
    mMessage.header(resip::h_CSeq) = mRequest->header(resip::h_CSeq);
  }
  GenerateContact(true);
  if (mFailed || !mMessage.exists(resip::h_Contacts) ||
      mMessage.header(resip::h_Contacts).empty()) {
    return;
  }
  // The host's dialog carries none of the profile's own service tags, only the host's.
  resip::NameAddr& contact = mMessage.header(resip::h_Contacts).front();
  ResetFeatureTagInContact(contact);
  AddThirdPartyFeatureTagsToContact(contact);
}

void SipMessageBuilder::DizSipDialogSteps() {
  ImsUserProfile& p = *mProfile;
  const bool request = mMessage.isRequest();
  const resip::MethodTypes method = MessageMethod();

  // 1. A request leaves with the device's own Via; a CANCEL keeps the INVITE's.
  if (request && method != resip::CANCEL) mMessage.remove(resip::h_Vias);

  // 2. Contact.
  DizSipDialogContact();
  if (mFailed) return;

  // 3. To.
  const bool relatedToTag = mRequest && mRequest->exists(resip::h_To) &&
                            mRequest->header(resip::h_To).exists(resip::p_tag);
  if (mMessage.exists(resip::h_To)) {
    resip::NameAddr& to = mMessage.header(resip::h_To);
    if (!to.exists(resip::p_tag) && relatedToTag) {
      to.param(resip::p_tag) = mRequest->header(resip::h_To).param(resip::p_tag);
    }
  } else if (relatedToTag) {
    mMessage.header(resip::h_To) = mRequest->header(resip::h_To);
  } else {
    resip::NameAddr to{resip::Uri(resip::Data(p.mImpu))};
    if (!p.mDisplayName.empty()) to.displayName() = resip::Data(p.mDisplayName);
    mMessage.header(resip::h_To) = to;
  }

  // 4. From.
  if (mMessage.exists(resip::h_From)) {
    resip::NameAddr& from = mMessage.header(resip::h_From);
    if (!from.exists(resip::p_tag) && mRequest && mRequest->exists(resip::h_From) &&
        mRequest->header(resip::h_From).exists(resip::p_tag)) {
      from.param(resip::p_tag) = mRequest->header(resip::h_From).param(resip::p_tag);
    }
  } else if (mRequest && mRequest->exists(resip::h_From)) {
    mMessage.header(resip::h_From) = mRequest->header(resip::h_From);
  } else {
    resip::NameAddr from{resip::Uri(resip::Data(p.mImpu))};
    from.param(resip::p_tag) = resip::Helper::computeTag(resip::Helper::tagSize);
    if (!p.mDisplayName.empty()) from.displayName() = resip::Data(p.mDisplayName);
    mMessage.header(resip::h_From) = from;
  }

  if (request) {
    // 5. Route.
    if (!mMessage.exists(resip::h_Routes) && method != resip::REGISTER) {
      if (mRequest && mRequest->exists(resip::h_Routes)) {
        mMessage.header(resip::h_Routes) = mRequest->header(resip::h_Routes);
      } else {
        AddDefaultRoute();
        if (mFailed) return;
      }
    }
  }

  // 6. Call-ID.
  if (!mMessage.exists(resip::h_CallID)) {
    mMessage.header(resip::h_CallID).value() =
        resip::Helper::computeCallId() + "@" + resip::Data(p.mLocalIpAddr);
  }

  if (request) {
    // 7. P-Preferred-Identity, REGISTER included.
    if (!mMessage.exists(resip::h_PPreferredIdentities)) {
      const std::string& id = !p.mPrefId.empty() ? p.mPrefId : p.mImpu;
      mMessage.header(resip::h_PPreferredIdentities)
          .push_back(resip::NameAddr(resip::Uri(resip::Data(id))));
    }
    // 8. sec-agree, for every method.
    if (p.mIsIPSecEnabled) {
      AddTokenOnce(mMessage.header(resip::h_Supporteds), "sec-agree");
      AddTokenOnce(mMessage.header(resip::h_Requires), "sec-agree");
      AddTokenOnce(mMessage.header(resip::h_ProxyRequires), "sec-agree");
    }
  }

  // 9. Via.
  if (!mMessage.exists(resip::h_Vias) || mMessage.header(resip::h_Vias).empty()) {
    if (request) {
      resip::Via via;
      via.sentHost() = resip::Data(p.mLocalIpAddr);
      via.sentPort() = static_cast<int>(p.mLServerPort);
      if (method == resip::REGISTER && p.mIpType == "ipv4") AddFlag(via, "keep");
      InsertFirstValue(mMessage.header(resip::h_Vias), via);
    } else if (mRequest && mRequest->exists(resip::h_Vias)) {
      // A response goes back along the request's Vias, never along one of ours.
      mMessage.header(resip::h_Vias) = mRequest->header(resip::h_Vias);
    } else {
      Fail(METHOD_NAME, "a response without Via and no request to answer");
      return;
    }
  }

  // 10. The current access network.
  if (!p.mCurPani.empty() && method != resip::ACK && method != resip::CANCEL &&
      !mMessage.exists(resip::ExtensionHeader("P-Access-Network-Info"))) {
    InsertFirst("P-Access-Network-Info", p.mCurPani);
    IMS_LOG(2, "update current pani:%s", p.mCurPani.c_str());
  }

  // 11. Send attributes and timers.
  SetSendAttributes();
}
