/*
 * Builds video share SDP bodies by combining session lines, a port from the profile and an entry
 * of a fixed codec catalogue. The constructor fills the catalogue, whose ids grow with the demands
 * of the format, so that ids can be compared to choose between formats. An offer takes the id that
 * suits the current access network; an answer takes the lower of that id and the best one found in
 * the peer's offer. The chosen entry then supplies bandwidth, frame rate and the H.264 parameters.
 * The profile is read anew for each body, so network changes show in the next one built.
 */
#include "sdp/VshSdpCreator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "runtime/Log.h"
#include "rutil/ResipClock.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "sdp/sdputil.h"
#include "ua/ImsUserProfile.h"

// The text lives only until the end of the statement that uses it, so pass it straight to the log
// call and do not keep the pointer.
#define VSH_METHOD ((std::string("VshSdpCreator::") + __func__ + "()").c_str())

namespace {

using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;
using Session = resip::SdpContents::Session;

// The 7 is the local identifier that RTP header extensions use to refer to this URI.
const char* const kOrientation = "7 urn:3gpp:video-orientation";

bool Contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

// Turns each pair of digits into one byte, so "68CE" gives 0x68 and 0xCE. A single digit left at
// the end is dropped. std::stoi throws on text that is not hexadecimal, so this is meant for the
// literals below.
std::vector<unsigned char> Bytes(const char* hex) {
  std::vector<unsigned char> out;
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return out;
}

// The encoder hands over an array that must be released here with delete[]. It is copied as a C
// string first, up to its terminator.
std::string Base64(const std::vector<unsigned char>& bytes) {
  unsigned char* text = nullptr;
  sdputil::base64Encode(bytes.data(), &text, static_cast<unsigned>(bytes.size()));
  std::string out(reinterpret_cast<const char*>(text));
  delete[] text;
  return out;
}

// AS in kbit/s; RS and RR in bit/s at 1.25 % and 3.75 % of it (RFC 3556), at session or
// media level.
template <typename Holder>
void AddBandwidthLines(Holder& holder, int as) {
  // One percent of a rate in kbit/s is ten times that number in bit/s, which makes the factors
  // below percentages. An AS of 150 gives 1500, hence RS 1875 and RR 5625; fractions are cut off.
  const double kbits = static_cast<double>(as) * 10.0;
  holder.addBandwidth(Session::Bandwidth(Bandwidth::AS.c_str(), static_cast<unsigned long>(as)));
  holder.addBandwidth(
      Session::Bandwidth(Bandwidth::RS.c_str(), static_cast<unsigned long>(kbits * 1.25)));
  holder.addBandwidth(
      Session::Bandwidth(Bandwidth::RR.c_str(), static_cast<unsigned long>(kbits * 3.75)));
}

}  // namespace

// Ids must stay in ascending order of demand and in step with kLevels and the resolution
// constants. Bytes 1 to 3 of each SPS are its profile-level-id: entry 8 has 42 C0 0D, which
// kLevels maps back to 8. A null profile is accepted here and handled by the methods that build
// SDP.
VshSdpCreator::VshSdpCreator(ImsUserProfile* profile) : mProfile(profile) {
  struct Entry {
    int id;
    int payloadType;
    int width;
    int height;
    int as;
    int frameRate;
    const char* sps;
  };
  static const Entry kCatalogue[] = {
      {1, 115, 176, 144, 150, 15, "6742900BE90589C8"},
      {2, 116, 176, 144, 150, 15, "6742D00BE90589C8"},
      {3, 117, 176, 144, 218, 15, "6742800BE90589C8"},
      {4, 118, 176, 144, 218, 15, "6742C00BE90589C8"},
      {5, 119, 320, 240, 440, 20, "6742800CDA0507E806D0A135"},
      {6, 120, 320, 240, 440, 20, "6742C00CDA0507E806D0A135"},
      {7, 121, 320, 240, 890, 30, "6742800DDA0507E806D0A135"},
      {8, 122, 320, 240, 890, 30, "6742C00DDA0507E806D0A135"},
  };
  const std::vector<unsigned char> pps = Bytes("68CE019F20");
  for (const Entry& entry : kCatalogue) {
    mConfigs[entry.id] = CodecConfig{entry.payloadType, 1, entry.width, entry.height, 90000,
                                     entry.as, entry.frameRate, Bytes(entry.sps), pps};
  }
  mRadioList = {8, 9, 10, 15};
}

// Reads the profile unchecked, so callers must have ruled out null. The current time serves as
// both session id and version, and the times 0 0 stand for a session without fixed bounds.
void VshSdpCreator::AddSession(resip::SdpContents& sdp) {
  const unsigned long long now = resip::ResipClock::getSystemTime();
  const resip::SdpContents::AddrType addrType =
      mProfile->mIpType == "ipv6" ? resip::SdpContents::IP6 : resip::SdpContents::IP4;
  Session session(0,
                  Session::Origin(gSdpUserName.c_str(), now, now, addrType,
                                  mProfile->mLocalIpAddr.c_str()),
                  gSdpSessionName.c_str());
  session.connection() = Session::Connection(addrType, mProfile->mLocalIpAddr.c_str());
  session.addTime(Session::Time(0, 0));
  sdp.session() = session;
}

