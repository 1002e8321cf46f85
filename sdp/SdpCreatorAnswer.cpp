// Candidate answers to a received offer: the first answer of a dialog and the answer to a
// re-offer. Each offered medium is negotiated on its own; the answer has one m= line per
// offered m= line, in the offer's order (RFC 3264 section 6), with port 0 for media this
// end does not take.
#include <list>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/SystemProperty.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

namespace {

using sdpcreator::Declined;
using sdpcreator::KeepFormats;
using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;
using Session = resip::SdpContents::Session;

bool Named(const Medium& medium, const std::string& type) { return medium.name() == type.c_str(); }

// The payload numbers and other formats of an offered medium, in its order of codecs first.
std::list<std::string> OfferedFormats(const Medium& offered) {
  std::list<std::string> formats;
  for (const Codec& codec : offered.codecs()) formats.push_back(std::to_string(codec.payloadType()));
  for (const resip::Data& format : offered.formats()) formats.push_back(format.str());
  return formats;
}

// The first value of an attribute read as a positive integer; 0 when there is none.
int PositiveAttribute(const Medium& medium, const std::string& name) {
  std::vector<std::string> values = SdpCreator::MediumGetAttribute(medium, name);
  if (values.empty()) return 0;
  const int value = ReadLeadingInt(values.front()).value_or(0);
  return value > 0 ? value : 0;
}

void AddSessionBandwidth(Session& session, const BW_list& audio, const BW_list& video) {
  session.clearBandwidth();
  session.addBandwidth(
      Session::Bandwidth(Bandwidth::AS.c_str(), static_cast<unsigned long>(audio.as + video.as)));
  session.addBandwidth(
      Session::Bandwidth(Bandwidth::RS.c_str(), static_cast<unsigned long>(audio.rs + video.rs)));
  session.addBandwidth(
      Session::Bandwidth(Bandwidth::RR.c_str(), static_cast<unsigned long>(audio.rr + video.rr)));
}

// The answer's direction while the user holds the call (the previous local direction is
// inactive or sendonly); NONE when the hold rule does not apply.
SdpDirectionType HeldAnswer(SdpDirectionType offered, SdpDirectionType previousLocal,
                            bool localHold) {
  if (!localHold ||
      (previousLocal != SDP_DIRECTION_INACTIVE && previousLocal != SDP_DIRECTION_SENDONLY)) {
    return SDP_DIRECTION_NONE;
  }
  if (offered == SDP_DIRECTION_SENDRECV) return SDP_DIRECTION_SENDONLY;
  if (offered == SDP_DIRECTION_SENDONLY) return SDP_DIRECTION_INACTIVE;
  return SDP_DIRECTION_NONE;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry point

int SdpCreator::CreateCandidateSdpAnswer(resip::SdpContents& answer, CallSdpState* dialog,
                                         resip::SdpContents* offer) {
  if (dialog == nullptr || offer == nullptr) {
    IMS_LOG(1, "%s: dialog or remote sdp offer is NULL", SDPCREATOR_METHOD);
    return -1;
  }
  if (dialog->GetLocalSdp() == nullptr) {
    return CreateCandidateInitialSdpAnswer(answer, dialog, offer);
  }
  return CreateCandidateModifySdpAnswer(answer, dialog, offer);
}

// ---------------------------------------------------------------------------------------
// Initial answer

int SdpCreator::CreateCandidateInitialSdpAnswer(resip::SdpContents& answer, CallSdpState* dialog,
                                                resip::SdpContents* offer) {
  const int mno = mProfile->mMno;
  const resip::SdpContents* remote = offer;
  const int audioPort = mProfile->getFreeLocalPort(1);

  // Built aside: the caller's SDP changes only when the whole answer stands.
  resip::SdpContents sdp(mBaseSdp);
  Session& session = sdp.session();
  SessionSetNew(session);
  const AddrType addrType = session.connection().addressType();

  // Audio.
  const Medium& offeredAudio = SdpUtil::getAudioMedium(remote);
  if (!Named(offeredAudio, MediaType::AUDIO)) {
    IMS_LOG(2, "%s: No audio media in the remote sdp", "CreateCandidateInitialSdpAnswer");
    return -1;
  }
  const bool audioOn = offeredAudio.port() != 0;
  Medium audio;
  MediumCreate(audio, MediaType::AUDIO, audioOn ? audioPort : 0, offeredAudio.protocol().str());
  if (!MediumUpdateTransport(audio, offeredAudio, nullptr)) {
    IMS_LOG(2, "%s: No Updated audio Transport found", SDPCREATOR_METHOD);
    return -1;
  }
  if (!MediumUpdateAudioCodec(audio, offeredAudio)) {
    IMS_LOG(2, "%s: No Updated audio codec found", SDPCREATOR_METHOD);
    if (audioOn) return -2;
  }

  // ptime and maxptime: the offered value, a carrier's own, or the configured one.
  auto packetTime = [&](const std::string& name, bool carrierOwn, unsigned profileValue) {
    if (mno == 3) {
      MediumAddAttribute(audio, name);
      return;
    }
    const int offered = PositiveAttribute(offeredAudio, name);
    if (offered == 0) {
      MediumAddAttribute(audio, name);
    } else if (carrierOwn) {
      MediumAddAttribute(audio, name, static_cast<int>(profileValue));
    } else {
      MediumAddAttribute(audio, name, offered);
    }
  };
  packetTime(Attribute::PTIME, mno == 104, mProfile->mMediaConfig.pTime);
  packetTime(Attribute::MAXPTIME, mno == 37 || mno == 63 || mno == 81 || mno == 92,
             mProfile->mMediaConfig.maxTime);

  MediumAddAttributePreCondition(audio, dialog, false, SESSION_MODIFY_INITIAL);
  MediumAddAttributeDirection(
      audio, SdpUtil::ConvertMediaDirection(SdpUtil::GetMediaDirection(offeredAudio)));

  // Video.
  BW_list audioBw;
  BW_list videoBw{0, 0, 0};
  const Medium& offeredVideo = SdpUtil::getVideoMedium(remote);
  const bool videoOffered = Named(offeredVideo, MediaType::VIDEO);
  Medium video;
  if (!videoOffered) {
    IMS_LOG(2, "%s: remote video not exist", SDPCREATOR_METHOD);
    audioBw = MediumSetAudioBandwidth(audio, addrType, 1, SESSION_MODIFY_INITIAL, offer);
    if (SdpUtil::IsSupportRtcpXr(offeredAudio, mMediaConfig.GetAudioMedia().rtcpXrEnabled)) {
      MediumSetRtcpXr(audio);
    }
  } else {
    IMS_LOG(2, "%s: remote video exist", SDPCREATOR_METHOD);
    const int videoPort = offeredVideo.port() == 0 || !mProfile->IsSupportFeature(6)
                              ? 0
                              : mProfile->getFreeLocalPort(2);
    MediumCreate(video, MediaType::VIDEO, videoPort, offeredVideo.protocol().str());
    audioBw = MediumSetAudioBandwidth(audio, addrType, videoPort > 0 ? 2 : 1, SESSION_MODIFY_NONE,
                                      offer);
    if (SdpUtil::IsSupportRtcpXr(offeredAudio, false)) MediumSetRtcpXr(audio);
    if (!MediumUpdateTransport(video, offeredVideo, nullptr)) {
      IMS_LOG(1, "%s: No Updated video Transport", SDPCREATOR_METHOD);
      return -1;
    }
    if (!MediumUpdateVideoCodec(video, offeredVideo, false)) {
      IMS_LOG(1, "%s: No Updated video codec", SDPCREATOR_METHOD);
      if (offeredVideo.port() != 0) {
        IMS_LOG(2, "%s: need accept to voice call if remote has unsupported video codec",
                SDPCREATOR_METHOD);
        video.setPort(0);
      }
    }
    if (SdpUtil::CvoEnabled(offeredVideo)) MediumAddCvo(video, offeredVideo);
    videoBw = MediumSetVideoBandwidth(video, addrType, offer);
    MediumAddAttributePreCondition(video, dialog, true, SESSION_MODIFY_NONE);
    MediumAddAttributeDirection(
        video, SdpUtil::ConvertMediaDirection(SdpUtil::GetMediaDirection(offeredVideo)));
    MediumUpdateVideoCapability(video, offeredVideo);
  }

  if (mProfile->mIsGcfMode || mno == 9 || mno == 17 || mno == 33) {
    AddSessionBandwidth(session, audioBw, videoBw);
  }

  // Text.
  const Medium& offeredText = SdpUtil::getTextMedium(remote);
  const bool textOffered = Named(offeredText, MediaType::TEXT);
  Medium text;
  if (!textOffered) {
    IMS_LOG(2, "%s: remote text not exist", SDPCREATOR_METHOD);
  } else {
    IMS_LOG(2, "%s: remote text exist", SDPCREATOR_METHOD);
    const bool textWanted =
        isTtySupported() ||
        (mProfile->getTtyType() != 0 && isRttSupported() && isAutomaticMode());
    const int textPort =
        offeredText.port() != 0 && textWanted ? mProfile->getFreeLocalPort(1) : 0;
    MediumCreate(text, MediaType::TEXT, textPort, offeredText.protocol().str());
    if (!MediumUpdateTransport(text, offeredText, nullptr)) {
      IMS_LOG(2, "%s: No Updated Text Transport", SDPCREATOR_METHOD);
      return -1;
    }
    if (!MediumUpdateTextCodec(text, offeredText)) {
      IMS_LOG(2, "%s: No Updated Text codec", SDPCREATOR_METHOD);
      if (offeredText.port() != 0) return -1;
    }
    MediumSetTextBandwidth(text, addrType, offer);
    MediumAddAttributeDirection(
        text, SdpUtil::ConvertMediaDirection(SdpUtil::GetMediaDirection(offeredText)));
  }

  // One line per offered line, in the offer's order.
  bool audioPlaced = false;
  bool videoPlaced = false;
  bool textPlaced = false;
  for (const Medium& offered : remote->session().media()) {
    if (!audioPlaced && Named(offered, MediaType::AUDIO)) {
      audioPlaced = true;
      KeepFormats(audio, offered);
      session.addMedium(audio);
    } else if (!videoPlaced && Named(offered, MediaType::VIDEO)) {
      videoPlaced = true;
      KeepFormats(video, offered);
      session.addMedium(video);
    } else if (!textPlaced && Named(offered, MediaType::TEXT)) {
      textPlaced = true;
      KeepFormats(text, offered);
      session.addMedium(text);
    } else {
      IMS_LOG(2, "%s: %s medium not taken, answered with port 0", SDPCREATOR_METHOD,
              offered.name().c_str());
      session.addMedium(Declined(offered));
    }
  }

  answer = sdp;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Answer to a re-offer

int SdpCreator::CreateCandidateModifySdpAnswer(resip::SdpContents& answer, CallSdpState* dialog,
                                               resip::SdpContents* offer) {
  const int mno = mProfile->mMno;
  const bool china = mProfile->IsChinaOperator();
  const resip::SdpContents* remote = offer;
  const resip::SdpContents* previous = dialog->GetLocalSdp();

  resip::SdpContents sdp(mBaseSdp);
  Session& session = sdp.session();
  session.origin() = previous->session().origin();
  ++session.origin().version();
  session.connection() = previous->session().connection();
  const AddrType addrType = session.connection().addressType();

  // Audio.
  const Medium& previousAudio = SdpUtil::getAudioMedium(previous);
  const Medium& offeredAudio = SdpUtil::getAudioMedium(remote);
  if (!Named(previousAudio, MediaType::AUDIO)) return -1;
  if (!Named(offeredAudio, MediaType::AUDIO)) {
    IMS_LOG(1, "%s: No audio media in the remote sdp", SDPCREATOR_METHOD);
    return -1;
  }
  if ((previousAudio.port() == 0) != (offeredAudio.port() == 0)) {
    IMS_LOG(2, "%s: invalid audio port local(%d) remote(%d)", SDPCREATOR_METHOD,
            static_cast<int>(previousAudio.port()), static_cast<int>(offeredAudio.port()));
    return -1;
  }
  Medium audio;
  MediumCreate(audio, MediaType::AUDIO, static_cast<int>(previousAudio.port()),
               offeredAudio.protocol().str());
  if (!MediumUpdateTransport(audio, offeredAudio, dialog)) {
    IMS_LOG(2, "%s: No Updated audio Transport found", SDPCREATOR_METHOD);
    return -1;
  }
  if (!MediumUpdateAudioCodec(audio, offeredAudio)) {
    IMS_LOG(2, "%s: No Updated audio codec found", SDPCREATOR_METHOD);
    if (offeredAudio.port() != 0) return -1;
  }
  for (const std::string* name : {&Attribute::PTIME, &Attribute::MAXPTIME}) {
    const int offered = mno == 3 ? 0 : PositiveAttribute(offeredAudio, *name);
    if (offered == 0) {
      MediumAddAttribute(audio, *name);
    } else {
      MediumAddAttribute(audio, *name, offered);
    }
  }
  MediumAddAttributePreCondition(audio, dialog, true, SESSION_MODIFY_NONE);

  const SdpDirectionType offeredAudioDir = SdpUtil::GetMediaDirection(offeredAudio);
  const SdpDirectionType previousAudioDir = SdpUtil::GetMediaDirection(previousAudio);
  SdpDirectionType audioDir = HeldAnswer(offeredAudioDir, previousAudioDir, dialog->mLocalHold);
  if (audioDir == SDP_DIRECTION_SENDONLY) {
    IMS_LOG(2, "%s: LocalAudioDir = %d, receive SENDRECV offer make SENDONLY answer",
            SDPCREATOR_METHOD, previousAudioDir);
  } else if (audioDir == SDP_DIRECTION_INACTIVE) {
    if (mno == 2 && isRemoteContactHasIsFocus(dialog)) {
      IMS_LOG(2,
              "%s: TMO Conference participant : receive SENDONLY offer make SENDONLY  answer",
              SDPCREATOR_METHOD);
      audioDir = SDP_DIRECTION_SENDONLY;
    } else {
      IMS_LOG(2, "%s: LocalAudioDir = %d, receive SENDONLY offer make INACTIVE answer",
              SDPCREATOR_METHOD, previousAudioDir);
    }
  } else {
    audioDir = SdpUtil::ConvertMediaDirection(offeredAudioDir);
  }
  MediumAddAttributeDirection(audio, audioDir);

  // Video. The hold flag is written only when the whole answer stands.
  BW_list audioBw;
  BW_list videoBw{0, 0, 0};
  bool remoteVideoHold = dialog->mRemoteVideoHold;
  const Medium& previousVideo = SdpUtil::getVideoMedium(previous);
  const int previousVideoPort =
      Named(previousVideo, MediaType::VIDEO) ? static_cast<int>(previousVideo.port()) : -1;
  const Medium& offeredVideo = SdpUtil::getVideoMedium(remote);
  const bool videoOffered = Named(offeredVideo, MediaType::VIDEO);
  const bool offeredVideoOn = videoOffered && offeredVideo.port() != 0;
  Medium video;

  auto noteRemoteHold = [&]() {
    if (SdpUtil::GetMediaDirection(offeredVideo) == SDP_DIRECTION_INACTIVE) {
      IMS_LOG(2, "%s: remote video hold on Offer", SDPCREATOR_METHOD);
      remoteVideoHold = true;
    } else {
      IMS_LOG(2, "%s: remote video not hold on Offer", SDPCREATOR_METHOD);
      remoteVideoHold = false;
    }
  };
  auto videoDirection = [&]() {
    const SdpDirectionType offeredDir = SdpUtil::GetMediaDirection(offeredVideo);
    if (mno == 1 || mno == 2 || mno == 54) {
      const SdpDirectionType previousDir = SdpUtil::GetMediaDirection(previousVideo);
      const SdpDirectionType held = HeldAnswer(offeredDir, previousDir, dialog->mLocalHold);
      if (held == SDP_DIRECTION_SENDONLY) {
        IMS_LOG(2, "%s: LocalVideoDir = %d, receive SENDRECV offer make SENDONLY answer",
                SDPCREATOR_METHOD, previousDir);
        return held;
      }
      if (held == SDP_DIRECTION_INACTIVE) {
        IMS_LOG(2, "%s: LocalVideoDir = %d, receive SENDONLY offer make INACTIVE answer",
                SDPCREATOR_METHOD, previousDir);
        return held;
      }
    }
    return SdpUtil::ConvertMediaDirection(offeredDir);
  };
  // The parameter sets a carrier-1 answer must carry, from the catalogue.
  auto fillParameterSets = [&]() {
    Codec* last = nullptr;
    for (Codec& codec : video.codecs()) {
      if (codec.getName() == "H264") last = &codec;
    }
    if (last == nullptr || mVideoCodecs.empty()) return;
    if (!SdpUtil::CodecGetParamter(*last, CodecParamH264::SPROP_PARAMETER_SETS, Attribute::FMTP)
             .empty()) {
      return;
    }
    const std::string sets = SdpUtil::CodecGetParamter(
        mVideoCodecs.front(), CodecParamH264::SPROP_PARAMETER_SETS, Attribute::FMTP);
    if (!sets.empty()) MediumAddCodecParamH264(last, CodecParamH264::SPROP_PARAMETER_SETS, sets);
  };

  if (!videoOffered) {
    IMS_LOG(2, "%s: remote video not exist", SDPCREATOR_METHOD);
    audioBw = MediumSetAudioBandwidth(audio, addrType, previousVideoPort > 0 ? 2 : 1,
                                      SESSION_MODIFY_NONE, offer);
    if (SdpUtil::IsSupportRtcpXr(offeredAudio, mMediaConfig.GetAudioMedia().rtcpXrEnabled)) {
      MediumSetRtcpXr(audio);
    }
  } else if (previousVideoPort >= 1) {
    IMS_LOG(2, "%s: remote video exist", SDPCREATOR_METHOD);
    IMS_LOG(2, "%s: local video exist, update video medium", SDPCREATOR_METHOD);
    MediumCreate(video, MediaType::VIDEO, offeredVideoOn ? previousVideoPort : 0,
                 offeredVideo.protocol().str());
    audioBw = MediumSetAudioBandwidth(audio, addrType, offeredVideoOn ? 2 : 1, SESSION_MODIFY_NONE,
                                      offer);
    if (SdpUtil::IsSupportRtcpXr(offeredAudio, false)) MediumSetRtcpXr(audio);
    if (offeredVideoOn && mno == 3 && dialog->mLocalVideoHold) {
      IMS_LOG(2, "%s: local video hold, reuse localVideo medium", SDPCREATOR_METHOD);
      video = previousVideo;
      MediumAddAttributeDirection(video, SDP_DIRECTION_INACTIVE);
      noteRemoteHold();
    } else if (offeredVideoOn) {
      if (!MediumUpdateTransport(video, offeredVideo, dialog)) {
        IMS_LOG(1, "%s: No Updated video Transport", SDPCREATOR_METHOD);
        return -1;
      }
      if (!MediumUpdateVideoCodec(video, offeredVideo, false)) {
        IMS_LOG(1, "%s: No Updated video codec", SDPCREATOR_METHOD);
        return -1;
      }
      if (SdpUtil::CvoEnabled(offeredVideo)) MediumAddCvo(video, offeredVideo);
      if (china) {
        IMS_LOG(2, "%s: Check pcfg in remote sdp.", SDPCREATOR_METHOD);
        std::map<int, std::string> tcap;
        std::map<int, std::string> acap;
        std::map<int, std::string> pcfg;
        if (!SdpUtil::ParseMediaCapability(offeredVideo, tcap, acap, pcfg)) {
          IMS_LOG(2, "%s: Add rtcp-fb lines which is copied from remote sdp", SDPCREATOR_METHOD);
          std::vector<std::string> feedback = MediumGetAttribute(offeredVideo, "rtcp-fb");
          for (const std::string& value : feedback) MediumAddAttribute(video, "rtcp-fb", value);
          IMS_LOG(2, "%s: rtcp-fb line count : %d", SDPCREATOR_METHOD,
                  static_cast<int>(feedback.size()));
        }
        MediumUpdateVideoCapability(video, offeredVideo);
      } else if (mno == 2) {
        MediumUpdateVideoCapability(video, offeredVideo);
      }
      videoBw = MediumSetVideoBandwidth(video, addrType, offer);
      MediumAddAttributePreCondition(video, dialog, true, SESSION_MODIFY_NONE);
      const SdpDirectionType direction = videoDirection();
      if (mno == 1) fillParameterSets();
      MediumAddAttributeDirection(video, direction);
      noteRemoteHold();
    } else {
      IMS_LOG(2, "%s: remote video port is 0, set video port to 0", SDPCREATOR_METHOD);
      if (china) {
        MediumInitOnlyTcap(video, OfferedFormats(offeredVideo));
      } else {
        video = previousVideo;
      }
      video.setPort(0);
      remoteVideoHold = false;
    }
  } else if (previousVideoPort == -1 || offeredVideoOn) {
    IMS_LOG(2, "%s: remote video exist", SDPCREATOR_METHOD);
    IMS_LOG(2, "%s: local video not exist, add new video medium", SDPCREATOR_METHOD);
    int port = 0;
    if (offeredVideoOn && mProfile->IsSupportFeature(6)) {
      port = mno == 4 ? mProfile->getVideoLocalPort() : mProfile->getFreeLocalPort(2);
    }
    audioBw =
        MediumSetAudioBandwidth(audio, addrType, port > 0 ? 2 : 1, SESSION_MODIFY_NONE, offer);
    MediumCreate(video, MediaType::VIDEO, port, offeredVideo.protocol().str());
    if (!MediumUpdateTransport(video, offeredVideo, nullptr)) {
      IMS_LOG(1, "%s: No Updated video Transport", SDPCREATOR_METHOD);
      return -1;
    }
    if (!MediumUpdateVideoCodec(video, offeredVideo, false)) {
      IMS_LOG(1, "%s: No Updated video codec", SDPCREATOR_METHOD);
      if (offeredVideoOn && previousVideoPort == -1) return -1;
      if (offeredVideoOn) {
        // Video this end declined before is declined again: refusing the whole re-offer
        // would fail the peer's refresh of the voice call it accepted.
        IMS_LOG(2, "%s: video without a common codec declined again", SDPCREATOR_METHOD);
        video.setPort(0);
        audioBw = MediumSetAudioBandwidth(audio, addrType, 1, SESSION_MODIFY_NONE, offer);
      } else {
        IMS_LOG(2,
                "%s: remote video port is 0, and no codec match. put one default codec to "
                "avoid BYE",
                SDPCREATOR_METHOD);
        if (!mVideoCodecs.empty()) video.addCodec(mVideoCodecs.front());
      }
    }
    if (SdpUtil::CvoEnabled(offeredVideo)) MediumAddCvo(video, offeredVideo);
    videoBw = MediumSetVideoBandwidth(video, addrType, offer);
    MediumAddAttributePreCondition(video, dialog, true, SESSION_MODIFY_NONE);
    MediumAddAttributeDirection(video, videoDirection());
    MediumUpdateVideoCapability(video, offeredVideo);
    noteRemoteHold();
  } else {
    IMS_LOG(2, "%s: remote video exist", SDPCREATOR_METHOD);
    IMS_LOG(2, "%s: local vidoe port 0 & remote video port is 0", SDPCREATOR_METHOD);
    audioBw = MediumSetAudioBandwidth(audio, addrType, 1, SESSION_MODIFY_NONE, offer);
    if (china) {
      MediumCreate(video, MediaType::VIDEO, 0, offeredVideo.protocol().str());
      MediumInitOnlyTcap(video, OfferedFormats(offeredVideo));
    } else {
      video = previousVideo;
      if (mProfile->IsKoreaOperator()) session.clearAttribute(Attribute::CANDIDATE.c_str());
    }
    remoteVideoHold = false;
  }

  if (mProfile->mIsGcfMode || mno == 9 || mno == 17 || mno == 33) {
    AddSessionBandwidth(session, audioBw, videoBw);
  }

  // Text.
  const Medium& previousText = SdpUtil::getTextMedium(previous);
  const int previousTextPort =
      Named(previousText, MediaType::TEXT) ? static_cast<int>(previousText.port()) : -1;
  const Medium& offeredText = SdpUtil::getTextMedium(remote);
  const bool textOffered = Named(offeredText, MediaType::TEXT);
  Medium text;
  if (!textOffered) {
    IMS_LOG(2, "%s: remote text not exist", SDPCREATOR_METHOD);
  } else {
    IMS_LOG(2, "%s: remote text exist", SDPCREATOR_METHOD);
    const bool offeredTextOn = offeredText.port() != 0;
    auto negotiateText = [&](bool failOnCodec) {
      if (!MediumUpdateTransport(text, offeredText, nullptr)) {
        IMS_LOG(1, "%s: No Updated text Transport", SDPCREATOR_METHOD);
        return false;
      }
      if (!MediumUpdateTextCodec(text, offeredText)) {
        IMS_LOG(1, "%s: No Updated texto codec", SDPCREATOR_METHOD);
        if (failOnCodec) return false;
      }
      MediumSetTextBandwidth(text, addrType, offer);
      MediumAddAttributeDirection(
          text, SdpUtil::ConvertMediaDirection(SdpUtil::GetMediaDirection(offeredText)));
      return true;
    };
    if (previousTextPort > 0) {
      IMS_LOG(2, "%s: local text exist, update text medium", SDPCREATOR_METHOD);
      MediumCreate(text, MediaType::TEXT, offeredTextOn ? previousTextPort : 0,
                   offeredText.protocol().str());
      if (!offeredTextOn) {
        text = previousText;
        text.setPort(0);
      } else if (!negotiateText(true)) {
        return -1;
      }
    } else {
      IMS_LOG(2, "%s: local text not exist, add new text medium", SDPCREATOR_METHOD);
      MediumCreate(text, MediaType::TEXT, offeredTextOn ? mProfile->getFreeLocalPort(1) : 0,
                   offeredText.protocol().str());
      if (!negotiateText(offeredTextOn)) return -1;
    }
  }

  // One line per offered line, in the offer's order.
  bool audioPlaced = false;
  bool videoPlaced = false;
  bool textPlaced = false;
  for (const Medium& offered : remote->session().media()) {
    if (!audioPlaced && Named(offered, MediaType::AUDIO)) {
      audioPlaced = true;
      KeepFormats(audio, offered);
      session.addMedium(audio);
    } else if (!videoPlaced && Named(offered, MediaType::VIDEO)) {
      videoPlaced = true;
      KeepFormats(video, offered);
      session.addMedium(video);
    } else if (!textPlaced && Named(offered, MediaType::TEXT)) {
      textPlaced = true;
      KeepFormats(text, offered);
      session.addMedium(text);
    } else if (mno == 58 && Named(offered, MediaType::APPLICATION)) {
      Medium copy(offered);
      copy.setPort(0);
      session.addMedium(copy);
    } else if (mno == 58 && Named(offered, MediaType::VIDEO)) {
      Medium extra;
      MediumCreate(extra, MediaType::VIDEO, 0, offered.protocol().str());
      if (!MediumUpdateTransport(extra, offered, nullptr)) {
        IMS_LOG(1, "%s: No Updated video Transport", SDPCREATOR_METHOD);
        return -1;
      }
      if (!MediumUpdateVideoCodec(extra, offered, false)) {
        IMS_LOG(2, "%s: no codec match. put one default codec to avoid BYE", SDPCREATOR_METHOD);
        if (!mVideoCodecs.empty()) extra.addCodec(mVideoCodecs.front());
      }
      if (SdpUtil::CvoEnabled(offered)) MediumAddCvo(extra, offered);
      MediumAddAttributePreCondition(extra, dialog, true, SESSION_MODIFY_NONE);
      MediumAddAttributeDirection(
          extra, SdpUtil::ConvertMediaDirection(SdpUtil::GetMediaDirection(offered)));
      MediumUpdateVideoCapability(extra, offered);
      KeepFormats(extra, offered);
      session.addMedium(extra);
    } else {
      IMS_LOG(2, "%s: %s medium not taken, answered with port 0", SDPCREATOR_METHOD,
              offered.name().c_str());
      session.addMedium(Declined(offered));
    }
  }

  dialog->mRemoteVideoHold = remoteVideoHold;
  answer = sdp;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Text call switches

bool SdpCreator::isRttSupported() {
  const bool required = mGlobalConfig != nullptr && mGlobalConfig->mCallConfig.mCallFlag2;
  IMS_LOG(2, "%s: rttSessionRequired: %d", SDPCREATOR_METHOD, required);
  return required;
}

bool SdpCreator::isAutomaticMode() {
  const bool automatic = mGlobalConfig != nullptr && mGlobalConfig->mCallConfig.mCallFlag3;
  IMS_LOG(2, "%s: automaticMode: %d", SDPCREATOR_METHOD, automatic);
  return automatic;
}

bool SdpCreator::isTtySupported() {
  const std::string value =
      SystemProperty::GetInstance()->ReadProperty("sys.ims.ttysupport", "");
  const bool supported = value.empty() ? mProfile->getTtyType() == 2 : value[0] != '0';
  IMS_LOG(2, "%s: ttySupport: %d", SDPCREATOR_METHOD, supported);
  return supported;
}
