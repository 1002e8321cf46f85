/*
 * Decides whether the crypto lines of an answer and its offer give a usable pair of keys, and
 * which key belongs to which side. ReadLine splits one line into its parts; AgreeSrtp pairs the
 * answer's line with an offer line by tag, then runs its checks in order and stops at the first
 * failure with a reason. Callers must read `required` and `agreed` together: required without
 * agreed means the medium is refused.
 */
#include "media/SrtpAgreement.h"

#include <list>

#include "runtime/Log.h"
#include "sdp/SdpUtil.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;

SrtpLine ReadLine(const resip::Data& text) {
  resip::Data value(text);
  SrtpLine line;
  line.tag = SdpUtil::GetCryptoTag(value);
  line.suite = SdpUtil::GetCryptoSuite(value);
  // The key parameter alone, without lifetime and MKI.
  std::string key = SdpUtil::GetCryptoKey(value);
  // A missing key stays empty and is refused later as missing. A 40-character base64 key without
  // padding decodes to the 30 bytes that AgreeSrtp demands.
  if (!key.empty()) line.key = resip::Data(key).base64decode();
  line.mki = SdpUtil::GetCryptoMKI(value);
  line.lifetime = SdpUtil::GetCryptoTTL(value);
  line.mkiLength = SdpUtil::GetCryptoMKILength(value);
  return line;
}

bool IsSecureProfile(const Medium& medium) {
  return medium.protocol() == TransportProtocolType::RTP_SAVP ||
         medium.protocol() == TransportProtocolType::RTP_SAVPF;
}

}  // namespace

int SrtpSuiteProfile(const std::string& suite) {
  // Names are compared exactly, including case; an unknown one yields 0, which AgreeSrtp turns
  // into a refusal.
  if (suite == "AES_CM_128_HMAC_SHA1_80") return 1;
  if (suite == "AES_CM_128_HMAC_SHA1_32") return 2;
  if (suite == "F8_128_HMAC_SHA1_80") return 5;
  return 0;
}

SrtpAgreement AgreeSrtp(const Medium& answer, const Medium& offer, bool isOffer) {
  SrtpAgreement result;
  result.required = IsSecureProfile(answer);
  // The answer's transport alone decides. A plain RTP answer leaves here with no refusal text,
  // even if crypto lines are present.
  if (!result.required) return result;
  if (!answer.existsInMedium(Attribute::CRYPTO)) {
    result.refusal = "no crypto line in the answer";
    return result;
  }
  if (!offer.existsInMedium(Attribute::CRYPTO)) {
    result.refusal = "no crypto line in the offer";
    return result;
  }
  // The first crypto line of the answer is the one that counts; front() relies on the existence
  // check above.
  SrtpLine answerLine = ReadLine(answer.getValues(Attribute::CRYPTO).front());
  result.answerSuite = answerLine.suite;
  result.answerKeySize = answerLine.key.size();
  SrtpLine offerLine;
  bool tagFound = false;
  // The last offer line with the answer's tag counts.
  for (const resip::Data& value : offer.getValues(Attribute::CRYPTO)) {
    SrtpLine line = ReadLine(value);
    if (line.tag == answerLine.tag) {
      offerLine = line;
      tagFound = true;
    }
  }
  // Filled in before the checks, so that a refused result can still be logged. Without a matching
  // tag these are an empty suite and size 0.
  result.offerSuite = offerLine.suite;
  result.offerKeySize = offerLine.key.size();
  if (!tagFound) {
    result.refusal = "no offer line with the answer's tag";
    return result;
  }
  // Two missing suites would compare equal below and be reported as unsupported, so they are
  // caught first.
  if (answerLine.suite.empty() || offerLine.suite.empty()) {
    result.refusal = "a suite is missing";
    return result;
  }
  if (answerLine.suite != offerLine.suite) {
    result.refusal = "the suites differ";
    return result;
  }
  int profile = SrtpSuiteProfile(answerLine.suite);
  if (profile == 0) {
    result.refusal = "unsupported suite " + answerLine.suite;
    return result;
  }
  if (answerLine.key.empty() || offerLine.key.empty()) {
    result.refusal = "a key is missing";
    return result;
  }
  if (answerLine.key.size() != kSrtpKeyLength || offerLine.key.size() != kSrtpKeyLength) {
    result.refusal = "a key is not " + std::to_string(kSrtpKeyLength) + " bytes";
    return result;
  }
  result.profile = profile;
  // In SDES each side encrypts with the key from its own line, so mixing up the two would break
  // both directions. If the local side sent the offer, its own line is the offer's.
  result.local = isOffer ? offerLine : answerLine;
  result.remote = isOffer ? answerLine : offerLine;
  result.agreed = true;
  return result;
}

SrtpAgreement AgreeSrtpLogged(const Medium& answer, const Medium& offer, bool isOffer,
                              const char* method) {
  SrtpAgreement srtp = AgreeSrtp(answer, offer, isOffer);
  if (srtp.required) {
    IMS_LOG(2, "%s: answer suite=%s offer suite=%s", method, srtp.answerSuite.c_str(),
            srtp.offerSuite.c_str());
  }
  if (srtp.required && !srtp.agreed) {
    IMS_LOG(1, "%s: SRTP refused, %s", method, srtp.refusal.c_str());
  }
  return srtp;
}