// The LTE test comes first, so an LTE access header wins even if the radio technology is in
// mRadioList. The semicolon in "IEEE-802.11;" belongs to the match: a header with "IEEE-802.11a;"
// does not fit and depends on the list. mProfile must not be null.
int VshSdpCreator::GetResolutionforCurrentNWK(ImsUserProfile*) {
  const std::string& pani = mProfile->mCurPani;
  const int rat = mProfile->mRat;
  IMS_LOG(2, "%s: Current PANI is [%s]", VSH_METHOD, pani.c_str());
  IMS_LOG(2, "%s: Current RAT is [%d]", VSH_METHOD, rat);
  if (Contains(pani, "3GPP-E-UTRAN-FDD") || Contains(pani, "3GPP-E-UTRAN-TDD")) {
    IMS_LOG(2, "%s: Resolution is QVGA_1_3_CBP", VSH_METHOD);
    return QVGA_1_3_CBP;
  }
  if (Contains(pani, "IEEE-802.11;") ||
      std::find(mRadioList.begin(), mRadioList.end(), rat) != mRadioList.end()) {
    IMS_LOG(2, "%s: Resolution is QVGA_1_2_CBP", VSH_METHOD);
    return QVGA_1_2_CBP;
  }
  IMS_LOG(2, "%s: Resolution is QCIF_1_1_CBP", VSH_METHOD);
  return QCIF_1_1_CBP;
}

// Rates each H.264 codec by its profile-level-id and keeps the best. Offered 42D00B as type 116
// and 42C00C as type 120, it returns id 6 and type 120. The type is the peer's own number, which
// the answer has to repeat.
int VshSdpCreator::GetResolutionfromRemoteSDP(const Medium& medium, int& resolution,
                                              int& payloadType) {
  // Most demanding first; hexadecimal digits of either case (RFC 6184).
  static const struct {
    const char* id;
    int resolution;
  } kLevels[] = {{"42C00D", 8}, {"42800D", 7}, {"42C00C", 6}, {"42800C", 5},
                 {"42C00B", 4}, {"42800B", 3}, {"42D00B", 2}};
  int best = 0;
  int bestPayload = -1;
  for (const Codec& codec : medium.codecs()) {
    // Another codec's payload type is no H.264 answer.
    if (!resip::isEqualNoCase(codec.getName(), resip::Data("H264"))) continue;
    std::string id =
        SdpUtil::CodecGetParamter(codec, CodecParamH264::PROFILE_LEVEL_ID, Attribute::FMTP);
    IMS_LOG(2, "%s: ProfileLevel ID [%s]", VSH_METHOD, id.c_str());
    // The table is in capitals, so the peer's text is raised to match. The unsigned char parameter
    // matters because std::toupper is undefined for negative values.
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // An H.264 codec with an unlisted or missing profile-level-id still counts, as the least
    // demanding entry.
    int found = 1;
    for (const auto& level : kLevels) {
      if (Contains(id, level.id)) {
        found = level.resolution;
        break;
      }
    }
    // Strictly greater, so among equally rated codecs the one the peer listed first wins.
    if (found > best) {
      IMS_LOG(2, "%s: bestResolution ID [%d], resolution ID [%d]", VSH_METHOD, best, found);
      best = found;
      bestPayload = codec.payloadType();
    }
  }
  if (best == 0) return 1;
  resolution = best;
  payloadType = bestPayload;
  return 0;
}

void VshSdpCreator::AddCodec(Medium& medium, const CodecConfig& config, int payloadType) {
  const int payload = payloadType >= 0 ? payloadType : config.payloadType;
  Codec codec("H264", payload, config.clockRate);
  // The size checks make an SPS that is too short yield 00 for the bytes it lacks.
  const unsigned char profile = config.sps.size() > 1 ? config.sps[1] : 0;
  const unsigned char constraints = config.sps.size() > 2 ? config.sps[2] : 0;
  const unsigned char level = config.sps.size() > 3 ? config.sps[3] : 0;
  char fmtp[201];
  // Text beyond 200 characters would be cut off silently. The longest catalogue entry, a 12-byte
  // SPS with a 5-byte PPS, needs 91.
  std::snprintf(fmtp, sizeof(fmtp),
                "profile-level-id=%02X%02X%02X;packetization-mode=%d;sprop-parameter-sets=%s,%s",
                profile, constraints, level, config.packetizationMode, Base64(config.sps).c_str(),
                Base64(config.pps).c_str());
  char framesize[21];
  std::snprintf(framesize, sizeof(framesize), "%d-%d", config.width, config.height);
  // The same text is stored in both places, so that readers of the plain parameters and of the
  // fmtp attribute see equal values; change them together.
  codec.parameters() = fmtp;
  codec.formatParameters()[Attribute::FMTP] = fmtp;
  codec.formatParameters()[Attribute::FRAMESIZE] = framesize;
  medium.addCodec(codec);
}

