// Media-level lines that reflect call state or carry keys: QoS preconditions (RFC 3312),
// the host candidate (RFC 5245) and SDES crypto lines (RFC 4568).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "runtime/Log.h"
#include "rutil/Random.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "sdp/sdpcontainer/SdpMediaLine.h"
#include "ua/ImsUserProfile.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;
using sdpcontainer::SdpMediaLine;

// Master key and salt of the 128-bit AES-CM suites.
constexpr size_t kSrtpKeyBytes = 30;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Names of the table's indices; a value outside a name table reads as its "none" word.
std::string StrengthName(int32_t index) {
  if (index < 0 || index > 4) index = SdpMediaLine::PRECONDITION_STRENGTH_NONE;
  return SdpMediaLine::SdpPreConditionStrengthTypeString[index];
}

std::string DirectionName(int32_t index) {
  if (index < 0 || index > 3) index = SdpMediaLine::PRECONDITION_DIRECTION_NONE;
  return SdpMediaLine::SdpPreConditionDirectionTypeString[index];
}

}  // namespace

CallType SdpCreator::GetCallTypeFromMedium(const Medium& medium) const {
  if (medium.name() == MediaType::AUDIO.c_str()) return IMS_CALL_TYPE_VOICE;
  if (medium.name() == MediaType::VIDEO.c_str()) return IMS_CALL_TYPE_VIDEO;
  if (medium.name() == MediaType::TEXT.c_str()) return IMS_CALL_TYPE_RTT_VOICE;
  IMS_LOG(1, "%s: not suitable media type %s", "GetCallTypeFromMedium", medium.name().c_str());
  return static_cast<CallType>(0);
}

void SdpCreator::MediumClearAttribute(Medium& medium, std::string name) {
  medium.clearAttribute(name.c_str());
}

