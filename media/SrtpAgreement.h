#pragma once
// The SDES (RFC 4568) key agreement of one negotiated medium, shared by the voice and video
// sessions. A medium whose answer runs RTP/SAVP or RTP/SAVPF must carry an agreeing crypto
// pair; anything less is refused, never run unencrypted. The keys are secrets: they are
// handed to the engines and compared, never logged.
#include <cstdint>
#include <string>

#include "resip/stack/SdpContents.h"
#include "rutil/Data.h"

struct SrtpLine {
  unsigned int tag = 0;
  std::string suite;
  // The decoded inline key: master key followed by master salt.
  resip::Data key;
  unsigned int mki = 0;
  uint32_t lifetime = 0;
  unsigned int mkiLength = 0;
};

struct SrtpAgreement {
  // The answer's transport is a secure RTP profile.
  bool required = false;
  // Both sides agree on a suite the engines know and keys of its length.
  bool agreed = false;
  // Engine suite profile: 1 AES_CM_128_HMAC_SHA1_80, 2 AES_CM_128_HMAC_SHA1_32,
  // 5 F8_128_HMAC_SHA1_80.
  int profile = 0;
  // The suites as read, for the log.
  std::string answerSuite;
  std::string offerSuite;
  // Decoded key sizes as read (0: none), for the log.
  size_t answerKeySize = 0;
  size_t offerKeySize = 0;
  // This side's own crypto line and the peer's.
  SrtpLine local;
  SrtpLine remote;
  // Why a required agreement failed; names no key material.
  std::string refusal;
};

// Master key and salt of the three suites offered: 16 + 14 bytes.
constexpr size_t kSrtpKeyLength = 30;

// The engine suite profile of a suite name, 0 for one the engines do not take.
int SrtpSuiteProfile(const std::string& suite);

// isOffer: the local side sent the offer medium.
SrtpAgreement AgreeSrtp(const resip::SdpContents::Session::Medium& answer,
                        const resip::SdpContents::Session::Medium& offer, bool isOffer);

// The agreement, with the suites logged when it is required and the refusal when it fails;
// `method` ("Class::Method") prefixes the lines.
SrtpAgreement AgreeSrtpLogged(const resip::SdpContents::Session::Medium& answer,
                              const resip::SdpContents::Session::Medium& offer, bool isOffer,
                              const char* method);
