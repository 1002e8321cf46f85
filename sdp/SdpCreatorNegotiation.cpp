// Answer negotiation of one offered medium: the SRTP crypto line (RFC 4568), the audio codec
// with its format parameters (RFC 4867 for AMR) and telephone-event (RFC 4733), and the
// T.140 and redundancy codecs (RFC 4103). The offer's order decides; the local catalogue
// only says which offered entries are acceptable.
#include <cctype>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "resip/stack/NameAddr.h"
#include "rutil/BaseException.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "sdp/sdputil.h"
#include "ua/ImsUserProfile.h"

namespace {

using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;

// Plain substring test: "br" is also found inside longer names such as "br-recv", which
// CodecUpdateParameter relies on to sort its keys into families.
bool Contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

// The whole protocol text has to match one of the two secure profiles. Any other transport counts
// as plain RTP here, and MediumUpdateTransport then accepts it without a crypto line.
bool IsSrtp(const Medium& medium) {
  return medium.protocol() == TransportProtocolType::RTP_SAVP.c_str() ||
         medium.protocol() == TransportProtocolType::RTP_SAVPF.c_str();
}

// SDP encoding names are case-insensitive, so "amr-wb" and "AMR-WB" must count as the same codec.
bool NamedNoCase(const Codec& codec, const char* name) {
  return resip::isEqualNoCase(codec.getName(), resip::Data(name));
}

// Prefers the fmtp entry of the format parameter map and falls back on the codec's general
// parameter text. The result is empty when the codec has no parameters, and callers use that to
// pick defaults.
std::string FormatText(const Codec& codec) {
  auto found = codec.formatParameters().find(Attribute::FMTP);
  if (found != codec.formatParameters().end()) return found->second.str();
  return codec.parameters().str();
}

// The trimmed name=value pieces of a format text, in order; a bare flag has no value.
struct Piece {
  std::string name;
  std::string value;
  // Keeps "name=" apart from a bare "name": both have an empty value, but HasParameter accepts
  // just the first while Names accepts both.
  bool hasValue;
};

// Splits at ';' and trims blanks around name and value. For example " mode-set = 0,2 ; crc" gives
// {"mode-set", "0,2", true} and {"crc", "", false}.
std::vector<Piece> Pieces(const std::string& fmtp) {
  std::vector<Piece> out;
  std::string text = fmtp;
  for (const std::string& raw : sdputil::split(text, ';')) {
    size_t start = raw.find_first_not_of(" \t");
    // Blank pieces, as left by a trailing ';' or by ";;", are dropped, so every piece that reaches
    // the lines below has a non-blank first character.
    if (start == std::string::npos) continue;
    size_t equals = raw.find('=', start);
    std::string name =
        raw.substr(start, equals == std::string::npos ? std::string::npos : equals - start);
    // find_last_not_of returns npos when there is nothing but blanks; npos + 1 wraps to 0 and the
    // erase then empties the string, so no separate check is needed.
    name.erase(name.find_last_not_of(" \t") + 1);
    Piece piece{name, std::string(), equals != std::string::npos};
    if (piece.hasValue) {
      piece.value = raw.substr(equals + 1);
      size_t first = piece.value.find_first_not_of(" \t");
      piece.value = first == std::string::npos ? std::string() : piece.value.substr(first);
      piece.value.erase(piece.value.find_last_not_of(" \t") + 1);
    }
    out.push_back(piece);
  }
  return out;
}

// The text names the parameter with a value ("name=...").
bool HasParameter(const std::string& fmtp, const std::string& name) {
  // Names are compared whole. Searching the raw text instead would find "br" in "br-recv" and take
  // the wrong branch when the EVS rates are negotiated.
  for (const Piece& piece : Pieces(fmtp)) {
    if (piece.name == name && piece.hasValue) return true;
  }
  return false;
}

// The text names the parameter at all.
bool Names(const std::string& fmtp, const std::string& name) {
  for (const Piece& piece : Pieces(fmtp)) {
    if (piece.name == name) return true;
  }
  return false;
}

// A codec of the offered name, payload number, clock rate and channels, without parameters.
Codec Bare(const Codec& offered) {
  // The payload number stays the offered one, because the answer must refer to the format by the
  // number the offer gave it.
  Codec codec(offered.getName(), offered.payloadType(), static_cast<int>(offered.getRate()));
  // The constructor takes name, payload number and rate; the channel part of the rtpmap has to be
  // copied separately or the answer would lose it.
  codec.encodingParameters() = offered.encodingParameters();
  return codec;
}

// The AMR parameters that change the payload format itself: an answer must carry them as
// offered (RFC 4867 section 8.3.1).
const std::string* const kAmrSymmetric[] = {
    &CodecParamAmrAmrWb::OCTET_ALIGN, &CodecParamAmrAmrWb::CRC,
    &CodecParamAmrAmrWb::ROBUST_SORTING, &CodecParamAmrAmrWb::INTERLEAVING};

}  // namespace

