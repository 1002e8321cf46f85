// The incoming standalone-message notification read from the SIP request and its CPIM
// wrapper. Defined here rather than with the other records: the records stay below the
// messaging service, which owns the wrapper.
#include <utility>

#include "messaging/CpimWrapper.h"
#include "messaging/ImHelper.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "rutil/BaseException.h"

namespace {

// Built on first use, so no load order between translation units matters.
const resip::ExtensionParameter& IariRefParam() {
  // The object is allocated once and never deleted, so the reference also stays valid while other
  // statics are destroyed at exit.
  static const resip::ExtensionParameter& param =
      *new resip::ExtensionParameter(resip::Data("+g.3gpp.iari-ref"));
  return param;
}

const resip::Data& PublicMsgIariRef() {
  // The colons are percent-encoded as %3A and the comparison below is on the exact text, so a
  // plain "urn:urn-7:" spelling would not match.
  static const resip::Data& ref = *new resip::Data(
      "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.mnc000.mcc460.publicmsg");
  return ref;
}

const resip::ExtensionHeader& PAssociatedTo() {
  static const resip::ExtensionHeader& header = *new resip::ExtensionHeader("P-Associated-To");
  return header;
}

}  // namespace

// Fills the message and its parameters from two sources: addresses and conversation ids from the
// SIP request, content headers from the CPIM wrapper. A null msg is allowed and leaves the SIP
// fields unset.
NotifySlmMessageIncoming::NotifySlmMessageIncoming(resip::SipMessage* msg, CpimWrapper const& cpim,
                                                   std::string const& body,
                                                   std::vector<std::string> const& recipients)
    : ImsData(kNotifyId), mMessage(std::make_unique<ImMessage>()) {
  ImMessage& im = *mMessage;
  const std::string where = methodName(__PRETTY_FUNCTION__);
  // Each piece of the request is read on its own: a damaged header costs its own fields,
  // not the message.
  auto guarded = [&where](const char* what, auto&& step) {
    // The result is dropped on purpose: after a failed step the next one still runs.
    ImHelper::Guarded(where.c_str(), what, step);
  };

  guarded("the sender", [&] {
    resip::NameAddr sender;
    // With fewer than two recipients the SIP peer is the sender. With two or more, the CPIM From
    // header names the sender instead.
    if (recipients.size() < 2) {
      if (msg == nullptr) return;
      sender = resiputils::GetRemoteAddr(msg);
    } else {
      std::string from = cpim.Header("From");
      if (from.empty()) return;
      sender = resip::NameAddr(resip::Data(from));
    }
    im.mFrom = sender.uri().toString().str();
    im.mFromDisplayName = sender.displayName().str();
  });

  // Reading through a const pointer keeps the request unchanged, because the non-const header()
  // adds a header that is absent. The const one throws instead, hence the exists() checks.
  const resip::SipMessage* sip = msg;
  std::string toUri;
  if (sip != nullptr) {
    guarded("To", [&] {
      if (sip->exists(resip::h_To)) toUri = sip->header(resip::h_To).uri().toString().str();
    });
    guarded("P-Associated-To", [&] {
      mParam.mAssociatedId = resiputils::GetExtensionHeader(*sip, PAssociatedTo()).str();
    });
  }
  im.mTo = toUri;

  mParam.mRecipients = recipients;
  // The To address is added to whatever list came in, so two recipients give three entries and an
  // empty list gives one.
  mParam.mRecipients.push_back(toUri);

  if (sip != nullptr) {
    guarded("Contribution-ID", [&] {
      mParam.mContributionId =
          resiputils::GetExtensionHeader(*sip, resiputils::h_ContributionID).str();
    });
    guarded("Conversation-ID", [&] {
      mParam.mConversationId =
          resiputils::GetExtensionHeader(*sip, resiputils::h_ConversationID).str();
    });
  }

  im.mContentType = cpim.Header("Content-type");
  im.mMessageId = cpim.Header("imdn.Message-ID");
  im.mDateTime = cpim.Header("DateTime");
  for (const auto& ns : cpim.mNamespaces) {
    // Headers are keyed as prefix, dot and name, for example "imdn.Message-ID"; those of the
    // unnamed namespace keep their bare name.
    const std::string lead = ns.first.empty() ? std::string() : ns.first + ".";
    for (const auto& header : ns.second.mHeaders)
      im.mHeaders.emplace(lead + header.first, header.second);
  }
  im.mRecRoutes = cpim.GetRecRoutes();

  im.mIsPublicMsg = false;
  if (sip != nullptr) {
    guarded("Accept-Contact", [&] {
      // The emptiness check must come before front(), which needs at least one element.
      if (!sip->exists(resip::h_AcceptContacts) || sip->header(resip::h_AcceptContacts).empty()) {
        return;
      }
      // Only the first Accept-Contact value is examined.
      const resip::NameAddr& contact = sip->header(resip::h_AcceptContacts).front();
      if (contact.exists(IariRefParam()) && contact.param(IariRefParam()) == PublicMsgIariRef()) {
        im.mIsPublicMsg = true;
        IMS_LOG(2, "%s: Accept-Contact: iari_tag = %s", where.c_str(),
                contact.param(IariRefParam()).c_str());
      }
    });
  }

  // ParseBody works on the record's own copy, so the caller's body is left as it was.
  im.mBody = body;
  cpim.ParseBody(im.mBody);

  im.mDeviceName = cpim.Header("DeviceInfo.deviceName");
  im.mStr3 = cpim.mReliableMessage;
  im.mFlag1 = cpim.mFtExtra;
  im.mNamespaces = cpim.GetNamespaces();
}
