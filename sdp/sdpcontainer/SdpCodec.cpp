/*
 * Stores the constructor arguments of a codec unchanged, with no range checks and no parsing of
 * the format parameters.
 */
#include "sdp/sdpcontainer/SdpCodec.h"

namespace sdpcontainer {

SdpCodec::SdpCodec(unsigned int payloadId, const char* mimeType, const char* mimeSubtype,
                   unsigned int rate, unsigned int packetTime, unsigned int numChannels,
                   const char* formatParameters)
    : mPayloadId(payloadId),
      mMimeType(mimeType),
      mMimeSubtype(mimeSubtype),
      mRate(rate),
      mPacketTime(packetTime),
      mNumChannels(numChannels),
      mFormatParameters(formatParameters) {}

}  // namespace sdpcontainer