void SdpCreator::MediumAddAttributePreCondition(Medium& medium, CallSdpState* dialog,
                                                bool isOffer, SESSION_MODIFY_TYPE type) {
  const CallType kind = GetCallTypeFromMedium(medium);
  if (kind == 0) return;
  ClearMediumPreconditionLines(medium);

  const int mno = mProfile->mMno;
  if (dialog != nullptr) {
    if (mProfile->IsChinaOperator()) {
      IMS_LOG(2, "%s: removeQos: %d", SDPCREATOR_METHOD, dialog->removeQos);
      if (dialog->removeQos) return;
      IMS_LOG(2, "%s: CMCC NS-IOT 5.2.10 Keep Qos params", SDPCREATOR_METHOD);
    } else if (!(dialog->mLocalPrecondEnabled && dialog->mRemotePrecondEnabled) && mno != 12) {
      IMS_LOG(2, "%s: precondition not enabled", SDPCREATOR_METHOD);
      return;
    }
  }

  auto add = [&medium](const std::string& name, const std::string& value) {
    MediumAddAttribute(medium, name, Lower(value));
  };
  const std::string localSendrecv =
      mno == 50 ? "qos optional local sendrecv" : "qos mandatory local sendrecv";

  if (dialog == nullptr || type == SESSION_MODIFY_OFFER_IN_RESPONSE) {
    if (type == SESSION_MODIFY_OFFER_IN_RESPONSE) add(Attribute::CONF, "qos remote sendrecv");
    const bool wlanReserved =
        mProfile->mPrecondOnWlan && mProfile->mCurPani.find("IEEE-802.11;") != std::string::npos;
    add(Attribute::CURR, wlanReserved ? "qos local sendrecv" : "qos local none");
    add(Attribute::CURR, "qos remote none");
    add(Attribute::DES, localSendrecv);
    add(Attribute::DES, type == SESSION_MODIFY_OFFER_IN_RESPONSE ? "qos mandatory remote sendrecv"
                                                                 : "qos optional remote sendrecv");
    return;
  }

  const PrecondTable::Entry* entry = dialog->mPrecondTable.Find(kind);
  const bool met = kind == IMS_CALL_TYPE_VOICE   ? dialog->mVoiceLocalPrecondMet
                   : kind == IMS_CALL_TYPE_VIDEO ? dialog->mVideoLocalPrecondMet
                                                 : dialog->mTextLocalPrecondMet;
  if (entry->mRemoteType == 0 || (isOffer && entry->mLocalType == 0)) {
    IMS_LOG(1, "%s: precondition not used for %s, although precondition enabled",
            SDPCREATOR_METHOD, medium.name().c_str());
    return;
  }

  if (!isOffer && entry->mLocalType == 0) {
    IMS_LOG(2, "%s: precond.mLocalType == SdpMediaLine::PRECONDITION_TYPE_NONE",
            SDPCREATOR_METHOD);
    const bool forceNone = type == SESSION_MODIFY_INITIAL && mno == 34;
    add(Attribute::CURR, std::string("qos local ") + (met && !forceNone ? "sendrecv" : "none"));
    add(Attribute::CURR, "qos remote " + DirectionName(entry->mRemoteCurrDir));
    if (mProfile->IsChinaOperator() && type != SESSION_MODIFY_INITIAL) {
      const std::string localDes = "qos mandatory local " + DirectionName(entry->mLocalDesDir);
      IMS_LOG(2, "%s: local des str : %s", SDPCREATOR_METHOD, Lower(localDes).c_str());
      add(Attribute::DES, localDes);
      const std::string remoteDes = "qos " + StrengthName(entry->mRemoteDesStrength) +
                                    " remote " + DirectionName(entry->mRemoteDesDir);
      IMS_LOG(2, "%s: remote des str : %s", SDPCREATOR_METHOD, Lower(remoteDes).c_str());
      add(Attribute::DES, remoteDes);
      if (entry->mRemoteCurrDir == SdpMediaLine::PRECONDITION_DIRECTION_NONE) {
        add(Attribute::CONF, "qos remote " + DirectionName(entry->mRemoteDesDir));
      }
    } else {
      add(Attribute::DES, localSendrecv);
      add(Attribute::DES, "qos mandatory remote sendrecv");
      if (entry->mRemoteCurrDir != SdpMediaLine::PRECONDITION_DIRECTION_SENDRECV) {
        add(Attribute::CONF, "qos remote sendrecv");
      }
    }
    return;
  }

  IMS_LOG(2, "%s: MediumAddAttribute for precondition.", SDPCREATOR_METHOD);
  add(Attribute::CURR, std::string("qos local ") + (met ? "sendrecv" : "none"));
  add(Attribute::CURR, "qos remote " + DirectionName(entry->mRemoteCurrDir));
  add(Attribute::DES, "qos " + StrengthName(entry->mLocalDesStrength) + " local " +
                          DirectionName(entry->mLocalDesDir));
  add(Attribute::DES, "qos " + StrengthName(entry->mRemoteDesStrength) + " remote " +
                          DirectionName(entry->mRemoteDesDir));
}

void SdpCreator::MediumAddAttributePreConditionFailure(Medium& medium, CallSdpState* dialog) {
  const CallType kind = GetCallTypeFromMedium(medium);
  if (kind == 0 || dialog == nullptr) return;
  ClearMediumPreconditionLines(medium);
  const PrecondTable& table = dialog->mPrecondTable;
  const PrecondTable::Entry& entry = kind == IMS_CALL_TYPE_VOICE       ? table.mVoice
                                     : kind == IMS_CALL_TYPE_RTT_VOICE ? table.mText
                                                                       : table.mVideo;
  auto add = [&medium](const std::string& name, const std::string& value) {
    MediumAddAttribute(medium, name, Lower(value));
  };
  add(Attribute::CURR, "qos local none");
  add(Attribute::CURR, "qos remote " + DirectionName(entry.mRemoteCurrDir));
  add(Attribute::DES, "qos failure local " + DirectionName(entry.mLocalDesDir));
  add(Attribute::DES, "qos " + StrengthName(entry.mRemoteDesStrength) + " remote " +
                          DirectionName(entry.mRemoteDesDir));
}

