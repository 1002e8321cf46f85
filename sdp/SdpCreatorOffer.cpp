// Offers of voice, video and text calls: the initial offer, the re-offers with new
// directions and the modify offers that add or remove video and text.
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "rutil/ResipClock.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;
using Session = resip::SdpContents::Session;

// MediumCreate is called with an UNKNOWN transport throughout the code below, so the profile in
// effect has to be read back from the medium before deciding on crypto.
bool IsSrtp(const Medium& medium) {
  return medium.protocol() == TransportProtocolType::RTP_SAVP.c_str() ||
         medium.protocol() == TransportProtocolType::RTP_SAVPF.c_str();
}

bool Named(const Medium& medium, const std::string& type) { return medium.name() == type.c_str(); }

// A medium with port 0 counts as present too, because its m-line still takes a place in the
// session. A null SDP has no media.
bool HasMedium(const resip::SdpContents* sdp, const std::string& type) {
  if (sdp == nullptr) return false;
  for (const Medium& medium : sdp->session().media()) {
    if (Named(medium, type)) return true;
  }
  return false;
}

// The first medium of the type, or null.
Medium* FindMedium(Session& session, const std::string& type) {
  // The pointer refers to the element inside the session, so edits through it change the offer
  // directly. It dangles once that medium is removed from the session.
  for (Medium& medium : session.media()) {
    if (Named(medium, type)) return &medium;
  }
  return nullptr;
}

// Offers the medium's first key again, so hold, resume and modification keep the SRTP key.
void KeepCrypto(SdpCreator& creator, Medium& medium) {
  if (!IsSrtp(medium)) return;
  std::vector<std::string> values = SdpCreator::MediumGetAttribute(medium, Attribute::CRYPTO);
  // A secure medium without a crypto line is left as it is; no new key is made up here.
  if (values.empty()) return;
  resip::Data value(values.front());
  creator.MediumAddCrypto(medium, static_cast<int>(SdpUtil::GetCryptoTag(value)),
                          SdpUtil::GetCryptoSuite(value), SdpUtil::GetCryptoKey(value));
}

// A stored pull direction (SdpDirectionType plus 1) as an attribute name; empty for none.
std::string PullDirection(int stored) {
  // The stored number is one above the enum so that 0 can mean "not given": 1 stands for enum
  // value 0 and 4 for enum value 3. Callers keep their own direction when the result is empty.
  if (stored < 1 || stored > 4) return std::string();
  return SdpUtil::GetMediaDirectionAttr(static_cast<SdpDirectionType>(stored - 1));
}

