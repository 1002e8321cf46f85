/*
 * Answers small questions about a parsed SDP body or one of its media, and hands a call's RTCP
 * bandwidths and RTP time-out to an audio engine. A caller first picks its medium with FindMedium
 * and then passes it to the other readers. Nothing is stored between calls, and an absent value
 * comes back as an ordinary result, such as the shared empty medium, an empty string or -1, which
 * the caller has to test for.
 */
#include "media/MediaSessionUtil.h"

#include <climits>

#include "media/AudioInterface.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "sdp/SdpUtil.h"

namespace mediasession {

const Medium& FindMedium(const resip::SdpContents& sdp, const std::string& type) {
  // A malformed body is read as far as it parsed; it cannot throw past this point.
  if (!sdp.isWellFormed()) return SdpUtil::constEmptyMedium;
  for (const Medium& medium : sdp.session().media()) {
    // The reference points into `sdp`, so that SDP must stay alive and unchanged while the medium
    // is in use.
    if (medium.name() == type) return medium;
  }
  return SdpUtil::constEmptyMedium;
}

bool HasBothMedia(const Medium& local, const Medium& remote, const std::string& type,
                  const char* method) {
  if (local.name() != type) {
    IMS_LOG(2, "%s: No %s media in the local sdp", method, type.c_str());
    return false;
  }
  if (remote.name() != type) {
    IMS_LOG(2, "%s: No %s media in the remote sdp", method, type.c_str());
    return false;
  }
  return true;
}

bool IsIPv6(const resip::SdpContents& sdp) {
  if (!sdp.isWellFormed()) return false;
  return sdp.session().connection().addressType() == resip::SdpContents::IP6;
}

std::string LocalAddress(const resip::SdpContents& sdp) {
  if (!sdp.isWellFormed()) return std::string();
  return sdp.session().connection().address().str();
}

std::string RemoteAddress(const resip::SdpContents& sdp, const Medium& medium) {
  if (!medium.connections().empty()) return medium.connections().front().address().str();
  return LocalAddress(sdp);
}

int BandwidthValue(const Medium& medium, const std::string& modifier) {
  for (const auto& bandwidth : medium.bandwidths()) {
    if (bandwidth.modifier() == modifier) {
      // Clamped before the cast, because a huge value could turn negative: 4294967295 would
      // typically become -1 and read as "no such line".
      return bandwidth.value() > static_cast<unsigned long>(INT_MAX)
                 ? INT_MAX
                 : static_cast<int>(bandwidth.value());
    }
  }
  return -1;
}

int FirstAttributeInt(const Medium& medium, const std::string& name, int absent) {
  if (!medium.exists(name)) return absent;
  const auto& values = medium.getValues(name);
  if (values.empty()) return absent;
  // A number an int cannot hold reads as 0, as one that is no number, never wrapped.
  return ReadLeadingInt(values.front().str()).value_or(0);
}

int Port(const Medium& medium) {
  return medium.port() > static_cast<unsigned long>(INT_MAX) ? INT_MAX
                                                             : static_cast<int>(medium.port());
}

bool NameIs(const Codec& codec, const char* name) { return codec.getName() == name; }

bool NameIsNoCase(const Codec& codec, const char* name) {
  return resip::isEqualNoCase(codec.getName(), resip::Data(name));
}

std::string Fmtp(const Codec& codec) { return codec.parameters().str(); }

bool IsTelephoneEvent(const Codec& codec) { return NameIsNoCase(codec, "telephone-event"); }

bool ApplyRtcpOnCall(AudioInterface& engine, int channel, const Medium& local, const Medium& remote,
                     long rtpTimeout, const char* method) {
  int rr = BandwidthValue(local, Bandwidth::RR);
  int rs = BandwidthValue(local, Bandwidth::RS);
  // Only explicit zeros switch RTCP off. A remote medium without the lines gives -1 for both, so
  // local values of 2000 and 600 stay as they are; with RR:0 and RS:0 the engine gets 0 and 0.
  if (BandwidthValue(remote, Bandwidth::RR) == 0 && BandwidthValue(remote, Bandwidth::RS) == 0) {
    rr = 0;
    rs = 0;
    IMS_LOG(2, "%s: Remote not support RTCP so disable RTCP On Call", method);
  }
  IMS_LOG(2, "%s: rr=%d rs=%d", method, rr, rs);
  int ret = engine.SetRtcpOnCall(channel, rr, rs);
  IMS_LOG(2, "%s: SetRtcpOnCall ret=%d", method, ret);
  ret = engine.SetRtpTimeout(channel, rtpTimeout);
  IMS_LOG(2, "%s: SetRtpTimeout ret=%d", method, ret);
  // The result speaks of the bandwidths, not of whether the engine took them. Values of -1, from a
  // local medium without the lines, count as on.
  return rr != 0 || rs != 0;
}

}  // namespace mediasession
