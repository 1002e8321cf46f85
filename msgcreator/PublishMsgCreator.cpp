#include "msgcreator/PublishMsgCreator.h"

#include <exception>
#include <memory>

#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/SipMessageBuilder.h"
#include "presence/PublishDialog.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/Presentity.h"
#include "ua/ImsUserProfile.h"
#include "xml/PidfCreator.h"

using namespace callmsg;

namespace {

const resip::Mime kPidfType("application", "pidf+xml");
const resip::Mime kDialogInfoType("application", "dialog-info+xml");
const char* const kPresenceEvent = "presence";
const char* const kDialogEvent = "dialog";


bool IsUp10(const ImsUserProfile& p) { return p.mRcsProfileVersion == "UP_1.0"; }

// Headers one carrier's presence server refuses in a publication.
void StripForCarrier1(resip::SipMessage& msg) {
  msg.remove(resip::h_Expires);
  msg.remove(resip::h_Allows);
  msg.remove(resip::h_Supporteds);
  msg.remove(resip::h_UserAgent);
  msg.remove(resip::h_PPreferredIdentities);
}

}  // namespace

PublishMsgCreator::PublishMsgCreator(ImsUserProfile* profile)
    : BaseMsgCreator(profile), mPidfCreator(new PidfCreator(profile)) {}

PublishMsgCreator::~PublishMsgCreator() { delete mPidfCreator; }

