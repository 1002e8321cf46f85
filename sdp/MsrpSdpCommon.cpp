#include "sdp/MsrpSdpCommon.h"

#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/SslContext.h"

namespace msrpsdp {

const char* const MEDIA_NAME = "message";
const char* const PROTOCOL_TCP = "TCP/MSRP";
const char* const PROTOCOL_TLS = "TCP/TLS/MSRP";
const char* const FORMAT_ANY = "*";

bool UseTls(const ImsUserProfile& profile) { return profile.mMsrpTransType == "MSRPoTLS"; }

bool CemaEnabled(const ImsUserProfile& profile) {
  // The RCS block's first flag is the MSRP-CEMA setting of the common configuration.
  return profile.mGlobalConfig != nullptr && profile.mGlobalConfig->mRcsConfig.mRcsFlag1;
}

std::string FingerprintValue(const ImsUserProfile& profile) {
  if (profile.mSslContext == nullptr) return std::string();
  const std::string fingerprint = profile.mSslContext->GetFingerPrint();
  return fingerprint.empty() ? std::string() : "sha-1 " + fingerprint;
}

bool FitsOnLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

resip::SdpContents::Session::Medium NewMedium(int port) {
  resip::SdpContents::Session::Medium medium(MEDIA_NAME, static_cast<unsigned long>(port), 1,
                                             PROTOCOL_TCP);
  medium.addFormat(FORMAT_ANY);
  return medium;
}

}  // namespace msrpsdp
