#pragma once
// The Milenage functions f1..f5* (3GPP TS 35.206) over AES-128, and a SIM that answers an
// AUTHENTICATE command with them: tests play the network's authentication centre and the
// phone's SIM with it.
#include <openssl/evp.h>

#include <cstdint>
#include <string>

namespace zeltest {

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

inline std::string ToHex(const std::string& bytes, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 0x0f];
  }
  return out;
}

class Milenage {
 public:
  // key and opc as 16 raw bytes.
  Milenage(std::string key, std::string opc) : mK(std::move(key)), mOpc(std::move(opc)) {}

  struct Vector {
    std::string macA, macS, res, ck, ik, ak, akS;
  };

  // Every output for one RAND, SQN (6 bytes) and AMF (2 bytes).
  Vector Compute(const std::string& rand, const std::string& sqn, const std::string& amf) const {
    const std::string temp = Aes(Xor(rand, mOpc));
    std::string in1 = sqn + amf + sqn + amf;
    std::string out1 = Xor(Aes(Xor(temp, Rotate(Xor(in1, mOpc), 8))), mOpc);
    auto out = [&](int rotateBytes, uint8_t constant) {
      std::string c(16, '\0');
      c[15] = static_cast<char>(constant);
      return Xor(Aes(Xor(Rotate(Xor(temp, mOpc), rotateBytes), c)), mOpc);
    };
    const std::string out2 = out(0, 1);
    Vector v;
    v.macA = out1.substr(0, 8);
    v.macS = out1.substr(8, 8);
    v.ak = out2.substr(0, 6);
    v.res = out2.substr(8, 8);
    v.ck = out(4, 2);
    v.ik = out(8, 4);
    v.akS = out(12, 8).substr(0, 6);
    return v;
  }

  // AUTN = (SQN xor AK) || AMF || MAC-A.
  std::string Autn(const std::string& rand, const std::string& sqn, const std::string& amf) const {
    const Vector v = Compute(rand, sqn, amf);
    return Xor(sqn, v.ak) + amf + v.macA;
  }

  // The SIM's answer to RAND and AUTN as hexadecimal text: DB RES CK IK on success, 9862 on a
  // wrong MAC, DC AUTS when the sequence number is not fresh (not above lastSqn).
  std::string SimAnswer(const std::string& rand, const std::string& autn,
                        const std::string& lastSqn) const {
    const std::string amf = autn.substr(6, 2);
    const Vector first = Compute(rand, std::string(6, '\0'), amf);
    const std::string sqn = Xor(autn.substr(0, 6), first.ak);
    const Vector v = Compute(rand, sqn, amf);
    if (v.macA != autn.substr(8, 8)) return "9862";
    if (sqn <= lastSqn) {
      const Vector resync = Compute(rand, lastSqn, std::string(2, '\0'));
      const std::string auts = Xor(lastSqn, v.akS) + resync.macS;
      return "DC0E" + ToHex(auts, true);
    }
    return "DB08" + ToHex(v.res, true) + "10" + ToHex(v.ck, true) + "10" + ToHex(v.ik, true);
  }

 private:
  static std::string Xor(const std::string& a, const std::string& b) {
    std::string out = a;
    for (size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
    return out;
  }
  // Cyclic left rotation by whole bytes.
  static std::string Rotate(const std::string& x, int bytes) {
    return x.substr(static_cast<size_t>(bytes)) + x.substr(0, static_cast<size_t>(bytes));
  }
  std::string Aes(const std::string& block) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char out[32];
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(mK.data()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out, &length, reinterpret_cast<const unsigned char*>(block.data()), 16);
    EVP_CIPHER_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), 16);
  }

  std::string mK;
  std::string mOpc;
};

}  // namespace zeltest
