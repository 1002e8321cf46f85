// The offer a call keeps once the peer answered: the local SDP rebuilt medium by medium,
// narrowed to the transport, keys, codecs and directions the answer took (RFC 3264 section
// 8: later offers start from it).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "ua/ImsUserProfile.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;
using Session = resip::SdpContents::Session;

// The SdpUtil getters hand back a medium reference whether or not the SDP has that type, so
// presence is tested by name before a port or codec is used.
bool Named(const Medium& medium, const std::string& type) { return medium.name() == type.c_str(); }

bool IsSrtp(const Medium& medium) {
  return medium.protocol() == TransportProtocolType::RTP_SAVP.c_str() ||
         medium.protocol() == TransportProtocolType::RTP_SAVPF.c_str();
}

// "name:value" of an attribute capability; a value may hold colons of its own.
void SplitCapability(const std::string& text, std::string& name, std::string& value) {
  // Cuts at the first colon: rtcp-fb:96 ccm fir gives the name rtcp-fb and the value 96 ccm fir.
  // Without a colon, substr runs to the end, so the whole text is the name and the value is empty.
  const size_t colon = text.find(':');
  name = text.substr(0, colon);
  value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

// -1 means the medium is absent and 0 that it is there but disabled; the checks on video and text
// treat the two differently.
int Port(const Medium& medium, const std::string& type) {
  return Named(medium, type) ? static_cast<int>(medium.port()) : -1;
}

}  // namespace

// Picks the path by whether the dialog already holds a remote SDP. If not, the answer belongs to
// the first offer, and isAnswerByPSTN and holdAlwaysAccepted have no effect. Returns 0 on success
// and -1 on refusal.
int SdpCreator::CreateNegotiatedSdpOffer(resip::SdpContents& out, CallSdpState* dialog,
                                         resip::SdpContents* answer, bool isAnswerByPSTN,
                                         bool holdAlwaysAccepted) {
  IMS_LOG(4, "%s", SDPCREATOR_METHOD);
  IMS_LOG(2, "%s: isAnswerByPSTN %d", SDPCREATOR_METHOD, isAnswerByPSTN);
  if (dialog != nullptr && answer != nullptr && dialog->GetLocalSdp() != nullptr) {
    if (dialog->GetRemoteSdp() == nullptr) {
      return CreateNegotiatedInitialSdpOffer(out, dialog, answer);
    }
    return CreateNegotiatedModifySdpOffer(out, dialog, answer, isAnswerByPSTN,
                                          holdAlwaysAccepted);
  }
  IMS_LOG(1, "%s: dialog or local sdp offer or remote sdp answer is NULL", SDPCREATOR_METHOD);
  return -1;
}

int SdpCreator::CreateNegotiatedInitialSdpOffer(resip::SdpContents& out, CallSdpState* dialog,
                                                resip::SdpContents* answer) {
  return BuildNegotiatedOffer(out, dialog, answer, false, false, false);
}

int SdpCreator::CreateNegotiatedModifySdpOffer(resip::SdpContents& out, CallSdpState* dialog,
                                               resip::SdpContents* answer, bool isAnswerByPSTN,
                                               bool holdAlwaysAccepted) {
  return BuildNegotiatedOffer(out, dialog, answer, true, isAnswerByPSTN, holdAlwaysAccepted);
}

