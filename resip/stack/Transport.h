#pragma once

namespace resip
{

// A transport of the stack (UDP, TCP, TLS, WebSocket). Messages remember the one they
// arrived on but never call it.
class Transport
{
public:
   explicit Transport(bool isIpsec = false) : mIsIpsec(isIpsec) {}
   Transport(const Transport&) = delete;
   Transport& operator=(const Transport&) = delete;
   virtual ~Transport() = default;

   // Whether the transport serves IPsec-protected ports.
   virtual bool isIpsec() const { return mIsIpsec; }
   void setIpsec(bool on) { mIsIpsec = on; }

   // One Info line of the transport log describing the system error number; nothing for
   // "try again".
   static void error(int e);

private:
   bool mIsIpsec;
};

}  // namespace resip