// ---------------------------------------------------------------------------------------
// Transport and SRTP crypto

bool SdpCreator::MediumUpdateTransport(Medium& local, const Medium& offered,
                                       CallSdpState* dialog) {
  // Works in three steps: pick a crypto line from the offer, find out whether the last exchange
  // already has a key to keep, then write one crypto line to the local medium. Plain RTP needs
  // none of this and succeeds with the medium unchanged.
  if (!IsSrtp(offered)) return true;
  std::vector<std::string> values = MediumGetAttribute(offered, Attribute::CRYPTO);
  if (values.empty()) {
    IMS_LOG(1, "%s: cryto attr is missing", SDPCREATOR_METHOD);
    return false;
  }

  // Our suite order wins; within one suite the offer's first line.
  resip::Data chosen;
  bool found = false;
  // The suite loop is the outer one, which is what gives the local order priority. With local
  // suites A, B and an offer listing B, A, A, the second offered line is taken: the first that
  // carries suite A.
  for (const std::string& suite : mCryptoSuites) {
    for (const std::string& value : values) {
      resip::Data text(value);
      if (SdpUtil::GetCryptoSuite(text) == suite) {
        chosen = text;
        found = true;
        break;
      }
    }
    // The inner break leaves just the loop over the offer. Without this second one a later suite
    // could overwrite the choice.
    if (found) break;
  }
  if (!found) {
    IMS_LOG(1, "%s: no matched crypto", SDPCREATOR_METHOD);
    return false;
  }
  // The answer repeats the tag of the accepted line; RFC 4568 uses it to tell the offerer which of
  // its crypto lines was chosen.
  const int tag = static_cast<int>(SdpUtil::GetCryptoTag(chosen));
  const std::string suite = SdpUtil::GetCryptoSuite(chosen);
  const std::string offeredKey = SdpUtil::GetCryptoKeyValue(chosen);
  if (offeredKey.empty()) {
    IMS_LOG(1, "%s: invaild cryto key", SDPCREATOR_METHOD);
    return false;
  }

  // A re-offer that keeps the keys of the last exchange keeps ours too.
  std::string key;
  const bool keyed = local.name() == MediaType::AUDIO.c_str() ||
                     local.name() == MediaType::VIDEO.c_str();
  // Both sides of the previous exchange are needed, since one key identifies the offer and the
  // other becomes the answer.
  if (dialog != nullptr && keyed && dialog->GetLocalSdp() != nullptr &&
      dialog->GetRemoteSdp() != nullptr) {
    const bool audio = local.name() == MediaType::AUDIO.c_str();
    const resip::SdpContents* previousLocal = dialog->GetLocalSdp();
    const resip::SdpContents* previousRemote = dialog->GetRemoteSdp();
    const Medium& ours = audio ? SdpUtil::getAudioMedium(previousLocal)
                               : SdpUtil::getVideoMedium(previousLocal);
    const Medium& theirs = audio ? SdpUtil::getAudioMedium(previousRemote)
                                 : SdpUtil::getVideoMedium(previousRemote);
    std::vector<std::string> localValues = MediumGetAttribute(ours, Attribute::CRYPTO);
    std::vector<std::string> remoteValues = MediumGetAttribute(theirs, Attribute::CRYPTO);
    if (!localValues.empty() && !remoteValues.empty()) {
      resip::Data localText(localValues.front());
      resip::Data remoteText(remoteValues.front());
      const std::string localKey = SdpUtil::GetCryptoKeyValue(localText);
      const std::string remoteKey = SdpUtil::GetCryptoKeyValue(remoteText);
      // Either end may have made the last offer, so the offered key is compared with both stored
      // ones and the answer gets the opposite one. With stored keys K1 (local) and K2 (remote), an
      // offer of K1 is answered with K2 and an offer of K2 with K1.
      if (offeredKey == localKey) {
        IMS_LOG(2, "%s: Offer Crypto Match with Local Key using Remote Key", SDPCREATOR_METHOD);
        key = remoteKey;
      } else if (offeredKey == remoteKey) {
        IMS_LOG(2, "%s: Offer Crypto Match with Remote Key using Local Key", SDPCREATOR_METHOD);
        key = localKey;
      }
    }
  }
  MediumAddCrypto(local, tag, suite, key);
  return true;
}

