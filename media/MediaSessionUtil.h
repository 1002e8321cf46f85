#pragma once
// Readers over the negotiated SDP that the media sessions share, and the RTCP set-up that the
// voice and text sessions give their engine alike.
#include <string>

#include "resip/stack/SdpContents.h"

class AudioInterface;

namespace mediasession {

using Medium = resip::SdpContents::Session::Medium;
using Codec = resip::SdpContents::Session::Codec;

// The first medium of the type; an SDP that does not parse, or has none, gives the shared
// empty medium, whose name is not the type.
const Medium& FindMedium(const resip::SdpContents& sdp, const std::string& type);
// Both media are of the type; else false, with "<method>: No <type> media in the local sdp"
// (or remote) logged.
bool HasBothMedia(const Medium& local, const Medium& remote, const std::string& type,
                  const char* method);
// The session-level connection is IPv6.
bool IsIPv6(const resip::SdpContents& sdp);
std::string LocalAddress(const resip::SdpContents& sdp);
// The medium's own connection address when it has one, else the session's.
std::string RemoteAddress(const resip::SdpContents& sdp, const Medium& medium);
// The value of the medium's first b= line of the modifier (exact), -1 when none; values past
// the int range read as its largest.
int BandwidthValue(const Medium& medium, const std::string& modifier);
// The leading number of the medium's first value of the attribute, or `absent`.
int FirstAttributeInt(const Medium& medium, const std::string& name, int absent);
// A port of the m= line as the engines take it.
int Port(const Medium& medium);
bool NameIs(const Codec& codec, const char* name);
bool NameIsNoCase(const Codec& codec, const char* name);
std::string Fmtp(const Codec& codec);
bool IsTelephoneEvent(const Codec& codec);

// The local medium's RR and RS bandwidths, both 0 when the remote medium sets both to 0, go to
// the engine's channel with the RTP time-out; true when RTCP stays on. `method` prefixes the
// log lines.
bool ApplyRtcpOnCall(AudioInterface& engine, int channel, const Medium& local, const Medium& remote,
                     long rtpTimeout, const char* method);

}  // namespace mediasession
