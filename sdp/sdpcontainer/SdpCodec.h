/*
 * Describes a codec as a plain value whose fields can be read and replaced independently. No field
 * is derived from another, so changing the payload number, for instance, leaves the MIME names and
 * rate as they were.
 */
#pragma once
// One codec of a media line: payload number, MIME type and subtype, clock rate, packet
// time, channels and its fmtp text.
#include "rutil/Data.h"

namespace sdpcontainer {

class SdpCodec {
 public:
  // No parameter has a default, so a codec cannot be created without stating all seven values.
  SdpCodec(unsigned int payloadId, const char* mimeType, const char* mimeSubtype, unsigned int rate,
           unsigned int packetTime, unsigned int numChannels, const char* formatParameters);
  // All members are values, so the default copy is fully independent of its source.
  SdpCodec(const SdpCodec& rhs) = default;
  SdpCodec& operator=(const SdpCodec& rhs) = default;
  virtual ~SdpCodec() = default;

  void setPayloadId(unsigned int payloadId) { mPayloadId = payloadId; }
  void setMimeType(const char* mimeType) { mMimeType = mimeType; }
  void setMimeSubtype(const char* mimeSubtype) { mMimeSubtype = mimeSubtype; }
  void setRate(unsigned int rate) { mRate = rate; }
  void setPacketTime(unsigned int packetTime) { mPacketTime = packetTime; }
  void setNumChannels(unsigned int numChannels) { mNumChannels = numChannels; }
  void setFormatParameters(const char* parameters) { mFormatParameters = parameters; }

  unsigned int getPayloadId() const { return mPayloadId; }
  const resip::Data& getMimeType() const { return mMimeType; }
  const resip::Data& getMimeSubtype() const { return mMimeSubtype; }
  unsigned int getRate() const { return mRate; }
  unsigned int getPacketTime() const { return mPacketTime; }
  unsigned int getNumChannels() const { return mNumChannels; }
  const resip::Data& getFormatParameters() const { return mFormatParameters; }

 private:
  unsigned int mPayloadId;
  resip::Data mMimeType;
  resip::Data mMimeSubtype;
  unsigned int mRate;
  unsigned int mPacketTime;
  unsigned int mNumChannels;
  // Kept as one unparsed string; code that needs a single parameter has to split it itself.
  resip::Data mFormatParameters;
};

}  // namespace sdpcontainer