SdpContentsPtr VshSdpCreator::CreateSdpOffer(StartVshSession*) {
  if (mProfile == nullptr) return nullptr;
  // The port is obtained before anything is built, so a failure leaves nothing to undo.
  const int port = mProfile->getFreeLocalPort(2);
  if (port < 0) {
    IMS_LOG(1, "%s: no free video port", VSH_METHOD);
    return nullptr;
  }
  SdpContentsPtr sdp = std::make_unique<resip::SdpContents>();
  AddSession(*sdp);
  Medium video(MediaType::VIDEO.c_str(), static_cast<unsigned long>(port), 0,
               TransportProtocolType::RTP_AVP.c_str());
  const int resolution = GetResolutionforCurrentNWK(mProfile);
  const CodecConfig& config = mConfigs.at(resolution);
  IMS_LOG(2, "%s: Offer -- Network [%d] , AS[%d], frameRate[%d]", VSH_METHOD, resolution,
          config.as, config.frameRate);
  AddBandwidthLines(sdp->session(), config.as);
  AddBandwidthLines(video, config.as);
  video.addAttribute(Attribute::FRAMERATE.c_str(), std::to_string(config.frameRate).c_str());
  // The network's choice comes first, as the preferred format, with entry 1 behind it as a
  // fallback. The network never selects entry 1 itself, so the two payload types differ, for
  // example 122 and 115.
  AddCodec(video, config, -1);
  AddCodec(video, mConfigs.at(1), -1);
  video.addAttribute(Attribute::EXTMAP.c_str(), kOrientation);
  video.addAttribute(Attribute::SENDONLY.c_str());
  sdp->session().addMedium(video);
  return sdp;
}

SdpContentsPtr VshSdpCreator::CreateSdpAnswer(resip::SdpContents* offer) {
  if (mProfile == nullptr) return nullptr;
  SdpContentsPtr sdp = std::make_unique<resip::SdpContents>();
  AddSession(*sdp);
  const Medium& offered = SdpUtil::getVideoMedium(static_cast<const resip::SdpContents*>(offer));
  // The name check recognises an offer without video. It comes before the port is requested, so
  // such an answer takes none.
  if (offered.name() != MediaType::VIDEO.c_str()) {
    IMS_LOG(1, "%s: No video media in the offer sdp", VSH_METHOD);
    return sdp;
  }
  const int port = mProfile->getFreeLocalPort(2);
  if (port < 0) {
    IMS_LOG(1, "%s: no free video port", VSH_METHOD);
    return nullptr;
  }
  Medium video(MediaType::VIDEO.c_str(), static_cast<unsigned long>(port), 0,
               TransportProtocolType::RTP_AVP.c_str());
  int resolution = 1;
  int payloadType = 115;
  if (GetResolutionfromRemoteSDP(offered, resolution, payloadType) != 0) {
    resolution = 1;
    payloadType = 115;
  }
  // The lower id is the one that both sides can handle. If the peer offers 42C00D as type 122 and
  // this side is on Wi-Fi, the answer describes entry 6 but keeps the peer's type 122.
  resolution = std::min(resolution, GetResolutionforCurrentNWK(mProfile));
  const CodecConfig& config = mConfigs.at(resolution);
  int as = config.as;
  const int offeredAs = GetMediumBandwidth(offered, Bandwidth::AS);
  // A negative value means that there is no limit to apply. Otherwise the lower rate wins: 440
  // here against 300 offered gives 300, and with it RS 3750 and RR 11250.
  if (offeredAs >= 0) as = std::min(as, offeredAs);
  AddBandwidthLines(sdp->session(), as);
  AddBandwidthLines(video, as);
  IMS_LOG(2, "%s: Answer -- Resolution[%d] AS[%d] frameRate[%d]", VSH_METHOD, resolution, as,
          config.frameRate);
  video.addAttribute(Attribute::FRAMERATE.c_str(), std::to_string(config.frameRate).c_str());
  AddCodec(video, config, payloadType);
  video.addAttribute(Attribute::EXTMAP.c_str(), kOrientation);
  video.addAttribute(Attribute::RECVONLY.c_str());
  sdp->session().addMedium(video);
  return sdp;
}

// Works without a profile, falling back to QCIF_1_1_CBP, and requests no port, since this medium
// only advertises the capability.
VshSdpCreator::Medium VshSdpCreator::CreateMediumForOptions200OK() {
  Medium video(MediaType::VIDEO.c_str(), 0, 0, TransportProtocolType::RTP_AVP.c_str());
  const int resolution =
      mProfile != nullptr ? GetResolutionforCurrentNWK(mProfile) : QCIF_1_1_CBP;
  AddCodec(video, mConfigs.at(resolution), -1);
  return video;
}