// Rebuilds audio, video, session bandwidth and text in that order and refuses the answer at the
// first part that does not fit the offer. Audio must be present on both sides; video or text
// missing from the answer is left out of the result. With modify set, the audio direction may be
// overridden and the dialog's remote video hold flag is updated.
int SdpCreator::BuildNegotiatedOffer(resip::SdpContents& out, CallSdpState* dialog,
                                     resip::SdpContents* answerSdp, bool modify,
                                     bool isAnswerByPSTN, bool holdAlwaysAccepted) {
  const char* method = modify ? "SdpCreator::CreateNegotiatedModifySdpOffer()"
                              : "SdpCreator::CreateNegotiatedInitialSdpOffer()";
  if (dialog == nullptr || dialog->GetLocalSdp() == nullptr || answerSdp == nullptr) {
    IMS_LOG(1, "%s: dialog or local sdp offer or remote sdp answer is NULL", method);
    return -1;
  }
  const resip::SdpContents* local = dialog->GetLocalSdp();
  const resip::SdpContents* answer = answerSdp;
  const int mno = mProfile->mMno;

  // Built aside: on a refusal neither `out` nor the dialog changes.
  resip::SdpContents sdp(mBaseSdp);
  Session& session = sdp.session();
  // Origin and connection come from the local offer, not from mBaseSdp, so session id, version and
  // address stay those of that offer. The address type also feeds the bandwidth figures, as IPv6
  // headers cost more.
  session.origin() = local->session().origin();
  session.connection() = local->session().connection();
  const AddrType addrType = session.connection().addressType();

  // Audio.
  const Medium& localAudio = SdpUtil::getAudioMedium(local);
  if (!Named(localAudio, MediaType::AUDIO)) {
    IMS_LOG(1, "%s: No audio media in the local sdp", method);
    return -1;
  }
  const Medium& answerAudio = SdpUtil::getAudioMedium(answer);
  if (!Named(answerAudio, MediaType::AUDIO)) {
    IMS_LOG(1, "%s: No audio media in the remote sdp", method);
    return -1;
  }
  const int localAudioPort = static_cast<int>(localAudio.port());
  const int answerAudioPort = static_cast<int>(answerAudio.port());
  // Both ports zero means a disabled line, both non-zero an active one; a mix such as 5004 against
  // 0 is refused. Video and text differ: there the peer may answer 0 to turn the medium down.
  if ((localAudioPort == 0) != (answerAudioPort == 0)) {
    IMS_LOG(1, "%s: invalid audio port local(%d) remote(%d)", method, localAudioPort,
            answerAudioPort);
    return -1;
  }
  const bool audioActive = localAudioPort != 0;
  Medium audio;
  MediumCreate(audio, MediaType::AUDIO, localAudioPort, localAudio.protocol().str());
  if (!MediumUpdateTransport(audio, localAudio, answerAudio)) {
    IMS_LOG(1, "%s: No Updated audio Transport", method);
    return -1;
  }
  if (!MediumUpdateAudioCodec(audio, answerAudio)) {
    IMS_LOG(1, "%s: No Updated audio codec", method);
    if (audioActive) return -1;
    // A disabled line still names a format.
    sdpcreator::KeepFormats(audio, localAudio);
  }
  MediumAddAttribute(audio, Attribute::PTIME);
  MediumAddAttribute(audio, Attribute::MAXPTIME);
  MediumAddAttributePreCondition(audio, dialog, true, SESSION_MODIFY_NONE);

  SdpDirectionType remoteAudioDir = SdpUtil::GetMediaDirection(answerAudio);
  if (modify) {
    const SdpDirectionType localAudioDir = SdpUtil::GetMediaDirection(localAudio);
    IMS_LOG(2, "%s: isAnswerByPSTN %d, remoteAudioDir %d, localAudioDir %d", method,
            isAnswerByPSTN, remoteAudioDir, localAudioDir);
    // A PSTN answer of inactive, and a held conference the focus answers sendrecv, leave
    // this end's direction as it offered it.
    if ((remoteAudioDir == SDP_DIRECTION_INACTIVE && isAnswerByPSTN) ||
        (remoteAudioDir == SDP_DIRECTION_SENDRECV && holdAlwaysAccepted)) {
      IMS_LOG(2, "%s: Overriding remoteAudioDir", method);
      // Stored as the peer would see it, because the direction is converted once more when it is
      // written below. With sendonly offered and an accepted hold answered sendrecv,
      // remoteAudioDir becomes recvonly and the medium ends as sendonly.
      remoteAudioDir = SdpUtil::ConvertMediaDirection(localAudioDir);
      IMS_LOG(2, "%s: remoteAudioDir %d", method, remoteAudioDir);
    }
  }
  MediumAddAttributeDirection(audio, SdpUtil::ConvertMediaDirection(remoteAudioDir));

  // Video.
  const bool rtcpXr = mMediaConfig.GetAudioMedia().rtcpXrEnabled;
  const Medium& localVideo = SdpUtil::getVideoMedium(local);
  const int localVideoPort = Port(localVideo, MediaType::VIDEO);
  const Medium& answerVideo = SdpUtil::getVideoMedium(answer);
  BW_list audioBw;
  BW_list videoBw{0, 0, 0};
  // Kept as a local copy, since video or text further down may still refuse the answer.
  bool remoteVideoHold = dialog->mRemoteVideoHold;
  if (!Named(answerVideo, MediaType::VIDEO)) {
    IMS_LOG(2, "%s: remote video not exist", method);
    // Codecs and direction are on the medium by now, as MediumSetAudioBandwidth needs. The answer
    // goes in as its offer argument, so a peer that set RS and RR to 0 gets RTCP off here too.
    // Call type 2 counts as a video call and keeps RTCP on a sendrecv line where type 1 may lose
    // it.
    audioBw = MediumSetAudioBandwidth(audio, addrType, localVideoPort > 0 ? 2 : 1,
                                      SESSION_MODIFY_NONE, answerSdp);
    if (SdpUtil::IsSupportRtcpXr(answerAudio, rtcpXr)) MediumSetRtcpXr(audio);
    session.addMedium(audio);
  } else {
    IMS_LOG(2, "%s: remote video exist", method);
    const int answerVideoPort = static_cast<int>(answerVideo.port());
    if (localVideoPort < 0) {
      IMS_LOG(1, "%s: not requested remote video exist", method);
      return -1;
    }
    // An answer can turn a medium down but not revive it: video offered with port 0 has to come
    // back with 0.
    if (localVideoPort == 0 && answerVideoPort != 0) {
      IMS_LOG(1, "%s: invailed video port local(%d) remote(%d)", method, localVideoPort,
              answerVideoPort);
      return -1;
    }
    audioBw = MediumSetAudioBandwidth(audio, addrType, answerVideoPort > 0 ? 2 : 1,
                                      SESSION_MODIFY_NONE, answerSdp);
    if (SdpUtil::IsSupportRtcpXr(answerAudio, false)) MediumSetRtcpXr(audio);
    session.addMedium(audio);

    Medium video;
    if (answerVideoPort == 0) {
      IMS_LOG(2, "%s: remote video port is 0, set video port to 0", method);
      // Refused video stays in the SDP as the offered line with port 0, because RFC 3264 matches
      // media lines by position and a later offer may not drop one. videoBw stays 0 for it.
      video = localVideo;
      video.setPort(0);
      if (modify) remoteVideoHold = false;
    } else {
      MediumCreate(video, MediaType::VIDEO, localVideoPort, answerVideo.protocol().str());
      if (!MediumUpdateTransport(video, localVideo, answerVideo)) {
        IMS_LOG(1, "%s: No Updated video Transport found", method);
        return -1;
      }
      if (!MediumUpdateVideoCodec(video, answerVideo, true)) {
        IMS_LOG(1, "%s: No Updated video codec found", method);
        return -1;
      }
      if (mno != 9) {
        MediumAddCvo(video);
      } else if (SdpUtil::CvoEnabled(answerVideo)) {
        MediumAddCvo(video);
      } else {
        IMS_LOG(2, "%s: Remote doens't support CVO", method);
      }
      videoBw = MediumSetVideoBandwidth(video, addrType, answerSdp);
      MediumAddAttributePreCondition(video, dialog, true, SESSION_MODIFY_NONE);
      const SdpDirectionType answerVideoDir = SdpUtil::GetMediaDirection(answerVideo);
      MediumAddAttributeDirection(video, SdpUtil::ConvertMediaDirection(answerVideoDir));
      if (modify) {
        // An inactive answer counts as a hold by the peer unless this end offered inactive itself;
        // then the answer merely follows the offer and the flag keeps its earlier value. Any other
        // direction ends the hold.
        if (answerVideoDir == SDP_DIRECTION_INACTIVE) {
          IMS_LOG(2, "%s: remote video hold on Answer", method);
          if (SdpUtil::GetMediaDirection(localVideo) == SDP_DIRECTION_INACTIVE) {
            IMS_LOG(2, "%s: but it respond for localVideo inactive request", method);
          } else {
            remoteVideoHold = true;
          }
        } else {
          IMS_LOG(2, "%s: remote video not hold on Answer", method);
          remoteVideoHold = false;
        }
      }
    }
    session.addMedium(video);
  }

  if (mProfile->mIsGcfMode || mno == 9 || mno == 17 || mno == 33) {
    auto add = [&session](const std::string& modifier, int32_t audioValue, int32_t videoValue) {
      // Summed in 64 bits because two int32 values can overflow their own type. A negative sum is
      // written as 0, as the cast to unsigned would make it a huge number. Audio AS 41 with
      // refused video gives 41 + 0 = 41. Text is built later and is not counted.
      const long long sum = static_cast<long long>(audioValue) + videoValue;
      session.addBandwidth(
          Session::Bandwidth(modifier.c_str(), static_cast<unsigned long>(sum < 0 ? 0 : sum)));
    };
    session.clearBandwidth();
    add(Bandwidth::AS, audioBw.as, videoBw.as);
    add(Bandwidth::RS, audioBw.rs, videoBw.rs);
    add(Bandwidth::RR, audioBw.rr, videoBw.rr);
  }

  // Text.
  const Medium& localText = SdpUtil::getTextMedium(local);
  const int localTextPort = Port(localText, MediaType::TEXT);
  const Medium& answerText = SdpUtil::getTextMedium(answer);
  if (!Named(answerText, MediaType::TEXT)) {
    IMS_LOG(2, "%s: remote text not exist", method);
  } else {
    IMS_LOG(2, "%s: remote text exist", method);
    const int answerTextPort = static_cast<int>(answerText.port());
    if (localTextPort == 0 && answerTextPort != 0) {
      IMS_LOG(1, "%s: invailed text port local(%d) remote(%d)", method, localTextPort,
              answerTextPort);
      return -1;
    }
    if (localTextPort < 0) {
      IMS_LOG(1, "%s: not requested remote text exist", method);
      return -1;
    }
    Medium text;
    if (answerTextPort == 0) {
      IMS_LOG(2, "%s: remote text port is 0, set text port to 0", method);
      text = localText;
      text.setPort(0);
    } else {
      MediumCreate(text, MediaType::TEXT, localTextPort, answerText.protocol().str());
      if (!MediumUpdateTransport(text, localText, answerText)) {
        IMS_LOG(1, "%s: No Updated text Transport found", method);
        return -1;
      }
      // If this fails the whole answer is refused, although audio and video are already built; a
      // peer that wants to turn down text alone answers with port 0.
      if (!MediumUpdateTextCodec(text, answerText)) {
        IMS_LOG(1, "%s: No Updated text codec found", method);
        return -1;
      }
      MediumSetTextBandwidth(text, addrType, nullptr);
      MediumAddAttributeDirection(
          text, SdpUtil::ConvertMediaDirection(SdpUtil::GetMediaDirection(answerText)));
    }
    session.addMedium(text);
  }

  // No refusal is possible past this point, so the flag and out change together. A first
  // negotiation leaves the flag as it was.
  if (modify) dialog->mRemoteVideoHold = remoteVideoHold;
  out = sdp;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Transport of one medium

bool SdpCreator::MediumUpdateTransport(Medium& medium, const Medium& offer,
                                       const Medium& answer) {
  // The answer may take one of the offer's tcap transports or the protocol of the offered m= line
  // itself; an SRTP offer then needs a matching crypto line as well. On false the medium may
  // already be partly changed, and the callers here drop it.
  const int mno = mProfile->mMno;
  bool found = false;
  if (offer.existsInMedium("pcfg")) {
    std::map<int, std::string> tcap;
    std::map<int, std::string> acap;
    std::map<int, std::string> pcfg;
    SdpUtil::ParseMediaCapability(offer, tcap, acap, pcfg);
    const std::string answered = answer.protocol().str();
    // Serves answers that take a capability transport without listing attributes: the values of
    // all offered acap entries go in under the name rtcp-fb, and the name split off is used in the
    // log alone.
    auto addFeedback = [&]() {
      for (const auto& capability : acap) {
        IMS_LOG(2, "%s: acaps : %s", SDPCREATOR_METHOD, capability.second.c_str());
        std::string name;
        std::string value;
        SplitCapability(capability.second, name, value);
        IMS_LOG(2, "%s: add attr using split %s %s", SDPCREATOR_METHOD, name.c_str(),
                value.c_str());
        MediumAddAttribute(medium, "rtcp-fb", value);
      }
    };
    // Transports are tried in ascending number, and the first one equal to the answer's protocol
    // settles it. If the offer lists RTP/AVPF as transport 1 and the answer uses RTP/AVPF with an
    // acfg naming transport 1, the medium's protocol becomes RTP/AVPF.
    for (const auto& transport : tcap) {
      IMS_LOG(2, "%s: check transport value : %d -> %s", SDPCREATOR_METHOD, transport.first,
              transport.second.c_str());
      if (transport.second != answered) continue;
      IMS_LOG(2, "%s: found transport offer(%s) answer(%s)", SDPCREATOR_METHOD,
              transport.second.c_str(), answered.c_str());
      found = true;
      const std::vector<std::string> configurations = MediumGetAttribute(answer, "acfg");
      if (!configurations.empty()) {
        int number = -1;
        std::vector<int> attributes;
        SdpUtil::ParseMediaCapabilityCfg(configurations.front(), number, attributes);
        // A number the offer never gave leaves the answer's own protocol.
        auto chosen = tcap.find(number);
        const std::string protocol = chosen == tcap.end() ? answered : chosen->second;
        IMS_LOG(2, "%s: update protocol : %d -> %s", SDPCREATOR_METHOD, number, protocol.c_str());
        medium.protocol() = protocol.c_str();
        if (attributes.empty()) {
          if (!acap.empty() && (mno == 1 || mno == 2 || mno == 9 || mno == 17 || mno == 33)) {
            addFeedback();
          }
        } else {
          // Takes over the capabilities the answer lists by number; a number the offer did not
          // define is passed over rather than failing the answer.
          for (int index : attributes) {
            auto capability = acap.find(index);
            if (capability == acap.end()) continue;
            std::string name;
            std::string value;
            SplitCapability(capability->second, name, value);
            IMS_LOG(2, "%s: add attr %s %s", SDPCREATOR_METHOD, name.c_str(), value.c_str());
            MediumAddAttribute(medium, name, value);
          }
        }
      } else if (mno == 33) {
        addFeedback();
      }
      break;
    }
  }

  // There is no match when the offer had no pcfg or the peer ignored it. The answer then has to
  // repeat the protocol of the offered m= line, which passes even if tcap does not list it.
  if (!found && offer.protocol() != answer.protocol()) {
    IMS_LOG(1, "%s: mismatch transport offer(%s) answer(%s)", SDPCREATOR_METHOD,
            offer.protocol().c_str(), answer.protocol().c_str());
    return false;
  }

  if (IsSrtp(offer)) {
    const std::vector<std::string> offered = MediumGetAttribute(offer, Attribute::CRYPTO);
    const std::vector<std::string> answered = MediumGetAttribute(answer, Attribute::CRYPTO);
    if (offered.empty() || answered.empty()) {
      IMS_LOG(1, "%s: local or remote cryto attr is missing", SDPCREATOR_METHOD);
      return false;
    }
    // An answer selects a single crypto line, so the first one is used. Its tag names the offered
    // line it accepts, and a tag below 1 is refused.
    resip::Data answerLine(answered.front());
    const int tag = static_cast<int>(SdpUtil::GetCryptoTag(answerLine));
    if (tag < 1) {
      IMS_LOG(1, "%s: invaild local cryto Tag(%d)", SDPCREATOR_METHOD, tag);
      return false;
    }
    const std::string answerSuite = SdpUtil::GetCryptoSuite(answerLine);
    const std::string answerKey = SdpUtil::GetCryptoKeyValue(answerLine);
    std::string offerSuite;
    std::string offerKey;
    for (const std::string& value : offered) {
      resip::Data line(value);
      if (static_cast<int>(SdpUtil::GetCryptoTag(line)) != tag) continue;
      offerSuite = SdpUtil::GetCryptoSuite(line);
      offerKey = SdpUtil::GetCryptoKeyValue(line);
    }
    if (offerSuite != answerSuite) {
      IMS_LOG(1, "%s: mismatch cryto suite offer(%s) answer(%s)", SDPCREATOR_METHOD,
              offerSuite.c_str(), answerSuite.c_str());
      return false;
    }
    if (offerKey.empty() || answerKey.empty()) {
      IMS_LOG(1, "%s: invaild cryto key", SDPCREATOR_METHOD);
      return false;
    }
    // This end keeps sending with the key it offered.
    MediumAddCrypto(medium, tag, answerSuite, offerKey);
  }
  return true;
}