int PublishMsgCreator::MakeBasePublish(resip::SipMessage* out, PublishDialog* dialog) {
  if (!mProfile || !out || !dialog || dialog->mTargetUri.empty()) {
    IMS_LOG(1, "%s: no publication target", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const std::string& target = dialog->mTargetUri;
  SipMessageBuilder b(mProfile, nullptr, nullptr);
  const bool phone = Contains(target, "sip") && !p.IsKoreaOperator();
  b.SetRequest(resip::PUBLISH, target, phone ? "phone" : "", true);
  b.SetTo(target, "", "", true);
  b.SetFrom(target, NewTag(), "");
  b.AddPPreferredIdentity(target);
  b.SetExpires(dialog->mExpires);
  b.AddAccept("application", "pidf+xml");
  b.SetCSeq(static_cast<int>(dialog->GetLocalCSeq()), resip::PUBLISH);
  b.SetEvent(kPresenceEvent);
  b.AddPPreferredAssociation();
  if (Mno(p) == 1) b.SetContactWithoutFeatureTag();
  if (p.IsKoreaOperator()) {
    b.AddAcceptContact("+g.oma.sip-im", "", false);
    b.AddAcceptContact("explicit", "", false);
    b.AddAcceptContact("require", "", false);
  }
  if (b.Build(out) != 0) {
    IMS_LOG(1, "%s: PUBLISH not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int PublishMsgCreator::MakePublish(resip::SipMessage* out, PublishDialog* dialog,
                                   PublishType type, PresencePublishData* presence,
                                   CallPublishData* call) {
  if (!mProfile || !out || !dialog) return -1;
  ImsUserProfile& p = *mProfile;
  try {
    if (type == PUBLISH_TYPE_PRESENCE) {
      if (!presence || !presence->mPresentity) {
        IMS_LOG(1, "%s: no presentity to publish", METHOD_NAME);
        return -1;
      }
      dialog->mTargetUri = presence->mPresentity->mEntity;
      dialog->mEvent = kPresenceEvent;
      resip::SipMessage built;
      if (MakeBasePublish(&built, dialog) != 0) return -1;
      if (!presence->mEntityTag.empty()) {
        built.header(resip::h_SIPIfMatch).value() = resip::Data(presence->mEntityTag);
      }
      std::unique_ptr<resip::Contents> body;
      if (mPidfCreator->RetrieveXmlMessage(presence->mPresentity, body, kPidfType) != 0 || !body) {
        IMS_LOG(2, "%s: %s(): %s", GetName(), "MakePublish",
                "Fail to RetrievePIDFMessage");
        return -1;
      }
      if (Mno(p) == 1) StripForCarrier1(built);
      if (IsUp10(p)) built.remove(resip::h_Expires);
      built.setContents(std::move(body));
      SelectTransType(resip::PUBLISH, p.mInterface, &built, true);
      *out = built;
      return 0;
    }
    if (type == PUBLISH_TYPE_DIALOG) {
      if (!call || call->mTarget.empty()) {
        IMS_LOG(1, "%s: no call publication data", METHOD_NAME);
        return -1;
      }
      SipMessageBuilder b(mProfile, nullptr, nullptr);
      b.SetRequest(resip::PUBLISH, call->mTarget, "phone", true);
      b.SetCSeq(static_cast<int>(dialog->GetLocalCSeq()), resip::PUBLISH);
      b.SetEvent(kDialogEvent);
      b.SetTo(call->mTarget, "", "", true);
      b.SetFrom(call->mTarget, NewTag(), call->mDisplayName);
      resip::SipMessage built;
      if (b.Build(&built) != 0) {
        IMS_LOG(1, "%s: PUBLISH not built", METHOD_NAME);
        return -1;
      }
      built.header(resip::h_Expires).value() = static_cast<uint32_t>(call->mExpires);
      if (call->mExpires == 0) built.header(resip::h_SIPIfMatch).value() = dialog->mSipETag;
      dialog->mTargetUri = call->mTarget;
      dialog->mEvent = kDialogEvent;
      built.setContents(std::make_unique<resip::GenericContents>(resip::Data(call->mBody),
                                                                 kDialogInfoType));
      SelectTransType(resip::PUBLISH, p.mInterface, &built, true);
      *out = built;
      return 0;
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: PUBLISH not built", METHOD_NAME);
    return -1;
  }
  IMS_LOG(1, "%s: publication type %d is not known, nothing built", METHOD_NAME,
          static_cast<int>(type));
  return 0;
}

int PublishMsgCreator::MakeRepublish(resip::SipMessage* out, PublishDialog* dialog) {
  if (!mProfile || !out || !dialog) return -1;
  ImsUserProfile& p = *mProfile;
  try {
    if (dialog->mEvent == kDialogEvent) {
      // The dialog state's refresh names its own package and target.
      if (dialog->mTargetUri.empty()) return -1;
      SipMessageBuilder b(mProfile, nullptr, nullptr);
      b.SetRequest(resip::PUBLISH, dialog->mTargetUri, "phone", true);
      b.SetCSeq(static_cast<int>(dialog->GetLocalCSeq()), resip::PUBLISH);
      b.SetEvent(kDialogEvent);
      b.SetTo(dialog->mTargetUri, "", "", true);
      b.SetFrom(dialog->mTargetUri, NewTag(), "");
      resip::SipMessage built;
      if (b.Build(&built) != 0) {
        IMS_LOG(1, "%s: PUBLISH not built", METHOD_NAME);
        return -1;
      }
      built.header(resip::h_Expires).value() = static_cast<uint32_t>(dialog->mExpires);
      built.header(resip::h_SIPIfMatch).value() = dialog->mSipETag;
      SelectTransType(resip::PUBLISH, p.mInterface, &built, true);
      *out = built;
      return 0;
    }
    resip::SipMessage built;
    if (MakeBasePublish(&built, dialog) != 0) return -1;
    built.header(resip::h_SIPIfMatch).value() = dialog->mSipETag;
    SelectTransType(resip::PUBLISH, p.mInterface, &built, true);
    if (Mno(p) == 1) StripForCarrier1(built);
    if (IsUp10(p)) built.remove(resip::h_Expires);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: PUBLISH not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int PublishMsgCreator::MakeUnpublish(resip::SipMessage* out, PublishDialog* dialog) {
  if (!mProfile || !out || !dialog) return -1;
  try {
    resip::SipMessage built;
    if (MakeBasePublish(&built, dialog) != 0) return -1;
    built.header(resip::h_SIPIfMatch).value() = dialog->mSipETag;
    built.header(resip::h_Expires).value() = 0;
    SelectTransType(resip::PUBLISH, mProfile->mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: PUBLISH not built", METHOD_NAME);
    return -1;
  }
  return 0;
}
