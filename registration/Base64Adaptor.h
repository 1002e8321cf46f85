#pragma once
// Converts between Base64 text, hexadecimal text and bytes through a stream of bits, and reads
// the two AKA formats exchanged with the host's SIM application: the challenge cut out of a
// digest nonce (RAND and AUTN, as the SIM's AUTHENTICATE command data), and the SIM's answer
// (RES, CK and IK on success, AUTS on a synchronisation failure).
//
// One object per conversion, used by one caller on one thread. Everything it holds is key
// material or derived from it: nothing is logged, and the streams are wiped when it goes.
#include <cstdint>
#include <string>
#include <vector>

class Base64Adaptor {
 public:
  // Result codes of an AKA answer.
  static constexpr int AKA_RESP_SUCCESS = 0;
  static constexpr int AKA_RESP_MAC_FAILURE = 1;
  static constexpr int AKA_RESP_SYNC_FAILURE = 2;
  // An answer that cannot be used: shorter than two bytes, not hexadecimal, a success answer
  // whose RES, CK or IK is missing or cut short, or an AUTS that runs past the end.
  static constexpr int AKA_RESP_MALFORMED = 3;

  // encode false: input is Base64 text to decode. encode true: input is bytes to encode, or
  // with hexInput hexadecimal text (how an AKA answer is loaded).
  Base64Adaptor(const std::string& input, bool encode, bool hexInput);
  ~Base64Adaptor();
  Base64Adaptor(const Base64Adaptor&) = delete;
  Base64Adaptor& operator=(const Base64Adaptor&) = delete;

  int SetBaseForDecoding(const std::string& text);
  int SetBaseForEncoding(const std::string& bytes);
  // 0 for a success answer (or a text of exactly 16 characters, taken unparsed), -1 otherwise.
  int SetBaseForHexEncoding(const std::string& hex);

  // The decoded bytes; trailing bits that do not fill a byte are dropped.
  std::string GetResultByDecoder() const;
  // "10" RAND "10" AUTN as upper-case hexadecimal, from the decoded nonce (at most 32 bytes).
  std::string GetAkaResultByDecoder() const;
  // Base64 (RFC 4648, padded) of the bit stream.
  std::string GetResultByEncoder() const;
  // Base64 of the first n input bytes (at most those present).
  std::string GetAkaResultByEncoder(int n);
  // Base64 of the length-prefixed field after the first byte: AUTS on a synchronisation
  // failure. Never reads past the input.
  std::string GetAkaResultByEncoder();

  int CheckRespCode() const;
  // RES, CK and IK out of a success answer; -1 when the data ends before CK's or IK's length.
  int UpdateKeyUsingAkaResp();

  int GetRespCodeValue() const { return mRespCode; }
  // Number of bytes the decoder produced (whole bytes of the bit stream).
  size_t DecodedLength() const { return mBitStream.size() / 8; }
  // Length of the AUTS field of a synchronisation failure (0 when there is none).
  size_t AutsLength() const;

  std::string GetRespKey() const { return mRespKey; }
  std::string GetEncrKey() const { return mEncrKey; }
  std::string GetAuthKey() const { return mAuthKey; }
  std::string GetEncrKeyHexStr() const;
  std::string GetAuthKeyHexStr() const;

 private:
  void AppendBits(unsigned value, int bits);
  uint8_t ByteAt(size_t index) const;

  std::vector<uint8_t> mBitStream;  // one bit per element, most significant first
  std::string mByteStream;
  std::string mRespKey;
  std::string mEncrKey;
  std::string mAuthKey;
  int mRespCode;
  const std::string mBase64Table;
  bool mMalformed = false;  // a field ran past the data while the answer was split
};