int SdpCreator::CreatePreconditionFailureSdp(resip::SdpContents& out, CallSdpState* dialog) {
  IMS_LOG(4, "%s", SDPCREATOR_METHOD);
  resip::SdpContents* local = dialog != nullptr ? dialog->GetLocalSdp() : nullptr;
  Medium* audio = nullptr;
  Medium* video = nullptr;
  if (local != nullptr) {
    for (Medium& medium : local->session().media()) {
      if (audio == nullptr && medium.name() == MediaType::AUDIO.c_str()) audio = &medium;
      if (video == nullptr && medium.name() == MediaType::VIDEO.c_str()) video = &medium;
    }
  }
  if (audio == nullptr) {
    IMS_LOG(2, "%s: No audio media", "CreatePreconditionFailureSdp");
    return -1;
  }
  // The local SDP keeps the failure: what follows starts from it.
  if (!dialog->mVoiceLocalPrecondMet) {
    audio->setPort(0);
    MediumAddAttributePreConditionFailure(*audio, dialog);
  }
  if (video != nullptr) {
    IMS_LOG(2, "%s: video exist", SDPCREATOR_METHOD);
    if (!dialog->mVideoLocalPrecondMet) {
      video->setPort(0);
      MediumAddAttributePreConditionFailure(*video, dialog);
    }
  }
  out = *local;
  return 0;
}

void SdpCreator::ClearMediumPreconditionLines(Medium& medium) {
  MediumClearAttribute(medium, Attribute::CURR);
  MediumClearAttribute(medium, Attribute::DES);
  MediumClearAttribute(medium, Attribute::CONF);
}

int SdpCreator::ClearMediumPrecondition(Medium& medium) {
  if (GetCallTypeFromMedium(medium) == 0) return -1;
  IMS_LOG(2, "%s: %s Medium Precondition clear", SDPCREATOR_METHOD, medium.name().c_str());
  ClearMediumPreconditionLines(medium);
  return 0;
}

std::string SdpCreator::CryptoValue(int tag, const std::string& suite, std::string key) {
  if (key.empty()) key = resip::Random::getCryptoRandom(kSrtpKeyBytes).base64encode().str();
  return std::to_string(tag) + " " + suite + " inline:" + key;
}

void SdpCreator::MediumAddCrypto(Medium& medium) {
  MediumClearAttribute(medium, Attribute::CRYPTO);
  int tag = 1;
  for (const std::string& suite : mCryptoSuites) {
    MediumAddAttribute(medium, Attribute::CRYPTO, CryptoValue(tag, suite, std::string()));
    ++tag;
  }
}

void SdpCreator::MediumAddCrypto(Medium& medium, int tag, std::string suite, std::string key) {
  const std::string value = CryptoValue(tag, suite, key);
  MediumClearAttribute(medium, Attribute::CRYPTO);
  MediumAddAttribute(medium, Attribute::CRYPTO, value);
}

uint64_t SdpCreator::CreatePriorityAttributeCandidate() {
  const double computed = static_cast<double>(mCandidateTypePreference) * 16777216.0 +
                          static_cast<double>(mCandidateLocalPreference) * 256.0 +
                          static_cast<double>(256 - mCandidateComponentId);
  uint64_t priority = static_cast<uint64_t>(computed);
  if (priority > static_cast<uint64_t>(mCandidatePriorityLimit)) priority = 1;
  return priority;
}

void SdpCreator::MediumAddAttributeCandidate(Medium& medium) {
  const uint64_t priority = CreatePriorityAttributeCandidate();
  MediumClearAttribute(medium, Attribute::CANDIDATE);
  IMS_LOG(2, "%s: Add MediumAddAttributeCandidate", SDPCREATOR_METHOD);
  MediumAddAttribute(medium, Attribute::CANDIDATE,
                     "1 1 UDP " + std::to_string(priority) + " " + mProfile->mLocalIpAddr + " " +
                         std::to_string(medium.port()) + " typ host");
}