// ---------------------------------------------------------------------------------------
// Audio codec and telephone-event

bool SdpCreator::MediumUpdateAudioCodec(Medium& local, const Medium& offered) {
  const int mno = mProfile->mMno;
  // This carrier value takes another path altogether: MediumCopyCodec fills the medium, and
  // neither the codec choice nor the telephone-event step below runs.
  if (mno == 5) {
    MediumCopyCodec(local, offered);
    return true;
  }
  // On a UTRAN access in Korea the loop below passes over EVS and AMR-WB, which leaves entries
  // such as narrowband AMR to be chosen.
  const bool korea3g =
      mProfile->IsKoreaOperator() && Contains(mProfile->mCurPani, "3GPP-UTRAN-FDD");
  const bool evsSetting = mProfile->IsEvsSettingEnabled();
  const EvsCodecConfig evs = mMediaConfig.GetConfigEvs();
  const AmrCodecConfig amrOpen = mMediaConfig.GetConfigAmrOpen();
  const std::string fmtpType = Attribute::FMTP;

  // Points into the offer's own codec list and is read again after the loop for its clock rate, so
  // the offered medium must stay unchanged until then.
  const Codec* chosen = nullptr;
  for (const Codec& codec : offered.codecs()) {
    bool known = false;
    for (const Codec& entry : mAudioCodecs) {
      if (codec == entry) {
        known = true;
        break;
      }
    }
    if (!known) continue;
    const std::string fmtp = FormatText(codec);
    IMS_LOG(2, "%s: param(%s) payload(%d)", SDPCREATOR_METHOD, fmtp.c_str(), codec.payloadType());
    const bool isEvs = NamedNoCase(codec, "EVS");
    const bool isAmr = NamedNoCase(codec, "AMR") || NamedNoCase(codec, "AMR-WB");
    // A skipped entry leaves chosen untouched and the next offered codec gets its turn. If all
    // known entries are skipped, the method ends in the "no audio codec" failure.
    if (korea3g && (isEvs || NamedNoCase(codec, "AMR-WB"))) continue;
    if (isEvs && !evsSetting) {
      IMS_LOG(2, "%s: IsEvsSettingEnabled is disabled, don't use EVS codec", SDPCREATOR_METHOD);
      continue;
    }
    chosen = &codec;

    // The branches from here on are tried in order and the first that fits builds the answer, so
    // their order is part of the behaviour. This one covers an offer without any format text,
    // where there is nothing to negotiate and local defaults are stated instead.
    if (mProfile->IsChinaOperator() && fmtp.empty() && (isAmr || (isEvs && evs.enabled))) {
      IMS_LOG(2, "%s: itCodec->getName() : %s", SDPCREATOR_METHOD, codec.getName().c_str());
      Codec answer = Bare(codec);
      if (isAmr) {
        CodecAddParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY, "2", fmtpType);
        CodecAddParameter(answer, CodecParamAmrAmrWb::MAX_RED, "0", fmtpType);
      } else {
        CodecAddParameter(answer, CodecParamEvs::BR, evs.brSend, fmtpType);
        CodecAddParameter(answer, CodecParamEvs::BW, evs.bwSend, fmtpType);
        CodecAddParameter(answer, CodecParamEvs::CH_AW_RECV, evs.chAwRecv, fmtpType);
      }
      local.addCodec(answer);
    } else if ((mno == 37 || mno == 63 || mno == 81 || mno == 92) && isAmr) {
      // Starts from a full copy, not from Bare(), so the parameters that are not touched below are
      // answered as offered.
      Codec answer(codec);
      // Presence is enough here: an offered mode-change-capability keeps its own value, and 2 is
      // added just when the name is absent.
      if (!Names(fmtp, CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY)) {
        IMS_LOG(2, "%s: No MODE_CHANGE_CAPABILITY set for payload(%d), use default 2",
                SDPCREATOR_METHOD, codec.payloadType());
        CodecAddParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY, "2", fmtpType);
      }
      if (Names(fmtp, CodecParamAmrAmrWb::MODE_CHANGE_PERIOD)) {
        IMS_LOG(2, "%s: MODE_CHANGE_PERIOD set for payload(%d), remove from codec parameters",
                SDPCREATOR_METHOD, codec.payloadType());
        CodecRemoveParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_PERIOD, fmtpType);
      }
      if (Names(fmtp, CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR)) {
        IMS_LOG(2, "%s: MODE_CHANGE_NEIGHBOR set for payload(%d), remove from codec parameters",
                SDPCREATOR_METHOD, codec.payloadType());
        CodecRemoveParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR, fmtpType);
      }
      IMS_LOG(2, "%s: Modified parameters(%s) for payload(%d)", SDPCREATOR_METHOD,
              FormatText(answer).c_str(), codec.payloadType());
      local.addCodec(answer);
    } else if (amrOpen.payload > mMaxStaticPayloadType && amrOpen.payload == codec.payloadType()) {
      if (Names(fmtp, CodecParamAmrAmrWb::MODE_SET)) {
        IMS_LOG(2, "%s: Mode set Exist, use this", SDPCREATOR_METHOD);
        local.addCodec(codec);
      } else {
        IMS_LOG(2, "%s: No Mode set, use default 7", SDPCREATOR_METHOD);
        // The mode-set narrows the modes; the packing parameters stay as offered, or the
        // answer would describe another payload format.
        Codec answer = Bare(codec);
        // Copies over the four packing parameters and nothing else. For example "octet-align=1;
        // max-red=0" is answered with octet-align=1 and mode-set=7, while max-red is left out. A
        // bare flag is passed on with an empty value.
        for (const Piece& piece : Pieces(fmtp)) {
          for (const std::string* symmetric : kAmrSymmetric) {
            if (piece.name == *symmetric) {
              CodecAddParameter(answer, piece.name, piece.value, fmtpType);
            }
          }
        }
        CodecAddParameter(answer, CodecParamAmrAmrWb::MODE_SET, "7", fmtpType);
        local.addCodec(answer);
      }
    } else if (isEvs && evs.enabled) {
      // Starts empty, so each EVS parameter in the answer is one that a step below put there on
      // purpose.
      Codec answer = Bare(codec);
      const std::string brKeys[3] = {CodecParamEvs::BR, CodecParamEvs::BR_SEND,
                                     CodecParamEvs::BR_RECV};
      const std::string bwKeys[3] = {CodecParamEvs::BW, CodecParamEvs::BW_SEND,
                                     CodecParamEvs::BW_RECV};
      // keys holds the common name, the send name and the receive name, in that order. An offered
      // common name wins, then an offered send name with its optional receive partner; otherwise
      // the configured pair is used. Equal configured values collapse into the common name, so
      // 13.2 both ways gives one entry and 9.6 with 13.2 gives two.
      auto negotiate = [&](const std::string (&keys)[3], const std::string& send,
                           const std::string& recv) {
        if (HasParameter(fmtp, keys[0])) {
          CodecUpdateParameter(answer, fmtp, keys[0]);
        } else if (HasParameter(fmtp, keys[1])) {
          CodecUpdateParameter(answer, fmtp, keys[1]);
          if (HasParameter(fmtp, keys[2])) CodecUpdateParameter(answer, fmtp, keys[2]);
        } else if (send == recv) {
          CodecAddParameter(answer, keys[0], send, fmtpType);
        } else {
          CodecAddParameter(answer, keys[1], send, fmtpType);
          CodecAddParameter(answer, keys[2], recv, fmtpType);
        }
      };
      negotiate(brKeys, evs.brSend, evs.brRecv);
      negotiate(bwKeys, evs.bwSend, evs.bwRecv);
      // The offer decides whether this parameter appears in the answer, but its value comes from
      // the local configuration.
      if (HasParameter(fmtp, CodecParamEvs::CH_AW_RECV)) {
        CodecAddParameter(answer, CodecParamEvs::CH_AW_RECV, evs.chAwRecv, fmtpType);
      }
      // "AMR" is not a parameter name but a selector: it sends CodecUpdateParameter to its last
      // part, which carries over the remaining EVS and AMR-compatible parameters that the offer
      // gives a value.
      CodecUpdateParameter(answer, fmtp, "AMR");
      local.addCodec(answer);
    } else {
      local.addCodec(codec);
    }
    // One speech codec is answered: the first offered entry that passed the checks above. Later
    // entries are not looked at.
    break;
  }

  if (chosen == nullptr) {
    IMS_LOG(1, "%s: remoteSdp have no audio codec", "MediumUpdateAudioCodec");
    return false;
  }

  // Telephone-event at the chosen codec's clock rate, else the last one offered.
  const unsigned long rate = chosen->getRate();
  const Codec* candidate = nullptr;
  for (const Codec& codec : offered.codecs()) {
    for (const Codec& entry : mDtmfCodecs) {
      if (!(codec == entry)) continue;
      // Overwritten at each match, which is why the fallback after the loops is the last offered
      // one.
      candidate = &codec;
      if (codec.getRate() == rate) {
        if (!FormatText(codec).empty()) {
          local.addCodec(codec);
        } else {
          // Without a format text the events are spelled out. The range is handed over as a
          // parameter name with an empty value, because this fmtp is a plain list and not
          // name=value.
          Codec events = Bare(codec);
          CodecAddParameter(events, "0-15", "", fmtpType);
          local.addCodec(events);
        }
        return true;
      }
    }
  }
  // A missing telephone-event does not fail the negotiation: speech has been agreed by now, so the
  // result is still true.
  if (candidate == nullptr) {
    IMS_LOG(1, "%s: remoteSdp have no audio Telephone-event", SDPCREATOR_METHOD);
    return true;
  }
  local.addCodec(*candidate);
  IMS_LOG(2, "%s: choose Telephone-event rate(%d)", SDPCREATOR_METHOD,
          static_cast<int>(candidate->getRate()));
  return true;
}