void ClearDirections(Medium& medium) {
  // The four directions are separate attributes, so each name has to be cleared to leave the
  // medium without any.
  for (const std::string* name :
       {&Attribute::SENDRECV, &Attribute::SENDONLY, &Attribute::RECVONLY, &Attribute::INACTIVE}) {
    medium.clearAttribute(*name);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry point

int SdpCreator::CreateSdpOffer(SESSION_MODIFY_TYPE type, resip::SdpContents& sdp,
                               CallSdpState* dialog, CallSetupData* setup, CallPullingData* pull) {
  IMS_LOG(2, "%s() modifyType: %d", "CreateSdpOffer", type);
  // The type starts as voice, is replaced by the setup's type and then by that of the pulled call,
  // so pull data has the last word. Type 6 from the setup is treated as video.
  CallType callType = IMS_CALL_TYPE_VOICE;
  if (setup != nullptr) {
    callType = setup->mCallType == 6 ? IMS_CALL_TYPE_VIDEO : setup->mCallType;
  }
  if (pull != nullptr) callType = pull->mCallType;

  switch (type) {
    case SESSION_MODIFY_INITIAL:
    case SESSION_MODIFY_CALL_PULL:
      // The dialog is withheld on purpose: with null the offer takes fresh ports and a new origin,
      // even if the caller passed a dialog.
      return CreateSdpInitialOffer(type, sdp, callType, nullptr, pull);
    case SESSION_MODIFY_OFFER_IN_RESPONSE:
    case SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE:
    case SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE_HELD:
      // Here the dialog is passed, so the local ports in use can be taken over, and no pull data
      // applies.
      return CreateSdpInitialOffer(type, sdp, callType, dialog, nullptr);
    case SESSION_MODIFY_REOFFER:
    case SESSION_MODIFY_HOLD:
    case SESSION_MODIFY_RESUME:
    case SESSION_MODIFY_REFRESH:
    case SESSION_MODIFY_UPDATE:
    case SESSION_MODIFY_VIDEO_HOLD:
    case SESSION_MODIFY_VIDEO_RESUME:
    case SESSION_MODIFY_VIDEO_PRECOND_MET:
      return ReuseSdpWithDirChange(sdp, dialog, callType, type);
    case SESSION_MODIFY_ADD_VIDEO:
    case SESSION_MODIFY_REMOVE_VIDEO:
    case SESSION_MODIFY_ADD_TEXT:
    case SESSION_MODIFY_REMOVE_TEXT:
    case SESSION_MODIFY_VIDEO_QUALITY:
      // Unlike the cases above, this one needs the setup data itself and not just the call type;
      // MakeModifySdpOffer fails without it.
      return MakeModifySdpOffer(type, sdp, dialog, setup);
    default:
      IMS_LOG(2, "%s() not implemented yet", "CreateSdpOffer");
      return -1;
  }
}

// ---------------------------------------------------------------------------------------
// Initial offer

int SdpCreator::CreateSdpInitialOffer(SESSION_MODIFY_TYPE type, resip::SdpContents& sdp,
                                      CallType callType, CallSdpState* dialog,
                                      CallPullingData* pull) {
  // Builds audio first, then video, then text, each medium completed before it is added. The
  // dialog may be null; when it holds a local SDP, that supplies ports, origin and directions to
  // carry on with.
  IMS_LOG(2, "%s() call type %d", "CreateSdpInitialOffer", callType);
  const int mno = mProfile->mMno;
  const bool korea = mProfile->IsKoreaOperator();
  const bool precondition = mProfile->IsPreConditionSupport();
  const bool rttEnabled = mGlobalConfig != nullptr && mGlobalConfig->mCallConfig.mCallFlag1;

  // Built aside: the caller's SDP changes only when the whole offer stands.
  resip::SdpContents offer(mBaseSdp);
  Session& session = offer.session();
  const resip::SdpContents* local = dialog != nullptr ? dialog->GetLocalSdp() : nullptr;

  int audioPort;
  if (local != nullptr) {
    // Within an existing dialog the audio port stays the one in use, so the running stream does
    // not move.
    audioPort = static_cast<int>(SdpUtil::getAudioMedium(local).port());
  } else {
    audioPort = mProfile->getFreeLocalPort(1);
  }
  if (local != nullptr && (type == SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE ||
                           type == SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE_HELD)) {
    // An offer inside a running session must keep the origin and raise its version by one, as RFC
    // 3264 demands, so the peer sees it as a change of the same session. The other types start a
    // new origin.
    session.origin() = local->session().origin();
    ++session.origin().version();
    session.connection() = local->session().connection();
  } else {
    SessionSetNew(session);
  }
  // Read after the connection line is settled by either branch above, since the bandwidth calls
  // below depend on the address family.
  const AddrType addrType = session.connection().addressType();

  // Audio.
  Medium audio;
  // Call type 12 keeps the audio m-line but with port 0, which in SDP means the stream is not in
  // use.
  MediumCreate(audio, MediaType::AUDIO, callType == 12 ? 0 : audioPort,
               TransportProtocolType::UNKNOWN);
  if (IsSrtp(audio)) {
    IMS_LOG(2, "%s() : Transport Protocol Type is SRTP so add Crypto", "CreateSdpInitialOffer");
    MediumAddCrypto(audio);
  }
  MediumAddAudioCodec(audio);
  // Telephone-event alone cannot carry speech, so a medium with nothing else is as good as empty.
  // Returning here leaves the caller's SDP untouched.
  if (!HasCodecBesides(audio, "telephone-event")) {
    IMS_LOG(1, "%s: no audio codec to offer, offer refused", SDPCREATOR_METHOD);
    return -1;
  }

  // The direction is settled by a chain in which later steps override earlier ones: default,
  // precondition, call pull, then the current direction for three carrier values. It is written
  // once the chain is done, and the text medium further down reuses the result.
  std::string direction = type == SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE_HELD
                              ? Attribute::SENDONLY
                              : Attribute::SENDRECV;
  if (precondition) {
    MediumAddAttributePreCondition(audio, dialog, true, type);
    // With preconditions the media normally start inactive until the resources are reserved. The
    // listed cases are exempt and keep the direction chosen above.
    if (!(type == SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE ||
          mProfile->IsPreCondInitialSendrecv() ||
          (type == SESSION_MODIFY_OFFER_IN_RESPONSE && mno == 116))) {
      direction = Attribute::INACTIVE;
    }
  } else if (korea) {
    MediumAddAttributeCandidate(audio);
  }
  if (pull != nullptr && !PullDirection(pull->mAudioDirection).empty()) {
    direction = PullDirection(pull->mAudioDirection);
  }
  // The same three carrier values are tested by shouldKeepMediaDirection, so a change to one list
  // needs the other looked at as well.
  if ((mno == 37 || mno == 52 || mno == 54) && local != nullptr) {
    direction = SdpUtil::GetMediaDirectionAttr(SdpUtil::GetAudioDirection(local));
  }
  MediumAddAttribute(audio, direction);
  MediumAddAttribute(audio, Attribute::PTIME);
  MediumAddAttribute(audio, Attribute::MAXPTIME);

  const BW_list audioBw = MediumSetAudioBandwidth(audio, addrType, callType, type, nullptr);
  if (SdpUtil::IsSupportRtcpXr(audio, mMediaConfig.GetAudioMedia().rtcpXrEnabled)) {
    MediumSetRtcpXr(audio);
  }
  // addMedium stores a copy, so everything about the audio medium has to be in place by now; later
  // edits to the local variable would not reach the offer.
  session.addMedium(audio);

  // Video.
  BW_list videoBw{0, 0, 0};
  bool video = callType == 2 || callType == 6 || callType == 8 || callType == 15 ||
               callType == 17 || callType == 19;
  // A voice call whose local SDP already has a video m-line must offer one again: RFC 3264 does
  // not allow a later offer to have fewer m-lines than the session had.
  if (!video && callType == IMS_CALL_TYPE_VOICE && HasMedium(local, MediaType::VIDEO)) {
    IMS_LOG(4, "%s: Local SDP with Video m line exists", SDPCREATOR_METHOD);
    video = true;
  }
  if (video) {
    IMS_LOG(2, "%s: this is video call. add video codec", SDPCREATOR_METHOD);
    int port;
    // The port comes from the dialog if there is one, is 0 when the pulled call had its video port
    // at zero, and is a fresh one otherwise.
    if (local != nullptr) {
      port = static_cast<int>(SdpUtil::getVideoMedium(local).port());
    } else if (pull != nullptr && pull->mVideoPortZero) {
      port = 0;
    } else {
      port = mProfile->getFreeLocalPort(callType);
    }
    Medium videoMedium;
    MediumCreate(videoMedium, MediaType::VIDEO, port, TransportProtocolType::UNKNOWN);
    if (IsSrtp(videoMedium)) {
      IMS_LOG(2, "%s() : Video Transport Protocol Type is SRTP so add Crypto",
              "CreateSdpInitialOffer");
      MediumAddCrypto(videoMedium);
    }
    if (korea && callType == IMS_CALL_TYPE_E911_VIDEO) {
      VideoCodecH264 vga = mMediaConfig.GetConfigH264(VIDEO_H264_VGA_PORT);
      // The fixed text takes 25 characters and four ints take at most 11 each, 69 in all, so 80
      // bytes hold any result with its terminator. A 480 by 640 entry gives "send [x=480,y=640]
      // recv [x=480,y=640]".
      char imageattr[80];
      std::snprintf(imageattr, sizeof(imageattr), "send [x=%d,y=%d] recv [x=%d,y=%d]",
                    vga.frameWidth, vga.frameHeight, vga.frameWidth, vga.frameHeight);
      for (const Codec& codec : mVideoCodecs) {
        // Other codecs are offered as the catalogue has them; just the H264 entries are rebuilt
        // with the frame size text from above.
        if (codec.getName() != "H264") {
          videoMedium.addCodec(codec);
          continue;
        }
        // The copy takes name, payload number and rate but no format parameters, so whatever the
        // offer needs has to be added explicitly below.
        Codec copy(codec.getName(), codec.payloadType(), static_cast<int>(codec.getRate()));
        CodecUpdateVideoParameter(codec, copy, CodecParamH264::SPROP_PARAMETER_SETS,
                                  "Z0KAFuRA8CjQDaFCag==,aM4BnyA=");
        CodecAddParameter(copy, CodecParamH264::IMAGE_ATTR, imageattr,
                          CodecParamH264::IMAGE_ATTR);
        videoMedium.addCodec(copy);
      }
      MediumAddAttribute(videoMedium, Attribute::FRAMERATE);
    } else {
      MediumAddVideoCodec(videoMedium);
    }
    // Video was asked for, so an empty codec list fails the whole offer instead of quietly turning
    // it into an audio call.
    if (videoMedium.codecs().empty()) {
      IMS_LOG(1, "%s: no video codec to offer, offer refused", SDPCREATOR_METHOD);
      return -1;
    }
    videoBw = MediumSetVideoBandwidth(videoMedium, addrType, nullptr);
    if (!korea) {
      MediumAddCvo(videoMedium);
      MediumSetVideoCapability(videoMedium);
    }

    std::string videoDirection = Attribute::SENDRECV;
    if (precondition) {
      MediumAddAttributePreCondition(videoMedium, dialog, true, SESSION_MODIFY_NONE);
      // The rule for video is simpler than for audio: the offer type makes no exception, and just
      // the profile setting keeps sendrecv.
      if (!mProfile->IsPreCondInitialSendrecv()) videoDirection = Attribute::INACTIVE;
    } else if (korea) {
      MediumAddAttributeCandidate(videoMedium);
    }
    if (pull != nullptr && !PullDirection(pull->mVideoDirection).empty()) {
      videoDirection = PullDirection(pull->mVideoDirection);
    }
    if (mno == 54 && local != nullptr) {
      const Medium& localVideo = SdpUtil::getVideoMedium(local);
      // The name is checked as well as the port, so a direction is taken over just from a real and
      // active video medium. Otherwise the one chosen above stands.
      if (Named(localVideo, MediaType::VIDEO) && localVideo.port() != 0) {
        videoDirection = SdpUtil::GetMediaDirectionAttr(SdpUtil::GetMediaDirection(localVideo));
      }
    }
    MediumAddAttribute(videoMedium, videoDirection);
    session.addMedium(videoMedium);
  }

  // These profiles get session-level totals on top of the per-medium lines: audio AS 49 and video
  // AS 512 give a session AS of 561, and RS and RR are added up likewise.
  if (mProfile->mIsGcfMode || mno == 9 || mno == 17 || mno == 33) {
    session.addBandwidth(Session::Bandwidth(Bandwidth::AS.c_str(),
                                            static_cast<unsigned long>(audioBw.as + videoBw.as)));
    session.addBandwidth(Session::Bandwidth(Bandwidth::RS.c_str(),
                                            static_cast<unsigned long>(audioBw.rs + videoBw.rs)));
    session.addBandwidth(Session::Bandwidth(Bandwidth::RR.c_str(),
                                            static_cast<unsigned long>(audioBw.rr + videoBw.rr)));
  }

  if (korea && callType == IMS_CALL_TYPE_VOICE) {
    session.name() = "A VOIP Session";
  } else if (korea && (callType == 2 || callType == 3 || callType == 4 || callType == 6 ||
                       callType == 8)) {
    session.name() = "A VT Session";
  } else if (mno == 3 && (callType == IMS_CALL_TYPE_E911_VOICE ||
                          callType == IMS_CALL_TYPE_RTT_E911_VOICE)) {
    session.name() = "A VOIP Session";
  }

  // Text.
  const bool text =
      callType == 9 ||
      ((type == SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE ||
        type == SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE_HELD) &&
       rttEnabled) ||
      (callType == IMS_CALL_TYPE_E911_VOICE && rttEnabled && mno == 3) || isRttCallType(callType);
  if (text) {
    IMS_LOG(2, "%s: this is tty/rtt call. add text codec", SDPCREATOR_METHOD);
    Medium textMedium;
    MediumCreate(textMedium, MediaType::TEXT, mProfile->getFreeLocalPort(1),
                 TransportProtocolType::UNKNOWN);
    MediumAddTextCodec(textMedium);
    // The redundancy format merely wraps another text codec, so it does not count as an offer of
    // text on its own.
    if (!HasCodecBesides(textMedium, "red")) {
      IMS_LOG(1, "%s: no text codec to offer, offer refused", SDPCREATOR_METHOD);
      return -1;
    }
    MediumSetTextBandwidth(textMedium, addrType, nullptr);
    MediumAddAttribute(textMedium, direction);
    session.addMedium(textMedium);
  }

  // The one place where the caller's SDP is written. The failing returns above come before it, so
  // -1 implies no change.
  sdp = offer;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Direction change

int SdpCreator::ReuseSdpWithDirChange(resip::SdpContents& sdp, CallSdpState* dialog,
                                      CallType callType, SESSION_MODIFY_TYPE type) {
  // Takes the local SDP of the dialog and changes directions, leaving the set of media as it is.
  // The audio target is worked out first, because the video and text directions are derived from
  // it.
  IMS_LOG(2, "%s()", "ReuseSdpWithDirChange");
  if (dialog == nullptr || dialog->GetLocalSdp() == nullptr) {
    IMS_LOG(1, "%s dialog or localsdp or remotesdp is NULL", "ReuseSdpWithDirChange");
    return -1;
  }
  const int mno = mProfile->mMno;
  const bool korea = mProfile->IsKoreaOperator();

  resip::SdpContents offer(*dialog->GetLocalSdp());
  Session& session = offer.session();
  // A re-offer that differs from the last SDP needs a higher origin version, or the peer may treat
  // it as unchanged.
  ++session.origin().version();
  const AddrType addrType = session.connection().addressType();
  Medium* audio = FindMedium(session, MediaType::AUDIO);
  if (audio == nullptr) {
    IMS_LOG(1, "%s: No audio media", SDPCREATOR_METHOD);
    return -1;
  }

  KeepCrypto(*this, *audio);
  if (mProfile->mFullCodecOnHold) {
    IMS_LOG(2, "%s: offering full audio codec when holding/resuming call", SDPCREATOR_METHOD);
    // The negotiated list is cleared before the full catalogue goes in; otherwise the codecs in
    // use would be listed twice.
    audio->clearCodecs();
    MediumAddAudioCodec(*audio);
  }
  MediumAddAttributePreCondition(*audio, dialog, true, SESSION_MODIFY_NONE);

  // The last argument is false for audio and true in the video calls below. The current direction
  // is read from the copied medium before it is overwritten.
  const SdpDirectionType audioTarget =
      GetTargetDir(SdpUtil::GetMediaDirection(*audio), dialog, type, IMS_CALL_TYPE_VOICE, false);
  if (mno == 108 &&
      (audioTarget == SDP_DIRECTION_SENDONLY || audioTarget == SDP_DIRECTION_RECVONLY)) {
    IMS_LOG(2, "%s: Clear preconditions during local/remote hold call", SDPCREATOR_METHOD);
    // Has to come after the preconditions were added above, or they would be back in the offer.
    ClearMediumPrecondition(*audio);
  }
  if (mno == 112 && (type == SESSION_MODIFY_HOLD || type == SESSION_MODIFY_RESUME)) {
    IMS_LOG(2, "%s: Clear preconditions during hold/resume call", SDPCREATOR_METHOD);
    ClearMediumPrecondition(*audio);
  }
  MediumAddAttributeDirection(*audio, audioTarget);
  if (korea) MediumAddAttributeCandidate(*audio);

  Medium* video = FindMedium(session, MediaType::VIDEO);
  if (video != nullptr) {
    IMS_LOG(2, "%s: video exist", SDPCREATOR_METHOD);
    if (mProfile->IsChinaOperator() && video->port() == 0) {
      MediumInitVideoSdpAsDefault(session);
      // The call above resets the session's video, so the old pointer is dropped and not used any
      // more.
      video = nullptr;
    } else {
      // Call type 2 is passed when video goes along and 1 in the branch without video, so that the
      // audio bandwidth suits the kind of call.
      MediumSetAudioBandwidth(*audio, addrType, 2, SESSION_MODIFY_NONE, nullptr);
      KeepCrypto(*this, *video);
      if (mno == 1) UpdateMissingVideoParamsOnModify(*video);
      MediumAddAttributePreCondition(*video, dialog, true, SESSION_MODIFY_NONE);
      if (mno == 2) {
        MediumAddCvo(*video);
        MediumSetVideoCapability(*video);
      }

      const SdpDirectionType current = SdpUtil::GetMediaDirection(*video);
      IMS_LOG(2, "%s: currDir : %d", SDPCREATOR_METHOD, current);
      SdpDirectionType videoTarget;
      // Video follows audio. If audio runs both ways, video gets its own target; if audio is held
      // one way, video normally takes the same direction, so sendonly audio gives sendonly video.
      // This first carrier value stops video altogether in that case.
      if (mno == 3) {
        videoTarget = audioTarget == SDP_DIRECTION_SENDRECV
                          ? GetTargetDir(current, dialog, type, callType, true)
                          : SDP_DIRECTION_INACTIVE;
      } else if (mno == 12 && ((callType == 4 && audioTarget == SDP_DIRECTION_SENDONLY) ||
                               (callType == 3 && audioTarget == SDP_DIRECTION_RECVONLY))) {
        videoTarget = SDP_DIRECTION_INACTIVE;
      } else if (audioTarget == SDP_DIRECTION_SENDRECV) {
        videoTarget = GetTargetDir(current, dialog, type, callType, true);
      } else {
        videoTarget = audioTarget;
      }
      // A video m-line with port 0 carries no stream, so its direction attributes are taken out
      // instead of being updated.
      if (korea && video->port() == 0) {
        ClearDirections(*video);
      } else {
        MediumAddAttributeDirection(*video, videoTarget);
      }
    }
  } else {
    MediumSetAudioBandwidth(*audio, addrType, 1, SESSION_MODIFY_NONE, nullptr);
  }

  Medium* text = FindMedium(session, MediaType::TEXT);
  if (text != nullptr) {
    IMS_LOG(2, "%s: text exist", SDPCREATOR_METHOD);
    // Text has no one-way state: it runs while audio runs both ways and is inactive under any
    // other audio direction.
    MediumAddAttributeDirection(
        *text, audioTarget == SDP_DIRECTION_SENDRECV ? SDP_DIRECTION_SENDRECV
                                                      : SDP_DIRECTION_INACTIVE);
  }

  sdp = offer;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Modify offer

int SdpCreator::MakeModifySdpOffer(SESSION_MODIFY_TYPE type, resip::SdpContents& sdp,
                                   CallSdpState* dialog, CallSetupData* setup) {
  // Starts from the current local SDP and adds, keeps or switches off video and text according to
  // the requested call type. As in the other builders, work happens on a copy that is handed over
  // at the end.
  IMS_LOG(4, "%s", "MakeModifySdpOffer");
  if (dialog == nullptr || dialog->GetLocalSdp() == nullptr) {
    IMS_LOG(1, "%s(): dialog or localsdp is NULL", "MakeModifySdpOffer");
    return -1;
  }
  if (setup == nullptr) {
    IMS_LOG(1, "%s: callSetup is nullptr", SDPCREATOR_METHOD);
    return -1;
  }
  const int mno = mProfile->mMno;
  const bool korea = mProfile->IsKoreaOperator();
  const bool china = mProfile->IsChinaOperator();
  const int newType = setup->mCallType;
  IMS_LOG(2, "%s: requested new call type(%d)", SDPCREATOR_METHOD, newType);

  resip::SdpContents offer(*dialog->GetLocalSdp());
  Session& session = offer.session();
  ++session.origin().version();
  const AddrType addrType = session.connection().addressType();
  Medium* audio = FindMedium(session, MediaType::AUDIO);
  if (audio == nullptr) {
    IMS_LOG(1, "%s: No audio media", SDPCREATOR_METHOD);
    return -1;
  }

  KeepCrypto(*this, *audio);
  MediumAddAttributePreCondition(*audio, dialog, true, SESSION_MODIFY_NONE);
  const BW_list audioBw =
      MediumSetAudioBandwidth(*audio, addrType, 0, SESSION_MODIFY_NONE, nullptr);
  if (SdpUtil::IsSupportRtcpXr(*audio, mMediaConfig.GetAudioMedia().rtcpXrEnabled)) {
    MediumSetRtcpXr(*audio);
  }
  if (korea) MediumAddAttributeCandidate(*audio);

  const bool wantVideo = newType == 2 || newType == 3 || newType == 4 || newType == 15 ||
                         newType == 17 || newType == 19;
  // The direction a kept or new video medium gets; none for 15.
  auto videoDirection = [newType]() {
    switch (newType) {
      case 3: return SDP_DIRECTION_SENDONLY;
      case 4: return SDP_DIRECTION_RECVONLY;
      case 15: return SDP_DIRECTION_NONE;
      default: return SDP_DIRECTION_SENDRECV;
    }
  };

  BW_list videoBw{0, 0, 0};
  Medium* video = FindMedium(session, MediaType::VIDEO);
  // Port 0 marks a medium that was rejected or removed earlier. It is handled like an absent one,
  // so video can be added again after a removal.
  if (video != nullptr && video->port() >= 1) {
    IMS_LOG(2, "%s: prev video media exist", SDPCREATOR_METHOD);
    if (wantVideo) {
      IMS_LOG(2, "%s: use prev media", SDPCREATOR_METHOD);
      if (videoDirection() != SDP_DIRECTION_NONE) {
        MediumAddAttributeDirection(*video, videoDirection());
      }
      if (type == SESSION_MODIFY_VIDEO_QUALITY) {
        // Loops over a copy, because the body clears the medium's own codec list and would
        // otherwise pull the current element away from under the loop.
        for (const Codec& codec : std::list<Codec>(video->codecs())) {
          if (codec.getName() != "H264") continue;
          int width = 0;
          int height = 0;
          SdpUtil::GetH264Resolution(codec, width, height, mno);
          IMS_LOG(2, "%s: codec : name:%s, rate:%d, payload type:%d, w = %d, h = %d ",
                  SDPCREATOR_METHOD, codec.getName().c_str(), static_cast<int>(codec.getRate()),
                  codec.payloadType(), width, height);
          const int sizeClass = SdpUtil::GetFrameSizeNameByResolution(width, height);
          // Classes below 3 are not stepped down. If no H264 codec qualifies, the method goes on
          // as for any other kept video.
          if (sizeClass < 3) continue;
          // One step down: only the catalogue sizes below the current one.
          video->clearCodecs();
          for (const Codec& entry : mVideoCodecs) {
            int entryWidth = 0;
            int entryHeight = 0;
            SdpUtil::GetH264Resolution(entry, entryWidth, entryHeight, mno);
            // Strictly smaller, so the present size is dropped too: from class 5 the entries of
            // class 4 and lower remain.
            if (SdpUtil::GetFrameSizeNameByResolution(entryWidth, entryHeight) < sizeClass) {
              video->addCodec(entry);
            }
          }
          MediumSetVideoBandwidth(*video, addrType, nullptr);
          sdp = offer;
          return 0;
        }
      }
      // acfg states which potential configuration an answer picked (RFC 5939), so it has no place
      // in a new offer copied from an earlier answer.
      video->clearAttribute("acfg");
      if (mno == 1) UpdateMissingVideoParamsOnModify(*video);
      if (korea) MediumAddAttributeCandidate(*video);
    } else {
      IMS_LOG(2, "%s: set port 0 to video media", SDPCREATOR_METHOD);
      if (china) {
        MediumInitVideoSdpAsDefault(session);
      } else {
        // The m-line has to stay in the session, since RFC 3264 forbids taking it out; port 0 is
        // how a stream is switched off.
        video->setPort(0);
        if (korea) {
          ClearDirections(*video);
          video->clearAttribute(Attribute::CANDIDATE);
        }
      }
    }
  } else {
    IMS_LOG(2, "%s: No prev video media or deleted (port 0)", SDPCREATOR_METHOD);
    if (wantVideo) {
      IMS_LOG(2, "%s: new video media required", SDPCREATOR_METHOD);
      // Takes out the dead m-line first so that the session does not end up with two video media.
      // The video pointer from above must not be used after this.
      SdpUtil::RemoveVideoMedium(session);
      const int port = mno == 4 ? mProfile->getVideoLocalPort() : mProfile->getFreeLocalPort(2);
      Medium newVideo;
      MediumCreate(newVideo, MediaType::VIDEO, port, TransportProtocolType::UNKNOWN);
      if (IsSrtp(newVideo)) MediumAddCrypto(newVideo);
      MediumAddVideoCodec(newVideo);
      // Checked before the medium joins the session. The removal above touched just the local
      // copy, so the caller's SDP and the dialog keep their state.
      if (newVideo.codecs().empty()) {
        IMS_LOG(1, "%s: no video codec to offer, offer refused", SDPCREATOR_METHOD);
        return -1;
      }
      videoBw = MediumSetVideoBandwidth(newVideo, addrType, nullptr);
      if (!korea) {
        MediumAddCvo(newVideo);
        MediumSetVideoCapability(newVideo);
      }
      if (videoDirection() != SDP_DIRECTION_NONE) {
        MediumAddAttributeDirection(newVideo, videoDirection());
      }
      if (korea) MediumAddAttributeCandidate(newVideo);
      session.addMedium(newVideo);
    } else {
      IMS_LOG(2, "%s: new video media not required", SDPCREATOR_METHOD);
      if (china) MediumInitVideoSdpAsDefault(session);
    }
  }

  if (mProfile->mIsGcfMode || mno == 9 || mno == 17 || mno == 33) {
    // The copied SDP may already carry session totals from the earlier offer; without clearing
    // them the new lines would be added next to the old ones.
    session.clearBandwidth();
    session.addBandwidth(Session::Bandwidth(Bandwidth::AS.c_str(),
                                            static_cast<unsigned long>(audioBw.as + videoBw.as)));
    session.addBandwidth(Session::Bandwidth(Bandwidth::RS.c_str(),
                                            static_cast<unsigned long>(audioBw.rs + videoBw.rs)));
    session.addBandwidth(Session::Bandwidth(Bandwidth::RR.c_str(),
                                            static_cast<unsigned long>(audioBw.rr + videoBw.rr)));
  }

  const bool wantText = newType == 9 || isRttCallType(newType);
  // Looked up after the video steps are finished, so the pointer reflects the media list as it now
  // stands.
  Medium* text = FindMedium(session, MediaType::TEXT);
  if (text != nullptr && text->port() >= 1) {
    IMS_LOG(2, "%s: prev text media exist", SDPCREATOR_METHOD);
    if (wantText) {
      IMS_LOG(2, "%s: use prev media", SDPCREATOR_METHOD);
    } else {
      IMS_LOG(2, "%s: set port 0 to text media", SDPCREATOR_METHOD);
      text->setPort(0);
    }
  } else {
    IMS_LOG(2, "%s: No prev text media or deleted (port 0)", SDPCREATOR_METHOD);
    if (wantText) {
      IMS_LOG(2, "%s: new text media required", SDPCREATOR_METHOD);
      // As with video, the old port 0 medium is removed before a new one with its own port is
      // added.
      SdpUtil::RemoveTextMedium(session);
      Medium newText;
      MediumCreate(newText, MediaType::TEXT, mProfile->getFreeLocalPort(1),
                   TransportProtocolType::UNKNOWN);
      MediumAddTextCodec(newText);
      if (!HasCodecBesides(newText, "red")) {
        IMS_LOG(1, "%s: no text codec to offer, offer refused", SDPCREATOR_METHOD);
        return -1;
      }
      MediumSetTextBandwidth(newText, addrType, nullptr);
      MediumAddAttribute(newText, Attribute::SENDRECV);
      session.addMedium(newText);
    } else {
      IMS_LOG(2, "%s: new text media not required", SDPCREATOR_METHOD);
    }
  }

  sdp = offer;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Small shared operations

bool SdpCreator::shouldKeepMediaDirection() {
  const int mno = mProfile->mMno;
  return mno == 37 || mno == 52 || mno == 54;
}

bool SdpCreator::IsFullAudioCodecRequired() {
  const int mno = mProfile->mMno;
  return mno == 4 || mno == 6 || mno == 38 || mno == 97 || mno == 108;
}

// Continues an existing session: same origin with the version raised by one, and the same
// connection address. SessionCopy does the same without raising the version, for an SDP that is to
// count as unchanged.
void SdpCreator::SessionSetOld(Session& session, Session& old) {
  session.origin() = old.origin();
  ++session.origin().version();
  session.connection() = old.connection();
}

void SdpCreator::SessionCopy(Session& destination, Session& source) {
  destination.origin() = source.origin();
  destination.connection() = source.connection();
}

void SdpCreator::SessionSetNew(Session& session) {
  // The clock value serves as a session id that differs from one new session to the next. The
  // version starts at 0, except for one carrier value where it starts at the id.
  const unsigned long long id = resip::ResipClock::getSystemTime();
  // Any type text other than exactly "ipv6" is treated as IPv4, including an empty one.
  const AddrType addrType = mProfile->mIpType == "ipv6" ? resip::SdpContents::IP6
                                                        : resip::SdpContents::IP4;
  const unsigned long long version = mProfile->mMno == 14 ? id : 0;
  // The user name is read from the old origin while the new one is being built, so the name from
  // the base SDP survives the replacement.
  session.origin() = Session::Origin(session.origin().user(), id, version, addrType,
                                     mProfile->mLocalIpAddr.c_str());
  session.connection() = Session::Connection(addrType, mProfile->mLocalIpAddr.c_str(), 0);
}
