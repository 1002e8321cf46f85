#pragma once
// Fixed texts and numbers shared by the stack (constant-initialised).

namespace resip {

struct Symbols {
  static constexpr const char* CRLF = "\r\n";
  static constexpr const char* CRLFCRLF = "\r\n\r\n";
  static constexpr const char* CR = "\r";
  static constexpr const char* LF = "\n";
  static constexpr const char* WebsocketMagicGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  static constexpr const char* Sip = "sip";
  static constexpr const char* Sips = "sips";
  static constexpr const char* Tel = "tel";
  static constexpr int DefaultSipPort = 5060;
  static constexpr int DefaultSipsPort = 5061;
  static constexpr int DefaultWsPort = 80;
  static constexpr int DefaultWssPort = 443;
};

}  // namespace resip