// ---------------------------------------------------------------------------------------
// Text codecs

bool SdpCreator::MediumUpdateTextCodec(Medium& local, const Medium& offered) {
  // Walks the offer on the outside and the catalogue on the inside, so the first offered match
  // wins whatever the catalogue's order. The result points into the offer and is null when nothing
  // matches.
  auto firstKnown = [&offered](const std::list<Codec>& catalogue) -> const Codec* {
    for (const Codec& codec : offered.codecs()) {
      for (const Codec& entry : catalogue) {
        if (codec == entry) return &codec;
      }
    }
    return nullptr;
  };
  // The redundancy codec is added ahead of T.140, which puts it first in the answer's format list.
  // It is optional: its absence is logged, while the absence of T.140 makes the method fail.
  if (isTtyRedSupported()) {
    const Codec* red = firstKnown(mRedCodecs);
    if (red != nullptr) {
      local.addCodec(*red);
    } else {
      IMS_LOG(1, "%s: remoteSdp have no text red codec", SDPCREATOR_METHOD);
    }
  }
  const Codec* t140 = firstKnown(mTextCodecs);
  if (t140 == nullptr) {
    IMS_LOG(2, "%s: remoteSdp have no text codec", SDPCREATOR_METHOD);
    // The medium may already hold the redundancy codec at this point, so a false result does not
    // mean that local is unchanged.
    return false;
  }
  local.addCodec(*t140);
  return true;
}

