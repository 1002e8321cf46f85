// Final answers of a call: the stored candidate answer completed for the call type the user
// accepted, and the older answer built from the local SDP and a received offer.
#include <string>

#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "ua/ImsUserProfile.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;
using Session = resip::SdpContents::Session;

bool Named(const Medium& medium, const std::string& type) { return medium.name() == type.c_str(); }

Medium* FirstMedium(resip::SdpContents& sdp, const std::string& type) {
  for (Medium& medium : sdp.session().media()) {
    if (Named(medium, type)) return &medium;
  }
  return nullptr;
}

bool IsSrtp(const Medium& medium) {
  return medium.protocol() == TransportProtocolType::RTP_SAVP.c_str() ||
         medium.protocol() == TransportProtocolType::RTP_SAVPF.c_str();
}

// A b= value of the peer's medium for a line of ours: a missing or negative one is 0.
int PeerBandwidth(const Medium& medium, const std::string& modifier) {
  const int value = GetMediumBandwidth(medium, modifier);
  return value < 0 ? 0 : value;
}

bool TextCallType(int callType) { return callType == 9 || (callType >= 14 && callType <= 19); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The candidate completed

int SdpCreator::CreateSdpAnswer(resip::SdpContents& out, CallSdpState* dialog, int callType) {
  IMS_LOG(4, "%s", SDPCREATOR_METHOD);
  resip::SdpContents* candidate = dialog != nullptr ? dialog->GetCandidateSdp() : nullptr;
  if (candidate == nullptr) {
    IMS_LOG(1, "%s: dialog or candidate sdp is NULL", SDPCREATOR_METHOD);
    return -1;
  }
  resip::SdpContents* remote = dialog->GetRemoteSdp();
  Medium* audio = FirstMedium(*candidate, MediaType::AUDIO);
  if (audio == nullptr) {
    IMS_LOG(1, "%s: No audio media in the candiateSdp", SDPCREATOR_METHOD);
    return -1;
  }
  const int mno = mProfile->mMno;
  const bool korea = mProfile->IsKoreaOperator();
  Session& session = candidate->session();

  if (korea) {
    if (callType == 2) {
      session.name() = "A VT Session";
    } else if (callType == 1) {
      session.name() = "A VOIP Session";
    }
  }
  if (mno == 3 && (callType == 7 || callType == 18)) session.name() = "A VOIP Session";

  // Audio.
  MediumAddAttributePreCondition(*audio, dialog, false, SESSION_MODIFY_NONE);
  if (korea) MediumAddAttributeCandidate(*audio);
  const BW_list audioBw = MediumSetAudioBandwidth(*audio, session.connection().addressType(),
                                                  callType, SESSION_MODIFY_NONE, remote);
  if (mno == 34 && callType == 1 && SdpUtil::GetMediaDirection(*audio) == SDP_DIRECTION_SENDRECV &&
      remote != nullptr) {
    // RTCP as the peer offered it.
    const Medium& offered = SdpUtil::getAudioMedium(static_cast<const resip::SdpContents*>(remote));
    const int rs = offered.bandwidths().empty() ? 0 : PeerBandwidth(offered, Bandwidth::RS);
    const int rr = offered.bandwidths().empty() ? 0 : PeerBandwidth(offered, Bandwidth::RR);
    audio->bandwidths().clear();
    MediumAddBandwidth(*audio, Bandwidth::AS, audioBw.as);
    MediumAddBandwidth(*audio, Bandwidth::RS, rs);
    MediumAddBandwidth(*audio, Bandwidth::RR, rr);
  }
  if (SdpUtil::IsSupportRtcpXr(*audio, mMediaConfig.GetAudioMedia().rtcpXrEnabled)) {
    MediumSetRtcpXr(*audio);
  }

  // Video by the accepted call type.
  if (Medium* video = FirstMedium(*candidate, MediaType::VIDEO)) {
    IMS_LOG(4, "%s: candidate video exist", SDPCREATOR_METHOD);
    IMS_LOG(2, "%s: callType %d port %d", SDPCREATOR_METHOD, callType,
            static_cast<int>(video->port()));
    const SdpDirectionType current = SdpUtil::GetMediaDirection(*video);
    switch (callType) {
      case 1:
        video->setPort(0);
        break;
      case 2: {
        SdpDirectionType direction = current;
        if (mno == 3 && direction != SDP_DIRECTION_INACTIVE) direction = SDP_DIRECTION_SENDRECV;
        if (mProfile->IsChinaOperator() && video->port() == 0) {
          IMS_LOG(2, "%s: video port 0. do not include direction", SDPCREATOR_METHOD);
          for (const std::string* name : {&Attribute::SENDRECV, &Attribute::SENDONLY,
                                          &Attribute::RECVONLY, &Attribute::INACTIVE}) {
            MediumClearAttribute(*video, *name);
          }
        } else {
          MediumAddAttributeDirection(*video, direction);
        }
        break;
      }
      case 3:
        MediumAddAttributeDirection(
            *video, current == SDP_DIRECTION_INACTIVE ? SDP_DIRECTION_INACTIVE
                                                      : SDP_DIRECTION_SENDONLY);
        break;
      case 4:
        MediumAddAttributeDirection(
            *video, current == SDP_DIRECTION_INACTIVE ? SDP_DIRECTION_INACTIVE
                                                      : SDP_DIRECTION_RECVONLY);
        break;
      default:
        IMS_LOG(2, "%s: do nothing for callType %d", SDPCREATOR_METHOD, callType);
        break;
    }
    MediumAddAttributePreCondition(*video, dialog, false, SESSION_MODIFY_NONE);
    if (korea) {
      if (callType == 2) {
        MediumAddAttributeCandidate(*video);
      } else {
        MediumClearAttribute(*video, Attribute::CANDIDATE);
      }
    }
  }

  // Text: kept for the text call types while real-time text is not on by itself.
  Medium* text = FirstMedium(*candidate, MediaType::TEXT);
  if (text != nullptr && !isRttSupported()) {
    IMS_LOG(2, "%s: candidate text exist", SDPCREATOR_METHOD);
    if (TextCallType(callType)) {
      IMS_LOG(2, "%s: do nothing for callType %d", SDPCREATOR_METHOD, callType);
    } else {
      text->setPort(0);
    }
  }

  out = *candidate;
  return 0;
}

// ---------------------------------------------------------------------------------------
// The answer to a given offer

int SdpCreator::CreateSdpAnswer(resip::SdpContents& out, CallSdpState* dialog,
                                resip::SdpContents* remoteOffer, int callType) {
  IMS_LOG(2, "%s: deprecated", SDPCREATOR_METHOD);
  if (remoteOffer == nullptr) {
    IMS_LOG(1, "%s remoteSdp can't be NULL", "CreateSdpAnswer");
    return -1;
  }
  const resip::SdpContents* offer = remoteOffer;
  const resip::SdpContents* local = dialog != nullptr ? dialog->GetLocalSdp() : nullptr;

  // Built aside: the caller's SDP changes only when the whole answer stands.
  resip::SdpContents sdp(mBaseSdp);
  Session& session = sdp.session();
  int audioPort = 0;
  int videoPort = 0;
  int textPort = 0;
  if (local == nullptr) {
    SessionSetNew(session);
    audioPort = mProfile->getFreeLocalPort(1);
    videoPort = mProfile->getFreeLocalPort(2);
    textPort = mProfile->getFreeLocalPort(1);
  } else {
    session.origin() = local->session().origin();
    ++session.origin().version();
    session.connection() = local->session().connection();
    const Medium& localAudio = SdpUtil::getAudioMedium(local);
    if (!Named(localAudio, MediaType::AUDIO)) {
      IMS_LOG(1, "%s: No audio media in the local sdp", SDPCREATOR_METHOD);
      return -1;
    }
    audioPort = static_cast<int>(localAudio.port());
    videoPort = static_cast<int>(SdpUtil::getVideoMedium(local).port());
    if ((callType == 2 || callType == 3) && videoPort == 0) {
      videoPort = mProfile->getFreeLocalPort(2);
      IMS_LOG(2, "%s: local video port: %d", SDPCREATOR_METHOD, videoPort);
    }
    textPort = static_cast<int>(SdpUtil::getTextMedium(local).port());
    if (textPort == 0 && (callType == 9 || isRttCallType(callType))) {
      textPort = mProfile->getFreeLocalPort(1);
      IMS_LOG(2, "%s: local text port: %d", SDPCREATOR_METHOD, textPort);
    }
  }
  const AddrType addrType = session.connection().addressType();
  // -1 is the profile out of ports: never an m= line's port.
  auto noPort = [](int port, const char* media) {
    if (port >= 0) return false;
    IMS_LOG(1, "%s: no free %s port", "CreateSdpAnswer", media);
    return true;
  };

  // Audio.
  if (noPort(audioPort, "audio")) return -1;
  Medium audio;
  MediumCreate(audio, MediaType::AUDIO, audioPort, TransportProtocolType::UNKNOWN);
  const Medium& offeredAudio = SdpUtil::getAudioMedium(offer);
  if (!Named(offeredAudio, MediaType::AUDIO)) {
    IMS_LOG(1, "%s: No audio media in the remote sdp", "CreateSdpAnswer");
    return -1;
  }
  if (!MediumUpdateAudioCodec(audio, offeredAudio)) {
    IMS_LOG(1, "%s: No Updated Audio codec found", SDPCREATOR_METHOD);
    return -1;
  }
  if (offeredAudio.protocol() != audio.protocol()) {
    IMS_LOG(1, "%s: No Update transport protocol", SDPCREATOR_METHOD);
    return -1;
  }
  if (IsSrtp(audio) && offeredAudio.existsInMedium(Attribute::CRYPTO.c_str())) {
    // Every offered line answered with its tag and suite and a key of this end's own.
    for (const std::string& value : MediumGetAttribute(offeredAudio, Attribute::CRYPTO)) {
      resip::Data text(value);
      MediumAddAttribute(audio, Attribute::CRYPTO,
                         CryptoValue(static_cast<int>(SdpUtil::GetCryptoTag(text)),
                                     SdpUtil::GetCryptoSuite(text), std::string()));
    }
  }
  MediumAddAttributePreCondition(audio, dialog, false, SESSION_MODIFY_NONE);
  switch (SdpUtil::GetMediaDirection(offeredAudio)) {
    case SDP_DIRECTION_INACTIVE:
      MediumAddAttribute(audio, Attribute::INACTIVE);
      break;
    case SDP_DIRECTION_SENDONLY:
      MediumAddAttribute(audio, Attribute::RECVONLY);
      break;
    case SDP_DIRECTION_RECVONLY:
      MediumAddAttribute(audio, Attribute::SENDONLY);
      break;
    default:
      MediumAddAttribute(audio, Attribute::SENDRECV);
      break;
  }
  MediumAddAttribute(audio, Attribute::PTIME);
  MediumAddAttribute(audio, Attribute::MAXPTIME);
  MediumSetAudioBandwidth(audio, addrType, callType, SESSION_MODIFY_NONE, remoteOffer);

  // Video.
  Medium video;
  const Medium& offeredVideo = SdpUtil::getVideoMedium(offer);
  const bool videoOffered = Named(offeredVideo, MediaType::VIDEO);
  if (videoOffered) {
    IMS_LOG(2, "%s: remote video exist", SDPCREATOR_METHOD);
    const int port = callType != 1 && offeredVideo.port() != 0 ? videoPort : 0;
    if (noPort(port, "video")) return -1;
    MediumCreate(video, MediaType::VIDEO, port, TransportProtocolType::UNKNOWN);
    if (!MediumUpdateVideoCodec(video, offeredVideo, false)) {
      IMS_LOG(1, "%s: No Updated Video codec found", SDPCREATOR_METHOD);
      // Nothing to receive or send with: the stream is declined, not left without formats.
      video.setPort(0);
      sdpcreator::KeepFormats(video, offeredVideo);
    }
    if (SdpUtil::CvoEnabled(offeredVideo)) MediumAddCvo(video, offeredVideo);
    MediumSetVideoBandwidth(video, addrType, remoteOffer);
    MediumAddAttributePreCondition(video, dialog, false, SESSION_MODIFY_NONE);
    if (offeredVideo.existsInMedium(Attribute::INACTIVE.c_str())) {
      MediumAddAttribute(video, Attribute::INACTIVE);
    } else if (offeredVideo.existsInMedium(Attribute::SENDONLY.c_str())) {
      MediumAddAttribute(video, Attribute::RECVONLY);
    } else if (offeredVideo.existsInMedium(Attribute::RECVONLY.c_str())) {
      MediumAddAttribute(video, Attribute::SENDONLY);
    } else if (offeredVideo.existsInMedium(Attribute::SENDRECV.c_str())) {
      MediumAddAttribute(video, Attribute::SENDRECV);
    }
  }

  // Text.
  Medium text;
  const Medium& offeredText = SdpUtil::getTextMedium(offer);
  const bool textOffered = Named(offeredText, MediaType::TEXT);
  if (textOffered) {
    IMS_LOG(2, "%s: remote text exist", SDPCREATOR_METHOD);
    // A stream offered with port 0 is answered with port 0 (RFC 3264 section 6).
    const int port =
        (callType == 9 || isRttCallType(callType)) && offeredText.port() != 0 ? textPort : 0;
    if (noPort(port, "text")) return -1;
    MediumCreate(text, MediaType::TEXT, port, TransportProtocolType::UNKNOWN);
    if (!MediumUpdateTextCodec(text, offeredText)) {
      IMS_LOG(1, "%s: No Updated Text codec found", SDPCREATOR_METHOD);
      text.setPort(0);
      sdpcreator::KeepFormats(text, offeredText);
    }
    MediumSetTextBandwidth(text, addrType, remoteOffer);
  }

  // One line per offered line, in the offer's order (RFC 3264 section 6).
  bool audioPlaced = false;
  bool videoPlaced = false;
  bool textPlaced = false;
  for (const Medium& offered : offer->session().media()) {
    if (!audioPlaced && Named(offered, MediaType::AUDIO)) {
      audioPlaced = true;
      session.addMedium(audio);
    } else if (!videoPlaced && Named(offered, MediaType::VIDEO)) {
      videoPlaced = true;
      session.addMedium(video);
    } else if (!textPlaced && Named(offered, MediaType::TEXT)) {
      textPlaced = true;
      session.addMedium(text);
    } else {
      IMS_LOG(2, "%s: %s medium not taken, answered with port 0", SDPCREATOR_METHOD,
              offered.name().c_str());
      session.addMedium(sdpcreator::Declined(offered));
    }
  }

  out = sdp;
  return 0;
}