// ---------------------------------------------------------------------------------------
// Small operations

void SdpCreator::MediumAddAttribute(Medium& medium, std::string name, int value) {
  medium.addAttribute(name.c_str(), std::to_string(value).c_str());
}

bool SdpCreator::isRemoteContactHasIsFocus(CallSdpState* dialog) {
  if (dialog == nullptr) return false;
  BaseDialog::NameAddrs contacts = dialog->GetRemoteContact();
  for (resip::NameAddr& contact : contacts) {
    bool focus = false;
    try {
      // resip parses header fields lazily, so a malformed Contact shows up here and not when the
      // list is fetched. Catching inside the loop lets the remaining contacts still be checked.
      focus = contact.exists(resip::p_isFocus);
    } catch (const resip::BaseException&) {
      // A Contact that does not parse names no focus.
      focus = false;
    }
    if (focus) {
      IMS_LOG(2, "%s: isRemoteContactHasIsFocus : true", SDPCREATOR_METHOD);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Codec parameter utilities

void SdpCreator::CodecUpdateParameter(Codec& codec, std::string fmtp, std::string key) {
  // The key selects one of three parts: names with "br" (rates), names with "bw" (bandwidths) and
  // the selector "AMR" (all the rest). A key that fits none of them leaves the codec unchanged.
  const EvsCodecConfig evs = mMediaConfig.GetConfigEvs();
  const int mno = mProfile->mMno;
  auto remoteValue = [&fmtp](const std::string& name, const std::string& defaultValue) {
    std::string value;
    // The "=" belongs to the search text, so that asking for "br" does not hit "br-send=".
    SdpUtil::GetEvsBw(fmtp, name + "=", value, defaultValue);
    return value;
  };
  // A parameter the local codec had gives way: an fmtp names each parameter once.
  auto write = [&codec](const std::string& name, const std::string& value) {
    // Removal comes first, so repeated calls for one name replace its value instead of listing it
    // twice.
    CodecRemoveParameter(codec, name, Attribute::FMTP);
    CodecAddParameter(codec, name, value, Attribute::FMTP);
  };

  if (Contains(key, "br")) {
    // The common name and the send name both fall back on the configured send rate; the receive
    // name has its own default.
    const std::string& configured = Contains(key, CodecParamEvs::BR_RECV.c_str()) ? evs.brRecv
                                                                                 : evs.brSend;
    std::string value = remoteValue(key, configured);
    if (mno == 2) {
      float low = 0;
      float high = 0;
      SdpUtil::GetEvsRate(fmtp, key + "=", low, high, configured);
      // For this carrier value a range that reaches above 13.2 is replaced by the single rate
      // 13.2. An upper end of 24.4 is cut that way, while 5.9-13.2 is kept as it is.
      if (high > 13.2f) value = "13.2";
    }
    write(key, value);
    return;
  }

  if (Contains(key, "bw")) {
    const std::string& configured = Contains(key, CodecParamEvs::BW_RECV.c_str()) ? evs.bwRecv
                                                                                 : evs.bwSend;
    std::string value = remoteValue(key, configured);
    // Any value that includes fullband is narrowed, so both "fb" and "nb-fb" become "nb-swb".
    if (mno == 2 && Contains(value, "fb")) {
      IMS_LOG(2, "%s: Change BW to nb-swb because of %s=%s", SDPCREATOR_METHOD, key.c_str(),
              value.c_str());
      value = "nb-swb";
    }
    if (mProfile->mIsGcfMode || mProfile->IsChinaOperator()) {
      IMS_LOG(2, "%s: bw attr: %s, bw value: %s", SDPCREATOR_METHOD, key.c_str(), value.c_str());
      // What the peer receives is what this end sends, and the other way round.
      if (Contains(key, "send")) {
        // Reads the opposite parameter from the offer again and so replaces the value worked out
        // above. An offer of bw-send=wb and bw-recv=swb gives bw-send=swb and bw-recv=wb in the
        // answer. The common name matches neither test and keeps its value.
        value = remoteValue(CodecParamEvs::BW_RECV, evs.bwRecv);
      } else if (Contains(key, "recv")) {
        value = remoteValue(CodecParamEvs::BW_SEND, evs.bwSend);
      }
      IMS_LOG(2, "%s: output bw value: %s", SDPCREATOR_METHOD, value.c_str());
    }
    write(key, value);
    return;
  }

  if (!Contains(key, "AMR")) return;
  // Pairs each name with the local value to use when the offer's value comes back empty. The AMR
  // names have no local default.
  const struct {
    const std::string& name;
    const std::string configured;
  } carried[] = {
      {CodecParamEvs::HF_ONLY, evs.hfOnly},
      {CodecParamEvs::CMR, evs.cmr},
      {CodecParamEvs::DTX, evs.dtx},
      {CodecParamEvs::CH_SEND, evs.chSend},
      {CodecParamEvs::CH_RECV, evs.chRecv},
      {CodecParamEvs::MODE_SWITCH, evs.modeSwitch},
      {CodecParamAmrAmrWb::OCTET_ALIGN, std::string()},
      {CodecParamAmrAmrWb::MODE_SET, std::string()},
      {CodecParamAmrAmrWb::MODE_CHANGE_PERIOD, std::string()},
      {CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY, std::string()},
      {CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR, std::string()},
      {CodecParamAmrAmrWb::MAX_RED, std::string()},
  };
  for (const auto& parameter : carried) {
    // A parameter that the offer does not give a value is skipped, so this part adds nothing the
    // peer did not mention.
    if (fmtp.find(parameter.name + "=") == std::string::npos) continue;
    std::string value = remoteValue(parameter.name, std::string());
    if (value.empty()) value = parameter.configured;
    IMS_LOG(2, "%s: attr %s=%s", SDPCREATOR_METHOD, parameter.name.c_str(), value.c_str());
    write(parameter.name, value);
  }
}

bool SdpCreator::CodecUpdateCondition(const Codec& local, const Codec& remote,
                                      bool frameSizeCheck) {
  // Decides whether a remote codec can be matched with a local one. Codecs other than H264 and
  // H265 pass once the basic comparison holds; the two video codecs then run through carrier
  // rules, where the first failing rule ends the check.
  if (!(local == remote)) return false;
  const bool h264 = NamedNoCase(remote, "H264");
  if (!h264 && !NamedNoCase(remote, "H265")) return true;
  const int mno = mProfile->mMno;
  const bool china = mProfile->IsChinaOperator();
  const std::string fmtpType = Attribute::FMTP;
  const std::string remoteId =
      SdpUtil::CodecGetParamter(remote, CodecParamH264::PROFILE_LEVEL_ID, fmtpType);

  if (mno == 77 || mno == 12) {
    // The engine of these carriers decodes up to level 1.2; a level it cannot read is
    // no level it can promise.
    const int level = sdpcreator::ProfileLevelIdByte(remoteId, 2);
    // Byte 2 of profile-level-id is the level times ten. The id 42E00C ends in 0C, which is 12,
    // and passes; 42E01F ends in 1F, which is 31, and is refused.
    if (level < 0 || level > 12) {
      IMS_LOG(2, "%s: remote level %d of profile-level-id %s not taken", SDPCREATOR_METHOD, level,
              remoteId.c_str());
      return false;
    }
  }
  if (china) {
    const int profile = sdpcreator::ProfileLevelIdByte(remoteId, 0);
    IMS_LOG(2, "%s: %s:codecProfile : %d", SDPCREATOR_METHOD, "CodecUpdateCondition", profile);
    // Byte 0 is the profile, and 100 is H.264 High. An id beginning with 64 (hex) is refused here,
    // one beginning with 42, which is 66, goes on.
    if (profile == 100) return false;
  }

  int localWidth = 0;
  int localHeight = 0;
  int remoteWidth = 0;
  int remoteHeight = 0;
  // The two flags matter to the Korean size comparison further down: a size that could not be read
  // must not count as a mismatch there.
  const bool localRead = SdpUtil::GetH264Resolution(local, localWidth, localHeight, mno);
  const bool remoteRead = SdpUtil::GetH264Resolution(remote, remoteWidth, remoteHeight, mno);
  // An H.264 fmtp without the parameter is single NAL unit mode, 0 (RFC 6184 section 8.1);
  // H.265 has no such parameter (RFC 7798).
  auto modeOf = [h264, &fmtpType](const Codec& codec) {
    std::string mode =
        SdpUtil::CodecGetParamter(codec, CodecParamH264::PACKETIZATION_MODE, fmtpType);
    return h264 && mode.empty() ? std::string("0") : mode;
  };
  const std::string remoteMode = modeOf(remote);

  if (!china && mno != 102) {
    // In this mode the packetization, frame size and softphone checks below are all bypassed.
    if (mProfile->mIsGcfMode) return true;
    const bool korea = mProfile->IsKoreaOperator();
    // Because modeOf turns a missing H.264 parameter into "0", an offer that leaves it out is
    // refused here just like one that says 0. H.265 yields an empty text and passes.
    if (remoteMode == "0" && !korea && mno != 11 && mno != 54 && mno != 40) {
      IMS_LOG(2, "%s: video engine restriction : can not support packetization-mode 0",
              SDPCREATOR_METHOD);
      return false;
    }
    if (korea && localRead && remoteRead &&
        (localWidth != remoteWidth || localHeight != remoteHeight)) {
      return false;
    }
  } else {
    IMS_LOG(2, "%s: %s:remote PaketizationMode : %s", SDPCREATOR_METHOD, "CodecUpdateCondition",
            remoteMode.c_str());
    // Both sides go through modeOf, so a codec without the parameter matches one that states 0
    // explicitly.
    if (modeOf(local) != remoteMode) return false;
    const int localSize = SdpUtil::GetFrameSizeNameByResolution(localWidth, localHeight);
    const int remoteSize = SdpUtil::GetFrameSizeNameByResolution(remoteWidth, remoteHeight);
    IMS_LOG(2, "%s: %s:localFrameSizeEnum : %d, remoteFrameSizeEnum : %d ", SDPCREATOR_METHOD,
            "CodecUpdateCondition", localSize, remoteSize);
    // The size classes are compared by number, so the local class has to be at least the remote
    // one. Local 3 against remote 4 fails, and equal classes pass. Callers can switch the rule off
    // with frameSizeCheck.
    if (frameSizeCheck && localSize < remoteSize) return false;
  }

  if (mProfile->mIsSoftphoneEnabled && !IsCodecForSoftphone(remote, mProfile)) return false;
  return true;
}
